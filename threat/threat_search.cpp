// Threat-sequence search: proves a forced five for one attacker by a chain of fours, or of fours
// and open threes, within a depth bound. threatSearch is the recursive node, searchThreatLevel
// runs the three searches (own fours, the opponent's fours, own fours and threes) of one level.
#include <cassert>

#include "board/board.h"
#include "board/forbidden.h"
#include "movegen/movegen.h"
#include "threat/threat.h"

namespace lumo {

int64_t threatNodeCount = 0;

namespace {

enum ThreatMode { FOURS_AND_THREES = 0, FOURS_ONLY = 1 };

// Per remaining depth, the moves of the threat node at that depth.
constexpr int THREAT_LIST_COUNT = 50;
static_assert(MAX_COMBO_LEVEL < THREAT_LIST_COUNT, "the root of the deepest level needs a list");
MoveList threatLists[THREAT_LIST_COUNT];

// State of the run under way; rewritten by every searchThreatLevel call.
int threatRootDepth = 0;  // remaining depth of the run's root node: the level
int threatMinDepth = 0;   // smallest remaining depth entered; 0 means the bound was hit

// Whether the side has a cell that makes a threat of the kind the mode allows.
bool hasThreatShape(int side, ThreatMode mode) {
    const int32_t* count = emptyShapeCount[side];
    if (count[SHAPE_FIVE] > 0 || count[SHAPE_OPEN_FOUR] > 0 || count[SHAPE_FOUR] > 0) return true;
    return mode == FOURS_AND_THREES && count[SHAPE_OPEN_THREE] > 0;
}

// Only the root looks at the whole board; deeper nodes look near the last two moves, since a
// threat that matters there must answer or extend one of them.
void generateMoves(int depth, Move lastMove, Move prevMove, MoveList& list) {
    list.count = 0;
    if (depth == threatRootDepth) {
        listCandidates(list);
        return;
    }
    addNearbyLinePoints(lastMove.x, lastMove.y, list);
    if (depth < threatRootDepth - 1) addNearbyLinePoints(prevMove.x, prevMove.y, list);
}

// The attacker keeps its fours (and open threes when the defender has no open three of its own);
// a defender's five point comes first, since only a four played there can still force anything.
// Forbidden points are no threats.
void filterAttackerMoves(int side, ThreatMode mode, MoveList& list) {
    const int o = opponentOf(side);
    filterOwnFive(o, list);
    const bool foursOnly = mode == FOURS_ONLY || emptyShapeCount[o][SHAPE_OPEN_FOUR] > 0;
    const bool applied = foursOnly ? keepFours(side, list) : keepFoursAndThrees(side, list);
    if (!applied) list.count = 0;
    removeForbiddenPoints(side, list);
}

// The defender must block a five; against open threes it may also block or counter with a four.
// Anything else is no reply, and an empty list concedes: so does a block only on a forbidden
// point.
void filterDefenderMoves(int side, ThreatMode mode, MoveList& list) {
    if (filterBlockFive(side, list) ||
        (mode == FOURS_AND_THREES && filterThreatReplies(side, list))) {
        removeForbiddenPoints(side, list);
        return;
    }
    list.count = 0;
}

// A five to complete ends the node: a win for the attacker, a loss of the attack for the
// defender. The root records the five point as its move when the list holds it.
bool settleFive(int depth, int side, int attacker, const MoveList& list, Move& rootMove) {
    if (side != attacker) return false;
    if (depth == threatRootDepth) {
        for (int i = 0; i < list.count; ++i) {
            if (makesFive(side, cellIndex(list[i].x, list[i].y))) {
                rootMove = list[i];
                break;
            }
        }
    }
    return true;
}

// One node: whether the attacker forces five from here. The root of a run that wins leaves its
// first move in rootMove; other nodes never write it.
bool threatSearch(int depth, int side, int attacker, Move lastMove, Move prevMove, ThreatMode mode,
                  Move& rootMove) {
    const int o = opponentOf(side);
    const bool attacking = side == attacker;
    assert(depth >= 0 && depth < THREAT_LIST_COUNT && (side == ENGINE || side == OPPONENT));
    MoveList& list = threatLists[depth];

    // Step 1. Time test on the clock countdown; only nodes that pass it count. Once the deadline
    // has passed the run's answer is void.
    if (clockCountdownPassed()) return false;
    ++threatNodeCount;

    // Step 2. Remember how deep the run went, so the caller knows whether the bound was hit.
    if (depth < threatMinDepth) threatMinDepth = depth;

    // Step 3. An attacker without any threat of the mode's kind cannot go on.
    if (attacking && !hasThreatShape(side, mode)) return false;

    // Step 4. The depth bound.
    if (depth == 0) return false;

    // Step 5. Local move generation.
    generateMoves(depth, lastMove, prevMove, list);

    // Step 6. Narrow to the moves that keep or answer the threat.
    if (attacking) {
        filterAttackerMoves(side, mode, list);
    } else {
        filterDefenderMoves(side, mode, list);
    }

    // Step 7. A five to complete decides the node before any move is tried.
    if (emptyShapeCount[side][SHAPE_FIVE] > 0)
        return settleFive(depth, side, attacker, list, rootMove);

    // Step 8. The attacker needs one move that wins, the defender one that holds.
    if (list.count == 0) return !attacking;
    for (int i = 0; i < list.count; ++i) {
        const Move m = list[i];
        makeMove(m.x, m.y, side);
        const bool won = threatSearch(depth - 1, o, attacker, m, lastMove, mode, rootMove);
        unmakeMove(m.x, m.y, side);
        // Past the deadline the run reports no win whatever the rest would say.
        if (searchClock.passed) return false;
        if (attacking && won) {
            if (depth == threatRootDepth) rootMove = m;
            return true;
        }
        if (!attacking && !won) return false;
    }
    return !attacking;
}

}  // namespace

ThreatOutcome searchThreatLevel(int side, int level, int64_t deadline) {
    // The root's own last moves are never read: it lists the whole candidate area.
    const Move unused{0, 0};
    const int o = opponentOf(side);

    // Step 1. A fresh run.
    startClockCountdown(deadline);
    threatRootDepth = threatMinDepth = level;
    ThreatOutcome outcome{false, {0, 0}, false};

    // Step 2. The side's own chain of fours.
    outcome.found = threatSearch(level, side, side, unused, unused, FOURS_ONLY, outcome.move);
    outcome.unresolved = threatMinDepth == 0;
    if (outcome.found) return outcome;

    // Step 3. An opponent's chain of fours would outrun any open three of the side, so its
    // threes are not tried then; the answer stays open. Its first move is of no interest.
    threatRootDepth = threatMinDepth = level;
    Move opponentMove;
    if (threatSearch(level, o, o, unused, unused, FOURS_ONLY, opponentMove) ||
        threatMinDepth == 0) {
        return {false, outcome.move, true};
    }

    // Step 4. The side's chain of fours and open threes. A run that ends past the deadline
    // reports no win, as each of its nodes past the deadline would.
    threatRootDepth = threatMinDepth = level;
    outcome.found = threatSearch(level, side, side, unused, unused, FOURS_AND_THREES, outcome.move);
    outcome.unresolved = threatMinDepth == 0;
    if (readClockCountdown()) outcome.found = false;
    return outcome;
}

}  // namespace lumo
