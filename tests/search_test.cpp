// Game-tree search: the static value, single nodes (tie draws, previous best move first, empty
// lists), whole searches on small fixtures (a win at level 2, lose points) and the two time
// rules, all with a fixed seed and a clock the test controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/search.h"
#include "support/movegen_fixture.h"
#include "support/seams.h"
#include "turn/time_policy.h"
#include "turn/turn.h"

namespace lumo {
namespace {

constexpr int W = WIN_VALUE;

int64_t clockTicks = 0;
int64_t fixedClock() {
    return 1000000;
}
int64_t tickingClock() {
    return ++clockTicks;
}  // one millisecond per read
int64_t seedOne() {
    return 1;
}

// The move bestMoves holds for the key, or an off-board marker when it holds none.
Move storedMove(ZobristKey key) {
    Move move{-1, -1};
    bestMoves.find(key, move);
    return move;
}

std::string output;
void captureOutput(const char* text, size_t length) {
    output.append(text, length);
}

// The engine's open three on an empty middle ground: an open four wins through the
// extension at the horizon.
const std::vector<Stone> OPEN_THREE = {{5, 7, 1}, {6, 7, 1}, {7, 7, 1}, {6, 10, 2}, {9, 10, 2}};
// The opponent has two open threes: every answer to one leaves the other to become a four.
const std::vector<Stone> TWO_THREES = {{3, 3, 2},  {4, 3, 2},   {5, 3, 2}, {10, 8, 2},
                                       {10, 9, 2}, {10, 10, 2}, {7, 7, 1}, {6, 12, 1}};
// The opponent's closed three and split two meet at (8,5), a four and an open three at once.
const std::vector<Stone> FOUR_THREE = {{5, 5, 2}, {6, 5, 2}, {7, 5, 2},   {4, 5, 1},
                                       {8, 7, 2}, {8, 8, 2}, {10, 10, 1}, {3, 9, 1}};
// A quiet position with room for a few levels.
const std::vector<Stone> QUIET = {{7, 7, 2}, {8, 8, 1}, {6, 8, 2}, {8, 6, 1}};

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setCalendarOverride(seedOne);
        platform::setClockOverride(fixedClock);
        platform::setOutputSink(captureOutput);
        output.clear();
        newTurn(MAX_LEVEL);
        searchStartTime = fixedClock();  // for nodes searched without the root loop
        startClockCountdown(NO_DEADLINE);
        clearBestMoveTables();
    }
    void TearDown() override {
        platform::sendLine("END OF TEST");  // no held progress line reaches the next test
        platform::setOutputSink(nullptr);
        platform::setClockOverride(nullptr);
        clockReadNodes = CLOCK_READ_NODES;
        platform::setCalendarOverride(nullptr);
    }

    // A new turn up to level `cap`, the game tree's share `share` ms: the turn's globals set as
    // the turn driver sets them.
    static void newTurn(int cap, int32_t share = 1000) {
        TurnLimits limits;
        limits.searchTimeLimit = share;
        limits.tableBytes = positionTableBudget(0);
        limits.treeLevelCap = cap;
        setUpTurn(limits);
    }

    // A new turn up to `cap`; the root moves listed and ordered as the turn driver does, then
    // searched.
    SearchResult search(int cap, int32_t share = 1000) {
        newTurn(cap, share);
        return searchRoot();
    }

    // The search of the turn under way, lose points marked so far kept.
    static SearchResult searchRoot() {
        rootMoves.count = 0;
        listCandidates(rootMoves);
        orderMoves(rootMoves, 1);
        SearchResult result{};
        result.move = rootMoves[0];
        iterativeDeepening(rootMoves, result);
        platform::sendLine("END OF TURN");  // releases the held progress lines
        return result;
    }

    // The QUIET position searched up to `cap` within `share` on a clock that moves a millisecond
    // a read, read at every node: the result, and how many reads the search took. With an ample
    // share the reads measure what the levels cost.
    struct TimedSearch {
        SearchResult result;
        int32_t reads;
    };
    static constexpr int32_t AMPLE_SHARE = 1000000;
    TimedSearch timed(int cap, int32_t share, int32_t nodesPerRead = 1) {
        clockReadNodes = nodesPerRead;
        platform::setClockOverride(tickingClock);
        setUpBoard(15, QUIET);
        clockTicks = 0;
        const SearchResult result = search(cap, share);
        return {result, static_cast<int32_t>(clockTicks)};
    }

