# tools/selfplay against the real strong engine at a tiny node budget: two games written and read
# back valid, a run cut short (a half-written last line, then Ctrl-C) that a second run completes
# with every seed once, and the seeded set-up of a game. The engine is LUMO_STRONG_ENGINE, by
# default build/pbrain-lumo-strong; run from the repository root.
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from tools.manager.rules import RENJU
from tools.manager.selfplay import openingFor
from tools.manager.selfplay_data import read_games

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SELFPLAY = os.path.join(ROOT, "tools", "selfplay")
ENGINE = os.environ.get("LUMO_STRONG_ENGINE", os.path.join(ROOT, "build", "pbrain-lumo-strong"))
# Two three-stone openings, White to move; budgets that end a game in a fraction of a second.
OPENINGS = "0,0 -1,0 2,-3\n0,0 -1,-1 -3,2\n"
TINY = ["--nodes", "2000", "--timeout-turn", "200"]


@unittest.skipUnless(os.access(ENGINE, os.X_OK), "no strong engine at %s" % ENGINE)
class SelfPlayTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.openings = os.path.join(self.folder.name, "openings.txt")
        with open(self.openings, "w") as f:
            f.write(OPENINGS)
        self.output = os.path.join(self.folder.name, "games.jsonl")

    def tearDown(self):
        self.folder.cleanup()

    def command(self, *extra):
        return [sys.executable, SELFPLAY, self.output, "--engine", ENGINE,
                "--openings", self.openings] + TINY + list(extra)

    def run_selfplay(self, *extra):
        return subprocess.run(self.command(*extra), capture_output=True, text=True, timeout=60)

    def games(self):
        reports = []
        games = list(read_games(self.output, reports.append))
        self.assertEqual(reports, [])
        return games

    def test_two_games_with_values(self):
        run = self.run_selfplay("--games", "2", "--concurrency", "2", "--rule", "4")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("games 2/2", run.stdout)
        games = self.games()
        self.assertEqual(sorted(g["seed"] for g in games), [1, 2])
        for game in games:
            self.assertEqual((game["rule"], game["nodes"]), (RENJU, 2000))
            self.assertTrue(game["engine"].startswith("Lumo Strong"))
            # The opening's three stones, then up to two random ones.
            self.assertIn(len(game["opening"]), (3, 4, 5))
            searched = [v for v in game["values"] if v is not None]
            self.assertTrue(searched, "no value in %s" % game)

    def test_interrupted_run_goes_on_without_repeating_a_game(self):
        first = self.run_selfplay("--games", "1")
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
        with open(self.output) as f:
            kept = f.read()
        with open(self.output, "a") as f:
            f.write(kept[:40])  # a write cut short
        process = subprocess.Popen(self.command("--games", "40"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                with open(self.output) as f:
                    if f.read().count("\n") >= 2:
                        break
                time.sleep(0.05)
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=30)
        finally:
            process.kill()
        self.assertEqual(process.returncode, 130, out + err)
        self.assertIn("cut short", err)
        with open(self.output) as f:
            self.assertTrue(f.read().startswith(kept))
        interrupted = len(self.games())
        self.assertLess(interrupted, 40)
        last = self.run_selfplay("--games", str(interrupted + 1))
        self.assertEqual(last.returncode, 0, last.stdout + last.stderr)
        self.assertIn("%d of %d games" % (interrupted, interrupted + 1), last.stdout)
        games = self.games()
        self.assertEqual(sorted(g["seed"] for g in games), list(range(1, interrupted + 2)))
        # Games ended by the stop of their engines are no games.
        self.assertEqual([g["seed"] for g in games if g["reason"] == "forfeit"], [])


class OpeningTest(unittest.TestCase):
    def test_seeded_openings(self):
        openings = [[(0, 0), (-1, 0), (2, -3)], [(0, 0), (1, 1), (-2, 2)]]
        for seed in range(200):
            stones = openingFor(seed, openings, 15, RENJU, 2)
            with self.subTest(seed=seed):
                self.assertEqual(stones, openingFor(seed, openings, 15, RENJU, 2))
                self.assertEqual(len(set(stones)), len(stones))
                # The opening turned about the centre keeps its distances from it.
                base = sorted(max(abs(dx), abs(dy)) for dx, dy in openings[seed % 2])
                self.assertEqual(sorted(max(abs(x - 7), abs(y - 7)) for x, y in stones[:3]),
                                 base)
                for i, (x, y) in enumerate(stones[3:], 3):
                    self.assertTrue(any(max(abs(x - a), abs(y - b)) <= 2 for a, b in stones[:i]))
        counts = {len(openingFor(seed, openings, 15, RENJU, 2)) for seed in range(200)}
        self.assertEqual(counts, {3, 4, 5})


if __name__ == "__main__":
    unittest.main()
