// Move scoring and ordering: the shape weights, the score of a move from the shapes its stone
// would make, and orderMoves, which cuts a list to the forced replies or sorts it best first
// with a quicksort whose exact swap sequence fixes where equal scores land.
#include <bit>
#include <utility>

#include "movegen/ordering_internal.h"

namespace lumo {

// Not monotonic on purpose: an open three outweighs a four, an open two a three, an open one a
// two, so a move that builds in open space comes before one that pushes a blocked line.
constexpr int32_t SHAPE_WEIGHT[SHAPE_TYPE_COUNT] = {
    0,       // SHAPE_NONE
    100000,  // SHAPE_FIVE
    10000,   // SHAPE_OPEN_FOUR
    80,      // SHAPE_FOUR
    90,      // SHAPE_OPEN_THREE
    40,      // SHAPE_THREE
    50,      // SHAPE_OPEN_TWO
    20,      // SHAPE_TWO
    25,      // SHAPE_OPEN_ONE
    10,      // SHAPE_ONE
};

namespace {

constexpr std::array<int32_t, SHAPE_PAIR_WEIGHTS> pairWeights() {
    std::array<int32_t, SHAPE_PAIR_WEIGHTS> weights{};
    for (int first = 0; first < SHAPE_TYPE_COUNT; ++first)
        for (int second = 0; second < SHAPE_TYPE_COUNT; ++second)
            weights[first + 256 * second] = SHAPE_WEIGHT[first] + SHAPE_WEIGHT[second];
    return weights;
}

}  // namespace

// Cell shapes are read as bytes of memory: on a little-endian machine the first is the low byte.
static_assert(std::endian::native == std::endian::little, "shape pairs read low byte first");
constexpr std::array<int32_t, SHAPE_PAIR_WEIGHTS> SHAPE_PAIR_WEIGHT = pairWeights();

int32_t moveScores[MOVE_LIST_CAPACITY];

namespace {

// Sum of the side's shape weights over the four lines through each move: scores[i] for list[i].
void scoreMoves(const MoveList& list, int side, int32_t* scores) {
    const int count = list.count;  // read once: the stores to scores could alias it
    for (int i = 0; i < count; ++i) {
        scores[i] = shapeScore(cellShapes[side][cellIndex(list[i].x, list[i].y)]);
    }
}

// Two arrays step by position.
struct SeparateArrays {
    Move* moves;
    int32_t* scores;
    int at(int k) const { return k; }
    int32_t score(int k) const { return scores[k]; }
    void swap(int a, int b) const {
        std::swap(scores[a], scores[b]);
        std::swap(moves[a], moves[b]);
    }
    int position(int k) const { return k; }
};

}  // namespace

void sortByScore(MoveList& list, int lo, int hi) {
    sortElements(SeparateArrays{list.moves, moveScores}, lo, hi);
}

void orderMoves(MoveList& list, int side) {
    if (filterOwnFive(side, list)) return;
    if (filterBlockFive(side, list)) return;
    if (filterThreatReplies(side, list)) return;
    scoreMoves(list, side, moveScores);
    sortByScore(list, 0, list.count - 1);
}

}  // namespace lumo
