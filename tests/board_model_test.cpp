// Board model: loading, candidates, neighbour counts, hashing, shape counts, obstacles and
// rectangles, and a property test that make/unmake stay equal to a reload and undo exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "support/load_board.h"
#include "support/move_printer.h"
#include "support/seams.h"

namespace lumo {
namespace {

constexpr int64_t FIXED_SECONDS = 1700000000;

std::vector<Move> candidates() {
    MoveList list;
    listCandidates(list);
    return std::vector<Move>(list.moves, list.moves + list.count);
}

// The candidate list by its definition: a scan of the area, x then y ascending.
std::vector<Move> scannedCandidates() {
    std::vector<Move> moves;
    for (int x = candidateArea.minX; x <= candidateArea.maxX; ++x)
        for (int y = candidateArea.minY; y <= candidateArea.maxY; ++y)
            if (board[cellIndex(x, y)] == 0 && neighbourCount[cellIndex(x, y)] > 0)
                moves.push_back({x, y});
    return moves;
}

void expectCounts(const int32_t (&counts)[SHAPE_TYPE_COUNT],
                  std::vector<std::pair<ShapeType, int>> nonZero) {
    int32_t expected[SHAPE_TYPE_COUNT] = {};
    for (auto [type, count] : nonZero) expected[type] = count;
    for (int t = 0; t < SHAPE_TYPE_COUNT; ++t) EXPECT_EQ(counts[t], expected[t]) << "type " << t;
}

class BoardModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setCalendarOverride([] { return FIXED_SECONDS; });
        std::memset(rows, 0, sizeof rows);
    }
    void TearDown() override {
        platform::setCalendarOverride(nullptr);
        setGameRule(FREESTYLE, ENGINE);
    }
    void load(int size, int height = MAX_BOARD_SIZE, int width = MAX_BOARD_SIZE) {
        loadBoard(rows, size, width, height);
        ASSERT_TRUE(modelIsConsistent());
    }

    BoardRows rows;
};

TEST_F(BoardModelTest, GeneratorGivesTheClassicSequence) {
    seedRandom(1);
    for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(nextRandom(), expected);
}

