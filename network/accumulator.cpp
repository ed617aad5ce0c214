// The network's accumulators and its two layers: per colour the sum of each cell's four key rows
// and the pooled sum of their clamped values, computed afresh at the search's start, then changed
// for the keys a stone changes and copied back when it is taken off. The value and the policy read
// them. The loops are compiled twice on x86-64, for AVX2 and for any processor, chosen at run time.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "board/line_shapes.h"
#include "network/network_internal.h"

namespace lumo::network {

constinit thread_local bool active = false;

namespace {

// The weights the search's first thread chose, for the others to take.
const Weights* searchWeights = nullptr;

// Key of a (cell, direction) with none, an obstacle or outside play: the embedding's zero row.
constexpr uint16_t ABSENT = KEY_COUNT;
constexpr int16_t ACTIVATION_MAX = 256;
constexpr int32_t VALUE_SCALE = 600;
constexpr int32_t VALUE_LIMIT = 15000;
constexpr int HIDDEN_SHIFT = 10;

struct Accumulator {
    alignas(32) int16_t cells[BOARD_CELLS][FEATURES];  // h by cell: its four key rows summed
    alignas(32) int32_t pool[FEATURES];                // the clamped cell sums over the board
    uint16_t keys[BOARD_CELLS][4];                     // by cell and direction, or ABSENT
};

// By colour, Black then White; the fresh pair is the consistency check's.
constinit thread_local Accumulator accumulators[2]{};
constinit thread_local Accumulator fresh[2]{};

// What a stone changed, to be put back when it leaves: the cells whose sums changed with both
// colours' sums before, the keys before, and the pools before. A stone changes the keys of its
// own cell and of at most MAX_LINE_RADIUS cells either side on each line.
constexpr int MAX_CHANGED_CELLS = 1 + 8 * MAX_LINE_RADIUS;
constexpr int MAX_CHANGED_KEYS = 4 + 8 * MAX_LINE_RADIUS;
struct SavedCell {
    alignas(32) int16_t sums[2][FEATURES];
    int32_t index;
};
struct SavedKey {
    int32_t index;
    int32_t d;
    uint16_t keys[2];
};
struct StoneUndo {
    alignas(32) int32_t pools[2][FEATURES];
    SavedCell cells[MAX_CHANGED_CELLS];
    SavedKey keys[MAX_CHANGED_KEYS];
    int32_t cellCount, keyCount;
};
// Stones deeper than the stack are taken back by a fresh update instead of a copy.
constexpr int UNDO_DEPTH = 128;
constinit thread_local StoneUndo undoStack[UNDO_DEPTH]{};
constinit thread_local int stonesPlaced =
    0;  // stones the search has on the board beyond the root's

#define LUMO_INLINE inline __attribute__((always_inline))

LUMO_INLINE int16_t activation(int16_t h) {
    return std::clamp<int16_t>(h, 0, ACTIVATION_MAX);
}

// White's key of a cell's line by Black's: the state's stones swapped and the shapes' order too.
struct WhiteKeys {
    uint16_t keys[KEY_COUNT + 1];
};
constexpr WhiteKeys buildWhiteKeys() {
    WhiteKeys table{};
    for (int key = 0; key < KEY_COUNT / 2; ++key) {
        const int state = key / 100, own = key / 10 % 10, other = key % 10;
        const int swapped = state == 0 ? 0 : 3 - state;
        table.keys[key] = static_cast<uint16_t>(((3 + swapped) * 10 + other) * 10 + own);
    }
    table.keys[ABSENT] = ABSENT;
    return table;
}
constexpr WhiteKeys WHITE_KEYS = buildWhiteKeys();

// Black's keys as featureKey gives them, read with what the turn fixes (who plays Black)
// looked up once: the incremental updates compute hundreds a stone.
struct BlackKeys {
    int32_t base[BORDER_CELL + 1];  // by cell value: (state * 10) * 10, or -1 for no key
    const uint8_t (*own)[4];        // Black's shapes by cell
    const uint8_t (*other)[4];      // White's
    LUMO_INLINE uint16_t at(int index, int d) const {
        const int32_t b = base[board[index]];
        return b < 0 ? ABSENT : static_cast<uint16_t>(b + own[index][d] * 10 + other[index][d]);
    }
};
// Each thread's own: it points at the thread's shapes.
constinit thread_local BlackKeys blackKeys{};

void readBlackKeys() {
    const int black = playerOfColour(BLACK), white = opponentOf(black);
    for (int value = 0; value <= BORDER_CELL; ++value)
        blackKeys.base[value] = value == EMPTY   ? 0
                                : value == black ? 100
                                : value == white ? 200
                                                 : -1;
    blackKeys.own = cellShapes[black];
    blackKeys.other = cellShapes[white];
}

// One key of a cell replaced in one colour's sums; what the clamped sum gains goes to delta. A
// stone changes at most MAX_CHANGED_CELLS cells by at most ACTIVATION_MAX each, so int16 holds it.
LUMO_INLINE void replaceRow(int16_t* __restrict h, int16_t* __restrict delta,
                            const int16_t* __restrict out, const int16_t* __restrict in) {
    for (int f = 0; f < FEATURES; ++f) {
        const int16_t was = h[f];
        const int16_t is = static_cast<int16_t>(was - out[f] + in[f]);
        delta[f] = static_cast<int16_t>(delta[f] + activation(is) - activation(was));
        h[f] = is;
    }
}
static_assert(MAX_CHANGED_CELLS * ACTIVATION_MAX <= INT16_MAX);

// The changes of one stone on or off the cell, in both colours, recorded in undo when SAVE.
template <bool SAVE>
struct Update {
    StoneUndo* undo;
    const int16_t (*rows)[FEATURES];
    int16_t delta[2][FEATURES];
    int lastSavedCell;

