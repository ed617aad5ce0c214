// One node of the game-tree search: negamax alpha-beta with null-window tries, horizon
// extensions, the immediate-win test, the previous level's best move first, lose points at the
// root and a random choice among equally valued moves; and the static evaluation it ends on.
#include <cassert>

#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/search.h"

namespace lumo {

int64_t nodeCount = 0;
int32_t searchLevel = 0;
int64_t searchStartTime = 0;
int64_t searchDeadline = NO_DEADLINE;
bool searchTimedOut = false;
Move bestRootMove = {0, 0};
int32_t clockReadNodes = CLOCK_READ_NODES;
int32_t nodesUntilClockRead = 0;

namespace {

// Move lists of the nodes, by remaining depth x EXTENSION_SLOTS + extension total. On one path
// the extension total never falls and, while it stays, the depth strictly falls, so no two open
// nodes of a path share a list. Depth and extension total both stay within MAX_LEVEL.
constexpr int EXTENSION_SLOTS = 30;
constexpr int SEARCH_MOVE_LIST_COUNT = 900;
static_assert(MAX_LEVEL < EXTENSION_SLOTS &&
                  MAX_LEVEL * EXTENSION_SLOTS + MAX_LEVEL < SEARCH_MOVE_LIST_COUNT,
              "the deepest node must have a move list");
MoveList searchMoveLists[SEARCH_MOVE_LIST_COUNT];

int searchMoves(int depth, int player, int alpha, int beta, int extension);

// Only the first move gets the full window; later ones must beat alpha in a null-window try to
// earn a full re-search.
int scoreMove(int index, int depth, int other, int alpha, int beta, int extension) {
    if (index == 0) return -alphaBeta(depth - 1, other, -beta, -alpha, extension);
    int score = -alphaBeta(depth - 1, other, -alpha - 1, -alpha, extension);
    if (alpha < score && score < beta)
        score = -alphaBeta(depth - 1, other, -beta, -alpha, extension);
    return score;
}

}  // namespace

int evaluatePosition(int player) {
    const int32_t* own = stoneShapeCount[player];
    const int32_t* other = stoneShapeCount[opponentOf(player)];
    int value = 0;
    for (int t = 0; t < SHAPE_TYPE_COUNT; ++t) value += SHAPE_WEIGHT[t] * (own[t] - other[t]);
    return value;
}

int alphaBeta(int depth, int player, int alpha, int beta, int extension) {
    // Step 1. Time check: the clock is read once every clockReadNodes nodes, which take a small
    // fraction of a millisecond together. A spent share stops every later node before it is
    // counted.
    if (--nodesUntilClockRead <= 0) {
        nodesUntilClockRead = clockReadNodes;
        if (platform::nowMs() > searchDeadline) searchTimedOut = true;
    }
    if (searchTimedOut) return 0;
    ++nodeCount;

    // Step 2. Horizon: a static value strictly inside the window is too uncertain to stop on,
    // so the node searches two plies more while the path has extensions left.
    if (depth <= 1) {
        int value = evaluatePosition(player);
        if (alpha < value && value < beta && extension < searchLevel) {
            depth += EXTENSION_PLIES;
            extension += EXTENSION_PLIES;
        }
        if (depth == 0) return value;
    }

    // Step 3. The side to move completes five next: won, no move needs listing.
    if (emptyShapeCount[player][SHAPE_FIVE] > 0) return WIN_VALUE;
    return searchMoves(depth, player, alpha, beta, extension);
}

namespace {

// Steps 4 to 8 of a node that searches its moves, apart from the steps every node takes, so that
// a node ending on its static value pays for none of this part's registers and stack.
int searchMoves(int depth, int player, int alpha, int beta, int extension) {
    // Step 4. The node's moves: forced replies or sorted candidates, previous best move first.
    // The entry depth x 30 + extension is never shared with an open node of the same path. The
    // picker sorts only as far as the node gets before a cut-off.
    assert(depth > 0 && extension >= 0 && extension <= MAX_LEVEL &&
           depth * EXTENSION_SLOTS + extension < SEARCH_MOVE_LIST_COUNT);
    MoveList& list = searchMoveLists[depth * EXTENSION_SLOTS + extension];
    MovePicker picker;
    Move previousBest;
    const bool hasPrevious = findPreviousBestMove(positionHash, previousBest);
    startCandidatePicker(picker, list, player, hasPrevious ? &previousBest : nullptr);

    // Step 5. Try the moves; at the root a lose point keeps its value without a search.
    const bool isRoot = depth == searchLevel && extension == 0;
    [[maybe_unused]] const ZobristKey entryHash = positionHash;
    const int other = opponentOf(player);
    int best = -WIN_VALUE;
    MoveList tiedMoves;
    Move move;
    for (int i = 0; nextMove(picker, move); ++i) {
        makeMove(move.x, move.y, player);
        int score = isRoot && isLosePoint(move)
                        ? -WIN_VALUE
                        : scoreMove(i, depth, other, alpha, beta, extension);
        unmakeMove(move.x, move.y, player);
        assert(positionHash == entryHash);  // stores below key the node's own position
        // A spent share discards the level: the moves left need not even be made.
        if (searchTimedOut) return 0;

        // Step 6. Keep every move of the best value; a score strictly above beta cuts off.
        if (score >= best) {
            if (score > best) tiedMoves.count = 0;
            tiedMoves.add(move);
            best = score;
            if (score > alpha) {
                alpha = score;
                if (score > beta) {
                    storeBestMove(positionHash, move);
                    return score;
                }
            }
        }

        // Step 7. At the root a win ends the level at once, and a proven loss is marked.
        if (isRoot) {
            if (score == WIN_VALUE) {
                bestRootMove = move;
                return WIN_VALUE;
            }
            if (score == -WIN_VALUE) markLosePoint(move);  // later levels only make and unmake it
        }
    }

    // Step 8. Draw among the tied moves. A node without any move leaves nothing to remember: a
    // full board is a draw; renju's Black left only forbidden points has lost.
    if (tiedMoves.count == 0) return picker.forbidden > 0 ? -WIN_VALUE : 0;
    const Move pick = tiedMoves[nextRandom() % tiedMoves.count];
    if (isRoot) bestRootMove = pick;
    storeBestMove(positionHash, pick);
    return best;
}

}  // namespace

}  // namespace lumo
