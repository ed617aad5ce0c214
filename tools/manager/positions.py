# The benchmark's position file read for tools that play the positions through the protocol.
import os
import time

from manager.engine import EOF, MOVE_LINE, waitForReply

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
            if not 5 <= size <= 20 or any(len(s) != 3 for s in stones):
                raise ValueError("%s:%d: bad position line" % (path, number))
            positions.append({"size": size, "stones": stones,
                              "name": comment.strip() or "line %d" % number})
    return positions


def boardCommand(stones):
    """The BOARD block that asks the engine to move in the position."""
    return ["BOARD"] + ["%d,%d,%d" % stone for stone in stones] + ["DONE"]


def playTurn(engine, position, timeoutTurn, maxMemory=None):
    """One turn on the position as a manager asks for it: START, the INFO settings (max_memory
    only when given), then the BOARD block. Returns (milliseconds from the end of the block to
    the move, the move line), or None when no move came."""
    engine.drain()
    engine.send("START %d" % position["size"])
    start = waitForReply(engine, time.monotonic() + 5, lambda line: True)
    if start is None or start[1] is EOF:
        return None
    engine.send("INFO timeout_turn %d" % timeoutTurn, "INFO time_left 2147483647")
    if maxMemory is not None:
        engine.send("INFO max_memory %d" % maxMemory)
    sent = engine.send(*boardCommand(position["stones"]))
    if sent is None:
        return None
    reply = waitForReply(engine, sent + timeoutTurn / 1000.0 + 30, MOVE_LINE.match)
    if reply is None or reply[1] is EOF:
        return None
    return (reply[0] - sent) * 1000, reply[1]
