// TEMPORARY stand-in for move ordering until the real one lands. Delete with the real movegen/.
#include "movegen/movegen.h"

namespace lumo {

const int32_t SHAPE_WEIGHT[SHAPE_TYPE_COUNT] = {0,      100000, 10000, 80, 90,
                                                 40,     50,     20,    25, 10};
MoveList filterScratch;
int32_t moveScores[MOVE_LIST_CAPACITY];

bool filterOwnFive(int, MoveList&) { return false; }
bool filterBlockFive(int, MoveList&) { return false; }
bool filterThreatReplies(int, MoveList&) { return false; }
bool keepFours(int, MoveList&) { return false; }
bool keepFoursAndThrees(int, MoveList&) { return false; }
void addNearbyLinePoints(int, int, MoveList&) {}
void orderMoves(MoveList&, int) {}
void sortByScore(MoveList&, int, int) {}

}  // namespace lumo
