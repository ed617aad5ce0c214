// The strong search: tactical positions with a proven win that its own tree must find (the threat
// search before it held back), and positions where it must block, under each rule where the
// answer holds; and a fixed search repeating itself move for move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "search/search.h"
#include "strong/parameters.h"
#include "strong/strong.h"
#include "strong/strong_internal.h"
#include "support/move_printer.h"
#include "support/seams.h"
#include "turn/turn.h"

namespace lumo {
namespace {

struct Stone {
    int x, y;
};

struct TacticalCase {
    const char* name;
    std::vector<GameRule> rules;  // the rules under which the answer holds
    std::vector<Stone> engine;    // the side to move
    std::vector<Stone> opponent;
    std::vector<Move> answers;  // any of them is right
    bool proven;                // the search must report the win
};

// Far stones that make no shape, so that both sides have the same count and the engine is Black.
const std::vector<Stone> FAR = {{12, 12}, {12, 10}, {10, 13}, {1, 13}};

std::vector<Stone> with(std::vector<Stone> stones, const std::vector<Stone>& more) {
    stones.insert(stones.end(), more.begin(), more.end());
    return stones;
}

const TacticalCase CASES[] = {
    // An open three becomes an open four: five next move whatever the answer.
    {"OpenFourFromAnOpenThree",
     {FREESTYLE, STANDARD, RENJU},
     {{6, 7}, {7, 7}, {8, 7}},
     {{6, 5}, {7, 10}, {10, 9}},
     {{5, 7}, {9, 7}},
     true},
    // One stone makes a four (blocked at 4,7) and an open three across it.
    {"FourThree",
     {FREESTYLE, STANDARD, RENJU},
     {{5, 7}, {6, 7}, {7, 7}, {8, 8}, {8, 9}},
     with({{4, 7}}, FAR),
     {{8, 7}},
     true},
    // A four forces the block, and the next stone makes two fours: a win by continuous fours.
    // Renju's Black may not make the double four.
    {"ContinuousFours",
     {FREESTYLE, STANDARD},
     {{3, 3}, {4, 3}, {5, 3}, {6, 5}, {6, 6}, {4, 2}, {7, 5}},
     with({{2, 3}, {6, 7}, {8, 6}}, FAR),
     {{6, 3}, {6, 4}},
     true},
    // The opponent's four leaves one cell.
    {"BlockAFour",
     {FREESTYLE, STANDARD, RENJU},
     {{4, 7}, {10, 10}, {3, 3}, {11, 3}},
     {{5, 7}, {6, 7}, {7, 7}, {8, 7}},
     {{9, 7}},
     false},
    // An open three of the opponent's is answered at its ends or beyond them.
    {"AnswerAnOpenThree",
     {FREESTYLE, STANDARD, RENJU},
     {{7, 5}, {2, 2}, {12, 2}},
     {{6, 7}, {7, 7}, {8, 7}},
     {{5, 7}, {9, 7}, {4, 7}, {10, 7}},
     false},
};

SearchResult strongTurn(const TacticalCase& c, GameRule rule, int size = 15, bool freshTable = true,
                        int threads = 1) {
    BoardRows rows;
    std::memset(rows, 0, sizeof rows);
    for (Stone s : c.engine) rows[s.x][s.y] = ENGINE;
    for (Stone s : c.opponent) rows[s.x][s.y] = OPPONENT;
    TurnLimits limits;
    limits.treeLevelCap = 8;
    limits.threatLevelCap = 0;  // no threat search: the tree must see it
    limits.nodeLimit = 3000000;
    limits.tableBytes = size_t{16} << 20;
    limits.threads = threads;
    searchKind = SearchKind::STRONG;
    if (freshTable) strong::clearTable();
    const SearchResult result = chooseMove(rows, size, size, size, limits, rule);
    searchKind = SearchKind::DESIGNED;
    return result;
}

class StrongTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::setOutputSink([](const char*, size_t) {});
        platform::setCalendarOverride([] { return seconds; });
    }
    void TearDown() override {
        platform::sendLine("MESSAGE flush");
        platform::setOutputSink(nullptr);
        platform::setCalendarOverride(nullptr);
        seconds = FIXED_SECONDS;
    }

