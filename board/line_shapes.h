// Shape model internals shared by the files of the board subsystem: the full rebuild at load, the
// incremental update around a stone put on or taken off, and the check against the board.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace lumo {

// Everything placeStoneShapes overwrites, so that taking the stone off again is a copy back
// instead of a second update: the codes and both players' shapes of the eight cells along each
// line (four behind, four ahead, edge cells included), and the counters.
struct ShapeUndo {
    uint16_t codes[4][8];
    uint8_t shapes[2][4][8];
    int32_t stoneCounts[2][SHAPE_TYPE_COUNT];
    int32_t emptyCounts[2][SHAPE_TYPE_COUNT];
};

// Both players' shapes by the packed line code the model keeps, from shapeTable.
void buildShapePairs();

// Recomputes every line code, shape and counter of the cells in play from board. Clears the
// counters and cellShapes itself.
void rebuildShapeModel();

// Brings codes, shapes and counters up to date after board[index] changed from empty to player,
// saving what it overwrites in undo; removeStoneShapes puts that back once the cell is empty again.
void placeStoneShapes(int index, int player, ShapeUndo& undo);
void removeStoneShapes(int index, const ShapeUndo& undo);

// True when codes, shapes and counters equal a fresh computation from board.
bool shapeModelIsConsistent();

}  // namespace lumo
