// The strong search's nodes and its root: principal-variation search deepened one ply at a time,
// read as numbered steps, with the transposition table, forced replies to fours, a pass, moves cut
// to the cells that matter, late-move reductions and a quiescence that follows chains of fours and
// answers open threes.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>

#include "board/forbidden.h"
#include "network/network.h"
#include "platform/platform.h"
#include "strong/move_generation.h"
#include "strong/parameters.h"
#include "strong/strong.h"
#include "strong/strong_internal.h"

namespace lumo::strong {

constinit thread_local int64_t nodeCount = 0;

namespace {

// What the search keeps of each ply of the line it is on.
struct PlyRecord {
    int32_t move;         // the cell played from this ply's node, 0 for a pass
    bool passRefused;     // the node may not pass: the move into it was one, or it verifies one
    int32_t staticValue;  // the evaluation of the node's side where read, else NO_STATIC_VALUE
    bool othersHere;      // another thread is searching the node (see Breadcrumbs)
    int32_t pvLength;     // the principal variation found below it: pv[ply..pvLength)
    int32_t pv[MAX_PLY + 1];
};
constexpr int32_t NO_STATIC_VALUE = INT32_MIN;
constinit thread_local PlyRecord plies[MAX_PLY + 2]{};

constinit thread_local Limits limits{};

// The search's threads: 0 the one that searches for the turn, helpers from 1.
constinit thread_local int threadNumber = 0;
// Set once the searching thread is done, or once all threads' nodes are spent: every thread
// stops at its next clock read.
std::atomic<bool> threadsStop{false};
// Nodes the threads of the search have counted in, and what this thread has of its own.
std::atomic<int64_t> threadNodes{0};
constinit thread_local int64_t nodesCountedIn = 0;

// The thread's nodes not yet counted in, counted in; the nodes of all threads so far.
int64_t countInNodes() {
    const int64_t fresh = nodeCount - nodesCountedIn;
    nodesCountedIn = nodeCount;
    return threadNodes.fetch_add(fresh) + fresh;
}

// Whether the search has stopped: its hard deadline passed or its nodes were spent.
inline bool stopped() {
    return searchClock.passed;
}

// At each clock read: with several threads, also the nodes of all of them against the limit,
// and the order to stop.
bool readClock() {
    if (readClockCountdown()) return true;
    if (limits.threads <= 1) return false;
    if (countInNodes() >= limits.nodeLimit) threadsStop.store(true);
    if (threadsStop.load(std::memory_order_relaxed)) stopClockCountdown();
    return stopped();
}

// Step 0 of every node: counts it, and stops the search once its nodes or its time are spent.
bool enterNode() {
    if (nodeCount >= limits.nodeLimit) stopClockCountdown();
    if (--searchClock.nodesLeft <= 0 ? readClock() : stopped()) return false;
    ++nodeCount;
    return true;
}

// A loss proven among a node's kept moves only: a move left out may still have saved the game. It
// stays worse than any static value, the later loss the better, but is no proof: the deepening
// goes on past it and no root move is given up on it.
int32_t unproven(int32_t value) {
    return value <= -PROVEN ? value + (WIN_SCORE - PROVEN) + 1 : value;
}

void copyVariation(int ply, int index) {
    plies[ply].pv[ply] = index;
    for (int i = ply + 1; i < plies[ply + 1].pvLength; ++i) plies[ply].pv[i] = plies[ply + 1].pv[i];
    plies[ply].pvLength = std::max(plies[ply + 1].pvLength, ply + 1);
}

// What a move's value did to the node: nothing, a new best (and alpha, with its variation, when
// above it), or a cut-off at beta. The one update of the tree's nodes, the root and the
// quiescence.
enum class Kept { WORSE, BEST, CUT_OFF };
Kept keepBetter(int32_t value, int cell, int ply, int32_t beta, int32_t& best, int32_t& alpha) {
    if (value <= best) return Kept::WORSE;
    best = value;
    if (value <= alpha) return Kept::BEST;
    alpha = value;
    copyVariation(ply, cell);
    return value >= beta ? Kept::CUT_OFF : Kept::BEST;
}

// Step 1 of every node: a five to make wins; a five to block is the only move, and two cannot be
// blocked. True when the fives decide the node, its value then set; child() searches the block's
// child.
template <typename Child>
bool settleFives(int side, int ply, int32_t& value, Child&& child) {
    if (emptyShapeCount[side][SHAPE_FIVE] > 0) {
        value = WIN_SCORE - ply - 1;
        return true;
    }
    const int other = opponentOf(side);
    if (emptyShapeCount[other][SHAPE_FIVE] == 0) return false;
    int cells[2];
    const int count = fivePoints(other, cells);
    if (count >= 2 || (count == 1 && isForbiddenFor(side, cells[0]))) {
        value = -(WIN_SCORE - ply - 2);
        return true;
    }
    if (count == 0 || ply >= MAX_PLY) return false;
    plies[ply].move = cells[0];
    playStone(cells[0], side);
    value = -child();
    takeBackStone(cells[0], side);
    copyVariation(ply, cells[0]);
    return true;
}

int32_t quiesce(int side, int32_t alpha, int32_t beta, int ply, int foursLeft, int chainCell);

// The quiescence's moves in moveLists[ply], searched against best and alpha; each costs one of
// foursLeft. A chain's fours pass themselves on as its last cell, blocks start the chain anew.
int32_t quiesceMoves(int side, int32_t best, int32_t alpha, int32_t beta, int ply, int count,
                     int foursLeft, bool chain) {
    const int other = opponentOf(side);
    for (int i = 0; i < count; ++i) {
        const int cell = moveLists[ply][i].index;
        plies[ply].move = cell;
        playStone(cell, side);
        const int32_t value =
            -quiesce(other, -beta, -alpha, ply + 1, foursLeft - 1, chain ? cell : 0);
        takeBackStone(cell, side);
        if (stopped()) return 0;
        if (keepBetter(value, cell, ply, beta, best, alpha) == Kept::CUT_OFF) break;
    }
    return best;
}

// Past the horizon: fives and forced blocks are played out, an open four or a double threat to
// make is all but won, an open three is blocked, and the side's fours are tried against the
// static value. chainCell is the last four of the chain on this line of play (0 before the first
// and after a block): the next ones are looked for on its lines.
int32_t quiesce(int side, int32_t alpha, int32_t beta, int ply, int foursLeft, int chainCell) {
    plies[ply].pvLength = ply;
    plies[ply].staticValue = NO_STATIC_VALUE;
    if (!enterNode()) return 0;
    const int other = opponentOf(side);

    // Step 1. Fives.
    int32_t settled;
    if (settleFives(side, ply, settled,
                    [&] { return quiesce(other, -beta, -alpha, ply + 1, foursLeft, chainCell); }))
        return settled;

    // Step 2. An open four to make, with no four against it.
    if (canMakeOpenFour(side)) return parameter(OPEN_FOUR_VALUE) - ply;

    // Step 3. A double threat to make, with no four against it. The side's fours may still prove
    // the win that it all but holds.
    const int32_t* own = emptyShapeCount[side];
    const int32_t* others = emptyShapeCount[other];
    const bool doubleThreat = own[SHAPE_OPEN_THREE] >= 2 && others[SHAPE_FOUR] == 0 &&
                              others[SHAPE_OPEN_FOUR] == 0 && !hasForbiddenPoints(side) &&
                              hasDoubleThreat(side);
    if (doubleThreat && own[SHAPE_FOUR] == 0) return parameter(DOUBLE_THREAT_VALUE) - ply;
    const auto standPat = [&] {
        if (doubleThreat) return parameter(DOUBLE_THREAT_VALUE) - ply;
        plies[ply].staticValue = evaluate(side);
        return plies[ply].staticValue;
    };

    // Step 4. Out of plies or of moves to play: the static value. An open three to answer without
    // a four of the side's: only its blocks, no standing pat; no block left (renju's Black on
    // forbidden points alone) loses to the open four.
    if (ply + 2 >= MAX_PLY || foursLeft == 0) return standPat();
    if (own[SHAPE_FOUR] == 0 && canMakeOpenFour(other)) {
        bool cut;
        const int count = generateMoves(MoveStage::QUIESCENCE_BLOCKS, side, ply, {.cut = &cut});
        if (count == 0) return -(parameter(OPEN_FOUR_VALUE) - ply - 1);
        const int32_t value =
            quiesceMoves(side, -WIN_SCORE, alpha, beta, ply, count, foursLeft, false);
        return cut ? unproven(value) : value;
    }

    // Step 5. The static value (or the double threat's), unless one of the side's fours does
    // better.
    const int32_t value = standPat();
    if (value >= beta || own[SHAPE_FOUR] == 0) return value;
    const int count = chainCell == 0
                          ? generateMoves(MoveStage::QUIESCENCE_FOURS, side, ply)
                          : generateMoves(MoveStage::CHAIN_FOURS, side, ply, {.centre = chainCell});
    return quiesceMoves(side, value, std::max(alpha, value), beta, ply, count, foursLeft, true);
}

// How many plies shallower the node's move i (0 the first) is searched at first (by default a
// quiet move from the third on, a ply more from the ninth and a ply more from the sixth where six
// or more plies remain; a forcing move from the seventh where five or more remain). One that beats
// alpha there is searched again at full depth. The depth the late moves give up buys the first
// ones more.
int lateMoveReduction(int depth, int i, bool quiet) {
    if (!quiet)
        return depth >= parameter(LMR_FORCING_DEPTH) && i >= parameter(LMR_FORCING_FROM) ? 1 : 0;
    if (depth < parameter(LMR_QUIET_DEPTH) || i < parameter(LMR_QUIET_FROM)) return 0;
    return 1 + (i >= parameter(LMR_LATE_FROM) ? 1 : 0) +
           (depth >= parameter(LMR_DEEP_DEPTH) && i >= parameter(LMR_DEEP_FROM) ? 1 : 0);
}

// The root lists every candidate: its quiet moves from the seventh on (by default) are searched a
// ply shallower at first.
int rootMoveReduction(int depth, int i, bool quiet) {
    return depth >= parameter(ROOT_REDUCED_DEPTH) && quiet && i >= parameter(ROOT_REDUCED_FROM) ? 1
                                                                                                : 0;
}

int32_t searchNode(int depth, int side, int32_t alpha, int32_t beta, int ply, bool pvNode);

// The root's moves, best first: the previous iteration's best move, then by score, ties in the
// root list's order.
struct RootMove {
    int32_t index;
    int32_t score;
    int32_t order;  // place in the root list
};

constinit thread_local int rootMoveCount = 0;
constinit thread_local RootMove rootMovesOrdered[MOVE_LIST_CAPACITY]{};

// The one principal-variation loop of the tree's nodes and the root (ply 0): moves[first] with
// the full window, the others with a null window first. Late moves are searched shallower, quiet
// ones most, and again at full depth when they beat alpha there. Returns the best value and sets
// bestIndex to its move (-1 when the search stopped before one finished); a root move proven lost
// becomes a lose point. On a stop the root keeps what finished, a node's caller drops it.
template <typename Moves>
int32_t searchMoves(const Moves* moves, int first, int count, int depth, int side, int32_t alpha,
                    int32_t beta, int ply, bool pvNode, int& bestIndex) {
    const bool root = ply == 0;
    const int other = opponentOf(side);
    int32_t best = -WIN_SCORE;
    bestIndex = -1;
    for (int i = first; i < count; ++i) {
        const int cell = moves[i].index;
        const bool quiet = moves[i].score < quietMoveScore();
        plies[ply].move = cell;
        playStone(cell, side);
        int32_t value;
        if (i == first) {
            value = -searchNode(depth - 1, other, -beta, -alpha, ply + 1, pvNode);
        } else {
            const int reduction = root ? rootMoveReduction(depth, i - first, quiet)
                                       : lateMoveReduction(depth, i, quiet) + plies[ply].othersHere;
            value = -searchNode(depth - 1 - reduction, other, -alpha - 1, -alpha, ply + 1, false);
            if (value > alpha && reduction > 0)
                value = -searchNode(depth - 1, other, -alpha - 1, -alpha, ply + 1, false);
            if (value > alpha && value < beta && pvNode)
                value = -searchNode(depth - 1, other, -beta, -alpha, ply + 1, true);
        }
        takeBackStone(cell, side);
        if (stopped()) break;
        if (root && value <= -PROVEN && threadNumber == 0) markLosePoint(cellMove(cell));

        const Kept kept = keepBetter(value, cell, ply, beta, best, alpha);
        if (kept != Kept::WORSE) bestIndex = i;
        if (kept == Kept::CUT_OFF) break;
    }
    return best;
}

// Nodes near the root that a thread is searching, by the key's low bits. A thread that comes to one
// another thread holds searches its late moves a ply shallower: the two part sooner instead of
// searching the same tree side by side, and the table soon has the other's result. With one
// thread, nothing.
struct Breadcrumb {
    std::atomic<int32_t> thread;
    std::atomic<ZobristKey> key;
};
constexpr int BREADCRUMB_COUNT = 1024;
constexpr int BREADCRUMB_PLIES = 8;
Breadcrumb breadcrumbs[BREADCRUMB_COUNT];

class Breadcrumbs {
  public:
    Breadcrumbs(ZobristKey key, int ply) {
        plies[ply].othersHere = false;
        if (limits.threads <= 1 || ply >= BREADCRUMB_PLIES) return;
        Breadcrumb& crumb = breadcrumbs[key & (BREADCRUMB_COUNT - 1)];
        ZobristKey held = crumb.key.load(std::memory_order_relaxed);
        if (held == 0 && crumb.key.compare_exchange_strong(held, key, std::memory_order_relaxed)) {
            crumb.thread.store(threadNumber, std::memory_order_relaxed);
            owned_ = &crumb;
        } else {
            plies[ply].othersHere =
                held == key && crumb.thread.load(std::memory_order_relaxed) != threadNumber;
        }
    }
    ~Breadcrumbs() {
        if (owned_ != nullptr) owned_->key.store(0, std::memory_order_relaxed);
    }
    Breadcrumbs(const Breadcrumbs&) = delete;
    Breadcrumbs& operator=(const Breadcrumbs&) = delete;

