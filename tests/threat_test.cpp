// Threat search tests: hand-built tactics proven at the level they need and not below it, an
// opponent's four chain that pre-empts the engine's threes, lose points marked at the root, a move
// checked for the opponent's win, a spent deadline, and the model left exactly as it was after
// every call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/board.h"
#include "platform/platform.h"
#include "support/load_board.h"
#include "support/move_printer.h"
#include "support/seams.h"
#include "threat/threat.h"
#include "turn/turn.h"

namespace lumo {

namespace {

// A 15 x 15 position: X the engine (1), O the opponent (2); character x of line y is cell (x, y).
using Picture = const char* [15];

// X can make an open four: (3,7) only makes a four and fails, (4,7) wins.
const Picture OPEN_THREE = {
    "...............", "...............", "..........O....", "...............", "...............",
    "...............", "...............", ".....XXX.......", "...............", "...............",
    "...............", "..O............", "............O..", "...............", "...............",
};

// (7,7) makes two closed fours at once.
const Picture DOUBLE_FOUR = {
    "...............", "...............", "...............", ".......O.......", ".......X.......",
    ".......X.......", ".......X.......", "...OXXX........", "...............", "...............",
    "...............", "...............", "...............", "...............", "...............",
};

// Fours at (6,7) and (7,6), each blocked at the far end, then (7,7) is a double four.
const Picture FOUR_CHAIN = {
    "...............", "...............", "...............", ".......O.......", ".......X.......",
    ".......X.......", "......O.XXX.O..", "...OXX.........", "......X........", "......X........",
    "......X........", "...............", "......O........", "...............", "...............",
};

// (7,7) makes two open threes; one block leaves the other to become an open four.
const Picture DOUBLE_THREE = {
    "...............", "...............", "...............", "...........O...", "...............",
    ".......X.......", ".......X.......", ".....XX........", "...............", "...............",
    "..O............", "...............", ".........O.....", "...............", "...............",
};

// DOUBLE_THREE, but O has a double four at (13,12), which comes first.
const Picture DOUBLE_THREE_AGAINST_FOURS = {
    "...............", "...............", "...............", "...........O...", "...............",
    ".......X.......", ".......X.......", ".....XX........", ".............X.", ".............O.",
    "..O..........O.", ".............O.", ".........XOOO..", "...............", "...............",
};

// O has a double four at (5,2); any X move elsewhere loses, X's block there holds.
const Picture OPPONENT_DOUBLE_FOUR = {
    "...............", "...............", ".XOOO..........", ".....O.........", "....XO.X.......",
    ".....O.........", ".....X.........", ".......X.......", "......X........", "...............",
    "...............", "...............", "...............", "...............", "...............",
};

void loadPicture(const Picture& picture) {
    static BoardRows rows;
    std::memset(rows, 0, sizeof rows);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            rows[x][y] = picture[y][x] == 'X' ? 1 : picture[y][x] == 'O' ? 2 : 0;
    loadBoard(rows, 15);
}

constexpr int64_t NOW = 1'000'000;
constexpr int64_t FAR_DEADLINE = NOW + 3'600'000;

int64_t fixedClock() {
    return NOW;
}

// Moves forward by a millisecond at every read, so any time share of 0 ms is spent at once.
int64_t steppingClock() {
    static int64_t now = NOW;
    return ++now;
}

std::string output;
void captureOutput(const char* text, size_t length) {
    output.append(text, length);
}

class ThreatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setClockOverride(fixedClock);
        // Progress lines an earlier test left held back go nowhere, not into this test's output.
        platform::setOutputSink([](const char*, size_t) {});
        platform::sendLine("MESSAGE flushed");
        platform::setOutputSink(captureOutput);
        output.clear();
        newTurn(60'000, MAX_COMBO_LEVEL);
    }
    void TearDown() override {
        platform::setClockOverride(nullptr);
        clockReadNodes = CLOCK_READ_NODES;
        platform::setOutputSink(nullptr);
    }

    // The turn's globals set as the turn driver sets them: a threat share and level cap.
    static void newTurn(int32_t comboShare, int threatLevelCap) {
        TurnLimits limits;
        limits.comboTimeLimit = comboShare;
        limits.threatLevelCap = threatLevelCap;
        setUpTurn(limits);
    }

