// Turn driver: rebuilds the model from the protocol board, lists and orders the root moves,
// settles trivial cases at once, then runs the threat search and, without a proven win, the
// game-tree search.
#include <algorithm>

#include "board/board.h"
#include "board/forbidden.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/search.h"
#include "strong/strong.h"
#include "threat/threat.h"
#include "turn/time_policy.h"
#include "turn/turn.h"

namespace lumo {

SearchKind searchKind = SearchKind::DESIGNED;

namespace {

Move openingMove(int size, int width, int height) {
    const int centre = size / 2;
    const PlayArea area = playArea(size, width, height);
    if (centre < area.width && centre < area.height) return {centre, centre};
    return {area.width / 2, area.height / 2};
}

// Black moves first: with as many stones as the opponent the engine is Black, with fewer White.
int blackOf(const BoardRows& rows, int size, int width, int height) {
    const PlayArea area = playArea(size, width, height);
    int own = 0, other = 0;
    for (int x = 0; x < area.width; ++x)
        for (int y = 0; y < area.height; ++y) {
            own += rows[x][y] == ENGINE;
            other += rows[x][y] == OPPONENT;
        }
    return own < other ? OPPONENT : ENGINE;
}

// Renju's Black with every root move forbidden (a block only on a forbidden point) has lost;
// it still plays an allowed cell if there is one, else the best-ordered forbidden one. Cells
// outside the rectangle in play are never empty in the model.
Move allowedMove(Move bestForbidden) {
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < boardSize; ++y) {
            const int index = cellIndex(x, y);
            if (board[index] == EMPTY && !isForbiddenPoint(index)) return {x, y};
        }
    return bestForbidden;
}

int levelCap(int32_t cap, int highest) {
    return cap < highest ? cap : highest;
}

// The strong engine's turn after the common steps: the threat search's proven wins and lose
// points, then the strong search with what is left of the turn, its choice checked against the
// opponent's threats with the rest; a refuted move becomes a lose point and the search goes again.
// Its table outlives the turn but not a change of rule or of the board's size or rectangle: its
// keys hold the stones alone, whose values mean something else there.
void playStrongTurn(const TurnLimits& limits, GameRule rule, int size, const PlayArea& area,
                    SearchResult& result) {
    static GameRule tableRule = FREESTYLE;
    static int tableSize = 0;
    static PlayArea tableArea{};
    if (rule != tableRule || size != tableSize || area.width != tableArea.width ||
        area.height != tableArea.height)
        strong::forgetTable();
    tableRule = rule;
    tableSize = size;
    tableArea = area;
    if (runThreatSearch(rootMoves, strongThreatShareMs(comboTimeLimit), result)) return;

    strong::setTableBudget(std::min(limits.tableBytes, limits.strongTableBytes));
    strong::Limits strongLimits;
    strongLimits.depthLimit = levelCap(limits.treeLevelCap, strong::MAX_DEPTH);
    int64_t nodes = 0;
    for (;;) {
        const StrongTimeControl time = strongTimeControl(platform::nowMs(), limits.deadline);
        strongLimits.softDeadline = time.softDeadline;
        strongLimits.hardDeadline = time.hardDeadline;
        strongLimits.nodeLimit = limits.nodeLimit - nodes;  // max_node holds for the whole turn
        strongLimits.multiPv = limits.multiPv;
        strongLimits.threads = limits.threads;
        strong::search(rootMoves, strongLimits, result);
        nodes += strong::nodeCount;
        if (result.value == WIN_VALUE) break;
        if (losePointCount() + 1 >= rootMoves.count) break;
        if (result.value == -WIN_VALUE) {
            if (platform::nowMs() >= limits.deadline) break;
            continue;
        }
        const int64_t checkEnd = std::min(limits.deadline, platform::nowMs() + comboTimeLimit);
        if (!opponentWinsAfter(result.move, checkEnd)) break;
        markLosePoint(result.move);
    }
    totalNodeCount = nodes;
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

SearchResult chooseMove(const BoardRows& rows, int size, int width, int height,
                        const TurnLimits& limits, GameRule rule) {
    SearchResult result{};

    // Step 1. The model of this turn, built from scratch under the game's rule, with the engine's
    // colour from the stones: nothing carries over between turns.
    setUpTurn(limits);
    setGameRule(rule, blackOf(rows, size, width, height));
    loadPosition(rows, size, width, height);

    // Step 2. Root candidates, cut to the forced replies or ordered best first, without the
    // engine's forbidden points.
    listCandidates(rootMoves);
    orderMoves(rootMoves, ENGINE);
    if (hasForbiddenPoints(ENGINE) && rootMoves.count > 0) {
        const Move bestOrdered = rootMoves[0];
        removeForbiddenPoints(ENGINE, rootMoves);
        if (rootMoves.count == 0) {
            result.move = allowedMove(bestOrdered);
            result.value = -WIN_VALUE;
            return result;
        }
    }

    // Step 3. No candidate: the opening move in the centre of the board, or of the rectangle in
    // play when a narrower RECTSTART leaves the board's centre outside it (on a full board an
    // occupied cell, which the think thread reports). One: it is forced.
    if (rootMoves.count == 0) {
        result.move = openingMove(size, width, height);
        return result;
    }
    if (rootMoves.count == 1) {
        result.move = rootMoves[0];
        return result;
    }

    // Step 4. A proven threat win is played at once; otherwise the game-tree search decides.
    // Should its first level not finish in time, the best-ordered root move stands in.
    result.move = rootMoves[0];
    if (searchKind == SearchKind::STRONG) {
        playStrongTurn(limits, rule, size, playArea(size, width, height), result);
        return result;
    }
    if (!runThreatSearch(rootMoves, comboTimeLimit, result)) iterativeDeepening(rootMoves, result);
    return result;
}

void endTurn() {
    clearBestMoveTables();
}

}  // namespace lumo
