// Forced-move filters: cut a move list down, in place, to the moves that a five, a five to block
// or an open three to answer allow, or to the fours (and open threes) the threat search wants;
// and addNearbyLinePoints, the threat search's local move generator.
#include <algorithm>
#include <bit>
#include <cstring>

#include "movegen/ordering_internal.h"

namespace lumo {

namespace {

MoveList filterScratch;  // the rebuilding filters' scratch; its content after a call means nothing

bool isPlayer(int side) {
    return side == ENGINE || side == OPPONENT;
}

// The player's shapes along the four lines through the move's cell.
const uint8_t* shapesAt(int player, Move m) {
    return cellShapes[player][cellIndex(m.x, m.y)];
}

bool isFour(int shape) {
    return shape == SHAPE_OPEN_FOUR || shape == SHAPE_FOUR;
}
bool isFourOrOpenThree(int shape) {
    return isFour(shape) || shape == SHAPE_OPEN_THREE;
}

static_assert(SHAPE_OPEN_FOUR == 2 && SHAPE_FOUR == 3, "fours differ only in the lowest bit");

bool hasFivePoint(int player) {
    return emptyShapeCount[player][SHAPE_FIVE] > 0;
}
bool hasOpenFourPoint(int player) {
    return emptyShapeCount[player][SHAPE_OPEN_FOUR] > 0;
}

// Reduces the list to its first cell where the player's stone completes five.
bool keepFivePoint(int player, MoveList& list) {
    if (!hasFivePoint(player)) return false;
    for (int i = 0; i < list.count; ++i) {
        if (makesFive(shapesAt(player, list[i]))) {
            list[0] = list[i];
            list.count = 1;
            return true;
        }
    }
    return false;
}

void copyScratchOver(MoveList& list) {
    std::copy_n(filterScratch.moves, filterScratch.count, list.moves);
    list.count = filterScratch.count;
}

// A broken three has a single open-four cell; the opponent's plain-four cells on the same line
// break it too, so they are answers as well. Out of line, as few cells need it: the cells that
// answer keep their registers.
[[gnu::noinline]] void addBreakingPoints(int opponent, int center, int d, MoveList& out) {
    for (int k = -4; k <= 4; ++k) {
        const int p = center + k * LINE_STEP[d];
        if (board[p] == 0 && cellShapes[opponent][p][d] == SHAPE_FOUR) out.add(cellMove(p));
    }
}

// Appends to out the answers that the cell (x, y), where the side's shapes are own and the
// opponent's theirs, gives to the opponent's open threes, and returns how many (cell, direction)
// pairs of the side's fours and the opponent's open fours it answered with. Without OWN_FOURS the
// side has no four anywhere, and its shapes are not looked at. Out of line, and given only what
// the walk has at hand, so that the walk over the cells that answer nothing keeps its registers.
template <bool OWN_FOURS>
[[gnu::noinline]] int addCellReplies(int opponent, int x, int y, const uint8_t* own,
                                     const uint8_t* theirs, MoveList& out) {
    const Move m = {x, y};
    const int openFourCells = emptyShapeCount[opponent][SHAPE_OPEN_FOUR];
    int answered = 0;
    for (int d = 0; d < 4; ++d) {
        // A four of our own wins the tempo back; a stone on the open-four cell stops the three.
        if (OWN_FOURS && isFour(own[d])) {
            out.add(m);
            ++answered;
        }
        if (theirs[d] == SHAPE_OPEN_FOUR) {
            out.add(m);
            ++answered;
            if (openFourCells == 1) addBreakingPoints(opponent, cellIndex(x, y), d, out);
        }
    }
    return answered;
}

// False for most cells, which answer nothing: one word test per side (fours are 2 and 3).
template <bool OWN_FOURS>
bool mayAnswer(const uint8_t* own, const uint8_t* theirs) {
    uint32_t answers = anyByteIs(shapeWord(theirs), SHAPE_OPEN_FOUR);
    if constexpr (OWN_FOURS) answers |= anyByteIs(shapeWord(own) & 0xFEFEFEFEu, SHAPE_OPEN_FOUR);
    return answers != 0;
}

// The answers to the opponent's open threes among the cells that forEachMove visits (the move and
// the side's and the opponent's shapes there), appended to out in visiting order; false, and out
// untouched, when the opponent has no open three. The visit returns whether any (cell, direction)
// pair that answers is left on the board: once none is, the cells still to come answer nothing.
template <typename ForEachMove>
bool collectThreatReplies(int side, MoveList& out, ForEachMove&& forEachMove) {
    if (!isPlayer(side)) return false;
    const int opponent = opponentOf(side);
    if (!hasOpenFourPoint(opponent)) return false;
    const int openFourCells = emptyShapeCount[opponent][SHAPE_OPEN_FOUR];
    const int ownFours = emptyShapeCount[side][SHAPE_OPEN_FOUR] + emptyShapeCount[side][SHAPE_FOUR];
    int answersLeft = openFourCells + ownFours;
    out.count = 0;
    if (ownFours > 0) {
        forEachMove([&](int x, int y, const uint8_t* own, const uint8_t* theirs) {
            if (!mayAnswer<true>(own, theirs)) return true;
            answersLeft -= addCellReplies<true>(opponent, x, y, own, theirs, out);
            return answersLeft > 0;
        });
    } else {
        forEachMove([&](int x, int y, const uint8_t* own, const uint8_t* theirs) {
            if (!mayAnswer<false>(own, theirs)) return true;
            answersLeft -= addCellReplies<false>(opponent, x, y, own, theirs, out);
            return answersLeft > 0;
        });
    }
    return true;
}

// Keeps each move once per line on which its shape passes the test.
template <bool (*keeps)(int)>
bool keepShapes(int side, MoveList& list) {
    filterScratch.count = 0;
    for (int i = 0; i < list.count; ++i) {
        const uint8_t* shapes = shapesAt(side, list[i]);
        for (int d = 0; d < 4; ++d) {
            if (keeps(shapes[d])) filterScratch.add(list[i]);
        }
    }
    copyScratchOver(list);
    return true;
}

// Generation stamps mark the cells a list holds, so that the duplicate test of
// addNearbyLinePoints costs one look-up instead of a scan of the list per point.
uint32_t listedStamp[BOARD_CELLS];
uint32_t currentStamp = 0;

uint32_t nextStamp() {
    if (++currentStamp == 0) {
        std::memset(listedStamp, 0, sizeof listedStamp);
        currentStamp = 1;
    }
    return currentStamp;
}

}  // namespace

bool filterOwnFive(int side, MoveList& list) {
    return isPlayer(side) && keepFivePoint(side, list);
}

bool filterBlockFive(int side, MoveList& list) {
    return isPlayer(side) && keepFivePoint(opponentOf(side), list);
}

bool filterThreatReplies(int side, MoveList& list) {
    const bool applies = collectThreatReplies(side, filterScratch, [&](auto&& visit) {
        for (int i = 0; i < list.count; ++i) {
            const int index = cellIndex(list[i].x, list[i].y);
            visit(list[i].x, list[i].y, cellShapes[side][index],
                  cellShapes[opponentOf(side)][index]);
        }
    });
    if (applies) copyScratchOver(list);
    return applies;
}

bool listCandidateThreatReplies(int side, MoveList& list) {
    return collectThreatReplies(side, list, [side](auto&& visit) {
        forEachCandidateColumnShapes(side, [&](int x, uint32_t bits, auto own, auto theirs) {
            for (; bits != 0; bits &= bits - 1) {
                const int y = std::countr_zero(bits);
                if (!visit(x, y, own[y], theirs[y])) return false;
            }
            return true;
        });
    });
}

bool keepFours(int side, MoveList& list) {
    if (!isPlayer(side)) return false;
    const int32_t* counts = emptyShapeCount[side];
    if (counts[SHAPE_OPEN_FOUR] <= 0 && counts[SHAPE_FOUR] <= 0) return false;
    return keepShapes<isFour>(side, list);
}

bool keepFoursAndThrees(int side, MoveList& list) {
    if (!isPlayer(side)) return false;
    const int32_t* counts = emptyShapeCount[side];
    if (counts[SHAPE_OPEN_FOUR] <= 0 && counts[SHAPE_FOUR] <= 0 && counts[SHAPE_OPEN_THREE] <= 0) {
        return false;
    }
    return keepShapes<isFourOrOpenThree>(side, list);
}

void addNearbyLinePoints(int x, int y, MoveList& list) {
    const uint32_t stamp = nextStamp();
    for (int i = 0; i < list.count; ++i) listedStamp[cellIndex(list[i].x, list[i].y)] = stamp;

    for (int k = 0; k < 8; ++k) {
        const int step = NEIGHBOUR_DX[k] * BOARD_STRIDE + NEIGHBOUR_DY[k];
        int p = cellIndex(x, y);
        // Stones do not stop the walk; the edge of the rectangle in play does. The move is made
        // only for a point that is listed.
        for (int s = 1; s <= 4; ++s) {
            p += step;
            const uint8_t value = board[p];
            if (value == BORDER_CELL) break;
            if (value != 0 || neighbourCount[p] <= 0 || listedStamp[p] == stamp) continue;
            listedStamp[p] = stamp;
            list.add({x + s * NEIGHBOUR_DX[k], y + s * NEIGHBOUR_DY[k]});
        }
    }
}

}  // namespace lumo
