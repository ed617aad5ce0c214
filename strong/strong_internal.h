// What the strong search's own files share: the position key, the transposition table, the
// evaluation and the scoring of moves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "strong/parameters.h"

namespace lumo::strong {

// ---------------------------------------------------------------------------------------------
// Position key: kept beside the model's, whose keys are drawn anew at every load, so that the
// table's entries stay valid from one turn to the next.

extern constinit thread_local ZobristKey positionKey;

// The model's makeMove/unmakeMove plus the key and the stack of the search's stones.
void playStone(int index, int player);
void takeBackStone(int index, int player);
// A pass, and its take-back: the key alone changes.
void passTurn();

// The cell of the last stone the search played, 0 (no cell in play) before its first.
extern constinit thread_local int32_t stoneStack[BOARD_CELLS + 1];
extern constinit thread_local int32_t stoneStackTop;
inline int lastStoneCell() {
    return stoneStack[stoneStackTop];
}

// The key of the loaded model: its stones, and which player plays Black (renju's shapes differ).
ZobristKey keyOfModel();

// ---------------------------------------------------------------------------------------------
// Helper threads

// Wakes up to count helper threads (starting them the first time) on the search the calling
// thread has just shared; each runs searchAsHelper with its number, 1 up. Returns how many woke:
// fewer where the platform has no threads.
int wakeHelpers(int count);
// Returns once every helper woken has stopped.
void waitForHelpers();
// A helper's search of the shared root, until the searching thread stops it.
void searchAsHelper(int number);

// ---------------------------------------------------------------------------------------------
// Transposition table

// Values at or beyond WIN_SCORE - MAX_PLY are proven wins, counted in plies from the root.
constexpr int32_t WIN_SCORE = 1000000;
// A static value never reaches this: what lies beyond is a proven result.
constexpr int32_t PROVEN = WIN_SCORE - 1000;

// Values of proven results count plies from the root; the table keeps them from its position.
inline int32_t valueToTable(int32_t value, int ply) {
    if (value >= PROVEN) return value + ply;
    if (value <= -PROVEN) return value - ply;
    return value;
}
inline int32_t valueFromTable(int32_t value, int ply) {
    if (value >= PROVEN) return value - ply;
    if (value <= -PROVEN) return value + ply;
    return value;
}

using Bound = uint8_t;
constexpr Bound BOUND_NONE = 0;
constexpr Bound BOUND_UPPER = 1;  // the value is at most this
constexpr Bound BOUND_LOWER = 2;  // the value is at least this
constexpr Bound BOUND_EXACT = BOUND_UPPER | BOUND_LOWER;

// One position: 16 bytes, four to a cache line. The search's threads read and write entries
// without a lock, so an entry is two words, the second the data and the first the key XOR the
// data: a word of one write beside a word of another no longer gives the key, and reads as a
// miss, never as another position's result.
struct TableEntry {
    std::atomic<uint64_t> check;  // the key, whole, XOR data
    std::atomic<uint64_t> data;   // TableData packed
};
static_assert(sizeof(TableEntry) == 16);

// What an entry holds of its position.
struct TableData {
    int32_t value;  // from the side to move, wins counted from this position
    uint16_t cell;  // cellIndex of the best move, 0 for none
    int8_t depth;
    uint8_t boundAndAge;  // bound in the low two bits, the search's age above
};
static_assert(sizeof(TableData) == 8);

struct TableHit {
    bool found;
    int32_t value;
    int32_t depth;
    Bound bound;
    int32_t cell;
};

TableHit probeTable(ZobristKey key);
// The key's own entry is replaced unless it holds a much deeper bound of the same search (its
// move is still updated); otherwise, within the key's bucket, a stale or shallower entry goes
// first.
void storeTable(ZobristKey key, int32_t value, int32_t depth, Bound bound, int32_t cell);
// Makes room for the budget (allocating only here, never inside a search) and starts a new age.
void prepareTable();
// Bytes the table holds: the largest power of two within the budget, or less when the system
// refused that much.
size_t tableBytesInUse();

// ---------------------------------------------------------------------------------------------
// Evaluation and move scores

// The value of the model for the side to move, which has no five to make and need not block one.
int32_t evaluate(int side);
// The evaluation's few points of noise, fixed per position by the seed: one seed, one search.
void seedEvaluationNoise(ZobristKey seed);
// Rebuilds the evaluation's weights and move values from the parameters (after one changed).
void refreshEvaluation();

// How much a stone of player's on the empty cell would make along its four lines.
int32_t threatValue(int player, int index);
// The cell's threat class for player: what the stone wins or forces. Within a class the sum of
// its lines' MOVE_ values are added.
constexpr int32_t THREAT_FIVE = 1000000;
constexpr int32_t THREAT_OPEN_FOUR = 100000;
constexpr int32_t THREAT_FOUR_AND_MORE = 50000;  // a double four or a four-three
constexpr int32_t THREAT_DOUBLE_THREE = 12500;   // two open threes
constexpr int32_t THREAT_FOUR = 4000;            // a four alone (the lowest forcing move)

// A class is told by the value alone: whatever MOVE_ values the parameters accept, the lines'
// values never lift a cell into the class above.
constexpr int32_t highestOf(Parameter p) {
    return PARAMETER_INFO[p].highest;
}
static_assert(highestOf(MOVE_OPEN_THREE) + 3 * highestOf(MOVE_THREE) < THREAT_FOUR);
static_assert(THREAT_FOUR + highestOf(MOVE_FOUR) + 3 * highestOf(MOVE_THREE) < THREAT_DOUBLE_THREE);
static_assert(THREAT_DOUBLE_THREE + 4 * highestOf(MOVE_OPEN_THREE) < THREAT_FOUR_AND_MORE);
static_assert(THREAT_FOUR_AND_MORE + 4 * highestOf(MOVE_FOUR) < THREAT_OPEN_FOUR);
static_assert(highestOf(MOVE_THREE) >= highestOf(MOVE_OPEN_TWO) &&
              highestOf(MOVE_THREE) >= highestOf(MOVE_TWO) &&
              highestOf(MOVE_THREE) >= highestOf(MOVE_OPEN_ONE) &&
              highestOf(MOVE_THREE) >= highestOf(MOVE_ONE));

// A move's order from what it makes for the side to move and what it stops for the other, the
// latter at DEFENCE_TENTHS of its weight.
inline int32_t moveScore(int32_t attack, int32_t defence) {
    return attack + defence - defence * (10 - parameter(DEFENCE_TENTHS)) / 10;
}

// Quiet moves, which late ones are searched shallowest, score below QUIET_MOVE_SCORE: a stone's
// own open three or four never is one, a block of one of the other's fours or open threes alone
// always is.
inline int32_t quietMoveScore() {
    return parameter(QUIET_MOVE_SCORE);
}
static_assert(defaultOf(QUIET_MOVE_SCORE) <= defaultOf(MOVE_OPEN_THREE) &&
              defaultOf(QUIET_MOVE_SCORE) <= defaultOf(MOVE_FOUR));
static_assert(defaultOf(MOVE_FOUR) * defaultOf(DEFENCE_TENTHS) / 10 < defaultOf(QUIET_MOVE_SCORE));

// Whether a stone of player's on the cell makes a (closed) four along one of its lines.
inline bool makesFour(int player, int index) {
    return anyByteIs(shapeWord(cellShapes[player][index]), SHAPE_FOUR) != 0;
}

}  // namespace lumo::strong
