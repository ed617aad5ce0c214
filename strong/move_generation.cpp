// The strong search's move lists, staged by the threat the side to move must answer: every list
// scored by what a stone makes for the side and stops for the other, best first, without the
// side's forbidden points.
#include "strong/move_generation.h"

#include <algorithm>
#include <bit>

#include "board/forbidden.h"
#include "strong/strong_internal.h"

namespace lumo::strong {

constinit thread_local ScoredCell moveLists[MAX_PLY + 1][MOVE_LIST_CAPACITY]{};

namespace {

// Calls visit(index) for each cell within four of centre on its four lines, centre aside: where
// a shape through centre can lie. The padding keeps every such cell inside the model.
template <typename Visit>
void forEachLineNeighbour(int centre, Visit&& visit) {
    for (int d = 0; d < 4; ++d)
        for (int step = -4; step <= 4; ++step)
            if (step != 0) visit(centre + step * LINE_STEP[d]);
}

// Adds the cell to the five points unless it is there already; two already decide.
void addFivePoint(int index, int (&cells)[2], int& found) {
    if (found == 0 || (found == 1 && cells[0] != index)) cells[found++] = index;
}

// Whether test(index) holds for some candidate; the walk stops at the first.
template <typename Test>
bool anyCandidate(Test&& test) {
    bool found = false;
    forEachCandidateColumn([&](int x, uint32_t rows) {
        const int column = cellIndex(x, 0);
        for (; rows != 0 && !found; rows &= rows - 1) found = test(column + std::countr_zero(rows));
        return !found;
    });
    return found;
}

bool scoredBefore(const ScoredCell& a, const ScoredCell& b) {
    return a.score != b.score ? a.score > b.score : a.index < b.index;
}

// Sorts the scored moves best first and keeps at most `width` of them that the side may play;
// cut, where asked for, tells whether a move the side may play was left out.
int keepBest(int side, ScoredCell* list, int count, int width, bool* cut = nullptr) {
    // Without forbidden points the best `width` are all kept: each move is inserted into the
    // sorted front, and most fall below the last kept one at one comparison.
    if (!hasForbiddenPoints(side)) {
        if (cut != nullptr) *cut = count > width;
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const ScoredCell cell = list[i];
            if (kept == width) {
                if (!scoredBefore(cell, list[width - 1])) continue;
                --kept;
            }
            int j = kept++;
            for (; j > 0 && scoredBefore(cell, list[j - 1]); --j) list[j] = list[j - 1];
            list[j] = cell;
        }
        return kept;
    }
    std::sort(list, list + count, scoredBefore);
    int kept = 0;
    bool leftOut = false;
    for (int i = 0; i < count && !leftOut; ++i) {
        if (isForbiddenFor(side, list[i].index)) continue;
        if (kept == width)
            leftOut = true;
        else
            list[kept++] = list[i];
    }
    if (cut != nullptr) *cut = leftOut;
    return kept;
}

// The node's moves into moveLists[ply], best first, at most `width`: every candidate scored by
// what it makes for the side and stops for the other; against an open three only the cells that
// answer it or make a four. The table's move goes first. The side's forbidden points never go.
int generateMain(int side, int ply, bool mustAnswer, int tableCell, int width, bool& cut) {
    ScoredCell* list = moveLists[ply];
    const int other = opponentOf(side);
    int count = 0;
    forEachCandidate(MOVE_LIST_CAPACITY, [&](int, int, int, std::size_t cell) {
        const int index = static_cast<int>(cell);
        const int32_t attack = threatValue(side, index);
        const int32_t defence = threatValue(other, index);
        if (mustAnswer && attack < THREAT_FOUR && defence < THREAT_FOUR) return;
        const int32_t score = index == tableCell ? INT32_MAX : moveScore(attack, defence);
        list[count++] = {score, index};
    });
    return keepBest(side, list, count, width, &cut);
}

// The side's fours into moveLists[ply], the strongest first, without its forbidden points.
int generateFours(int side, int ply) {
    ScoredCell* list = moveLists[ply];
    int count = 0;
    forEachCandidate(MOVE_LIST_CAPACITY, [&](int, int, int, std::size_t cell) {
        const int index = static_cast<int>(cell);
        if (makesFour(side, index)) list[count++] = {threatValue(side, index), index};
    });
    return keepBest(side, list, count, count);
}

// The cells where side stops the other's open three, those where the other would make a four,
// into moveLists[ply]: the open-four points first, at most QUIESCENCE_BLOCKS, without the side's
// forbidden points.
int generateBlocks(int side, int ply, bool& cut) {
    ScoredCell* list = moveLists[ply];
    const int other = opponentOf(side);
    int count = 0;
    forEachCandidate(MOVE_LIST_CAPACITY, [&](int, int, int, std::size_t cell) {
        const int index = static_cast<int>(cell);
        const int32_t defence = threatValue(other, index);
        if (defence >= THREAT_FOUR) list[count++] = {defence, index};
    });
    return keepBest(side, list, count, parameter(QUIESCENCE_BLOCKS), &cut);
}

// The side's fours on the four lines through the cell, into moveLists[ply], the strongest first,
// without its forbidden points.
int generateFoursAround(int side, int ply, int centre) {
    ScoredCell* list = moveLists[ply];
    int count = 0;
    forEachLineNeighbour(centre, [&](int index) {
        if (board[index] == EMPTY && makesFour(side, index))
            list[count++] = {threatValue(side, index), index};
    });
    return keepBest(side, list, count, count);
}

}  // namespace

