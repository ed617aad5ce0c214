# From self-play games to training positions: which positions of a game teach the quiet
# evaluation (choose_positions), their weight in the loss, and the positions text lumo-features
# reads (one position a line: rule size stm result value move stones).
import collections
import math

from tools.manager.selfplay_data import mover, read_games
from tools.manager.rules import BLACK

# A position: the game it comes from (an index over all games read), the board, the side to move
# ('b' or 'w'), its result (1, 0.5, 0) and the search's value from its side, the move played and
# its weight in the loss.
Position = collections.namedtuple(
    "Position", "game rule size stm result value move stones weight")

# Values this far from zero are the search's tactics (an open four, a double threat, a proven
# result), not a judgement; the engine clamps the network's value there too.
DEFAULT_MAX_VALUE = 15000


def weight(stones, moves_left):
    """Middle game counts most: the first few stones are the openings' and the last moves before
    a five are tactics the search settles."""
    early = min(1.0, (stones + 1) / 12.0)
    late = min(1.0, moves_left / 6.0)
    return 0.25 + 0.75 * early * late


def choose_positions(game, index, max_value=DEFAULT_MAX_VALUE):
    """The game's positions worth learning from: a move whose engine searched (depth 1 or more)
    and reported a value inside max_value. A forfeited game's result says little of the play."""
    if game["reason"] == "forfeit":
        return []
    size, rule = game["size"], game["rule"]
    stones = [("b" if i % 2 == 0 else "w", x, y) for i, (x, y) in enumerate(game["opening"])]
    chosen = []
    moves = game["moves"]
    for i, (x, y) in enumerate(moves):
        stm = "b" if mover(game, i) == BLACK else "w"
        value, depth = game["values"][i], game["depths"][i]
        if value is not None and depth and abs(value) < max_value:
            if game["result"] == "draw":
                result = 0.5
            else:
                result = 1.0 if game["result"][0] == stm else 0.0
            chosen.append(Position(index, rule, size, stm, result, value, (x, y), tuple(stones),
                                   weight(len(stones), len(moves) - i)))
        stones.append((stm, x, y))
    return chosen


def read_positions(paths, rule, max_value=DEFAULT_MAX_VALUE, report=None):
    """(positions of the rule from the games files, the number of games of the rule)."""
    positions, games = [], 0
    for path in paths:
        for game in read_games(path, report):
            if game["rule"] != rule:
                continue
            positions += choose_positions(game, games, max_value)
            games += 1
    return positions, games


def position_line(p):
    result = {1.0: "1", 0.0: "0", 0.5: "0.5"}[p.result]
    value = "nan" if p.value is None else str(int(p.value))
    move = "-" if p.move is None else "%d,%d" % p.move
    stones = " ".join("%s:%d,%d" % s for s in p.stones)
    return "%d %d %s %s %s %s %s" % (p.rule, p.size, p.stm, result, value, move, stones)


def parse_position_line(line):
    """(rule, size, stm, result, value or nan, move or None, stones) of a positions line."""
    fields = line.split()
    rule, size, stm = int(fields[0]), int(fields[1]), fields[2]
    result, value = float(fields[3]), float(fields[4])
    move = None if fields[5] == "-" else tuple(int(c) for c in fields[5].split(","))
    stones = tuple((s[0], *map(int, s[2:].split(","))) for s in fields[6:])
    return rule, size, stm, result, value, move, stones


def write_positions(path, positions):
    with open(path, "w") as out:
        for p in positions:
            out.write(position_line(p) + "\n")


def read_targets(path):
    """Results and values (nan for none) of a positions file, in its order: the trainer's
    targets come from the text, as lumo-features reads only the board."""
    results, values = [], []
    with open(path) as lines:
        for line in lines:
            if line.strip():
                fields = line.split(None, 5)
                results.append(float(fields[3]))
                values.append(float(fields[4]))
    return results, values


def is_finite(value):
    return value is not None and not math.isnan(value)
