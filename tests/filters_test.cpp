// Forced-move filters and the local move generator on small board fixtures: when each filter
// applies, what it keeps and in which order, duplicates, board edges and the list capacity.
#include <gtest/gtest.h>

#include "movegen/movegen.h"
#include "support/movegen_fixture.h"

namespace lumo {
namespace {

using Filter = bool (*)(int, MoveList&);

struct FilterCase {
    const char* name;
    std::vector<Stone> stones;
    Filter filter;
    int side;
    std::vector<Move> input;
    bool applies;
    std::vector<Move> expected;  // the input itself when the filter does not apply
};

// Player 1 can complete five at (3,2) and (3,7), player 2 at (10,2) and (10,7).
const std::vector<Stone> TWO_FOURS = {{3, 3, 1},  {3, 4, 1},  {3, 5, 1},  {3, 6, 1},
                                      {10, 3, 2}, {10, 4, 2}, {10, 5, 2}, {10, 6, 2}};

// Player 2's straight open three: open-four cells (7,4) and (7,8). Player 1's open three on
// x gives it the four cells (0,10), (1,10), (5,10) and (6,10).
const std::vector<Stone> STRAIGHT_THREE = {{7, 5, 2},  {7, 6, 2},  {7, 7, 2},
                                           {2, 10, 1}, {3, 10, 1}, {4, 10, 1}};

// Player 2's broken three: the single open-four cell (7,7); (7,4) and (7,9) break it as well.
const std::vector<Stone> BROKEN_THREE = {{7, 5, 2}, {7, 6, 2}, {7, 8, 2}};

// The same at the edge: open-four cell (3,7), breaking cells (0,7) and (5,7).
const std::vector<Stone> EDGE_BROKEN_THREE = {{1, 7, 2}, {2, 7, 2}, {4, 7, 2}};

// Player 1: (5,5) makes a four along y and along x, (5,4) a four along y, (10,12) an open
// three, (12,4) a five and nothing else. Player 2 has only blocking stones.
const std::vector<Stone> FOURS = {{5, 6, 1},  {5, 7, 1},  {5, 8, 1},  {5, 9, 2},   {6, 5, 1},
                                  {7, 5, 1},  {8, 5, 1},  {9, 5, 2},  {10, 10, 1}, {10, 11, 1},
                                  {12, 0, 1}, {12, 1, 1}, {12, 2, 1}, {12, 3, 1}};

// clang-format off
const FilterCase FILTER_CASES[] = {
    {"own five: first in list order wins", TWO_FOURS, filterOwnFive, 1,
     {{0, 0}, {3, 7}, {3, 2}}, true, {{3, 7}}},
    {"own five: five point not listed", TWO_FOURS, filterOwnFive, 1,
     {{0, 0}, {10, 2}}, false, {}},
    {"own five: no player", TWO_FOURS, filterOwnFive, 0,
     {{3, 7}}, false, {}},
    {"block five: opponent's point first in list order", TWO_FOURS, filterBlockFive, 1,
     {{0, 0}, {3, 2}, {10, 7}, {10, 2}}, true, {{10, 7}}},
    {"block five: seen from player 2", TWO_FOURS, filterBlockFive, 2,
     {{10, 2}, {3, 2}}, true, {{3, 2}}},
    {"block five: no player", TWO_FOURS, filterBlockFive, 0,
     {{3, 2}}, false, {}},
    {"threat replies: own fours and both open-four cells, no extra points", STRAIGHT_THREE,
     filterThreatReplies, 1,
     {{0, 0}, {7, 4}, {1, 10}, {7, 3}, {7, 8}, {6, 10}, {7, 9}, {0, 10}}, true,
     {{7, 4}, {1, 10}, {7, 8}, {6, 10}, {0, 10}}},
    {"threat replies: open-four cells not listed", STRAIGHT_THREE, filterThreatReplies, 1,
     {{0, 0}, {1, 1}}, true, {}},
    {"threat replies: opponent has no open three", BROKEN_THREE, filterThreatReplies, 2,
     {{7, 7}, {7, 4}}, false, {}},
    {"threat replies: broken three adds its breaking points after its cell", BROKEN_THREE,
     filterThreatReplies, 1,
     {{0, 0}, {7, 9}, {7, 7}, {7, 4}}, true, {{7, 7}, {7, 4}, {7, 9}}},
    {"threat replies: broken three at the edge stays on the board", EDGE_BROKEN_THREE,
     filterThreatReplies, 1,
     {{3, 7}}, true, {{3, 7}, {0, 7}, {5, 7}}},
    {"keep fours: once per direction, a lone five is dropped", FOURS, keepFours, 1,
     {{10, 12}, {5, 5}, {12, 4}, {0, 0}, {5, 4}}, true, {{5, 5}, {5, 5}, {5, 4}}},
    {"keep fours: player without fours", FOURS, keepFours, 2,
     {{5, 5}}, false, {}},
    {"keep fours and threes", FOURS, keepFoursAndThrees, 1,
     {{10, 12}, {5, 5}, {12, 4}, {0, 0}, {5, 4}}, true, {{10, 12}, {5, 5}, {5, 5}, {5, 4}}},
    {"keep fours and threes: player without either", FOURS, keepFoursAndThrees, 2,
     {{5, 5}, {10, 12}}, false, {}},
};
// clang-format on

TEST(FiltersTest, CasesTable) {
    for (const FilterCase& c : FILTER_CASES) {
        SCOPED_TRACE(c.name);
        setUpBoard(15, c.stones);
        MoveList list = listOf(c.input);
        EXPECT_EQ(c.filter(c.side, list), c.applies);
        EXPECT_EQ(movesOf(list), c.applies ? c.expected : c.input);
    }
}

TEST(FiltersTest, RebuiltListStopsAtCapacity) {
    setUpBoard(15, FOURS);
    MoveList list;
    for (int i = 0; i < MOVE_LIST_CAPACITY; ++i) list.add({5, 5});
    EXPECT_TRUE(keepFours(1, list));
    EXPECT_EQ(list.count, MOVE_LIST_CAPACITY);
    EXPECT_EQ(list[MOVE_LIST_CAPACITY - 1], (Move{5, 5}));
}

TEST(FiltersTest, NearbyLinePointsStopAtTheEdgeAndSkipListedCells) {
    // Candidates around (0,0) and (1,1): their neighbours and (3,3) by the diagonal pair.
    setUpBoard(15, {{0, 0, 1}, {1, 1, 1}});
    MoveList list = listOf({{1, 2}});
    addNearbyLinePoints(0, 1, list);
    EXPECT_EQ(movesOf(list), (std::vector<Move>{{1, 2}, {0, 2}, {2, 1}, {1, 0}}));
    addNearbyLinePoints(0, 1, list);
    EXPECT_EQ(list.count, 4);

    // Four steps reach (3,3) from (0,0) along the diagonal, past the stone on (1,1).
    addNearbyLinePoints(0, 0, list);
    EXPECT_EQ(movesOf(list),
              (std::vector<Move>{{1, 2}, {0, 2}, {2, 1}, {1, 0}, {0, 1}, {2, 2}, {3, 3}, {2, 0}}));
}

}  // namespace
}  // namespace lumo
