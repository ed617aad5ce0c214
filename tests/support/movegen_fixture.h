// Small board fixtures for the move generation tests: a loaded empty board with a few stones
// made on it, and move lists written as literals.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "board/board.h"
#include "support/load_board.h"
#include "support/move_printer.h"

namespace lumo {

struct Stone {
    int x, y, player;
};

// Loads an empty size x height board, then makes the stones on it in order.
inline void setUpBoard(int size, const std::vector<Stone>& stones, int height = 0) {
    static BoardRows rows;
    std::memset(rows, 0, sizeof rows);
    loadBoard(rows, size, size, height);
    for (const Stone& s : stones) makeMove(s.x, s.y, s.player);
}

inline MoveList listOf(const std::vector<Move>& moves) {
    MoveList list;
    for (Move m : moves) list.add(m);
    return list;
}

inline std::vector<Move> movesOf(const MoveList& list) {
    return std::vector<Move>(list.moves, list.moves + list.count);
}

}  // namespace lumo
