// Board and shape model: the shared move types, the shape tables, the game rule (board/rule.h) and
// the engine's model of the position (padded cell array, Zobrist hash, neighbour counts, candidate
// area, per-cell shapes and per-player shape counts), kept exact by makeMove/unmakeMove. Other
// subsystems read these arrays directly but change them only through makeMove/unmakeMove.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/rule.h"

namespace lumo {

// Checked builds (LUMO_CHECKS) compare the whole model with a rebuild after every move and keep
// the asserts on; the search code asks this flag rather than the macro.
#ifdef LUMO_CHECKS
constexpr bool CHECKED_BUILD = true;
#else
constexpr bool CHECKED_BUILD = false;
#endif

// ---------------------------------------------------------------------------------------------
// Shared types

// 0 empty, 1 the engine's stone, 2 the opponent's, 3 an obstacle given by BOARD.
using Cell = int32_t;

// Players are numbered as their stones, and per-player arrays are indexed by that number.
constexpr int ENGINE = 1;  // the side whose move a turn chooses
constexpr int OPPONENT = 2;
// A cell holds EMPTY, a player's stone (ENGINE or OPPONENT), or an OBSTACLE for both players
// (never hashed, never counted).
constexpr Cell EMPTY = 0;
constexpr Cell OBSTACLE = 3;

constexpr int MIN_BOARD_SIZE = 5;
constexpr int MAX_BOARD_SIZE = 20;
constexpr int DEFAULT_BOARD_SIZE = 20;

// Protocol board rows, indexed [x][y] with x the first protocol coordinate.
using BoardRows = Cell[MAX_BOARD_SIZE][MAX_BOARD_SIZE];

// Room for every cell of the largest board, so no candidate is ever dropped.
constexpr int MOVE_LIST_CAPACITY = MAX_BOARD_SIZE * MAX_BOARD_SIZE;

constexpr int WIN_VALUE = 10000000;

struct Move {
    int32_t x;
    int32_t y;
    friend bool operator==(Move a, Move b) { return a.x == b.x && a.y == b.y; }
};

struct MoveList {
    Move moves[MOVE_LIST_CAPACITY];
    int32_t count = 0;

