# The quantized pattern network as the engine computes it, in integers only: quantize() turns the
# float model's arrays into the engine's, write_network() and read_network() carry them in the
# .lnn weights file with its checksum, and evaluate() is the engine's arithmetic for one position,
# so that the trainer can tell what the engine will say before a line of C++ runs.
import struct

import numpy as np

from .features import NO_KEY

MAGIC = b"LUMONN1\0"
VERSION = 1
F, H, KEY_COUNT = 32, 32, 600
VALUE_SCALE = 600
VALUE_LIMIT = 15000
RULES = (0, 1, 4)
RULE_NAMES = {0: "freestyle", 1: "standard", 4: "renju"}

# Scale of each array's integers: E and wp by 256, W1 by 64, w2 by 256; the biases carry the
# product of the scales of what they are added to (b1: W1 * a * the pool's /16 folded in).
E_SCALE, W1_SCALE, W2_SCALE, WP_SCALE = 256, 64, 256, 256
B1_SCALE = 64 * 256 * 16
OUT_SCALE = 65536
Y_SHIFT = 10  # z_q >> 10 = z * 256
# Half a step of that shift, added to b1_q: the engine's shift then rounds to nearest instead of
# down, and its value does not lean below the float model's.
Y_ROUNDING = 1 << (Y_SHIFT - 1)
A_MAX = 256
MAX_CELLS = 400
INT32_MAX = 2**31 - 1

# Little-endian, no padding: the header, then the arrays in this order, then the checksum.
HEADER = struct.Struct("<8s5I")
LAYOUT = (("E", "<i2", (KEY_COUNT, F)), ("W1", "<i2", (H, F)), ("b1", "<i4", (H,)),
          ("w2", "<i4", (H,)), ("b2", "<i4", ()), ("wp", "<i2", (F,)), ("bp", "<i4", ()))
FILE_SIZE = HEADER.size + sum(np.dtype(t).itemsize * int(np.prod(s)) for _, t, s in LAYOUT) + 4


class NetworkFileError(ValueError):
    pass


def fnv1a(data):
    """FNV-1a, 32 bits, over the bytes."""
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def quantize(float_arrays):
    """The engine's integer arrays from the float model's (a dict of E, W1, b1, w2, b2, wp, bp
    as numpy arrays), with the bounds that keep every sum of the engine inside its integers
    asserted."""
    f = {k: np.asarray(v, dtype=np.float64) for k, v in float_arrays.items()}
    q = {
        "E": np.rint(f["E"] * E_SCALE).astype(np.int64),
        "W1": np.rint(f["W1"] * W1_SCALE).astype(np.int64),
        "b1": np.rint(f["b1"] * B1_SCALE).astype(np.int64) + Y_ROUNDING,
        "w2": np.rint(f["w2"] * W2_SCALE).astype(np.int64),
        "b2": np.int64(np.rint(f["b2"] * OUT_SCALE)),
        "wp": np.rint(f["wp"] * WP_SCALE).astype(np.int64),
        "bp": np.int64(np.rint(f["bp"] * OUT_SCALE)),
    }
    checkBounds(q)
    return q


def checkBounds(q):
    """Asserts that no sum the engine forms leaves its integer type, for any board."""
    # Four rows of a cell add up in int16 and the clamp reads them below 2048.
    assert np.abs(q["E"]).max() * 4 < 2048, "embedding beyond the int16 accumulator"
    assert np.abs(q["W1"]).max() <= 256, "W1 beyond its clipping"
    pool_max = MAX_CELLS * A_MAX
    z_max = np.abs(q["W1"]).sum(axis=1) * pool_max + np.abs(q["b1"])
    assert z_max.max() < INT32_MAX, "hidden layer overflows int32"
    assert np.abs(q["b1"]).max() < 8 * B1_SCALE, "b1 beyond 8"
    out_max = np.abs(q["w2"]).sum() * A_MAX + abs(int(q["b2"]))
    assert out_max < INT32_MAX, "output overflows int32"
    policy_max = np.abs(q["wp"]).sum() * A_MAX + abs(int(q["bp"]))
    assert policy_max < INT32_MAX, "policy overflows int32"
    for name, kind, shape in LAYOUT:
        info = np.iinfo(np.dtype(kind))
        assert np.shape(q[name]) == shape, "%s has shape %s" % (name, np.shape(q[name]))
        assert info.min <= np.min(q[name]) and np.max(q[name]) <= info.max, name + " overflows"


