// Move generation and ordering: the forced-move filters, the threat search's local move
// generator, the scoring and sorting of candidate lists, and a lazy picker that hands out a
// node's moves in exactly the sorted order without sorting more than the node asks for, its
// stages named by PickStage.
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

// What nextMove does next, in the order a node meets them. A picker starts in FIRST when the node
// has a previous best move to try, else in BEST, SORTED or LISTED; FIRST goes on to SCORE when the
// other candidates are not scored yet, and BEST always to AFTER_BEST, then SORTED.
enum class PickStage : uint8_t {
    FIRST,       // `first`, the previous level's best move here, goes out ahead of everything
    SCORE,       // `first` is out: the side's candidates are scored now and the sort begins
    BEST,        // the one move of the highest score goes out from position 0 before any sorting
    AFTER_BEST,  // position 0, which BEST left unsorted, is sorted in before position 1 goes out
    SORTED,      // the lazy sort hands out its positions in order, sorting only as far as needed
    LISTED,      // a list cut to the forced replies goes out in its order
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

    PickStage stage;       // what the next call does once the ready positions are out
    PickStage afterFirst;  // the stage that follows FIRST
    bool skipFirst;        // `first` still stands somewhere in the sorted positions: skipped there
    MoveList* list;        // the node's moves, filled by the picker; LISTED hands them out
    int32_t count;         // how many moves there are
    int32_t next;          // position handed out next
    int32_t readyEnd;      // next up to here are sorted positions that go out as they stand
    int32_t side;          // whose candidates they are
    int32_t uniqueBest;    // in BEST: the entry of sorted holding the only highest score
    int32_t forbidden;     // forbidden points left out of the moves (renju's Black only), known
                           // once nextMove has returned false
    Move first;
    int32_t rangeCount;
    Range ranges[RANGE_CAPACITY];
    ScoredMove sorted[MOVE_LIST_CAPACITY];  // the moves and scores, as sorted so far
};

// The one start of a node's picker: the side's candidates, listed into the emptied list as far as
// the node needs them, cut to the forced replies (the side's five, the block of the opponent's,
// the answers to an open three) or else to be sorted by score, with `first` (when it is an
// allowed candidate) ahead of them all. The side's forbidden points never go out;
// picker.forbidden counts them. When no forced reply can cut the list, the moves are scored
// straight into the picker, and only once a move other than a listed `first` is asked for: the
// list is then left empty.
void startMovePicker(MovePicker& picker, MoveList& list, int side, const Move* first);

// Stage SCORE behind nextMove: scores the candidates and begins the lazy sort. The search has
// taken `first` back by then, so the position is the one the picker was started on.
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
    for (;;) {
        const ScoredMove* m = nullptr;
        switch (picker.stage) {
            case PickStage::FIRST:
                picker.stage = picker.afterFirst;
                move = picker.first;
                return true;
            case PickStage::SCORE:
                scorePickerCandidates(picker);
                continue;
            case PickStage::LISTED:
                if (picker.next >= picker.count) return false;
                move = (*picker.list)[picker.next++];
                return true;
            case PickStage::BEST:
                m = &picker.sorted[picker.uniqueBest];
                picker.stage = PickStage::AFTER_BEST;
                break;
            case PickStage::AFTER_BEST:
                if (picker.next >= picker.count) return false;
                settlePickerPosition(picker, 0);
                picker.stage = PickStage::SORTED;
                [[fallthrough]];
            case PickStage::SORTED: {
                if (picker.next >= picker.count) return false;
                const int pending = picker.rangeCount;
                if (pending > 0 && picker.ranges[pending - 1].lo == picker.next)
                    settlePickerPosition(picker, picker.next);
                m = &picker.sorted[picker.next];
                // The positions before the leftmost pending range are final.
                const int left = picker.rangeCount;
                picker.readyEnd = picker.skipFirst ? 0
                                  : left > 0       ? picker.ranges[left - 1].lo
                                                   : picker.count;
                break;
            }
        }
        ++picker.next;
        move = {m->x, m->y};
        if (!picker.skipFirst || !(move == picker.first)) return true;
        picker.skipFirst = false;
    }
}

}  // namespace lumo
