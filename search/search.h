// Game-tree search: negamax alpha-beta with null-window tries, horizon extensions and random
// choice among equal moves; its iterative-deepening root with time control; and the tables of
// each position's best move from the previous level.
#pragma once

#include <cstddef>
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
extern int64_t totalNodeCount;   // nodes of every level, interrupted ones too; only its reader
                                 // (the benchmark) clears it
extern int32_t searchLevel;      // root depth of the level under way
extern int64_t searchStartTime;  // wall-clock ms at which the game-tree search began
extern bool searchTimedOut;      // the search must stop
extern Move bestRootMove;        // move chosen by the last root node that finished

// Highest level iterativeDeepening searches; MAX_LEVEL except in the benchmark.
extern int searchLevelCap;

// Move chosen at, or cutting off from, each position searched, by positionHash. Moves only: a
// hit changes the order of a node's moves, never its value. Open addressing with linear probing
// over two flat arrays (10 bytes a slot, at most three quarters full): a long turn stores tens of
// millions of positions, and a general map's 24-byte buckets at half load would take several
// times the memory.
class BestMoveTable {
  public:
    BestMoveTable() = default;
    BestMoveTable(const BestMoveTable&) = delete;
    BestMoveTable& operator=(const BestMoveTable&) = delete;
    ~BestMoveTable();

    // Whether the key is stored, and its move; never adds an entry.
    bool find(ZobristKey key, Move& move) const;
    // Adds the entry or replaces the move of an existing one.
    void store(ZobristKey key, Move move);
    // Empties the table and keeps its slots for the next level.
    void clear();
    // Empties the table and hands its slots back.
    void release();
    void swap(BestMoveTable& other);
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

  private:
    size_t slotOf(ZobristKey key) const;
    void grow();

    ZobristKey* keys_ = nullptr;
    uint16_t* cells_ = nullptr;  // cellIndex of the move; 0 (a padding cell) marks a free slot
    size_t capacity_ = 0;        // a power of two, or 0 before the first store
    size_t size_ = 0;
};

// Think thread only. bestMoves is written during the level under way; previousBestMoves holds
// the finished previous level's entries and is only read during a level.
extern BestMoveTable bestMoves;
extern BestMoveTable previousBestMoves;

// Empties both tables (start of a search).
void clearBestMoveTables();
// Makes the last level's entries the previous ones and empties bestMoves (start of a level).
void startLevelTables();
// Whether the previous level stored a move for the key, and that move.
bool findPreviousBestMove(ZobristKey key, Move& move);
// Adds the entry or replaces the move of an existing one.
void storeBestMove(ZobristKey key, Move move);

int evaluatePosition(int player);
int alphaBeta(int depth, int player, int alpha, int beta, int extension);
bool iterativeDeepening(const MoveList& rootList, SearchResult& result);

}  // namespace lumo
