// The game rule: which rule a game is played under and who plays Black, set once per turn before
// the position is loaded; the shape model and the forbidden points follow from it.
#pragma once

#include <cstdint>

namespace lumo {

// The manager's rule: five or more wins (freestyle), exactly five wins (standard), or renju:
// White wins with five or more, Black only with exactly five and never on a forbidden point.
using GameRule = int32_t;
constexpr GameRule FREESTYLE = 0;
constexpr GameRule STANDARD = 1;
constexpr GameRule RENJU = 4;

// The rule of an INFO rule value: the renju bit before the exact-five bit, other bits ignored.
GameRule ruleFromInfo(int32_t value);

// The turn's rule and the player (ENGINE or OPPONENT) who plays Black. Set by the turn driver
// before loadPosition and fixed for the turn; the shapes of both players follow from them.
extern GameRule gameRule;
extern int blackPlayer;
void setGameRule(GameRule rule, int black);

// Whether the player may not play forbidden points this turn: Black under renju.
inline bool hasForbiddenPoints(int player) {
    return gameRule == RENJU && player == blackPlayer;
}

}  // namespace lumo
