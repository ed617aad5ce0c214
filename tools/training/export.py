# From the trained float model to what the engine reads: the .lnn file, checked by reading it
# back, and a fixture of positions with the engine's integer value beside the float model's, for
# the engine's test of its own arithmetic.
import numpy as np
import torch

from . import network_file
from .model import torch_keys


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


def write_fixture(path, lines, ints, floats, header):
    """One position a line: the positions text, ' | ', the engine's integer value, the float
    model's value * VALUE_SCALE."""
    with open(path, "w") as out:
        for text in header:
            out.write("# %s\n" % text)
        for line, i, f in zip(lines, ints, floats):
            out.write("%s | %d %.2f\n" % (line, i, f))