    // The seed of every position loaded: the calendar second.
    static constexpr int64_t FIXED_SECONDS = 1700000000;
    static inline int64_t seconds = FIXED_SECONDS;
};

// Helpers change the order in which the table fills, not what is proven: every answer holds with
// four threads too.
TEST_F(StrongTest, FindsTheWinOrTheBlock) {
    for (const int threads : {1, 4})
        for (const TacticalCase& c : CASES) {
            for (GameRule rule : c.rules) {
                const SearchResult result = strongTurn(c, rule, 15, true, threads);
                bool right = false;
                for (Move m : c.answers) right = right || m == result.move;
                EXPECT_TRUE(right) << c.name << ", rule " << rule << ", threads " << threads
                                   << ": played " << testing::PrintToString(result.move);
                if (c.proven) {
                    EXPECT_EQ(result.value, WIN_VALUE)
                        << c.name << ", rule " << rule << ", threads " << threads;
                }
            }
        }
}

TEST_F(StrongTest, RenjuBlackDoesNotMakeTheDoubleFour) {
    const TacticalCase& c = CASES[2];
    const SearchResult result = strongTurn(c, RENJU);
    for (Move m : c.answers) EXPECT_FALSE(m == result.move) << testing::PrintToString(m);
}

// The table's keys hold the stones alone: a game on another board size starts from an empty
// table, so the same stones searched on 15x15 after 20x20 give the nodes of a fresh table.
TEST_F(StrongTest, TableStartsAfreshOnAnotherBoardSize) {
    const TacticalCase& c = CASES[4];
    strongTurn(c, FREESTYLE);
    const int64_t fresh = strong::nodeCount;
    strongTurn(c, FREESTYLE, 20, false);
    strongTurn(c, FREESTYLE, 15, false);
    EXPECT_EQ(strong::nodeCount, fresh);
}

// The save rule for a key already stored: an exact value, a result at most three plies shallower
// or a later search replaces it; a much shallower bound of the same search keeps it but brings
// its move; a result without a move keeps the stored one.
TEST_F(StrongTest, TableKeepsTheDeeperBoundOfTheSameSearch) {
    constexpr ZobristKey KEY = 0x123456789ABCDEFull;
    const struct {
        const char* name;
        int32_t depth;
        strong::Bound bound;
        int32_t cell;
        bool newSearch;
        int32_t storedDepth, storedCell;
    } cases[] = {
        {"ShallowBound", 2, strong::BOUND_UPPER, 0, false, 8, 40},
        {"ShallowBoundWithAMove", 2, strong::BOUND_LOWER, 41, false, 8, 41},
        {"ShallowExact", 2, strong::BOUND_EXACT, 0, false, 2, 40},
        {"NearlyAsDeep", 5, strong::BOUND_UPPER, 42, false, 5, 42},
        {"LaterSearch", 1, strong::BOUND_UPPER, 0, true, 1, 40},
    };
    strong::setTableBudget(size_t{1} << 20);
    for (const auto& c : cases) {
        strong::clearTable();
        strong::prepareTable();
        strong::storeTable(KEY, 100, 8, strong::BOUND_LOWER, 40);
        if (c.newSearch) strong::prepareTable();
        strong::storeTable(KEY, 200, c.depth, c.bound, c.cell);
        const strong::TableHit hit = strong::probeTable(KEY);
        EXPECT_TRUE(hit.found) << c.name;
        EXPECT_EQ(hit.depth, c.storedDepth) << c.name;
        EXPECT_EQ(hit.cell, c.storedCell) << c.name;
        EXPECT_EQ(hit.value, c.storedDepth == 8 ? 100 : 200) << c.name;
    }
    strong::clearTable();
}

