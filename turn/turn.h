// What one turn shares between the turn driver and the two searches: the result record, the
// limits a turn receives, the globals they are set into, the root candidate list and the lose
// points. Sits below both searches, so neither reaches up into the shell.
#pragma once

#include <cstddef>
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

constexpr int64_t NO_DEADLINE = INT64_MAX;

// Everything a turn receives, in one record: the shell fills it from the manager's settings (the
// time policy), the benchmark and the tests fill their own, and setUpTurn sets the turn's
// globals from it, so no caller can leave one of them behind for the next turn.
struct TurnLimits {
    int32_t turnTimeLimit = 0;           // ms the manager allows the turn
    int32_t searchTimeLimit = 0;         // the game-tree search's share
    int32_t comboTimeLimit = 0;          // the threat search's share
    int64_t deadline = NO_DEADLINE;      // steady-clock ms at which both searches stop
    size_t tableBytes = 0;               // what the position tables may take together
    int32_t treeLevelCap = INT32_MAX;    // highest game-tree level; the search's own by default
    int32_t threatLevelCap = INT32_MAX;  // highest threat level; likewise
};

// Time shares of the turn in milliseconds, set by setUpTurn.
extern int32_t turnTimeLimit;
extern int32_t searchTimeLimit;
extern int32_t comboTimeLimit;

// Steady-clock ms at which both searches of the turn stop, whatever is left of their shares: the
// turn's start plus turnTimeLimit less a reserve for unwinding and sending the reply; NO_DEADLINE
// where only the shares count (benchmark, tests). Set by setUpTurn.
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
