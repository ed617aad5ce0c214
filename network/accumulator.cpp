// The network's accumulators and its two layers: per colour the sum of each cell's four key rows
// and the pooled sum of their clamped values, computed afresh at the search's start, then brought
// up to date only when a value of that colour is asked for, for the keys the stones since changed.
// The value and the policy read them. The loops are compiled twice on x86-64, for AVX2 and for
// any processor, chosen at run time.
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

constexpr int16_t ACTIVATION_MAX = 256;
constexpr int32_t VALUE_SCALE = 600;
constexpr int32_t VALUE_LIMIT = 15000;
constexpr int HIDDEN_SHIFT = 10;

// One colour's sums. The keys are Black's for both colours (the rows by Black's key give each
// colour its own), so that one key function serves both.
struct Accumulator {
    alignas(32) int16_t cells[BOARD_CELLS][FEATURES];  // h by cell: its four key rows summed
    alignas(32) int32_t pool[FEATURES];                // the clamped cell sums over the board
    uint16_t keys[BOARD_CELLS][4];                     // by cell and direction, or ABSENT_KEY
};

// By colour, Black then White; the fresh pair is the consistency check's.
constinit thread_local Accumulator accumulators[2]{};
constinit thread_local Accumulator fresh[2]{};

// The stones the search has on the board beyond the root's, in order.
constexpr int MAX_STONES = MAX_BOARD_SIZE * MAX_BOARD_SIZE;
constinit thread_local int32_t stoneAt[MAX_STONES]{};
constinit thread_local int stonesPlaced = 0;

// A stone changes the keys of its own cell and of at most MAX_LINE_RADIUS cells either side on
// each line.
constexpr int MAX_CHANGED_CELLS = 1 + 8 * MAX_LINE_RADIUS;

// A cell as it was before an update changed it, to be copied back.
struct SavedCell {
    alignas(32) int16_t sums[FEATURES];
    alignas(8) uint16_t keys[4];
    int32_t index;
};

// One update of a colour's sums, over the stones base..top-1 placed since they last followed the
// board, and what it changed: copying back its saved cells, the last saved first, and its pool
// gives the sums of base stones. Where take-backs of its last stones have already brought the
// sums back through their lines, the copy still does if the update saved every cell on its
// stones' lines, changed or not. Without room to save it is not copyable: only such take-backs
// undo it.
struct Update {
    alignas(32) int32_t pool[FEATURES];  // at base
    int32_t base, top;
    int32_t savedBegin, savedEnd;
    bool copyable;
};

// Per colour: how many of the stones its sums follow, and the updates that brought them there,
// the latest last (its top is then the stones followed, and each one's base is the top of the one
// before it). The saved cells have room for 64 stones, as many as the strong search plays.
constexpr int SAVED_CELLS = 64 * MAX_CHANGED_CELLS;
struct History {
    int32_t followed;
    int32_t updateCount;
    Update updates[MAX_STONES];
    SavedCell saved[SAVED_CELLS];
};
constinit thread_local History histories[2]{};

// A take-back that would leave this many stones or more of its update again unfollowed brings the
// sums back through the stone's lines instead of copying the update back: on the bench's trees
// the colour is asked for again before those stones come off more often than not.
constexpr int RETRACE_FROM = 2;

#define LUMO_INLINE inline __attribute__((always_inline))

LUMO_INLINE int16_t activation(int16_t h) {
    return std::clamp<int16_t>(h, 0, ACTIVATION_MAX);
}