    // Progress lines are held back; a flushed marker line brings them out.
    static std::string flushedOutput() {
        platform::sendLine("END");
        return output;
    }

    void loadAndRemember(const Picture& picture) {
        loadPicture(picture);
        hashBefore = positionHash;
    }
    void expectModelRestored() {
        EXPECT_TRUE(modelIsConsistent());
        EXPECT_EQ(positionHash, hashBefore);
    }

    ZobristKey hashBefore = 0;
};

struct LevelCase {
    const char* name;
    const Picture* picture;
    int level;
    bool found;
    Move move;  // checked when found
};

const LevelCase LEVEL_CASES[] = {
    {"open four at level 3", &OPEN_THREE, 3, true, {4, 7}},
    {"double four at level 3", &DOUBLE_FOUR, 3, true, {7, 7}},
    {"three fours are beyond level 3", &FOUR_CHAIN, 3, false, {}},
    {"three fours at level 7", &FOUR_CHAIN, 7, true, {6, 7}},
    {"double three is beyond level 3", &DOUBLE_THREE, 3, false, {}},
    {"double three at level 5", &DOUBLE_THREE, 5, true, {7, 7}},
};

TEST_F(ThreatTest, ProvesEachTacticAtTheLevelItNeeds) {
    for (const LevelCase& c : LEVEL_CASES) {
        SCOPED_TRACE(c.name);
        loadAndRemember(*c.picture);
        const int64_t nodesBefore = threatNodeCount;
        const ThreatOutcome outcome = searchThreatLevel(1, c.level, FAR_DEADLINE);
        EXPECT_EQ(outcome.found, c.found);
        if (c.found) {
            EXPECT_EQ(outcome.move, c.move);
        }
        EXPECT_GT(threatNodeCount, nodesBefore);
        expectModelRestored();
    }
}

// X is White (one stone fewer); O's 2,7-7,7 would be six through 5,7, so in renju 5,7 is a point
// Black may not play, and X's four 5,3-5,6 with its only five-point there wins.
const Picture FOUR_ONTO_A_FORBIDDEN_POINT = {
    "...............", "...............", ".....O.........", ".....X.........", ".....X.........",
    ".....X.........", "...............", "..OOO.OO.......", "...............", "...............",
    "...............", "...............", "...............", "...............", "...............",
};

TEST_F(ThreatTest, WinsFollowTheRule) {
    struct Case {
        const char* name;
        GameRule rule;
        int black;
        const Picture* picture;
        bool found;
        Move move;
    };
    const Case cases[] = {
        {"double four, standard", STANDARD, ENGINE, &DOUBLE_FOUR, true, {7, 7}},
        {"double four forbidden to Black", RENJU, ENGINE, &DOUBLE_FOUR, false, {}},
        {"double four allowed to White", RENJU, OPPONENT, &DOUBLE_FOUR, true, {7, 7}},
        {"four onto a forbidden point",
         RENJU,
         OPPONENT,
         &FOUR_ONTO_A_FORBIDDEN_POINT,
         true,
         {5, 6}},
        {"four onto a six, freestyle",
         FREESTYLE,
         OPPONENT,
         &FOUR_ONTO_A_FORBIDDEN_POINT,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setGameRule(c.rule, c.black);
        loadAndRemember(*c.picture);
        const ThreatOutcome outcome = searchThreatLevel(ENGINE, 3, FAR_DEADLINE);
        EXPECT_EQ(outcome.found, c.found);
        if (c.found) {
            EXPECT_EQ(outcome.move, c.move);
        }
        expectModelRestored();
    }
    setGameRule(FREESTYLE, ENGINE);
}

TEST_F(ThreatTest, OpponentFourChainPreemptsOwnThrees) {
    loadAndRemember(DOUBLE_THREE_AGAINST_FOURS);
    // The double three alone wins at level 5; here the threes are never searched.
    const ThreatOutcome own = searchThreatLevel(1, 5, FAR_DEADLINE);
    EXPECT_FALSE(own.found);
    EXPECT_TRUE(own.unresolved);
    expectModelRestored();

    const ThreatOutcome theirs = searchThreatLevel(2, 3, FAR_DEADLINE);
    EXPECT_TRUE(theirs.found);
    EXPECT_EQ(theirs.move, (Move{13, 12}));
    expectModelRestored();
}

TEST_F(ThreatTest, RootPlaysAProvenWinWithoutAMessage) {
    loadAndRemember(DOUBLE_THREE);
    MoveList rootList;
    listCandidates(rootList);
    SearchResult result{};
    EXPECT_TRUE(runThreatSearch(rootList, comboTimeLimit, result));
    EXPECT_EQ(result.move, (Move{7, 7}));
    EXPECT_EQ(result.value, WIN_VALUE);
    EXPECT_EQ(result.comboLevel, 5);
    EXPECT_EQ(losePointCount(), 0);
    EXPECT_EQ(flushedOutput(), "END\n");
    expectModelRestored();
}

TEST_F(ThreatTest, RootMarksALosingMoveOnceOverTheLevels) {
    newTurn(60'000, 7);
    loadAndRemember(OPPONENT_DOUBLE_FOUR);
    MoveList rootList;
    for (Move m : {Move{10, 10}, Move{10, 10}, Move{5, 2}}) rootList.add(m);
    SearchResult result{};
    EXPECT_FALSE(runThreatSearch(rootList, comboTimeLimit, result));
    EXPECT_TRUE(isLosePoint({10, 10}));
    EXPECT_FALSE(isLosePoint({5, 2}));
    EXPECT_EQ(losePointCount(), 1);
    EXPECT_EQ(result.comboLevel, 7);
    EXPECT_EQ(result.value, 0);
    EXPECT_EQ(flushedOutput(), "MESSAGE lose point count 1\nEND\n");
    expectModelRestored();
}

TEST_F(ThreatTest, OpponentWinsAfterAMoveThatMissesTheBlock) {
    newTurn(60'000, 7);
    loadAndRemember(OPPONENT_DOUBLE_FOUR);
    EXPECT_TRUE(opponentWinsAfter({10, 10}, FAR_DEADLINE));
    EXPECT_FALSE(opponentWinsAfter({5, 2}, FAR_DEADLINE));
    EXPECT_FALSE(opponentWinsAfter({10, 10}, NOW - 1));  // a spent deadline proves nothing
    expectModelRestored();
}

int64_t clockReads = 0;
int64_t countingClock() {
    return ++clockReads;
}

// A clock that moves one step per read puts the deadline at every point of a winning run in
// turn: the win counts only when the run ended before the deadline, never when it passed inside.
TEST_F(ThreatTest, DeadlinePassingMidRunNeverReportsAWin) {
    platform::setClockOverride(countingClock);
    clockReadNodes = 1;  // every node reads the clock
    for (const LevelCase& c : {LEVEL_CASES[1], LEVEL_CASES[3], LEVEL_CASES[5]}) {
        SCOPED_TRACE(c.name);
        loadAndRemember(*c.picture);
        clockReads = 0;
        ASSERT_TRUE(searchThreatLevel(1, c.level, FAR_DEADLINE).found);
        const int64_t readsOfTheWin = clockReads;
        for (int64_t deadline = 0; deadline <= readsOfTheWin; ++deadline) {
            clockReads = 0;
            const ThreatOutcome outcome = searchThreatLevel(1, c.level, deadline);
            ASSERT_EQ(outcome.found, deadline == readsOfTheWin) << deadline;
            if (outcome.found) {
                EXPECT_EQ(outcome.move, c.move);
            }
            expectModelRestored();
        }
    }
}

TEST_F(ThreatTest, SpentDeadlineSearchesNothing) {
    loadAndRemember(OPPONENT_DOUBLE_FOUR);
    const int64_t nodesBefore = threatNodeCount;
    const ThreatOutcome outcome = searchThreatLevel(2, 3, NOW - 1);
    EXPECT_FALSE(outcome.found);
    EXPECT_FALSE(outcome.unresolved);

    platform::setClockOverride(steppingClock);
    newTurn(0, MAX_COMBO_LEVEL);
    MoveList rootList;
    listCandidates(rootList);
    SearchResult result{};
    EXPECT_FALSE(runThreatSearch(rootList, comboTimeLimit, result));
    EXPECT_EQ(result.comboLevel, 0);
    EXPECT_EQ(losePointCount(), 0);
    EXPECT_EQ(threatNodeCount, nodesBefore);
    EXPECT_EQ(flushedOutput(), "MESSAGE lose point count 0\nEND\n");
    expectModelRestored();
}

}  // namespace
}  // namespace lumo
