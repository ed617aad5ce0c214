// The two best-move tables of the game-tree search: the level under way writes bestMoves, reads
// previousBestMoves, and at each level boundary the written table becomes the read one.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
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

// Old slots moved per store while a doubling is under way. A doubling leaves the table a
// quarter full of old entries less than the three quarters that call for the next one, so two
// slots a store would do; eight finish well before.
constexpr size_t SLOTS_MOVED_PER_STORE = 8;

BestMoveTable::~BestMoveTable() {
    release();
}

// Keys are built from 15-bit draws; a multiplicative mix spreads every bit over the slot number.
size_t BestMoveTable::Slots::slotOf(ZobristKey key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

size_t BestMoveTable::Slots::probe(ZobristKey key) const {
    size_t slot = slotOf(key);
    while (cells[slot] != FREE_SLOT && keys[slot] != key) slot = (slot + 1) & (capacity - 1);
    return slot;
}

size_t BestMoveTable::findUnmoved(ZobristKey key) const {
    if (oldCells_ == nullptr) return capacity_;
    const Slots old = {oldKeys_, oldCells_, oldCapacity_};
    const size_t slot = old.probe(key);
    return oldCells_[slot] != FREE_SLOT && slot >= movedOld_ ? slot : capacity_;
}

bool BestMoveTable::find(ZobristKey key, Move& move) const {
    if (size_ == 0) return false;
    const size_t slot = current().probe(key);
    if (cells_[slot] != FREE_SLOT) {
        move = cellMove(cells_[slot]);
        return true;
    }
    const size_t unmoved = findUnmoved(key);
    if (unmoved == capacity_) return false;
    move = cellMove(oldCells_[unmoved]);
    return true;
}

void BestMoveTable::store(ZobristKey key, Move move) {
    const auto cell = static_cast<uint16_t>(cellIndex(move.x, move.y));
    if (oldCells_) moveSomeOldSlots();
    if ((size_ + 1) * 4 > capacity_ * 3 && !grow()) {
        replace(key, cell);
        return;
    }
    const size_t slot = current().probe(key);
    if (cells_[slot] == FREE_SLOT) {
        // A key not moved yet is updated in its old slot and moves later with its new move.
        const size_t unmoved = findUnmoved(key);
        if (unmoved != capacity_) {
            oldCells_[unmoved] = cell;
            return;
        }
        ++size_;
    }
    keys_[slot] = key;
    cells_[slot] = cell;
}

// The full table keeps its size: the key's own entry is updated, or the key takes its home slot
// from the entry there. Overwriting an occupied slot breaks no other key's probe run. A key whose
// home slot is free is not stored, as filling it would let the table run out of free slots.
void BestMoveTable::replace(ZobristKey key, uint16_t cell) {
    if (capacity_ == 0) return;
    const Slots slots = current();
    const size_t home = slots.slotOf(key);
    size_t slot = slots.probe(key);
    if (cells_[slot] == FREE_SLOT) {
        if (cells_[home] == FREE_SLOT) return;
        slot = home;
    }
    keys_[slot] = key;
    cells_[slot] = cell;
}

// False when the table may not or cannot grow: at its slot limit, or when memory runs out,
// which ends the growing for good rather than the process. The new slots come zeroed from
// calloc, which for large tables maps zero pages instead of writing them.
bool BestMoveTable::grow() {
    const size_t oldCapacity = capacity_;
    const size_t newCapacity =
        oldCapacity ? oldCapacity * 2 : std::min(INITIAL_CAPACITY, slotLimit_);
    // Under four slots the load rule could leave no free slot to end a probe run.
    if (newCapacity < 4 || newCapacity > slotLimit_ || newCapacity < oldCapacity) return false;
    auto* newKeys = static_cast<ZobristKey*>(std::malloc(newCapacity * sizeof(ZobristKey)));
    auto* newCells = static_cast<uint16_t*>(std::calloc(newCapacity, sizeof(uint16_t)));
    if (!newKeys || !newCells) {
        std::free(newKeys);
        std::free(newCells);
        slotLimit_ = oldCapacity;
        return false;
    }
    // The pace of the moves finishes a doubling long before the next; should it not have, the
    // rest moves now.
    assert(oldCells_ == nullptr);
    while (oldCells_) moveSomeOldSlots();
    oldKeys_ = keys_;
    oldCells_ = cells_;
    oldCapacity_ = oldCapacity;
    movedOld_ = 0;
    keys_ = newKeys;
    cells_ = newCells;
    capacity_ = newCapacity;
    if (oldCapacity == 0) freeOldSlots();
    return true;
}

// Moves the next few old slots' entries into the current slots, where none of their keys can be
// yet: a store of an unmoved key updates it where it is.
void BestMoveTable::moveSomeOldSlots() {
    const size_t end = std::min(oldCapacity_, movedOld_ + SLOTS_MOVED_PER_STORE);
    const Slots slots = current();
    for (; movedOld_ < end; ++movedOld_) {
        if (oldCells_[movedOld_] == FREE_SLOT) continue;
        const size_t slot = slots.probe(oldKeys_[movedOld_]);
        keys_[slot] = oldKeys_[movedOld_];
        cells_[slot] = oldCells_[movedOld_];
    }
    if (movedOld_ == oldCapacity_) freeOldSlots();
}

void BestMoveTable::freeOldSlots() {
    std::free(oldKeys_);
    std::free(oldCells_);
    oldKeys_ = nullptr;
    oldCells_ = nullptr;
    oldCapacity_ = 0;
    movedOld_ = 0;
}

void BestMoveTable::clear() {
    freeOldSlots();
    if (size_ != 0) std::memset(cells_, 0, capacity_ * sizeof *cells_);
    size_ = 0;
}

void BestMoveTable::release() {
    freeOldSlots();
    std::free(keys_);
    std::free(cells_);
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
    std::swap(oldKeys_, other.oldKeys_);
    std::swap(oldCells_, other.oldCells_);
    std::swap(oldCapacity_, other.oldCapacity_);
    std::swap(movedOld_, other.movedOld_);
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
