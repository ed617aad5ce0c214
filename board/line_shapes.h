// Shape model internals shared by the files of the board subsystem: the full rebuild at load, the
// incremental update around a stone put on or taken off, and the check against the board.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"

namespace lumo {

// Cells a line code holds on either side of its cell: four when five or more wins, five when only
// exactly five does (set with the rule, once per turn).
constexpr int MAX_LINE_RADIUS = 5;
extern int lineRadius;

// What placeStoneShapes overwrites, so that taking the stone off again is a copy back instead of
// a second update: both players' shapes of the cells along each line (lineRadius behind,
// lineRadius ahead, edge cells included) and the counters. Codes are put back by flipping the
// stone's field again.
struct ShapeUndo {
    // Direction 0 steps one cell of the arrays, so its cells, the stone's own between them, are
    // saved as whole blocks: all four shapes of each for both players.
    uint8_t rowShapes[2][4 * (2 * MAX_LINE_RADIUS + 1)];
    // Directions 1 to 3 cell by cell, by direction - 1.
    uint8_t shapes[2][3][2 * MAX_LINE_RADIUS];
    int32_t stoneCounts[2][SHAPE_TYPE_COUNT];
    int32_t emptyCounts[2][SHAPE_TYPE_COUNT];
};

// Points the model at the line radius, the updates and the shape tables of the turn's rule
// (gameRule, blackPlayer); setGameRule calls it.
void selectRuleShapes();

// The real state of the cells around (index, d), lineRadius on either side: two bits a cell,
// 0 empty, 1 player 1, 2 player 2, 3 obstacle or outside play; the farthest cell behind first.
uint32_t packedLineCode(int index, int d);
// Each player's shape by the packed line code the model keeps, from the shape tables.
void buildCodeShapes();

// Recomputes every line code, shape and counter of the cells in play from board. Clears the
// counters and cellShapes itself.
void rebuildShapeModel();

// The update of placeStoneShapes and the copy back of removeStoneShapes for each player (1, 2),
// at the turn's line radius: chosen with the rule, so that a move pays for no choice.
using PlaceStoneFn = void (*)(std::ptrdiff_t index, ShapeUndo& undo);
using RemoveStoneFn = void (*)(std::ptrdiff_t index, const ShapeUndo& undo);
extern PlaceStoneFn placeStoneFor[3];
extern RemoveStoneFn removeStoneFor[3];
using CountStonesFn = void (*)(std::ptrdiff_t index, int32_t (&counts)[3][SHAPE_TYPE_COUNT]);
extern CountStonesFn countStonesAfterFor[3];

// Brings codes, shapes and counters up to date after board[index] changed from empty to player,
// saving what it overwrites in undo; removeStoneShapes puts that back once the player's stone has
// left the cell again.
inline void placeStoneShapes(int index, int player, ShapeUndo& undo) {
    placeStoneFor[player](index, undo);
}
inline void removeStoneShapes(int index, int player, const ShapeUndo& undo) {
    removeStoneFor[player](index, undo);
}

// The calling thread's codes, shapes and counters, copied out and onto another thread's model.
struct ShapeModelCopy {
    uint32_t packedCodes[4][BOARD_CELLS];
    uint8_t cellShapes[3][BOARD_CELLS][4];
    int32_t stoneShapeCount[3][SHAPE_TYPE_COUNT];
    int32_t emptyShapeCount[3][SHAPE_TYPE_COUNT];
};
void copyShapeModel(ShapeModelCopy& copy);
void takeShapeModel(const ShapeModelCopy& copy);

// True when codes, shapes and counters equal a fresh computation from board.
bool shapeModelIsConsistent();

}  // namespace lumo