// The cells where player completes five (at most two). A five point the search has not met yet
// lies on a line through the last stone, player's own: the four cells either side of it are
// looked at first, and the whole board only when the model counts five lines beyond them.
int fivePoints(int player, int (&cells)[2]) {
    int found = 0;
    const int last = lastStoneCell();
    if (last != 0) {
        int lines = 0;
        forEachLineNeighbour(last, [&](int index) {
            if (board[index] != EMPTY) return;
            const uint8_t* shapes = cellShapes[player][index];
            const int fives = (shapes[0] == SHAPE_FIVE) + (shapes[1] == SHAPE_FIVE) +
                              (shapes[2] == SHAPE_FIVE) + (shapes[3] == SHAPE_FIVE);
            if (fives == 0) return;
            lines += fives;
            addFivePoint(index, cells, found);
        });
        // Every five line the model counts was seen: nothing lies beyond.
        if (lines >= emptyShapeCount[player][SHAPE_FIVE] || found == 2) return found;
        found = 0;
    }
    forEachCandidate(MOVE_LIST_CAPACITY, [&](int, int, int, std::size_t index) {
        if (found < 2 && makesFive(player, static_cast<int>(index)))
            addFivePoint(static_cast<int>(index), cells, found);
    });
    return found;
}

// Whether a stone of player's on some candidate makes two open threes, or a four and an open
// three.
bool hasDoubleThreat(int player) {
    return anyCandidate(
        [&](int index) { return threatValue(player, index) >= THREAT_DOUBLE_THREE; });
}

bool isForbiddenFor(int player, int index) {
    return hasForbiddenPoints(player) && isForbiddenPoint(index);
}

// Whether player can make an open four: the model counts a cell for one, and for renju's Black
// one of them is allowed.
bool canMakeOpenFour(int player) {
    if (emptyShapeCount[player][SHAPE_OPEN_FOUR] == 0) return false;
    if (!hasForbiddenPoints(player)) return true;
    return anyCandidate([&](int index) {
        return anyByteIs(shapeWord(cellShapes[player][index]), SHAPE_OPEN_FOUR) != 0 &&
               !isForbiddenPoint(index);
    });
}

int generateMoves(MoveStage stage, int side, int ply, const GenerationLimits& limits) {
    bool cut = false;
    int count = 0;
    switch (stage) {
        case MoveStage::ANSWER_OPEN_THREE:
        case MoveStage::MAIN:
            count = generateMain(side, ply, stage == MoveStage::ANSWER_OPEN_THREE, limits.tableCell,
                                 limits.width, cut);
            break;
        case MoveStage::QUIESCENCE_BLOCKS:
            count = generateBlocks(side, ply, cut);
            break;
        case MoveStage::QUIESCENCE_FOURS:
            count = generateFours(side, ply);
            break;
        case MoveStage::CHAIN_FOURS:
            count = generateFoursAround(side, ply, limits.centre);
            break;
    }
    if (limits.cut != nullptr) *limits.cut = cut;
    return count;
}

MoveStage nodeStage(int side) {
    return canMakeOpenFour(opponentOf(side)) ? MoveStage::ANSWER_OPEN_THREE : MoveStage::MAIN;
}

}  // namespace lumo::strong
