// TEMPORARY stand-in for the board model until the real one lands: lists the empty cells next
// to stones. Delete this file when board/ gets its real implementation.
#include <cstring>

#include "board/board.h"
#include "platform/platform.h"

namespace lumo {

uint8_t shapeTable[1 << 16];
int boardSize = DEFAULT_BOARD_SIZE;
uint8_t board[BOARD_CELLS];
ZobristKey zobristKeys[3][BOARD_CELLS];
ZobristKey positionHash = 0;
int32_t neighbourCount[BOARD_CELLS];
CandidateArea candidateArea;
uint8_t cellShapes[3][BOARD_CELLS][4];
int32_t stoneShapeCount[3][SHAPE_TYPE_COUNT];
// No function here writes these counts, so they keep their zero start, and filters such as
// keepFours return false without touching the list.
int32_t emptyShapeCount[3][SHAPE_TYPE_COUNT];

namespace {
uint32_t randomState = 1;
}

void seedRandom(uint32_t seed) { randomState = seed; }
int nextRandom() {
    // Unsigned arithmetic wraps modulo 2^32, and bits 16 to 30 form the result, 0 to 32767: state
    // 1 becomes 2745024 and yields 41.
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7fff);
}

void buildShapeTable() {}

void loadPosition(const BoardRows& rows, int height) {
    std::memset(board, BORDER_CELL, sizeof board);
    // With a height below boardSize, the cells from y = height on keep BORDER_CELL and are never
    // listed as candidates.
    int h = height < boardSize ? height : boardSize;
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < h; ++y) board[cellIndex(x, y)] = static_cast<uint8_t>(rows[x][y]);
    seedRandom(static_cast<uint32_t>(platform::calendarSeconds()));
}

void makeMove(int x, int y, int player) { board[cellIndex(x, y)] = static_cast<uint8_t>(player); }
// makeMove changes only this cell, so clearing it undoes the move, whoever played it.
void unmakeMove(int x, int y, int) { board[cellIndex(x, y)] = 0; }

// Appends without emptying the list, x by x with y ascending; a board without stones adds nothing.
void listCandidates(MoveList& list) {
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < boardSize; ++y) {
            int i = cellIndex(x, y);
            if (board[i] != 0) continue;
            bool near = false;
            for (int k = 0; k < 8; ++k) {
                uint8_t v = board[cellIndex(x + NEIGHBOUR_DX[k], y + NEIGHBOUR_DY[k])];
                // Border cells are nonzero too; counted as stones, they would make empty edge
                // cells candidates.
                if (v != 0 && v != BORDER_CELL) near = true;
            }
            if (near) list.add({x, y});
        }
}

int computeLineCode(int, int, int, int) { return 0; }
bool modelIsConsistent() { return true; }

}  // namespace lumo
