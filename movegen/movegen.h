// Move generation and ordering: the forced-move filters, the threat search's local move
// generator, the scoring and sorting of candidate lists, and a lazy picker that hands out a
// node's moves in exactly the sorted order without sorting more than the node asks for.
#pragma once

#include <array>
#include <cstring>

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

// False when filterOwnFive and filterBlockFive both leave any list untouched.
bool fiveRepliesMayApply(int side);
// filterThreatReplies applied to what listCandidates would list, in one pass: false, and the
// list untouched, when it does not apply.
bool listThreatReplies(int side, MoveList& list);

// Appends the empty candidate cells within four steps of (x, y) along the eight directions that
// the list does not hold yet.
void addNearbyLinePoints(int x, int y, MoveList& list);

// Cuts the list to the forced replies, or sorts it by descending score.
void orderMoves(MoveList& list, int side);
void sortByScore(MoveList& list, int lo, int hi);

// Sum of the side's shape weights over the four lines through each move: scores[i] for list[i].
void scoreMoves(const MoveList& list, int side, int32_t* scores);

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

// A move and its score in eight bytes, so that the picker's sort moves one word per element.
struct ScoredMove {
    int32_t score;
    int16_t x, y;
};

// One partition pass of sortByScore over positions lo..hi of moves and scores: leaves the first
// position of the right part in i and the last of the left part in j (i == j when the two parts
// share a position). The second form, the picker's, runs the very same pass on scored moves,
// so that both sort identically.
void partitionByScore(Move* moves, int32_t* scores, int lo, int hi, int& i, int& j);
void partitionByScore(ScoredMove* moves, int lo, int hi, int& i, int& j);

// Hands out a node's moves one at a time in exactly the order that orderMoves, followed by
// moving `first` to the front when the list holds it, would leave them; sorts only as far
// as the node asks. Lives on the caller's stack; nothing is allocated.
struct MovePicker {
    // Ranges of positions not yet sorted, disjoint, each at least two long; leftmost on top.
    struct Range {
        int16_t lo, hi;
    };
    static constexpr int RANGE_CAPACITY = MOVE_LIST_CAPACITY / 2;

    MoveList* list;      // the node's moves when they are handed out in list order
    int32_t count;       // how many moves there are
    int32_t next;        // position handed out next
    bool lazySort;       // positions come from the lazy sort, not in list order
    bool firstPending;   // `first` is due before any list position
    bool skipFirst;      // `first` still stands somewhere in the sorted positions
    bool zeroUnsorted;   // position 0 went out as the unique best before the sort reached it
    int32_t uniqueBest;  // entry of sorted holding the only highest score, or -1
    Move first;
    int32_t rangeCount;
    Range ranges[RANGE_CAPACITY];
    ScoredMove sorted[MOVE_LIST_CAPACITY];  // the list's moves and scores, as sorted so far
};

void startMovePicker(MovePicker& picker, MoveList& list, int side, const Move* first);

// As listCandidates into the emptied list followed by startMovePicker. When no forced reply can
// cut the list, the moves are scored as they are listed, straight into the picker: the list is
// then left empty.
void startCandidatePicker(MovePicker& picker, MoveList& list, int side, const Move* first);
bool nextMove(MovePicker& picker, Move& move);  // false when no move is left

// Starts the lazy sort of the list by the given scores, scores[i] for list[i] (what
// startMovePicker does after scoring an unfiltered list).
void startSortedPicker(MovePicker& picker, MoveList& list, const int32_t* scores,
                       const Move* first);

}  // namespace lumo
