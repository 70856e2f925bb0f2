/*
 * Holds lookup answers in one static table, g_memo, split into 4096 pairs of entries. A hash of
 * the key picks the pair, and both finding and keeping search that pair alone. One record of the
 * sets covers the whole table, so keeping an answer for other sets empties it first. Stamps from a
 * shared clock rank the two entries of a pair by last use, and a stamp of 0 marks a free entry.
 */
#include "classifier/shape_key_memo.h"

#include <cstring>

namespace qel {
namespace {

constexpr size_t kWays = 2;
constexpr size_t kSetCount = kShapeKeyMemoEntries / kWays;

struct MemoEntry {
    uint32_t used;  // when last kept or given; 0 for a free entry
    std::array<uint8_t, kShapeKeyBytes> key;
    uint8_t count;
    std::array<uint8_t, kShapeCodesMax> codes;
};

struct ShapeKeyMemo {
    bool open;
    uint32_t clock;
    ShapeKeySets sets;
    std::array<MemoEntry, kShapeKeyMemoEntries> entries;
};

ShapeKeyMemo g_memo{};

// 8192 / 2 = 4096 = 2^12, and k >> 52 leaves 64 - 52 = 12 bits; another table size needs another
// shift.
static_assert(kSetCount == 4096, "the set index takes 12 bits of the hash");

// The first entry of the key's set.
MemoEntry* SetOf(const uint8_t* key) {
    uint64_t k = 0;
    for (size_t i = 0; i < kShapeKeyBytes; ++i) {
        k = (k << 8) | key[i];
    }
    k *= 0x9E3779B97F4A7C15ull;
    return &g_memo.entries[(k >> 52) * kWays];
}

void EntriesClear() {
    g_memo.sets = ShapeKeySets{};
    g_memo.clock = 0;
    // Zeroed stamps are enough: old keys and codes stay in place but are not matched while the
    // stamp is 0.
    for (MemoEntry& e : g_memo.entries) {
        e.used = 0;
    }
}

// A new stamp of use; when the clock would wrap, every entry is dropped.
uint32_t ClockNext() {
    if (g_memo.clock == UINT32_MAX) {
        // The sets are put back because the caller goes on to stamp an entry that belongs to them.
        ShapeKeySets sets = g_memo.sets;
        EntriesClear();
        g_memo.sets = sets;
    }
    return ++g_memo.clock;
}

}  // namespace

void ShapeKeyMemoOpen() {
    EntriesClear();
    g_memo.open = true;
}

void ShapeKeyMemoClose() {
    EntriesClear();
    g_memo.open = false;
}

bool ShapeKeyMemoFind(const ShapeKeySets& sets, const uint8_t* key, uint16_t* count,
                      uint8_t* codes) {
    if (!g_memo.open || !(sets == g_memo.sets)) {
        return false;
    }
    MemoEntry* set = SetOf(key);
    for (size_t w = 0; w < kWays; ++w) {
        MemoEntry& e = set[w];
        if (e.used != 0 && std::memcmp(e.key.data(), key, kShapeKeyBytes) == 0) {
            std::memcpy(codes, e.codes.data(), e.count);
            *count = e.count;
            e.used = ClockNext();
            return true;
        }
    }
    return false;
}

void ShapeKeyMemoKeep(const ShapeKeySets& sets, const uint8_t* key, uint16_t count,
                      const uint8_t* codes) {
    // The limit also keeps the copy below inside the entry's codes and the count within its one
    // byte.
    if (!g_memo.open || count > kShapeCodesMax) {
        return;
    }
    if (!(sets == g_memo.sets)) {
        EntriesClear();
        g_memo.sets = sets;
    }
    MemoEntry* set = SetOf(key);
    // A matching key is overwritten in place, so a key never fills both entries. Otherwise the
    // lower stamp loses: with stamps 7 and 0 the second, free entry is taken.
    MemoEntry* e = &set[0];
    for (size_t w = 0; w < kWays; ++w) {
        if (set[w].used != 0 && std::memcmp(set[w].key.data(), key, kShapeKeyBytes) == 0) {
            e = &set[w];
            break;
        }
        if (set[w].used < e->used) {
            e = &set[w];
        }
    }
    uint32_t stamp = ClockNext();
    std::memcpy(e->key.data(), key, kShapeKeyBytes);
    e->used = stamp;
    e->count = static_cast<uint8_t>(count);
    std::memcpy(e->codes.data(), codes, count);
}

}  // namespace qel
