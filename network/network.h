// The pattern network: a learned vector per (cell, line, perspective) key of the shape model,
// pooled over the board and read by two small integer layers into a value for the side to move
// and a policy score per empty cell. Kept beside the board model by accumulators that the strong
// search updates only where a stone changed a key; the weights travel inside the executable.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace lumo::network {

// A perspective is a colour, Black or White; the keys of one cell differ between the two.
constexpr int BLACK = 0;
constexpr int WHITE = 1;

constexpr int KEY_COUNT = 600;
// What a cell holding an obstacle or outside play has in place of a key.
constexpr int NO_KEY = -1;

// The player (ENGINE, OPPONENT) of a colour under the turn's rule.
inline int playerOfColour(int colour) {
    return colour == BLACK ? blackPlayer : opponentOf(blackPlayer);
}
inline int colourOfPlayer(int player) {
    return player == blackPlayer ? BLACK : WHITE;
}

// The key of the cell's line in direction d (0..3) seen from the colour: its state (empty, the
// colour's stone, the other's) and both players' shapes there, own first. NO_KEY for an obstacle
// or a cell outside play. The feature extractor and the accumulators both call this one function.
inline int featureKey(int colour, int index, int d) {
    const int me = playerOfColour(colour);
    const int them = opponentOf(me);
    const int cell = board[index];
    if (cell != EMPTY && cell != me && cell != them) return NO_KEY;
    const int state = cell == EMPTY ? 0 : cell == me ? 1 : 2;
    return ((colour * 3 + state) * 10 + cellShapes[me][index][d]) * 10 + cellShapes[them][index][d];
}

}  // namespace lumo::network