    // Step 1. A (cell, direction) whose key changed: both colours' keys change together, as each
    // is one-to-one with the cell's state and both players' shapes. The cell's sums are saved
    // before their first change.
    LUMO_INLINE void visit(int index, int d) {
        const uint16_t black = blackKeys.at(index, d);
        const uint16_t blackBefore = accumulators[BLACK].keys[index][d];
        if (black == blackBefore) return;
        const uint16_t white = WHITE_KEYS.keys[black];
        const uint16_t whiteBefore = accumulators[WHITE].keys[index][d];
        if constexpr (SAVE) {
            if (lastSavedCell != index) {
                SavedCell& saved = undo->cells[undo->cellCount++];
                saved.index = index;
                std::memcpy(saved.sums[BLACK], accumulators[BLACK].cells[index],
                            sizeof saved.sums[0]);
                std::memcpy(saved.sums[WHITE], accumulators[WHITE].cells[index],
                            sizeof saved.sums[0]);
                lastSavedCell = index;
            }
            undo->keys[undo->keyCount++] = {index, d, {blackBefore, whiteBefore}};
        }
        accumulators[BLACK].keys[index][d] = black;
        accumulators[WHITE].keys[index][d] = white;
        replaceRow(accumulators[BLACK].cells[index], delta[BLACK], rows[blackBefore], rows[black]);
        replaceRow(accumulators[WHITE].cells[index], delta[WHITE], rows[whiteBefore], rows[white]);
    }

    // Step 2. The stone's cell in all four directions, and along each line the cells within the
    // shape model's radius, whose shapes in that direction read the stone's cell; then the pools.
    LUMO_INLINE void run(int index) {
        std::memset(delta, 0, sizeof delta);
        rows = weights->embedding;
        lastSavedCell = -1;
        if constexpr (SAVE) {
            std::memcpy(undo->pools[BLACK], accumulators[BLACK].pool, sizeof undo->pools[0]);
            std::memcpy(undo->pools[WHITE], accumulators[WHITE].pool, sizeof undo->pools[0]);
            undo->cellCount = undo->keyCount = 0;
        }
        for (int d = 0; d < 4; ++d) visit(index, d);
        for (int d = 0; d < 4; ++d)
            for (int side = -1; side <= 1; side += 2) {
                const int step = side * LINE_STEP[d];
                for (int k = 1, cell = index + step; k <= lineRadius; ++k, cell += step) {
                    if (board[cell] == BORDER_CELL) break;
                    visit(cell, d);
                }
            }
        for (int colour = BLACK; colour <= WHITE; ++colour)
            for (int f = 0; f < FEATURES; ++f) accumulators[colour].pool[f] += delta[colour][f];
    }
};

LUMO_INLINE void updateBody(int index, StoneUndo* undo) {
    if (undo != nullptr) {
        Update<true> update;
        update.undo = undo;
        update.run(index);
    } else {
        Update<false> update;
        update.undo = nullptr;
        update.run(index);
    }
}

// Step 3. The hidden layer from the pooled sums (a feature's weights of every unit in one row),
// then the output.
LUMO_INLINE int32_t valueBody(const int32_t* __restrict pool) {
    const Weights& w = *weights;
    int32_t z[HIDDEN];
    for (int j = 0; j < HIDDEN; ++j) z[j] = w.hiddenBias[j];
    for (int f = 0; f < FEATURES; ++f)
        for (int j = 0; j < HIDDEN; ++j) z[j] += w.hiddenByFeature[f][j] * pool[f];
    int32_t out = w.outputBias;
    for (int j = 0; j < HIDDEN; ++j)
        out += w.outputWeights[j] * std::clamp(z[j] >> HIDDEN_SHIFT, 0, int32_t{ACTIVATION_MAX});
    const int64_t scaled = int64_t{out} * VALUE_SCALE / 65536;
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, -VALUE_LIMIT, VALUE_LIMIT));
}

