// What one turn shares between the turn driver and the two searches: the result record, the
// turn's time shares and deadline, the root candidate list and the lose points. Sits below both
// searches, so neither reaches up into the shell.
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

// The turn's candidate moves, ordered for the engine; filled by the turn driver, read by both
// searches.
extern MoveList rootMoves;

// Root moves proven to lose this turn. The turn driver clears them, the threat search and the
// game-tree root mark them, and the game tree clears them again when every root move is lost
// before its first level. Think thread only.
void clearLosePoints();
bool isLosePoint(Move move);
void markLosePoint(Move move);  // a move marked twice is counted once
int losePointCount();

}  // namespace lumo
