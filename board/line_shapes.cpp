// Line codes, per-cell shapes and per-player shape counters: the full rebuild at load, the
// incremental update that makeMove calls, the copy back that unmakeMove calls, and the check
// against the board.
#include "board/line_shapes.h"

#include <cstddef>
#include <cstring>

#include "board/board.h"

namespace lumo {

uint8_t cellShapes[3][BOARD_CELLS][4];
int32_t stoneShapeCount[3][SHAPE_TYPE_COUNT];
int32_t emptyShapeCount[3][SHAPE_TYPE_COUNT];

namespace {

// Line code of (cell, d) holding the real state of the eight cells, in LineCode field order:
// 0 empty, 1 player 1, 2 player 2, 3 obstacle or outside play. One word serves both viewers.
// Kept in 32-bit words, so that the update needs no narrowing; only 16 bits are ever set.
uint32_t packedCodes[4][BOARD_CELLS];

// Both players' shapes by packed code: player 1 in the low nibble, player 2 in the high one.
uint8_t shapePairs[1 << 16];

// Rows a (cell, direction) pair in play feeds, by the player (0: player 1, 1: player 2) and the
// cell's value (0..3). Pairs that count for nobody feed a sink, so the update needs no branch
// on the value.
int32_t uncountedShapes[SHAPE_TYPE_COUNT];
int32_t* const COUNTER_ROWS[2][4] = {
    {emptyShapeCount[1], stoneShapeCount[1], uncountedShapes, uncountedShapes},
    {emptyShapeCount[2], uncountedShapes, stoneShapeCount[2], uncountedShapes},
};

int packedState(uint8_t value) {
    return value < 3 ? value : 3;
}

// The viewer's LineCode of a packed code: own stones 1, anything else not empty 2.
int viewerCode(int packed, int viewer) {
    int code = 0;
    for (int shift = 14; shift >= 0; shift -= 2) {
        int state = packed >> shift & 3;
        code = code << 2 | (state == 0 ? 0 : state == viewer ? 1 : 2);
    }
    return code;
}

int packLine(int index, int d) {
    int code = 0;
    for (int k = -4; k <= 4; ++k)
        if (k != 0) code = code << 2 | packedState(board[index + k * LINE_STEP[d]]);
    return code;
}

// The changed cell's entries in the arrays that one line direction of the update touches; the
// cells along the line are then at fixed offsets from them.
struct LineView {
    const uint8_t* cells;
    uint32_t* codes;
    uint8_t* shapes1;
    uint8_t* shapes2;
};

template <int D>
inline LineView lineView(std::ptrdiff_t index) {
    return {board + index, packedCodes[D] + index, cellShapes[1][index] + D,
            cellShapes[2][index] + D};
}

// Slot of the cell K steps along a line (K = -4..4, not 0) in the rows of ShapeUndo.
constexpr int undoSlot(int k) {
    return k < 0 ? k + 4 : k + 3;
}

// The cell K steps along the line (behind for K < 0) after the changed cell went from empty to
// player: one field of its code flips, and its shapes and counters follow. Writing when a shape
// stays is harmless and cheaper than testing, as a move changes nearly every shape along its
// lines. The old code and shapes go to the undo first, also for cells beyond the edge of play
// (the padding keeps them inside the arrays, and they never change), so that the undo is a
// plain copy back. Returns whether the walk is still in play: the rectangle is convex, so once
// it leaves, the rest of the ray is out too. For K > 0 the changed cell is K steps behind, in
// field 4 - K at shift 6 + 2K; for K < 0 it is -K steps ahead, in field 3 - K at shift 8 + 2K.
template <unsigned PLAYER, int D, int K>
inline bool updateLineCell(const LineView& line, bool inPlay, ShapeUndo& undo) {
    constexpr std::ptrdiff_t OFFSET = K * LINE_STEP[D];
    constexpr unsigned FIELD = PLAYER << (K > 0 ? 6 + 2 * K : 8 + 2 * K);
    constexpr int SLOT = undoSlot(K);
    const unsigned value = line.cells[OFFSET];
    const unsigned oldCode = line.codes[OFFSET];
    const unsigned old1 = line.shapes1[4 * OFFSET], old2 = line.shapes2[4 * OFFSET];
    undo.codes[D][SLOT] = static_cast<uint16_t>(oldCode);
    undo.shapes[0][D][SLOT] = static_cast<uint8_t>(old1);
    undo.shapes[1][D][SLOT] = static_cast<uint8_t>(old2);
    if (!inPlay || value == BORDER_CELL) return false;
    const unsigned code = oldCode ^ FIELD;
    line.codes[OFFSET] = code;
    const unsigned pair = shapePairs[code];
    line.shapes1[4 * OFFSET] = static_cast<uint8_t>(pair & 15);
    line.shapes2[4 * OFFSET] = static_cast<uint8_t>(pair >> 4);
    int32_t* row1 = COUNTER_ROWS[0][value];
    int32_t* row2 = COUNTER_ROWS[1][value];
    --row1[old1];
    ++row1[pair & 15];
    --row2[old2];
    ++row2[pair >> 4];
    return true;
}

// Walks outwards from the changed cell along D (SIGN 1) or against it (SIGN -1), four cells.
template <unsigned PLAYER, int D, int SIGN>
inline void updateLineRay(const LineView& line, ShapeUndo& undo) {
    bool inPlay = updateLineCell<PLAYER, D, SIGN>(line, true, undo);
    inPlay = updateLineCell<PLAYER, D, 2 * SIGN>(line, inPlay, undo);
    inPlay = updateLineCell<PLAYER, D, 3 * SIGN>(line, inPlay, undo);
    updateLineCell<PLAYER, D, 4 * SIGN>(line, inPlay, undo);
}

template <unsigned PLAYER, int D>
[[gnu::always_inline]] inline void updateLine(std::ptrdiff_t index, ShapeUndo& undo) {
    const LineView line = lineView<D>(index);
    updateLineRay<PLAYER, D, 1>(line, undo);
    updateLineRay<PLAYER, D, -1>(line, undo);
}

// The update with the player fixed, so that the flipped field of each code is a constant.
template <unsigned PLAYER>
void placeStone(std::ptrdiff_t index, ShapeUndo& undo) {
    std::memcpy(undo.stoneCounts, stoneShapeCount[1], sizeof undo.stoneCounts);
    std::memcpy(undo.emptyCounts, emptyShapeCount[1], sizeof undo.emptyCounts);

    // Step 1. The cell's own codes do not change; only which counters its pairs feed.
    for (int d = 0; d < 4; ++d) {
        const unsigned pair = shapePairs[packedCodes[d][index]];
        --emptyShapeCount[1][pair & 15];
        --emptyShapeCount[2][pair >> 4];
        ++stoneShapeCount[PLAYER][PLAYER == ENGINE ? pair & 15 : pair >> 4];
    }
    // Step 2. The 32 cells around it along the four lines see it in one field of their codes.
    updateLine<PLAYER, 0>(index, undo);
    updateLine<PLAYER, 1>(index, undo);
    updateLine<PLAYER, 2>(index, undo);
    updateLine<PLAYER, 3>(index, undo);
}

template <int D, int K>
inline void restoreLineCell(const LineView& line, const ShapeUndo& undo) {
    constexpr std::ptrdiff_t OFFSET = K * LINE_STEP[D];
    constexpr int SLOT = undoSlot(K);
    line.codes[OFFSET] = undo.codes[D][SLOT];
    line.shapes1[4 * OFFSET] = undo.shapes[0][D][SLOT];
    line.shapes2[4 * OFFSET] = undo.shapes[1][D][SLOT];
}

template <int D>
[[gnu::always_inline]] inline void restoreLine(std::ptrdiff_t index, const ShapeUndo& undo) {
    const LineView line = lineView<D>(index);
    restoreLineCell<D, -4>(line, undo);
    restoreLineCell<D, -3>(line, undo);
    restoreLineCell<D, -2>(line, undo);
    restoreLineCell<D, -1>(line, undo);
    restoreLineCell<D, 1>(line, undo);
    restoreLineCell<D, 2>(line, undo);
    restoreLineCell<D, 3>(line, undo);
    restoreLineCell<D, 4>(line, undo);
}

}  // namespace

int computeLineCode(int x, int y, int d, int viewer) {
    const int index = cellIndex(x, y);
    int code = 0;
    for (int k = -4; k <= 4; ++k) {
        if (k == 0) continue;
        uint8_t value = board[index + k * LINE_STEP[d]];
        code = code << 2 | (value == 0 ? 0 : value == viewer ? 1 : 2);
    }
    return code;
}

void buildShapePairs() {
    for (int packed = 0; packed < (1 << 16); ++packed)
        shapePairs[packed] = static_cast<uint8_t>(shapeTable[viewerCode(packed, 1)] |
                                                  shapeTable[viewerCode(packed, 2)] << 4);
}

void rebuildShapeModel() {
    std::memset(packedCodes, 0, sizeof packedCodes);
    std::memset(cellShapes, 0, sizeof cellShapes);
    std::memset(stoneShapeCount, 0, sizeof stoneShapeCount);
    std::memset(emptyShapeCount, 0, sizeof emptyShapeCount);
    std::memset(uncountedShapes, 0, sizeof uncountedShapes);
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < boardSize; ++y) {
            const int index = cellIndex(x, y);
            const uint8_t value = board[index];
            if (value == BORDER_CELL) continue;
            for (int d = 0; d < 4; ++d) {
                const int code = packLine(index, d);
                packedCodes[d][index] = static_cast<uint32_t>(code);
                cellShapes[1][index][d] = shapePairs[code] & 15;
                cellShapes[2][index][d] = shapePairs[code] >> 4;
                ++COUNTER_ROWS[0][value][cellShapes[1][index][d]];
                ++COUNTER_ROWS[1][value][cellShapes[2][index][d]];
            }
        }
}

