/*
 * Does the bitmap work around the cut search: it refuses glyphs that cannot be cut, shrinks and
 * enlarges bitmaps, strips underlines and empty margins from a working copy, and turns the pieces
 * of a split into glyph records. The routines share one rule, that bytes_per_row matches the bytes
 * spanned by the rectangle's columns, with column 0 at the left edge rounded down to a multiple of
 * 8. InkColumnsTrim may break that rule for a moment, and GlyphColumnsRecut restores it.
 * PiecesEnlarge relies on PiecesToGlyphs placing two records that share an image next to each
 * other. Replaced bitmaps are not freed here; they stay with whoever allocated them.
 */
#include "passes/seg_glyphs.h"

#include <algorithm>
#include <cstring>

#include "analysis/scratch_pool.h"
#include "classifier/glyph_edit.h"
#include "classifier/handle_blocks.h"
#include "passes/seg_pieces.h"
#include "passes/seg_pools.h"

namespace qel {
namespace {

constexpr int kPixelsPerByte = 8;
// Underline: the bottom quarter is searched; a bar row holds more than 9/10
// of the width; the row above a bar is light when it holds at most half the
// height in black pixels, in runs of at least 4 on average.
constexpr int kBarShareTenths = 9;
constexpr int kBarRowsMin = 2;
// Fewer than this many rows may lie below the lowest single-run bar row, so the bar has to begin
// within the last three rows of the glyph.
constexpr int kRowsBeforeBarBelow = 3;
constexpr int kLightRunMin = 4;
// Scratch bytes per bitmap byte for a row's runs (4 runs of two u16).
constexpr int kRunBytesPerByte = 16;

int PixelsSet(uint8_t b) {
    return __builtin_popcount(b);
}

const uint8_t* RowOf(const GlyphRecord* g, int row) {
    return g->bitmap + static_cast<size_t>(row) * g->bytes_per_row;
}

// Counts whole bytes, so bits beyond the rectangle's left and right edges but inside its outer
// bytes count as ink too.
int RowInk(const GlyphRecord* g, int row) {
    int n = 0;
    const uint8_t* r = RowOf(g, row);
    for (int i = 0; i < g->bytes_per_row; ++i) {
        n += PixelsSet(r[i]);
    }
    return n;
}

// Whether the glyph's bitmap and rectangle agree and the segmenter's limits hold.
bool BitmapShapeOk(const GlyphRecord* g) {
    if (g == nullptr || g->bitmap == nullptr || g->bytes_per_row == 0 ||
        g->bytes_per_row >= kSegBytesPerRowLimit || GlyphHeight(g) < kSegRowsMin ||
        g->rect.right <= g->rect.left) {
        return false;
    }
    // Column arithmetic elsewhere derives byte offsets from the rectangle, so a record whose
    // rectangle spans more bytes than its rows hold would be read past the end of a row. The width
    // was found positive above, before this is worked out.
    return g->bytes_per_row == BytesPerRowOf(g->rect.left, g->rect.right);
}

// The glyph's rectangle scaled down by 2^shift about its column 0 and top;
// the right and bottom follow the last column and row, so the rectangle
// still covers every reduced pixel and agrees with the reduced bytes per row.
void RectReduce(GlyphRecord* g, int shift) {
    // With a shift of 1, columns 19 to 41 become 17 to 29: column 0 is 16, the left is 16 + (3 >>
    // 1), and the right is 16 + (24 >> 1) + 1. Nine rows become five, the same rounding up as in
    // BitmapReduce.
    const int l0 = g->rect.left & ~7;
    const int left = l0 + ((g->rect.left - l0) >> shift);
    const int right = l0 + ((g->rect.right - l0 - 1) >> shift) + 1;
    const int rows = GlyphHeight(g);
    g->rect.left = static_cast<int16_t>(left);
    g->rect.right = static_cast<int16_t>(right);
    g->rect.bottom = static_cast<int16_t>(g->rect.top + ((rows - 1) >> shift) + 1);
}

}  // namespace

// Looks only at pixels inside the rectangle and stops after the first row by which both a black
// and a white pixel have been seen. A blank glyph and a completely black one are both refused, and
// they are the two cases that need a full scan.
bool SegGlyphUsable(const GlyphRecord* glyph) {
    if (!BitmapShapeOk(glyph)) {
        return false;
    }
    const int l0 = glyph->rect.left & ~7;
    const int x0 = glyph->rect.left - l0;
    const int x1 = glyph->rect.right - l0;
    const int rows = GlyphHeight(glyph);
    bool ink = false;
    bool solid = true;
    for (int row = 0; row < rows && (solid || !ink); ++row) {
        for (int x = x0; x < x1; ++x) {
            const bool set = (RowOf(glyph, row)[x >> 3] >> (7 - (x & 7))) & 1;
            ink = ink || set;
            solid = solid && set;
        }
    }
    return ink && !solid;
}

// Counts the black pixels of each factor-by-factor block in one counter per target pixel and sets
// the pixel when more than half are black: 3 of 4 for factor 2, 9 of 16 for factor 4. `dst` must
// hold both dimensions divided by the factor and rounded up.
Status BitmapReduce(const uint8_t* src, uint8_t* dst, int bytes_per_row, int rows, int factor) {
    if ((factor != 2 && factor != 4) || bytes_per_row <= 0 || rows <= 0 || src == nullptr ||
        dst == nullptr) {
        return kSegGlyphRefused;
    }
    const int dst_bpr = (bytes_per_row + factor - 1) / factor;
    const int dst_rows = (rows + factor - 1) / factor;
    // With an odd byte count the last target byte reaches past the source: 3 bytes at factor 2
    // give 2 bytes and 16 counters, of which 12 are fed; the rest stay zero and come out white.
    const int dst_pixels = dst_bpr * kPixelsPerByte;
    WorkBlock counters_block(static_cast<uint32_t>(dst_pixels));
    if (!counters_block.ok()) {
        return kMemOutOfMemory;
    }
    uint8_t* counters = counters_block.as<uint8_t>();
    const int full = factor * factor / 2;
    for (int dr = 0; dr < dst_rows; ++dr) {
        std::memset(counters, 0, static_cast<size_t>(dst_pixels));
        const int band = std::min(factor, rows - dr * factor);
        for (int r = 0; r < band; ++r) {
            const uint8_t* row = src + static_cast<size_t>(dr * factor + r) * bytes_per_row;
            for (int c = 0; c < bytes_per_row; ++c) {
                if (row[c] == 0) {
                    continue;
                }
                for (int b = 0; b < kPixelsPerByte; ++b) {
                    if ((row[c] >> (7 - b)) & 1) {
                        ++counters[(c * kPixelsPerByte + b) / factor];
                    }
                }
            }
        }
        // A short last band needs fewer black pixels.
        const int threshold = full - (factor - band) * (factor / 2);
        uint8_t* out = dst + static_cast<size_t>(dr) * dst_bpr;
        std::memset(out, 0, static_cast<size_t>(dst_bpr));
        for (int x = 0; x < dst_pixels; ++x) {
            if (counters[x] > threshold) {
                out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    return kOk;
}

// Gives the glyph a reduced bitmap from `heap` together with a matching rectangle. The record is
// written only after everything has succeeded, so on failure it still describes its old bitmap.
// The old bitmap is not freed, and the caller must keep track of it.
Status GlyphBitmapReduce(MemHeapId heap, GlyphRecord* glyph, int shift) {
    if ((shift != 1 && shift != 2) || !SegGlyphUsable(glyph)) {
        return kSegGlyphRefused;
    }
    const int factor = 1 << shift;
    const int bpr = glyph->bytes_per_row;
    const int rows = GlyphHeight(glyph);
    // Must round as BitmapReduce does, since that function derives its output size on its own and
    // is not told how large the block is.
    const int dst_bpr = (bpr + factor - 1) / factor;
    const int dst_rows = (rows + factor - 1) / factor;
    void* dst = nullptr;
    Status st = MemHeapAlloc(heap, static_cast<uint32_t>(dst_bpr * dst_rows), &dst);
    if (st != kOk) {
        return st;
    }
    st = BitmapReduce(glyph->bitmap, static_cast<uint8_t*>(dst), bpr, rows, factor);
    if (st != kOk) {
        MemHeapFree(heap, dst, static_cast<uint32_t>(dst_bpr * dst_rows));
        return st;
    }
    glyph->bitmap = static_cast<uint8_t*>(dst);
    glyph->bytes_per_row = static_cast<uint8_t>(dst_bpr);
    RectReduce(glyph, shift);
    return kOk;
}

// Turns each black pixel into a black square: at factor 2, column 5 fills columns 10 and 11 of two
// rows. `dst` needs factor * factor times the source bytes and must not overlap the source.
void BitmapEnlarge(const uint8_t* src, uint8_t* dst, int bytes_per_row, int rows, int factor) {
    const int dst_bpr = bytes_per_row * factor;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* in = src + static_cast<size_t>(r) * bytes_per_row;
        uint8_t* out = dst + static_cast<size_t>(r) * factor * dst_bpr;
        std::memset(out, 0, static_cast<size_t>(dst_bpr));
        for (int x = 0; x < bytes_per_row * kPixelsPerByte; ++x) {
            if (((in[x >> 3] >> (7 - (x & 7))) & 1) == 0) {
                continue;
            }
            for (int k = 0; k < factor; ++k) {
                const int y = x * factor + k;
                out[y >> 3] = static_cast<uint8_t>(out[y >> 3] | (0x80 >> (y & 7)));
            }
        }
        // The row is written once and copied for the other rows of its block.
        for (int k = 1; k < factor; ++k) {
            std::memcpy(out + static_cast<size_t>(k) * dst_bpr, out, static_cast<size_t>(dst_bpr));
        }
    }
}

// Enlarges a chain of page glyphs about the column 0 and the top of the glyph they were cut from,
// so that their positions relative to each other scale with them. After a failure the records
// before the failing one are already enlarged, so the chain then mixes two scales.
Status PiecesEnlarge(MemHeapId heap, GlyphRecord* first, const GlyphRecord* glyph, int shift) {
    if (shift != 1 && shift != 2) {
        return kSegEnlargeFailed;
    }
    const int factor = 1 << shift;
    const int l0 = glyph->rect.left & ~7;
    const int t0 = glyph->rect.top;
    const uint8_t* shared_old = nullptr;
    const GlyphRecord* shared_new = nullptr;
    for (GlyphRecord* g = first; g != nullptr; g = g->next) {
        // A record that reads the next character of the same image takes the
        // bitmap and rectangle already enlarged for its partner.
        if (shared_new != nullptr && g->bitmap == shared_old) {
            g->bitmap = shared_new->bitmap;
            g->bytes_per_row = shared_new->bytes_per_row;
            g->rect = shared_new->rect;
            continue;
        }
        const int rows = GlyphHeight(g);
        const int bpr = g->bytes_per_row;
        const uint32_t dst_bpr = static_cast<uint32_t>(bpr) * factor;
        const uint32_t dst_rows = static_cast<uint32_t>(rows > 0 ? rows : 0) * factor;
        if (g->bitmap == nullptr || bpr == 0 || rows <= 0 ||
            dst_bpr * dst_rows > kSegEnlargeBytesMax) {
            return kSegEnlargeFailed;
        }
        void* mem = nullptr;
        if (MemHeapAlloc(heap, dst_bpr * dst_rows, &mem) != kOk) {
            return kSegEnlargeFailed;
        }
        auto* dst = static_cast<uint8_t*>(mem);
        BitmapEnlarge(g->bitmap, dst, bpr, rows, factor);
        // Bytes that only cover pixels left of the first column or right of
        // the last one are cut from every row.
        const int lead = (g->rect.left & 7) * factor / kPixelsPerByte;
        const int trail = (7 - ((g->rect.right - 1) & 7)) * factor / kPixelsPerByte;
        const int new_bpr = static_cast<int>(dst_bpr) - lead - trail;
        // Packs the rows in place from the top down. A row's target never lies behind its source,
        // so rows still to come are not overwritten, but the two ranges may overlap, hence
        // memmove.
        for (uint32_t r = 0; r < dst_rows; ++r) {
            std::memmove(dst + r * static_cast<uint32_t>(new_bpr), dst + r * dst_bpr + lead,
                         static_cast<size_t>(new_bpr));
        }
        shared_old = g->bitmap;
        g->bitmap = dst;
        g->bytes_per_row = static_cast<uint8_t>(new_bpr);
        g->rect.left = static_cast<int16_t>(l0 + (g->rect.left - l0) * factor);
        g->rect.right = static_cast<int16_t>(l0 + (g->rect.right - l0) * factor);
        g->rect.top = static_cast<int16_t>(t0 + (g->rect.top - t0) * factor);
        g->rect.bottom = static_cast<int16_t>(t0 + (g->rect.bottom - t0) * factor);
        shared_new = g;
    }
    return kOk;
}

// Looks for an underline in the bottom quarter and cuts it off by raising the rectangle's bottom;
// the bitmap is untouched. Returns 1 and sets the flag when it cut, and 0 with the record
// unchanged otherwise, also when no scratch memory can be had.
int UnderlineRemove(GlyphRecord* copy) {
    const int h = GlyphHeight(copy);
    if (h < kSegCleanRowsMin || !SegGlyphUsable(copy)) {
        return 0;
    }
    ScratchFrame* mark = nullptr;
    if (ScratchMark(nullptr, &mark) != kOk) {
        return 0;
    }
    ScratchMarkGuard guard(mark);
    void* buffer = nullptr;
    if (ScratchAlloc(mark, static_cast<uint16_t>(copy->bytes_per_row * kRunBytesPerByte),
                     &buffer) != kOk) {
        return 0;
    }
    auto* runs = static_cast<uint16_t*>(buffer);
    const int width = GlyphWidth(copy);
    int bar_top = 0;        // T: the highest bar row + 1
    int blank_top = h + 1;  // E: the highest blank row + 1
    int single_bars = 0;
    int rows_before_bar = 0;  // rows scanned before the first single-run bar row
    // Scans upwards, so bar_top and blank_top each end at the highest row of their kind. With 40
    // rows, rows 39 to 30 are scanned.
    for (int row = h - 1; row >= 3 * h / 4; --row) {
        const uint16_t n =
            RowToRuns(runs, RowOf(copy, row), 0, static_cast<int16_t>(copy->bytes_per_row));
        int ink = 0;
        for (int i = 0; i < n; ++i) {
            ink += runs[2 * i + 1] - runs[2 * i];
        }
        // For a width of 20 the row needs at least 19 black pixels. Broken bar rows move bar_top
        // too, but only rows in a single run count towards the two that are required.
        if (ink * 10 > width * kBarShareTenths) {
            bar_top = row + 1;
            if (n == 1) {
                ++single_bars;
            }
        } else if (ink == 0) {
            blank_top = row + 1;
        }
        if (single_bars == 0) {
            ++rows_before_bar;
        }
    }
    if (single_bars < kBarRowsMin || rows_before_bar >= kRowsBeforeBarBelow) {
        return 0;
    }
    int new_height = 0;
    // A blank row above the bar separates it cleanly: with the bar's top on row 36 and a blank row
    // 33, the values are 37 and 34, and rows 0 to 33 stay.
    if (blank_top < bar_top) {
        new_height = blank_top;
    } else {
        // This is the row directly above the bar, row 35 when bar_top is 37.
        const int above = bar_top - 2;
        const uint16_t n =
            RowToRuns(runs, RowOf(copy, above), 0, static_cast<int16_t>(copy->bytes_per_row));
        int ink = 0;
        for (int i = 0; i < n; ++i) {
            ink += runs[2 * i + 1] - runs[2 * i];
        }
        // With 40 rows, 20 black pixels in 4 runs are light and in 6 runs are not. A light row is
        // kept, giving height 36 when bar_top is 37; any other is dropped with the bar, giving 35.
        const bool light = n == 0 || (ink <= h / 2 && ink >= kLightRunMin * n);
        new_height = light ? bar_top - 1 : bar_top - 2;
    }
    if (new_height >= h || new_height < kSegRowsMin) {
        return 0;
    }
    copy->rect.bottom = static_cast<int16_t>(copy->rect.top + new_height);
    copy->flags = static_cast<uint8_t>(copy->flags | kGlyphUnderlineCut);
    return 1;
}

// Narrows the rectangle to its ink columns. Returns 1 when the byte span of the rows changed; the
// bitmap then no longer fits the rectangle until GlyphColumnsRecut has run with the old edges,
// which the caller must have saved. A 0 can still mean that the edges moved, but within the same
// bytes.
int InkColumnsTrim(GlyphRecord* copy) {
    if (!SegGlyphUsable(copy)) {
        return 0;
    }
    const int h = GlyphHeight(copy);
    const int bpr = copy->bytes_per_row;
    // All rows are merged into one, so a column counts as ink when any row has a pixel there. The
    // usability test above guarantees that at least one is found.
    uint8_t merged[kSegBytesPerRowLimit] = {};
    for (int row = 0; row < h; ++row) {
        const uint8_t* r = RowOf(copy, row);
        for (int i = 0; i < bpr; ++i) {
            merged[i] = static_cast<uint8_t>(merged[i] | r[i]);
        }
    }
    int first = -1;
    int last = -1;
    for (int x = 0; x < bpr * kPixelsPerByte; ++x) {
        if ((merged[x >> 3] >> (7 - (x & 7))) & 1) {
            if (first < 0) {
                first = x;
            }
            last = x;
        }
    }
    const int l0 = copy->rect.left & ~7;
    const int x1 = l0 + first;
    const int x2 = l0 + last + 1;
    // A margin wider than half the height on either side leaves both edges alone.
    if (x1 - copy->rect.left > h / 2 || copy->rect.right - x2 > h / 2) {
        return 0;
    }
    // Moving the left edge from 17 to 22 stays in byte 2 and needs no new bitmap; moving it to 25
    // enters byte 3 and does.
    const bool recut =
        (x1 >> 3) != (copy->rect.left >> 3) || ((x2 - 1) >> 3) != ((copy->rect.right - 1) >> 3);
    copy->rect.left = static_cast<int16_t>(x1);
    copy->rect.right = static_cast<int16_t>(x2);
    return recut ? 1 : 0;
}

// Copies the bytes still covered after InkColumnsTrim into a new bitmap. On failure the old edges
// are put back, so that the record agrees with its unchanged bitmap again.
Status GlyphColumnsRecut(MemHeapId heap, GlyphRecord* copy, int16_t old_left, int16_t old_right) {
    const int rows = GlyphHeight(copy);
    const int new_bpr = BytesPerRowOf(copy->rect.left, copy->rect.right);
    // Counted in whole bytes: from an old left of 17 to a new one of 25 it is 3 - 2 = 1. The test
    // below keeps the copy inside the old row.
    const int skip = (copy->rect.left >> 3) - (old_left >> 3);
    if (rows <= 0 || skip < 0 || skip + new_bpr > copy->bytes_per_row) {
        copy->rect.left = old_left;
        copy->rect.right = old_right;
        return kSegGlyphRefused;
    }
    void* mem = nullptr;
    const Status st = MemHeapAlloc(heap, static_cast<uint32_t>(rows * new_bpr), &mem);
    if (st != kOk) {
        copy->rect.left = old_left;
        copy->rect.right = old_right;
        return st;
    }
    auto* dst = static_cast<uint8_t*>(mem);
    for (int row = 0; row < rows; ++row) {
        std::memcpy(dst + static_cast<size_t>(row) * new_bpr, RowOf(copy, row) + skip,
                    static_cast<size_t>(new_bpr));
    }
    copy->bitmap = dst;
    copy->bytes_per_row = static_cast<uint8_t>(new_bpr);
    return kOk;
}

// Splits the glyph into bands of inked rows and cuts away what lies far from the tallest one.
// Returns 1 whenever more than one band was found, even if neither edge moved.
int BlankBandTrim(GlyphRecord* copy) {
    const int h = GlyphHeight(copy);
    if (h < kSegCleanRowsMin || !BitmapShapeOk(copy)) {
        return 0;
    }
    int bands = 0;
    int best_start = 0, best_end = 0, best_size = 0;
    int earlier_end = 0;  // end mark of the band that was largest before the largest
    int row = 0;
    while (row < h) {
        while (row < h && RowInk(copy, row) == 0) {
            ++row;
        }
        // A band that starts on the last two rows is too small to count.
        if (row >= h - 2) {
            break;
        }
        const int start = row;
        while (row < h && RowInk(copy, row) != 0) {
            ++row;
        }
        // The end mark takes in the blank row that follows the band, and the size counts it too; a
        // band that reaches the bottom ends at h.
        const int end = row < h ? row + 1 : h;
        const int size = end - start;
        ++bands;
        // Strictly larger, so the upper of two equal bands stays the chosen one. The band it
        // displaces becomes the mark from which the gap above is measured.
        if (size > best_size) {
            earlier_end = best_size > 0 ? best_end : 0;
            best_start = start;
            best_end = end;
            best_size = size;
        }
    }
    if (bands <= 1) {
        return 0;
    }
    const int top = copy->rect.top;
    // With 60 rows and bands on rows 0 to 3 and 20 to 31, the marks are 5 and 33. The bottom moves
    // to 33 because 4 * 27 > 60, and the top to 20 because 2 * (20 - 5) > 13. Both edges are set
    // from the saved old top.
    if (4 * (h - best_end) > h) {
        copy->rect.bottom = static_cast<int16_t>(top + best_end);
    }
    if (2 * (best_start - earlier_end) > best_size) {
        copy->rect.top = static_cast<int16_t>(top + best_start);
        // The bitmap pointer now points into the block and no longer at its start, so it must not
        // be used to free the block.
        copy->bitmap += static_cast<size_t>(best_start) * copy->bytes_per_row;
    }
    return 1;
}

namespace {

constexpr uint8_t kOnePieceScoreBelow = 101;

// Gives back what PiecesToGlyphs took before it ran out of room.
void GlyphsGiveBack(MemHeapId record_heap, MemHeapId bitmap_heap, GlyphRecord* first) {
    const uint8_t* freed = nullptr;
    while (first != nullptr) {
        GlyphRecord* next = first->next;
        // Two records reading one image are neighbours, so remembering the last freed bitmap is
        // enough to keep it from being freed twice.
        if (first->bitmap != nullptr && first->bitmap != freed) {
            MemHeapFree(bitmap_heap, first->bitmap,
                        static_cast<uint32_t>(GlyphHeight(first) * first->bytes_per_row));
            freed = first->bitmap;
        }
        MemHeapFree(record_heap, first, sizeof(GlyphRecord));
        first = next;
    }
}

}  // namespace

// Copies each piece into a page glyph and puts it at the front of the result. The pieces run from
// right to left, so the finished chain runs from left to right. It is all or nothing: an empty
// piece or a failed allocation gives back everything made so far and returns null.
GlyphRecord* PiecesToGlyphs(MemHeapId record_heap, MemHeapId bitmap_heap, const SegPiece* pieces,
                            const GlyphRecord* glyph) {
    // Pieces are placed relative to the glyph's column 0 and top: for a glyph at left 21 the
    // origin is 16, and a piece at 5 lands on page column 21.
    const int x0 = glyph->rect.left & ~7;
    const int y0 = glyph->rect.top;
    GlyphRecord* made = nullptr;  // the leftmost glyph made so far
    for (const SegPiece* p = pieces; p != nullptr; p = p->next) {
        const int rows = GlyphHeight(p);
        const uint32_t bytes = static_cast<uint32_t>(std::max(rows, 0) * p->bytes_per_row);
        void* bitmap = nullptr;
        void* record = nullptr;
        if (bytes == 0 || p->bitmap == nullptr ||
            MemHeapAlloc(bitmap_heap, bytes, &bitmap) != kOk) {
            GlyphsGiveBack(record_heap, bitmap_heap, made);
            return nullptr;
        }
        if (MemHeapAlloc(record_heap, sizeof(GlyphRecord), &record) != kOk) {
            MemHeapFree(bitmap_heap, bitmap, bytes);
            GlyphsGiveBack(record_heap, bitmap_heap, made);
            return nullptr;
        }
        std::memcpy(bitmap, p->bitmap, bytes);
        auto* g = static_cast<GlyphRecord*>(record);
        *g = *p;
        g->bitmap = static_cast<uint8_t*>(bitmap);
        g->rect = {static_cast<int16_t>(p->rect.left + x0), static_cast<int16_t>(p->rect.top + y0),
                   static_cast<int16_t>(p->rect.right + x0),
                   static_cast<int16_t>(p->rect.bottom + y0)};
        g->extra = glyph->extra;
        // The piece's font_id, capped at 255, becomes the new glyph's score, while the font comes
        // from the glyph that was cut.
        g->score = static_cast<uint8_t>(std::min<uint16_t>(p->font_id, 255));
        g->font_id = glyph->font_id;
        g->code = static_cast<uint16_t>(p->code & 0xFF);
        const bool rightmost = made == nullptr;
        g->flags = static_cast<uint8_t>(g->flags & ~(kGlyphPieceOfSplit | kGlyphContinues));
        // Pieces to the left of the rightmost one are marked; the rightmost is marked only if the
        // glyph was itself a piece of a split, so that an earlier mark is passed on.
        if (!rightmost || (glyph->flags & kGlyphPieceOfSplit) != 0) {
            g->flags |= kGlyphPieceOfSplit;
        }
        g->next = made;
        g->prev = nullptr;
        if (made != nullptr) {
            made->prev = g;
        }
        made = g;
        // A code above 0xFF holds two characters read from one image. For 0x726E the record just
        // made keeps 0x6E ('n'), and a second one with 0x72 ('r') goes in front of it, so the pair
        // reads "rn". Both use the same bitmap.
        if (p->code > 0xFF) {
            void* second = nullptr;
            if (MemHeapAlloc(record_heap, sizeof(GlyphRecord), &second) != kOk) {
                // The first record of the pair is already at the head of the chain, so it is given
                // back with the rest.
                GlyphsGiveBack(record_heap, bitmap_heap, made);
                return nullptr;
            }
            auto* h = static_cast<GlyphRecord*>(second);
            *h = *g;
            h->code = static_cast<uint16_t>(p->code >> 8);
            h->flags = static_cast<uint8_t>(h->flags | kGlyphPieceOfSplit | kGlyphContinues);
            h->next = g;
            // Linked only after the record was copied, so that the new head keeps the null `prev`
            // it copied.
            g->prev = h;
            made = h;
        }
    }
    return made;
}

// Offers the whole glyph, uncut, as a split of one piece when the classifier reads it with a score
// of 100 or lower. The piece gets its own copy of the bitmap in the state's pool side, so it does
// not depend on the working copy afterwards.
void OnePieceSplitFromGlyph(SegState* state, const GlyphRecord* copy) {
    if (!BitmapShapeOk(copy)) {
        return;
    }
    SegPiece* piece = SegPieceTake();
    *piece = *copy;
    // Assigning the record copied the glyph's own neighbours as well; a split's list must not lead
    // into them.
    piece->next = nullptr;
    piece->prev = nullptr;
    const uint32_t bytes = static_cast<uint32_t>(GlyphHeight(copy) * copy->bytes_per_row);
    // The request is rounded up to an even size, so 35 bytes take 36, while only the real bytes
    // are copied.
    auto* bitmap = static_cast<uint8_t*>(SegPoolAlloc(state->side, (bytes + 1) & ~1u));
    std::memcpy(bitmap, copy->bitmap, bytes);
    piece->bitmap = bitmap;
    piece->extra = static_cast<uint8_t>(state->mode);
    PieceClassify(piece);
    if (piece->score < kOnePieceScoreBelow) {
        OnePieceSplitAdd(state, piece);
    }
}

}  // namespace qel
