// What the network's own files share: the weights as the engine computes with them, one set per
// rule, and the set of the search under way.
#pragma once

#include <cstdint>

#include "network/network.h"

namespace lumo::network {

// A weights file's integers, laid out for the computation: the hidden layer's weights by
// feature, widened, so that one feature's pooled sum multiplies one row.
struct Weights {
    // By key, what the line adds to a cell; a last row of zeros for a line without key.
    alignas(32) int16_t embedding[KEY_COUNT + 1][FEATURES];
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
