// The engine's model of the position: padded cell array, Zobrist keys and hash, neighbour counts
// and candidate area. loadPosition builds it from the protocol board; makeMove and unmakeMove
// keep it exact; listCandidates reads it.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "board/board.h"
#include "board/line_shapes.h"
#include "platform/platform.h"

namespace lumo {

int boardSize = DEFAULT_BOARD_SIZE;
constinit thread_local uint8_t board[BOARD_CELLS]{};
ZobristKey zobristKeys[3][BOARD_CELLS];
constinit thread_local ZobristKey positionHash = 0;
constinit thread_local int32_t neighbourCount[BOARD_CELLS]{};
constinit thread_local CandidateArea candidateArea{};
constinit thread_local uint32_t candidateBits[BOARD_STRIDE]{};

namespace {

// NEIGHBOUR_DX/NEIGHBOUR_DY as steps of the flat index.
constexpr int NEIGHBOUR_STEP[8] = {1,  BOARD_STRIDE + 1,  BOARD_STRIDE,  BOARD_STRIDE - 1,
                                   -1, -BOARD_STRIDE - 1, -BOARD_STRIDE, -BOARD_STRIDE + 1};

constexpr int ZOBRIST_DRAWS = 4;  // 15 bits each: 60-bit keys

// Room for the cells whose neighbour count one stone raises: per direction the empty neighbour,
// or the two cells beyond a pair.
constexpr int RAISED_CAPACITY = 16;

// Candidate columns a stone can change: its own and three on either side.
constexpr int CHANGED_COLUMNS = 7;

// What makeMove changed, so that unmakeMove copies it back instead of redoing the work.
struct MoveUndo {
    ShapeUndo shapes;
    uint32_t columns[CHANGED_COLUMNS];  // candidateBits from three columns left of the stone
    uint16_t raised[RAISED_CAPACITY];   // cells whose neighbour count makeMove raised
    int32_t raisedCount;
};

// One entry per move made and not yet unmade. Each made move fills an empty cell, so the
// nesting never goes deeper than the cells of the largest board.
constinit thread_local MoveUndo undoStack[MAX_BOARD_SIZE * MAX_BOARD_SIZE]{};
constinit thread_local int undoDepth = 0;

bool isPlaced(uint8_t value) {
    return value != 0 && value != BORDER_CELL;
}

// The area lies on the board, so a bound moves only when the stone's square reaches past it; in
// a search it almost never does, and the tests cost less than the clamping.
[[gnu::always_inline]] inline void extendCandidateArea(int x, int y) {
    CandidateArea& area = candidateArea;
    if (y - 2 < area.minY) area.minY = std::max(0, y - 2);
    if (y + 2 > area.maxY) area.maxY = std::min(boardSize - 1, y + 2);
    if (x - 2 < area.minX) area.minX = std::max(0, x - 2);
    if (x + 2 > area.maxX) area.maxX = std::min(boardSize - 1, x + 2);
}

// Where a stone's raises go: the flat index of the stone, its candidate column and its row bit.
struct RaiseOrigin {
    int index;
    uint32_t* column;
    uint32_t rowBit;
};

// Raises the count of the empty cell S steps along neighbour direction K; a raised count is
// positive, so the cell becomes a candidate.
template <int K, int S>
inline void raiseCell(const RaiseOrigin& origin, uint16_t* raised, int& count) {
    constexpr int SHIFT = S * NEIGHBOUR_DY[K];
    const int cell = origin.index + S * NEIGHBOUR_STEP[K];
    ++neighbourCount[cell];
    raised[count++] = static_cast<uint16_t>(cell);
    origin.column[S * NEIGHBOUR_DX[K]] |=
        SHIFT >= 0 ? origin.rowBit << (SHIFT & 31) : origin.rowBit >> (-SHIFT & 31);
}

template <int K>
inline void raiseDirection(const RaiseOrigin& origin, int colour, uint16_t* raised, int& count) {
    constexpr int STEP = NEIGHBOUR_STEP[K];
    const uint8_t value = board[origin.index + STEP];
    if (value == 0) {
        raiseCell<K, 1>(origin, raised, count);
    } else if (value == colour) {
        if (board[origin.index + 3 * STEP] == 0) raiseCell<K, 3>(origin, raised, count);
        if (board[origin.index - 2 * STEP] == 0) raiseCell<K, -2>(origin, raised, count);
    }
}

// A stone makes its empty neighbours candidates, and with an equal neighbour the cells two
// beyond either end of the pair. Cells outside play are neither empty nor any colour, so they
// drop out like cells off the board. Notes each raised count in `raised` and returns how many.
// Inlined, as makeMove calls it at every node.
[[gnu::always_inline]] inline int raiseNeighbourhood(int x, int y, int colour,
                                                     uint16_t (&raised)[RAISED_CAPACITY]) {
    extendCandidateArea(x, y);
    const RaiseOrigin origin = {cellIndex(x, y), candidateBits + x + BOARD_PADDING,
                                1u << (y + BOARD_PADDING)};
    int count = 0;
    raiseDirection<0>(origin, colour, raised, count);
    raiseDirection<1>(origin, colour, raised, count);
    raiseDirection<2>(origin, colour, raised, count);
    raiseDirection<3>(origin, colour, raised, count);
    raiseDirection<4>(origin, colour, raised, count);
    raiseDirection<5>(origin, colour, raised, count);
    raiseDirection<6>(origin, colour, raised, count);
    raiseDirection<7>(origin, colour, raised, count);
    return count;
}

// Which cells are candidates, from the board and the neighbour counts.
void computeCandidateBits(uint32_t (&bits)[BOARD_STRIDE]) {
    std::memset(bits, 0, sizeof bits);
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < boardSize; ++y) {
            const int index = cellIndex(x, y);
            if (board[index] == 0 && neighbourCount[index] > 0)
                bits[x + BOARD_PADDING] |= 1u << (y + BOARD_PADDING);
        }
}

// Fresh keys for every cell of the square, rows outside a rectangle included, x outer and y
// inner, the two players' keys drawn alternately. Keys start from 0 so that no earlier turn
// shows through.
void drawZobristKeys() {
    std::memset(zobristKeys, 0, sizeof zobristKeys);
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < boardSize; ++y) {
            const int index = cellIndex(x, y);
            for (int draw = 0; draw < ZOBRIST_DRAWS; ++draw)
                for (int p = ENGINE; p <= OPPONENT; ++p)
                    zobristKeys[p][index] = zobristKeys[p][index] << 15 | ZobristKey(nextRandom());
        }
}