def write_network(path, q, rule):
    """Writes the quantized arrays to a .lnn file for the rule, checksum last."""
    data = encode(q, rule)
    with open(path, "wb") as out:
        out.write(data)


def encode(q, rule):
    if rule not in RULES:
        raise ValueError("rule %r not 0, 1 or 4" % (rule,))
    checkBounds(q)
    data = HEADER.pack(MAGIC, VERSION, rule, F, H, KEY_COUNT)
    data += b"".join(np.asarray(q[name]).astype(kind).tobytes() for name, kind, _ in LAYOUT)
    data += struct.pack("<I", fnv1a(data))
    assert len(data) == FILE_SIZE
    return data


def checksum(path):
    """The checksum field of a .lnn file."""
    with open(path, "rb") as source:
        return struct.unpack("<I", source.read()[-4:])[0]


def read_network(path):
    """(rule, quantized arrays) of a .lnn file; NetworkFileError says what is wrong with it."""
    with open(path, "rb") as source:
        data = source.read()
    return decode(data)


def decode(data):
    if len(data) != FILE_SIZE:
        raise NetworkFileError("%d bytes, not %d" % (len(data), FILE_SIZE))
    magic, version, rule, f, h, keys = HEADER.unpack_from(data)
    if magic != MAGIC:
        raise NetworkFileError("not a Lumo network file")
    if version != VERSION or (f, h, keys) != (F, H, KEY_COUNT):
        raise NetworkFileError("version %d shape %dx%dx%d, not %d %dx%dx%d" %
                               (version, keys, f, h, VERSION, KEY_COUNT, F, H))
    if rule not in RULES:
        raise NetworkFileError("rule %d" % rule)
    if struct.unpack_from("<I", data, FILE_SIZE - 4)[0] != fnv1a(data[:-4]):
        raise NetworkFileError("checksum mismatch")
    q, offset = {}, HEADER.size
    for name, kind, shape in LAYOUT:
        count = int(np.prod(shape))
        q[name] = np.frombuffer(data, dtype=kind, count=count, offset=offset).astype(
            np.int64).reshape(shape)
        offset += count * np.dtype(kind).itemsize
    q["b2"], q["bp"] = np.int64(q["b2"]), np.int64(q["bp"])
    return rule, q


def evaluate(q, keys):
    """The engine's integer value (engine units, side to move) and policy logits (times 65536,
    by cell; None where the cell is not empty) of one position's keys (cells x 4, NO_KEY for
    none)."""
    keys = np.asarray(keys, dtype=np.int64)
    present = keys[:, 0] != NO_KEY
    rows = q["E"][keys[present]]                       # cells x 4 x F
    a = np.clip(rows.sum(axis=1), 0, A_MAX)            # cells x F
    pool = a.sum(axis=0)
    z = q["b1"] + q["W1"] @ pool
    y = np.clip(z >> Y_SHIFT, 0, A_MAX)
    out = int(q["b2"] + q["w2"] @ y)
    value = abs(out) * VALUE_SCALE // OUT_SCALE * (1 if out >= 0 else -1)
    value = max(-VALUE_LIMIT, min(VALUE_LIMIT, value))
    policy = [None] * len(keys)
    empty = (keys[present, 0] // 100) % 3 == 0
    scores = q["bp"] + a @ q["wp"]
    for cell, is_empty, score in zip(np.flatnonzero(present), empty, scores):
        if is_empty:
            policy[cell] = int(score)
    return value, policy
