// What the files of move generation share and no other subsystem uses: the one-pass forced
// replies the picker builds on, the candidate walk and shape word tests of the picker and the
// filters, the move scores and the sort that orderMoves and the lazy picker must run identically.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "movegen/movegen.h"

namespace lumo {

// False when filterOwnFive and filterBlockFive both leave any list untouched. Inline, as every
// node of the search asks.
inline bool fiveRepliesMayApply(int side) {
    return (side == ENGINE || side == OPPONENT) &&
           (emptyShapeCount[side][SHAPE_FIVE] > 0 ||
            emptyShapeCount[opponentOf(side)][SHAPE_FIVE] > 0);
}
// filterThreatReplies applied to what listCandidates would list, in one pass: false, and the
// list untouched, when it does not apply. Inline, as every node of the search asks and most
// find at once that the opponent has no open three; the lists are made out of line.
bool listCandidateThreatReplies(int side, MoveList& list);
inline bool listThreatReplies(int side, MoveList& list) {
    return (side == ENGINE || side == OPPONENT) &&
           emptyShapeCount[opponentOf(side)][SHAPE_OPEN_FOUR] > 0 &&
           listCandidateThreatReplies(side, list);
}

// Sorts positions lo..hi of the list by descending moveScores, the scores moving along.
void sortByScore(MoveList& list, int lo, int hi);

// Score of list position i during one orderMoves call.
extern int32_t moveScores[MOVE_LIST_CAPACITY];

// forEachCandidateColumn's walk with both players' shapes of the column at hand: calls
// visit(x, bits, own, theirs) for each column x (an int16_t) of the candidate area, bits holding
// bit y for each candidate (x, y), own and theirs the column's shapes of the player and of the
// other, until a visit returns false. The column's bits, shapes and x step together, which keeps
// the walks of the picker and of the threat replies in registers.
template <typename Visit>
inline void forEachCandidateColumnShapes(int player, Visit&& visit) {
    const CandidateArea area = candidateArea;
    if (area.minY > area.maxY) return;
    const uint32_t rows = (2u << area.maxY) - (1u << area.minY);
    const uint8_t(*own)[4] = cellShapes[player] + cellIndex(area.minX, 0);
    const uint8_t(*theirs)[4] = cellShapes[opponentOf(player)] + cellIndex(area.minX, 0);
    const uint32_t* columnBits = candidateBits + BOARD_PADDING + area.minX;
    const uint32_t* endBits = candidateBits + BOARD_PADDING + area.maxX + 1;
    for (int16_t x = static_cast<int16_t>(area.minX); columnBits < endBits;
         ++x, ++columnBits, own += BOARD_STRIDE, theirs += BOARD_STRIDE) {
        if (!visit(x, *columnBits >> BOARD_PADDING & rows, own, theirs)) return;
    }
}

// SHAPE_WEIGHT of two shapes at once, by the first shape plus 256 times the second.
constexpr int SHAPE_PAIR_WEIGHTS = SHAPE_TYPE_COUNT * 257;
extern const std::array<int32_t, SHAPE_PAIR_WEIGHTS> SHAPE_PAIR_WEIGHT;

// The score of one move from the side's four line shapes at its cell: the sum of their weights,
// two lines at a time.
inline int32_t shapeScore(const uint8_t* shapes) {
    uint16_t low, high;
    std::memcpy(&low, shapes, sizeof low);
    std::memcpy(&high, shapes + 2, sizeof high);
    return SHAPE_PAIR_WEIGHT[low] + SHAPE_PAIR_WEIGHT[high];
}

// One partition pass of sortByScore over positions lo..hi, on any layout of moves and scores:
// leaves the first position of the right part in iOut and the last of the left part in jOut
// (iOut == jOut when the two parts share a position). Elements gives a cursor at(k) for position
// k, which steps with ++ and --, and score(c), swap(a, b) and position(c) for cursors. The
// picker runs the very same pass on scored moves, so that both sort identically; inline, as the
// picker runs it several times a node.
template <typename Elements>
constexpr void partitionElements(Elements elements, int lo, int hi, int& iOut, int& jOut) {
    // Step 1. The pivot is the middle position's value, copied before anything moves. The
    // scans run on locals, which stores to the scores cannot alias.
    auto i = elements.at(lo);
    auto j = elements.at(hi);
    const int32_t pivot = elements.score(elements.at((lo + hi) / 2));

    // Step 2. Crossing scans, descending; a swap that leaves i == j ends the pass without
    // looking at that position again, so the two parts then share it. Each scan stops at an
    // element an earlier swap placed, so only the step after a swap at lo can take j below lo:
    // the left part is then empty, and the cursor is not moved before the array.
    const auto first = i;
    while (i < j) {
        while (elements.score(i) > pivot) ++i;
        while (elements.score(j) < pivot) --j;
        if (i > j) break;
        elements.swap(i, j);
        ++i;
        if (j == first) {
            iOut = elements.position(i);
            jOut = lo - 1;
            return;
        }
        --j;
    }
    iOut = elements.position(i);
    jOut = elements.position(j);
}

// sortByScore on any layout: positions lo..hi by descending score.
template <typename Elements>
constexpr void sortElements(Elements elements, int lo, int hi) {
    for (;;) {
        int i = 0, j = 0;
        partitionElements(elements, lo, hi, i, j);
        // The right part is finished before the left part starts; when they share a position,
        // this order decides where equal scores end up.
        if (i < hi) sortElements(elements, i, hi);
        if (lo >= j) return;
        hi = j;
    }
}

static_assert(sizeof(ScoredMove) == sizeof(uint64_t), "a scored move is swapped as one word");

// The picker's scored moves: one array steps by pointer, so that a scan keeps no position beside
// it.
struct PackedArray {
    ScoredMove* moves;
    constexpr ScoredMove* at(int k) const { return moves + k; }
    constexpr int32_t score(const ScoredMove* m) const { return m->score; }
    // Whole words, so that the swap moves two words and not a score and a half (std::bit_cast
    // is missing from the browser build's library).
    constexpr void swap(ScoredMove* a, ScoredMove* b) const {
        if (std::is_constant_evaluated()) {
            std::swap(*a, *b);
            return;
        }
        uint64_t wordA, wordB;
        std::memcpy(&wordA, a, sizeof wordA);
        std::memcpy(&wordB, b, sizeof wordB);
        std::memcpy(a, &wordB, sizeof wordB);
        std::memcpy(b, &wordA, sizeof wordA);
    }
    constexpr int position(const ScoredMove* m) const { return static_cast<int>(m - moves); }
};

}  // namespace lumo
