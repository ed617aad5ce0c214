// Line codes, per-cell shapes and per-player shape counters: the tables of the game rule, the full
// rebuild at load, the incremental update that makeMove calls, the copy back that unmakeMove
// calls, and the check against the board.
#include "board/line_shapes.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "board/board.h"

namespace lumo {

constinit thread_local uint8_t cellShapes[3][BOARD_CELLS][4]{};
constinit thread_local int32_t stoneShapeCount[3][SHAPE_TYPE_COUNT]{};
constinit thread_local int32_t emptyShapeCount[3][SHAPE_TYPE_COUNT]{};

int lineRadius = 4;

namespace {

// Line code of (cell, d) holding the real state of the cells around it, in LineCode field order:
// 0 empty, 1 player 1, 2 player 2, 3 obstacle or outside play. One word serves both viewers.
// 16 bits under freestyle, 20 under the exact rules; 32-bit words, so that the update needs no
// narrowing.
constinit thread_local uint32_t packedCodes[4][BOARD_CELLS]{};

// A player's shape by packed code, by [player - 1][code]: a table per player, so that each shape
// is one load, ready to store and to index its counter. Freestyle reads the 16-bit codes.
uint8_t codeShapes[2][1 << 16];
// The same for the exact rules' 20-bit codes, by [kind][player - 1][code]: kind 0 where only
// exactly five wins, kind 1 where five or more does (White under renju).
uint8_t wideCodeShapes[2][2][1 << 20];

// The exact rules' tables of the turn, by player - 1: both exact under standard, Black exact and
// White five or more under renju.
const uint8_t* turnShapes[2] = {wideCodeShapes[0][0], wideCodeShapes[0][1]};

// Rows a (cell, direction) pair feeds, by the player (0: player 1, 1: player 2) and the cell's
// value (0..3, or BORDER_CELL). Pairs that count for nobody, those of cells outside play
// included, feed a sink, so the update needs no branch on the value.
// Each thread counts into its own rows, so the table is each thread's too, pointed at its own
// counters by bindCounterRows.
constinit thread_local int32_t uncountedShapes[SHAPE_TYPE_COUNT]{};
constinit thread_local int32_t* counterRows[2][BORDER_CELL + 1]{};

void bindCounterRows() {
    int32_t* const rows[2][BORDER_CELL + 1] = {
        {emptyShapeCount[1], stoneShapeCount[1], uncountedShapes, uncountedShapes, uncountedShapes},
        {emptyShapeCount[2], uncountedShapes, stoneShapeCount[2], uncountedShapes, uncountedShapes},
    };
    std::memcpy(counterRows, rows, sizeof rows);
}

// The one walk along a line that line codes are made by: the cells lineRadius on either side of
// (index, d), the farthest behind first, two bits each as fieldOf(cell index) gives them.
template <typename FieldOf>
uint32_t walkLineCode(int index, int d, FieldOf&& fieldOf) {
    uint32_t code = 0;
    for (int k = -lineRadius; k <= lineRadius; ++k)
        if (k != 0) code = code << 2 | fieldOf(index + k * LINE_STEP[d]);
    return code;
}

uint32_t packedState(uint8_t value) {
    return value < 3 ? value : 3u;
}

// A cell's field in the viewer's code: 0 empty, 1 the viewer's stone, 2 anything else.
uint32_t viewerState(uint8_t value, int viewer) {
    return value == 0 ? 0u : value == viewer ? 1u : 2u;
}

// The viewer's code of `fields` packed fields: own stones 1, anything else not empty 2.
int viewerCode(int packed, int viewer, int fields) {
    int code = 0;
    for (int shift = 2 * fields - 2; shift >= 0; shift -= 2) {
        code = code << 2 | static_cast<int>(viewerState(packed >> shift & 3, viewer));
    }
    return code;
}

// The eight inner fields of a ten-field code.
int innerFields(int code) {
    return code >> 2 & 0xFFFF;
}

// The shape a stone of the player makes by its viewer code of 2 * lineRadius fields.
int ruleShape(int player, int code) {
    if (lineRadius == 4) return shapeTable[code];
    if (gameRule == RENJU && player != blackPlayer) return shapeTable[innerFields(code)];
    return exactShapeTable[code];
}

// The changed cell's entries in the arrays that one line direction of the update touches; the
// cells along the line are then at fixed offsets from them.
struct LineView {
    const uint8_t* cells;
    uint32_t* codes;
    uint8_t* shapes1;
    uint8_t* shapes2;
    const uint8_t* table1;  // the exact rules' shape tables of the turn
    const uint8_t* table2;
};

template <int D>
inline LineView lineView(std::ptrdiff_t index) {
    return {
        board + index, packedCodes[D] + index, cellShapes[1][index] + D, cellShapes[2][index] + D,
        turnShapes[0], turnShapes[1]};
}

// A player's shape by the packed code of R cells on either side.
template <int R, int PLAYER>
inline unsigned shapeOf(const LineView& line, unsigned code) {
    if constexpr (R == 4) {
        return codeShapes[PLAYER - 1][code];
    } else {
        return (PLAYER == 1 ? line.table1 : line.table2)[code];
    }
}

// The field of a stone of the player in the code of the cell K steps from it along a line: for
// K > 0 the stone is K steps behind, in field R - K at shift 2(R - 1 + K); for K < 0 it is -K
// steps ahead, in field R - 1 - K at shift 2(R + K).
template <int R, unsigned PLAYER, int K>
constexpr unsigned stoneField() {
    return PLAYER << (K > 0 ? 2 * (R - 1 + K) : 2 * (R + K));
}

// Slot of the cell K steps along a line (K = -R..R, not 0) in the rows of ShapeUndo.
template <int R>
constexpr int undoSlot(int k) {
    return k < 0 ? k + R : k + R - 1;
}

// The cell K steps along the line (behind for K < 0) after the changed cell went from empty to
// player: one field of its code flips, and its shapes and counters follow. Writing when a shape
// stays is harmless and cheaper than testing, as a move changes nearly every shape along its
// lines. The old shapes go to the undo first, so that the undo copies them back; the code is put
// back by flipping its field again, cheaper than a save and a copy.
// Cells outside play are updated alike rather than tested for: the padding keeps them inside the
// arrays, their counters feed the sink, nothing reads their codes or shapes, and the undo puts
// them back.
template <int R, unsigned PLAYER, int D, int K>
inline void updateLineCell(const LineView& line, ShapeUndo& undo) {
    constexpr std::ptrdiff_t OFFSET = K * LINE_STEP[D];
    constexpr unsigned FIELD = stoneField<R, PLAYER, K>();
    constexpr int SLOT = undoSlot<R>(K);
    const unsigned value = line.cells[OFFSET];
    const unsigned oldCode = line.codes[OFFSET];
    const unsigned old1 = line.shapes1[4 * OFFSET], old2 = line.shapes2[4 * OFFSET];
    if constexpr (D != 0) {
        undo.shapes[0][D - 1][SLOT] = static_cast<uint8_t>(old1);
        undo.shapes[1][D - 1][SLOT] = static_cast<uint8_t>(old2);
    }
    const unsigned code = oldCode ^ FIELD;
    line.codes[OFFSET] = code;
    const unsigned new1 = shapeOf<R, 1>(line, code), new2 = shapeOf<R, 2>(line, code);
    line.shapes1[4 * OFFSET] = static_cast<uint8_t>(new1);
    line.shapes2[4 * OFFSET] = static_cast<uint8_t>(new2);
    int32_t* row1 = counterRows[0][value];
    int32_t* row2 = counterRows[1][value];
    --row1[old1];
    ++row1[new1];
    --row2[old2];
    ++row2[new2];
}

// Walks outwards from the changed cell along D (SIGN 1) or against it (SIGN -1), R cells.
template <int R, unsigned PLAYER, int D, int SIGN>
inline void updateLineRay(const LineView& line, ShapeUndo& undo) {
    updateLineCell<R, PLAYER, D, SIGN>(line, undo);
    updateLineCell<R, PLAYER, D, 2 * SIGN>(line, undo);
    updateLineCell<R, PLAYER, D, 3 * SIGN>(line, undo);
    updateLineCell<R, PLAYER, D, 4 * SIGN>(line, undo);
    if constexpr (R == 5) updateLineCell<R, PLAYER, D, 5 * SIGN>(line, undo);
}

template <int R, unsigned PLAYER, int D>
[[gnu::always_inline]] inline void updateLine(std::ptrdiff_t index, ShapeUndo& undo) {
    const LineView line = lineView<D>(index);
    updateLineRay<R, PLAYER, D, 1>(line, undo);
    updateLineRay<R, PLAYER, D, -1>(line, undo);
}

// Copies the entries of the 2R + 1 cells of the stone's row around it, where direction 0 runs:
// the shapes, four to a cell.
template <int R>
inline void copyRow(void* to, const void* from, std::size_t entryBytes) {
    std::memcpy(to, from, (2 * R + 1) * entryBytes);
}

// The update with the radius and the player fixed, so that the flipped field of each code is a
// constant.
template <int R, unsigned PLAYER>
void placeStone(std::ptrdiff_t index, ShapeUndo& undo) {
    static_assert(sizeof undo.stoneCounts == sizeof stoneShapeCount[1] * 2, "rows 1 and 2");
    std::memcpy(undo.stoneCounts, stoneShapeCount[1], sizeof undo.stoneCounts);
    std::memcpy(undo.emptyCounts, emptyShapeCount[1], sizeof undo.emptyCounts);
    copyRow<R>(undo.rowShapes[0], &cellShapes[1][index - R], 4);
    copyRow<R>(undo.rowShapes[1], &cellShapes[2][index - R], 4);

    // Step 1. The cell's own codes and shapes do not change; only which counters they feed.
    const uint8_t* own1 = cellShapes[1][index];
    const uint8_t* own2 = cellShapes[2][index];
    for (int d = 0; d < 4; ++d) {
        --emptyShapeCount[1][own1[d]];
        --emptyShapeCount[2][own2[d]];
        ++stoneShapeCount[PLAYER][PLAYER == ENGINE ? own1[d] : own2[d]];
    }
    // Step 2. The cells around it along the four lines see it in one field of their codes.
    updateLine<R, PLAYER, 0>(index, undo);
    updateLine<R, PLAYER, 1>(index, undo);
    updateLine<R, PLAYER, 2>(index, undo);
    updateLine<R, PLAYER, 3>(index, undo);
}

template <int R, unsigned PLAYER, int D, int K>
inline void restoreLineCell(const LineView& line, const ShapeUndo& undo) {
    constexpr std::ptrdiff_t OFFSET = K * LINE_STEP[D];
    constexpr int SLOT = undoSlot<R>(K);
    line.codes[OFFSET] ^= stoneField<R, PLAYER, K>();
    line.shapes1[4 * OFFSET] = undo.shapes[0][D - 1][SLOT];
    line.shapes2[4 * OFFSET] = undo.shapes[1][D - 1][SLOT];
}

template <int R, unsigned PLAYER, int D>
[[gnu::always_inline]] inline void restoreLine(std::ptrdiff_t index, const ShapeUndo& undo) {
    const LineView line = lineView<D>(index);
    if constexpr (R == 5) restoreLineCell<R, PLAYER, D, -5>(line, undo);
    restoreLineCell<R, PLAYER, D, -4>(line, undo);
    restoreLineCell<R, PLAYER, D, -3>(line, undo);
    restoreLineCell<R, PLAYER, D, -2>(line, undo);
    restoreLineCell<R, PLAYER, D, -1>(line, undo);
    restoreLineCell<R, PLAYER, D, 1>(line, undo);
    restoreLineCell<R, PLAYER, D, 2>(line, undo);
    restoreLineCell<R, PLAYER, D, 3>(line, undo);
    restoreLineCell<R, PLAYER, D, 4>(line, undo);
    if constexpr (R == 5) restoreLineCell<R, PLAYER, D, 5>(line, undo);
}

// Flips the stone's field back in the codes of its row, K = -R..R but 0.
template <int R, unsigned PLAYER, int... K>
inline void restoreRowCodes(uint32_t* codes, std::integer_sequence<int, K...>) {
    ((codes[K - R + (K >= R)] ^= stoneField<R, PLAYER, K - R + (K >= R)>()), ...);
}

template <int R, unsigned PLAYER>
void restoreLines(std::ptrdiff_t index, const ShapeUndo& undo) {
    restoreRowCodes<R, PLAYER>(packedCodes[0] + index, std::make_integer_sequence<int, 2 * R>());
    copyRow<R>(&cellShapes[1][index - R], undo.rowShapes[0], 4);
    copyRow<R>(&cellShapes[2][index - R], undo.rowShapes[1], 4);
    restoreLine<R, PLAYER, 1>(index, undo);
    restoreLine<R, PLAYER, 2>(index, undo);
    restoreLine<R, PLAYER, 3>(index, undo);
}

template <int R, unsigned PLAYER>
void removeStone(std::ptrdiff_t index, const ShapeUndo& undo) {
    restoreLines<R, PLAYER>(index, undo);
    std::memcpy(stoneShapeCount[1], undo.stoneCounts, sizeof undo.stoneCounts);
    std::memcpy(emptyShapeCount[1], undo.emptyCounts, sizeof undo.emptyCounts);
    // Nothing reads the sink, but each make moves it by about one and nothing moves it back: a
    // long search would overflow it.
    std::memset(uncountedShapes, 0, sizeof uncountedShapes);
}

// What a stone of PLAYER on the cell would leave in the stone counters, counted into `counts`
// without touching the model: a leaf of the search needs only these. Each stone along the four
// lines sees the new stone in one field of its code. Testing each cell for a stone costs fewer
// instructions and less time than counting every cell into a sink as the update does.
template <int R, unsigned PLAYER>
void countStonesAfter(std::ptrdiff_t index, int32_t (&counts)[3][SHAPE_TYPE_COUNT]) {
    const uint8_t* const tables[3] = {nullptr, R == 4 ? codeShapes[0] : turnShapes[0],
                                      R == 4 ? codeShapes[1] : turnShapes[1]};
    std::memcpy(counts, stoneShapeCount, sizeof counts);
    for (int d = 0; d < 4; ++d) ++counts[PLAYER][cellShapes[PLAYER][index][d]];
    const auto recount = [&]<int D, int K>() {
        constexpr std::ptrdiff_t OFFSET = K * LINE_STEP[D];
        const unsigned value = board[index + OFFSET];
        if (value != ENGINE && value != OPPONENT) return;
        const unsigned code = packedCodes[D][index + OFFSET] ^ stoneField<R, PLAYER, K>();
        --counts[value][cellShapes[value][index + OFFSET][D]];
        ++counts[value][tables[value][code]];
    };
    const auto recountLine = [&]<int D, int... K>(std::integer_sequence<int, K...>) {
        ((recount.template operator()<D, K - R + (K >= R)>()), ...);
    };
    recountLine.template operator()<0>(std::make_integer_sequence<int, 2 * R>());
    recountLine.template operator()<1>(std::make_integer_sequence<int, 2 * R>());
    recountLine.template operator()<2>(std::make_integer_sequence<int, 2 * R>());
    recountLine.template operator()<3>(std::make_integer_sequence<int, 2 * R>());
}

// The viewer's code of the cells around (index, d), lineRadius on either side.
int viewerLineCode(int index, int d, int viewer) {
    return static_cast<int>(
        walkLineCode(index, d, [viewer](int at) { return viewerState(board[at], viewer); }));
}

// The player's shape by the packed code, at the turn's line radius.
uint8_t lookUpShape(int player, uint32_t code) {
    return lineRadius == 4 ? codeShapes[player - 1][code] : turnShapes[player - 1][code];
}

// A cell outside play holds what the updates leave there: the fields of the stones around it
// alone, each put there when its stone was. Walks stay inside the array; a walk that leaves its
// row meets no stone the updates would not have met.
void rebuildBorderCell(int index) {
    for (int d = 0; d < 4; ++d) {
        const uint32_t code = walkLineCode(index, d, [](int at) {
            const uint8_t value = at >= 0 && at < BOARD_CELLS ? board[at] : BORDER_CELL;
            return value == ENGINE || value == OPPONENT ? uint32_t{value} : 0u;
        });
        packedCodes[d][index] = code;
        for (int p = ENGINE; p <= OPPONENT; ++p) cellShapes[p][index][d] = lookUpShape(p, code);
    }
}

}  // namespace

namespace {

// Points the model's updates and leaf counts at their versions for the line radius R.
template <int R>
void selectRadius() {
    placeStoneFor[ENGINE] = placeStone<R, ENGINE>;
    placeStoneFor[OPPONENT] = placeStone<R, OPPONENT>;
    removeStoneFor[ENGINE] = removeStone<R, ENGINE>;
    removeStoneFor[OPPONENT] = removeStone<R, OPPONENT>;
    countStonesAfterFor[ENGINE] = countStonesAfter<R, ENGINE>;
    countStonesAfterFor[OPPONENT] = countStonesAfter<R, OPPONENT>;
}

}  // namespace

void selectRuleShapes() {
    lineRadius = gameRule == FREESTYLE ? 4 : 5;
    if (lineRadius == 4) {
        selectRadius<4>();
    } else {
        selectRadius<5>();
    }
    for (int p = ENGINE; p <= OPPONENT; ++p)
        turnShapes[p - 1] = wideCodeShapes[gameRule == RENJU && p != blackPlayer ? 1 : 0][p - 1];
}

uint32_t packedLineCode(int index, int d) {
    return walkLineCode(index, d, [](int at) { return packedState(board[at]); });
}

int computeLineCode(int x, int y, int d, int viewer) {
    return viewerLineCode(cellIndex(x, y), d, viewer);
}

void buildCodeShapes() {
    for (int packed = 0; packed < (1 << 16); ++packed)
        for (int p = ENGINE; p <= OPPONENT; ++p)
            codeShapes[p - 1][packed] = shapeTable[viewerCode(packed, p, 8)];
    // Ten fields are two halves of five, each converted once.
    static int halves[2][1 << 10];
    for (int half = 0; half < (1 << 10); ++half)
        for (int p = ENGINE; p <= OPPONENT; ++p) halves[p - 1][half] = viewerCode(half, p, 5);
    for (int packed = 0; packed < (1 << 20); ++packed) {
        const int high = packed >> 10, low = packed & 1023;
        for (int p = 0; p < 2; ++p) {
            wideCodeShapes[0][p][packed] = exactShapeTable[halves[p][high] << 10 | halves[p][low]];
            wideCodeShapes[1][p][packed] = codeShapes[p][innerFields(packed)];
        }
    }
}

void rebuildShapeModel() {
    bindCounterRows();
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
                const uint32_t code = packedLineCode(index, d);
                packedCodes[d][index] = code;
                for (int p = ENGINE; p <= OPPONENT; ++p)
                    cellShapes[p][index][d] = lookUpShape(p, code);
                ++counterRows[0][value][cellShapes[1][index][d]];
                ++counterRows[1][value][cellShapes[2][index][d]];
            }
        }
    for (int index = 0; index < BOARD_CELLS; ++index)
        if (board[index] == BORDER_CELL) rebuildBorderCell(index);
}

