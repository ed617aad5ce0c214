// One node of the game-tree search: negamax alpha-beta with null-window tries, horizon
// extensions, the immediate-win test, the previous level's best move first, lose points at the
// root and a random choice among equally valued moves; and the static evaluation it ends on,
// which a child at the horizon gets without its move being made.
#include <cassert>

#include "movegen/movegen.h"
#include "search/search.h"

namespace lumo {

int64_t nodeCount = 0;
int32_t searchLevel = 0;
int64_t searchStartTime = 0;
Move bestRootMove = {0, 0};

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

// The score of the node's move number index from its child: only the first move gets the full
// window; later ones must beat alpha in a null-window try to earn a full re-search.
// child(alpha, beta) searches the child node.
template <typename Child>
inline int searchChild(int index, int alpha, int beta, Child&& child) {
    if (index == 0) return -child(-beta, -alpha);
    int score = -child(-alpha - 1, -alpha);
    if (alpha < score && score < beta) score = -child(-beta, -alpha);
    return score;
}

int evaluateStones(const int32_t (&counts)[3][SHAPE_TYPE_COUNT], int player) {
    const int32_t* own = counts[player];
    const int32_t* other = counts[opponentOf(player)];
    int value = 0;
    for (int t = 0; t < SHAPE_TYPE_COUNT; ++t) value += SHAPE_WEIGHT[t] * (own[t] - other[t]);
    return value;
}

// Step 1 of every node. Time check on the clock countdown, which reads the clock once every few
// nodes. A spent share stops every later node before it is counted: false.
inline bool enterNode() {
    if (clockCountdownPassed()) return false;
    ++nodeCount;
    return true;
}

// Step 2's test: a static value strictly inside the window is too uncertain to stop on, so the
// node searches two plies more while the path has extensions left.
inline bool extendsHorizon(int value, int alpha, int beta, int extension) {
    return alpha < value && value < beta && extension < searchLevel;
}

// Steps 3 to 8, for a node past the horizon test.
int continueNode(int depth, int player, int alpha, int beta, int extension) {
    // Step 3. The side to move completes five next: won, no move needs listing.
    if (emptyShapeCount[player][SHAPE_FIVE] > 0) return WIN_VALUE;
    return searchMoves(depth, player, alpha, beta, extension);
}

// alphaBeta(0, other, alpha, beta, extension) on the position after player's move, the move made
// only when the child searches on: most children at the horizon end on their static value, which
// needs only the stone counters the move would leave.
int horizonChild(Move move, int player, int alpha, int beta, int extension) {
    if (!enterNode()) return 0;
    int32_t counts[3][SHAPE_TYPE_COUNT];
    stoneShapeCountsAfter(move.x, move.y, player, counts);
    const int other = opponentOf(player);
    const int value = evaluateStones(counts, other);
    if (!extendsHorizon(value, alpha, beta, extension)) return value;
    makeMove(move.x, move.y, player);
    const int score =
        continueNode(EXTENSION_PLIES, other, alpha, beta, extension + EXTENSION_PLIES);
    unmakeMove(move.x, move.y, player);
    return score;
}

}  // namespace

int evaluatePosition(int player) {
    return evaluateStones(stoneShapeCount, player);
}

int alphaBeta(int depth, int player, int alpha, int beta, int extension) {
    if (!enterNode()) return 0;

    // Step 2. Horizon.
    if (depth <= 1) {
        const int value = evaluatePosition(player);
        if (extendsHorizon(value, alpha, beta, extension)) {
            depth += EXTENSION_PLIES;
            extension += EXTENSION_PLIES;
        }
        if (depth == 0) return value;
    }
    return continueNode(depth, player, alpha, beta, extension);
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
    startMovePicker(picker, list, player, hasPrevious ? &previousBest : nullptr);

    // Step 5. Try the moves; at the root a lose point keeps its value without a search. Children
    // at the horizon are made only when they search on.
    const bool isRoot = depth == searchLevel && extension == 0;
    [[maybe_unused]] const ZobristKey entryHash = positionHash;
    const int other = opponentOf(player);
    int best = -WIN_VALUE;
    MoveList tiedMoves;
    Move move;
    for (int i = 0; nextMove(picker, move); ++i) {
        int score;
        if (depth == 1 && !isRoot) {
            score = searchChild(i, alpha, beta, [&](int a, int b) {
                return horizonChild(move, player, a, b, extension);
            });
        } else {
            makeMove(move.x, move.y, player);
            score = isRoot && isLosePoint(move)
                        ? -WIN_VALUE
                        : searchChild(i, alpha, beta, [&](int a, int b) {
                              return alphaBeta(depth - 1, other, a, b, extension);
                          });
            unmakeMove(move.x, move.y, player);
        }
        assert(positionHash == entryHash);  // stores below key the node's own position
        // A spent share discards the level: the moves left need not even be made.
        if (searchClock.passed) return 0;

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
