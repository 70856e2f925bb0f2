// Test support: hand-made recognition pages. REPageBuilder makes an REPage
// the way segmentation leaves one (record heap and bitmap heap, both zero-
// filled, 16,384 bytes first and growth; the alternates pool) and appends
// blocks, lines, words and glyphs from a compact description, keeping every
// count, rectangle and glyph back link right. Tests of the recognition stages
// and of result building edit the records further by hand.
//
//   REPageBuilder b;
//   REBlock* block = b.AddBlock();
//   b.AddTextLine(block, 100, 200, "Total  12.50", {.advance = 20, .height = 30});
//   WordRecord* w = b.AddWord(b.AddLine(block), {100, 300, 160, 330}, "abc", {.score = 90});
//   REPage* page = b.Release();  // the caller now owns both heaps
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string_view>
#include <vector>

#include "analysis/glyph_code_tables.h"
#include "foundation/mem_heap.h"
#include "qel.h"

namespace qel::testing {

constexpr uint32_t kREPageHeapBytes = 16384;
constexpr uint32_t kGlyphBitmapMaxBytes = 41960;
constexpr uint32_t kGlyphBitmapMaxRowBytes = 200;

struct WordOptions {
    uint8_t score = 0;              // of every glyph, unless scores are given
    std::vector<uint8_t> scores{};  // one per glyph
    uint16_t flags = 0;
    uint8_t size = 10;
    uint16_t font = 1;
    uint8_t blanks_before = 1;  // the first word of a line keeps 0
    uint8_t baseline_offset = 255;
    bool bitmaps = true;  // every glyph gets a black box bitmap
};

struct TextLineOptions {
    int16_t advance = 20;  // pixels per character
    int16_t height = 30;   // word height
    uint16_t line_flags = 0;
    WordOptions word{};  // for every word (blanks_before comes from the text)
};

class REPageBuilder {
  public:
    explicit REPageBuilder(uint16_t x_dpi = 300, uint16_t y_dpi = 300) {
        MemHeapId records = 0;
        MemHeapId bitmaps = 0;
        if (MemHeapCreate(kHeapZeroFill, kREPageHeapBytes, kREPageHeapBytes, &records) != kOk) {
            ADD_FAILURE() << "record heap";
            return;
        }
        if (MemHeapCreate(kHeapZeroFill, kREPageHeapBytes, kREPageHeapBytes, &bitmaps) != kOk) {
            MemHeapDestroy(records);
            ADD_FAILURE() << "bitmap heap";
            return;
        }
        page_ = Alloc<REPage>(records);
        if (page_ == nullptr) {
            MemHeapDestroy(bitmaps);
            MemHeapDestroy(records);
            return;
        }
        page_->record_heap = records;
        page_->bitmap_heap = bitmaps;
        page_->x_dpi = x_dpi;
        page_->y_dpi = y_dpi;
        void* pool = nullptr;
        EXPECT_EQ(MemHeapAlloc(records, kGlyphAltPoolBytes, &pool), kOk);
        page_->alt_pool = static_cast<uint8_t*>(pool);
    }
    ~REPageBuilder() {
        if (page_ != nullptr) {
            MemHeapId records = static_cast<MemHeapId>(page_->record_heap);
            MemHeapDestroy(static_cast<MemHeapId>(page_->bitmap_heap));
            MemHeapDestroy(records);
        }
    }
    REPageBuilder(const REPageBuilder&) = delete;
    REPageBuilder& operator=(const REPageBuilder&) = delete;

    REPage* Page() const { return page_; }
    // Hands the page and its heaps over to the caller.
    REPage* Release() {
        REPage* page = page_;
        page_ = nullptr;
        return page;
    }

    REBlock* AddBlock(uint16_t flags = 0, uint8_t mismatch_percent = 0) {
        auto* block = Alloc<REBlock>(page_->record_heap);
        block->flags = flags;
        block->mismatch_percent = mismatch_percent;
        block->rect = kEmpty;
        REBlock** tail = &page_->first_block;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = block;
        ++page_->block_count;
        return block;
    }

    RELine* AddLine(REBlock* block, uint16_t flags = 0) {
        auto* line = Alloc<RELine>(page_->record_heap);
        line->flags = flags;
        line->rect = kEmpty;
        RELine** tail = &block->first_line;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = line;
        ++block->line_count;
        lines_of_[line] = block;
        return line;
    }

    // One glyph per code, side by side across the rectangle (the last takes
    // what is left over).
    WordRecord* AddWord(RELine* line, QelRect rect, std::string_view codes,
                        const WordOptions& options = {}) {
        auto* word = Alloc<WordRecord>(page_->record_heap);
        word->rect = rect;
        word->flags = options.flags;
        word->size = options.size;
        word->font_id = options.font;
        word->baseline_offset = options.baseline_offset;
        word->blanks_before = line->first_word == nullptr ? 0 : options.blanks_before;
        WordRecord** tail = &line->first_word;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = word;
        ++line->word_count;
        int32_t n = static_cast<int32_t>(codes.size());
        int32_t width = rect.right - rect.left;
        GlyphRecord* prev = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            auto* glyph = Alloc<GlyphRecord>(page_->record_heap);
            int32_t left = rect.left + width * i / n;
            int32_t right = i + 1 == n ? rect.right : rect.left + width * (i + 1) / n;
            glyph->rect = {static_cast<int16_t>(left), rect.top,
                           static_cast<int16_t>(std::max(right, left + 1)), rect.bottom};
            glyph->code = static_cast<uint8_t>(codes[static_cast<size_t>(i)]);
            glyph->score =
                options.scores.empty() ? options.score : options.scores[static_cast<size_t>(i)];
            glyph->font_id = options.font;
            glyph->sample_index = 255;
            if (options.bitmaps) {
                BoxBitmapSet(glyph);
            }
            glyph->prev = prev;
            if (prev == nullptr) {
                word->first_glyph = glyph;
            } else {
                prev->next = glyph;
            }
            prev = glyph;
            ++word->glyph_count;
        }
        // Heights as line metrics would measure them: the tallest word and
        // two thirds of it as the x-height.
        int32_t h = rect.bottom - rect.top;
        line->high_size = static_cast<uint8_t>(std::clamp<int32_t>(h, line->high_size, 255));
        line->low_size = static_cast<uint8_t>(line->high_size * 2 / 3);
        Widen(&line->rect, rect);
        auto found = lines_of_.find(line);
        if (found != lines_of_.end()) {
            Widen(&found->second->rect, rect);
        }
        return word;
    }

