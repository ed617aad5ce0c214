// The strong search's stones: the one place where the search makes and unmakes them (the
// model's makeMove/unmakeMove), with the position key that the table reads and the stack of the
// search's stones.
#include "board/board.h"
#include "network/network.h"
#include "strong/strong_internal.h"

namespace lumo::strong {

constinit thread_local ZobristKey positionKey = 0;
constinit thread_local int32_t stoneStack[BOARD_CELLS + 1]{};
constinit thread_local int32_t stoneStackTop = 0;

namespace {

constexpr uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keys per player (1, 2) and cell, the key added when the opponent plays Black, then the key a
// pass adds (the stones alone tell who moves, except after a pass): drawn at compile time from a
// fixed seed, so that a position has one key in every turn, game and process.
struct StoneKeys {
    ZobristKey stones[3][BOARD_CELLS];
    ZobristKey opponentBlack;
    ZobristKey pass;
};
constexpr StoneKeys drawKeys() {
    StoneKeys keys{};
    uint64_t state = 20261214;
    for (auto& player : keys.stones)
        for (ZobristKey& key : player) key = splitMix(state);
    keys.opponentBlack = splitMix(state);
    keys.pass = splitMix(state);
    return keys;
}
constexpr StoneKeys KEYS = drawKeys();

}  // namespace

void playStone(int index, int player) {
    const Move m = cellMove(index);
    makeMove(m.x, m.y, player);
    network::stonePlaced(index);
    positionKey ^= KEYS.stones[player][index];
    stoneStack[++stoneStackTop] = index;
}

void takeBackStone(int index, int player) {
    const Move m = cellMove(index);
    unmakeMove(m.x, m.y, player);
    network::stoneTaken(index);
    positionKey ^= KEYS.stones[player][index];
    --stoneStackTop;
}

void passTurn() {
    positionKey ^= KEYS.pass;
}

ZobristKey keyOfModel() {
    ZobristKey key = blackPlayer == OPPONENT ? KEYS.opponentBlack : 0;
    for (int index = 0; index < BOARD_CELLS; ++index)
        if (board[index] == ENGINE || board[index] == OPPONENT)
            key ^= KEYS.stones[board[index]][index];
    return key;
}

}  // namespace lumo::strong