// Empty cells next to a placed cell, or two beyond a pair of equal placed cells.
bool deservesNeighbourCount(int index) {
    for (int k = 0; k < 8; ++k) {
        const int step = NEIGHBOUR_STEP[k];
        if (isPlaced(board[index + step])) return true;
        const uint8_t pairFirst = board[index + 2 * step];
        if (isPlaced(pairFirst) && board[index + 3 * step] == pairFirst) return true;
    }
    return false;
}

}  // namespace

void initBoardTables() {
    static bool built = false;
    if (built) return;
    buildShapeTable();
    buildCodeShapes();
    built = true;
}

PlayArea playArea(int size, int width, int height) {
    return {std::clamp(width, 0, size), std::clamp(height, 0, size)};
}

void loadPosition(const BoardRows& rows, int size, int width, int height) {
    // Step 1. Cells: the rectangle in play from the rows (any other value an obstacle), the rest
    // and the padding BORDER_CELL.
    assert(size >= MIN_BOARD_SIZE && size <= MAX_BOARD_SIZE);
    boardSize = size;
    const PlayArea area = playArea(size, width, height);
    std::memset(board, BORDER_CELL, sizeof board);
    for (int x = 0; x < area.width; ++x)
        for (int y = 0; y < area.height; ++y) {
            const Cell value = rows[x][y];
            board[cellIndex(x, y)] = static_cast<uint8_t>(value >= 0 && value <= 2 ? value : 3);
        }

    // Step 2. An empty area, hash and neighbour counts; fresh keys from the calendar seconds.
    candidateArea = {boardSize - 1, 0, boardSize - 1, 0};
    positionHash = 0;
    std::memset(neighbourCount, 0, sizeof neighbourCount);
    seedRandom(static_cast<uint32_t>(platform::calendarSeconds()));
    drawZobristKeys();

    // Step 3. Hash the stones; stones and obstacles spread neighbour counts and the area. Every
    // stone is already down, so none counts an occupied cell.
    for (int x = 0; x < area.width; ++x)
        for (int y = 0; y < area.height; ++y) {
            const uint8_t value = board[cellIndex(x, y)];
            if (value == 0) continue;
            if (value <= 2) positionHash ^= zobristKeys[value][cellIndex(x, y)];
            uint16_t raised[RAISED_CAPACITY];
            raiseNeighbourhood(x, y, value, raised);
        }

    // Step 4. Candidates, line codes, shapes and counters.
    computeCandidateBits(candidateBits);
    rebuildShapeModel();
    undoDepth = 0;
}

