# The self-play games file: JSON Lines, one game a line, as tools/selfplay writes it and the
# trainer reads it. read_games() checks every record and skips a bad one, reporting its file and
# line; write_game() writes one. A record:
#
#   {"format": "lumo-selfplay", "version": 1, "rule": 0, "size": 15,
#    "opening": [[x, y], ...], "moves": [[x, y], ...], "values": [v or null, ...],
#    "depths": [d or null, ...], "result": "black" | "white" | "draw",
#    "reason": "five" | "full" | "forbidden" | "forfeit" | ..., "nodes": 20000,
#    "engine": "...", "seed": 123}
#
# The opening's stones alternate from Black; the side to move before moves[i] is Black when
# len(opening) + i is even. values[i] is the mover's value on the protocol's scale (+-WIN_VALUE a
# proven win or loss), depths[i] its search level, null when the engine reported none. moves holds
# only legal stones: a game lost on a forbidden point or a forfeit ends before the faulty move.
import gzip
import json
import sys

from .constants import MAX_SIZE, MIN_SIZE, WIN_VALUE
from .rules import BLACK, FREESTYLE, RENJU, STANDARD, WHITE, winningLine

FORMAT, VERSION = "lumo-selfplay", 1
RESULTS = ("black", "white", "draw")
FIELDS = ("format", "version", "rule", "size", "opening", "moves", "values", "depths", "result",
          "reason", "nodes", "engine", "seed")


def mover(game, i):
    """BLACK or WHITE: who plays moves[i] of the game."""
    return BLACK if (len(game["opening"]) + i) % 2 == 0 else WHITE


def write_game(out, game):
    """Writes the game as one line of the file open in out, fields in the documented order."""
    out.write(json.dumps({key: game[key] for key in FIELDS}, separators=(",", ":")) + "\n")


def read_games(path, report=None):
    """Yields each valid game of the file at path as a dict. A bad line (not JSON, a missing or
    mistyped field, a point off the board or played twice, lists of unequal length, a result the
    stones contradict) is skipped and reported as "path:line: why" to report (a function of one
    string; by default a line on stderr). A last line cut short by an interrupted write is bad too.
    A path ending in .gz is read through gzip: the games a network was trained from are kept so."""
    if report is None:
        report = lambda message: print(message, file=sys.stderr)
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            if not line.strip():
                continue
            try:
                game = json.loads(line)
            except ValueError:
                report("%s:%d: not a JSON line, skipped" % (path, number))
                continue
            problem = check_game(game)
            if problem:
                report("%s:%d: %s, skipped" % (path, number, problem))
                continue
            yield game


def isInt(value):
    return isinstance(value, int) and not isinstance(value, bool)


def check_game(game):
    """Why the record is no valid game, or None when it is one."""
    if not isinstance(game, dict):
        return "not an object"
    missing = [key for key in FIELDS if key not in game]
    if missing:
        return "missing " + ", ".join(missing)
    if game["format"] != FORMAT or game["version"] != VERSION:
        return "not %s version %d" % (FORMAT, VERSION)
    if game["rule"] not in (FREESTYLE, STANDARD, RENJU) or not isInt(game["rule"]):
        return "bad rule %r" % (game["rule"],)
    size = game["size"]
    if not isInt(size) or not MIN_SIZE <= size <= MAX_SIZE:
        return "bad size %r" % (size,)
    for key in ("opening", "moves", "values", "depths"):
        if not isinstance(game[key], list):
            return "%s is no list" % key
    moves = game["moves"]
    for key in ("values", "depths"):
        if len(game[key]) != len(moves):
            return "%d %s for %d moves" % (len(game[key]), key, len(moves))
    if any(v is not None and (not isInt(v) or abs(v) > WIN_VALUE) for v in game["values"]):
        return "bad value"
    if any(d is not None and (not isInt(d) or d < 0) for d in game["depths"]):
        return "bad depth"
    if game["result"] not in RESULTS:
        return "bad result %r" % (game["result"],)
    if not isinstance(game["reason"], str) or not game["reason"]:
        return "bad reason"
    if not isInt(game["nodes"]) or game["nodes"] < 0:
        return "bad nodes"
    if not isinstance(game["engine"], str):
        return "bad engine"
    if not isInt(game["seed"]):
        return "bad seed"
    return checkStones(game)


def checkStones(game):
    """Plays the opening and the moves out on a board: each a point on it, empty, no move but the
    last making a winning line, and the game's end as its reason says."""
    size, rule = game["size"], game["rule"]
    board = [[0] * size for _ in range(size)]
    stones = game["opening"] + game["moves"]
    winner = None
    for i, point in enumerate(stones):
        where = "opening stone %d" % (i + 1) if i < len(game["opening"]) else \
            "move %d" % (i - len(game["opening"]) + 1)
        if not (isinstance(point, list) and len(point) == 2 and all(isInt(c) for c in point)):
            return "%s is no [x, y]" % where
        x, y = point
        if not (0 <= x < size and 0 <= y < size):
            return "%s %d,%d is off the board" % (where, x, y)
        if board[x][y]:
            return "%s %d,%d is played twice" % (where, x, y)
        if winner:
            return "%s comes after a win" % where
        board[x][y] = BLACK if i % 2 == 0 else WHITE
        if winningLine(board, size, x, y, rule):
            winner = "black" if board[x][y] == BLACK else "white"
    reason, result = game["reason"], game["result"]
    if (reason == "five") != (winner is not None):
        return "reason %s but %s" % (reason, "a five" if winner else "no five")
    if winner and result != winner:
        return "result %s but %s made five" % (result, winner)
    if reason == "full" and (len(stones) != size * size or result != "draw"):
        return "reason full but %d stones, result %s" % (len(stones), result)
    if reason == "forbidden" and (rule != RENJU or len(stones) % 2 or result != "white"):
        return "reason forbidden but not renju's Black to move, lost"
    return None


def summary(paths, report=None):
    """Lines that sum the files up: games, positions, results, reasons, values known."""
    lines = []
    for path in paths:
        games = list(read_games(path, report))
        results = {r: sum(g["result"] == r for g in games) for r in RESULTS}
        reasons = {}
        for game in games:
            reasons[game["reason"]] = reasons.get(game["reason"], 0) + 1
        values = [v for g in games for v in g["values"]]
        known = sum(v is not None for v in values)
        proven = sum(v is not None and abs(v) == WIN_VALUE for v in values)
        lines.append("%s: %d games, %d positions (%d with a value, %d of them proven); %s; %s" % (
            path, len(games), len(values), known, proven,
            ", ".join("%s %d" % item for item in results.items()),
            ", ".join("%s %d" % item for item in sorted(reasons.items()))))
    return lines


if __name__ == "__main__":
    # python3 -m tools.manager.selfplay_data FILE...: each file summed up, its bad lines reported.
    for text in summary(sys.argv[1:]):
        print(text)
