# From the trained float model to what the engine reads: the .lnn file, checked by reading it
# back, and a fixture of positions with the engine's integer value beside the float model's, for
# the engine's test of its own arithmetic.
import os

import numpy as np
import torch

from . import network_file
from .data import run_extractor
from .features import read_features
from .model import torch_keys
from .positions import Position, parse_position_line, position_line


def float_values(model, keys):
    """The float model's value (logit * VALUE_SCALE) of positions' keys, in double precision."""
    twin = type(model)()
    twin.load_state_dict(model.state_dict())
    twin.double().eval()
    with torch.no_grad():
        value, _ = twin(torch_keys(keys))
    return value.numpy() * network_file.VALUE_SCALE


def export(model, rule, path):
    """Writes the quantized model to path and returns its integer arrays as read back."""
    q = network_file.quantize(model.arrays())
    network_file.write_network(path, q, rule)
    read_rule, back = network_file.read_network(path)
    assert read_rule == rule and all(np.array_equal(back[k], q[k]) for k in q)
    return back


def agreement(model, q, keys):
    """The engine's integer values and the float model's of the same positions."""
    floats = float_values(model, keys)
    ints = np.array([network_file.evaluate(q, k)[0] for k in keys])
    return ints, floats


def choose_fixture(floats, count):
    """Indices of count positions spread over the float values' range, in value order."""
    order = np.argsort(floats, kind="stable")
    picks = np.linspace(0, len(order) - 1, min(count, len(order))).round().astype(int)
    return order[np.unique(picks)]


def moved(line, size, corner):
    """The position of a positions line on a board of the given size, its stones shifted against
    the corner (0 top-left, 1 bottom-right); None when they do not fit."""
    rule, _, stm, result, value, move, stones = parse_position_line(line)
    points = [(x, y) for _, x, y in stones] + ([move] if move else [])
    xs, ys = [x for x, _ in points], [y for _, y in points]
    if not points or max(xs) - min(xs) >= size or max(ys) - min(ys) >= size:
        return None
    dx, dy = (-min(xs), -min(ys)) if corner == 0 else (size - 1 - max(xs), size - 1 - max(ys))
    p = Position(0, rule, size, stm, result, None if np.isnan(value) else value,
                 (move[0] + dx, move[1] + dy) if move else None,
                 tuple((c, x + dx, y + dy) for c, x, y in stones), 1.0)
    return position_line(p)


def fixture_lines(lines, rule):
    """Beside the chosen positions: the empty board, a lone stone, and some of them against the
    edges of 15x15 boards and on 20x20 and 9x9 ones."""
    extra = ["%d 15 b 0.5 nan - " % rule, "%d 15 w 0.5 nan 8,8 b:7,7" % rule]
    extra = [line.rstrip() for line in extra]
    for i, line in enumerate(lines[::4]):
        for size in (15, 20, 9):
            text = moved(line, size, i % 2)
            if text:
                extra.append(text)
    return lines + extra


def fixture(lines, rule, features_tool, work):
    """(lines, keys) of the fixture's positions, grouped by board size: their features from the
    extractor."""
    by_size = {}
    for line in lines:
        by_size.setdefault(int(line.split()[1]), []).append(line)
    out = []
    for size, of_size in sorted(by_size.items()):
        text = os.path.join(work, "fixture-%d.txt" % size)
        with open(text, "w") as target:
            target.write("\n".join(of_size) + "\n")
        features = os.path.join(work, "fixture-%d.bin" % size)
        run_extractor(features_tool, text, features)
        records, _ = read_features(features)
        out.append((of_size, np.asarray(records["keys"])))
    return out


def write_fixture(path, rule, checksum, parts, model, q):
    """The fixture file: the checksum of the weights, then one position a line with the engine's
    integer value and the float model's value * VALUE_SCALE (clamped as the engine clamps).
    Returns the largest gap between the two."""
    limit, worst = network_file.VALUE_LIMIT, 0.0
    with open(path, "w") as out:
        out.write("# %s: position | the engine's integer value | the float model's * 600 "
                  "(tools/train --fixture)\n" % network_file.RULE_NAMES[rule])
        out.write("# weights %d %d\n" % (rule, checksum))
        for lines, keys in parts:
            ints, floats = agreement(model, q, keys)
            for line, i, f in zip(lines, ints, np.clip(floats, -limit, limit)):
                out.write("%s | %d %.3f\n" % (line, i, f))
                worst = max(worst, abs(i - f))
    return worst
