// Move ordering and the lazy picker: the exact order of equal scores, orderMoves on small
// fixtures, and the picker's sequence against the full sort on random scores and real positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench_run.h"
#include "board/forbidden.h"
#include "movegen/ordering_internal.h"
#include "support/movegen_fixture.h"
#include "support/seams.h"

namespace lumo {
namespace {

// Moves standing for list positions, so an order reads as the positions it came from.
Move positionMove(int i) {
    return {i, 0};
}

MoveList positionList(int count) {
    MoveList list;
    for (int i = 0; i < count; ++i) list.add(positionMove(i));
    return list;
}

std::vector<Move> pickAll(MovePicker& picker) {
    std::vector<Move> moves;
    Move m;
    while (nextMove(picker, m)) moves.push_back(m);
    return moves;
}

// As the search draws them: each move is made and taken back before the next is asked for.
std::vector<Move> pickAllPlaying(MovePicker& picker, int side) {
    std::vector<Move> moves;
    Move m;
    while (nextMove(picker, m)) {
        moves.push_back(m);
        makeMove(m.x, m.y, side);
        unmakeMove(m.x, m.y, side);
    }
    return moves;
}

// The full sort of the scores, then `first` to the front if listed.
std::vector<Move> sortedOrder(const std::vector<int32_t>& scores, const Move* first) {
    MoveList list = positionList(static_cast<int>(scores.size()));
    std::copy(scores.begin(), scores.end(), moveScores);
    sortByScore(list, 0, list.count - 1);
    std::vector<Move> order = movesOf(list);
    auto it = first ? std::find(order.begin(), order.end(), *first) : order.end();
    if (it != order.end()) std::rotate(order.begin(), it, it + 1);
    return order;
}

std::vector<Move> pickedOrder(const std::vector<int32_t>& scores, const Move* first) {
    MoveList list = positionList(static_cast<int>(scores.size()));
    MovePicker picker;
    startSortedPicker(picker, list, scores.data(), first);
    return pickAll(picker);
}

struct SortCase {
    std::vector<int32_t> scores;
    std::vector<int> order;  // list positions, best first
};

const SortCase SORT_CASES[] = {
    {{}, {}},
    {{7}, {0}},
    {{5, 5}, {1, 0}},
    {{5, 5, 5}, {0, 2, 1}},
    {{5, 5, 5, 5}, {2, 3, 0, 1}},
    {{5, 5, 5, 5, 5}, {4, 2, 3, 0, 1}},
    {{10, 90, 90, 10}, {1, 2, 3, 0}},
    {{80, 90, 80, 90, 80}, {1, 3, 4, 0, 2}},
};

TEST(OrderingTest, EqualScoresLandWhereTheQuicksortPutsThem) {
    for (const SortCase& c : SORT_CASES) {
        std::vector<Move> expected;
        for (int i : c.order) expected.push_back(positionMove(i));
        SCOPED_TRACE(testing::PrintToString(c.scores));
        EXPECT_EQ(sortedOrder(c.scores, nullptr), expected);
        EXPECT_EQ(pickedOrder(c.scores, nullptr), expected);
    }
}

TEST(OrderingTest, PickerMatchesTheFullSortOnRandomScores) {
    std::mt19937 random(12345);
    for (int length = 0; length <= 150; ++length) {
        for (int distinct : {1, 2, 3, 5, 40}) {
            std::vector<int32_t> scores(length);
            for (int32_t& s : scores) s = static_cast<int32_t>(random() % distinct) * 10;
            const Move listed = positionMove(length > 0 ? static_cast<int>(random() % length) : 0);
            const Move absent = positionMove(length);
            SCOPED_TRACE(testing::PrintToString(scores));
            for (const Move* first : {static_cast<const Move*>(nullptr), &listed, &absent}) {
                ASSERT_EQ(pickedOrder(scores, first), sortedOrder(scores, first));
            }
        }
    }
}

TEST(OrderingTest, OrderMovesScoresTheSidesShapes) {
    // Player 1's open three: (7,8) makes an open four (10000) and an open one on the other
    // three lines; the two corners make a one on three lines each.
    setUpBoard(15, {{7, 5, 1}, {7, 6, 1}, {7, 7, 1}});
    MoveList list = listOf({{0, 0}, {7, 8}, {14, 14}});
    orderMoves(list, 1);
    EXPECT_EQ(movesOf(list), (std::vector<Move>{{7, 8}, {14, 14}, {0, 0}}));
    EXPECT_EQ(std::vector<int32_t>(moveScores, moveScores + 3),
              (std::vector<int32_t>{10075, 30, 30}));

    // Player 2 must answer the open three: the filter's list, unsorted.
    list = listOf({{0, 0}, {7, 8}, {14, 14}, {7, 4}});
    orderMoves(list, 2);
    EXPECT_EQ(movesOf(list), (std::vector<Move>{{7, 8}, {7, 4}}));
}

TEST(OrderingTest, OrderMovesTakesTheFirstFivePointBeforeBlocking) {
    // Both players have four in a row; the side to move completes its own five, the first one
    // its list holds.
    setUpBoard(15, {{3, 3, 1},
                    {3, 4, 1},
                    {3, 5, 1},
                    {3, 6, 1},
                    {10, 3, 2},
                    {10, 4, 2},
                    {10, 5, 2},
                    {10, 6, 2}});
    MoveList list = listOf({{10, 7}, {3, 7}, {0, 0}, {3, 2}});
    orderMoves(list, 1);
    EXPECT_EQ(movesOf(list), (std::vector<Move>{{3, 7}}));
    list = listOf({{3, 7}, {10, 7}, {10, 2}});
    orderMoves(list, 2);
    EXPECT_EQ(movesOf(list), (std::vector<Move>{{10, 7}}));
}

// Middle games of real engine games and the bench's positions.
std::vector<BenchPosition> realPositions() {
    std::vector<BenchPosition> positions;
    std::string error;
    for (const char* path : {LUMO_TEST_POSITIONS, LUMO_BENCH_POSITIONS})
        EXPECT_TRUE(readBenchPositions(path, positions, error)) << error;
    return positions;
}

TEST(OrderingTest, PickerMatchesOrderMovesOnRealPositions) {
    const std::vector<BenchPosition> positions = realPositions();
    ASSERT_GT(positions.size(), 70u);
    int filtered = 0;
    for (const BenchPosition& position : positions) {
        loadBoard(position.rows, position.size);
        MoveList candidates;
        listCandidates(candidates);
        for (int side : {1, 2}) {
            SCOPED_TRACE(testing::Message() << position.name << " side " << side);
            MoveList ordered = candidates;
            orderMoves(ordered, side);
            filtered += ordered.count != candidates.count;
            const int last = std::max(ordered.count - 1, 0);  // a forced list may be empty
            const Move listed[] = {ordered[0], ordered[last / 2], ordered[last], {-1, -1}};
            for (const Move* first : {static_cast<const Move*>(nullptr), &listed[0], &listed[1],
                                      &listed[2], &listed[3]}) {
                std::vector<Move> expected = movesOf(ordered);
                auto it =
                    first ? std::find(expected.begin(), expected.end(), *first) : expected.end();
                if (it != expected.end()) std::rotate(expected.begin(), it, it + 1);
                MovePicker picker;
                MoveList listed;  // listed by the picker itself, scored on the way when unforced
                listed.count = 7;
                startMovePicker(picker, listed, side, first);
                ASSERT_EQ(pickAllPlaying(picker, side), expected);
            }
        }
    }
    EXPECT_GT(filtered, 0);  // some positions force the reply, so both picker paths ran
}

// Under renju Black's forbidden points are left out of a forced list, and out of an unforced
// one before it is sorted, whichever path the picker takes; White's moves are untouched.
TEST(OrderingTest, RenjuPickerLeavesOutBlacksForbiddenPoints) {
    int forbiddenSeen = 0;
    for (const BenchPosition& position : realPositions()) {
        for (int black : {ENGINE, OPPONENT}) {
            setGameRule(RENJU, black);
            loadBoard(position.rows, position.size);
            MoveList candidates;
            listCandidates(candidates);
            for (int side : {ENGINE, OPPONENT}) {
                SCOPED_TRACE(testing::Message() << position.name << " black " << black);
                MoveList ordered = candidates;
                const bool forced = filterOwnFive(side, ordered) ||
                                    filterBlockFive(side, ordered) ||
                                    filterThreatReplies(side, ordered);
                const int dropped = removeForbiddenPoints(side, ordered);
                if (!forced) orderMoves(ordered, side);
                if (side != black) {
                    EXPECT_EQ(dropped, 0);
                }
                forbiddenSeen += dropped;
                const std::vector<Move> expected = movesOf(ordered);
                MovePicker picker;
                MoveList listed;
                startMovePicker(picker, listed, side, nullptr);
                EXPECT_EQ(picker.forbidden, dropped);
                ASSERT_EQ(pickAll(picker), expected);
                if (expected.empty()) continue;
                // A previous best goes out before the rest is even scored; the count of
                // forbidden points is still the whole list's.
                const Move first = expected.back();
                std::vector<Move> firstToFront = expected;
                auto it = std::find(firstToFront.begin(), firstToFront.end(), first);
                std::rotate(firstToFront.begin(), it, it + 1);
                startMovePicker(picker, listed, side, &first);
                ASSERT_EQ(pickAllPlaying(picker, side), firstToFront);
                EXPECT_EQ(picker.forbidden, dropped);
            }
        }
    }
    setGameRule(FREESTYLE, ENGINE);
    EXPECT_GT(forbiddenSeen, 0);
}

}  // namespace
}  // namespace lumo
