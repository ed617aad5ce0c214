// Turn driver: rebuilds the model from the protocol board, lists and orders the root moves,
// settles trivial cases at once, then runs the threat search and, without a proven win, the
// game-tree search.
#include "board/board.h"
#include "movegen/movegen.h"
#include "search/search.h"
#include "shell/shell.h"
#include "threat/threat.h"

namespace lumo {

namespace {

Move openingMove(int width, int height) {
    const int centre = boardSize / 2;
    const PlayArea area = playArea(width, height);
    if (centre < area.width && centre < area.height) return {centre, centre};
    return {area.width / 2, area.height / 2};
}

int levelCap(int32_t cap, int highest) {
    return cap < highest ? cap : highest;
}

}  // namespace

void setUpTurn(const TurnLimits& limits) {
    turnTimeLimit = limits.turnTimeLimit;
    searchTimeLimit = limits.searchTimeLimit;
    comboTimeLimit = limits.comboTimeLimit;
    turnDeadline = limits.deadline;
    setBestMoveTableBudget(limits.tableBytes);
    searchLevelCap = levelCap(limits.treeLevelCap, MAX_LEVEL);
    comboLevelCap = levelCap(limits.threatLevelCap, MAX_COMBO_LEVEL);
    nodeCount = 0;
    totalNodeCount = 0;
    threatNodeCount = 0;
    rootMoves.count = 0;
    clearLosePoints();
}

SearchResult chooseMove(const BoardRows& rows, int width, int height, const TurnLimits& limits) {
    SearchResult result{};

    // Step 1. The model of this turn, built from scratch: nothing carries over between turns.
    setUpTurn(limits);
    loadPosition(rows, width, height);

    // Step 2. Root candidates, cut to the forced replies or ordered best first.
    listCandidates(rootMoves);
    orderMoves(rootMoves, ENGINE);

    // Step 3. No candidate: the opening move in the centre of the board, or of the rectangle in
    // play when a narrower RECTSTART leaves the board's centre outside it (on a full board an
    // occupied cell, which the think thread reports). One: it is forced.
    if (rootMoves.count == 0) {
        result.move = openingMove(width, height);
        return result;
    }
    if (rootMoves.count == 1) {
        result.move = rootMoves[0];
        return result;
    }

    // Step 4. A proven threat win is played at once; otherwise the game-tree search decides.
    // Should its first level not finish in time, the best-ordered root move stands in.
    result.move = rootMoves[0];
    if (!runThreatSearch(rootMoves, result)) iterativeDeepening(rootMoves, result);
    return result;
}

}  // namespace lumo
