# The rules a manager judges by, chosen with `INFO rule N`: freestyle (five or more wins),
# standard (exactly five wins, for both colours) and renju (White wins with five or more, Black
# only with exactly five and never on a forbidden point). Main functions: winningLine() judges a
# placed stone, moveFault() whether a move may be played at all, forbiddenReason() one point for
# Black, forbiddenPoints() every such point.
# Boards are indexed [x][y] and hold 0 (empty), 1 (black) or 2 (white).
import collections

FREESTYLE, STANDARD, RENJU = 0, 1, 4
RULE_NAMES = {FREESTYLE: "freestyle", STANDARD: "standard", RENJU: "renju"}
BLACK, WHITE = 1, 2
DIRECTIONS = ((1, 0), (0, 1), (1, 1), (1, -1))


# The kinds of fault moveFault() finds in a move.
OFF_BOARD, OCCUPIED, FORBIDDEN = "off board", "occupied", "forbidden"


# Why a move may not be played: kind (OFF_BOARD, OCCUPIED or FORBIDDEN), the cell (x, y), and for
# a forbidden point its shape ("overline", "double four" or "double three"). Callers word it.
Fault = collections.namedtuple("Fault", "kind cell shape", defaults=(None,))


def moveFault(board, size, x, y, colour, rule):
    """The one judge of a move's legality: the Fault of colour playing (x, y) on board under the
    rule (off the board, on an occupied point, or Black on a forbidden point in renju), or None
    when the move is legal. The board is left as it was."""
    if not onBoard(size, x, y):
        return Fault(OFF_BOARD, (x, y))
    if board[x][y]:
        return Fault(OCCUPIED, (x, y))
    if rule == RENJU and colour == BLACK:
        shape = forbiddenReason(board, size, x, y)
        if shape:
            return Fault(FORBIDDEN, (x, y), shape)
    return None


def ruleName(rule):
    return RULE_NAMES[rule]


def ruleByName(text):
    """The rule for a name or number as people and board programs write it, or None."""
    text = text.strip().lower()
    aliases = {"gomoku": FREESTYLE, "free": FREESTYLE, "exact five": STANDARD}
    for rule, name in RULE_NAMES.items():
        aliases[name] = aliases[str(rule)] = rule
    return aliases.get(text)


def onBoard(size, x, y):
    return 0 <= x < size and 0 <= y < size


def runThrough(board, size, x, y, dx, dy, colour):
    """The unbroken run of colour through (x, y) along (dx, dy), as (cells back, cells forward)
    from (x, y); (x, y) itself counts as colour's whatever it holds."""
    reach = []
    for sign in (-1, 1):
        count, cx, cy = 0, x + sign * dx, y + sign * dy
        while onBoard(size, cx, cy) and board[cx][cy] == colour:
            count, cx, cy = count + 1, cx + sign * dx, cy + sign * dy
        reach.append(count)
    return reach[0], reach[1]


def runLength(board, size, x, y, dx, dy, colour):
    back, forward = runThrough(board, size, x, y, dx, dy, colour)
    return back + 1 + forward


def winsWith(length, colour, rule):
    if rule == FREESTYLE or (rule == RENJU and colour == WHITE):
        return length >= 5
    return length == 5


def winningLine(board, size, x, y, rule=FREESTYLE):
    """The cells of the longest line through the stone on (x, y) that wins for its colour under
    the rule, or [] when none does."""
    colour = board[x][y]
    best = []
    for dx, dy in DIRECTIONS if colour else ():
        back, forward = runThrough(board, size, x, y, dx, dy, colour)
        if winsWith(back + 1 + forward, colour, rule) and back + 1 + forward > len(best):
            best = sorted((x + i * dx, y + i * dy) for i in range(-back, forward + 1))
    return best


def fiveThrough(board, size, x, y):
    return winningLine(board, size, x, y, FREESTYLE)


# -- renju's forbidden points for Black


