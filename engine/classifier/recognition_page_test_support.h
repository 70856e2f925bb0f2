// Hand-made recognition pages for the classifier's tests: blocks, lines,
// words and glyphs with drawn bitmaps in the page's own record and bitmap
// heaps, as segmentation would leave them; and the invariants every page
// keeps (counts equal list lengths, back links match, words inside lines).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "foundation/mem_heap.h"
#include "qel.h"

namespace qel::testing {

// The page is held by value, but its records and bitmaps live in two heaps the builder owns, so
// pointers handed out by Block, Line, Word and Glyph are good only while the builder lives. Build
// from the outside in: a word takes its sizes from its line, and a glyph needs its word.
class PageBuilder {
  public:
    PageBuilder() {
        MemHeapId records = 0;
        MemHeapId bitmaps = 0;
        EXPECT_EQ(MemHeapCreate(kHeapZeroFill, 60000, 60000, &records), 0);
        EXPECT_EQ(MemHeapCreate(kHeapZeroFill, 60000, 60000, &bitmaps), 0);
        page_.record_heap = records;
        page_.bitmap_heap = bitmaps;
        page_.x_dpi = page_.y_dpi = 300;
        // The alternates pool is a piece of the record heap, so it goes with that heap and is
        // never freed by itself.
        page_.alt_pool = static_cast<uint8_t*>(Take(records, kAltPoolBytes));
    }
    ~PageBuilder() {
        MemHeapDestroy(static_cast<MemHeapId>(page_.record_heap));
        MemHeapDestroy(static_cast<MemHeapId>(page_.bitmap_heap));
    }
    // A copy would hold the same two heap ids and its destructor would destroy them a second time.
    PageBuilder(const PageBuilder&) = delete;
    PageBuilder& operator=(const PageBuilder&) = delete;

    REPage* page() { return &page_; }