// Keys: 60 bits from four 15-bit draws, distinct over every cell of the square and both players
// (cells of rows a rectangle blocks included, so a later turn on the full square hashes the
// same stones alike), none beyond the square, the same for the same second and fresh for another.
TEST_F(BoardModelTest, KeysCoverTheWholeSquareAndFollowTheSeed) {
    rows[1][1] = 1;
    rows[2][1] = 2;
    load(6, 3);
    std::set<ZobristKey> seen;
    for (int x = 0; x < MAX_BOARD_SIZE; ++x)
        for (int y = 0; y < MAX_BOARD_SIZE; ++y)
            for (int p = ENGINE; p <= OPPONENT; ++p) {
                const ZobristKey key = zobristKeys[p][cellIndex(x, y)];
                if (x >= 6 || y >= 6) {
                    ASSERT_EQ(key, 0u) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(key >> 60, 0u);
                ASSERT_TRUE(seen.insert(key).second) << x << "," << y << " player " << p;
            }
    EXPECT_EQ(positionHash, zobristKeys[1][cellIndex(1, 1)] ^ zobristKeys[2][cellIndex(2, 1)]);

    const ZobristKey first = zobristKeys[1][cellIndex(5, 5)];
    load(6, 3);
    EXPECT_EQ(zobristKeys[1][cellIndex(5, 5)], first);
    platform::setCalendarOverride([] { return FIXED_SECONDS + 1; });
    load(6, 3);
    EXPECT_NE(zobristKeys[1][cellIndex(5, 5)], first);
}

TEST_F(BoardModelTest, EmptyBoardHasNoCandidates) {
    load(15);
    EXPECT_EQ(candidateArea.minX, 14);
    EXPECT_EQ(candidateArea.minY, 14);
    EXPECT_EQ(candidateArea.maxX, 0);
    EXPECT_EQ(candidateArea.maxY, 0);
    EXPECT_TRUE(candidates().empty());
}

TEST_F(BoardModelTest, StoneInTheCorner) {
    rows[0][0] = 2;
    load(15);
    EXPECT_EQ(candidateArea.minX, 0);
    EXPECT_EQ(candidateArea.maxX, 2);
    EXPECT_EQ(candidateArea.minY, 0);
    EXPECT_EQ(candidateArea.maxY, 2);
    EXPECT_EQ(candidates(), (std::vector<Move>{{0, 1}, {1, 0}, {1, 1}}));

    MoveList nearlyFull;
    nearlyFull.count = MOVE_LIST_CAPACITY - 2;
    listCandidates(nearlyFull);
    EXPECT_EQ(nearlyFull.count, MOVE_LIST_CAPACITY);
    EXPECT_EQ(nearlyFull[MOVE_LIST_CAPACITY - 1], (Move{1, 0}));
}

TEST_F(BoardModelTest, PairRuleByLoadAndByMoves) {
    const std::vector<Move> expected = {{6, 6}, {6, 7},  {6, 8}, {6, 9}, {7, 5}, {7, 6},
                                        {7, 9}, {7, 10}, {8, 6}, {8, 7}, {8, 8}, {8, 9}};
    // By moves: only the second stone of the pair adds the cells beyond it.
    load(15);
    makeMove(7, 7, 1);
    makeMove(7, 8, 1);
    ASSERT_TRUE(modelIsConsistent());
    EXPECT_EQ(candidates(), expected);
    EXPECT_EQ(neighbourCount[cellIndex(7, 5)], 1);
    EXPECT_EQ(neighbourCount[cellIndex(7, 10)], 1);

    // By load: both stones of the pair add them.
    rows[7][7] = rows[7][8] = 1;
    load(15);
    EXPECT_EQ(candidates(), expected);
    EXPECT_EQ(neighbourCount[cellIndex(7, 5)], 2);
    EXPECT_EQ(neighbourCount[cellIndex(7, 10)], 2);
    EXPECT_EQ(neighbourCount[cellIndex(7, 4)], 0);
    EXPECT_EQ(neighbourCount[cellIndex(7, 11)], 0);
    EXPECT_EQ(candidateArea.minX, 5);
    EXPECT_EQ(candidateArea.maxX, 9);
    EXPECT_EQ(candidateArea.minY, 5);
    EXPECT_EQ(candidateArea.maxY, 10);
}

TEST_F(BoardModelTest, ShapeCountsAndCornerCodes) {
    load(15);
    for (int p = 1; p <= 2; ++p) {
        expectCounts(emptyShapeCount[p],
                     {{SHAPE_NONE, 40}, {SHAPE_OPEN_ONE, 704}, {SHAPE_ONE, 156}});
        expectCounts(stoneShapeCount[p], {});
    }
    for (int d = 0; d < 4; ++d) {
        const int expectedCode = d == 3 ? 0xAAAA : 0xAA00;
        const int expectedShape = d == 3 ? SHAPE_NONE : SHAPE_ONE;
        for (int p = 1; p <= 2; ++p) {
            EXPECT_EQ(computeLineCode(0, 0, d, p), expectedCode) << d;
            EXPECT_EQ(cellShapes[p][cellIndex(0, 0)][d], expectedShape) << d;
        }
    }

    makeMove(7, 7, 1);
    ASSERT_TRUE(modelIsConsistent());
    expectCounts(stoneShapeCount[1], {{SHAPE_OPEN_ONE, 4}});
    expectCounts(stoneShapeCount[2], {});
    expectCounts(emptyShapeCount[1], {{SHAPE_NONE, 40},
                                      {SHAPE_OPEN_TWO, 24},
                                      {SHAPE_TWO, 8},
                                      {SHAPE_OPEN_ONE, 668},
                                      {SHAPE_ONE, 156}});
    expectCounts(emptyShapeCount[2], {{SHAPE_NONE, 40}, {SHAPE_OPEN_ONE, 692}, {SHAPE_ONE, 164}});
}

// Where only exactly five wins, codes reach five cells on either side, and the fifth tells a
// five from a six: the code is the one the exact shape table reads, and makesFive follows it.
TEST_F(BoardModelTest, LineCodesReachTheFifthCellUnderTheExactRules) {
    for (int x : {3, 4, 5, 6}) rows[x][7] = 1;  // four in a row along x, from 3 to 6
    rows[8][7] = 1;                             // and one more beyond the gap at 7
    for (GameRule rule : {FREESTYLE, STANDARD}) {
        setGameRule(rule, ENGINE);
        load(15);
        ASSERT_TRUE(modelIsConsistent());
        const int code = computeLineCode(2, 7, 2, ENGINE);
        if (rule == FREESTYLE) {
            EXPECT_EQ(code, 0xA055);  // two off the board behind; four ahead, all own: a five
            EXPECT_EQ(shapeTable[code], SHAPE_FIVE);
        } else {
            EXPECT_EQ(code, 0xA8154);  // five ahead, the fifth (7, 7) empty: exactly five
            EXPECT_EQ(exactShapeTable[code], SHAPE_FIVE);
        }
        EXPECT_TRUE(makesFive(ENGINE, cellIndex(2, 7)));
        // (7, 7) joins four and one: a six, a five only where five or more wins.
        const int six = computeLineCode(7, 7, 2, ENGINE);
        EXPECT_EQ(six, rule == FREESTYLE ? 0x5540 : 0x15500) << rule;
        EXPECT_EQ(makesFive(ENGINE, cellIndex(7, 7)), rule == FREESTYLE) << rule;
        EXPECT_FALSE(makesFive(OPPONENT, cellIndex(7, 7)));
    }
}

TEST_F(BoardModelTest, ObstaclesSpreadCandidatesButAreNeitherHashedNorCounted) {
    rows[3][3] = rows[3][4] = 3;
    load(15);
    EXPECT_EQ(positionHash, 0u);
    EXPECT_EQ(candidateArea.minX, 1);
    EXPECT_EQ(candidateArea.maxY, 6);
    EXPECT_GT(neighbourCount[cellIndex(3, 1)], 0);  // two beyond the pair of obstacles
    EXPECT_GT(neighbourCount[cellIndex(3, 6)], 0);
    EXPECT_EQ(candidates().size(), 10u + 2u);
    for (int p = 1; p <= 2; ++p) {
        EXPECT_EQ(computeLineCode(3, 5, 0, p), 0x0A00) << p;  // one and two behind: blocked
        expectCounts(stoneShapeCount[p], {});
        int32_t empties = 0;
        for (int32_t count : emptyShapeCount[p]) empties += count;
        EXPECT_EQ(empties, 4 * (15 * 15 - 2));
    }
}

TEST_F(BoardModelTest, CellsBeyondTheRectangleAreBlockedAndNeverCandidates) {
    // A 10 board cut to six rows, and the same transposed: cut to six columns. The line along
    // the cut axis (direction 0 along y, 2 along x) sees the four cells beyond it as blocked.
    const struct {
        int width, height, alongCut;
        Move outside;
    } cases[] = {{10, 6, 0, {2, 7}}, {6, 10, 2, {7, 2}}};
    for (const auto& c : cases) {
        std::memset(rows, 0, sizeof rows);
        rows[5][5] = 1;
        rows[c.outside.x][c.outside.y] = 2;  // outside the rectangle: ignored
        load(10, c.height, c.width);
        EXPECT_EQ(positionHash, zobristKeys[1][cellIndex(5, 5)]);
        makeMove(4, 4, 2);
        ASSERT_TRUE(modelIsConsistent());
        for (Move m : candidates())
            EXPECT_TRUE(m.x < c.width && m.y < c.height) << m.x << "," << m.y;
        EXPECT_EQ(candidates().size(), 9u);  // 12 with the three cells beyond the cut
        for (int p = 1; p <= 2; ++p) {
            EXPECT_EQ(computeLineCode(5, 5, c.alongCut, p) & 0xFF, 0xAA) << p;
            int32_t empties = 0;
            for (int32_t count : emptyShapeCount[p]) empties += count;
            EXPECT_EQ(empties, 4 * (10 * 6 - 2));
        }
    }
}

// Everything makeMove and unmakeMove must restore exactly.
struct Snapshot {
    uint8_t cells[BOARD_CELLS];
    int32_t neighbours[BOARD_CELLS];
    uint32_t candidates[BOARD_STRIDE];
    uint8_t shapes[3][BOARD_CELLS][4];
    int32_t stoneCounts[3][SHAPE_TYPE_COUNT];
    int32_t emptyCounts[3][SHAPE_TYPE_COUNT];
    ZobristKey keys[3][BOARD_CELLS];
    ZobristKey hash;

    void capture() {
        std::memcpy(cells, board, sizeof cells);
        std::memcpy(neighbours, neighbourCount, sizeof neighbours);
        std::memcpy(candidates, candidateBits, sizeof candidates);
        std::memcpy(shapes, cellShapes, sizeof shapes);
        std::memcpy(stoneCounts, stoneShapeCount, sizeof stoneCounts);
        std::memcpy(emptyCounts, emptyShapeCount, sizeof emptyCounts);
        std::memcpy(keys, zobristKeys, sizeof keys);
        hash = positionHash;
    }
};

// Random boards of every size, with obstacles, edges and rectangles: random make sequences keep
// the model consistent and the candidates those of a scan, equal a reload of the final board and
// undo to the very same bytes.
TEST_F(BoardModelTest, MakeUnmakeMatchReloadAndRestoreExactly) {
    std::mt19937 rng(20240611);
    auto before = std::make_unique<Snapshot>(), made = std::make_unique<Snapshot>();
    auto now = std::make_unique<Snapshot>();
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        const int size = 5 + trial % 16;
        const int height = trial % 3 == 0 ? 1 + static_cast<int>(rng() % size) : size;
        const int density = static_cast<int>(rng() % 40);
        for (auto& row : rows)  // also outside the rectangle, where it must be ignored
            for (Cell& cell : row)
                cell = static_cast<int>(rng() % 100) < density ? 1 + static_cast<int>(rng() % 5) % 3
                                                               : 0;
        load(size, height);
        before->capture();

        // Step 1. A random sequence of moves on empty cells in play.
        std::vector<std::pair<Move, int>> moves;
        ZobristKey addedKeys = 0;
        const int length = static_cast<int>(rng() % 30);
        for (int i = 0; i < length; ++i) {
            std::vector<Move> empty;
            for (int x = 0; x < size; ++x)
                for (int y = 0; y < size; ++y)
                    if (board[cellIndex(x, y)] == 0) empty.push_back({x, y});
            if (empty.empty()) break;
            const Move m = empty[rng() % empty.size()];
            const int player = 1 + static_cast<int>(rng() % 2);
            makeMove(m.x, m.y, player);
            ASSERT_TRUE(modelIsConsistent()) << "after making " << m.x << "," << m.y;
            ASSERT_EQ(candidates(), scannedCandidates());
            moves.push_back({m, player});
            addedKeys ^= zobristKeys[player][cellIndex(m.x, m.y)];
        }
        made->capture();
        EXPECT_EQ(made->hash, before->hash ^ addedKeys);
        for (Move m : candidates()) ASSERT_EQ(board[cellIndex(m.x, m.y)], 0);

        // Step 2. Undoing restores every byte (the area may stay larger).
        for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
            unmakeMove(it->first.x, it->first.y, it->second);
            ASSERT_TRUE(modelIsConsistent())
                << "after unmaking " << it->first.x << "," << it->first.y;
            ASSERT_EQ(candidates(), scannedCandidates());
        }
        now->capture();
        ASSERT_EQ(std::memcmp(before.get(), now.get(), sizeof(Snapshot)), 0);

        // Step 3. A reload of the final board gives the same model, counts up to their sign.
        for (auto [m, player] : moves) rows[m.x][m.y] = player;
        load(size, height);
        now->capture();
        EXPECT_EQ(std::memcmp(made->cells, now->cells, sizeof now->cells), 0);
        EXPECT_EQ(std::memcmp(made->candidates, now->candidates, sizeof now->candidates), 0);
        EXPECT_EQ(std::memcmp(made->shapes, now->shapes, sizeof now->shapes), 0);
        EXPECT_EQ(std::memcmp(made->stoneCounts, now->stoneCounts, sizeof now->stoneCounts), 0);
        EXPECT_EQ(std::memcmp(made->emptyCounts, now->emptyCounts, sizeof now->emptyCounts), 0);
        EXPECT_EQ(made->hash, now->hash);
        for (int i = 0; i < BOARD_CELLS; ++i)
            if (now->cells[i] == 0) {
                ASSERT_EQ(made->neighbours[i] > 0, now->neighbours[i] > 0) << i;
            }
    }
}

