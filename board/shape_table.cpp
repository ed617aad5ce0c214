// Shape tables: what a stone placed on a point makes along one line, for every arrangement of the
// cells around it. Each is derived once from its rule for five: each weaker shape is defined by
// the shapes that one more stone of the viewer can turn it into.
#include "board/board.h"

namespace lumo {

uint8_t shapeTable[1 << 16];
uint8_t exactShapeTable[1 << 20];

namespace {

// One table's neighbourhood: CELLS cells around the point, half behind and half ahead.
template <int CELLS>
struct Neighbourhood {
    static constexpr int HALF = CELLS / 2;
    int cells[CELLS] = {};

    int code() const {
        int code = 0;
        for (int k = 0; k < CELLS; ++k) code = code << 2 | cells[k];
        return code;
    }
    // Viewer stones in a row through the point, the point included.
    int run() const {
        int length = 1;
        for (int k = HALF - 1; k >= 0 && cells[k] == 1; --k) ++length;
        for (int k = HALF; k < CELLS && cells[k] == 1; ++k) ++length;
        return length;
    }
};

// Calls visit once for each of the 3^CELLS neighbourhoods of cells 0 (empty), 1 (viewer), 2
// (blocked); element depth-1 is set at each level, so the last element changes slowest.
template <int CELLS, typename Visit>
void forEachNeighbourhood(int depth, Neighbourhood<CELLS>& n, Visit&& visit) {
    if (depth == 0) {
        visit(n);
        return;
    }
    for (int value = 0; value <= 2; ++value) {
        n.cells[depth - 1] = value;
        forEachNeighbourhood(depth - 1, n, visit);
    }
}

// A window of four viewer stones next to or around the point makes five with it; cells outside
// the window are not looked at, so overlines count as five.
void markFives(Neighbourhood<8>& n) {
    for (int start = 0; start <= 4; ++start) {
        bool full = true;
        for (int k = start; k < start + 4; ++k) full = full && n.cells[k] == 1;
        if (full) {
            shapeTable[n.code()] = SHAPE_FIVE;
            return;
        }
    }
}

// Exactly five: the run through the point is five long, which the fifth cell on either side
// decides.
void markExactFives(Neighbourhood<10>& n) {
    if (n.run() == 5) exactShapeTable[n.code()] = SHAPE_FIVE;
}

// Gives target to every unclassified neighbourhood in which between minAdds and maxAdds single
// additions of a viewer stone lead to a source neighbourhood.
template <int CELLS>
void deriveShapeLevel(uint8_t* table, ShapeType target, ShapeType source, int minAdds,
                      int maxAdds) {
    Neighbourhood<CELLS> n;
    forEachNeighbourhood(CELLS, n, [&](Neighbourhood<CELLS>& c) {
        const int code = c.code();
        if (table[code] != SHAPE_NONE) return;
        int adds = 0;
        for (int j = 0; j < CELLS; ++j) {
            // A viewer stone on the empty cell j adds 1 to its field.
            if (c.cells[j] == 0 && table[code + (1 << 2 * (CELLS - 1 - j))] == source) ++adds;
        }
        if (adds >= minAdds && adds <= maxAdds) table[code] = static_cast<uint8_t>(target);
    });
}

// Each weaker shape from the one a single addition reaches, strongest first.
template <int CELLS>
void deriveShapeLevels(uint8_t* table) {
    constexpr int ANY = CELLS;
    deriveShapeLevel<CELLS>(table, SHAPE_OPEN_FOUR, SHAPE_FIVE, 2, ANY);
    deriveShapeLevel<CELLS>(table, SHAPE_FOUR, SHAPE_FIVE, 1, 1);
    deriveShapeLevel<CELLS>(table, SHAPE_OPEN_THREE, SHAPE_OPEN_FOUR, 1, ANY);
    deriveShapeLevel<CELLS>(table, SHAPE_THREE, SHAPE_FOUR, 1, ANY);
    deriveShapeLevel<CELLS>(table, SHAPE_OPEN_TWO, SHAPE_OPEN_THREE, 1, ANY);
    deriveShapeLevel<CELLS>(table, SHAPE_TWO, SHAPE_THREE, 1, ANY);
    deriveShapeLevel<CELLS>(table, SHAPE_OPEN_ONE, SHAPE_OPEN_TWO, 1, ANY);
    deriveShapeLevel<CELLS>(table, SHAPE_ONE, SHAPE_TWO, 1, ANY);
}

}  // namespace

void buildShapeTable() {
    // Step 1. The base rules: five or more in a row through the point, and exactly five.
    Neighbourhood<8> eight;
    forEachNeighbourhood(8, eight, markFives);
    Neighbourhood<10> ten;
    forEachNeighbourhood(10, ten, markExactFives);

    // Step 2. The weaker shapes of both.
    deriveShapeLevels<8>(shapeTable);
    deriveShapeLevels<10>(exactShapeTable);
}

}  // namespace lumo
