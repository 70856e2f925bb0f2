// Recognition pages built from fuzz input for the targets that run page steps
// of the word pass directly: blocks, lines, words and glyphs in the page's own
// record and bitmap heaps, a recognizer opened on a writer-built database,
// and the checks every step must leave true (counts equal to their lists,
// glyph back links, no record the page holds given back to its heap).
//
// The bytes are taken in this order: per block its flags and line count, per
// line its sizes, mean score, font and word count, per word its flags, gap
// and glyph count, per glyph its reading (from the caller's table), score,
// flags, size and place; the rest fills the bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define RECOGNITION_PAGE_POISON_CHECK 1
#endif
#endif

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/recognizer.h"
#include "classifier/vqdb_fixture.h"
#include "foundation/mem_heap.h"
#include "vqdb/fuzz_env.h"

namespace fuzz_records {

constexpr int kMaxBlocks = 3;
constexpr int kMaxLines = 5;
constexpr int kMaxWords = 6;
constexpr int kMaxGlyphs = 8;
constexpr int kMaxRows = 40;

// The recognizer, opened once on a fixture database whose symbol set reads
// raised words.
inline qel::RecognitionContext* TheContext() {
    static qel::RecognitionContext* ctx = [] {
        scrivix::fuzz::EngineMemoryStart();
        qel::VqdbContents db;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!qel::VqdbFixtureContents(3, &db, &error) || !qel::VqdbWrite(db, &bytes, &error)) {
            std::abort();
        }
        std::string path = scrivix::fuzz::WriteInput("vq.db", bytes.data(), bytes.size());
        qel::RecognitionContext* c = nullptr;
        if (qel::RecognizerOpen(&c, path.c_str()) != 0) {
            std::abort();
        }
        return c;
    }();
    return ctx;
}

inline void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// A record the page holds must not lie in memory given back to its heap.
inline void CheckLive(const void* record, size_t size) {
#if defined(RECOGNITION_PAGE_POISON_CHECK)
    Check(__asan_region_is_poisoned(const_cast<void*>(record), size) == nullptr);
#else
    (void)record;
    (void)size;
#endif
}

// Bytes taken in turn; zeros once the input runs out.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

// The readings glyphs are given, chosen by one byte each.
struct Readings {
    const uint8_t* codes;
    size_t count;
    uint8_t Pick(Reader* in) const { return codes[in->Next() % count]; }
};

template <typename T>
T* Take(qel::MemHeapId heap, size_t n = 1) {
    void* p = nullptr;
    if (qel::MemHeapAlloc(heap, static_cast<uint32_t>(sizeof(T) * n), &p) != 0) {
        return nullptr;
    }
    std::memset(p, 0, sizeof(T) * n);
    return static_cast<T*>(p);
}

inline bool GlyphBuild(Reader* in, const Readings& readings, REPage* page, qel::MemHeapId bitmaps,
                       GlyphRecord* glyph, int* x, int base) {
    glyph->code = readings.Pick(in);
    glyph->score = in->Next();
    glyph->flags = static_cast<uint8_t>(in->Next() & (qel::kGlyphContinues | 0x03));
    if (glyph->code == qel::kCodeSeeAlternates && (in->Next() & 1) != 0) {
        // A string of alternates in the pool.
        uint16_t slot =
            static_cast<uint16_t>(qel::kAltPoolFirst + qel::kAltStringBytes * (in->Next() % 64));
        glyph->alt_offset = slot;
        for (int i = 0; i < 2; ++i) {
            page->alt_pool[slot + i] = readings.Pick(in);
        }
    }
    const int rows = in->Next() % kMaxRows + 1;
    const int width = in->Next() % 24 + 1;
    const int shift = static_cast<int8_t>(in->Next()) / 8;  // raised or lowered
    const int left = *x + in->Next() % 4;
    glyph->rect = {static_cast<int16_t>(left), static_cast<int16_t>(base + shift - rows),
                   static_cast<int16_t>(left + width), static_cast<int16_t>(base + shift)};
    glyph->bytes_per_row = qel::BytesPerRowOf(left, left + width);
    const size_t bytes = static_cast<size_t>(rows) * glyph->bytes_per_row;
    glyph->bitmap = Take<uint8_t>(bitmaps, bytes);
    if (glyph->bitmap == nullptr) {
        return false;
    }
    for (size_t i = 0; i < bytes; ++i) {
        glyph->bitmap[i] = in->Next();
    }
    *x = left + width + 1;
    return true;
}