  private:
    Breadcrumb* owned_ = nullptr;
};

int32_t searchNode(int depth, int side, int32_t alpha, int32_t beta, int ply, bool pvNode) {
    if (depth <= 0 || ply >= MAX_PLY)
        return quiesce(side, alpha, beta, ply, parameter(QUIESCENCE_FOURS), 0);
    plies[ply].pvLength = ply;
    plies[ply].staticValue = NO_STATIC_VALUE;
    if (!enterNode()) return 0;
    const int other = opponentOf(side);

    // Step 1. Fives; the block of one costs no depth.
    int32_t settled;
    if (settleFives(side, ply, settled,
                    [&] { return searchNode(depth, other, -beta, -alpha, ply + 1, pvNode); }))
        return settled;

    // Step 2. The table: a deep enough bound ends the node outside the principal variation, and
    // its move goes first in any case.
    const TableHit hit = probeTable(positionKey);
    if (hit.found && hit.depth >= depth && !pvNode) {
        const int32_t value = valueFromTable(hit.value, ply);
        if (hit.bound == BOUND_EXACT || (hit.bound == BOUND_LOWER && value >= beta) ||
            (hit.bound == BOUND_UPPER && value <= alpha))
            return value;
    }

    // Step 3. A pass, unless the move before was one (the same position, shallower): when the
    // side answers no open three and would still be above beta with the other to move, a
    // shallower search after a pass that holds beta ends the node. In freestyle a stone never
    // harms its owner, so a pass is the worst move there is; under standard a stone can turn its
    // owner's five into six, so there it is a bet that seldom loses. Renju's Black may be better
    // off passing than on any cell, and never passes.
    const int reduced = depth - 1 - parameter(NULL_MOVE_REDUCTION);
    if (!pvNode && !plies[ply].passRefused && beta > -PROVEN && beta < PROVEN &&
        !hasForbiddenPoints(side) && emptyShapeCount[other][SHAPE_OPEN_FOUR] == 0 &&
        -evaluate(other) >= beta) {
        // Where the other side would as readily pass back, the side must first hold beta with a
        // stone of its own, searched as deep as after two passes: the pass alone proves less
        // than it seems where both sides' threats weigh alike.
        bool verified = true;
        if (reduced > 0 && !hasForbiddenPoints(other) &&
            emptyShapeCount[side][SHAPE_OPEN_FOUR] == 0 &&
            (plies[ply].staticValue = evaluate(side)) < beta) {
            plies[ply].passRefused = true;
            const int32_t value = searchNode(reduced - 1 - parameter(NULL_MOVE_REDUCTION), side,
                                             beta - 1, beta, ply, false);
            plies[ply].passRefused = false;
            if (stopped()) return 0;
            verified = value >= beta;
        }
        if (verified) {
            plies[ply].move = 0;
            passTurn();
            plies[ply + 1].passRefused = true;
            const int32_t value = -searchNode(reduced, other, -beta, -beta + 1, ply + 1, false);
            plies[ply + 1].passRefused = false;
            passTurn();
            if (stopped()) return 0;
            if (value >= beta) return value >= PROVEN ? beta : value;
        }
    }

    // Step 4. The moves. None left: a full board is a draw, and renju's Black with only forbidden
    // points has lost.
    const Breadcrumbs crumbs(positionKey, ply);
    const int width = parameter(depth >= parameter(WIDE_NODE_DEPTH) ? WIDE_NODE_WIDTH : NODE_WIDTH);
    bool cut;
    const int count =
        generateMoves(nodeStage(side), side, ply,
                      {.width = width, .tableCell = hit.found ? hit.cell : 0, .cut = &cut});
    if (count == 0) return hasForbiddenPoints(side) ? -(WIN_SCORE - ply) : 0;

    // Steps 5 and 6. Principal-variation search over the moves; beyond beta the node is cut off.
    const int32_t alphaAtEntry = alpha;
    int bestIndex = -1;
    int32_t best =
        searchMoves(moveLists[ply], 0, count, depth, side, alpha, beta, ply, pvNode, bestIndex);
    if (stopped()) return 0;
    const int bestCell = bestIndex >= 0 ? moveLists[ply][bestIndex].index : 0;

    // Step 7. Remember the result for the next visit, this turn or a later one; a loss among the
    // kept moves alone is no proof.
    if (cut) best = unproven(best);
    const Bound bound = best >= beta          ? BOUND_LOWER
                        : best > alphaAtEntry ? BOUND_EXACT
                                              : BOUND_UPPER;
    storeTable(positionKey, valueToTable(best, ply), depth, bound, bestCell);
    return best;
}

void orderRootMoves(const MoveList& rootList) {
    const bool allLost = losePointCount() >= rootList.count;
    rootMoveCount = 0;
    for (int i = 0; i < rootList.count; ++i) {
        const Move m = rootList[i];
        if (!allLost && isLosePoint(m)) continue;
        const int index = cellIndex(m.x, m.y);
        const int32_t attack = threatValue(ENGINE, index);
        const int32_t defence = threatValue(OPPONENT, index);
        rootMovesOrdered[rootMoveCount] = {index, moveScore(attack, defence), rootMoveCount};
        ++rootMoveCount;
    }
    // A stable sort would allocate: the list's order breaks the ties instead.
    std::sort(rootMovesOrdered, rootMovesOrdered + rootMoveCount,
              [](const RootMove& a, const RootMove& b) {
                  return a.score != b.score ? a.score > b.score : a.order < b.order;
              });
}

// One iteration at the root over its moves from `first` on (0 but in the analysis of several
// lines, where the better ones stand before it); the best of them is moved to `first` for the
// next one. Returns the value, or the best value found before the search stopped when some move
// finished (bestIndex is then set to `first`).
int32_t searchRoot(int depth, int first, int& bestIndex) {
    // A full window: no root move can reach beta, so none cuts the root off.
    plies[0].pvLength = 0;
    const int32_t best = searchMoves(rootMovesOrdered, first, rootMoveCount, depth, ENGINE,
                                     -WIN_SCORE, WIN_SCORE, 0, true, bestIndex);
    if (bestIndex > first)
        std::rotate(rootMovesOrdered + first, rootMovesOrdered + bestIndex,
                    rootMovesOrdered + bestIndex + 1);
    if (bestIndex >= 0) bestIndex = first;
    return best;
}

// A value as the protocol reports it: proven results as WIN_VALUE, others as they are.
int32_t reportedValue(int32_t value) {
    if (value >= PROVEN) return WIN_VALUE;
    if (value <= -PROVEN) return -WIN_VALUE;
    return value;
}

// The designed engine's level line, followed by the principal variation: the iteration's result
// as the turn's summary line gives it, so the two never disagree.
void reportIteration(const SearchResult& result, int64_t costMs) {
    char variation[16 * MAX_PLY] = "";
    int used = 0;
    for (int i = 0; i < plies[0].pvLength && used < static_cast<int>(sizeof variation) - 16; ++i) {
        const Move m = cellMove(plies[0].pv[i]);
        used += std::snprintf(variation + used, sizeof variation - used, " %d,%d", m.x, m.y);
    }
    platform::writeLineUnflushed(
        "MESSAGE level %d, value %d, (%d ,%d), speed %d k, cost %lld ms pv%s", result.level,
        result.value, result.move.x, result.move.y, result.speed, static_cast<long long>(costMs),
        variation);
}

// The analysis of several lines: each rank's value and principal variation in the last
// iteration, best first.
struct AnalysisLine {
    int32_t value;
    int32_t length;
    int32_t moves[MAX_PLY + 1];
};
constinit thread_local AnalysisLine analysisLines[MAX_MULTI_PV]{};

void saveLine(AnalysisLine& line, int32_t value) {
    line.value = value;
    line.length = plies[0].pvLength;
    std::copy(plies[0].pv, plies[0].pv + plies[0].pvLength, line.moves);
}

void restoreLine(const AnalysisLine& line) {
    plies[0].pvLength = line.length;
    std::copy(line.moves, line.moves + line.length, plies[0].pv);
}

// Ranks 2 to `lines` of the iteration at depth, the first saved already: each searches the root
// moves that the better ranks left. False when the search stopped before every rank finished.
bool searchOtherLines(int depth, int lines) {
    for (int rank = 1; rank < lines; ++rank) {
        int bestIndex = -1;
        const int32_t value = searchRoot(depth, rank, bestIndex);
        if (bestIndex < 0 || stopped()) return false;
        saveLine(analysisLines[rank], value);
    }
    return true;
}

void reportLines(int depth, int lines) {
    for (int rank = 0; rank < lines; ++rank) {
        const AnalysisLine& line = analysisLines[rank];
        char variation[16 * MAX_PLY] = "";
        int used = 0;
        for (int i = 0; i < line.length && used < static_cast<int>(sizeof variation) - 16; ++i) {
            const Move m = cellMove(line.moves[i]);
            used += std::snprintf(variation + used, sizeof variation - used, " %d,%d", m.x, m.y);
        }
        const Move move = cellMove(line.moves[0]);
        platform::writeLineUnflushed("MESSAGE multipv %d/%d level %d, value %d, (%d ,%d), pv%s",
                                     rank + 1, lines, depth, reportedValue(line.value), move.x,
                                     move.y, variation);
    }
}

// What every thread of a search starts from: its limits, no nodes, its clock, no stones of its own.
void startThreadSearch(const Limits& searchLimits) {
    limits = searchLimits;
    nodeCount = 0;
    nodesCountedIn = 0;
    startClockCountdown(limits.hardDeadline);
    stoneStackTop = 0;
    stoneStack[0] = 0;
}

// What the searching thread hands its helpers: its limits, the root's key and ordered moves.
struct SharedRoot {
    Limits limits;
    ZobristKey key;
    ZobristKey noiseSeed;
    int moveCount;
    RootMove moves[MOVE_LIST_CAPACITY];
};
SharedRoot sharedRoot;

// The helpers' iterations: helper n leaves out some depths, by the pattern of n, so that at any
// time the threads are spread over the current depth and the next ones rather than all on one.
constexpr int SKIP_SIZE[20] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int SKIP_PHASE[20] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};
bool helperSkips(int number, int depth) {
    const int i = (number - 1) % 20;
    return (depth + SKIP_PHASE[i]) / SKIP_SIZE[i] % 2 != 0;
}

// Each helper's last finished iteration, by its number: written by the helper while it searches,
// read by the searching thread once all have stopped.
struct HelperIteration {
    int32_t depth;  // 0 before the first
    int32_t value;
    AnalysisLine line;
};
HelperIteration helperIterations[MAX_THREADS];
// The deepest iteration any thread of the search has finished: no thread starts one as shallow,
// and a helper that finishes the deepest allowed stops them all.
std::atomic<int32_t> deepestFinished{0};

void finishedIteration(int depth) {
    int32_t deepest = deepestFinished.load();
    while (depth > deepest && !deepestFinished.compare_exchange_weak(deepest, depth)) {
    }
}

// Shares the root with the helpers and wakes them, the iterations to the depth finished; how
// many woke.
int startHelpers(ZobristKey noiseSeed, int finishedDepth) {
    shareModel();
    sharedRoot.limits = limits;
    sharedRoot.key = positionKey;
    sharedRoot.noiseSeed = noiseSeed;
    sharedRoot.moveCount = rootMoveCount;
    std::copy(rootMovesOrdered, rootMovesOrdered + rootMoveCount, sharedRoot.moves);
    for (HelperIteration& iteration : helperIterations) iteration.depth = 0;
    deepestFinished.store(finishedDepth);
    return wakeHelpers(limits.threads - 1);
}

// Stops the helpers and waits for them: the search's nodes are then all of theirs and its own.
void stopHelpers() {
    threadsStop.store(true);
    waitForHelpers();
    nodeCount = countInNodes();
}

// A helper that finished a deeper iteration than this thread knows better, unless this one has a
// proof: its move, value and line become the search's, with their level line. Proofs and lose
// points are this thread's alone, so a helper's proven value or a move this thread proved lost
// is passed over.
void takeDeeperHelperResult(int helpers, SearchResult& result, int64_t startMs) {
    if (result.value == WIN_VALUE || result.value == -WIN_VALUE) return;  // a proof stands
    const HelperIteration* deepest = nullptr;
    for (int number = 1; number <= helpers; ++number) {
        const HelperIteration& iteration = helperIterations[number];
        if (iteration.depth <= (deepest ? deepest->depth : result.level)) continue;
        if (iteration.value >= PROVEN || iteration.value <= -PROVEN) continue;
        if (isLosePoint(cellMove(iteration.line.moves[0]))) continue;
        deepest = &iteration;
    }
    if (deepest == nullptr) return;
    restoreLine(deepest->line);
    result.move = cellMove(deepest->line.moves[0]);
    result.value = reportedValue(deepest->value);
    result.level = deepest->depth;
    result.nodes = nodeCount;
    result.speed = thousandsPerSecond(nodeCount, startMs);
    reportIteration(result, platform::nowMs() - startMs);
}

}  // namespace