    static int levelLines() {
        int count = 0;
        for (size_t at = 0; (at = output.find("MESSAGE level ", at)) != std::string::npos; ++at)
            ++count;
        return count;
    }
};

TEST_F(SearchTest, EvaluatePositionWeighsStoneShapesOfBothSides) {
    // Two adjacent engine stones: each an open two along their line and open ones across
    // (50 + 3 x 25, twice: 250); a lone opponent stone: four open ones (100).
    setUpBoard(15, {{5, 5, 1}, {6, 5, 1}, {9, 10, 2}});
    EXPECT_EQ(evaluatePosition(1), 150);
    EXPECT_EQ(evaluatePosition(2), -150);
}

TEST_F(SearchTest, NodeDrawsOnlyAmongMovesOfTheBestValue) {
    // A node one ply above the horizon with no extension left scores each move by its static
    // value, so the tied set is known independently.
    setUpBoard(15, {{7, 7, 1}, {3, 11, 2}});
    searchLevel = 2;
    MoveList order;
    listCandidates(order);
    orderMoves(order, 1);
    std::vector<Move> tied;
    int best = -W;
    for (int i = 0; i < order.count; ++i) {
        makeMove(order[i].x, order[i].y, 1);
        const int value = evaluatePosition(1);
        unmakeMove(order[i].x, order[i].y, 1);
        if (value > best) tied.clear();
        if (value >= best) tied.push_back(order[i]), best = value;
    }
    ASSERT_GE(tied.size(), 2u);
    // Each seed picks one of the tied moves, never another; the seeds between them pick several.
    std::vector<Move> picks;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        seedRandom(seed);
        bestMoves.clear();
        EXPECT_EQ(alphaBeta(1, 1, -W, W, 2), best);
        const Move pick = storedMove(positionHash);
        EXPECT_NE(std::find(tied.begin(), tied.end(), pick), tied.end()) << seed;
        if (std::find(picks.begin(), picks.end(), pick) == picks.end()) picks.push_back(pick);
    }
    EXPECT_GE(picks.size(), 2u);
}

TEST_F(SearchTest, PreviousBestMoveIsTriedFirstWhenListed) {
    // With beta at the floor the first move tried cuts off and is what the node stores.
    setUpBoard(15, QUIET);
    searchLevel = 2;
    MoveList order;
    listCandidates(order);
    orderMoves(order, 1);
    ASSERT_GE(order.count, 3);
    const Move last = order[order.count - 1];
    const struct {
        bool stored;
        Move previous;
        Move triedFirst;
    } cases[] = {{false, {0, 0}, order[0]}, {true, last, last}, {true, {0, 0}, order[0]}};
    for (const auto& c : cases) {
        clearBestMoveTables();
        if (c.stored) previousBestMoves.store(positionHash, c.previous);
        EXPECT_GT(alphaBeta(1, 1, -W, -W + 1, 2), -W + 1);
        EXPECT_EQ(storedMove(positionHash), c.triedFirst);
    }
}

TEST_F(SearchTest, LevelBoundaryMakesTheLevelsMovesThePreviousOnes) {
    storeBestMove(42, {3, 4});
    startLevelTables();
    EXPECT_TRUE(bestMoves.empty());
    Move move{};
    ASSERT_TRUE(findPreviousBestMove(42, move));
    EXPECT_EQ(move, (Move{3, 4}));
    EXPECT_FALSE(findPreviousBestMove(43, move));
    clearBestMoveTables();
    EXPECT_FALSE(findPreviousBestMove(42, move));
}

// Scattered 64-bit keys as a search makes them, each with a move of its own to check.
ZobristKey testKey(uint64_t i) {
    return (i + 1) * 0x9E3779B97F4A7C15ull ^ (i << 29);
}
Move testMove(uint64_t i) {
    return {static_cast<int>(i % 20), static_cast<int>(i / 20 % 20)};
}

