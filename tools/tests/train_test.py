# The network trainer (tools/train): training lowers the loss and resumes where it stopped, the
# .lnn file reads back as written and refuses damage, the engine's integer arithmetic follows the
# float model, and positions are chosen from games as the evaluation needs them. Synthetic
# features stand in for the extractor's; seconds, not minutes.
import argparse
import os
import struct
import tempfile
import unittest

os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")  # before torch starts its threads
import numpy as np  # noqa: E402
import torch  # noqa: E402

from tools.training import export, network_file  # noqa: E402
from tools.training.data import Group, split_by_game  # noqa: E402
from tools.training.features import NO_KEY, synthetic_keys, write_features  # noqa: E402
from tools.training.model import PatternNet  # noqa: E402
from tools.training.positions import (choose_positions, parse_position_line,  # noqa: E402
                                      position_line)
from tools.training.trainer import Trainer, fit_value_scale  # noqa: E402

torch.set_num_threads(2)


def options(**changes):
    base = dict(seed=3, result_weight=0.5, policy_weight=0.5, batch=64, lr=1e-2, epochs=4)
    base.update(changes)
    return argparse.Namespace(**base)


def synthetic_set(directory, count=400, size=9, seed=0):
    """A features file and its positions text whose results follow a count of keys, so that a
    model can learn them, with the move played on an empty cell."""
    rng = np.random.default_rng(seed)
    keys, stm = synthetic_keys(rng, count, size, 8)
    empty = (keys // 100) % 3 == 0
    score = (((keys // 10) % 10 == 4) & empty).sum(axis=(1, 2)) - ((keys % 10 == 4) & empty).sum(
        axis=(1, 2))
    score = score - score.mean()
    results = (rng.random(count) < 1 / (1 + np.exp(-score / 2))).astype(int)
    # The move played makes an open three where one can be made.
    threes = (((keys // 10) % 10 == 4) & empty).any(axis=2)
    moves = np.array([rng.choice(np.flatnonzero(t if t.any() else e[:, 0]))
                      for t, e in zip(threes, empty)])
    features, text = os.path.join(directory, "f.bin"), os.path.join(directory, "p.txt")
    write_features(features, keys, moves, stm)
    with open(text, "w") as out:
        for i in range(count):
            out.write("0 %d %s %d %d %d,%d\n" % (size, "bw"[stm[i]], results[i], score[i] * 300,
                                                   moves[i] // size, moves[i] % size))
    return Group(features, text)


class TrainingTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.group = synthetic_set(self.directory.name)
        self.training, self.validation = split_by_game([self.group], 0.25, 1)

    def tearDown(self):
        self.directory.cleanup()

    def trainer(self, **changes):
        return Trainer([self.group], self.training, self.validation, options(**changes),
                       log=lambda text: None)

    def test_training_lowers_the_losses_and_clips(self):
        trainer = self.trainer()
        before = trainer.evaluate()
        trainer.train(progress=False)
        after = trainer.evaluate()
        self.assertLess(after[0], before[0] - 0.02)
        self.assertLess(after[1], before[1])
        model = trainer.model
        self.assertTrue(torch.all(model.E[[88, 388, 600]] == 0))
        self.assertLessEqual(float(model.E.abs().max()), 1.9)
        self.assertLessEqual(float(model.W1.abs().max()), 4.0)

    def test_a_resumed_run_ends_as_an_uninterrupted_one(self):
        whole = self.trainer()
        whole.train(progress=False)
        with tempfile.TemporaryDirectory() as checkpoint:
            self.trainer().train(checkpoint, progress=False, until=2)
            second = self.trainer()
            self.assertTrue(second.load(checkpoint))
            self.assertEqual(second.epoch, 2)
            second.train(checkpoint, progress=False)
        for name, value in whole.model.state_dict().items():
            torch.testing.assert_close(second.model.state_dict()[name], value)

    def test_validation_holds_out_whole_games(self):
        self.group.games = np.arange(len(self.group.games)) // 5
        training, validation = split_by_game([self.group], 0.3, 7)
        held = set(self.group.games[validation[0]])
        self.assertTrue(held)
        self.assertFalse(held & set(self.group.games[training[0]]))

    def test_the_value_scale_is_recovered_from_results(self):
        rng = np.random.default_rng(5)
        values = rng.normal(0, 800, 20000)
        results = (rng.random(20000) < 1 / (1 + np.exp(-values / 400))).astype(float)
        self.assertAlmostEqual(fit_value_scale(values, results) / 400, 1, delta=0.08)


class NetworkFileTest(unittest.TestCase):
    def setUp(self):
        self.model = PatternNet(seed=4)
        with torch.no_grad():  # weights at and near their bounds
            self.model.E.uniform_(-2, 2)
            self.model.W1.uniform_(-5, 5)
            self.model.w2.uniform_(-3, 3)
        self.model.clip()

    def test_round_trip_and_damage(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "net.lnn")
            q = export.export(self.model, 4, path)
            with open(path, "rb") as source:
                data = source.read()
        self.assertEqual(len(data), network_file.FILE_SIZE)
        self.assertEqual(network_file.FILE_SIZE, 40808)
        self.assertEqual(data[:8], b"LUMONN1\0")
        self.assertEqual(struct.unpack_from("<5I", data, 8), (1, 4, 32, 32, 600))
        self.assertEqual(struct.unpack("<I", data[-4:])[0], network_file.fnv1a(data[:-4]))
        self.assertEqual(network_file.fnv1a(b"a"), 0xE40C292C)
        self.assertEqual(int(np.abs(q["E"]).max()), 486)
        self.assertEqual(int(np.abs(q["W1"]).max()), 256)
        self.assertTrue(np.all(q["E"][[88, 388]] == 0))
        rule, back = network_file.decode(data)
        self.assertEqual(rule, 4)
        for name in q:
            np.testing.assert_array_equal(back[name], q[name])
        damaged = bytearray(data)
        damaged[1000] ^= 1
        cases = [(data[:-1], "bytes"), (b"X" + data[1:], "not a Lumo"),
                 (bytes(damaged), "checksum"),
                 (data[:12] + struct.pack("<I", 2) + data[16:], "rule"),
                 (data[:16] + struct.pack("<I", 16) + data[20:], "shape")]
        for bad, why in cases:
            with self.assertRaisesRegex(network_file.NetworkFileError, why):
                network_file.decode(bad)

    def test_weights_past_the_bounds_are_refused(self):
        arrays = self.model.arrays()
        for name, value in (("W1", 4.1), ("E", 2.1), ("b1", 8.5)):
            changed = dict(arrays, **{name: arrays[name].copy()})
            changed[name].flat[0] = value
            with self.assertRaises(AssertionError):
                network_file.quantize(changed)


class IntegerModelTest(unittest.TestCase):
    def test_engine_arithmetic_follows_the_float_model(self):
        """On boards of several sizes, with cells outside play: within 2% and 5 units."""
        with tempfile.TemporaryDirectory() as directory:
            group = synthetic_set(directory, count=200, size=11, seed=2)
            trainer = Trainer([group], [group.index], [group.index[:50]],
                              options(epochs=2), log=lambda text: None)
            model = trainer.train(progress=False)
        q = network_file.quantize(model.arrays())
        rng = np.random.default_rng(9)
        for size in (5, 15, 20):
            keys, _ = synthetic_keys(rng, 40, size, 10)
            keys[: 20, : size] = NO_KEY  # a row of obstacles
            ints, floats = export.agreement(model, q, keys)
            self.assertTrue(np.all(np.abs(ints - floats) <= 0.02 * np.abs(floats) + 5),
                            (size, ints, floats))
            self.assertGreater(np.std(ints), 5)

    def test_policy_of_the_empty_cells(self):
        model = PatternNet(seed=1)
        q = network_file.quantize(model.arrays())
        keys, _ = synthetic_keys(np.random.default_rng(1), 1, 9, 6)
        _, policy = network_file.evaluate(q, keys[0])
        empty = (keys[0, :, 0] // 100) % 3 == 0
        self.assertEqual([p is not None for p in policy], list(empty))
        _, logits = model(torch.as_tensor(keys))
        for cell in np.flatnonzero(empty):
            self.assertAlmostEqual(policy[cell] / 65536, float(logits[0, cell]), delta=0.01)


class PositionsTest(unittest.TestCase):
    def test_choice_of_positions(self):
        game = {"rule": 0, "size": 15, "opening": [[7, 7], [8, 8], [6, 6]],
                "moves": [[9, 9], [5, 5], [10, 10], [4, 4], [3, 3]],
                "values": [-40, None, 20000, 10000000, 120], "depths": [6, 6, 7, 0, 7],
                "result": "white", "reason": "five"}
        chosen = choose_positions(game, 3)
        # White moves first here; null, tactical and proven values are left out.
        self.assertEqual([(p.stm, p.result, p.value, p.move) for p in chosen],
                         [("w", 1.0, -40, (9, 9)), ("w", 1.0, 120, (3, 3))])
        last = chosen[1]
        self.assertEqual(len(last.stones), 7)
        self.assertEqual(last.game, 3)
        self.assertLess(last.weight, 1.0)  # the move before the five
        line = position_line(last)
        self.assertTrue(line.startswith("0 15 w 1 120 3,3 b:7,7 w:8,8 b:6,6 w:9,9 b:5,5"))
        self.assertEqual(parse_position_line(line)[5:], ((3, 3), last.stones))
        self.assertEqual(choose_positions(dict(game, reason="forfeit"), 0), [])
        draw = choose_positions(dict(game, result="draw"), 0)
        self.assertEqual({p.result for p in draw}, {0.5})


if __name__ == "__main__":
    unittest.main()