// Black's keys as featureKey gives them, read with what the turn fixes (who plays Black)
// looked up once: the updates compute hundreds a stone.
struct BlackKeys {
    int32_t base[BORDER_CELL + 1];  // by cell value: (state * 10) * 10, or -1 for no key
    const uint8_t (*own)[4];        // Black's shapes by cell
    const uint8_t (*other)[4];      // White's
    LUMO_INLINE uint16_t at(int index, int d) const {
        const int32_t b = base[board[index]];
        return b < 0 ? ABSENT_KEY : static_cast<uint16_t>(b + own[index][d] * 10 + other[index][d]);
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

// Sixteen of a cell sum's features: one register under AVX2, two under SSE2 or WebAssembly SIMD.
typedef int16_t Lanes __attribute__((vector_size(32)));
constexpr int LANES = 16;
constexpr int HALVES = FEATURES / LANES;

LUMO_INLINE void load(Lanes& v, const int16_t* from) {
    std::memcpy(&v, from, sizeof v);
}
LUMO_INLINE void store(int16_t* to, const Lanes& v) {
    std::memcpy(to, &v, sizeof v);
}
// The lanes' activations in place.
LUMO_INLINE void activate(Lanes& v) {
    const Lanes zero = {}, top = zero + ACTIVATION_MAX;
    v = v < zero ? zero : v;
    v = v > top ? top : v;
}

// One key of a cell replaced in a colour's sums; what the clamped sum gains goes to delta. A
// stone changes at most MAX_CHANGED_CELLS cells by at most ACTIVATION_MAX each, so int16 holds a
// stone's delta.
LUMO_INLINE void replaceRow(int16_t* h, Lanes (&delta)[HALVES], const int16_t* out,
                            const int16_t* in) {
    for (int i = 0; i < HALVES; ++i) {
        Lanes was, o, n;
        load(was, h + i * LANES);
        load(o, out + i * LANES);
        load(n, in + i * LANES);
        Lanes is = was - o + n;
        store(h + i * LANES, is);
        activate(was);
        activate(is);
        delta[i] += is - was;
    }
}
static_assert(MAX_CHANGED_CELLS * ACTIVATION_MAX <= INT16_MAX);

// How an update saves the cells it changes: not at all, each changed one (before its first
// change by each stone), or every cell on the stones' lines.
enum class Saving { NONE, CHANGED, VISITED };

// One colour's sums brought up to date with the board through the lines of some stones, at the
// rule's line radius. The walks along the lines need no stop at the edge: the board's padding
// holds them, and a cell outside play keeps its absent keys.
template <Saving SAVE, int RADIUS>
struct Tracer {
    Accumulator& acc;
    const int16_t (*rows)[FEATURES];
    SavedCell* saved;
    const BlackKeys keys;
    Lanes delta[HALVES];

    LUMO_INLINE void save(int index) {
        SavedCell& cell = *saved++;
        for (int half = 0; half < HALVES; ++half) {
            Lanes lanes;
            load(lanes, acc.cells[index] + half * LANES);
            store(cell.sums + half * LANES, lanes);
        }
        std::memcpy(cell.keys, acc.keys[index], sizeof cell.keys);
        cell.index = index;
    }

    // Step 1. The stone's own cell: all four keys are new, so its sum is taken afresh.
    LUMO_INLINE void ownCell(int index) {
        if constexpr (SAVE != Saving::NONE) save(index);
        uint16_t* cellKeys = acc.keys[index];
        for (int d = 0; d < 4; ++d) cellKeys[d] = keys.at(index, d);
        int16_t* h = acc.cells[index];
        for (int i = 0; i < HALVES; ++i) {
            Lanes was, is, row;
            load(was, h + i * LANES);
            load(is, rows[cellKeys[0]] + i * LANES);
            for (int d = 1; d < 4; ++d) {
                load(row, rows[cellKeys[d]] + i * LANES);
                is += row;
            }
            store(h + i * LANES, is);
            activate(was);
            activate(is);
            delta[i] += is - was;
        }
    }

    // Step 2. A cell on one of its lines, whose shapes in that direction read the stone's cell.
    LUMO_INLINE void lineCell(int index, int d) {
        const uint16_t key = keys.at(index, d);
        const uint16_t before = acc.keys[index][d];
        if constexpr (SAVE == Saving::VISITED) save(index);
        if (key == before) return;
        if constexpr (SAVE == Saving::CHANGED) save(index);
        acc.keys[index][d] = key;
        replaceRow(acc.cells[index], delta, rows[before], rows[key]);
    }

    // The cells on the stone's line in direction D, fully unrolled at the radius.
    template <int D>
    LUMO_INLINE void line(int index) {
        for (int k = 1; k <= RADIUS; ++k) lineCell(index - k * LINE_STEP[D], D);
        for (int k = 1; k <= RADIUS; ++k) lineCell(index + k * LINE_STEP[D], D);
    }

    // Step 3. Each stone's cell and lines, then what its cells' clamped sums gained to the pool.
    // Unrolled for the update that most values ask for, in loops for the rarer ones: fully
    // unrolled throughout, the code grew by half in WebAssembly without running faster.
    LUMO_INLINE void run(const int32_t* stones, int count) {
        for (int s = 0; s < count; ++s) {
            const int index = stones[s];
            for (Lanes& lanes : delta) lanes = Lanes{};
            ownCell(index);
            if constexpr (RADIUS > 0) {
                line<0>(index);
                line<1>(index);
                line<2>(index);
                line<3>(index);
            } else {
                const int radius = lineRadius;
#pragma GCC unroll 1
                for (int d = 0; d < 4; ++d)
#pragma GCC unroll 1
                    for (int k = 1; k <= radius; ++k) {
                        lineCell(index - k * LINE_STEP[d], d);
                        lineCell(index + k * LINE_STEP[d], d);
                    }
            }
            int16_t gained[FEATURES];
            for (int i = 0; i < HALVES; ++i) store(gained + i * LANES, delta[i]);
            for (int f = 0; f < FEATURES; ++f) acc.pool[f] += gained[f];
        }
    }
};

// A tracer of the kind, unrolled at RADIUS, the rule's line radius, or in loops for 0.
template <Saving SAVE, int RADIUS>
LUMO_INLINE int trace(Accumulator& acc, const int16_t (*rows)[FEATURES], const int32_t* stones,
                      int count, SavedCell* saved) {
    Tracer<SAVE, RADIUS> tracer{acc, rows, saved, blackKeys, {}};
    tracer.run(stones, count);
    return static_cast<int>(tracer.saved - saved);
}

// The colour's sums through the lines of the stones, saving the cells as asked from saved on;
// returns how many it saved.
LUMO_INLINE int traceBody(int colour, const int32_t* stones, int count, Saving saving,
                          SavedCell* saved) {
    Accumulator& acc = accumulators[colour];
    const int16_t(*rows)[FEATURES] = weights->rowsByBlackKey[colour];
    static_assert(BOARD_PADDING >= MAX_LINE_RADIUS);
    switch (saving) {
        case Saving::NONE:
            return trace<Saving::NONE, 0>(acc, rows, stones, count, saved);
        case Saving::CHANGED:
            return lineRadius == 4
                       ? trace<Saving::CHANGED, 4>(acc, rows, stones, count, saved)
                       : trace<Saving::CHANGED, MAX_LINE_RADIUS>(acc, rows, stones, count, saved);
        case Saving::VISITED:
            return trace<Saving::VISITED, 0>(acc, rows, stones, count, saved);
    }
    return 0;
}

// Step 4. A take-back's copy of saved cells into the colour's sums, the last saved first, so that
// a cell saved twice gets its earlier state.
LUMO_INLINE void copyBackBody(int colour, const SavedCell* saved, int count) {
    Accumulator& acc = accumulators[colour];
    for (int i = count - 1; i >= 0; --i) {
        const SavedCell& cell = saved[i];
        const int index = cell.index;
        Lanes lanes[HALVES];
        for (int half = 0; half < HALVES; ++half) load(lanes[half], cell.sums + half * LANES);
        uint64_t keys;
        std::memcpy(&keys, cell.keys, sizeof keys);
        for (int half = 0; half < HALVES; ++half)
            store(acc.cells[index] + half * LANES, lanes[half]);
        std::memcpy(acc.keys[index], &keys, sizeof keys);
    }
}

// Step 5. The hidden layer from the pooled sums (a feature's weights of every unit in one row),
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

int tracePortable(int colour, const int32_t* stones, int count, Saving saving, SavedCell* saved) {
    return traceBody(colour, stones, count, saving, saved);
}
void copyBackPortable(int colour, const SavedCell* saved, int count) {
    copyBackBody(colour, saved, count);
}
int32_t valuePortable(const int32_t* pool) {
    return valueBody(pool);
}

int (*traceFn)(int colour, const int32_t* stones, int count, Saving saving,
               SavedCell* saved) = tracePortable;
void (*copyBackFn)(int colour, const SavedCell* saved, int count) = copyBackPortable;
int32_t (*valueFn)(const int32_t* pool) = valuePortable;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int traceAvx2(int colour, const int32_t* stones, int count,
                                              Saving saving, SavedCell* saved) {
    return traceBody(colour, stones, count, saving, saved);
}
__attribute__((target("avx2"))) void copyBackAvx2(int colour, const SavedCell* saved, int count) {
    copyBackBody(colour, saved, count);
}
__attribute__((target("avx2"))) int32_t valueAvx2(const int32_t* pool) {
    return valueBody(pool);
}
#endif

bool portableOnly = false;

// The loops of the processor the engine runs on.
void chooseKernels() {
    traceFn = tracePortable;
    copyBackFn = copyBackPortable;
    valueFn = valuePortable;
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (avx2 && !portableOnly) {
        traceFn = traceAvx2;
        copyBackFn = copyBackAvx2;
        valueFn = valueAvx2;
    }
#endif
}

// The colour's sums up to date with every stone placed: one update over the stones since they
// last were, saving what it changes where there is room.
void follow(int colour) {
    History& history = histories[colour];
    const int base = history.followed, top = stonesPlaced;
    if (base == top) return;
    const int count = top - base;
    const int savedBegin =
        history.updateCount == 0 ? 0 : history.updates[history.updateCount - 1].savedEnd;
    Update& update = history.updates[history.updateCount++];
    update.base = base;
    update.top = top;
    update.savedBegin = savedBegin;
    update.copyable = savedBegin + count * MAX_CHANGED_CELLS <= SAVED_CELLS;
    std::memcpy(update.pool, accumulators[colour].pool, sizeof update.pool);
    const Saving saving = !update.copyable           ? Saving::NONE
                          : count < RETRACE_FROM + 1 ? Saving::CHANGED
                                                     : Saving::VISITED;
    update.savedEnd =
        savedBegin + traceFn(colour, stoneAt + base, count, saving, history.saved + savedBegin);
    history.followed = top;
}

// After the latest stone came off: the colour's sums without it when they followed it, by the
// copy back of its update or through its lines.
void unfollow(int colour, int index) {
    History& history = histories[colour];
    if (history.followed <= stonesPlaced) return;
    Update& update = history.updates[history.updateCount - 1];
    if (update.copyable && update.top - 1 - update.base < RETRACE_FROM) {
        copyBackFn(colour, history.saved + update.savedBegin, update.savedEnd - update.savedBegin);
        std::memcpy(accumulators[colour].pool, update.pool, sizeof update.pool);
        history.followed = update.base;
        --history.updateCount;
        return;
    }
    const int32_t stone = index;
    traceFn(colour, &stone, 1, Saving::NONE, nullptr);
    history.followed = --update.top;
    if (update.top == update.base) --history.updateCount;
}

void computeAfresh(Accumulator (&acc)[2]) {
    for (int colour = BLACK; colour <= WHITE; ++colour) {
        Accumulator& a = acc[colour];
        std::memset(a.cells, 0, sizeof a.cells);
        std::memset(a.pool, 0, sizeof a.pool);
        std::fill(&a.keys[0][0], &a.keys[0][0] + BOARD_CELLS * 4, ABSENT_KEY);
        for (int x = 0; x < boardSize; ++x)
            for (int y = 0; y < boardSize; ++y) {
                const int index = cellIndex(x, y);
                if (board[index] == BORDER_CELL) continue;
                int16_t* h = a.cells[index];
                for (int d = 0; d < 4; ++d) {
                    const int key = featureKey(colour, index, d);
                    if (key == NO_KEY) continue;
                    a.keys[index][d] = static_cast<uint16_t>(featureKey(BLACK, index, d));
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

void startAccumulators() {
    stonesPlaced = 0;
    for (History& history : histories) history.followed = history.updateCount = 0;
    readBlackKeys();
    computeAfresh(accumulators);
}

}  // namespace

void startSearch() {
    weights = chosenEvaluation.load() == Evaluation::NETWORK ? weightsOf(gameRule) : nullptr;
    searchWeights = weights;
    active = weights != nullptr;
    if (!active) return;
    chooseKernels();
    startAccumulators();
}

void joinSearch() {
    weights = searchWeights;
    active = weights != nullptr;
    if (!active) return;
    startAccumulators();
}

void usePortableLoops(bool portable) {
    portableOnly = portable;
}

void stonePlaced(int index) {
    if (!active) return;
    stoneAt[stonesPlaced++] = index;
}

void stoneTaken(int index) {
    if (!active) return;
    --stonesPlaced;
    unfollow(BLACK, index);
    unfollow(WHITE, index);
    checkAccumulators();
}

bool accumulatorsAreConsistent() {
    computeAfresh(fresh);
    for (int colour = BLACK; colour <= WHITE; ++colour)
        if (histories[colour].followed == stonesPlaced &&
            std::memcmp(&fresh[colour], &accumulators[colour], sizeof fresh[colour]) != 0)
            return false;
    return true;
}

int32_t value(int colour) {
    follow(colour);
    checkAccumulators();
    return valueFn(accumulators[colour].pool);
}

int32_t policy(int colour, int index) {
    follow(colour);
    const int16_t* h = accumulators[colour].cells[index];
    int32_t sum = weights->policyBias;
    for (int f = 0; f < FEATURES; ++f) sum += weights->policyWeights[f] * activation(h[f]);
    return sum;
}

}  // namespace lumo::network
