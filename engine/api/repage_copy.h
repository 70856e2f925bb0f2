// Inserting a caller's block into a recognition page: a deep copy of the
// block, its lines, words and glyphs in the page's record heap, the glyph
// bitmaps copied into its bitmap heap.
#pragma once

#include <cstdint>

#include "analysis/segment.h"
#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

constexpr uint32_t kRecordListMax = 65535;

// Copies the block as block n (0 first; n past the last block appends). The
// lists are followed, not the counts, which the copy gets anew. Alternates
// offsets are kept only for a block of this page (they index its pool).
// Answers 0, 0xF008 for a null page or block or a list longer than 65,535,
// 0xF00B for a glyph whose bitmap does not fit its rectangle and bytes per
// row, or the heap's code; the page is then unchanged.
Status REPageBlockInsert(REPage* page, uint16_t n, const REBlock* block);

// The end of the strings the page's glyphs hold in its alternates pool (at
// least one string in, so 0 stays "none"): where new strings may go, since
// strings past it belong to no glyph.
uint16_t REPageAltPoolEnd(const REPage* page);

// Packs the strings the page's glyphs hold to the front of its alternates
// pool, in their order, and answers the new REPageAltPoolEnd. A reading
// leaves strings behind that no glyph of the page holds any more (words read
// again on copies, readings given up); they stay until the pool is packed,
// and a page whose pool they filled can take no line or word of another
// reading. Strings that overlap move together; glyphs that share a string
// keep sharing it. The page must be read no more (its recognizer keeps no
// offsets into the pool).
uint16_t REPageAltPoolPack(REPage* page);

// A deep copy of another page's line, its words and glyphs in the page's
// record heap, the glyph bitmaps in its bitmap heap (glyphs that share a
// bitmap share its copy), each glyph's alternates in a new string of the
// page's pool from *alt_next on (advanced). The copy belongs to no block
// (next is null). Answers 0, 0xF008 for a null argument, the same page or a
// list longer than 65,535, 0xF00B for a bad glyph bitmap, 0xF019 when the
// pool is full, or the heap's code; on failure everything made is given back
// and *alt_next is unchanged.
Status REPageLineCopy(REPage* page, const REPage* from, const RELine* line, uint16_t* alt_next,
                      RELine** out);

// A deep copy of `count` words from `first` on (following next), as
// REPageLineCopy copies a line's words: linked in their order, the last one's
// next null, *out the first. `from` may be the page itself (words of a line
// it no longer holds; their alternates strings must lie before *alt_next).
// Once the pool is full, glyphs are copied without alternates, each keeping
// its reading as a plain code: a few words taken for their better reading
// need it more than their alternates, and a page whose pool filled (each
// re-read of a word leaves strings behind) would otherwise take none. A
// line (REPageLineCopy) is still copied with its strings or not at all:
// taken whole, it replaces the kept line's sure words as well.
// Answers 0, 0xF008 for a null argument, no word or fewer than `count` in
// the list, 0xF00B for a bad glyph bitmap, or the heap's code; on failure
// everything made is given back and *alt_next is unchanged.
Status REPageWordsCopy(REPage* page, const REPage* from, const WordRecord* first, uint32_t count,
                       uint16_t* alt_next, WordRecord** out);

}  // namespace qel
