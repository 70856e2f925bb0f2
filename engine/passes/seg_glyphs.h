// Glyph preparation and scaling for the touching-character segmenter: the
// cleaning of a glyph copy before it is tried whole (underline, ink columns,
// blank-separated bands), the reduction of a glyph too large for the
// segmenter's byte-sized coordinates and the enlargement of the result glyphs
// back to page size.
//
// Bitmaps are 1 bit a pixel, rows of bytes_per_row bytes, most significant
// bit leftmost; bitmap column 0 lies at the glyph's left with its low three
// bits cleared. New bitmaps are taken from the page's bitmap heap.
#pragma once

#include <cstdint>

#include "foundation/mem_heap.h"
#include "foundation/mem_status.h"
#include "passes/seg_records.h"
#include "qel.h"

namespace qel {

// The segmenter works on glyphs narrower than this many bytes a row.
constexpr int kSegBytesPerRowLimit = 125;
// Glyphs of fewer rows have no shape to cut.
constexpr int kSegRowsMin = 4;
// Glyphs this high or more may carry an underline or separate ink bands.
constexpr int kSegCleanRowsMin = 15;
// A result glyph larger than this many bytes is not enlarged.
constexpr uint32_t kSegEnlargeBytesMax = 50000;

// A glyph the segmenter refuses: no bitmap, bytes per row of 0, of
// kSegBytesPerRowLimit or more or not matching its rectangle, or fewer than
// kSegRowsMin rows.
constexpr Status kSegGlyphRefused = 0x1203;
// A result glyph could not be enlarged.
constexpr Status kSegEnlargeFailed = 0x1201;

// True when the glyph has a bitmap the segmenter can work on (see
// kSegGlyphRefused) that holds ink and is not solid black over its columns.
bool SegGlyphUsable(const GlyphRecord* glyph);

// Reduces a bitmap by factor 2 or 4: a destination pixel is black when its
// block holds more than half of the block's pixels black (a last band of
// fewer rows needs factor / 2 fewer per missing row). dst holds
// ceil(bpr / factor) x ceil(rows / factor) bytes. Answers 0, kSegGlyphRefused
// for a bad factor or size, or the memory manager's code for the counters.
Status BitmapReduce(const uint8_t* src, uint8_t* dst, int bytes_per_row, int rows, int factor);
// Replaces the glyph's bitmap by one reduced by 2^shift (shift 1 or 2), taken
// from heap, and scales its rectangle: column 0 and the top stay, the right
// and bottom edges follow the glyph's last column and row. Answers 0,
// kSegGlyphRefused for a glyph SegGlyphUsable refuses (left as it was) or the
// heap's code.
Status GlyphBitmapReduce(MemHeapId heap, GlyphRecord* glyph, int shift);

// Writes every source pixel as a factor x factor block (dst holds
// bpr x factor x rows x factor bytes).
void BitmapEnlarge(const uint8_t* src, uint8_t* dst, int bytes_per_row, int rows, int factor);
// Scales a chain of result glyphs (from first along next) made from a glyph
// that was searched at 1 / 2^shift size back to page size: bitmaps from heap,
// rectangles scaled about `glyph`'s column 0 and top (glyph: the glyph as it
// stands on the page). Records that share a bitmap keep sharing the enlarged
// one. Answers 0, or kSegEnlargeFailed when a glyph would pass
// kSegEnlargeBytesMax or the heap has no room (those before it stay enlarged).
Status PiecesEnlarge(MemHeapId heap, GlyphRecord* first, const GlyphRecord* glyph, int shift);

// Cuts an underline off the bottom of a copy at least kSegCleanRowsMin rows
// high: answers 1 when the copy's bottom moved up (flag 0x40 set), 0 when it
// has no underline, is refused (SegGlyphUsable) or no scratch memory was had.
int UnderlineRemove(GlyphRecord* copy);
// Narrows the copy's columns to its ink when the ink lies within half the
// copy's height of both edges; answers 1 when its first or last pixel moved
// to another byte column, so that the bitmap must be re-cut.
int InkColumnsTrim(GlyphRecord* copy);
// Re-cuts the copy's bitmap to its (narrowed) columns in a new block of heap;
// without room the copy gets its old columns and rectangle back. Answers 0 or
// the heap's code.
Status GlyphColumnsRecut(MemHeapId heap, GlyphRecord* copy, int16_t old_left, int16_t old_right);
// Keeps the largest band of ink rows of a copy at least kSegCleanRowsMin rows
// high, cutting blank-separated bands far from it; answers 1 when the copy
// holds more than one band, 0 otherwise (and for a refused copy).
int BlankBandTrim(GlyphRecord* copy);

// The split's pieces (rightmost first, rectangles in the coordinates of the
// segmented glyph's bitmap) as new glyphs of the page: records from
// record_heap, bitmaps copied into bitmap_heap, rectangles moved onto the
// page by `glyph`'s column 0 and top, the classifier's own score, the glyph's
// font and extra byte, flag 0x04 on all but the rightmost (which keeps the
// glyph's). A piece read as two characters (a code above 255) gives two
// records sharing bitmap and rectangle, the high byte's on the left, flagged
// as continued. Answers the leftmost new glyph (null prev; the rightmost's
// next is null), or null when a heap had no room (nothing is kept).
GlyphRecord* PiecesToGlyphs(MemHeapId record_heap, MemHeapId bitmap_heap, const SegPiece* pieces,
                            const GlyphRecord* glyph);
// Tries the cleaned copy whole: a piece made of it (bitmap copied into the
// state's pool side, extra = the state's mode) is classified and, when it
// scores below 101, recorded as a one-piece split. A copy the segmenter
// refuses is not tried.
void OnePieceSplitFromGlyph(SegState* state, const GlyphRecord* copy);

}  // namespace qel
