// Root of the game-tree search: iterative deepening over levels 2, 4, ..., 20 with the turn's
// time share, the progress line per finished level, and the result record of the turn.
#include <algorithm>

#include "platform/platform.h"
#include "search/search.h"

namespace lumo {

int64_t totalNodeCount = 0;
int searchLevelCap = MAX_LEVEL;

namespace {

// When every root move is already known to lose, the levels search them all as open moves and
// the turn reports the loss whatever they find.
bool releaseLosePointsIfAllLost(const MoveList& rootList) {
    if (rootList.count != losePointCount()) return false;
    clearLosePoints();
    return true;
}

// A finished level becomes the turn's result and is reported in a progress line.
void finishLevel(int level, int value, int64_t levelStart, SearchResult& result) {
    result.move = bestRootMove;
    result.speed = thousandsPerSecond(nodeCount, levelStart);
    result.nodes = nodeCount;
    result.value = value;
    result.level = level;
    const long long cost = platform::nowMs() - levelStart;
    platform::writeLineUnflushed("MESSAGE level %d, value %d, (%d ,%d), speed %d k, cost %lld ms",
                                 level, value, result.move.x, result.move.y, result.speed, cost);
}

}  // namespace

void iterativeDeepening(const MoveList& rootList, SearchResult& result) {
    // Step 1. Start the share's clock and forget the previous turn's positions. The share ends
    // early when the turn's deadline comes first.
    const bool allLost = releaseLosePointsIfAllLost(rootList);
    searchStartTime = platform::nowMs();
    startClockCountdown(std::min(searchStartTime + searchTimeLimit, turnDeadline));
    clearBestMoveTables();

    for (int level = FIRST_LEVEL; level <= searchLevelCap; level += LEVEL_STEP) {
        // Step 2. Search the level, its nodes trying the previous level's best moves first.
        const int64_t levelStart = platform::nowMs();
        nodeCount = 0;
        searchLevel = level;
        startLevelTables();
        const int value = alphaBeta(level, ENGINE, -WIN_VALUE, WIN_VALUE, 0);
        totalNodeCount += nodeCount;

        // Step 3. An interrupted level is discarded; one that proves every root move lost
        // keeps the previous level's move and reports only the value.
        if (searchClock.passed) break;
        if (level > FIRST_LEVEL && losePointCount() == rootList.count) {
            result.value = value;
            return;
        }
        finishLevel(level, value, levelStart, result);

        // Step 4. A win needs no deeper level, and none is begun once a quarter of the share
        // is gone: a level is allowed to run on until the whole share is spent.
        if (value == WIN_VALUE) break;
        if (platform::nowMs() - searchStartTime > searchTimeLimit / 4) {
            stopClockCountdown();
            break;
        }
    }

    if (allLost) result.value = -WIN_VALUE;
}

}  // namespace lumo
