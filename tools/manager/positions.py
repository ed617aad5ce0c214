# The benchmark's position file read for tools that play the positions through the protocol, and
# the referee's openings file.
import os

from .constants import MAX_SIZE, MIN_SIZE
from .engine import EOF
from .session import TimeControl

DEFAULT_POSITIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                 "bench", "positions.txt")


def readPositions(path=DEFAULT_POSITIONS):
    """Each line: board size, then stones 'x,y,who' (1 the side to move, 2 the other side, 3 an
    obstacle); '#' starts a comment, which names the position. Returns dicts with size, stones
    [(x, y, who)] and name."""
    positions = []
    with open(path) as lines:
        for number, line in enumerate(lines, 1):
            text, _, comment = line.partition("#")
            fields = text.split()
            if not fields:
                continue
            try:
                size = int(fields[0])
                stones = [tuple(int(v) for v in f.split(",")) for f in fields[1:]]
            except ValueError:
                raise ValueError("%s:%d: bad position line" % (path, number)) from None
            if not MIN_SIZE <= size <= MAX_SIZE or any(len(s) != 3 for s in stones):
                raise ValueError("%s:%d: bad position line" % (path, number))
            positions.append({"size": size, "stones": stones,
                              "name": comment.strip() or "line %d" % number})
    return positions


# A turn is timed, not judged: the reply is awaited this long past the limit.
WAIT_PAST_LIMIT_MS = 30000


def playTurn(session, position, timeoutTurn, maxMemory=None, onLine=None):
    """One turn on the position as a manager asks for it: START, the INFO settings (max_memory
    only when given), then the BOARD block. Returns (milliseconds from the end of the block to
    the move, the move line), or None when no move came. The turn's other lines go to onLine."""
    if session.newGame(position["size"]):
        return None
    clock = TimeControl(timeoutTurn, slackMs=WAIT_PAST_LIMIT_MS)
    session.configure(clock, maxMemory)
    # The engine plays the side to move, whose stones are marked 1.
    sent, problem = session.askMove(position["stones"], 1, clock)
    if problem:
        return None
    reply = session.waitForMove(sent + clock.allowedMs() / 1000.0, onLine)
    if reply is None or reply[1] is EOF:
        return None
    return (reply[0] - sent) * 1000, reply[1]


def readOpenings(path):
    """Each line: stones as 'x,y' offsets from the centre, first stone black, then alternating.
    Blank lines and '#' comments are skipped. 'none' gives a single empty opening."""
    if path == "none":
        return [[]]
    openings = []
    with open(path) as lines:
        for line in lines:
            line = line.split("#", 1)[0].strip()
            if line:
                openings.append([tuple(int(v) for v in stone.split(",")) for stone in line.split()])
    if not openings:
        raise ValueError("no openings in %s" % path)
    return openings


def checkOpenings(openings, sizes):
    for size in sizes:
        for opening in openings:
            cells = {(size // 2 + dx, size // 2 + dy) for dx, dy in opening}
            if len(cells) != len(opening) or any(not (0 <= c < size) for p in cells for c in p):
                return "opening %s does not fit a %dx%d board" % (opening, size, size)
    return None