// The table takes the largest power of two of bytes within its budget; when the system refuses
// that much it falls back to the largest size it grants, and keeps that table (and what it holds)
// from one search to the next instead of asking again.
TEST_F(StrongTest, TableSizeFollowsTheBudgetAndFallsBack) {
    const struct {
        size_t budget, limit, bytes;
    } cases[] = {
        {size_t{318} << 20, SIZE_MAX, size_t{256} << 20},
        {size_t{1} << 20, SIZE_MAX, size_t{1} << 20},
        {100, SIZE_MAX, 64},
        {size_t{64} << 20, size_t{5} << 20, size_t{4} << 20},
    };
    constexpr ZobristKey KEY = 0xFEDCBA9876543210ull;
    for (const auto& c : cases) {
        strong::tableAllocationLimit = c.limit;
        strong::clearTable();
        strong::setTableBudget(c.budget);
        strong::prepareTable();
        EXPECT_EQ(strong::tableBytesInUse(), c.bytes) << c.budget;
        strong::storeTable(KEY, 5, 3, strong::BOUND_EXACT, 9);
        strong::prepareTable();
        EXPECT_TRUE(strong::probeTable(KEY).found) << c.budget;
    }
    strong::tableAllocationLimit = SIZE_MAX;
    strong::clearTable();
}

// A full bucket makes room for a new key by dropping an entry of an earlier search before any
// of this one's, however deep; among this search's, the shallowest.
TEST_F(StrongTest, TableDropsAnEarlierSearchsEntryFirst) {
    strong::clearTable();
    strong::setTableBudget(64);  // one bucket of four: every key shares it
    const auto key = [](int i) { return ZobristKey(i + 1) << 40; };
    for (const bool earlierSearch : {true, false}) {
        strong::clearTable();
        strong::prepareTable();
        strong::storeTable(key(0), 0, 20, strong::BOUND_EXACT, 1);
        if (earlierSearch) strong::prepareTable();
        for (int i = 1; i < 4; ++i) strong::storeTable(key(i), 0, 4 + i, strong::BOUND_EXACT, 1);
        strong::storeTable(key(4), 0, 1, strong::BOUND_EXACT, 1);
        EXPECT_EQ(strong::probeTable(key(0)).found, !earlierSearch);
        EXPECT_EQ(strong::probeTable(key(1)).found, earlierSearch);
        EXPECT_TRUE(strong::probeTable(key(4)).found);
    }
    strong::clearTable();
}

