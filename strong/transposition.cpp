// The strong search's transposition table: buckets of four entries, sized to the turn's memory
// budget, kept from one turn to the next within a game.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "strong/strong.h"
#include "strong/strong_internal.h"

namespace lumo::strong {

size_t tableAllocationLimit = SIZE_MAX;

namespace {

constexpr int BUCKET_ENTRIES = 4;

TableEntry* table = nullptr;
size_t bucketMask = 0;  // buckets - 1; the table holds (bucketMask + 1) * BUCKET_ENTRIES entries
size_t tableBytes = 0;
size_t tableBudgetTried = 0;  // the size last asked for, which tableBytes may fall short of
size_t budgetBytes = 0;
uint8_t age = 0;  // the current search's, in the upper six bits of boundAndAge

// The largest power of two of bytes that the budget allows, at least one bucket.
size_t tableSizeFor(size_t budget) {
    size_t bytes = sizeof(TableEntry) * BUCKET_ENTRIES;
    while (bytes * 2 <= budget) bytes *= 2;
    return bytes;
}

TableEntry* bucketOf(ZobristKey key) {
    return table + (static_cast<size_t>(key) & bucketMask) * BUCKET_ENTRIES;
}

}  // namespace

void setTableBudget(size_t bytes) {
    budgetBytes = bytes;
}

void clearTable() {
    std::free(table);
    table = nullptr;
    tableBytes = 0;
    tableBudgetTried = 0;
    bucketMask = 0;
}

void prepareTable() {
    const size_t wanted = tableSizeFor(budgetBytes);
    if (wanted != tableBudgetTried) {
        clearTable();
        tableBudgetTried = wanted;
        // Zeroed here, once a game. Should the allocation fail, smaller tables are tried; the
        // size reached then stays until the budget changes, rather than failing every turn.
        for (size_t bytes = wanted; bytes >= sizeof(TableEntry) * BUCKET_ENTRIES; bytes /= 2) {
            if (bytes > tableAllocationLimit) continue;
            table = static_cast<TableEntry*>(std::malloc(bytes));
            if (table != nullptr) {
                std::memset(static_cast<void*>(table), 0, bytes);
                tableBytes = bytes;
                break;
            }
        }
        bucketMask = tableBytes == 0 ? 0 : tableBytes / sizeof(TableEntry) / BUCKET_ENTRIES - 1;
    }
    age = static_cast<uint8_t>((age + 4) & 0xFC);
}

size_t tableBytesInUse() {
    return tableBytes;
}

TableHit probeTable(ZobristKey key) {
    if (table == nullptr) return {false, 0, 0, BOUND_NONE, 0};
    TableEntry* bucket = bucketOf(key);
    for (int i = 0; i < BUCKET_ENTRIES; ++i) {
        const TableEntry& e = bucket[i];
        if (e.key == key && (e.boundAndAge & 3) != BOUND_NONE)
            return {true, e.value, e.depth, static_cast<Bound>(e.boundAndAge & 3), e.cell};
    }
    return {false, 0, 0, BOUND_NONE, 0};
}

void storeTable(ZobristKey key, int32_t value, int32_t depth, Bound bound, int32_t cell) {
    if (table == nullptr) return;
    TableEntry* bucket = bucketOf(key);
    // The key's own entry if present, else the least worth keeping: an older search's, then
    // the shallowest.
    TableEntry* target = &bucket[0];
    int targetWorth = INT32_MAX;
    for (int i = 0; i < BUCKET_ENTRIES; ++i) {
        TableEntry& e = bucket[i];
        if (e.key == key && (e.boundAndAge & 3) != BOUND_NONE) {
            // The key's own entry gives way to an exact value, a result about as deep or one of
            // this search; a much deeper bound of this search stays, though a new move is
            // taken. A result without a move keeps the one stored.
            if (cell == 0) cell = e.cell;
            if (bound != BOUND_EXACT && depth + parameter(SAVE_DEPTH_MARGIN) < e.depth &&
                (e.boundAndAge & 0xFC) == age) {
                e.cell = static_cast<uint16_t>(cell);
                return;
            }
            target = &e;
            break;
        }
        if ((e.boundAndAge & 3) == BOUND_NONE) {
            target = &e;
            break;
        }
        const int worth = e.depth + ((e.boundAndAge & 0xFC) == age ? 256 : 0);
        if (worth < targetWorth) {
            targetWorth = worth;
            target = &e;
        }
    }
    target->key = key;
    target->value = value;
    target->cell = static_cast<uint16_t>(cell);
    target->depth = static_cast<int8_t>(depth);
    target->boundAndAge = static_cast<uint8_t>(age | bound);
}

}  // namespace lumo::strong
