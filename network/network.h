// The pattern network: a learned vector per (cell, line, perspective) key of the shape model,
// pooled over the board and read by two small integer layers into a value for the side to move
// and a policy score per empty cell. Accumulators kept beside the board model change only where a
// stone changed a key; the weights, one network per rule, travel inside the executable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/board.h"

namespace lumo::network {

// A perspective is a colour, Black or White; the keys of one cell differ between the two.
constexpr int BLACK = 0;
constexpr int WHITE = 1;

constexpr int KEY_COUNT = 600;
// What a cell holding an obstacle or outside play has in place of a key.
constexpr int NO_KEY = -1;
// Features of a cell and hidden units.
constexpr int FEATURES = 32;
constexpr int HIDDEN = 32;

// The player (ENGINE, OPPONENT) of a colour under the turn's rule, and back.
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

// ---------------------------------------------------------------------------------------------
// Choice and weights

// What the strong search evaluates with: written by INFO evaluation and the benchmark at any
// time, read by the strong search once at its start.
enum class Evaluation : int32_t { HAND, NETWORK };
extern std::atomic<Evaluation> chosenEvaluation;
// What a new game evaluates with: the hand-written evaluation until a trained network beats it
// under the referee (generation 1 lost to it at equal nodes and, slower, at equal time).
constexpr Evaluation DEFAULT_EVALUATION = Evaluation::HAND;

// Size of a weights file (.lnn).
constexpr std::size_t WEIGHTS_FILE_BYTES = 40808;

// Reads the bytes of a weights file and, when they are one, makes them the network of their
// rule in place of the built-in one until restoreBuiltInWeights. Otherwise the network stays and
// message says why, as it does what was loaded: a line for the manager, without MESSAGE. Not
// during a search.
bool loadWeights(const unsigned char* bytes, std::size_t size, char* message, std::size_t room);
// The same from a file, named in the message.
bool loadWeightsFile(const char* path, char* message, std::size_t room);
// Every rule's network the built-in one again.
void restoreBuiltInWeights();
// The checksum field of the network the rule evaluates with.
uint32_t weightsChecksum(GameRule rule);

// ---------------------------------------------------------------------------------------------
// Accumulators (each searching thread's own; valid from startSearch on while the strong search
// plays stones)

// Whether the network evaluates this search: chosenEvaluation as the search started.
extern constinit thread_local bool active;

// At the strong search's start on the loaded model: reads chosenEvaluation and, for the network,
// picks the rule's weights and computes both colours' accumulators afresh.
void startSearch();
// The same on another thread of the search, on its copy of the model, once startSearch returned
// on the thread that loaded it: the weights that one chose, this thread's accumulators.
void joinSearch();
// After makeMove put a stone on the cell: noted, for the keys of the cell and of those along its
// four lines that it changed, and their sums, to be brought up to date when a value asks. After
// the unmakeMove of the latest stone, stoneTaken puts back what it changed. Nothing when not
// active.
void stonePlaced(int index);
void stoneTaken(int index);

// True when the keys, cell sums and pooled sums of each colour that has followed every stone on
// the board equal a fresh computation.
bool accumulatorsAreConsistent();

// The value for the side of the colour to move, in the evaluation's units (a win probability's
// logit times 600, within +-15000); it first brings the colour's sums up to date.
int32_t value(int colour);
// The policy logit (times 65536) of a stone of the colour on the empty cell.
int32_t policy(int colour, int index);

}  // namespace lumo::network