// Every key of 0..count - 1 that the table finds carries its own move; returns how many it finds.
size_t checkedKeys(const BestMoveTable& table, uint64_t count) {
    size_t found = 0;
    for (uint64_t i = 0; i < count; ++i) {
        Move move{-1, -1};
        if (!table.find(testKey(i), move)) continue;
        EXPECT_EQ(move, testMove(i)) << i;
        ++found;
    }
    return found;
}

TEST(BestMoveTableTest, GrowsPastItsFirstSizeAndFindsEveryKey) {
    BestMoveTable table;
    constexpr uint64_t COUNT = 300000;  // several doublings past the first size
    for (uint64_t i = 0; i < COUNT; ++i) table.store(testKey(i), testMove(i));
    EXPECT_EQ(table.size(), COUNT);
    EXPECT_GE(table.capacity(), size_t{1} << 19);
    EXPECT_EQ(checkedKeys(table, COUNT + 1000), COUNT);
}

// A doubling moves the old entries a few at a time: meanwhile every key is found with its latest
// move, whether it still waits in the old slots or has moved, and an update of an unmoved key
// moves with it.
TEST(BestMoveTableTest, KeysStayFoundWhileADoublingMovesThem) {
    BestMoveTable table;
    constexpr uint64_t COUNT = 200000;
    const Move updated = {19, 19};
    int movingChecks = 0;
    for (uint64_t i = 0; i < COUNT; ++i) {
        table.store(testKey(i), testMove(i));
        if (!table.moving() || i % 997 != 0) continue;
        ++movingChecks;
        table.store(testKey(i / 2), updated);  // most likely still in the old slots
        Move move{-1, -1};
        ASSERT_TRUE(table.find(testKey(i / 2), move)) << i;
        EXPECT_EQ(move, updated) << i;
        table.store(testKey(i / 2), testMove(i / 2));
        EXPECT_EQ(checkedKeys(table, i + 1), i + 1) << i;
    }
    EXPECT_GT(movingChecks, 3);
    EXPECT_EQ(table.size(), COUNT);
    EXPECT_EQ(checkedKeys(table, COUNT + 1000), COUNT);
}

TEST(BestMoveTableTest, FullAtItsLimitReplacesEntriesInsteadOfGrowing) {
    BestMoveTable table;
    constexpr size_t LIMIT = size_t{1} << 12;
    constexpr uint64_t COUNT = 50 * LIMIT;
    table.setSlotLimit(LIMIT);
    for (uint64_t i = 0; i < COUNT; ++i) table.store(testKey(i), testMove(i));
    EXPECT_EQ(table.capacity(), LIMIT);
    EXPECT_GE(table.size(), LIMIT / 2);
    EXPECT_LE(table.size(), LIMIT * 3 / 4);
    // Every entry still lies on its key's probe run, and recent positions hold their slots.
    EXPECT_EQ(checkedKeys(table, COUNT), table.size());
    Move move;
    EXPECT_TRUE(table.find(testKey(COUNT - 1), move));
    table.store(testKey(COUNT - 1), {5, 6});
    ASSERT_TRUE(table.find(testKey(COUNT - 1), move));
    EXPECT_EQ(move, (Move{5, 6}));
}

TEST(BestMoveTableTest, BudgetSetsTheSlotLimitOfBothTables) {
    // budget in bytes, the slot limit of each table: the largest power of two at which both
    // tables and the copy made while one doubles fit, 25 bytes a slot
    const std::pair<size_t, size_t> cases[] = {{0, 0},
                                               {24, 0},
                                               {25, 1},
                                               {size_t{1} << 20, size_t{1} << 15},
                                               {positionTableBudget(0), size_t{1} << 23},
                                               {positionTableBudget(100 << 20), size_t{1} << 21}};
    for (const auto& [budget, slots] : cases) {
        setBestMoveTableBudget(budget);
        clearBestMoveTables();  // as a search starts: a table past its limit is handed back
        EXPECT_EQ(bestMoves.slotLimit(), slots) << budget;
        EXPECT_EQ(previousBestMoves.slotLimit(), slots) << budget;
        for (uint64_t i = 0; i < 2 * slots + 1000 && i < 200000; ++i)
            storeBestMove(testKey(i), testMove(i));
        EXPECT_LE(bestMoves.capacity(), slots) << budget;
        EXPECT_EQ(checkedKeys(bestMoves, 200000), bestMoves.size());
        clearBestMoveTables();
    }
    setBestMoveTableBudget(positionTableBudget(0));
}

