// Threat search: proves forced wins by chains of fours, or of fours and open threes, level by
// level within the turn's threat share, and marks root moves after which the opponent wins.
#pragma once

#include "board/board.h"
#include "turnstate/turn_state.h"

namespace lumo {

struct ThreatOutcome {
    bool found;       // a forced win for the side was proven
    Move move;        // its first move; meaningful only when found
    bool unresolved;  // a higher level could change the answer
};

constexpr int FIRST_COMBO_LEVEL = 3;
constexpr int MAX_COMBO_LEVEL = 35;
constexpr int COMBO_LEVEL_STEP = 2;

// Threat nodes of the turn entered (calls that passed the time test); read by the benchmark.
extern int64_t threatNodeCount;

// Highest threat level runThreatSearch tries; MAX_COMBO_LEVEL except in the benchmark. Set by
// setUpTurn.
extern int comboLevelCap;

// One level for one side: its chain of fours, the opponent's chain of fours, then its chain of
// fours and open threes, each within level plies. After the deadline no win is reported.
ThreatOutcome searchThreatLevel(int side, int level, int64_t deadline);

// Whether the opponent forces a win after the engine plays move: the threat levels raised one by
// one on this move alone, up to comboLevelCap, until one proves the win, none is left open or the
// deadline passes. The model is left as it was.
bool opponentWinsAfter(Move move, int64_t deadline);

// Root of the threat search, for `share` ms from now at most (never past the turn's deadline).
// True: a forced win, result.move and result.value are set. Writes result.comboLevel always and
// "MESSAGE lose point count %d" when it returns false.
bool runThreatSearch(const MoveList& rootList, int32_t share, SearchResult& result);

}  // namespace lumo
