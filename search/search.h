// Game-tree search: negamax alpha-beta with null-window tries, horizon extensions and random
// choice among equal moves; its iterative-deepening root with time control; and the tables of
// each position's best move from the previous level.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tsl/robin_map.h>

#include "board/board.h"
#include "shell/turn.h"

namespace lumo {

constexpr int FIRST_LEVEL = 2;
constexpr int LEVEL_STEP = 2;
constexpr int MAX_LEVEL = 20;
constexpr int EXTENSION_PLIES = 2;

// Search state; think thread only.
extern int32_t nodeCount;        // nodes of the level under way that passed the time checks
extern int64_t totalNodeCount;   // nodes of every level, interrupted ones too; only its reader
                                 // (the benchmark) clears it
extern int32_t searchLevel;      // root depth of the level under way
extern int64_t searchStartTime;  // wall-clock ms at which the game-tree search began
extern bool searchTimedOut;      // the search must stop
extern Move bestRootMove;        // move chosen by the last root node that finished

// Highest level iterativeDeepening searches; MAX_LEVEL except in the benchmark.
extern int searchLevelCap;

// Zobrist keys are uniformly random already, so they serve as their own hash.
struct ZobristHash {
    size_t operator()(ZobristKey key) const { return static_cast<size_t>(key); }
};

// Move chosen at, or cutting off from, each position searched, by positionHash. Moves only: a
// hit changes the order of a node's moves, never its value.
using BestMoveTable = tsl::robin_map<ZobristKey, Move, ZobristHash>;

// Think thread only. bestMoves is written during the level under way; previousBestMoves holds
// the finished previous level's entries and is only read during a level.
extern BestMoveTable bestMoves;
extern BestMoveTable previousBestMoves;

// Empties both tables (start of a search).
void clearBestMoveTables();
// Makes the last level's entries the previous ones and empties bestMoves (start of a level).
void startLevelTables();
// The previous level's move for the key, or nullptr.
const Move* findPreviousBestMove(ZobristKey key);
// Adds the entry or replaces the move of an existing one.
void storeBestMove(ZobristKey key, Move move);

int evaluatePosition(int player);
int alphaBeta(int depth, int player, int alpha, int beta, int extension);
bool iterativeDeepening(const MoveList& rootList, SearchResult& result);

}  // namespace lumo
