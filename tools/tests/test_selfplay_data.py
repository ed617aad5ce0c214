# The self-play file's reader: a valid game read back as written, and a table of bad records,
# each skipped and reported with its line.
import io
import json
import os
import tempfile
import unittest

from tools.manager.selfplay_data import read_games, write_game

# Black's five on row 7 after a three-stone opening; White's moves on row 9.
GOOD = {"format": "lumo-selfplay", "version": 1, "rule": 0, "size": 15,
        "opening": [[7, 7], [8, 8], [8, 7]],
        "moves": [[0, 9], [9, 7], [1, 9], [10, 7], [2, 9], [6, 7]],
        "values": [-20, 30, None, 400, -10000000, 10000000], "depths": [9, 10, None, 8, 3, 0],
        "result": "black", "reason": "five", "nodes": 20000, "engine": "Lumo Strong 7.0",
        "seed": 17}


def changed(**fields):
    game = dict(GOOD)
    game.update(fields)
    return json.dumps(game)


def without(key):
    return json.dumps({k: v for k, v in GOOD.items() if k != key})


class ReaderTest(unittest.TestCase):
    def test_bad_records_are_skipped_and_reported(self):
        # why, the line, a word the report holds
        cases = [
            ("not JSON", "{\"format\": ", "not a JSON"),
            ("a line cut short", json.dumps(GOOD)[:-9], "not a JSON"),
            ("not an object", "[1, 2]", "not an object"),
            ("missing field", without("values"), "missing values"),
            ("other format", changed(format="lumo-games"), "not lumo-selfplay"),
            ("other version", changed(version=2), "not lumo-selfplay"),
            ("unknown rule", changed(rule=2), "bad rule"),
            ("rule as a boolean", changed(rule=True), "bad rule"),
            ("size too large", changed(size=21), "bad size"),
            ("values short", changed(values=GOOD["values"][:-1]), "5 values for 6 moves"),
            ("depths long", changed(depths=GOOD["depths"] + [1]), "7 depths for 6 moves"),
            ("value a string", changed(values=["1"] + GOOD["values"][1:]), "bad value"),
            ("value beyond a win", changed(values=[10000001] + GOOD["values"][1:]), "bad value"),
            ("negative depth", changed(depths=[-1] + GOOD["depths"][1:]), "bad depth"),
            ("unknown result", changed(result="1-0"), "bad result"),
            ("empty reason", changed(reason=""), "bad reason"),
            ("seed a float", changed(seed=1.5), "bad seed"),
            ("point of three numbers", changed(moves=[[0, 9, 1]] + GOOD["moves"][1:]),
             "move 1 is no [x, y]"),
            ("off the board", changed(moves=[[15, 9]] + GOOD["moves"][1:]), "off the board"),
            ("negative coordinate", changed(opening=[[7, 7], [8, -1], [8, 7]]), "off the board"),
            ("played twice", changed(moves=[[8, 8]] + GOOD["moves"][1:]), "played twice"),
            ("moves past the five", changed(moves=GOOD["moves"] + [[3, 9]],
                                            values=GOOD["values"] + [0],
                                            depths=GOOD["depths"] + [0]), "after a win"),
            ("five for the loser", changed(result="white"), "black made five"),
            ("five without its move", changed(moves=GOOD["moves"][:-1],
                                              values=GOOD["values"][:-1],
                                              depths=GOOD["depths"][:-1]), "no five"),
            ("full board not full", changed(moves=GOOD["moves"][:-1], values=GOOD["values"][:-1],
                                            depths=GOOD["depths"][:-1], reason="full",
                                            result="draw"), "reason full"),
            ("forbidden outside renju", changed(moves=GOOD["moves"][:-1],
                                                values=GOOD["values"][:-1],
                                                depths=GOOD["depths"][:-1], reason="forbidden",
                                                result="white"), "reason forbidden"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "games.jsonl")
            with open(path, "w") as out:
                write_game(out, GOOD)
                for _, line, _ in cases:
                    out.write(line + "\n")
                write_game(out, GOOD)
            reports = []
            games = list(read_games(path, reports.append))
        self.assertEqual(games, [GOOD, GOOD])
        self.assertEqual(len(reports), len(cases))
        for (name, _, word), report, number in zip(cases, reports, range(2, len(cases) + 2)):
            with self.subTest(name):
                self.assertIn("games.jsonl:%d: " % number, report)
                self.assertIn(word, report)

    def test_renju_forbidden_loss_ends_with_black_to_move(self):
        game = dict(GOOD, rule=4, moves=GOOD["moves"][:-1], values=GOOD["values"][:-1],
                    depths=GOOD["depths"][:-1], reason="forbidden", result="white")
        out = io.StringIO()
        write_game(out, game)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "games.jsonl")
            with open(path, "w") as f:
                f.write(out.getvalue())
            self.assertEqual(list(read_games(path, self.fail)), [game])


if __name__ == "__main__":
    unittest.main()
