# The network's pipeline end to end at a tiny scale: a few self-play games at a small node budget,
# a short training on them with the engine's feature extractor, the export, and the strong engine
# playing a move with the weights it was handed. Run by ctest with the built programs' paths in
# LUMO_FEATURES and LUMO_ENGINE; skipped when a piece is not built.
import os
import subprocess
import sys
import tempfile
import unittest

from tools.training import network_file

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FEATURES = os.environ.get("LUMO_FEATURES", os.path.join(ROOT, "build/tools/features/lumo-features"))
ENGINE = os.environ.get("LUMO_ENGINE", os.path.join(ROOT, "build/pbrain-lumo-strong"))


def run(command, timeout=120):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, cwd=ROOT)
    if done.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (" ".join(command), done.stdout))
    return done.stdout


@unittest.skipUnless(os.path.exists(os.path.join(ROOT, "tools/selfplay")) and
                     os.path.exists(FEATURES) and os.path.exists(ENGINE),
                     "needs tools/selfplay, lumo-features and pbrain-lumo-strong")
class PipelineTest(unittest.TestCase):
    def test_games_to_weights_to_a_move(self):
        with tempfile.TemporaryDirectory() as work:
            games = os.path.join(work, "games.jsonl")
            run([sys.executable, "tools/selfplay", games, "--games", "4", "--nodes", "300",
                 "--engine", ENGINE, "--concurrency", "2"])
            weights = os.path.join(work, "freestyle.lnn")
            out = run([sys.executable, "tools/train", "--games", games, "--rule", "0",
                       "--out", weights, "--epochs", "1", "--checkpoint",
                       os.path.join(work, "checkpoint"), "--features-tool", FEATURES,
                       "--val-fraction", "0.25", "--threads", "2", "--no-progress"])
            self.assertIn("epoch 1:", out)
            self.assertEqual(network_file.read_network(weights)[0], 0)
            # A position with moves to search, so that the network's value is asked for.
            commands = ("START 15\nINFO network_file %s\nINFO evaluation network\n"
                        "INFO max_node 2000\nBOARD\n7,7,2\n8,8,1\n7,8,2\nDONE\nEND\n" % weights)
            engine = subprocess.run([ENGINE], text=True, timeout=60,
                                    errors="replace",  # the summary line's marks are GBK
                                    input=commands,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            replies = engine.stdout.splitlines()
            # The engine names the file it loaded, in a line for the manager.
            self.assertIn(weights, engine.stdout)
            self.assertIn("OK", replies)
            self.assertTrue(any(r.startswith("MESSAGE level") for r in replies), engine.stdout)
            self.assertRegex(replies[-1], r"^\d+,\d+$", engine.stdout)


if __name__ == "__main__":
    unittest.main()
