// The two best-move tables of the game-tree search: the level under way writes bestMoves, reads
// previousBestMoves, and at each level boundary the written table becomes the read one.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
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

// The slot that holds the key, or the free slot that ends its probe run.
size_t BestMoveTable::probe(ZobristKey key) const {
    size_t slot = slotOf(key);
    while (cells_[slot] != FREE_SLOT && keys_[slot] != key) slot = (slot + 1) & (capacity_ - 1);
    return slot;
}

bool BestMoveTable::find(ZobristKey key, Move& move) const {
    if (size_ == 0) return false;
    const size_t slot = probe(key);
    if (cells_[slot] == FREE_SLOT) return false;
    move = cellMove(cells_[slot]);
    return true;
}

void BestMoveTable::store(ZobristKey key, Move move) {
    const auto cell = static_cast<uint16_t>(cellIndex(move.x, move.y));
    if ((size_ + 1) * 4 > capacity_ * 3 && !grow()) {
        replace(key, cell);
        return;
    }
    const size_t slot = probe(key);
    if (cells_[slot] == FREE_SLOT) ++size_;
    keys_[slot] = key;
    cells_[slot] = cell;
}

// The full table keeps its size: the key's own entry is updated, or the key takes its home slot
// from the entry there. Overwriting an occupied slot breaks no other key's probe run. A key whose
// home slot is free is not stored, as filling it would let the table run out of free slots.
void BestMoveTable::replace(ZobristKey key, uint16_t cell) {
    if (capacity_ == 0) return;
    const size_t home = slotOf(key);
    size_t slot = probe(key);
    if (cells_[slot] == FREE_SLOT) {
        if (cells_[home] == FREE_SLOT) return;
        slot = home;
    }
    keys_[slot] = key;
    cells_[slot] = cell;
}

// False when the table may not or cannot grow: at its slot limit, or when memory runs out,
// which ends the growing for good rather than the process.
bool BestMoveTable::grow() {
    const size_t oldCapacity = capacity_;
    const size_t newCapacity =
        oldCapacity ? oldCapacity * 2 : std::min(INITIAL_CAPACITY, slotLimit_);
    // Under four slots the load rule could leave no free slot to end a probe run.
    if (newCapacity < 4 || newCapacity > slotLimit_ || newCapacity < oldCapacity) return false;
    auto* newKeys = new (std::nothrow) ZobristKey[newCapacity];
    auto* newCells = new (std::nothrow) uint16_t[newCapacity]();
    if (!newKeys || !newCells) {
        delete[] newKeys;
        delete[] newCells;
        slotLimit_ = oldCapacity;
        return false;
    }
    ZobristKey* oldKeys = keys_;
    uint16_t* oldCells = cells_;
    keys_ = newKeys;
    cells_ = newCells;
    capacity_ = newCapacity;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (oldCells[i] == FREE_SLOT) continue;
        size_t slot = slotOf(oldKeys[i]);
        while (cells_[slot] != FREE_SLOT) slot = (slot + 1) & (capacity_ - 1);
        keys_[slot] = oldKeys[i];
        cells_[slot] = oldCells[i];
    }
    delete[] oldKeys;
    delete[] oldCells;
    return true;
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

void setBestMoveTableBudget(size_t bytes) {
    // While one table doubles, its old slots, its new ones and the other table are all held.
    constexpr size_t BYTES_PER_SLOT = sizeof(ZobristKey) + sizeof(uint16_t);
    const size_t fitting = bytes / (BYTES_PER_SLOT * 5 / 2);
    size_t slots = fitting ? std::bit_floor(fitting) : 0;
    bestMoves.setSlotLimit(slots);
    previousBestMoves.setSlotLimit(slots);
}

// Tables of their first size are only emptied: a short turn then neither maps nor unmaps memory,
// and what stays allocated between turns is a megabyte or so.
void clearBestMoveTables() {
    for (BestMoveTable* table : {&previousBestMoves, &bestMoves}) {
        if (table->capacity() > INITIAL_CAPACITY || table->capacity() > table->slotLimit())
            table->release();
        else
            table->clear();
    }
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