void searchAsHelper(int number) {
    threadNumber = number;
    takeSharedModel();
    network::joinSearch();
    startThreadSearch(sharedRoot.limits);
    limits.multiPv = 1;
    positionKey = sharedRoot.key;
    // Each helper its own noise: the threads' trees part where the evaluation hardly tells moves
    // apart, instead of all walking the same one.
    seedEvaluationNoise(sharedRoot.noiseSeed ^ ZobristKey(number) * 0x9E3779B97F4A7C15u);
    rootMoveCount = sharedRoot.moveCount;
    std::copy(sharedRoot.moves, sharedRoot.moves + rootMoveCount, rootMovesOrdered);
    HelperIteration& finished = helperIterations[number];
    for (int depth = 1; depth <= limits.depthLimit && !stopped(); ++depth) {
        if (helperSkips(number, depth) || depth <= deepestFinished.load()) continue;
        int bestIndex = -1;
        const int32_t value = searchRoot(depth, 0, bestIndex);
        if (bestIndex < 0 || stopped()) break;
        finished.depth = depth;
        finished.value = value;
        saveLine(finished.line, value);
        finishedIteration(depth);
        if (depth >= limits.depthLimit) threadsStop.store(true);
        if (value >= PROVEN || value <= -PROVEN) break;
    }
    countInNodes();
}