// Proven results are counted from the root in the search and from the position in the table: a
// win five plies below a node at ply 3, met again at ply 7, is still five plies below it.
TEST_F(StrongTest, TableKeepsWinDistancesFromItsPosition) {
    const struct {
        int32_t value;
        int storedAt, readAt;
        int32_t read;
    } cases[] = {
        {strong::WIN_SCORE - 8, 3, 7, strong::WIN_SCORE - 12},
        {-(strong::WIN_SCORE - 8), 3, 1, -(strong::WIN_SCORE - 6)},
        {1234, 3, 9, 1234},
        {-(strong::PROVEN - 1), 3, 9, -(strong::PROVEN - 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strong::valueFromTable(strong::valueToTable(c.value, c.storedAt), c.readAt),
                  c.read)
            << c.value;
}

// A strong search of the given root moves, in the given order, to a fixed depth on a board of the
// given stones under the rule (the engine Black), with no lose point marked and an empty table.
SearchResult searchRootMoves(const std::vector<Stone>& engine, const std::vector<Stone>& opponent,
                             const std::vector<Move>& roots, int depth, GameRule rule = FREESTYLE,
                             int black = ENGINE) {
    BoardRows rows;
    std::memset(rows, 0, sizeof rows);
    for (Stone s : engine) rows[s.x][s.y] = ENGINE;
    for (Stone s : opponent) rows[s.x][s.y] = OPPONENT;
    setGameRule(rule, black);
    loadPosition(rows, 15, 15, 15);
    clearLosePoints();
    strong::clearTable();
    strong::setTableBudget(size_t{16} << 20);
    MoveList rootList;
    for (Move m : roots) rootList.add(m);
    strong::Limits limits;
    limits.depthLimit = depth;
    SearchResult result{};
    strong::search(rootList, limits, result);
    return result;
}

// A root move the tree proves lost is set aside for the rest of the turn, so that a search cut
// short after the proof plays another: away from the opponent's closed threes, its stone on 5,10
// makes two fours.
TEST_F(StrongTest, RootMovesProvenLostBecomeLosePoints) {
    const Move block{5, 10}, away{12, 11};
    const SearchResult result =
        searchRootMoves(with({{1, 10}, {5, 6}}, FAR),
                        {{2, 10}, {3, 10}, {4, 10}, {5, 7}, {5, 8}, {5, 9}}, {away, block}, 3);
    EXPECT_EQ(result.move, block);
    EXPECT_TRUE(isLosePoint(away));
    EXPECT_FALSE(isLosePoint(block));
}

// A chain of fours past the horizon: at one ply the opponent's win by continuous fours (the
// third of the tactical cases, colours swapped) is seen in the quiescence alone. A move away from
// it is proven lost, the one on its first cell is not.
TEST_F(StrongTest, QuiescenceFollowsAChainOfFours) {
    const TacticalCase& c = CASES[2];
    const struct {
        Move move;
        bool lost;
    } rootMoves[] = {{{12, 6}, true}, {{6, 3}, false}};
    for (const auto& root : rootMoves) {
        const SearchResult result = searchRootMoves(c.opponent, c.engine, {root.move}, 1);
        EXPECT_EQ(result.value == -WIN_VALUE, root.lost) << testing::PrintToString(root.move);
    }
}

// Threes past the horizon, at one ply: a stone for two open threes wins though the opponent may
// block one (each open three met by its blocks, not by standing pat), and a double-three cell left
// to an opponent without a four to fear loses; taking the cell does not. Renju's Black, for whom
// two open threes are forbidden, wins by a four and an open three: after the four's block the
// open four is allowed.
TEST_F(StrongTest, QuiescenceReadsThreesPastTheHorizon) {
    const std::vector<Stone> crossing = {{5, 7}, {6, 7}, {7, 5}, {7, 6}};
    const Move cross{7, 7}, away{12, 4};
    const TacticalCase& fourThree = CASES[1];
    const struct {
        const char* name;
        GameRule rule;
        std::vector<Stone> engine, opponent;
        Move root;
        int32_t low, high;  // the root's value lies within
    } cases[] = {
        {"MakesTheDoubleThree", FREESTYLE, crossing, FAR, cross, 20000, WIN_VALUE - 1},
        {"LeavesTheDoubleThree", FREESTYLE, FAR, crossing, away, -WIN_VALUE + 1, -10000},
        {"TakesTheDoubleThreeCell", FREESTYLE, FAR, crossing, cross, -10000, 10000},
        {"RenjuBlackMakesTheFourThree", RENJU, fourThree.engine, fourThree.opponent,
         fourThree.answers[0], 20000, WIN_VALUE - 1},
    };
    for (const auto& c : cases) {
        const SearchResult result = searchRootMoves(c.engine, c.opponent, {c.root}, 1, c.rule);
        EXPECT_GE(result.value, c.low) << c.name;
        EXPECT_LE(result.value, c.high) << c.name;
    }
}

int64_t clockTicks = 0;
int64_t tickingClock() {
    return ++clockTicks;
}
std::string captured;
void capture(const char* text, size_t length) {
    captured.append(text, length);
}

// On a clock that moves a millisecond a read, read at every node: no iteration starts past the
// soft deadline (the first always runs), the search stops at the hard one, and every iteration
// that counts, the one cut short included, has its level line, the last one the result's.
TEST_F(StrongTest, SearchKeepsItsDeadlinesAndReportsWhatCounts) {
    const struct {
        const char* name;
        int64_t soft, hard;
        bool cutShort;
    } cases[] = {
        {"SoftPassedAfterTheFirst", 1, NO_DEADLINE, false},
        {"HardInsideAnIteration", 12000, 12000, true},
    };
    for (const auto& c : cases) {
        clockReadNodes = 1;
        platform::setClockOverride(tickingClock);
        platform::setOutputSink(capture);
        captured.clear();
        const TacticalCase& position = CASES[4];
        std::vector<Move> roots;
        for (int x = 4; x <= 10; ++x)
            for (int y = 4; y <= 10; ++y) {
                bool taken = false;
                for (Stone s : with(position.engine, position.opponent))
                    taken = taken || (s.x == x && s.y == y);
                if (!taken) roots.push_back({x, y});
            }
        BoardRows rows;
        std::memset(rows, 0, sizeof rows);
        for (Stone s : position.engine) rows[s.x][s.y] = ENGINE;
        for (Stone s : position.opponent) rows[s.x][s.y] = OPPONENT;
        setGameRule(FREESTYLE, ENGINE);
        loadPosition(rows, 15, 15, 15);
        clearLosePoints();
        strong::clearTable();
        strong::setTableBudget(size_t{1} << 20);
        MoveList rootList;
        for (Move m : roots) rootList.add(m);
        strong::Limits limits;
        clockTicks = 0;
        limits.softDeadline = c.soft;
        limits.hardDeadline = c.hard;
        SearchResult result{};
        strong::search(rootList, limits, result);
        const int64_t ticksAtEnd = clockTicks;
        platform::sendLine("MESSAGE flush");
        platform::setOutputSink([](const char*, size_t) {});
        platform::setClockOverride(nullptr);
        clockReadNodes = CLOCK_READ_NODES;

        int lines = 0, lastLevel = 0;
        for (size_t at = 0; (at = captured.find("MESSAGE level ", at)) != std::string::npos; ++at) {
            ++lines;
            lastLevel = std::atoi(captured.c_str() + at + 14);
        }
        EXPECT_EQ(lines, result.level) << c.name;
        EXPECT_EQ(lastLevel, result.level) << c.name;
        if (c.cutShort) {
            EXPECT_GE(ticksAtEnd, c.hard) << c.name;
            EXPECT_LE(ticksAtEnd, c.hard + 8) << c.name;
            EXPECT_GE(result.level, 2) << c.name;
        } else {
            EXPECT_EQ(result.level, 1) << c.name;
        }
    }
}

// A parameter asked for changes the next search, and the defaults give the default search back;
// an unknown name or a value out of range changes nothing.
TEST_F(StrongTest, ParametersOverrideTheNextSearch) {
    const TacticalCase& c = CASES[4];
    strongTurn(c, FREESTYLE);
    const int64_t defaults = strong::nodeCount;
    EXPECT_FALSE(strong::requestParameter("NO_SUCH_PARAMETER", 3));
    EXPECT_FALSE(strong::requestParameter("NODE_WIDTH", 0));
    strongTurn(c, FREESTYLE);
    EXPECT_EQ(strong::nodeCount, defaults);
    for (const char* name : {"NODE_WIDTH", "MOVE_TWO", "OWN_OPEN_TWO"}) {
        EXPECT_TRUE(strong::requestParameter(name, 1)) << name;
        strongTurn(c, FREESTYLE);
        EXPECT_NE(strong::nodeCount, defaults) << name;
        strong::resetParameterRequests();
    }
    strongTurn(c, FREESTYLE);
    EXPECT_EQ(strong::nodeCount, defaults);
}

// Renju inside the tree: White's four whose one five point is Black's overline wins, for White
// playing it and against Black leaving it; in freestyle the six is Black's own win.
TEST_F(StrongTest, TreeKnowsBlacksForbiddenBlocks) {
    const std::vector<Stone> black = {{2, 7}, {3, 7}, {4, 7}, {6, 7}, {7, 7}, {5, 2}};
    const std::vector<Stone> white = {{5, 3}, {5, 4}, {5, 5}, {12, 12}, {12, 0}};
    const std::vector<Stone> whiteAndFar = with(white, {{14, 14}});
    const Move four{5, 6}, away{10, 2};
    const struct {
        const char* name;
        GameRule rule;
        bool engineBlack;
        Move root;
        bool lost, won;
    } cases[] = {
        {"WhiteFoursOntoTheForbiddenBlock", RENJU, false, four, false, true},
        {"BlackLeavesTheFour", RENJU, true, away, true, false},
        {"BlackTakesTheFourCell", RENJU, true, four, false, false},
        {"FreestyleBlackSixBlocks", FREESTYLE, true, away, false, false},
    };
    for (const auto& c : cases) {
        const SearchResult result =
            c.engineBlack ? searchRootMoves(black, whiteAndFar, {c.root}, 3, c.rule, ENGINE)
                          : searchRootMoves(white, black, {c.root}, 3, c.rule, OPPONENT);
        EXPECT_EQ(result.value == -WIN_VALUE, c.lost) << c.name << ": " << result.value;
        EXPECT_EQ(result.value == WIN_VALUE, c.won) << c.name << ": " << result.value;
    }
}

// The same search twice from the same seed gives the same move, value and nodes: nothing carries
// over but the table, which the benchmark and this test empty. Another seed draws other noise for
// the evaluation, and some seed among a few searches another tree.
// The nodes of all threads keep to max_node, give or take a clock read's worth a thread; the
// helpers' nodes do not spend a budget before the turn's thread has its first level.
TEST_F(StrongTest, SeveralThreadsKeepToTheNodes) {
    constexpr int THREADS = 4;
    BoardRows rows;
    std::memset(rows, 0, sizeof rows);
    rows[7][7] = rows[8][6] = ENGINE;
    rows[8][8] = rows[6][8] = OPPONENT;
    for (const int64_t nodeLimit : {int64_t{1}, int64_t{5000}, int64_t{60000}}) {
        TurnLimits limits;
        limits.nodeLimit = nodeLimit;
        limits.threatLevelCap = 0;
        limits.tableBytes = size_t{16} << 20;
        limits.threads = THREADS;
        searchKind = SearchKind::STRONG;
        strong::clearTable();
        const SearchResult result = chooseMove(rows, 15, 15, 15, limits, FREESTYLE);
        searchKind = SearchKind::DESIGNED;
        if (nodeLimit > 1) {
            EXPECT_GE(result.level, 1) << nodeLimit;
        }
        EXPECT_GT(totalNodeCount, 0) << nodeLimit;
        EXPECT_LE(totalNodeCount, nodeLimit + THREADS * CLOCK_READ_NODES) << nodeLimit;
    }
}

TEST_F(StrongTest, FixedSearchRepeats) {
    const TacticalCase& c = CASES[4];
    const SearchResult first = strongTurn(c, FREESTYLE);
    const int64_t nodes = strong::nodeCount;
    const SearchResult second = strongTurn(c, FREESTYLE);
    EXPECT_EQ(first.move, second.move);
    EXPECT_EQ(first.value, second.value);
    EXPECT_EQ(nodes, strong::nodeCount);

    bool another = false;
    for (int s = 1; s <= 4 && !another; ++s) {
        seconds = FIXED_SECONDS + s;
        strongTurn(c, FREESTYLE);
        another = strong::nodeCount != nodes;
    }
    EXPECT_TRUE(another);
}

}  // namespace
}  // namespace lumo
