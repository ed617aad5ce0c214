// Line codes, per-cell shapes and per-player shape counters: the full rebuild at load, the fused
// incremental update that makeMove and unmakeMove call, and the check against the board.
#include "board/line_shapes.h"

#include <cstring>

#include "board/board.h"

namespace lumo {

uint8_t cellShapes[3][BOARD_CELLS][4];
int32_t stoneShapeCount[3][SHAPE_TYPE_COUNT];
int32_t emptyShapeCount[3][SHAPE_TYPE_COUNT];

namespace {

// Line code of (cell, d) holding the real state of the eight cells, in LineCode field order:
// 0 empty, 1 player 1, 2 player 2, 3 obstacle or outside play. One word serves both viewers.
uint16_t packedCodes[4][BOARD_CELLS];

// Both players' shapes by packed code: player 1 in the low nibble, player 2 in the high one.
uint8_t shapePairs[1 << 16];
bool shapePairsBuilt = false;

// Rows a (cell, direction) pair feeds, by the cell's value and the player (0: player 1, 1:
// player 2). Pairs that count for nobody feed a sink, so the update needs no branch on the value.
int32_t uncountedShapes[SHAPE_TYPE_COUNT];
int32_t* const COUNTER_ROWS[5][2] = {
    {emptyShapeCount[1], emptyShapeCount[2]}, {stoneShapeCount[1], uncountedShapes},
    {uncountedShapes, stoneShapeCount[2]},    {uncountedShapes, uncountedShapes},
    {uncountedShapes, uncountedShapes},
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

void buildShapePairs() {
    if (shapePairsBuilt) return;
    buildShapeTable();
    for (int packed = 0; packed < (1 << 16); ++packed)
        shapePairs[packed] = static_cast<uint8_t>(shapeTable[viewerCode(packed, 1)] |
                                                  shapeTable[viewerCode(packed, 2)] << 4);
    shapePairsBuilt = true;
}

int packLine(int index, int d) {
    int code = 0;
    for (int k = -4; k <= 4; ++k)
        if (k != 0) code = code << 2 | packedState(board[index + k * LINE_STEP[d]]);
    return code;
}

void setShapes(int index, int d, int pair) {
    cellShapes[1][index][d] = static_cast<uint8_t>(pair & 15);
    cellShapes[2][index][d] = static_cast<uint8_t>(pair >> 4);
}

// Moves one (cell, direction) pair of a cell holding value from the shapes before to after.
inline void recount(uint8_t value, int before, int after) {
    int32_t* row1 = COUNTER_ROWS[value][0];
    int32_t* row2 = COUNTER_ROWS[value][1];
    --row1[before & 15];
    ++row1[after & 15];
    --row2[before >> 4];
    ++row2[after >> 4];
}

// The cells 1..4 steps from index along d (SIGN 1) or against it (SIGN -1), walking outwards.
// For a cell k steps ahead the changed one is k steps behind: field 4 - k, whose two bits sit at
// shift 6 + 2k; for a cell k steps behind it is field 3 + k, at shift 8 - 2k.
template <int SIGN>
inline void updateRay(int index, int d, int bits) {
    const int step = SIGN * LINE_STEP[d];
    for (int k = 1; k <= 4; ++k) {
        int cell = index + k * step;
        uint8_t value = board[cell];
        if (value == BORDER_CELL) return;  // the rectangle in play is convex: no way back in
        int shift = SIGN > 0 ? 6 + 2 * k : 8 - 2 * k;
        int before = shapePairs[packedCodes[d][cell]];
        packedCodes[d][cell] ^= static_cast<uint16_t>(bits << shift);
        int after = shapePairs[packedCodes[d][cell]];
        if (before == after) continue;
        setShapes(cell, d, after);
        recount(value, before, after);
    }
}

// Both directions of change share one pass: a field moves between 0 and player, so XOR-ing
// player into it serves placing and removing alike.
template <bool PLACING>
void updateAroundStone(int index, int player) {
    // Step 1. The cell's own codes do not change; only which counters its pairs feed.
    const int sign = PLACING ? 1 : -1;
    for (int d = 0; d < 4; ++d) {
        int pair = shapePairs[packedCodes[d][index]];
        emptyShapeCount[1][pair & 15] -= sign;
        emptyShapeCount[2][pair >> 4] -= sign;
        stoneShapeCount[player][player == 1 ? pair & 15 : pair >> 4] += sign;
    }
    // Step 2. The 32 cells around it along the four lines see it in one field of their codes.
    for (int d = 0; d < 4; ++d) {
        updateRay<1>(index, d, player);
        updateRay<-1>(index, d, player);
    }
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

void rebuildShapeModel() {
    buildShapePairs();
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
                packedCodes[d][index] = static_cast<uint16_t>(code);
                setShapes(index, d, shapePairs[code]);
                ++COUNTER_ROWS[value][0][shapePairs[code] & 15];
                ++COUNTER_ROWS[value][1][shapePairs[code] >> 4];
            }
        }
}

void placeStoneShapes(int index, int player) {
    updateAroundStone<true>(index, player);
}
void removeStoneShapes(int index, int player) {
    updateAroundStone<false>(index, player);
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
                if (packedCodes[d][index] != packLine(index, d)) return false;
                for (int p = 1; p <= 2; ++p) {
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
