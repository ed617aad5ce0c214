// Lazy move picker: hands out a node's moves in the order orderMoves plus the previous-best rule
// would leave them, partitioning only the leftmost unsorted range when the next position is
// needed, so a node cut off after two children never pays for the full sort, one cut off by a
// move that alone scores highest pays for none, and one cut off by its previous best move does
// not even score the others.
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <utility>

#include "board/forbidden.h"
#include "movegen/ordering_internal.h"

namespace lumo {

namespace {

void pushRange(MovePicker& picker, int lo, int hi) {
    assert(picker.rangeCount < MovePicker::RANGE_CAPACITY && lo < hi);
    picker.ranges[picker.rangeCount++] = {static_cast<int16_t>(lo), static_cast<int16_t>(hi)};
}

// A comparison as 0 (below), 1 (equal) or 2 (above).
constexpr int compareCode(int32_t a, int32_t b) {
    return (a > b) + (a >= b);
}

// Which of three scores compare how: 9, 3 and 1 times the codes of the first against the second,
// the first against the third and the second against the third.
constexpr int tripleKey(int32_t a, int32_t b, int32_t c) {
    return 9 * compareCode(a, b) + 3 * compareCode(a, c) + compareCode(b, c);
}

// Where sortByScore puts three entries, by tripleKey of their scores: two bits per final
// position, lowest first, saying which entry ends there. The sort itself fills the table, on
// every way three scores can compare; the keys no scores make stay 0.
constexpr std::array<uint8_t, 27> TRIPLE_ORDER = [] {
    std::array<uint8_t, 27> orders{};
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t b = 0; b < 3; ++b)
            for (int32_t c = 0; c < 3; ++c) {
                ScoredMove moves[3] = {{a, 0, 0}, {b, 1, 0}, {c, 2, 0}};
                sortElements(PackedArray{moves}, 0, 2);
                orders[tripleKey(a, b, c)] =
                    static_cast<uint8_t>(moves[0].x | moves[1].x << 2 | moves[2].x << 4);
            }
    return orders;
}();

// Sorts three entries as sortByScore would, without a partition pass.
void settleTriple(ScoredMove* entries) {
    const ScoredMove a = entries[0], b = entries[1], c = entries[2];
    const ScoredMove from[3] = {a, b, c};
    const unsigned order = TRIPLE_ORDER[tripleKey(a.score, b.score, c.score)];
    entries[0] = from[order & 3];
    entries[1] = from[order >> 2 & 3];
    entries[2] = from[order >> 4];
}

// Sorts until the position holds its final move: no pending range starts there any more.
// Positions before it are final already, so only the top range can start there. Each step
// partitions that range exactly as sortByScore would and leaves its parts pending. Parts that do
// not overlap are independent, so the left one may be sorted before the right one. Parts that
// share a position are not: the full sort finishes the right part first, which may change the
// shared position, so that position is settled before the left part becomes pending. The stack's
// height stays in a register meanwhile.
}  // namespace

void settlePickerPosition(MovePicker& picker, int position) {
    MovePicker::Range* ranges = picker.ranges;
    int count = picker.rangeCount;
    // The range popped starts at the position: only its end is read.
    const int lo = position;
    while (count > 0 && ranges[count - 1].lo == lo) {
        const int hi = ranges[--count].hi;
        if (hi == lo + 1) {
            // Two positions, the most common range: the pass swaps them unless the first
            // scores higher, and leaves both final.
            ScoredMove* pair = picker.sorted + lo;
            if (pair[1].score >= pair[0].score) std::swap(pair[0], pair[1]);
            continue;
        }
        if (hi == lo + 2) {
            settleTriple(picker.sorted + lo);
            continue;
        }
        int i, j;
        partitionElements(PackedArray{picker.sorted}, lo, hi, i, j);
        if (i < hi) ranges[count++] = {static_cast<int16_t>(i), static_cast<int16_t>(hi)};
        if (lo < j) {
            if (j == i) {
                picker.rangeCount = count;
                settlePickerPosition(picker, i);
                count = picker.rangeCount;
            }
            ranges[count++] = {static_cast<int16_t>(lo), static_cast<int16_t>(j)};
        }
        assert(count <= MovePicker::RANGE_CAPACITY);
    }
    picker.rangeCount = count;
}

