// Game-tree search: negamax alpha-beta with null-window tries, horizon extensions and random
// choice among equal moves; its iterative-deepening root with time control; and the tables of
// each position's best move from the previous level.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "shell/turn.h"

namespace lumo {

constexpr int FIRST_LEVEL = 2;
constexpr int LEVEL_STEP = 2;
constexpr int MAX_LEVEL = 20;
constexpr int EXTENSION_PLIES = 2;

// Search state; think thread only.
extern int32_t nodeCount;        // nodes of the level under way that passed the time checks
extern int64_t totalNodeCount;   // nodes of every level since the counter was last cleared
extern int32_t searchLevel;      // root depth of the level under way
extern int64_t searchStartTime;  // wall-clock ms at which the game-tree search began
extern bool searchTimedOut;      // the search must stop
extern Move bestRootMove;        // move chosen by the last root node that finished

// Highest level iterativeDeepening searches; MAX_LEVEL except in the benchmark.
extern int searchLevelCap;

int evaluatePosition(int player);
int alphaBeta(int depth, int player, int alpha, int beta, int extension);
bool iterativeDeepening(const MoveList& rootList, SearchResult& result);

}  // namespace lumo
