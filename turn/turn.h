// The turn: what a turn receives (its limits, beside the game's rule) and the turn driver that
// decides one move with both searches. Sits above both searches and below the shell, the
// benchmark and the tests, which all play their turns through chooseMove.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "turnstate/turn_state.h"

namespace lumo {

// Everything a turn receives, in one record: the shell fills it from the manager's settings (the
// time policy), the benchmark and the tests fill their own, and setUpTurn sets the turn's
// globals from it, so no caller can leave one of them behind for the next turn.
struct TurnLimits {
    int32_t turnTimeLimit = 0;           // ms the manager allows the turn
    int32_t searchTimeLimit = 0;         // the game-tree search's share
    int32_t comboTimeLimit = 0;          // the threat search's share
    int64_t deadline = NO_DEADLINE;      // steady-clock ms at which both searches stop
    size_t tableBytes = 0;               // what the position tables may take together
    size_t strongTableBytes = SIZE_MAX;  // and the strong search's table of them, at most
    int32_t treeLevelCap = INT32_MAX;    // highest game-tree level; the search's own by default
    int32_t threatLevelCap = INT32_MAX;  // highest threat level; likewise
    int64_t nodeLimit = INT64_MAX;       // the strong search's nodes a turn (INFO max_node)
    int32_t multiPv = 1;                 // the strong search's root lines to rank (INFO multipv)
    int32_t threads = 1;                 // the strong search's threads (INFO thread_num)
};

// Which search decides the moves: chosen once at start-up (the program's name or an option),
// before the first turn.
enum class SearchKind { DESIGNED, STRONG };
extern SearchKind searchKind;

// Sets every global a turn reads from its limits (time shares, deadline, level caps, the tables'
// budget) and clears what it counts (node counters, root list, lose points). The turn driver,
// the benchmark and the test fixtures all start a turn here.
void setUpTurn(const TurnLimits& limits);

// Turn driver: decides one move for the engine on the given square board of side size, of which
// the width x height rectangle is in play (see playArea), within the limits and under the game's
// rule; the engine's colour follows from the stones.
SearchResult chooseMove(const BoardRows& rows, int size, int width, int height,
                        const TurnLimits& limits, GameRule rule);

// After the reply: hands back what only the turn needed (the designed search's best-move
// tables), so that while the opponent thinks the engine holds next to no table memory. The
// strong search's table stays: it is kept for the game.
void endTurn();

}  // namespace lumo