    // Appends beyond the capacity are dropped, never written.
    void add(Move m) {
        if (count < MOVE_LIST_CAPACITY) moves[count++] = m;
    }
    Move& operator[](int i) { return moves[i]; }
    const Move& operator[](int i) const { return moves[i]; }
};

// Players are numbered as their stones; any other value has no opponent.
inline int opponentOf(int side) {
    return (side == ENGINE || side == OPPONENT) ? ENGINE + OPPONENT - side : 0;
}

using ShapeType = int32_t;
constexpr ShapeType SHAPE_NONE = 0;
constexpr ShapeType SHAPE_FIVE = 1;
constexpr ShapeType SHAPE_OPEN_FOUR = 2;
constexpr ShapeType SHAPE_FOUR = 3;
constexpr ShapeType SHAPE_OPEN_THREE = 4;
constexpr ShapeType SHAPE_THREE = 5;
constexpr ShapeType SHAPE_OPEN_TWO = 6;
constexpr ShapeType SHAPE_TWO = 7;
constexpr ShapeType SHAPE_OPEN_ONE = 8;
constexpr ShapeType SHAPE_ONE = 9;
constexpr int SHAPE_TYPE_COUNT = 10;

using ZobristKey = uint64_t;

// ---------------------------------------------------------------------------------------------
// Shape table

// Shape a stone of the viewer on the point makes along one line, by the 16-bit line code of the
// eight surrounding cells (two bits per cell: 0 empty, 1 viewer, 2 blocked; field 0 = 4 behind).
// Five or more in a row is a five.
extern uint8_t shapeTable[1 << 16];

// The same for the rules where only exactly five counts, by the 20-bit code of the ten
// surrounding cells (field 0 = 5 behind): the fifth cell on either side tells five from six.
extern uint8_t exactShapeTable[1 << 20];

// Derives shapeTable from the rule for five and exactShapeTable from the rule for exactly five.
void buildShapeTable();

// Builds every fixed table of the board model (both shape tables and what the model derives
// from them). One explicit call at start-up, from main, the benchmark and the test fixtures,
// before any position is loaded; later calls return at once.
void initBoardTables();

// ---------------------------------------------------------------------------------------------
// Board model (each searching thread's own; rebuilt by loadPosition every turn)

// The model's cells live in a flat array padded by five blocked cells on every side, so every
// walk of up to five steps from an on-board cell stays inside the array without bounds checks.
constexpr int BOARD_PADDING = 5;
constexpr int BOARD_STRIDE = MAX_BOARD_SIZE + 2 * BOARD_PADDING;
constexpr int BOARD_CELLS = BOARD_STRIDE * BOARD_STRIDE;

// Value of a model cell outside the rectangle in play: blocked for both players, never a
// candidate, and a stop for walks along a line.
constexpr uint8_t BORDER_CELL = 4;

inline int cellIndex(int x, int y) {
    return (x + BOARD_PADDING) * BOARD_STRIDE + y + BOARD_PADDING;
}
inline Move cellMove(int index) {
    return {index / BOARD_STRIDE - BOARD_PADDING, index % BOARD_STRIDE - BOARD_PADDING};
}

// Line directions d = 0..3 as steps of x and y, and as steps of the flat index.
constexpr int LINE_DX[4] = {0, 1, 1, 1};
constexpr int LINE_DY[4] = {1, 1, 0, -1};
constexpr int LINE_STEP[4] = {1, BOARD_STRIDE + 1, BOARD_STRIDE, BOARD_STRIDE - 1};

// The eight neighbour directions k = 0..7, in the order the neighbour update visits them.
constexpr int NEIGHBOUR_DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int NEIGHBOUR_DY[8] = {1, 1, 0, -1, -1, -1, 0, 1};

struct CandidateArea {
    int32_t minX, maxX, minY, maxY;  // inclusive, in board coordinates
};

// Side of the square board the model was loaded with: set by loadPosition, read-only elsewhere.
extern int boardSize;

// Cell values by cellIndex: 0 empty, 1 and 2 stones, 3 obstacle, BORDER_CELL outside play.
extern constinit thread_local uint8_t board[BOARD_CELLS];

// Keys per player (1, 2) and cell, regenerated at every load; and the key of the position.
extern ZobristKey zobristKeys[3][BOARD_CELLS];
extern constinit thread_local ZobristKey positionHash;

// Positive for an empty cell worth listing as a candidate.
extern constinit thread_local int32_t neighbourCount[BOARD_CELLS];

// Rectangle that listCandidates scans; only grows between loads.
extern constinit thread_local CandidateArea candidateArea;

// Per padded column (x + BOARD_PADDING), bit y + BOARD_PADDING set for each cell in play that is
// empty with a positive neighbour count: the candidates, found by bit scans instead of a scan of
// every cell of the area.
extern constinit thread_local uint32_t candidateBits[BOARD_STRIDE];
static_assert(BOARD_STRIDE <= 32, "a padded column fits one word");

// Shape a stone of player p (1, 2) makes on a cell along direction d, by [p][cellIndex][d]. For
// an empty cell: the shape a stone there would make; for p's stone: the shape it is part of.
// Under the turn's rule: a six is no five for a player who needs exactly five.
extern constinit thread_local uint8_t cellShapes[3][BOARD_CELLS][4];

// The four line shapes of a cell as one word, one byte per direction.
inline uint32_t shapeWord(const uint8_t* shapes) {
    uint32_t word;
    std::memcpy(&word, shapes, sizeof word);
    return word;
}

// Non-zero exactly when some byte of the word equals the shape. Bytes stay below 0x80, so after
// the XOR a byte's top bit turns on only by a borrow, and a borrow starts only at a zero byte.
inline uint32_t anyByteIs(uint32_t word, uint8_t shape) {
    return ((word ^ (0x01010101u * shape)) - 0x01010101u) & 0x80808080u;
}

// Whether a stone on the empty cell whose four line shapes (a player's, cellShapes[p][index])
// are given completes a five for that player under the turn's rule: where only exactly five
// wins, a six shows no five. The one test of a five that forbidden points, the threat search,
// the filters and the picker all use.
inline bool makesFive(const uint8_t* shapes) {
    return anyByteIs(shapeWord(shapes), SHAPE_FIVE) != 0;
}
inline bool makesFive(int player, int index) {
    return makesFive(cellShapes[player][index]);
}

// Per player p and shape type t: how many (cell holding p's stone, direction) pairs show t.
extern constinit thread_local int32_t stoneShapeCount[3][SHAPE_TYPE_COUNT];
// Per player p and shape type t: how many (empty cell, direction) pairs show t for p.
extern constinit thread_local int32_t emptyShapeCount[3][SHAPE_TYPE_COUNT];

// The rectangle in play: the manager's width and height cut to the square board of side size.
// Coordinates are checked against it and the engine never plays outside it.
struct PlayArea {
    int width, height;
};
PlayArea playArea(int size, int width, int height);

// Models the protocol board on the square board of side size (MIN_BOARD_SIZE..MAX_BOARD_SIZE),
// which becomes boardSize: the cells of playArea(size, width, height) are in play, the rest are
// BORDER_CELL. Clears the counters, seeds the random generator with the calendar seconds, draws
// fresh Zobrist keys and rebuilds everything.
void loadPosition(const BoardRows& rows, int size, int width, int height);

// Puts a stone of player (1 or 2) on the empty cell in play (x, y); unmakeMove takes back the
// most recent one. Both keep the whole model exact and allocate nothing.
void makeMove(int x, int y, int player);
void unmakeMove(int x, int y, int player);

// What makeMove(x, y, player) would leave in stoneShapeCount, written to counts (row 0 unused)
// without changing the model: the search's leaves need only these.
void stoneShapeCountsAfter(int x, int y, int player, int32_t (&counts)[3][SHAPE_TYPE_COUNT]);

// Appends every empty cell of candidateArea with a positive neighbour count, x then y ascending.
void listCandidates(MoveList& list);

// Whether listCandidates lists the cell, which may lie anywhere on the board.
inline bool isCandidate(Move m) {
    const CandidateArea& area = candidateArea;
    return m.x >= area.minX && m.x <= area.maxX && m.y >= area.minY && m.y <= area.maxY &&
           (candidateBits[m.x + BOARD_PADDING] >> (m.y + BOARD_PADDING) & 1) != 0;
}

// The lowest `room` set bits of bits.
inline uint32_t lowestBits(uint32_t bits, int room) {
    uint32_t kept = 0;
    for (; room > 0 && bits != 0; --room, bits &= bits - 1) kept |= bits & (~bits + 1);
    return kept;
}

// Calls visit(x, rows) for each column x of the candidate area in turn, rows holding bit y for
// each candidate (x, y), until a visit returns false. Every candidate lies within two cells of a
// stone or obstacle, so inside the area; the area still bounds the walk, as it is what defines
// the list. A walk that reads shapes column by column keeps one pointer a column.
template <typename Visit>
inline void forEachCandidateColumn(Visit&& visit) {
    const CandidateArea area = candidateArea;
    if (area.minY > area.maxY) return;
    const uint32_t rows = (2u << area.maxY) - (1u << area.minY);
    for (int x = area.minX; x <= area.maxX; ++x)
        if (!visit(x, candidateBits[x + BOARD_PADDING] >> BOARD_PADDING & rows)) return;
}

// Calls visit(i, x, y, cellIndex) for the first `room` candidates in listCandidates order, i
// counting from 0, and returns how many it visited. A column holds at most a board side of
// candidates, so only a walk that close to its room checks it.
template <typename Visit>
inline int forEachCandidate(int room, Visit&& visit) {
    int count = 0;
    forEachCandidateColumn([&](int x, uint32_t bits) {
        const std::size_t column = static_cast<std::size_t>(cellIndex(x, 0));
        if (count > room - MAX_BOARD_SIZE) bits = lowestBits(bits, room - count);
        for (; bits != 0; bits &= bits - 1) {
            const unsigned y = static_cast<unsigned>(std::countr_zero(bits));
            visit(count, x, static_cast<int>(y), column + y);
            ++count;
        }
        return true;
    });
    return count;
}

// Each thread that searches has a model of its own (its arrays above are thread_local): the one
// that loaded the position shares it with shareModel, and the others start from that copy with
// takeSharedModel, once shareModel returned and until the next one. Keys, size and rule are the
// same for every thread: they change only at a load, while no other thread searches.
void shareModel();
void takeSharedModel();

// Recomputes from the board the hash, the line codes, shapes and counters, and which empty cells
// have a positive neighbour count, and compares them with the incremental state.
bool modelIsConsistent();

// ---------------------------------------------------------------------------------------------
// Random generator: the classic 15-bit linear congruential generator, so that a seed gives the
// same keys and the same draws on every platform. Think thread only (and tests).

void seedRandom(uint32_t seed);
int nextRandom();  // 0..32767

}  // namespace lumo
