// Shape table: what a stone placed on a point makes along one line, for every arrangement of the
// eight surrounding cells. Derived once from the rule for five: each weaker shape is defined by
// the shapes that one more stone of the viewer can turn it into.
#include "board/board.h"

namespace lumo {

uint8_t shapeTable[1 << 16];

namespace {

constexpr int NEIGHBOURHOOD_CELLS = 8;

int codeOf(const int cells[NEIGHBOURHOOD_CELLS]) {
    int code = 0;
    for (int k = 0; k < NEIGHBOURHOOD_CELLS; ++k) code = code << 2 | cells[k];
    return code;
}

// Calls visit once for each of the 3^8 neighbourhoods of cells 0 (empty), 1 (viewer), 2
// (blocked); element depth-1 is set at each level, so element 7 changes slowest. visit may
// change single elements as long as it puts them back.
template <typename Visit>
void forEachNeighbourhood(int depth, int cells[NEIGHBOURHOOD_CELLS], Visit&& visit) {
    if (depth == 0) {
        visit(cells);
        return;
    }
    for (int value = 0; value <= 2; ++value) {
        cells[depth - 1] = value;
        forEachNeighbourhood(depth - 1, cells, visit);
    }
}

// A window of four viewer stones next to or around the point makes five with it; cells outside
// the window are not looked at, so overlines count as five.
void markFives(int cells[NEIGHBOURHOOD_CELLS]) {
    for (int start = 0; start <= 4; ++start) {
        bool full = true;
        for (int k = start; k < start + 4; ++k) full = full && cells[k] == 1;
        if (full) {
            shapeTable[codeOf(cells)] = SHAPE_FIVE;
            return;
        }
    }
}

// Gives target to every unclassified neighbourhood in which between minAdds and maxAdds single
// additions of a viewer stone lead to a source neighbourhood.
void deriveShapeLevel(ShapeType target, ShapeType source, int minAdds, int maxAdds) {
    int cells[NEIGHBOURHOOD_CELLS] = {};
    forEachNeighbourhood(NEIGHBOURHOOD_CELLS, cells, [&](int* c) {
        int code = codeOf(c);
        if (shapeTable[code] != SHAPE_NONE) return;
        int adds = 0;
        for (int j = 0; j < NEIGHBOURHOOD_CELLS; ++j) {
            if (c[j] != 0) continue;
            c[j] = 1;
            if (shapeTable[codeOf(c)] == source) ++adds;
            c[j] = 0;
        }
        if (adds >= minAdds && adds <= maxAdds) shapeTable[code] = static_cast<uint8_t>(target);
    });
}

}  // namespace

void buildShapeTable() {
    // Step 1. The base rule: five (or more) in a row through the point.
    int cells[NEIGHBOURHOOD_CELLS] = {};
    forEachNeighbourhood(NEIGHBOURHOOD_CELLS, cells, markFives);

    // Step 2. Each weaker shape from the one a single addition reaches, strongest first.
    constexpr int ANY = NEIGHBOURHOOD_CELLS;
    deriveShapeLevel(SHAPE_OPEN_FOUR, SHAPE_FIVE, 2, ANY);
    deriveShapeLevel(SHAPE_FOUR, SHAPE_FIVE, 1, 1);
    deriveShapeLevel(SHAPE_OPEN_THREE, SHAPE_OPEN_FOUR, 1, ANY);
    deriveShapeLevel(SHAPE_THREE, SHAPE_FOUR, 1, ANY);
    deriveShapeLevel(SHAPE_OPEN_TWO, SHAPE_OPEN_THREE, 1, ANY);
    deriveShapeLevel(SHAPE_TWO, SHAPE_THREE, 1, ANY);
    deriveShapeLevel(SHAPE_OPEN_ONE, SHAPE_OPEN_TWO, 1, ANY);
    deriveShapeLevel(SHAPE_ONE, SHAPE_TWO, 1, ANY);
}

}  // namespace lumo
