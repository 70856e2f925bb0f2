// The style vote of a page: at the start of the word pass every glyph's two
// style bits (the bold and italic bits of the prototype that matched it) are
// counted per word, and each word is decided italic or upright, undecided
// words and lines taking the decision of their neighbours. Italic words get
// word flag 0x0002. On the way a slash read as an italic 1, l, I or [ inside
// an upright word gets '/' back.
//
// A word's own slant, measured on its ink, decides before its glyphs' bits:
// a line is read against one font, so the glyphs of an italic word in an
// upright line are most often matched to upright prototypes (or read poorly)
// and their bits do not tell. The bits decide a word too small to measure.
//
// The vote also makes the page's style records, one LineStyleRecord per line
// (page order) with one WordStyleRecord per word, in a sub-heap of their own
// that the recognizer's context holds (styleHeap, lineStyles): the point
// size step stores each line's point size in them, the bold weight step its
// weights and line flags, and destroys them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "classifier/glyph_edit.h"
#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

// LineStyleRecord::style_flags.
constexpr uint8_t kLineStyleUndecided = 0xFF;
constexpr uint8_t kLineStyleBold = 0x01;
constexpr uint8_t kLineStyleItalic = 0x02;
constexpr uint8_t kLineStyleBoldStrong = 0x04;
constexpr uint8_t kLineStyleLabelled = 0x80;

// WordStyleRecord::style.
constexpr int8_t kWordStyleUndecided = -1;
constexpr int8_t kWordStyleUpright = 0;
constexpr int8_t kWordStyleItalic = 2;

// The style sub-heap: a first block of 15,360 bytes, growing by 5,120.
constexpr uint32_t kStyleHeapFirst = 15360;
constexpr uint32_t kStyleHeapGrow = 5120;

struct WordStyleRecord {
    // Votes of glyphs whose prototype is plain (styles 0, 2) and bold (1, 3);
    // 16 bits, so that a word of many glyphs does not wrap them.
    uint16_t plain_votes;
    uint16_t bold_votes;
    int8_t style;     // kWordStyle*: -1 undecided, 0 upright, 2 italic
    uint32_t weight;  // the bold weight step's word weight (not cut to 16 bits)
    WordRecord* word;
};

struct LineStyleRecord {
    uint8_t style_flags;   // 255 undecided; else 0 or 2, and the bold step's bits
    uint16_t block_index;  // the line's REBlock, counted from 0 (16 bits: no wrap)
    uint8_t point_size;    // the line's point size, written by the point size step
    uint32_t weight;       // the line's weight, written by the bold weight step
    RELine* line;
    WordStyleRecord* words;  // one per word at the vote, null when none
    uint16_t word_total;     // entries of words
};

// The page's records: lines[i] is line i of the page (blocks in order, the
// lines of each block in order). The table carries its line count, so that
// the later steps never index past it.
struct LineStyleTable {
    uint32_t line_count;
    LineStyleRecord* lines;
};

// Creates the style sub-heap (kept in the context's styleHeap), votes every
// word and line of the page and answers the table, or null (styleHeap 0)
// when the heap or the line records cannot be had. A heap left from an
// earlier page is destroyed first.
LineStyleTable* WordStylesVote(REPage* page, RecognitionContext* context);

// One word's vote (the word's own glyphs only): -1 undecided, 0 upright or 2
// italic, by the word's slant, or by its glyphs' votes when it is too small
// to measure; fills the record's votes and style (a tentative 0 or 2 when a
// word decided by its votes has fewer than two), and gives an upright word
// with one or two italic votes its slashes back.
int8_t WordStyleDecide(REPage* page, WordRecord* word, WordStyleRecord* record);

// The first page column in [x, end) of a bitmap row (its first bit at page
// column `base`) whose pixel is inked (ink true) or white (ink false), or end.
inline int RowPixelNext(const uint8_t* bits, int base, int x, int end, bool ink) {
    while (x < end) {
        const int col = x - base;
        const uint8_t byte = ink ? bits[col >> 3] : static_cast<uint8_t>(~bits[col >> 3]);
        const auto rest = static_cast<uint8_t>(byte & (0xFF >> (col & 7)));
        if (rest != 0) {
            return std::min(end, x - (col & 7) + std::countl_zero(rest));
        }
        x += 8 - (col & 7);
    }
    return end;
}

// Calls f(row, from, to) for each run of ink of the glyph's bitmap (which
// it must have), row by row: page columns from..to-1, none left of `left`.
template <typename F>
void GlyphInkRunsEach(const GlyphRecord* g, int left, F&& f) {
    const int h = GlyphHeight(g);
    const int first = std::max<int>(g->rect.left, left);
    const int right = g->rect.right;
    const int base = g->rect.left & ~7;  // the page column of the bitmap's first bit
    for (int row = 0; row < h; ++row) {
        const uint8_t* bits = g->bitmap + row * g->bytes_per_row;
        for (int x = first; x < right;) {
            const int from = RowPixelNext(bits, base, x, right, true);
            if (from == right) {
                break;
            }
            x = RowPixelNext(bits, base, from, right, false);
            f(row, from, x);
        }
    }
}

// The context's table, or null.
LineStyleTable* LineStylesGet(const RecognitionContext* context);

// The record of `word`, the k-th word now in the line: entry k when it still
// holds that word, else the entry that does; null when none does (a word
// made after the vote).
WordStyleRecord* LineWordStyle(const LineStyleRecord* line, uint16_t k, const WordRecord* word);

}  // namespace qel