// The stone counts a move would leave, asked without making it, under every rule (renju's White
// counts fives differently from Black): random boards, every empty cell in play, both players.
TEST_F(BoardModelTest, StoneCountsAfterAMoveMatchMakingIt) {
    struct RuleCase {
        GameRule rule;
        int black;
    };
    const RuleCase cases[] = {
        {FREESTYLE, ENGINE}, {STANDARD, ENGINE}, {RENJU, ENGINE}, {RENJU, OPPONENT}};
    std::mt19937 rng(20261214);
    for (const RuleCase& c : cases) {
        setGameRule(c.rule, c.black);
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(::testing::Message() << "rule " << c.rule << " trial " << trial);
            const int size = 5 + static_cast<int>(rng() % 16);
            const int density = 10 + static_cast<int>(rng() % 50);
            for (auto& row : rows)
                for (Cell& cell : row)
                    cell = static_cast<int>(rng() % 100) < density
                               ? 1 + static_cast<int>(rng() % 7) % 3
                               : 0;
            load(size, trial % 4 == 0 ? size - 1 : size);
            for (int x = 0; x < size; ++x)
                for (int y = 0; y < size; ++y) {
                    if (board[cellIndex(x, y)] != EMPTY) continue;
                    for (int player = ENGINE; player <= OPPONENT; ++player) {
                        int32_t asked[3][SHAPE_TYPE_COUNT];
                        stoneShapeCountsAfter(x, y, player, asked);
                        makeMove(x, y, player);
                        const bool same =
                            std::memcmp(asked[1], stoneShapeCount[1], 2 * sizeof asked[1]) == 0;
                        unmakeMove(x, y, player);
                        ASSERT_TRUE(same) << "player " << player << " at " << x << "," << y;
                    }
                }
        }
    }
}

}  // namespace
}  // namespace lumo
