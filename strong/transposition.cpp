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

// The system maps a fresh page at its first touch, and a page first read then written twice: the
// second time, with several threads searching, every one of them stops while the mapping changes.
// The compiler may leave the zeroing to the allocator, which touches nothing, so each page of the
// table is written here, once, before any search reads it.
void touchPages(void* memory, size_t bytes) {
    constexpr size_t PAGE = 4096;
    volatile unsigned char* const first = static_cast<unsigned char*>(memory);
    for (size_t offset = 0; offset < bytes; offset += PAGE) first[offset] = 0;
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

void forgetTable() {
    if (table != nullptr) std::memset(static_cast<void*>(table), 0, tableBytes);
}

void readyTable(size_t bytes) {
    setTableBudget(bytes);
    prepareTable();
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
                touchPages(table, bytes);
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

namespace {

uint64_t packed(const TableData& d) {
    return uint64_t(uint32_t(d.value)) | uint64_t(d.cell) << 32 | uint64_t(uint8_t(d.depth)) << 48 |
           uint64_t(d.boundAndAge) << 56;
}

TableData unpacked(uint64_t word) {
    return {int32_t(uint32_t(word)), uint16_t(word >> 32), int8_t(uint8_t(word >> 48)),
            uint8_t(word >> 56)};
}

// An entry as one read sees it: its key, or 0 when its two words disagree, and its data.
struct EntryView {
    ZobristKey key;
    TableData data;
};

EntryView read(const TableEntry& e) {
    const uint64_t data = e.data.load(std::memory_order_relaxed);
    const uint64_t check = e.check.load(std::memory_order_relaxed);
    return {check ^ data, unpacked(data)};
}

void write(TableEntry& e, ZobristKey key, const TableData& d) {
    const uint64_t data = packed(d);
    e.check.store(key ^ data, std::memory_order_relaxed);
    e.data.store(data, std::memory_order_relaxed);
}

}  // namespace

TableHit probeTable(ZobristKey key) {
    if (table == nullptr) return {false, 0, 0, BOUND_NONE, 0};
    TableEntry* bucket = bucketOf(key);
    for (int i = 0; i < BUCKET_ENTRIES; ++i) {
        const EntryView e = read(bucket[i]);
        if (e.key == key && (e.data.boundAndAge & 3) != BOUND_NONE)
            return {true, e.data.value, e.data.depth, static_cast<Bound>(e.data.boundAndAge & 3),
                    e.data.cell};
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
        const EntryView e = read(bucket[i]);
        if (e.key == key && (e.data.boundAndAge & 3) != BOUND_NONE) {
            // The key's own entry gives way to an exact value, a result about as deep or one of
            // this search; a much deeper bound of this search stays, though a new move is
            // taken. A result without a move keeps the one stored.
            if (cell == 0) cell = e.data.cell;
            if (bound != BOUND_EXACT && depth + parameter(SAVE_DEPTH_MARGIN) < e.data.depth &&
                (e.data.boundAndAge & 0xFC) == age) {
                TableData kept = e.data;
                kept.cell = static_cast<uint16_t>(cell);
                write(bucket[i], key, kept);
                return;
            }
            target = &bucket[i];
            break;
        }
        if ((e.data.boundAndAge & 3) == BOUND_NONE) {
            target = &bucket[i];
            break;
        }
        const int worth = e.data.depth + ((e.data.boundAndAge & 0xFC) == age ? 256 : 0);
        if (worth < targetWorth) {
            targetWorth = worth;
            target = &bucket[i];
        }
    }
    write(*target, key,
          {value, static_cast<uint16_t>(cell), static_cast<int8_t>(depth),
           static_cast<uint8_t>(age | bound)});
}

}  // namespace lumo::strong