void search(const MoveList& rootList, const Limits& searchLimits, SearchResult& result) {
    // Step 1. The turn's limits, the table made ready, the model's key, the root moves ordered.
    if (takeUpParameters()) refreshEvaluation();
    startThreadSearch(searchLimits);
    // The helpers of the last search have stopped: the stop and the count of all threads' nodes
    // start afresh for this one's, which the clock reads before any helper joins.
    threadsStop.store(false);
    threadNodes.store(0);
    prepareTable();
    positionKey = keyOfModel();
    network::startSearch();
    const ZobristKey noiseSeed = ZobristKey(nextRandom()) << 15 | ZobristKey(nextRandom());
    seedEvaluationNoise(noiseSeed);
    orderRootMoves(rootList);
    // A search that finishes no move proves nothing and reaches no level: the turn must not read
    // an earlier search's proven loss or level as this one's.
    result.value = 0;
    result.level = 0;
    if (rootMoveCount == 0) return;
    result.move = cellMove(rootMovesOrdered[0].index);
    const int64_t startMs = platform::nowMs();
    int helpers = 0;

    // Step 2. One ply deeper each iteration, until the soft deadline, a proven result or the
    // deepest iteration. An iteration cut short still counts when a move finished in it: the
    // previous best went first, so a move that beat it is better.
    const int lines = std::clamp(limits.multiPv, 1, std::min(rootMoveCount, MAX_MULTI_PV));
    // With helpers, the next iteration is one past the deepest any thread finished.
    const auto leapAhead = [&] { return helpers > 0 && lines == 1; };
    for (int depth = 1; depth <= limits.depthLimit;
         depth = (leapAhead() ? std::max(depth, deepestFinished.load()) : depth) + 1) {
        int bestIndex = -1;
        const int32_t value = searchRoot(depth, 0, bestIndex);
        if (bestIndex < 0) break;
        if (leapAhead() && !stopped()) finishedIteration(depth);
        // Several lines asked for: the other ranks, reported once all of them finished; the best
        // line's variation then stands again for its level line.
        if (lines > 1 && !stopped()) {
            saveLine(analysisLines[0], value);
            if (searchOtherLines(depth, lines)) reportLines(depth, lines);
            restoreLine(analysisLines[0]);
        }
        result.move = cellMove(rootMovesOrdered[0].index);
        result.value = reportedValue(value);
        result.level = depth;
        result.nodes = helpers > 0 ? threadNodes.load() + nodeCount - nodesCountedIn : nodeCount;
        result.speed = thousandsPerSecond(result.nodes, startMs);
        // An iteration cut short that still counts gets its line too.
        reportIteration(result, platform::nowMs() - startMs);
        if (stopped()) break;
        if (value >= PROVEN || value <= -PROVEN) break;
        if (platform::nowMs() >= limits.softDeadline) break;
        // The helpers join once this thread has a move: they count in the nodes of a node
        // limit, and a small one must not run out before the turn has its first iteration.
        if (helpers == 0 && limits.threads > 1) helpers = startHelpers(noiseSeed, depth);
    }
    if (helpers > 0) {
        stopHelpers();
        if (lines == 1) takeDeeperHelperResult(helpers, result, startMs);
    }
}

}  // namespace lumo::strong
