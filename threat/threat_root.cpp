// Root of the threat search: raises the threat level within the turn's threat share, looks for a
// forced win of the engine, and marks as lose points the root moves after which the opponent wins
// by force. runThreatSearch is called by the turn driver before the game-tree search.
#include <algorithm>

#include "board/board.h"
#include "platform/platform.h"
#include "threat/threat.h"
#include "turnstate/turn_state.h"

namespace lumo {

int comboLevelCap = MAX_COMBO_LEVEL;

namespace {

// Examines, at one level, every root move whose answer is still open: after the engine plays it,
// can the opponent force a win? Marks the losing ones and returns how many it marked.
int markLosingMoves(const MoveList& rootList, int level, int64_t deadline, bool* pending,
                    SearchResult& result) {
    int marked = 0;
    for (int i = 0; i < rootList.count; ++i) {
        const Move m = rootList[i];
        if (!pending[i] || isLosePoint(m)) continue;
        makeMove(m.x, m.y, ENGINE);
        const ThreatOutcome outcome = searchThreatLevel(OPPONENT, level, deadline);
        result.comboLevel = level;
        unmakeMove(m.x, m.y, ENGINE);
        if (outcome.found) {
            markLosePoint(m);
            ++marked;
        }
        if (!outcome.unresolved) pending[i] = false;
    }
    return marked;
}

}  // namespace

bool opponentWinsAfter(Move move, int64_t deadline) {
    makeMove(move.x, move.y, ENGINE);
    bool wins = false;
    for (int level = FIRST_COMBO_LEVEL; level <= comboLevelCap; level += COMBO_LEVEL_STEP) {
        if (platform::nowMs() > deadline) break;
        const ThreatOutcome outcome = searchThreatLevel(OPPONENT, level, deadline);
        wins = outcome.found;
        if (outcome.found || !outcome.unresolved) break;
    }
    unmakeMove(move.x, move.y, ENGINE);
    return wins;
}

bool runThreatSearch(const MoveList& rootList, int32_t share, SearchResult& result) {
    // Step 1. Everything is open; the share of the turn starts now and ends no later than the
    // turn itself.
    result.comboLevel = 0;
    const int64_t deadline = std::min(platform::nowMs() + share, turnDeadline);
    bool pending[MOVE_LIST_CAPACITY];
    for (int i = 0; i < rootList.count; ++i) pending[i] = true;
    bool ownSearchOpen = true;
    int newLosePoints = 0;

    // Step 2. Level by level; a question whose answer is final drops out, so later levels spend
    // their time only on what is still open.
    for (int level = FIRST_COMBO_LEVEL; level <= comboLevelCap; level += COMBO_LEVEL_STEP) {
        if (platform::nowMs() > deadline) break;
        if (ownSearchOpen) {
            const ThreatOutcome own = searchThreatLevel(ENGINE, level, deadline);
            result.comboLevel = level;
            if (own.found) {
                result.move = own.move;
                result.value = WIN_VALUE;
                return true;
            }
            if (!own.unresolved) ownSearchOpen = false;
        }
        newLosePoints += markLosingMoves(rootList, level, deadline, pending, result);
    }

    // Step 3. Without a win, say how many root moves were found to lose.
    platform::writeLineUnflushed("MESSAGE lose point count %d", newLosePoints);
    return false;
}

}  // namespace lumo
