# tools/fit-win-chance on records drawn from a known curve: it finds the curve back, leaves out
# what is past its range and writes a file the page and Node read.
import json
import math
import os
import random
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOL = os.path.join(ROOT, "tools", "fit-win-chance")


def records(scale, games, rng):
    """Games whose every move's value predicts the result by the curve of scale."""
    out = []
    for number in range(games):
        value = rng.uniform(-3000, 3000)
        chance = 1 / (1 + math.exp(-value / scale))
        winner = 1 if rng.random() < chance else 2
        moves = [{"move": "0,0", "by": 1, "value": int(value)},
                 {"move": "0,1", "by": 2, "value": -int(value)},
                 {"move": "0,2", "by": 1}]  # no level line: no value
        if number % 2:  # an all-but-won value for the loser is out of the fit's range
            moves.append({"move": "0,3", "by": 3 - winner, "value": 998000})
        out.append({"game": number + 1, "winner": winner, "moves": moves})
    return out


class FitWinChanceTest(unittest.TestCase):
    def test_finds_the_curve_of_the_games(self):
        with tempfile.TemporaryDirectory() as directory:
            path, out = os.path.join(directory, "games.jsonl"), os.path.join(directory, "c.js")
            with open(path, "w") as f:
                for record in records(700, 3000, random.Random(5)):
                    f.write(json.dumps(record) + "\n")
            result = subprocess.run([TOOL, "--out", out, path], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("3000 games, 6000 moves valued", result.stdout)
            curve = json.loads(subprocess.run(
                ["node", "-e", "console.log(JSON.stringify(require(process.argv[1])))", out],
                capture_output=True, text=True, check=True).stdout)
            self.assertAlmostEqual(curve["scale"], 700, delta=70)
            self.assertEqual((curve["moves"], curve["games"]), (6000, 3000))


if __name__ == "__main__":
    unittest.main()
