// Game-tree search: negamax alpha-beta with null-window tries, horizon extensions and random
// choice among equal moves; its iterative-deepening root with time control; and the tables of
// each position's best move from the previous level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "board/board.h"
#include "turnstate/turn_state.h"

namespace lumo {

constexpr int FIRST_LEVEL = 2;
constexpr int LEVEL_STEP = 2;
constexpr int MAX_LEVEL = 20;
constexpr int EXTENSION_PLIES = 2;

// Search state; think thread only.
extern int64_t nodeCount;        // nodes of the level under way that passed the time checks
extern int64_t totalNodeCount;   // nodes of every level of the turn, interrupted ones too
extern int32_t searchLevel;      // root depth of the level under way
extern int64_t searchStartTime;  // steady-clock ms at which the game-tree search began
extern Move bestRootMove;        // move chosen by the last root node that finished
// The game tree stops by searchClock, started with the end of its share, or the turn's deadline
// if sooner.

// Highest level iterativeDeepening searches; MAX_LEVEL except in the benchmark. Set by setUpTurn.
extern int searchLevelCap;

// Move chosen at, or cutting off from, each position searched, by positionHash. Moves only: a
// hit changes the order of a node's moves, never its value. Open addressing with linear probing
// over two flat arrays (10 bytes a slot, at most three quarters full): a long turn stores tens of
// millions of positions, and a general map's 24-byte buckets at half load would take several
// times the memory. The table doubles up to a slot limit; full at the limit, a new position
// takes its home slot from the entry there, so a lost entry only costs move order. An allocation
// that fails makes the current size the limit. A doubling moves the old entries over a few slots
// per store, never all at once: no store inside a search node pays for the whole table.
class BestMoveTable {
  public:
    BestMoveTable() = default;
    BestMoveTable(const BestMoveTable&) = delete;
    BestMoveTable& operator=(const BestMoveTable&) = delete;
    ~BestMoveTable();

    // Whether the key is stored, and its move; never adds an entry.
    bool find(ZobristKey key, Move& move) const;
    // Adds the entry or replaces the move of an existing one; at the slot limit it may replace
    // another key's entry instead.
    void store(ZobristKey key, Move move);
    // Largest number of slots the table may take (a power of two, or 0 for no table); a larger
    // table keeps its slots until it is released.
    void setSlotLimit(size_t slots) { slotLimit_ = slots; }
    size_t slotLimit() const { return slotLimit_; }
    // Empties the table and keeps its slots for the next level.
    void clear();
    // Empties the table and hands its slots back.
    void release();
    void swap(BestMoveTable& other);
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    // Whether entries of the last doubling still wait in the old slots.
    bool moving() const { return oldCells_ != nullptr; }

  private:
    // One array of slots: a probe finds the key's slot or the free slot that ends its run.
    struct Slots {
        ZobristKey* keys;
        uint16_t* cells;  // cellIndex of the move; 0 (a padding cell) marks a free slot
        size_t capacity;  // a power of two
        size_t slotOf(ZobristKey key) const;
        size_t probe(ZobristKey key) const;
    };
    Slots current() const { return {keys_, cells_, capacity_}; }
    // The old slot that still holds the key, or capacity_ (none).
    size_t findUnmoved(ZobristKey key) const;
    bool grow();
    void moveSomeOldSlots();
    void freeOldSlots();
    void replace(ZobristKey key, uint16_t cell);

    ZobristKey* keys_ = nullptr;
    uint16_t* cells_ = nullptr;
    size_t capacity_ = 0;  // a power of two, or 0 before the first store
    size_t size_ = 0;      // keys stored, in the current slots and the unmoved old ones
    size_t slotLimit_ = std::numeric_limits<size_t>::max();
    // The slots before the last doubling, while entries remain there: those at movedOld_ and
    // beyond have not moved yet and are found and updated where they are.
    ZobristKey* oldKeys_ = nullptr;
    uint16_t* oldCells_ = nullptr;
    size_t oldCapacity_ = 0;
    size_t movedOld_ = 0;
};

// Think thread only. bestMoves is written during the level under way; previousBestMoves holds
// the finished previous level's entries and is only read during a level.
extern BestMoveTable bestMoves;
extern BestMoveTable previousBestMoves;

// Bytes the two tables may take together, the copy made while one doubles included; the slot
// limit is the largest power of two that fits. Set before each search; none means no limit.
void setBestMoveTableBudget(size_t bytes);
// Empties both tables and hands back the memory of any grown past their first size: at the start
// of a search, and after the turn's reply, so the opponent's time costs almost none.
void clearBestMoveTables();
// Makes the last level's entries the previous ones and empties bestMoves (start of a level).
void startLevelTables();
// Whether the previous level stored a move for the key, and that move.
bool findPreviousBestMove(ZobristKey key, Move& move);
// Adds the entry or replaces the move of an existing one.
void storeBestMove(ZobristKey key, Move move);

int evaluatePosition(int player);
int alphaBeta(int depth, int player, int alpha, int beta, int extension);
void iterativeDeepening(const MoveList& rootList, SearchResult& result);

}  // namespace lumo
