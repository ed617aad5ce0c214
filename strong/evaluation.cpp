// The strong search's judgement of a position and of a move: a position by the threats each
// player could make next (the model's counts of empty cells by shape), a move by what its stone
// makes along its four lines for the mover and would have made for the opponent.
#include "board/board.h"
#include "network/network.h"
#include "strong/strong_internal.h"

namespace lumo::strong {

namespace {

// Per empty cell and line, by the shape a stone there would make: what it is worth to the side to
// move and to the side that waits, and what one line's shape adds to a move's value (the
// parameters' OWN_, WAITING_ and MOVE_ values). Fives and open fours never reach the first two:
// the search settles them first.
struct ShapeWeights {
    int32_t own[SHAPE_TYPE_COUNT];
    int32_t waiting[SHAPE_TYPE_COUNT];
    int32_t move[SHAPE_TYPE_COUNT];
};

template <typename Value>
constexpr ShapeWeights shapeWeights(Value value) {
    ShapeWeights w{};
    w.own[SHAPE_FOUR] = value(OWN_FOUR);
    w.own[SHAPE_OPEN_THREE] = value(OWN_OPEN_THREE);
    w.own[SHAPE_THREE] = value(OWN_THREE);
    w.own[SHAPE_OPEN_TWO] = value(OWN_OPEN_TWO);
    w.own[SHAPE_TWO] = value(OWN_TWO);
    w.own[SHAPE_OPEN_ONE] = value(OWN_OPEN_ONE);
    w.waiting[SHAPE_OPEN_FOUR] = value(WAITING_OPEN_FOUR);
    w.waiting[SHAPE_FOUR] = value(WAITING_FOUR);
    w.waiting[SHAPE_OPEN_THREE] = value(WAITING_OPEN_THREE);
    w.waiting[SHAPE_THREE] = value(WAITING_THREE);
    w.waiting[SHAPE_OPEN_TWO] = value(WAITING_OPEN_TWO);
    w.waiting[SHAPE_TWO] = value(WAITING_TWO);
    w.waiting[SHAPE_OPEN_ONE] = value(WAITING_OPEN_ONE);
    w.move[SHAPE_FOUR] = value(MOVE_FOUR);
    w.move[SHAPE_OPEN_THREE] = value(MOVE_OPEN_THREE);
    w.move[SHAPE_THREE] = value(MOVE_THREE);
    w.move[SHAPE_OPEN_TWO] = value(MOVE_OPEN_TWO);
    w.move[SHAPE_TWO] = value(MOVE_TWO);
    w.move[SHAPE_OPEN_ONE] = value(MOVE_OPEN_ONE);
    w.move[SHAPE_ONE] = value(MOVE_ONE);
    return w;
}
constexpr ShapeWeights DEFAULT_WEIGHTS = shapeWeights(defaultOf);
ShapeWeights weights = DEFAULT_WEIGHTS;

constinit thread_local ZobristKey noiseSeed = 0;

// A few points either way, drawn per position and search: among moves it cannot tell apart the
// engine does not walk the same line game after game, which a deterministic opponent learns to
// beat. Head to head it cost nothing measurable.
int32_t noise() {
    const ZobristKey mixed = (positionKey ^ noiseSeed) * 0x9E3779B97F4A7C15u;
    const int bits = parameter(NOISE_BITS);
    return static_cast<int32_t>(mixed >> (64 - bits)) - (1 << (bits - 1));
}

}  // namespace

void seedEvaluationNoise(ZobristKey seed) {
    noiseSeed = seed;
}

int32_t evaluate(int side) {
    if (network::active) return network::value(network::colourOfPlayer(side)) + noise();
    int32_t value = noise();
    const int32_t* own = emptyShapeCount[side];
    const int32_t* waiting = emptyShapeCount[opponentOf(side)];
    for (int t = SHAPE_OPEN_FOUR; t < SHAPE_TYPE_COUNT; ++t)
        value += weights.own[t] * own[t] - weights.waiting[t] * waiting[t];
    return value;
}

namespace {

constexpr int32_t valueOfShapes(const int32_t (&moveValue)[SHAPE_TYPE_COUNT],
                                const int (&shapes)[4]) {
    int fours = 0, openThrees = 0, value = 0;
    for (int shape : shapes) {
        if (shape == SHAPE_FIVE) return THREAT_FIVE;
        if (shape == SHAPE_OPEN_FOUR) return THREAT_OPEN_FOUR;
        fours += shape == SHAPE_FOUR;
        openThrees += shape == SHAPE_OPEN_THREE;
        value += moveValue[shape];
    }
    if (fours >= 2 || (fours == 1 && openThrees >= 1)) return THREAT_FOUR_AND_MORE + value;
    if (openThrees >= 2) return THREAT_DOUBLE_THREE + value;
    if (fours == 1) return THREAT_FOUR + value;
    return value;
}

struct ThreatTable {
    int32_t values[SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT];
};
constexpr ThreatTable buildThreatTable(const int32_t (&moveValue)[SHAPE_TYPE_COUNT]) {
    ThreatTable table{};
    for (int code = 0;
         code < SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT * SHAPE_TYPE_COUNT; ++code) {
        const int shapes[4] = {code / 1000, code / 100 % 10, code / 10 % 10, code % 10};
        table.values[code] = valueOfShapes(moveValue, shapes);
    }
    return table;
}
static_assert(SHAPE_TYPE_COUNT == 10, "the table's index reads the four shapes as digits");

// A move's value by its four shapes read as the digits of the index: one load instead of the
// tests. Built at compile time for the defaults, again when a MOVE_ parameter changes.
ThreatTable threatTable = buildThreatTable(DEFAULT_WEIGHTS.move);

}  // namespace

void refreshEvaluation() {
    weights = shapeWeights(parameter);
    threatTable = buildThreatTable(weights.move);
}

int32_t threatValue(int player, int index) {
    const uint8_t* s = cellShapes[player][index];
    return threatTable.values[s[0] * 1000 + s[1] * 100 + s[2] * 10 + s[3]];
}

}  // namespace lumo::strong
