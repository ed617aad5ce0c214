// Forbidden points of renju: whether Black may play an empty cell, and if not, why. Most cells are
// cleared by their four cached line shapes alone; the rest are looked at along their lines, and a
// possible double three by playing the stone and its four-points on the model.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace lumo {

// Why Black may not play a point; when a stone makes several, the first in this order.
using ForbiddenKind = int32_t;
constexpr ForbiddenKind NOT_FORBIDDEN = 0;
constexpr ForbiddenKind OVERLINE = 1;
constexpr ForbiddenKind DOUBLE_FOUR = 2;
constexpr ForbiddenKind DOUBLE_THREE = 3;

// What a Black stone on the empty cell in play (x, y) would make under the renju shapes (the turn's
// rule set to renju). A stone that makes exactly five is never forbidden. Leaves the model as it
// found it.
ForbiddenKind forbiddenKind(int x, int y);

// The same for a cell by index, for move lists: false at once for most cells.
bool isForbiddenPoint(int index);

// Drops the player's forbidden points from the list, keeping the order of the rest; nothing
// happens unless the player has forbidden points this turn. Returns how many it dropped.
int removeForbiddenPoints(int player, MoveList& list);

}  // namespace lumo
