// What one turn shares between the turn driver and the two searches: the result record, the
// globals the turn's limits are set into, the clock countdown both searches stop by, the root
// candidate list and the lose points. Sits below both searches, so neither reaches up into the
// turn driver (turn/) or the shell.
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

// Time shares of the turn in milliseconds, set by setUpTurn.
extern int32_t turnTimeLimit;
extern int32_t searchTimeLimit;
extern int32_t comboTimeLimit;

// Steady-clock ms at which both searches of the turn stop, whatever is left of their shares: the
// turn's start plus turnTimeLimit less a reserve for unwinding and sending the reply; NO_DEADLINE
// where only the shares count (benchmark, tests). Set by setUpTurn.
extern int64_t turnDeadline;

// Nodes of either search per clock read: well under a millisecond at a release build's speed. A
// checked build compares the whole model at every move, which makes a node a thousand times
// dearer: it reads the clock at each, or its turns would run far past their limit.
constexpr int CLOCK_READ_NODES = CHECKED_BUILD ? 1 : 256;

// The one clock countdown both searches stop by: each node of either search asks
// clockCountdownPassed, which reads the clock once every CLOCK_READ_NODES nodes. Think thread
// only; each search starts it with its own deadline.
struct ClockCountdown {
    int64_t deadline = NO_DEADLINE;  // steady-clock ms at which the search under way stops
    int32_t nodesLeft = 0;           // nodes before the next read; 0 makes the next node read
    bool passed = false;             // the deadline has passed (or the search was stopped)
};
extern constinit thread_local ClockCountdown searchClock;

// A fresh countdown to the deadline: the next node reads the clock. The count restarts with each
// deadline, so that a search's reads fall on the same nodes every time.
void startClockCountdown(int64_t deadline);
// Reads the clock at once and restarts the count; whether the deadline has passed.
bool readClockCountdown();
// Marks the search under way stopped, as a passed deadline would.
inline void stopClockCountdown() {
    searchClock.passed = true;
}

// Each node's time test, in either search: true once the deadline has passed, and for every node
// after, until the next start.
inline bool clockCountdownPassed() {
    if (--searchClock.nodesLeft <= 0) return readClockCountdown();
    return searchClock.passed;
}

// Thousands of nodes per second since startMs; 0 before a millisecond has passed.
int32_t thousandsPerSecond(int64_t nodes, int64_t startMs);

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
