// Shape model internals shared by the files of the board subsystem: the full rebuild at load, the
// incremental update around a stone put on or taken off, and the check against the board.
#pragma once

namespace lumo {

// Recomputes every line code, shape and counter of the cells in play from board. Clears the
// counters and cellShapes itself.
void rebuildShapeModel();

// Brings codes, shapes and counters up to date after board[index] changed from empty to player
// (placeStoneShapes) or from player back to empty (removeStoneShapes).
void placeStoneShapes(int index, int player);
void removeStoneShapes(int index, int player);

// True when codes, shapes and counters equal a fresh computation from board.
bool shapeModelIsConsistent();

}  // namespace lumo