TEST_F(SearchTest, NodeWithoutMovesIsADrawAndStoresNothing) {
    setUpBoard(15, {});
    searchLevel = 2;
    nodeCount = 0;
    EXPECT_EQ(alphaBeta(2, 1, -W, W, 0), 0);
    EXPECT_EQ(nodeCount, 1);
    EXPECT_TRUE(bestMoves.empty());
}

TEST_F(SearchTest, WinFoundAtLevelTwoEndsTheSearch) {
    setUpBoard(15, OPEN_THREE);
    const SearchResult result = search(MAX_LEVEL);
    EXPECT_EQ(result.value, W);
    EXPECT_EQ(result.level, 2);
    EXPECT_TRUE(result.move == (Move{4, 7}) || result.move == (Move{8, 7}));
    EXPECT_EQ(levelLines(), 1);
    EXPECT_NE(output.find("MESSAGE level 2, value 10000000, ("), std::string::npos);
}

TEST_F(SearchTest, RootMovesProvenLostBecomeLosePoints) {
    // Level 4 sees the opponent's four-three at (8,5): moves far from it lose, moves that break
    // it do not.
    setUpBoard(15, FOUR_THREE);
    const SearchResult result = search(4);
    int marked = 0;
    for (int i = 0; i < rootMoves.count; ++i) marked += isLosePoint(rootMoves[i]);
    EXPECT_EQ(marked, losePointCount());  // each once, and only root moves
    EXPECT_GT(losePointCount(), 0);
    EXPECT_LT(losePointCount(), rootMoves.count);
    EXPECT_TRUE(isLosePoint({11, 11}));
    EXPECT_TRUE(isLosePoint({3, 6}));
    EXPECT_FALSE(isLosePoint({8, 5}));
    EXPECT_FALSE(isLosePoint({8, 6}));
    EXPECT_FALSE(isLosePoint(result.move));
    EXPECT_GT(result.value, -W);
}

TEST_F(SearchTest, RootMovesAllProvenLostAfterLevelTwoKeepItsResult) {
    // Both answers to each open three lose; level 2 already proves it and chooses among them,
    // level 4 proves it again and only reports the loss.
    setUpBoard(15, TWO_THREES);
    const SearchResult levelTwo = search(2);
    ASSERT_EQ(rootMoves.count, 4);  // the cells that stop one of the threes
    EXPECT_EQ(losePointCount(), 4);
    EXPECT_EQ(levelTwo.value, -W);

    setUpBoard(15, TWO_THREES);
    clearLosePoints();
    output.clear();
    const SearchResult result = search(4);
    EXPECT_EQ(losePointCount(), 4);
    EXPECT_EQ(result.value, -W);
    EXPECT_EQ(result.level, 2);
    EXPECT_EQ(result.move, levelTwo.move);
    EXPECT_EQ(result.nodes, levelTwo.nodes);
    EXPECT_GT(totalNodeCount, levelTwo.nodes);
    EXPECT_EQ(levelLines(), 1);
}

TEST_F(SearchTest, AllRootMovesLostAtEntryAreSearchedButReportLost) {
    newTurn(2);
    setUpBoard(15, QUIET);
    listCandidates(rootMoves);
    for (int i = 0; i < rootMoves.count; ++i) markLosePoint(rootMoves[i]);
    const SearchResult result = searchRoot();
    EXPECT_EQ(result.value, -W);
    EXPECT_EQ(result.level, 2);
    EXPECT_EQ(losePointCount(), 0);
}

TEST_F(SearchTest, QuarterOfTheShareEndsTheSearchAfterALevel) {
    // A share of twice the reads of a lone level 2 is past its quarter when level 2 ends; a share
    // of eight times that is not.
    const TimedSearch levelTwo = timed(2, AMPLE_SHARE);
    const TimedSearch stopped = timed(MAX_LEVEL, 2 * levelTwo.reads);
    EXPECT_EQ(stopped.result.level, 2);
    EXPECT_EQ(stopped.result.move, levelTwo.result.move);
    EXPECT_EQ(totalNodeCount, levelTwo.result.nodes);

    timed(MAX_LEVEL, 8 * levelTwo.reads);
    EXPECT_GT(totalNodeCount, levelTwo.result.nodes);  // level 4 was begun
}

