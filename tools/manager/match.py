# The rules of a match, without processes: the openings file, which size, opening and colours each game gets, how a
# move is judged, how the games of a pair score, and a game record as SGF.
from .rules import FORBIDDEN, FREESTYLE, OCCUPIED, moveFault, ruleName, winningLine
from .sgf import writeSgf


def gameSetup(number, sizes, openings):
    """Size, opening and whether the colours are swapped for game number (counted from 0). Pairs of
    games share a size and an opening, with the colours swapped; pairs cycle through the sizes,
    then the openings."""
    pair = number // 2
    size = sizes[pair % len(sizes)]
    opening = openings[(pair // len(sizes)) % len(openings)]
    return size, opening, number % 2 == 1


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


def moveFaultText(board, size, x, y, colour, rule):
    """The referee's forfeit reason for colour playing (x, y) under the rule ("illegal move: 5,5
    on an occupied cell", "forbidden point: double three at 8,7"), or None when it is legal."""
    fault = moveFault(board, size, x, y, colour, rule)
    if fault is None:
        return None
    if fault.kind == FORBIDDEN:
        return "forbidden point: %s at %d,%d" % (fault.shape, x, y)
    return "illegal move: %d,%d %s" % (
        x, y, "on an occupied cell" if fault.kind == OCCUPIED else "off the board")


def judgePlaced(board, size, stoneCount, x, y, rule=FREESTYLE):
    """After a legal stone at (x, y), stoneCount stones on the board in all: 'five' when it wins
    under the rule, 'full board' for a draw, None when the game goes on (also after a five that
    does not count, such as a six in standard)."""
    if winningLine(board, size, x, y, rule):
        return "five"
    if stoneCount == size * size:
        return "full board"
    return None


def pairPoints(records, index=1):
    """The points (0, 0.5, ..., 2) of engine index in each complete pair of records, by game
    number: games 1 and 2 form a pair, 3 and 4, and so on. Games without their partner (an odd
    count, an interrupted match) are left out."""
    byNumber = {r["game"]: r for r in records}
    points = []
    for number in sorted(byNumber):
        if number % 2 == 0 or number + 1 not in byNumber:
            continue
        points.append(gamePoints(byNumber[number], index) + gamePoints(byNumber[number + 1], index))
    return points


def gamePoints(record, index):
    if record["winner"] is None:
        return 0.5
    return 1.0 if record["winner"] == index else 0.0


# SGF result suffixes by the start of the reason: T for time, F for any other forfeit.
FORFEIT_SUFFIXES = (("time overrun", "T"), ("no reply", "T"))


def sgfResult(record):
    if record["winner"] is None:
        return "0" if record["result"] == "draw" else ""
    colour = "B" if record["result"] == "black" else "W"
    if not record.get("forfeit"):
        return colour + "+"
    suffix = next((s for prefix, s in FORFEIT_SUFFIXES if record["reason"].startswith(prefix)),
                  "F")
    return colour + "+" + suffix


def recordToSgf(record, names):
    """One game of the record as SGF: the opening stones, then the moves, each move's time and
    limit as its comment. names: engine index to the name shown."""
    stones = [tuple(s) for s in record["opening"]]
    comments = ["opening"] * len(stones)
    for move in record["moves"]:
        x, y = (int(v) for v in move["move"].split(","))
        # An illegal last move cannot be drawn; the result and the reason tell it.
        if not (0 <= x < record["size"] and 0 <= y < record["size"]) or (x, y) in stones:
            break
        stones.append((x, y))
        comments.append("%d ms of %d" % (move["ms"], move["limit"]))
    extra = {"GN": "game %d" % record["game"], "GC": record["reason"] or "",
             "RU": ruleName(record.get("rule", FREESTYLE))}
    if record.get("worker"):  # the Dask worker that played it: SGF's place
        extra["PC"] = record["worker"]
    return writeSgf(record["size"], stones, black=names[record["black"]],
                    white=names[record["white"]], result=sgfResult(record), comments=comments,
                    extra=extra)
