// Editing the glyphs of a word in place: records that share an image (one
// blob read as several characters, flag `continues`), runs of glyphs put in
// place of others or unlinked, glyphs merged into one with a combined bitmap,
// and the word's rectangle and count kept right. New records and bitmaps come
// from the page's record and bitmap heaps.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/bit_count.h"
#include "qel.h"

namespace qel {

// GlyphRecord flags.
constexpr uint8_t kGlyphBold = 0x01;
constexpr uint8_t kGlyphItalic = 0x02;
constexpr uint8_t kGlyphPieceOfSplit = 0x04;
constexpr uint8_t kGlyphRetried = 0x10;
constexpr uint8_t kGlyphContinues = 0x20;
constexpr uint8_t kGlyphUnderlineCut = 0x40;

constexpr int kMergeMaxBytesPerRow = 21;
constexpr int kMergeMaxRows = 160;
constexpr int kChainFromCodesMax = 10;

inline uint8_t GlyphCode(const GlyphRecord* g) {
    return static_cast<uint8_t>(g->code & 0xFF);
}
inline int GlyphHeight(const GlyphRecord* g) {
    return g->rect.bottom - g->rect.top;
}
inline int GlyphWidth(const GlyphRecord* g) {
    return g->rect.right - g->rect.left;
}
inline uint8_t BytesPerRowOf(int left, int right) {
    return static_cast<uint8_t>(((right - 1) >> 3) - (left >> 3) + 1);
}
// Whether the glyph's bitmap holds ink at page column x, bitmap row `row`.
inline bool GlyphInkAt(const GlyphRecord* g, int x, int row) {
    const int col = x - (g->rect.left & ~7);
    return (g->bitmap[row * g->bytes_per_row + (col >> 3)] & (0x80 >> (col & 7))) != 0;
}
// Adds the glyph's ink pixels to *ink and its horizontal runs of ink, row by
// row, to *runs (nothing without a bitmap).
inline void GlyphInkRunsAdd(const GlyphRecord* g, uint64_t* ink, uint64_t* runs) {
    if (g->bitmap == nullptr || g->rect.right <= g->rect.left) {
        return;
    }
    const int h = GlyphHeight(g);
    const int first_col = g->rect.left & 7;                       // of the first byte
    const int last_col = g->rect.right - 1 - (g->rect.left & ~7);  // of the row
    const int bytes = last_col / 8 + 1;
    for (int row = 0; row < h; ++row) {
        const uint8_t* bits = g->bitmap + row * g->bytes_per_row;
        // Eight bytes at a time, the leftmost pixel as the highest bit; a
        // run starts at an inked pixel whose left neighbour is white.
        uint64_t before = 0;  // the pixel left of the block
        for (int i = 0; i < bytes; i += 8) {
            const int n = std::min(8, bytes - i);
            uint64_t v = 0;
            for (int k = i; k < i + n; ++k) {
                uint8_t b = bits[k];
                if (k == 0) {
                    b = static_cast<uint8_t>(b & (0xFF >> first_col));
                }
                if (k == bytes - 1) {
                    b = static_cast<uint8_t>(b & (0xFF << (7 - last_col % 8)));
                }
                v = v << 8 | b;
            }
            v <<= 8 * (8 - n);
            *ink += static_cast<uint64_t>(BitCount(v));
            *runs += static_cast<uint64_t>(BitCount(v & ~(v >> 1 | before << 63)));
            before = v & 1;
        }
    }
}

// Adds a record after the glyph that shares its image and reads `code`; 1, or
// 0 without room (nothing changed).
int GlyphInsertAfter(REPage* page, WordRecord* word, GlyphRecord* glyph, uint8_t code);
// Fills records[0..] (at most 10) with copies of model reading each code of
// the zero-terminated string, linked in order; the last one, or null.
GlyphRecord* GlyphChainFromCodes(GlyphRecord* records, const GlyphRecord* model,
                                 const uint8_t* codes);
// Puts the run new_first..new_last in the place of first..last.
void WordGlyphRunReplace(WordRecord* word, GlyphRecord* first, GlyphRecord* last,
                         GlyphRecord* new_first, GlyphRecord* new_last);
// Links first..last between before and after (either may be null).
void GlyphRunRelink(WordRecord* word, GlyphRecord* before, GlyphRecord* after,
                    GlyphRecord* first, GlyphRecord* last);
// Takes the glyph out of its word (the record stays); answers its successor.
GlyphRecord* GlyphUnlink(WordRecord* word, GlyphRecord* glyph);
// Gives the record back to the page's record heap, unless the page's glyph
// samples are alive (they may name it: the record then stays, unlinked, until
// the page goes, so that its address is not handed out again). Its bitmap
// stays with the bitmap heap until the page goes: it may be a trimmed or
// shared piece of a larger block, which the heap cannot take back.
void GlyphRecordFree(REPage* page, GlyphRecord* glyph);
// A new unlinked glyph whose rectangle is the union of first..last and whose
// bitmap is theirs ORed together; null without room, or when the union is
// wider than 21 bytes a row or 160 rows or more.
GlyphRecord* GlyphsMerge(REPage* page, GlyphRecord* first, GlyphRecord* last);
GlyphRecord* GlyphPairMerge(REPage* page, GlyphRecord* glyph);
// A new unlinked glyph holding the page columns from..to-1 of the glyph's
// image, its rows trimmed to the ink there; it reads nothing yet (reject,
// score 255). Null without room, or when those columns hold no ink.
GlyphRecord* GlyphColumnsCopy(REPage* page, const GlyphRecord* glyph, int from, int to);
// A new unlinked glyph holding the glyph's image rows from..to-1 (counted
// from its top), its columns trimmed to the ink there; it reads nothing yet
// (reject, score 255). Null without room, or when those rows hold no ink.
GlyphRecord* GlyphRowsCopy(REPage* page, const GlyphRecord* glyph, int from, int to);
// The number of inked rows of the glyph's image in page column x.
int GlyphColumnInk(const GlyphRecord* glyph, int x);
// The page column of from..to-1 (kept inside the glyph) with the least ink,
// the nearest the middle of from..to among equals; -1 when the range is
// empty.
int GlyphThinnestColumn(const GlyphRecord* glyph, int from, int to);

bool WordHasGlyph(const WordRecord* word, const GlyphRecord* glyph);
// Rectangle = union of the glyphs', count = their number; an empty word gets
// left = top = 32767, right = bottom = 0.
void WordBoundsUpdate(WordRecord* word);

}  // namespace qel