namespace {

// The previous-best rule on a list in filter order: the first occurrence of the move goes to
// the front and the entries before it move one place back.
void moveToFront(MoveList& list, Move move) {
    for (int i = 0; i < list.count; ++i) {
        if (list[i] == move) {
            for (int k = i; k > 0; --k) list[k] = list[k - 1];
            list[0] = move;
            return;
        }
    }
}

bool listHolds(const MoveList& list, Move move) {
    for (int i = 0; i < list.count; ++i) {
        if (list[i] == move) return true;
    }
    return false;
}

// Follows the scores of a list as they are written: which entry alone holds the highest.
struct UniqueBest {
    int32_t best = INT32_MIN;
    int32_t at = -1;  // -1 when no entry or several hold the highest score

    void see(int i, int32_t score) {
        if (score > best) {
            best = score;
            at = i;
        } else if (score == best) {
            at = -1;
        }
    }
};

// A fresh picker over the list for the side, nothing handed out, nothing left out yet.
void resetPicker(MovePicker& picker, MoveList& list, int side) {
    picker.list = &list;
    picker.side = side;
    picker.next = 0;
    picker.readyEnd = 0;
    picker.rangeCount = 0;
    picker.skipFirst = false;
    picker.forbidden = 0;
}

// Begins the lazy sort of the count scored moves in picker.sorted. Most nodes are cut off by the
// first sorted move: when one score is the highest, that move is position 0 of any sort, so it
// goes out (BEST) before any partitioning is paid.
void beginSort(MovePicker& picker, int count, const UniqueBest& unique) {
    picker.count = count;
    picker.readyEnd = 0;
    picker.rangeCount = 0;
    if (count > 1) pushRange(picker, 0, count - 1);
    picker.uniqueBest = unique.at;
    picker.stage = unique.at >= 0 ? PickStage::BEST : PickStage::SORTED;
}

// `first` goes out before the stage the picker is in, and is skipped where the sort puts it
// (sorted lists hold every cell at most once).
void putFirstAhead(MovePicker& picker, Move first) {
    picker.first = first;
    picker.afterFirst = picker.stage;
    picker.stage = PickStage::FIRST;
    picker.skipFirst = true;
}

// A list cut to the forced replies, the side's forbidden points taken out, handed out in its
// order with the previous-best rule.
void pickForced(MovePicker& picker, MoveList& list, int side, const Move* first) {
    picker.forbidden = removeForbiddenPoints(side, list);
    if (first != nullptr) moveToFront(list, *first);
    picker.count = list.count;
    picker.stage = PickStage::LISTED;
}

ScoredMove scoredMove(Move m, int32_t score) {
    return {score, static_cast<int16_t>(m.x), static_cast<int16_t>(m.y)};
}

// Every candidate of the side scored into sorted in listCandidates order (no board has more
// candidates than the list has room for), following which entry alone holds the highest score;
// returns how many. A score that does not reach the best so far, by far the most common, costs
// one comparison.
int scoreEveryCandidate(int side, ScoredMove* sorted, UniqueBest& unique) {
    ScoredMove* entry = sorted;
    const ScoredMove* bestEntry = nullptr;
    int32_t best = INT32_MIN;
    forEachCandidateColumnShapes(side, [&](int16_t x, uint32_t bits, auto shapes, auto) {
        for (; bits != 0; bits &= bits - 1) {
            const int y = std::countr_zero(bits);
            const int32_t score = shapeScore(shapes[y]);
            *entry = {score, x, static_cast<int16_t>(y)};
            if (score >= best) [[unlikely]] {
                bestEntry = score > best ? entry : nullptr;
                best = score;
            }
            ++entry;
        }
        return true;
    });
    unique.best = best;
    unique.at = bestEntry != nullptr ? static_cast<int32_t>(bestEntry - sorted) : -1;
    return static_cast<int>(entry - sorted);
}

// Nothing can cut the list: the side's candidates scored into picker.sorted in listCandidates
// order and the lazy sort begun over them. With SKIP_FORBIDDEN the side's forbidden points are
// left out as they are found.
template <bool SKIP_FORBIDDEN>
void scoreCandidates(MovePicker& picker) {
    UniqueBest unique;
    if constexpr (!SKIP_FORBIDDEN) {
        beginSort(picker, scoreEveryCandidate(picker.side, picker.sorted, unique), unique);
    } else {
        const uint8_t(*shapes)[4] = cellShapes[picker.side];
        ScoredMove* sorted = picker.sorted;
        int count = 0;
        const int listed =
            forEachCandidate(MOVE_LIST_CAPACITY, [&](int, int x, int y, std::size_t index) {
                if (isForbiddenPoint(static_cast<int>(index))) return;
                const int32_t score = shapeScore(shapes[index]);
                sorted[count] = {score, static_cast<int16_t>(x), static_cast<int16_t>(y)};
                unique.see(count++, score);
            });
        beginSort(picker, count, unique);
        picker.forbidden = listed - count;
    }
}

// The full list would hold `first` exactly when it is an allowed candidate. It then goes out
// first, and most such nodes are cut off by it: the other candidates are scored (SCORE) only when
// the node asks for a second move, on the same position, as the search has taken `first` back.
void pickScoredCandidates(MovePicker& picker, const Move* first) {
    const int side = picker.side;
    const bool skipForbidden = hasForbiddenPoints(side);
    const bool holdsFirst = first != nullptr && isCandidate(*first) &&
                            !(skipForbidden && isForbiddenPoint(cellIndex(first->x, first->y)));
    if (holdsFirst) {
        picker.count = 0;
        picker.stage = PickStage::SCORE;
        putFirstAhead(picker, *first);
    } else if (skipForbidden) {
        scoreCandidates<true>(picker);
    } else {
        scoreCandidates<false>(picker);
    }
}

// The first candidate on which the player's stone completes five, as keepFivePoint would find it
// in the listed candidates; false when none is.
bool firstFivePoint(int player, Move& move) {
    bool found = false;
    forEachCandidateColumnShapes(player, [&](int x, uint32_t bits, auto shapes, auto) {
        for (; bits != 0; bits &= bits - 1) {
            const int y = std::countr_zero(bits);
            if (makesFive(shapes[y])) {
                move = {x, y};
                found = true;
                return false;
            }
        }
        return true;
    });
    return found;
}

// The listed candidates, cut to the forced replies or scored and sorted, the side's forbidden
// points taken out either way.
void pickFromList(MovePicker& picker, MoveList& list, int side, const Move* first) {
    if (filterOwnFive(side, list) || filterBlockFive(side, list) ||
        filterThreatReplies(side, list)) {
        pickForced(picker, list, side, first);
        return;
    }
    picker.forbidden = removeForbiddenPoints(side, list);
    const uint8_t(*shapes)[4] = cellShapes[side];
    UniqueBest unique;
    for (int i = 0; i < list.count; ++i) {
        const int32_t score = shapeScore(shapes[cellIndex(list[i].x, list[i].y)]);
        picker.sorted[i] = scoredMove(list[i], score);
        unique.see(i, score);
    }
    beginSort(picker, list.count, unique);
    if (first != nullptr && listHolds(list, *first)) putFirstAhead(picker, *first);
}

}  // namespace