void placeStoneShapes(int index, int player, ShapeUndo& undo) {
    static_assert(sizeof undo.stoneCounts == sizeof stoneShapeCount[1] * 2, "rows 1 and 2");
    if (player == ENGINE) {
        placeStone<1>(index, undo);
    } else {
        placeStone<2>(index, undo);
    }
}

void removeStoneShapes(int index, const ShapeUndo& undo) {
    restoreLine<0>(index, undo);
    restoreLine<1>(index, undo);
    restoreLine<2>(index, undo);
    restoreLine<3>(index, undo);
    std::memcpy(stoneShapeCount[1], undo.stoneCounts, sizeof undo.stoneCounts);
    std::memcpy(emptyShapeCount[1], undo.emptyCounts, sizeof undo.emptyCounts);
}

bool shapeModelIsConsistent() {
    int32_t stones[3][SHAPE_TYPE_COUNT] = {};
    int32_t empties[3][SHAPE_TYPE_COUNT] = {};
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < boardSize; ++y) {
            const int index = cellIndex(x, y);
            const uint8_t value = board[index];
            if (value == BORDER_CELL) continue;
            for (int d = 0; d < 4; ++d) {
                if (packedCodes[d][index] != static_cast<uint32_t>(packLine(index, d)))
                    return false;
                for (int p = ENGINE; p <= OPPONENT; ++p) {
                    const int code = computeLineCode(x, y, d, p);
                    if (viewerCode(packedCodes[d][index], p) != code) return false;
                    if (cellShapes[p][index][d] != shapeTable[code]) return false;
                    if (value == 0) ++empties[p][shapeTable[code]];
                    if (value == p) ++stones[p][shapeTable[code]];
                }
            }
        }
    return std::memcmp(stones, stoneShapeCount, sizeof stones) == 0 &&
           std::memcmp(empties, emptyShapeCount, sizeof empties) == 0;
}

}  // namespace lumo
