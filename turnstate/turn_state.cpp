// The state one turn shares between the turn driver and the searches: the clock countdown, the
// root list and the lose points.
#include <cassert>
#include <cstring>

#include "turnstate/turn_state.h"

#include "platform/platform.h"

namespace lumo {

int32_t turnTimeLimit = 0;
int32_t searchTimeLimit = 0;
int32_t comboTimeLimit = 0;
int64_t turnDeadline = NO_DEADLINE;

MoveList rootMoves;

constinit thread_local ClockCountdown searchClock{};
// Nodes per clock read; tests that count reads set 1 (tests/support/seams.h).
int32_t clockReadNodes = CLOCK_READ_NODES;

void startClockCountdown(int64_t deadline) {
    searchClock = {deadline, 0, false};
}

bool readClockCountdown() {
    searchClock.nodesLeft = clockReadNodes;
    if (platform::nowMs() > searchClock.deadline) searchClock.passed = true;
    return searchClock.passed;
}

int32_t thousandsPerSecond(int64_t nodes, int64_t startMs) {
    const int64_t now = platform::nowMs();
    if (now <= startMs) return 0;
    const double seconds = static_cast<double>(now - startMs) / 1000.0;
    return static_cast<int32_t>(static_cast<double>(nodes) / seconds / 1000.0);
}

namespace {

bool losePoints[MAX_BOARD_SIZE][MAX_BOARD_SIZE];  // by [x][y]
int marked = 0;                                   // cells set in losePoints

}  // namespace

void clearLosePoints() {
    std::memset(losePoints, 0, sizeof losePoints);
    marked = 0;
}

bool isLosePoint(Move move) {
    assert(move.x >= 0 && move.y >= 0 && move.x < MAX_BOARD_SIZE && move.y < MAX_BOARD_SIZE);
    return losePoints[move.x][move.y];
}

void markLosePoint(Move move) {
    assert(move.x >= 0 && move.y >= 0 && move.x < MAX_BOARD_SIZE && move.y < MAX_BOARD_SIZE);
    if (losePoints[move.x][move.y]) return;
    losePoints[move.x][move.y] = true;
    ++marked;
}

int losePointCount() {
    return marked;
}

}  // namespace lumo
