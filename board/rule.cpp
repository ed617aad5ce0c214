// The game rule of the turn, and the shape model's choice of tables and line radius that follows
// from it.
#include "board/rule.h"

#include "board/board.h"
#include "board/line_shapes.h"

namespace lumo {

GameRule gameRule = FREESTYLE;
int blackPlayer = ENGINE;

GameRule ruleFromInfo(int32_t value) {
    if (value & RENJU) return RENJU;
    if (value & STANDARD) return STANDARD;
    return FREESTYLE;
}

void setGameRule(GameRule rule, int black) {
    gameRule = rule;
    blackPlayer = black == OPPONENT ? OPPONENT : ENGINE;
    selectRuleShapes();
}

}  // namespace lumo
