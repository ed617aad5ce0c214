# The training set on disk and in memory: positions from the games, written as positions text per
# board size, their features from lumo-features, kept as memory maps beside the targets, the
# weights and the game each position comes from; and the split into training and validation by
# game.
import hashlib
import json
import os
import subprocess

import numpy as np

from . import positions as positions_text
from .features import NO_MOVE, has_five_point, read_features


class Group:
    """Positions of one board size: keys (memory map), moves, results, values, weights, games."""

    def __init__(self, features_path, positions_path, games=None, weights=None):
        records, self.size = read_features(features_path)
        self.positions_path = positions_path
        results, values = positions_text.read_targets(positions_path)
        if len(results) != len(records):
            raise ValueError("%s has %d positions, %s %d" %
                             (positions_path, len(results), features_path, len(records)))
        self.keys = records["keys"]
        self.moves = np.asarray(records["move"], np.int64)
        self.results = np.asarray(results, np.float64)
        self.values = np.asarray(values, np.float64)
        count = len(records)
        self.games = np.arange(count) if games is None else np.asarray(games)
        self.weights = np.ones(count) if weights is None else np.asarray(weights, np.float64)
        # Positions where a five is to be made or blocked are the search's, not the evaluation's.
        chunks = [has_five_point(np.asarray(self.keys[i:i + 4096], np.int64))
                  for i in range(0, count, 4096)]
        tactical = np.concatenate(chunks) if chunks else np.zeros(0, bool)
        self.weights = np.where(tactical, 0.0, self.weights)
        self.index = np.flatnonzero(self.weights > 0)
        self.moves[self.moves == NO_MOVE] = -1

    def lines(self, ix):
        """The positions text of the given positions."""
        with open(self.positions_path) as source:
            text = [line.rstrip("\n") for line in source if line.strip()]
        return [text[i] for i in ix]


def fingerprint(paths, rule, max_value):
    """Names the inputs: the games files as they are now, the rule, the value bound."""
    h = hashlib.sha256()
    for path in paths:
        stat = os.stat(path)
        h.update(("%s %d %d\n" % (os.path.abspath(path), stat.st_size, stat.st_mtime_ns)).encode())
    h.update(("%d %d" % (rule, max_value)).encode())
    return h.hexdigest()[:16]


def prepare(games_paths, rule, work, features_tool, max_value, log):
    """Writes the positions and their features into work (once per set of inputs) and returns the
    groups, one per board size."""
    os.makedirs(work, exist_ok=True)
    manifest_path = os.path.join(work, "manifest.json")
    key = fingerprint(games_paths, rule, max_value)
    if os.path.exists(manifest_path):
        with open(manifest_path) as source:
            manifest = json.load(source)
        if manifest.get("key") == key:
            log("positions and features from %s (%d games)" % (work, manifest["games"]))
            return load_groups(work, manifest)
    chosen, games = positions_text.read_positions(games_paths, rule, max_value)
    log("%d games of rule %d, %d positions chosen" % (games, rule, len(chosen)))
    sizes = sorted({p.size for p in chosen})
    for size in sizes:
        of_size = [p for p in chosen if p.size == size]
        text = os.path.join(work, "positions-%d.txt" % size)
        positions_text.write_positions(text, of_size)
        np.savez(os.path.join(work, "meta-%d.npz" % size),
                 games=np.array([p.game for p in of_size]),
                 weights=np.array([p.weight for p in of_size]))
        run_extractor(features_tool, text, os.path.join(work, "features-%d.bin" % size))
    manifest = {"key": key, "games": games, "sizes": sizes}
    with open(manifest_path, "w") as out:
        json.dump(manifest, out)
    return load_groups(work, manifest)


def run_extractor(tool, positions_path, features_path):
    if not os.path.exists(tool):
        raise SystemExit("no feature extractor at %s (make features builds it)" % tool)
    done = subprocess.run([tool, positions_path, features_path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise SystemExit("%s failed:\n%s" % (tool, done.stdout))


def load_groups(work, manifest):
    groups = []
    for size in manifest["sizes"]:
        meta = np.load(os.path.join(work, "meta-%d.npz" % size))
        groups.append(Group(os.path.join(work, "features-%d.bin" % size),
                            os.path.join(work, "positions-%d.txt" % size),
                            meta["games"], meta["weights"]))
    return groups


def split_by_game(groups, fraction, seed):
    """(training, validation): per group the indices of its positions, the games of a seeded
    draw of the given fraction held out whole."""
    games = np.unique(np.concatenate([g.games[g.index] for g in groups] or [np.zeros(0, int)]))
    rng = np.random.default_rng(seed)
    held = rng.permutation(games)[:int(round(len(games) * fraction))]
    training, validation = [], []
    for g in groups:
        out = np.isin(g.games[g.index], held)
        training.append(g.index[~out])
        validation.append(g.index[out])
    return training, validation
