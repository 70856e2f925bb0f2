#include "classifier/shape_key_memo.h"

#include <cstring>

namespace qel {
namespace {

struct MemoEntry {
    std::array<uint8_t, kShapeKeyBytes> key;
    uint8_t used;
    uint8_t count;
    std::array<uint8_t, kShapeCodesMax> codes;
};

struct ShapeKeyMemo {
    bool open;
    ShapeKeySets sets;
    std::array<MemoEntry, kShapeKeyMemoEntries> entries;
};

ShapeKeyMemo g_memo{};

static_assert((kShapeKeyMemoEntries & (kShapeKeyMemoEntries - 1)) == 0);

size_t EntryIndex(const uint8_t* key) {
    uint64_t k = 0;
    for (size_t i = 0; i < kShapeKeyBytes; ++i) {
        k = (k << 8) | key[i];
    }
    k *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(k >> 52) & (kShapeKeyMemoEntries - 1);
}

void EntriesClear() {
    g_memo.sets = ShapeKeySets{};
    for (MemoEntry& e : g_memo.entries) {
        e.used = 0;
    }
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
    const MemoEntry& e = g_memo.entries[EntryIndex(key)];
    if (e.used == 0 || std::memcmp(e.key.data(), key, kShapeKeyBytes) != 0) {
        return false;
    }
    std::memcpy(codes, e.codes.data(), e.count);
    *count = e.count;
    return true;
}

void ShapeKeyMemoKeep(const ShapeKeySets& sets, const uint8_t* key, uint16_t count,
                      const uint8_t* codes) {
    if (!g_memo.open || count > kShapeCodesMax) {
        return;
    }
    if (!(sets == g_memo.sets)) {
        EntriesClear();
        g_memo.sets = sets;
    }
    MemoEntry& e = g_memo.entries[EntryIndex(key)];
    std::memcpy(e.key.data(), key, kShapeKeyBytes);
    e.used = 1;
    e.count = static_cast<uint8_t>(count);
    std::memcpy(e.codes.data(), codes, count);
}

}  // namespace qel
