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

}  // namespace qel