PlaceStoneFn placeStoneFor[3] = {nullptr, placeStone<4, 1>, placeStone<4, 2>};
RemoveStoneFn removeStoneFor[3] = {nullptr, removeStone<4, 1>, removeStone<4, 2>};
CountStonesFn countStonesAfterFor[3] = {nullptr, countStonesAfter<4, 1>, countStonesAfter<4, 2>};

void stoneShapeCountsAfter(int x, int y, int player, int32_t (&counts)[3][SHAPE_TYPE_COUNT]) {
    countStonesAfterFor[player](cellIndex(x, y), counts);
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
                if (packedCodes[d][index] != packedLineCode(index, d)) return false;
                for (int p = ENGINE; p <= OPPONENT; ++p) {
                    const int code = viewerLineCode(index, d, p);
                    const int shape = ruleShape(p, code);
                    if (viewerCode(static_cast<int>(packedCodes[d][index]), p, 2 * lineRadius) !=
                        code)
                        return false;
                    if (cellShapes[p][index][d] != shape) return false;
                    if (value == 0) ++empties[p][shape];
                    if (value == p) ++stones[p][shape];
                }
            }
        }
    return std::memcmp(stones, stoneShapeCount, sizeof stones) == 0 &&
           std::memcmp(empties, emptyShapeCount, sizeof empties) == 0;
}

void copyShapeModel(ShapeModelCopy& copy) {
    std::memcpy(copy.packedCodes, packedCodes, sizeof packedCodes);
    std::memcpy(copy.cellShapes, cellShapes, sizeof cellShapes);
    std::memcpy(copy.stoneShapeCount, stoneShapeCount, sizeof stoneShapeCount);
    std::memcpy(copy.emptyShapeCount, emptyShapeCount, sizeof emptyShapeCount);
}

void takeShapeModel(const ShapeModelCopy& copy) {
    bindCounterRows();
    std::memcpy(packedCodes, copy.packedCodes, sizeof packedCodes);
    std::memcpy(cellShapes, copy.cellShapes, sizeof cellShapes);
    std::memcpy(stoneShapeCount, copy.stoneShapeCount, sizeof stoneShapeCount);
    std::memcpy(emptyShapeCount, copy.emptyShapeCount, sizeof emptyShapeCount);
    std::memset(uncountedShapes, 0, sizeof uncountedShapes);
}

}  // namespace lumo