// The page, or null when a heap ran out. `switches` bit 2 gives 300 dpi, else
// the resolution is switches >> 3 (0 to 31 dpi).
inline REPage* PageBuild(Reader* in, const Readings& readings, qel::MemHeapId records,
                         qel::MemHeapId bitmaps, uint8_t switches) {
    auto* page = Take<REPage>(records);
    uint8_t* pool = Take<uint8_t>(records, qel::kAltPoolBytes);
    if (page == nullptr || pool == nullptr) {
        return nullptr;
    }
    page->record_heap = records;
    page->bitmap_heap = bitmaps;
    page->alt_pool = pool;
    page->x_dpi = page->y_dpi = (switches & 4) != 0 ? 300 : static_cast<uint16_t>(switches >> 3);
    REBlock** block_at = &page->first_block;
    int top = 100;
    const int blocks = in->Next() % kMaxBlocks + 1;
    for (int b = 0; b < blocks; ++b) {
        auto* block = Take<REBlock>(records);
        if (block == nullptr) {
            return nullptr;
        }
        block->flags = static_cast<uint16_t>((in->Next() & 0x03) << 2);  // 0x0004, 0x0008
        block->flags |= (in->Next() & 1) != 0 ? 0x0100 : 0;
        *block_at = block;
        block_at = &block->next;
        ++page->block_count;
        RELine** line_at = &block->first_line;
        const int lines = in->Next() % (kMaxLines + 1);
        for (int l = 0; l < lines; ++l) {
            auto* line = Take<RELine>(records);
            if (line == nullptr) {
                return nullptr;
            }
            line->high_size = in->Next() % 48;
            line->low_size = in->Next() % 40;
            line->mean_score = in->Next();
            line->font_id = in->Next() % 3;
            *line_at = line;
            line_at = &line->next;
            ++block->line_count;
            const int base = top + 60;
            WordRecord** word_at = &line->first_word;
            int x = 20;
            const int words = in->Next() % (kMaxWords + 1);
            for (int w = 0; w < words; ++w) {
                auto* word = Take<WordRecord>(records);
                if (word == nullptr) {
                    return nullptr;
                }
                const uint8_t f = in->Next();
                word->flags = static_cast<uint16_t>(
                    ((f & 1) != 0 ? 0x0080 : 0) | ((f & 2) != 0 ? 0x0400 : 0) |
                    ((f & 4) != 0 ? 0x1000 : 0) | ((f & 8) != 0 ? 0x2000 : 0) |
                    ((f & 16) != 0 ? 0x4000 : 0) | ((f & 32) != 0 ? 0x0008 : 0));
                word->blanks_before = in->Next() % 12;
                word->high_size = (f & 64) != 0 ? in->Next() : line->high_size;
                word->low_size = line->low_size;
                word->baseline_offset = 255;
                x += in->Next() % 40;
                *word_at = word;
                word_at = &word->next;
                ++line->word_count;
                GlyphRecord* prev = nullptr;
                const int glyphs = in->Next() % (kMaxGlyphs + 1);
                for (int g = 0; g < glyphs; ++g) {
                    auto* glyph = Take<GlyphRecord>(records);
                    if (glyph == nullptr ||
                        !GlyphBuild(in, readings, page, bitmaps, glyph, &x, base)) {
                        return nullptr;
                    }
                    glyph->prev = prev;
                    (prev != nullptr ? prev->next : word->first_glyph) = glyph;
                    prev = glyph;
                }
                qel::WordBoundsUpdate(word);
            }
            line->rect = {0, static_cast<int16_t>(top), 2000, static_cast<int16_t>(top + 80)};
            top += 80;
        }
        block->rect = {0, 0, 2000, static_cast<int16_t>(top)};
    }
    return page;
}

// Counts equal to their lists, back links right, every record live.
inline void PageCheck(const REPage* page) {
    int blocks = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        CheckLive(b, sizeof(REBlock));
        ++blocks;
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            CheckLive(l, sizeof(RELine));
            ++lines;
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                CheckLive(w, sizeof(WordRecord));
                ++words;
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    CheckLive(g, sizeof(GlyphRecord));
                    Check(g->prev == prev);
                    prev = g;
                    ++glyphs;
                }
                Check(glyphs == w->glyph_count);
            }
            Check(words == l->word_count);
        }
        Check(lines == b->line_count);
    }
    Check(blocks == page->block_count);
}

}  // namespace fuzz_records