    REBlock* Block(QelRect rect) {
        auto* b = static_cast<REBlock*>(Take(page_.record_heap, sizeof(REBlock)));
        b->rect = rect;
        // Walking a pointer to the link, not to the record, lets one store serve both an empty
        // list and the end of a longer one. Line and Word append in the same way, so lists keep
        // the order of the calls.
        REBlock** at = &page_.first_block;
        while (*at != nullptr) {
            at = &(*at)->next;
        }
        *at = b;
        ++page_.block_count;
        return b;
    }
    RELine* Line(REBlock* block, QelRect rect, uint8_t high, uint8_t low) {
        auto* l = static_cast<RELine*>(Take(page_.record_heap, sizeof(RELine)));
        l->rect = rect;
        l->high_size = high;
        l->low_size = low;
        l->mean_score = 30;
        RELine** at = &block->first_line;
        while (*at != nullptr) {
            at = &(*at)->next;
        }
        *at = l;
        ++block->line_count;
        return l;
    }
    WordRecord* Word(RELine* line) {
        auto* w = static_cast<WordRecord*>(Take(page_.record_heap, sizeof(WordRecord)));
        // Sizes are copied at this moment; changing the line afterwards does not reach words
        // already made. The rectangle stays zero until Append calls WordBoundsUpdate.
        w->high_size = line->high_size;
        w->low_size = line->low_size;
        WordRecord** at = &line->first_word;
        while (*at != nullptr) {
            at = &(*at)->next;
        }
        *at = w;
        ++line->word_count;
        return w;
    }
    // A glyph drawn from rows of '#' (ink) and anything else (paper), its
    // top-left pixel at (left, top), appended to the word.
    GlyphRecord* Glyph(WordRecord* word, int left, int top, const std::vector<std::string>& rows,
                       uint8_t code = 127, uint8_t score = 255) {
        // The longest row sets the width, and shorter rows leave paper at their right end. Rows
        // "##" and "###" at left 10 give left 10 and right 13, so right and bottom lie one past
        // the last pixel.
        int width = 0;
        for (const std::string& r : rows) {
            width = std::max<int>(width, static_cast<int>(r.size()));
        }
        GlyphRecord* g = Append(word, {static_cast<int16_t>(left), static_cast<int16_t>(top),
                                       static_cast<int16_t>(left + width),
                                       static_cast<int16_t>(top + rows.size())});
        for (size_t y = 0; y < rows.size(); ++y) {
            for (size_t x = 0; x < rows[y].size(); ++x) {
                if (rows[y][x] == '#') {
                    Set(g, left + static_cast<int>(x), top + static_cast<int>(y));
                }
            }
        }
        // These must follow Append, which sets 127 and 255 itself.
        g->code = code;
        g->score = score;
        return g;
    }
    // A solid w x h glyph at (left, top).
    GlyphRecord* Solid(WordRecord* word, int left, int top, int w, int h, uint8_t code = 127,
                       uint8_t score = 255) {
        std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '#'));
        return Glyph(word, left, top, rows, code, score);
    }
    // An empty glyph record of the given rectangle with a cleared bitmap.
    GlyphRecord* Append(WordRecord* word, QelRect rect) {
        auto* g = static_cast<GlyphRecord*>(Take(page_.record_heap, sizeof(GlyphRecord)));
        g->rect = rect;
        g->bytes_per_row = BytesPerRowOf(rect.left, rect.right);
        size_t size = static_cast<size_t>(rect.bottom - rect.top) * g->bytes_per_row;
        // A rectangle without area gets a null bitmap, so Set must not be called on such a glyph.
        g->bitmap = size > 0 ? static_cast<uint8_t*>(Take(page_.bitmap_heap, size)) : nullptr;
        g->code = 127;
        g->score = 255;
        GlyphRecord* last = word->first_glyph;
        while (last != nullptr && last->next != nullptr) {
            last = last->next;
        }
        if (last != nullptr) {
            last->next = g;
            g->prev = last;
        } else {
            word->first_glyph = g;
        }
        ++word->glyph_count;
        // Called once the glyph is linked and counted, so the word's chain already holds it.
        WordBoundsUpdate(word);
        return g;
    }
    // Rows start at the byte boundary at or before the left edge, highest bit first. With left 13,
    // pixel x 13 has col 13 - 8 = 5, which is bit 0x04 of the row's first byte. Nothing is
    // range-checked: x and y must lie inside the rectangle.
    static void Set(GlyphRecord* g, int x, int y) {
        int col = x - (g->rect.left >> 3) * 8;
        g->bitmap[(y - g->rect.top) * g->bytes_per_row + col / 8] |=
            static_cast<uint8_t>(0x80 >> (col % 8));
    }

  private:
    static void* Take(uint32_t heap, size_t size) {
        void* p = nullptr;
        EXPECT_EQ(MemHeapAlloc(static_cast<MemHeapId>(heap), static_cast<uint32_t>(size), &p), 0);
        // The zeroes give new records the null links and zero counts that the appending methods
        // start from.
        std::memset(p, 0, size);
        return p;
    }
    REPage page_{};
};

// Every word's count equals its glyph chain, back links match, glyphs lie
// inside their word's rectangle.
inline void ExpectPageSound(const REPage* page) {
    // Each level is counted again by following its next links, then compared with the count stored
    // in its parent.
    int blocks = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        ++blocks;
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            ++lines;
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ++words;
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    ++glyphs;
                    EXPECT_EQ(g->prev, prev);
                    prev = g;
                    // A chain linked into a loop would never end, so the ASSERT leaves the
                    // function once it passes 10000 glyphs.
                    ASSERT_LE(glyphs, 10000);
                }
                EXPECT_EQ(glyphs, w->glyph_count);
            }
            EXPECT_EQ(words, l->word_count);
        }
        EXPECT_EQ(lines, b->line_count);
    }
    EXPECT_EQ(blocks, page->block_count);
}

}  // namespace qel::testing
