# The benchmark's position file read for tools that play the positions through the protocol.
import os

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
