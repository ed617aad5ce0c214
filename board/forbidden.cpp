// Forbidden points of renju. A cell is cleared by its four line shapes for Black unless one of
// them is none (an overline shows as none: no stone can make exactly five through it), an open
// four (two fours on one line show as one) or two of them are fours or open threes. The deeper
// look counts runs, fours and real threes along the lines.
#include "board/forbidden.h"

#include "board/line_shapes.h"

namespace lumo {

namespace {

// A three whose four-points are forbidden in turn is looked at this many stones deep; beyond,
// a four-point counts as allowed. Real chains end long before.
constexpr int MAX_THREE_DEPTH = 6;

// The cells of one line around a cell, from Black's side: 1 Black, 0 empty, 2 anything else.
struct Line {
    static constexpr int R = MAX_LINE_RADIUS;
    int cells[2 * R + 1];  // cells[R + k]: k steps along the line

    Line(int index, int d) {
        for (int k = -R; k <= R; ++k) {
            const uint8_t value = board[index + k * LINE_STEP[d]];
            cells[R + k] = value == blackPlayer ? 1 : value == EMPTY ? 0 : 2;
        }
    }
    int& at(int k) { return cells[R + k]; }

    // The ends of the run of Black stones through the centre, which must hold one.
    void run(int& from, int& to) {
        from = to = 0;
        while (from > -R && at(from - 1) == 1) --from;
        while (to < R && at(to + 1) == 1) ++to;
    }
    int runLength() {
        int from, to;
        run(from, to);
        return to - from + 1;
    }
};

// Fours a Black stone at the centre makes on a line whose shape is an open four: an open four
// `.XXXX.` is one, its two five-points five apart; any other pair, as `X.XXX.X`, is two.
int foursOnLine(int index, int d) {
    Line line(index, d);
    line.at(0) = 1;
    int first = 0, count = 0, last = 0;
    for (int k = -4; k <= 4; ++k) {
        if (k == 0 || line.at(k) != 0) continue;
        line.at(k) = 1;
        if (line.runLength() == 5) {
            if (count++ == 0) first = k;
            last = k;
        }
        line.at(k) = 0;
    }
    return count == 2 && last - first == 5 ? 1 : count >= 2 ? 2 : count;
}

// Whether a Black stone at k, with the centre's already placed, makes an open four `.XXXX.`
// through the centre: four in a row with both ends empty and each end making exactly five.
bool makesOpenFour(Line& line, int k) {
    line.at(k) = 1;
    int from, to;
    line.run(from, to);
    const bool open = to - from == 3 && line.at(from - 1) == 0 && line.at(to + 1) == 0 &&
                      line.at(from - 2) != 1 && line.at(to + 2) != 1;
    line.at(k) = 0;
    return open;
}

ForbiddenKind classify(int index, int depth);

// With a Black stone on the centre: whether its three on the line is real, that is some stone
// that turns it into an open four neither makes a five nor is forbidden itself.
bool isRealThree(int index, int d, int depth) {
    Line line(index, d);
    for (int k = -3; k <= 3; ++k) {
        if (k == 0 || line.at(k) != 0 || !makesOpenFour(line, k)) continue;
        const int point = index + k * LINE_STEP[d];
        if (makesFive(blackPlayer, point)) continue;
        if (depth >= MAX_THREE_DEPTH || classify(point, depth + 1) == NOT_FORBIDDEN) return true;
    }
    return false;
}

// Step 4 of classify: plays the stone and counts the real threes among the candidate lines.
bool makesDoubleThree(int index, const uint8_t* shapes, int depth) {
    const Move m = cellMove(index);
    bool threeLine[4];
    for (int d = 0; d < 4; ++d) threeLine[d] = shapes[d] == SHAPE_OPEN_THREE;
    makeMove(m.x, m.y, blackPlayer);
    int threes = 0;
    for (int d = 0; d < 4 && threes < 2; ++d)
        if (threeLine[d] && isRealThree(index, d, depth)) ++threes;
    unmakeMove(m.x, m.y, blackPlayer);
    return threes >= 2;
}

// What one line's shape says about a forbidden point, summed over the four lines: a five clears
// the point (0x100), a line with no shape may be an overline and an open four may be two fours
// (0x10 each), and fours and open threes are counted (1 each).
constexpr int CLEARS = 0x100, LOOK_DEEPER = 0x10, THREAT = 1;
constexpr int SHAPE_HINTS[SHAPE_TYPE_COUNT] = {
    LOOK_DEEPER,           // SHAPE_NONE
    CLEARS,                // SHAPE_FIVE
    LOOK_DEEPER + THREAT,  // SHAPE_OPEN_FOUR
    THREAT,                // SHAPE_FOUR
    THREAT,                // SHAPE_OPEN_THREE
    0,                     // SHAPE_THREE
    0,                     // SHAPE_OPEN_TWO
    0,                     // SHAPE_TWO
    0,                     // SHAPE_OPEN_ONE
    0,                     // SHAPE_ONE
};

// Whether a Black stone on the cell makes six or more along d. Such a run needs a Black
// neighbour on the line, which few cells have.
bool makesOverline(int index, int d) {
    const int step = LINE_STEP[d];
    if (board[index - step] != blackPlayer && board[index + step] != blackPlayer) return false;
    return Line(index, d).runLength() >= 6;
}

ForbiddenKind classify(int index, int depth) {
    const uint8_t* shapes = cellShapes[blackPlayer][index];

    // Step 1. Exactly five wins, whatever else the stone makes; most cells are cleared here.
    const int hints = SHAPE_HINTS[shapes[0]] + SHAPE_HINTS[shapes[1]] + SHAPE_HINTS[shapes[2]] +
                      SHAPE_HINTS[shapes[3]];
    if (hints >= CLEARS || hints < 2 * THREAT) return NOT_FORBIDDEN;

    // Step 2. Overline: a run of six or more through the cell, on a line with no shape.
    for (int d = 0; d < 4; ++d)
        if (shapes[d] == SHAPE_NONE && makesOverline(index, d)) return OVERLINE;

    // Step 3. Two fours, on two lines or on one.
    int fours = 0, threes = 0;
    for (int d = 0; d < 4; ++d) {
        fours += shapes[d] == SHAPE_OPEN_FOUR ? foursOnLine(index, d) : shapes[d] == SHAPE_FOUR;
        threes += shapes[d] == SHAPE_OPEN_THREE;
    }
    if (fours >= 2) return DOUBLE_FOUR;

    // Step 4. Two real threes.
    if (threes >= 2 && makesDoubleThree(index, shapes, depth)) return DOUBLE_THREE;
    return NOT_FORBIDDEN;
}

}  // namespace

ForbiddenKind forbiddenKind(int x, int y) {
    return classify(cellIndex(x, y), 0);
}

bool isForbiddenPoint(int index) {
    return classify(index, 0) != NOT_FORBIDDEN;
}

int removeForbiddenPoints(int player, MoveList& list) {
    if (!hasForbiddenPoints(player)) return 0;
    int kept = 0;
    for (int i = 0; i < list.count; ++i)
        if (!isForbiddenPoint(cellIndex(list[i].x, list[i].y))) list[kept++] = list[i];
    const int dropped = list.count - kept;
    list.count = kept;
    return dropped;
}

}  // namespace lumo
