// The two best-move tables of the game-tree search: the level under way writes bestMoves, reads
// previousBestMoves, and at each level boundary the written table becomes the read one.
#include <utility>

#include "search/search.h"

namespace lumo {

BestMoveTable bestMoves;
BestMoveTable previousBestMoves;

// A search starts from empty tables. Handing the old buckets back, rather than clearing them in
// place, returns a finished turn's memory and costs no pass over it.
void clearBestMoveTables() {
    BestMoveTable().swap(previousBestMoves);
    BestMoveTable().swap(bestMoves);
}

// Swapping keeps both tables' buckets, so a level refills without growing again.
void startLevelTables() {
    std::swap(previousBestMoves, bestMoves);
    bestMoves.clear();
}

const Move* findPreviousBestMove(ZobristKey key) {
    auto it = previousBestMoves.find(key);
    return it == previousBestMoves.end() ? nullptr : &it->second;
}

void storeBestMove(ZobristKey key, Move move) {
    bestMoves.insert_or_assign(key, move);
}

}  // namespace lumo
