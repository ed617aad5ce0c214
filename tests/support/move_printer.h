// Readable moves in test failure messages. Every test file that compares moves includes this one
// printer, so gtest's printer for Move is the same in every file.
#pragma once

#include <ostream>

#include "board/board.h"

namespace lumo {

inline void PrintTo(Move m, std::ostream* os) {
    *os << "(" << m.x << "," << m.y << ")";
}

}  // namespace lumo