void startSortedPicker(MovePicker& picker, MoveList& list, const int32_t* scores,
                       const Move* first) {
    resetPicker(picker, list, 0);
    UniqueBest unique;
    for (int i = 0; i < list.count; ++i) {
        picker.sorted[i] = scoredMove(list[i], scores[i]);
        unique.see(i, scores[i]);
    }
    beginSort(picker, list.count, unique);
    if (first != nullptr && listHolds(list, *first)) putFirstAhead(picker, *first);
}

void startMovePicker(MovePicker& picker, MoveList& list, int side, const Move* first) {
    resetPicker(picker, list, side);
    list.count = 0;
    if (fiveRepliesMayApply(side)) {
        // The side's own five comes first, then the block of the opponent's: a five point found
        // among the candidates is the whole list, without listing the rest.
        const int fiver = emptyShapeCount[side][SHAPE_FIVE] > 0 ? side : opponentOf(side);
        Move five;
        if (firstFivePoint(fiver, five)) {
            list.add(five);
            pickForced(picker, list, side, first);
            return;
        }
        listCandidates(list);
        pickFromList(picker, list, side, first);
        return;
    }
    if (listThreatReplies(side, list)) {
        pickForced(picker, list, side, first);
        return;
    }
    pickScoredCandidates(picker, first);
}

void scorePickerCandidates(MovePicker& picker) {
    if (hasForbiddenPoints(picker.side)) {
        scoreCandidates<true>(picker);
    } else {
        scoreCandidates<false>(picker);
    }
}

}  // namespace lumo
