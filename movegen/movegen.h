// Move generation and ordering: the forced-move filters, the threat search's local move
// generator, the scoring and sorting of candidate lists, and a lazy picker that hands out a
// node's moves in exactly the sorted order without sorting more than the node asks for.
#pragma once

#include "board/board.h"

namespace lumo {

// Weight of each shape type, for move scores and the static evaluation.
extern const int32_t SHAPE_WEIGHT[SHAPE_TYPE_COUNT];

// Scratch list of the rebuilding filters; its content after a call means nothing.
extern MoveList filterScratch;

// Score of list position i during one orderMoves call.
extern int32_t moveScores[MOVE_LIST_CAPACITY];

// Filters: false leaves the list untouched; true means the list was reduced or rebuilt in place
// (a rebuilt list keeps duplicates and may be empty).
bool filterOwnFive(int side, MoveList& list);
bool filterBlockFive(int side, MoveList& list);
bool filterThreatReplies(int side, MoveList& list);
bool keepFours(int side, MoveList& list);
bool keepFoursAndThrees(int side, MoveList& list);

// Appends the empty candidate cells within four steps of (x, y) along the eight directions that
// the list does not hold yet.
void addNearbyLinePoints(int x, int y, MoveList& list);

// Cuts the list to the forced replies, or sorts it by descending score.
void orderMoves(MoveList& list, int side);
void sortByScore(MoveList& list, int lo, int hi);

}  // namespace lumo
