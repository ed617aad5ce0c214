// Move generation and ordering: the forced-move filters, the threat search's local move
// generator, the scoring and sorting of candidate lists, and a lazy picker that hands out a
// node's moves in exactly the sorted order without sorting more than the node asks for.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace lumo {

// Weight of each shape type, for move scores and the static evaluation.
extern const int32_t SHAPE_WEIGHT[SHAPE_TYPE_COUNT];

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

// A move and its score in eight bytes, so that the picker's sort moves one word per element.
struct ScoredMove {
    int32_t score;
    int16_t x, y;
};

// Hands out a node's moves one at a time in exactly the order that orderMoves, followed by
// moving `first` to the front when the list holds it, would leave them; sorts only as far
// as the node asks. Lives on the caller's stack; nothing is allocated. Its fields are public as
// the design's records are, but only move generation reads or writes them: a search creates a
// picker, starts it and calls nextMove, nothing else.
struct MovePicker {
    // Ranges of positions not yet sorted, disjoint, each at least two long; leftmost on top.
    struct Range {
        int16_t lo, hi;
    };
    static constexpr int RANGE_CAPACITY = MOVE_LIST_CAPACITY / 2;

    MoveList* list;      // the node's moves when they are handed out in list order
    int32_t count;       // how many moves there are
    int32_t next;        // position handed out next
    int32_t readyEnd;    // next up to here are sorted positions that go out as they stand
    bool lazySort;       // positions come from the lazy sort, not in list order
    bool firstPending;   // `first` is due before any list position
    bool skipFirst;      // `first` still stands somewhere in the sorted positions
    bool zeroUnsorted;   // position 0 went out as the unique best before the sort reached it
    bool scoringDue;     // the side's candidates are scored only once `first` has gone out
    int32_t side;        // whose candidates they are
    int32_t uniqueBest;  // entry of sorted holding the only highest score, or -1
    int32_t forbidden;   // forbidden points left out of the moves (renju's Black only), known
                         // once nextMove has returned false
    Move first;
    int32_t rangeCount;
    Range ranges[RANGE_CAPACITY];
    ScoredMove sorted[MOVE_LIST_CAPACITY];  // the list's moves and scores, as sorted so far
};

// The side's forbidden points never go out; picker.forbidden counts them.
void startMovePicker(MovePicker& picker, MoveList& list, int side, const Move* first);

// As listCandidates into the emptied list followed by startMovePicker. When no forced reply can
// cut the list, the moves are scored as they are listed, straight into the picker, and only once
// a move other than a listed `first` is asked for: the list is then left empty.
void startCandidatePicker(MovePicker& picker, MoveList& list, int side, const Move* first);

// The step behind nextMove once `first` has gone out ahead of candidates not yet scored: scores
// them and starts the lazy sort. The search has taken `first` back by then, so the position is
// the one the picker was started on.
void scorePickerCandidates(MovePicker& picker);

// The lazy sort's step behind nextMove: sorts until the position holds its final move, position
// 0 after the unique best went out unsorted, or the position due next once a pending range
// starts there.
void settlePickerPosition(MovePicker& picker, int position);

// False when no move is left. Inline, as the search calls it for every move it tries.
inline bool nextMove(MovePicker& picker, Move& move) {
    // The short way, for most moves past the first: a final position with nothing else due.
    if (picker.next < picker.readyEnd) {
        const ScoredMove& m = picker.sorted[picker.next++];
        move = {m.x, m.y};
        return true;
    }
    if (picker.firstPending) {
        picker.firstPending = false;
        move = picker.first;
        return true;
    }
    for (;;) {
        if (picker.next >= picker.count) {
            if (!picker.scoringDue) return false;
            scorePickerCandidates(picker);
            if (picker.next >= picker.count) return false;
        }
        if (picker.lazySort) {
            const ScoredMove* m = nullptr;
            if (picker.next == 0 && picker.uniqueBest >= 0) {
                m = &picker.sorted[picker.uniqueBest];
                picker.zeroUnsorted = true;
            } else {
                if (picker.zeroUnsorted) settlePickerPosition(picker, 0);
                picker.zeroUnsorted = false;
                if (picker.rangeCount > 0 && picker.ranges[picker.rangeCount - 1].lo == picker.next)
                    settlePickerPosition(picker, picker.next);
                m = &picker.sorted[picker.next];
                // The positions before the leftmost pending range are final.
                const int pending = picker.rangeCount;
                picker.readyEnd = picker.skipFirst ? 0
                                  : pending > 0    ? picker.ranges[pending - 1].lo
                                                   : picker.count;
            }
            ++picker.next;
            move = {m->x, m->y};
        } else {
            move = (*picker.list)[picker.next++];
        }
        if (!picker.skipFirst || !(move == picker.first)) return true;
        picker.skipFirst = false;
    }
}

}  // namespace lumo
