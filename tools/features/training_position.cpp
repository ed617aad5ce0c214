// Reading a training position's line into the engine's model.
#include "tools/features/training_position.h"

#include <cstring>
#include <sstream>

#include "network/network.h"

namespace lumo {

namespace {

// The peek at the end rejects trailing characters, so "3,4x" fails although both numbers parse. x
// and y may be overwritten even when this returns false.
bool parseCoordinates(const std::string& text, int size, int& x, int& y) {
    char comma = 0;
    std::istringstream in(text);
    if (!(in >> x >> comma >> y) || comma != ',' || in.peek() != EOF) return false;
    return x >= 0 && x < size && y >= 0 && y < size;
}

}  // namespace

// Fields are stored as they are checked, so after an error position may hold a mix of this line
// and the previous one.
std::string parseTrainingPosition(const std::string& line, TrainingPosition& position) {
    std::istringstream in(line);
    int rule = 0;
    std::string stm, result, value, move;
    if (!(in >> rule >> position.size >> stm >> result >> value >> move))
        return "expected: rule size stm result value move stones";
    if (rule != FREESTYLE && rule != STANDARD && rule != RENJU) return "rule not 0, 1 or 4";
    position.rule = rule;
    if (position.size < MIN_BOARD_SIZE || position.size > MAX_BOARD_SIZE)
        return "size outside 5..20";
    if (stm != "b" && stm != "w") return "side to move not b or w";
    position.stmColour = stm == "b" ? network::BLACK : network::WHITE;
    position.moveCell = -1;
    int x = 0, y = 0;
    if (move != "-") {
        if (!parseCoordinates(move, position.size, x, y)) return "bad move " + move;
        // With size 15, the move 7,8 gives 7 * 15 + 8 = 113; dividing by size gives back x, the
        // remainder y.
        position.moveCell = x * position.size + y;
    }
    // The caller reuses one position for successive lines, so the last line's stones must go
    // before the duplicate test below.
    std::memset(position.rows, 0, sizeof position.rows);
    for (std::string stone; in >> stone;) {
        if (stone.size() < 3 || (stone[0] != 'b' && stone[0] != 'w') || stone[1] != ':' ||
            !parseCoordinates(stone.substr(2), position.size, x, y))
            return "bad stone " + stone;
        if (position.rows[x][y] != EMPTY) return "two stones on " + stone.substr(2);
        const bool black = stone[0] == 'b';
        // Colours become sides relative to the mover: with White to move, a white stone is ENGINE
        // and a black one OPPONENT.
        position.rows[x][y] = black == (position.stmColour == network::BLACK) ? ENGINE : OPPONENT;
    }
    // This has to wait until all stones are placed.
    if (position.moveCell >= 0 &&
        position.rows[position.moveCell / position.size][position.moveCell % position.size] !=
            EMPTY)
        return "move " + move + " on a stone";
    return "";
}

void loadTrainingPosition(const TrainingPosition& position) {
    setGameRule(position.rule, position.stmColour == network::BLACK ? ENGINE : OPPONENT);
    loadPosition(position.rows, position.size, position.size, position.size);
}

}  // namespace lumo