    // A line of words cut from text at blanks: every character one glyph of
    // the given advance, every blank an advance wide; a word's blanks-before
    // count is the number of blanks in front of it.
    RELine* AddTextLine(REBlock* block, int16_t left, int16_t top, std::string_view text,
                        const TextLineOptions& options = {}) {
        RELine* line = AddLine(block, options.line_flags);
        size_t i = 0;
        while (i < text.size()) {
            size_t blanks = 0;
            while (i < text.size() && text[i] == ' ') {
                ++blanks;
                ++i;
            }
            size_t start = i;
            while (i < text.size() && text[i] != ' ') {
                ++i;
            }
            if (i == start) {
                break;
            }
            WordOptions word = options.word;
            word.blanks_before = static_cast<uint8_t>(blanks);
            int32_t x = left + static_cast<int32_t>(start) * options.advance;
            QelRect rect = {
                static_cast<int16_t>(x), top,
                static_cast<int16_t>(x + static_cast<int32_t>(i - start) * options.advance),
                static_cast<int16_t>(top + options.height)};
            AddWord(line, rect, text.substr(start, i - start), word);
        }
        return line;
    }

    // Gives the glyph a slot of the pool holding the codes (at most 8).
    void AlternatesSet(GlyphRecord* glyph, std::string_view codes) {
        if (next_slot_ + kGlyphAltSlotCodes >= kGlyphAltPoolBytes) {
            ADD_FAILURE() << "alternates pool full";
            return;
        }
        glyph->alt_offset = static_cast<uint16_t>(next_slot_);
        uint8_t* slot = page_->alt_pool + next_slot_;
        std::memset(slot, 0, kGlyphAltSlotCodes);
        std::memcpy(slot, codes.data(), std::min<size_t>(codes.size(), kGlyphAltSlotCodes));
        next_slot_ += kGlyphAltSlotCodes;
    }

    static GlyphRecord* GlyphAt(const WordRecord* word, int n) {
        GlyphRecord* g = word->first_glyph;
        while (g != nullptr && n-- > 0) {
            g = g->next;
        }
        return g;
    }
    static WordRecord* WordAt(const RELine* line, int n) {
        WordRecord* w = line->first_word;
        while (w != nullptr && n-- > 0) {
            w = w->next;
        }
        return w;
    }

  private:
    static constexpr QelRect kEmpty = {32767, 32767, -32768, -32768};

    template <typename T>
    T* Alloc(uint32_t heap) {
        T* record = nullptr;
        EXPECT_EQ(MemHeapAllocRecord(static_cast<MemHeapId>(heap), &record), kOk);
        return record;
    }

    static void Widen(QelRect* rect, const QelRect& by) {
        rect->left = std::min(rect->left, by.left);
        rect->top = std::min(rect->top, by.top);
        rect->right = std::max(rect->right, by.right);
        rect->bottom = std::max(rect->bottom, by.bottom);
    }

    // Every pixel of the glyph's rectangle black.
    void BoxBitmapSet(GlyphRecord* glyph) {
        const QelRect& r = glyph->rect;
        uint32_t row_bytes = static_cast<uint32_t>((r.right - 1) / 8 - r.left / 8 + 1);
        uint32_t rows = static_cast<uint32_t>(r.bottom - r.top);
        if (rows == 0 || row_bytes > kGlyphBitmapMaxRowBytes ||
            rows * row_bytes > kGlyphBitmapMaxBytes) {
            return;
        }
        void* mem = nullptr;
        if (MemHeapAlloc(static_cast<MemHeapId>(page_->bitmap_heap), rows * row_bytes, &mem) !=
            kOk) {
            ADD_FAILURE() << "bitmap heap";
            return;
        }
        auto* bits = static_cast<uint8_t*>(mem);
        std::memset(bits, 0, rows * row_bytes);
        int32_t base = r.left / 8 * 8;
        for (uint32_t y = 0; y < rows; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                bits[y * row_bytes + static_cast<uint32_t>(x - base) / 8] |=
                    static_cast<uint8_t>(0x80u >> ((x - base) % 8));
            }
        }
        glyph->bitmap = bits;
        glyph->bytes_per_row = static_cast<uint8_t>(row_bytes);
    }

    REPage* page_ = nullptr;
    uint32_t next_slot_ = kGlyphAltSlotCodes;  // offset 0 means none
    std::map<const RELine*, REBlock*> lines_of_;
};

}  // namespace qel::testing
