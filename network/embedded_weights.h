// The weights files built into the executable, one per rule (freestyle, standard, renju), as the
// build's generated source holds them: the network's files and that source read this.
#pragma once

#include <cstddef>

namespace lumo::network {

struct EmbeddedWeights {
    const char* name;  // the file's name without .lnn
    const unsigned char* bytes;
    std::size_t size;
};

// Freestyle, standard, renju.
extern const EmbeddedWeights EMBEDDED_WEIGHTS[3];

}  // namespace lumo::network
