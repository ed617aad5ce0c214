// TEMPORARY stand-in for the game-tree search until the real one lands. Delete with the real one.
#include "search/search.h"

namespace lumo {

int32_t nodeCount = 0;
int64_t totalNodeCount = 0;
int32_t searchLevel = 0;
int64_t searchStartTime = 0;
bool searchTimedOut = false;
Move bestRootMove = {0, 0};
int searchLevelCap = MAX_LEVEL;

int evaluatePosition(int) { return 0; }
int alphaBeta(int, int, int, int, int) { return 0; }
bool iterativeDeepening(const MoveList& rootList, SearchResult& result) {
    result.move = rootList[0];
    return true;
}

}  // namespace lumo