void updatePortable(int index, StoneUndo* undo) {
    updateBody(index, undo);
}
int32_t valuePortable(const int32_t* pool) {
    return valueBody(pool);
}

void (*updateFn)(int index, StoneUndo* undo) = updatePortable;
int32_t (*valueFn)(const int32_t* pool) = valuePortable;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void updateAvx2(int index, StoneUndo* undo) {
    updateBody(index, undo);
}
__attribute__((target("avx2"))) int32_t valueAvx2(const int32_t* pool) {
    return valueBody(pool);
}
#endif

bool portableOnly = false;

// The loops of the processor the engine runs on.
void chooseKernels() {
    updateFn = updatePortable;
    valueFn = valuePortable;
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (avx2 && !portableOnly) {
        updateFn = updateAvx2;
        valueFn = valueAvx2;
    }
#endif
}

// Step 4. Taking a stone back copies back what it changed, last change first.
void restore(const StoneUndo& undo) {
    for (int i = undo.keyCount - 1; i >= 0; --i) {
        const SavedKey& saved = undo.keys[i];
        accumulators[BLACK].keys[saved.index][saved.d] = saved.keys[BLACK];
        accumulators[WHITE].keys[saved.index][saved.d] = saved.keys[WHITE];
    }
    for (int i = 0; i < undo.cellCount; ++i) {
        const SavedCell& saved = undo.cells[i];
        std::memcpy(accumulators[BLACK].cells[saved.index], saved.sums[BLACK],
                    sizeof saved.sums[0]);
        std::memcpy(accumulators[WHITE].cells[saved.index], saved.sums[WHITE],
                    sizeof saved.sums[0]);
    }
    std::memcpy(accumulators[BLACK].pool, undo.pools[BLACK], sizeof undo.pools[0]);
    std::memcpy(accumulators[WHITE].pool, undo.pools[WHITE], sizeof undo.pools[0]);
}

void computeAfresh(Accumulator (&acc)[2]) {
    for (int colour = BLACK; colour <= WHITE; ++colour) {
        Accumulator& a = acc[colour];
        std::memset(a.cells, 0, sizeof a.cells);
        std::memset(a.pool, 0, sizeof a.pool);
        std::fill(&a.keys[0][0], &a.keys[0][0] + BOARD_CELLS * 4, ABSENT);
        for (int x = 0; x < boardSize; ++x)
            for (int y = 0; y < boardSize; ++y) {
                const int index = cellIndex(x, y);
                if (board[index] == BORDER_CELL) continue;
                int16_t* h = a.cells[index];
                for (int d = 0; d < 4; ++d) {
                    const int key = featureKey(colour, index, d);
                    if (key == NO_KEY) continue;
                    a.keys[index][d] = static_cast<uint16_t>(key);
                    const int16_t* row = weights->embedding[key];
                    for (int f = 0; f < FEATURES; ++f) h[f] = static_cast<int16_t>(h[f] + row[f]);
                }
                for (int f = 0; f < FEATURES; ++f) a.pool[f] += activation(h[f]);
            }
    }
}

void checkAccumulators() {
    if constexpr (CHECKED_BUILD) assert(accumulatorsAreConsistent());
}

}  // namespace

void startSearch() {
    weights = chosenEvaluation.load() == Evaluation::NETWORK ? weightsOf(gameRule) : nullptr;
    searchWeights = weights;
    active = weights != nullptr;
    stonesPlaced = 0;
    if (!active) return;
    chooseKernels();
    readBlackKeys();
    computeAfresh(accumulators);
}

void joinSearch() {
    weights = searchWeights;
    active = weights != nullptr;
    stonesPlaced = 0;
    if (!active) return;
    readBlackKeys();
    computeAfresh(accumulators);
}

void usePortableLoops(bool portable) {
    portableOnly = portable;
}

void stonePlaced(int index) {
    if (!active) return;
    const int depth = stonesPlaced++;
    updateFn(index, depth < UNDO_DEPTH ? &undoStack[depth] : nullptr);
    checkAccumulators();
}

void stoneTaken(int index) {
    if (!active) return;
    const int depth = --stonesPlaced;
    if (depth < UNDO_DEPTH)
        restore(undoStack[depth]);
    else
        updateFn(index, nullptr);
    checkAccumulators();
}

bool accumulatorsAreConsistent() {
    computeAfresh(fresh);
    return std::memcmp(fresh, accumulators, sizeof fresh) == 0;
}

int32_t value(int colour) {
    return valueFn(accumulators[colour].pool);
}

int32_t policy(int colour, int index) {
    const int16_t* h = accumulators[colour].cells[index];
    int32_t sum = weights->policyBias;
    for (int f = 0; f < FEATURES; ++f) sum += weights->policyWeights[f] * activation(h[f]);
    return sum;
}

}  // namespace lumo::network
