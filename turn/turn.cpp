// The state one turn shares between the turn driver and the searches, and the lose points' owner.
#include <cassert>
#include <cstring>

#include "turn/turn.h"

namespace lumo {

int32_t turnTimeLimit = 0;
int32_t searchTimeLimit = 0;
int32_t comboTimeLimit = 0;
int64_t turnDeadline = NO_DEADLINE;

MoveList rootMoves;

namespace {

bool losePoints[MAX_BOARD_SIZE][MAX_BOARD_SIZE];  // by [x][y]
int marked = 0;                                   // cells set in losePoints

}  // namespace

void clearLosePoints() {
    std::memset(losePoints, 0, sizeof losePoints);
    marked = 0;
}

bool isLosePoint(Move move) {
    assert(move.x >= 0 && move.y >= 0 && move.x < MAX_BOARD_SIZE && move.y < MAX_BOARD_SIZE);
    return losePoints[move.x][move.y];
}

void markLosePoint(Move move) {
    assert(move.x >= 0 && move.y >= 0 && move.x < MAX_BOARD_SIZE && move.y < MAX_BOARD_SIZE);
    if (losePoints[move.x][move.y]) return;
    losePoints[move.x][move.y] = true;
    ++marked;
}

int losePointCount() {
    return marked;
}

}  // namespace lumo
