# The features file lumo-features writes: for each position the key of every cell in play along
# each of its four lines, the move played and the colour to move. read_features() maps it
# without reading it whole; write_features() makes one (the tests' synthetic files).
import struct

import numpy as np

MAGIC = b"LUMOFT1\0"
HEADER = struct.Struct("<8s2I")
NO_KEY = 65535
NO_MOVE = 65535

# A key: ((colour * 3 + state) * 10 + own shape) * 10 + the other's shape; state 0 is an empty
# cell. The shapes' numbers are the board model's.
SHAPE_FIVE = 1
SHAPE_OPEN_ONE = 8
# The keys of a cell with nothing on its line, one per colour: fixed at zero in the model.
ZERO_KEYS = tuple(((colour * 3 + 0) * 10 + SHAPE_OPEN_ONE) * 10 + SHAPE_OPEN_ONE
                  for colour in (0, 1))


def record_dtype(cells):
    return np.dtype([("keys", "<u2", (cells, 4)), ("move", "<u2"), ("stm", "u1"),
                     ("reserved", "u1")])


class FeaturesFileError(ValueError):
    pass


def read_features(path):
    """The file's records as a read-only memory map (fields keys, move, stm), and its size."""
    with open(path, "rb") as source:
        head = source.read(HEADER.size)
    if len(head) < HEADER.size:
        raise FeaturesFileError("%s: too short for a features file" % path)
    magic, count, cells = HEADER.unpack(head)
    if magic != MAGIC:
        raise FeaturesFileError("%s: not a features file" % path)
    size = int(round(cells ** 0.5))
    if size * size != cells:
        raise FeaturesFileError("%s: %d cells is no square board" % (path, cells))
    dtype = record_dtype(cells)
    expected = HEADER.size + count * dtype.itemsize
    with open(path, "rb") as source:
        actual = source.seek(0, 2)
    if actual != expected:
        raise FeaturesFileError("%s: %d bytes, %d expected for %d positions" %
                                (path, actual, expected, count))
    if count == 0:
        return np.zeros(0, dtype), size
    return np.memmap(path, dtype=dtype, mode="r", offset=HEADER.size, shape=(count,)), size


def write_features(path, keys, moves, stms):
    """Writes positions' keys (positions x cells x 4), moves and colours to move."""
    keys = np.asarray(keys)
    records = np.zeros(len(keys), record_dtype(keys.shape[1]))
    records["keys"], records["move"], records["stm"] = keys, moves, stms
    with open(path, "wb") as out:
        out.write(HEADER.pack(MAGIC, len(keys), keys.shape[1]))
        out.write(records.tobytes())


def key_state(keys):
    """0 empty, 1 the side to move's stone, 2 the other's (for keys that are present)."""
    return (keys // 100) % 3


def empty_cells(keys):
    """positions x cells: where the cell is in play and empty (keys: positions x cells x 4)."""
    first = keys[..., 0]
    return (first != NO_KEY) & (key_state(first) == 0)


def has_five_point(keys):
    """Per position: whether a stone on some empty cell makes five for either side, a position
    the search settles at once rather than judges."""
    empty = empty_cells(keys)
    own, other = (keys // 10) % 10, keys % 10
    five = ((own == SHAPE_FIVE) | (other == SHAPE_FIVE)).any(axis=-1)
    return (five & empty).any(axis=-1)


def synthetic_keys(rng, count, size, stones):
    """Keys of random positions that look like real ones in their layout: every cell in play,
    stones on a few cells near the centre, empty cells far from them on the zero key, and random
    shapes elsewhere. For tests, where the extractor is not at hand."""
    cells = size * size
    keys = np.empty((count, cells, 4), np.int64)
    stm = rng.integers(0, 2, count)
    for p in range(count):
        state = np.zeros(cells, np.int64)
        centre = [(x, y) for x in range(size) for y in range(size)
                  if abs(x - size // 2) <= 3 and abs(y - size // 2) <= 3]
        chosen = rng.choice(len(centre), size=min(stones, len(centre)), replace=False)
        for i, c in enumerate(chosen):
            x, y = centre[c]
            state[x * size + y] = 1 + (i + stm[p]) % 2
        near = np.zeros(cells, bool)
        for x, y in (centre[c] for c in chosen):
            for dx in range(-2, 3):
                for dy in range(-2, 3):
                    if 0 <= x + dx < size and 0 <= y + dy < size:
                        near[(x + dx) * size + y + dy] = True
        own = rng.integers(2, 10, (cells, 4))
        other = rng.integers(2, 10, (cells, 4))
        far = ~near & (state == 0)
        own[far], other[far] = SHAPE_OPEN_ONE, SHAPE_OPEN_ONE
        keys[p] = ((stm[p] * 3 + state[:, None]) * 10 + own) * 10 + other
    return keys, stm
