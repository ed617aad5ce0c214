// Loads a board into the engine's model as a turn does: the model rebuilt from the rows on the
// board of the given size. Every test fixture starts from here.
#pragma once

#include "board/board.h"

namespace lumo {

// width and height: the rectangle in play, the whole square by default.
inline void loadBoard(const BoardRows& rows, int size, int width = 0, int height = 0) {
    loadPosition(rows, size, width > 0 ? width : size, height > 0 ? height : size);
}

}  // namespace lumo
