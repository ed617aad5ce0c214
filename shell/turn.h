// What one turn shares between the turn driver and the two searches: the result record, the
// turn's time shares, the root candidate list with the search's move lists, and the lose points.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace lumo {

struct SearchResult {
    Move move;
    int32_t speed;       // thousands of game-tree nodes per second over the last finished level
    int32_t value;       // WIN_VALUE a proven win, -WIN_VALUE a lost position, else the tree value
    int64_t nodes;       // game-tree nodes of the last finished level
    int32_t level;       // last finished game-tree level (2, 4, ..., 20)
    int32_t comboLevel;  // last threat level tried (3, 5, ..., 35), or the level of its win
};

// Time shares of the turn in milliseconds; written by the think thread before chooseMove.
extern int32_t turnTimeLimit;
extern int32_t searchTimeLimit;
extern int32_t comboTimeLimit;

// Steady-clock ms at which both searches of the turn stop, whatever is left of their shares: the
// turn's start plus turnTimeLimit less a reserve for unwinding and sending the reply. Written by
// the think thread before chooseMove; NO_DEADLINE where only the shares count (benchmark, tests).
constexpr int64_t NO_DEADLINE = INT64_MAX;
extern int64_t turnDeadline;

// Move lists of the game-tree search by depth x 30 + extension; entry 0 is the turn's root list.
constexpr int SEARCH_MOVE_LIST_COUNT = 900;
extern MoveList searchMoveLists[SEARCH_MOVE_LIST_COUNT];
inline MoveList& rootMoves = searchMoveLists[0];

// Root moves proven to lose this turn, by [x][y], and their number. Cleared at each turn.
extern bool losePoints[MAX_BOARD_SIZE][MAX_BOARD_SIZE];
extern int32_t losePointCount;

}  // namespace lumo
