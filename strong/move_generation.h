// The strong search's move lists, staged by the threat the side to move must answer, and the
// threat tests the search's steps read. A five to make or to block comes before any list (the
// search's first step, from fivePoints); then the stage names the list.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "strong/strong.h"

namespace lumo::strong {

struct ScoredCell {
    int32_t score;
    int32_t index;
};

// Each ply's moves, by ply: a node's list lives while its children use the lists beyond it.
extern constinit thread_local ScoredCell moveLists[MAX_PLY + 1][MOVE_LIST_CAPACITY];

enum class MoveStage {
    ANSWER_OPEN_THREE,  // the other can make an open four: the cells that stop it or make a four
    MAIN,               // every candidate
    QUIESCENCE_BLOCKS,  // past the horizon, the blocks of the other's open three
    QUIESCENCE_FOURS,   // past the horizon, the side's fours
    CHAIN_FOURS,        // the side's fours on the lines through the chain's last four
};

// What a stage's list is cut to and ordered by: width for the node's stages (the table's move,
// tableCell, first), the chain's last four for CHAIN_FOURS; cut, where given, tells whether a move
// the side may play was left out (the node's stages and QUIESCENCE_BLOCKS, which keeps the
// QUIESCENCE_BLOCKS likeliest).
struct GenerationLimits {
    int width = 0;
    int tableCell = 0;
    int centre = 0;
    bool* cut = nullptr;
};

// The stage's moves into moveLists[ply], best first; their count.
int generateMoves(MoveStage stage, int side, int ply, const GenerationLimits& limits = {});
// The stage of a node of the tree: whether the side must answer an open three.
MoveStage nodeStage(int side);

// The cells where player completes five (at most two), into cells; their count.
int fivePoints(int player, int (&cells)[2]);
// Whether a stone of player's on some candidate makes two open threes, or a four and an open three.
bool hasDoubleThreat(int player);
// Whether the cell is one of player's forbidden points (renju's Black).
bool isForbiddenFor(int player, int index);
// Whether player can make an open four on a cell it may play.
bool canMakeOpenFour(int player);

}  // namespace lumo::strong
