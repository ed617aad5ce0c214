// The strong search's judgement of a position and of a move: a position by the threats each
// player could make next (the model's counts of empty cells by shape), a move by what its stone
// makes along its four lines for the mover and would have made for the opponent.
#include "board/board.h"
#include "strong/strong_internal.h"

namespace lumo::strong {

namespace {

// Per empty cell and line, by the shape a stone there would make: what it is worth to the side to
// move (the initiative is its own) and to the side that waits. Fives and open fours never reach
// here: the search settles them first.
constexpr int32_t OWN_THREAT_WEIGHT[SHAPE_TYPE_COUNT] = {
    0,    // SHAPE_NONE
    0,    // SHAPE_FIVE
    0,    // SHAPE_OPEN_FOUR
    140,  // SHAPE_FOUR: a four to make, a forcing move
    120,  // SHAPE_OPEN_THREE: an open three to make
    22,   // SHAPE_THREE
    14,   // SHAPE_OPEN_TWO
    4,    // SHAPE_TWO
    2,    // SHAPE_OPEN_ONE
    0,    // SHAPE_ONE
};
constexpr int32_t WAITING_THREAT_WEIGHT[SHAPE_TYPE_COUNT] = {
    0,    // SHAPE_NONE
    0,    // SHAPE_FIVE
    700,  // SHAPE_OPEN_FOUR: the other side has an open three the side to move must answer
    120,  // SHAPE_FOUR: a four the other side can make, a forcing move against the side
    60,   // SHAPE_OPEN_THREE
    16,   // SHAPE_THREE
    10,   // SHAPE_OPEN_TWO
    3,    // SHAPE_TWO
    2,    // SHAPE_OPEN_ONE
    0,    // SHAPE_ONE
};

// Up to half an open two either way, drawn per position and search: among moves it cannot tell
// apart the engine does not walk the same line game after game, which a deterministic opponent
// learns to beat. Head to head it cost nothing measurable.
constexpr int NOISE_BITS = 4;
ZobristKey noiseSeed = 0;

int32_t noise() {
    const ZobristKey mixed = (positionKey ^ noiseSeed) * 0x9E3779B97F4A7C15u;
    return static_cast<int32_t>(mixed >> (64 - NOISE_BITS)) - (1 << (NOISE_BITS - 1));
}

}  // namespace

void seedEvaluationNoise(ZobristKey seed) {
    noiseSeed = seed;
}

int32_t evaluate(int side) {
    int32_t value = noise();
    const int32_t* own = emptyShapeCount[side];
    const int32_t* waiting = emptyShapeCount[opponentOf(side)];
    for (int t = SHAPE_OPEN_FOUR; t < SHAPE_TYPE_COUNT; ++t)
        value += OWN_THREAT_WEIGHT[t] * own[t] - WAITING_THREAT_WEIGHT[t] * waiting[t];
    return value;
}

namespace {

constexpr int32_t valueOfShapes(const int (&shapes)[4]) {
    int fours = 0, openThrees = 0, value = 0;
    for (int shape : shapes) {
        if (shape == SHAPE_FIVE) return THREAT_FIVE;
        if (shape == SHAPE_OPEN_FOUR) return THREAT_OPEN_FOUR;
        fours += shape == SHAPE_FOUR;
        openThrees += shape == SHAPE_OPEN_THREE;
        value += MOVE_SHAPE_VALUE[shape];
    }
    if (fours >= 2 || (fours == 1 && openThrees >= 1)) return THREAT_FOUR_AND_MORE + value;
    if (openThrees >= 2) return THREAT_DOUBLE_THREE + value;
    if (fours == 1) return THREAT_FOUR + value;
    return value;
}

struct ThreatTable {
    int32_t values[SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT];
};
constexpr ThreatTable buildThreatTable() {
    ThreatTable table{};
    for (int code = 0;
         code < SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT; ++code) {
        const int shapes[4] = {code / 1000, code / 100 % 10, code / 10 % 10, code % 10};
        table.values[code] = valueOfShapes(shapes);
    }
    return table;
}
static_assert(SHAPE_TYPE_COUNT == 10, "the table's index reads the four shapes as digits");

// A move's value by its four shapes read as the digits of the index: one load instead of the
// tests.
constexpr ThreatTable THREAT_TABLE = buildThreatTable();

}  // namespace

int32_t threatValue(int player, int index) {
    const uint8_t* s = cellShapes[player][index];
    return THREAT_TABLE.values[s[0] * 1000 + s[1] * 100 + s[2] * 10 + s[3]];
}

}  // namespace lumo::strong
