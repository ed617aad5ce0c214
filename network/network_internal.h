// What the network's own files share: the weights as the engine computes with them, one set per
// rule, and the set of the search under way.
#pragma once

#include <cstdint>

#include "network/network.h"

namespace lumo::network {

// Black's keys are the first half of all keys; a line without key reads the row after them.
constexpr int BLACK_KEY_COUNT = KEY_COUNT / 2;
constexpr int ABSENT_KEY = BLACK_KEY_COUNT;

// White's key of a cell's line by Black's key of it: the state's stones swapped and the shapes'
// order too.
constexpr int whiteKeyOf(int blackKey) {
    const int state = blackKey / 100, own = blackKey / 10 % 10, other = blackKey % 10;
    const int swapped = state == 0 ? 0 : 3 - state;
    return ((3 + swapped) * 10 + other) * 10 + own;
}

// A weights file's integers, laid out for the computation: the hidden layer's weights by
// feature, widened, so that one feature's pooled sum multiplies one row.
struct Weights {
    // By key, what the line adds to a cell; a last row of zeros for a line without key.
    alignas(32) int16_t embedding[KEY_COUNT + 1][FEATURES];
    // The same rows by colour and Black's key of the line (White's row of its own key for that
    // line), ABSENT_KEY's zero: both colours' sums follow one key per line.
    alignas(32) int16_t rowsByBlackKey[2][BLACK_KEY_COUNT + 1][FEATURES];
    alignas(32) int32_t hiddenByFeature[FEATURES][HIDDEN];
    alignas(32) int32_t hiddenBias[HIDDEN];
    alignas(32) int32_t outputWeights[HIDDEN];
    int32_t outputBias;
    alignas(32) int16_t policyWeights[FEATURES];
    int32_t policyBias;
    GameRule rule;
    uint32_t checksum;
};

// The rule's network (its built-in one unless a file replaced it); nullptr when the built-in
// bytes are no network, which only a broken build gives.
const Weights* weightsOf(GameRule rule);

// The network of the search under way (set by startSearch).
extern constinit thread_local const Weights* weights;

}  // namespace lumo::network