TEST_F(SearchTest, ClockPastTheShareInsideALevelDiscardsIt) {
    const TimedSearch levelTwo = timed(2, AMPLE_SHARE);
    const TimedSearch levelFour = timed(4, AMPLE_SHARE);

    // Level 4 may begin (less than a quarter of the share is gone) but cannot end within it.
    const int32_t share = 4 * levelTwo.reads + 8;
    ASSERT_GT(levelFour.reads, share);
    output.clear();
    const SearchResult result = timed(MAX_LEVEL, share).result;
    EXPECT_TRUE(searchClock.passed);
    EXPECT_GT(totalNodeCount, levelTwo.result.nodes);
    EXPECT_EQ(result.level, 2);
    EXPECT_EQ(result.move, levelTwo.result.move);
    EXPECT_EQ(result.nodes, levelTwo.result.nodes);
    EXPECT_EQ(result.value, levelTwo.result.value);
    EXPECT_EQ(levelLines(), 1);
}

// Reading the clock once every few nodes changes how often it is read, never what
// the search does: the same levels, moves, values and nodes, and only the tree's reads fewer.
TEST_F(SearchTest, ClockReadEveryFewNodesSearchesTheSameTree) {
    const TimedSearch everyNode = timed(6, AMPLE_SHARE);
    const int64_t nodes = totalNodeCount;
    constexpr int EVERY_FEW = 256;  // a release build's count; a checked build reads at each node
    const TimedSearch everyFew = timed(6, AMPLE_SHARE, EVERY_FEW);
    EXPECT_EQ(totalNodeCount, nodes);
    EXPECT_EQ(everyFew.result.level, everyNode.result.level);
    EXPECT_EQ(everyFew.result.move, everyNode.result.move);
    EXPECT_EQ(everyFew.result.value, everyNode.result.value);
    EXPECT_EQ(everyFew.result.nodes, everyNode.result.nodes);
    const int64_t everyFewTreeReads = (nodes + EVERY_FEW - 1) / EVERY_FEW;
    EXPECT_EQ(everyNode.reads - everyFew.reads, nodes - everyFewTreeReads);
}

// One deadline holds for the whole turn: the threat search stops at it even inside its share, and
// the game tree gets only what is left of the turn, however much of its own share remains.
TEST_F(SearchTest, TurnDeadlineBoundsBothSearches) {
    platform::setClockOverride(tickingClock);
    static BoardRows rows;
    std::memset(rows, 0, sizeof rows);
    for (const Stone& s : QUIET) rows[s.x][s.y] = s.player;

    struct Case {
        int32_t comboShare;
        int64_t deadline;
        bool treeSearches;  // whether any game-tree level can finish before the deadline
    };
    // The threat search spends a share of 20 reads; a deadline inside its share of 100000 reads
    // stops it there and leaves the tree nothing.
    for (const Case c : {Case{20, 3000, true}, Case{100000, 50, false}}) {
        TurnLimits limits;
        limits.searchTimeLimit = 1000000;
        limits.comboTimeLimit = c.comboShare;
        limits.deadline = c.deadline;
        limits.tableBytes = positionTableBudget(0);
        clockTicks = 0;
        const SearchResult result = chooseMove(rows, 15, 15, 15, limits, FREESTYLE);
        EXPECT_EQ(searchClock.deadline, c.deadline) << c.deadline;
        EXPECT_TRUE(searchClock.passed) << c.deadline;
        EXPECT_EQ(result.level > 0, c.treeSearches) << c.deadline;
        if (c.treeSearches) {
            EXPECT_GT(searchStartTime, c.comboShare);  // the threat search used its whole share
            // Past the deadline only the unwinding reads the clock, once a sibling node; without
            // it the tree would go on to its share of a million reads.
            EXPECT_LT(clockTicks, c.deadline + 200);
        } else {
            EXPECT_GT(searchStartTime, c.deadline);
        }
    }
}

}  // namespace
}  // namespace lumo
