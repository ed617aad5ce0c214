// The two best-move tables of the game-tree search: the level under way writes bestMoves, reads
// previousBestMoves, and at each level boundary the written table becomes the read one.
#include <cstring>
#include <utility>

#include "search/search.h"

namespace lumo {

BestMoveTable bestMoves;
BestMoveTable previousBestMoves;

namespace {

constexpr size_t INITIAL_CAPACITY = size_t{1} << 16;
constexpr uint16_t FREE_SLOT = 0;

}  // namespace

BestMoveTable::~BestMoveTable() {
    release();
}

// Keys are built from 15-bit draws; a multiplicative mix spreads every bit over the slot number.
size_t BestMoveTable::slotOf(ZobristKey key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
}

bool BestMoveTable::find(ZobristKey key, Move& move) const {
    if (size_ == 0) return false;
    for (size_t slot = slotOf(key);; slot = (slot + 1) & (capacity_ - 1)) {
        if (cells_[slot] == FREE_SLOT) return false;
        if (keys_[slot] == key) {
            move = cellMove(cells_[slot]);
            return true;
        }
    }
}

void BestMoveTable::store(ZobristKey key, Move move) {
    if ((size_ + 1) * 4 > capacity_ * 3) grow();
    size_t slot = slotOf(key);
    while (cells_[slot] != FREE_SLOT && keys_[slot] != key) slot = (slot + 1) & (capacity_ - 1);
    if (cells_[slot] == FREE_SLOT) ++size_;
    keys_[slot] = key;
    cells_[slot] = static_cast<uint16_t>(cellIndex(move.x, move.y));
}

void BestMoveTable::grow() {
    ZobristKey* oldKeys = keys_;
    uint16_t* oldCells = cells_;
    const size_t oldCapacity = capacity_;
    capacity_ = oldCapacity ? oldCapacity * 2 : INITIAL_CAPACITY;
    keys_ = new ZobristKey[capacity_];
    cells_ = new uint16_t[capacity_]();
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (oldCells[i] == FREE_SLOT) continue;
        size_t slot = slotOf(oldKeys[i]);
        while (cells_[slot] != FREE_SLOT) slot = (slot + 1) & (capacity_ - 1);
        keys_[slot] = oldKeys[i];
        cells_[slot] = oldCells[i];
    }
    delete[] oldKeys;
    delete[] oldCells;
}

void BestMoveTable::clear() {
    if (size_ != 0) std::memset(cells_, 0, capacity_ * sizeof *cells_);
    size_ = 0;
}

void BestMoveTable::release() {
    delete[] keys_;
    delete[] cells_;
    keys_ = nullptr;
    cells_ = nullptr;
    capacity_ = 0;
    size_ = 0;
}

void BestMoveTable::swap(BestMoveTable& other) {
    std::swap(keys_, other.keys_);
    std::swap(cells_, other.cells_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
}

// A search starts from empty tables, and hands back the memory of the previous turn's search.
void clearBestMoveTables() {
    previousBestMoves.release();
    bestMoves.release();
}

// Swapping keeps both tables' slots, so a level refills without growing again.
void startLevelTables() {
    previousBestMoves.swap(bestMoves);
    bestMoves.clear();
}

bool findPreviousBestMove(ZobristKey key, Move& move) {
    return previousBestMoves.find(key, move);
}

void storeBestMove(ZobristKey key, Move move) {
    bestMoves.store(key, move);
}

}  // namespace lumo
