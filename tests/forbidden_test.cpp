// Forbidden points: the verdicts of a table of positions shared with the referee's tests, each
// checked through the public functions, the model left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "board/forbidden.h"
#include "support/load_board.h"

namespace lumo {
namespace {

// A text line becomes a ForbiddenCase through parseCase, is loaded into the global board model,
// and verdictOf turns the model's answers into a word to compare with the expected one. The second
// test builds one position by hand and runs its candidate list through removeForbiddenPoints. Rule
// and board are shared globals, so both tests set the rule and load the board before asking, and
// end by putting FREESTYLE back.
struct ForbiddenCase {
    int size = 0;
    BoardRows rows;
    Move move{};
    bool white = false;  // `@w`: White plays
    std::string verdict;
};

// "<size> <stones> @ <x>,<y> <verdict>", stones x,y,b or x,y,w; Black is the engine's player.
bool parseCase(const std::string& text, ForbiddenCase& c) {
    std::istringstream fields(text);
    std::memset(c.rows, 0, sizeof c.rows);
    if (!(fields >> c.size)) return false;
    std::string token;
    while (fields >> token && token[0] != '@') {
        int x, y;
        char colour;
        if (std::sscanf(token.c_str(), "%d,%d,%c", &x, &y, &colour) != 3) return false;
        c.rows[x][y] = colour == 'b' ? ENGINE : OPPONENT;
    }
    c.white = token == "@w";
    // Without a marker the loop ends on the last stone, which matches neither form, so the line is
    // rejected.
    return (token == "@" || c.white) && fields >> token &&
           std::sscanf(token.c_str(), "%d,%d", &c.move.x, &c.move.y) == 2 && fields >> c.verdict;
}

bool makesFive(int player, Move m) {
    const uint8_t* shapes = cellShapes[player][cellIndex(m.x, m.y)];
    for (int d = 0; d < 4; ++d)
        if (shapes[d] == SHAPE_FIVE) return true;
    return false;
}

std::string verdictOf(const ForbiddenCase& c) {
    // Indexed by ForbiddenKind, so the order must follow that enum's values.
    static const char* const NAMES[] = {"legal", "overline", "double-four", "double-three"};
    if (c.white) return makesFive(OPPONENT, c.move) ? "five" : "legal";
    const ForbiddenKind kind = forbiddenKind(c.move.x, c.move.y);
    // A five is reported only for a point that is not forbidden; an overline keeps its own name.
    if (kind == NOT_FORBIDDEN && makesFive(ENGINE, c.move)) return "five";
    return NAMES[kind];
}

TEST(ForbiddenTest, VerdictsOfThePositionTable) {
    std::ifstream file(LUMO_FORBIDDEN_POSITIONS);
    ASSERT_TRUE(file) << LUMO_FORBIDDEN_POSITIONS;
    std::string line;
    int cases = 0;
    // Skipped lines count too, so the number in a failure message is the line in the file.
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string text = line.substr(0, line.find('#'));
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        ForbiddenCase c;
        ASSERT_TRUE(parseCase(text, c)) << "line " << number;
        setGameRule(RENJU, ENGINE);
        loadBoard(c.rows, c.size);
        const ZobristKey hash = positionHash;
        EXPECT_EQ(verdictOf(c), c.verdict) << "line " << number << ": " << line;
        EXPECT_TRUE(modelIsConsistent()) << "line " << number;
        EXPECT_EQ(positionHash, hash) << "line " << number;
        ++cases;
    }
    // Guards against passing on an empty or truncated table.
    EXPECT_GE(cases, 15);
    setGameRule(FREESTYLE, ENGINE);
}

// The list filter drops exactly the forbidden points, for Black only and only under renju.
TEST(ForbiddenTest, ListsLoseForbiddenPointsOnlyForBlackInRenju) {
    BoardRows rows = {};
    // Black at (7,7) makes two fours on one line: x = 4, 6, 7, 8 completed at 5, and 6, 7, 8, 10
    // completed at 9.
    for (Move m : {Move{4, 7}, Move{6, 7}, Move{8, 7}, Move{10, 7}}) rows[m.x][m.y] = OPPONENT;
    for (GameRule rule : {FREESTYLE, STANDARD, RENJU}) {
        for (int black : {ENGINE, OPPONENT}) {
            setGameRule(rule, black);
            loadBoard(rows, 15);
            MoveList list;
            listCandidates(list);
            const int before = list.count;
            const bool dropsOne = rule == RENJU && black == OPPONENT;
            EXPECT_EQ(removeForbiddenPoints(OPPONENT, list), dropsOne ? 1 : 0);
            EXPECT_EQ(list.count, before - (dropsOne ? 1 : 0));
            for (int i = 0; dropsOne && i < list.count; ++i) EXPECT_FALSE(list[i] == (Move{7, 7}));
        }
    }
    setGameRule(FREESTYLE, ENGINE);
}

}  // namespace
}  // namespace lumo
