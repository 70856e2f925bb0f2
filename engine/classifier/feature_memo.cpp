/*
 * Answers feature requests from a two-way set table held in the one global g_memo, and calls
 * FeaturesExtractBitmapQuick for whatever the table cannot answer. A request's bytes, shape and
 * size are hashed, the hash's low bits choose a set, and both entries of that set are compared in
 * full before extraction runs. A hit and a new entry each take a stamp from the shared clock, and
 * the lower stamp decides which entry a new bitmap replaces. The table has entries only between
 * FeatureMemoOpen and FeatureMemoClose, so the open flag has to be tested before a set is indexed.
 */
#include "classifier/feature_memo.h"

#include <array>
#include <cstring>
#include <vector>

#include "classifier/feature_extract_quick.h"

namespace qel {
namespace {

constexpr size_t kWays = 2;
constexpr size_t kSetCount = kFeatureMemoEntries / kWays;
static_assert((kSetCount & (kSetCount - 1)) == 0, "the set index is the hash's low bits");

struct MemoEntry {
    uint32_t used = 0;  // when last kept or given; 0 for a free entry
    uint64_t hash = 0;
    uint16_t bytes_per_row = 0;
    uint16_t size = 0;
    int32_t rows = 0;
    uint16_t result = 0;
    FeatureTrim trim{};
    std::array<uint8_t, kFeatureVectorBytes> features{};
    std::vector<uint8_t> bits;
};

struct FeatureMemo {
    bool open = false;
    uint32_t clock = 0;
    std::vector<MemoEntry> entries;
};

FeatureMemo g_memo;

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

uint64_t BitmapHash(const uint8_t* bits, size_t n, uint16_t bytes_per_row, int32_t rows,
                    uint16_t size) {
    // The shape is packed without overlap: bytes_per_row in bits 48 to 63, size in 32 to 47, rows
    // below. The cast to unsigned keeps the sign of rows out of the upper half.
    uint64_t h = Mix(0x243F6A8885A308D3ull,
                     (uint64_t{bytes_per_row} << 48) | (uint64_t{size} << 32) |
                         static_cast<uint32_t>(rows));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v = 0;
        std::memcpy(&v, bits + i, 8);
        h = Mix(h, v);
    }
    if (i < n) {
        // The last 1 to 7 bytes are padded with zeros, so their count is mixed in too. A bitmap of
        // 44 bytes gives five whole words and a tail of 4.
        uint64_t v = 0;
        std::memcpy(&v, bits + i, n - i);
        h = Mix(h, v ^ (uint64_t{n - i} << 56));
    }
    return h;
}

// Clearing the stamps is enough: the lookup tests used before anything else, so an old bitmap left
// in a free entry cannot match.
void EntriesClear() {
    g_memo.clock = 0;
    for (MemoEntry& e : g_memo.entries) {
        e.used = 0;
    }
}

// A new stamp of use; when the clock would wrap, every entry is dropped.
uint32_t ClockNext() {
    if (g_memo.clock == UINT32_MAX) {
        EntriesClear();
    }
    return ++g_memo.clock;
}

}  // namespace

void FeatureMemoOpen() {
    g_memo.entries.assign(kFeatureMemoEntries, MemoEntry{});
    g_memo.clock = 0;
    g_memo.open = true;
}

void FeatureMemoClose() {
    g_memo.entries.clear();
    g_memo.entries.shrink_to_fit();
    g_memo.clock = 0;
    g_memo.open = false;
}

uint16_t FeaturesExtractBitmapMemo(const uint8_t* bitmap, uint16_t bytes_per_row, int32_t rows,
                                   uint16_t size, uint8_t* feature_buf, FeatureTrim* trim) {
    const size_t n = rows > 0 ? static_cast<size_t>(rows) * bytes_per_row : 0;
    // A bitmap of exactly kFeatureMemoBitmapMax bytes is still kept. Zero or negative rows make n
    // 0 and go straight to extraction.
    if (!g_memo.open || bitmap == nullptr || n == 0 || n > kFeatureMemoBitmapMax || size == 0) {
        return FeaturesExtractBitmapQuick(bitmap, bytes_per_row, rows, size, feature_buf, trim);
    }
    const uint64_t hash = BitmapHash(bitmap, n, bytes_per_row, rows, size);
    MemoEntry* set = &g_memo.entries[(hash & (kSetCount - 1)) * kWays];
    for (size_t w = 0; w < kWays; ++w) {
        MemoEntry& e = set[w];
        if (e.used != 0 && e.hash == hash && e.bytes_per_row == bytes_per_row && e.rows == rows &&
            e.size == size && std::memcmp(e.bits.data(), bitmap, n) == 0) {
            // Extraction writes the vector only when it makes features.
            if ((e.result & kFeaturesMade) != 0) {
                std::memcpy(feature_buf, e.features.data(), kFeatureVectorBytes);
            }
            if (trim != nullptr) {
                *trim = e.trim;
            }
            e.used = ClockNext();
            return e.result;
        }
    }
    // Extraction fills a local trim, so the entry gets it even when this caller passed none and a
    // later one asks for it.
    FeatureTrim made_trim{};
    const uint16_t result =
        FeaturesExtractBitmapQuick(bitmap, bytes_per_row, rows, size, feature_buf, &made_trim);
    if (trim != nullptr) {
        *trim = made_trim;
    }
    // A free entry has stamp 0 and so is taken before a used one; on a tie the first entry is
    // taken.
    MemoEntry* e = &set[0];
    for (size_t w = 1; w < kWays; ++w) {
        if (set[w].used < e->used) {
            e = &set[w];
        }
    }
    e->used = ClockNext();
    e->hash = hash;
    e->bytes_per_row = bytes_per_row;
    e->rows = rows;
    e->size = size;
    e->result = result;
    e->trim = made_trim;
    if ((result & kFeaturesMade) != 0) {
        std::memcpy(e->features.data(), feature_buf, kFeatureVectorBytes);
    }
    e->bits.assign(bitmap, bitmap + n);
    return result;
}

uint16_t FeaturesExtractMemo(GlyphRecord* glyph, uint16_t size, uint8_t* feature_buf) {
    int32_t rows = glyph->rect.bottom - glyph->rect.top;
    FeatureTrim trim;
    uint16_t r = FeaturesExtractBitmapMemo(glyph->bitmap, glyph->bytes_per_row, rows, size,
                                           feature_buf, &trim);
    if (r == kFeaturesTrimmed) {
        // With 2 bytes per row and a trim of 2 at the top, top goes from 50 to 52 and the bitmap
        // address moves on 4 bytes.
        glyph->rect.top = static_cast<int16_t>(glyph->rect.top + trim.top);
        glyph->bitmap += static_cast<size_t>(trim.top) * glyph->bytes_per_row;
        glyph->rect.bottom = static_cast<int16_t>(glyph->rect.bottom - trim.bottom);
    }
    return r;
}

}  // namespace qel