def forbiddenReason(board, size, x, y):
    """Why Black may not play the empty point (x, y) under renju: "overline", "double four" or
    "double three", the first that applies; None when it may. A stone that makes exactly five
    is always allowed. The board is borrowed during the call and left as it was."""
    board[x][y] = BLACK
    try:
        lengths = [runLength(board, size, x, y, dx, dy, BLACK) for dx, dy in DIRECTIONS]
        if 5 in lengths:
            return None
        if max(lengths) > 5:
            return "overline"
        if sum(foursAlong(board, size, x, y, dx, dy) for dx, dy in DIRECTIONS) >= 2:
            return "double four"
        threes = 0
        for dx, dy in DIRECTIONS:
            threes += isThree(board, size, x, y, dx, dy)
            if threes >= 2:
                return "double three"
        return None
    finally:
        board[x][y] = 0


def makesExactFive(board, size, x, y):
    return any(runLength(board, size, x, y, dx, dy, BLACK) == 5 for dx, dy in DIRECTIONS)


def foursAlong(board, size, x, y, dx, dy):
    """How many fours the black stone on (x, y) is part of along one line: groups of four stones
    with it that one more stone turns into exactly five. An open four is one four with two
    such points; X.XXX.X is two fours in one line."""
    fours = set()
    for step in range(-4, 5):
        qx, qy = x + step * dx, y + step * dy
        if step == 0 or not onBoard(size, qx, qy) or board[qx][qy]:
            continue
        board[qx][qy] = BLACK
        back, forward = runThrough(board, size, x, y, dx, dy, BLACK)
        board[qx][qy] = 0
        if back + 1 + forward == 5 and -back <= step <= forward:
            fours.add(frozenset(range(-back, forward + 1)) - {step})
    return len(fours)


def isThree(board, size, x, y, dx, dy):
    """Whether the black stone on (x, y) is part of a three along this line: one more stone makes
    an open four with it, and that stone is neither forbidden nor a five of its own."""
    for step in range(-3, 4):
        qx, qy = x + step * dx, y + step * dy
        if step == 0 or not onBoard(size, qx, qy) or board[qx][qy]:
            continue
        board[qx][qy] = BLACK
        open4 = isOpenFour(board, size, x, y, dx, dy, step)
        five = open4 and makesExactFive(board, size, qx, qy)
        board[qx][qy] = 0
        # The definition is recursive: the stone that would open the four must itself be legal.
        if open4 and not five and forbiddenReason(board, size, qx, qy) is None:
            return True
    return False


def isOpenFour(board, size, x, y, dx, dy, step):
    """Whether the run through (x, y) is four stones that include the one `step` away, with an
    empty point at each end where a stone makes exactly five (not six)."""
    back, forward = runThrough(board, size, x, y, dx, dy, BLACK)
    if back + 1 + forward != 4 or not -back <= step <= forward:
        return False
    for end in (-back - 1, forward + 1):
        ex, ey = x + end * dx, y + end * dy
        if not onBoard(size, ex, ey) or board[ex][ey]:
            return False
        sign = 1 if end > 0 else -1
        bx, by = ex + sign * dx, ey + sign * dy
        if onBoard(size, bx, by) and board[bx][by] == BLACK:
            return False
    return True


def forbiddenPoints(board, size):
    """Every point Black may not play under renju, as (x, y, reason) in board order."""
    points = []
    for x in range(size):
        for y in range(size):
            if board[x][y] == 0 and blackStonesInReach(board, size, x, y) >= 2:
                reason = forbiddenReason(board, size, x, y)
                if reason:
                    points.append((x, y, reason))
    return points


def blackStonesInReach(board, size, x, y):
    """Black stones up to four points away along the point's lines: a forbidden shape needs at
    least two of them."""
    count = 0
    for dx, dy in DIRECTIONS:
        for step in (-4, -3, -2, -1, 1, 2, 3, 4):
            cx, cy = x + step * dx, y + step * dy
            count += onBoard(size, cx, cy) and board[cx][cy] == BLACK
    return count


def judgeMove(board, size, x, y, colour, rule):
    """The verdict on colour playing the empty point (x, y): "five" when it wins, a forbidden
    shape's name when Black may not play it, "" otherwise. The board is left as it was."""
    if rule == RENJU and colour == BLACK:
        reason = forbiddenReason(board, size, x, y)
        if reason:
            return reason
    board[x][y] = colour
    five = winningLine(board, size, x, y, rule)
    board[x][y] = 0
    return "five" if five else ""