void makeMove(int x, int y, int player) {
    const int index = cellIndex(x, y);
    assert(board[index] == EMPTY && (player == ENGINE || player == OPPONENT));
    assert(undoDepth < static_cast<int>(std::size(undoStack)));
    MoveUndo& undo = undoStack[undoDepth++];
    uint32_t* columns = candidateBits + x + BOARD_PADDING;
    std::memcpy(undo.columns, columns - 3, sizeof undo.columns);
    columns[0] &= ~(1u << (y + BOARD_PADDING));
    positionHash ^= zobristKeys[player][index];
    board[index] = static_cast<uint8_t>(player);
    undo.raisedCount = raiseNeighbourhood(x, y, player, undo.raised);
    placeStoneShapes(index, player, undo.shapes);
    if constexpr (CHECKED_BUILD) assert(modelIsConsistent());
}

// Neighbour counts of a cell in play only ever rise for an empty cell, so lowering exactly the
// counts makeMove raised restores them; the area stays as extended.
void unmakeMove(int x, int y, int player) {
    const int index = cellIndex(x, y);
    assert(undoDepth > 0 && board[index] == player);  // the most recent move, taken back
    const MoveUndo& undo = undoStack[--undoDepth];
    positionHash ^= zobristKeys[player][index];
    board[index] = 0;
    for (int i = 0; i < undo.raisedCount; ++i) --neighbourCount[undo.raised[i]];
    std::memcpy(candidateBits + x + BOARD_PADDING - 3, undo.columns, sizeof undo.columns);
    removeStoneShapes(index, player, undo.shapes);
    if constexpr (CHECKED_BUILD) assert(modelIsConsistent());
}

void listCandidates(MoveList& list) {
    Move* moves = list.moves + list.count;
    list.count +=
        forEachCandidate(MOVE_LIST_CAPACITY - list.count, [&](int i, int x, int y, std::size_t) {
            moves[i] = {x, y};
        });
}

bool modelIsConsistent() {
    ZobristKey hash = 0;
    for (int x = 0; x < boardSize; ++x)
        for (int y = 0; y < boardSize; ++y) {
            const int index = cellIndex(x, y);
            const uint8_t value = board[index];
            if (value == ENGINE || value == OPPONENT) hash ^= zobristKeys[value][index];
            if (value == 0 && (neighbourCount[index] > 0) != deservesNeighbourCount(index))
                return false;
        }
    uint32_t bits[BOARD_STRIDE];
    computeCandidateBits(bits);
    return hash == positionHash && std::memcmp(bits, candidateBits, sizeof bits) == 0 &&
           shapeModelIsConsistent();
}

namespace {

// The model one thread shares with the others: written by shareModel while they wait, read by
// each of them once it starts.
struct ModelCopy {
    uint8_t board[BOARD_CELLS];
    ZobristKey positionHash;
    int32_t neighbourCount[BOARD_CELLS];
    CandidateArea candidateArea;
    uint32_t candidateBits[BOARD_STRIDE];
    MoveUndo undoStack[MAX_BOARD_SIZE * MAX_BOARD_SIZE];
    int undoDepth;
    ShapeModelCopy shapes;
};
ModelCopy sharedModel;

}  // namespace

void shareModel() {
    ModelCopy& copy = sharedModel;
    std::memcpy(copy.board, board, sizeof board);
    copy.positionHash = positionHash;
    std::memcpy(copy.neighbourCount, neighbourCount, sizeof neighbourCount);
    copy.candidateArea = candidateArea;
    std::memcpy(copy.candidateBits, candidateBits, sizeof candidateBits);
    std::copy(undoStack, undoStack + undoDepth, copy.undoStack);
    copy.undoDepth = undoDepth;
    copyShapeModel(copy.shapes);
}

void takeSharedModel() {
    const ModelCopy& copy = sharedModel;
    std::memcpy(board, copy.board, sizeof board);
    positionHash = copy.positionHash;
    std::memcpy(neighbourCount, copy.neighbourCount, sizeof neighbourCount);
    candidateArea = copy.candidateArea;
    std::memcpy(candidateBits, copy.candidateBits, sizeof candidateBits);
    std::copy(copy.undoStack, copy.undoStack + copy.undoDepth, undoStack);
    undoDepth = copy.undoDepth;
    takeShapeModel(copy.shapes);
}

}  // namespace lumo
