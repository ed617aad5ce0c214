// The engine's random generator: the classic 15-bit linear congruential generator, so that one
// seed gives the same Zobrist keys and the same tie-breaking draws on every platform.
#include "board/board.h"

namespace lumo {

namespace {

uint32_t randomState = 1;

}  // namespace

void seedRandom(uint32_t seed) {
    randomState = seed;
}

int nextRandom() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7fff);
}

}  // namespace lumo
