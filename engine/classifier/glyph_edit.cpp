/*
 * Edits the doubly linked glyph chain of a word and makes new glyph records out of existing ink.
 * Records and bitmaps come from two separate heaps of the page, so a glyph with its own bitmap
 * takes two allocations, and failure of either is reported as null with nothing kept. Merged and
 * cut-out glyphs come back unlinked, and the caller puts them into a word by replacing or
 * relinking a run. The link editors leave the word's rectangle alone, and relinking leaves its
 * count alone too, so WordBoundsUpdate has to follow where these must match the chain.
 */
#include "classifier/glyph_edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/recognizer.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

constexpr int kMergeScore = 96;

// The contents of the record are not set here; callers assign a whole GlyphRecord before they read
// it.
GlyphRecord* RecordTake(REPage* page) {
    void* mem = nullptr;
    if (page == nullptr ||
        MemHeapAlloc(static_cast<MemHeapId>(page->record_heap), sizeof(GlyphRecord), &mem) != 0 ||
        mem == nullptr) {
        return nullptr;
    }
    return static_cast<GlyphRecord*>(mem);
}

// A fresh glyph record with a zeroed bitmap of rows x bytes in the page's
// bitmap heap; null (nothing kept) without room.
GlyphRecord* BitmapGlyphTake(REPage* page, int rows, int bytes) {
    GlyphRecord* g = RecordTake(page);
    if (g == nullptr) {
        return nullptr;
    }
    void* bitmap = nullptr;
    const size_t size = static_cast<size_t>(rows) * static_cast<size_t>(bytes);
    if (MemHeapAlloc(static_cast<MemHeapId>(page->bitmap_heap), static_cast<uint32_t>(size),
                     &bitmap) != 0 ||
        bitmap == nullptr) {
        // The record was taken first, so it goes back when there is no room for the bitmap.
        MemHeapFree(static_cast<MemHeapId>(page->record_heap), g, sizeof(GlyphRecord));
        return nullptr;
    }
    *g = GlyphRecord{};
    g->bytes_per_row = static_cast<uint8_t>(bytes);
    g->bitmap = static_cast<uint8_t*>(bitmap);
    // Ink is ORed in later, so the rows must start out white.
    std::memset(bitmap, 0, size);
    return g;
}

// The first rectangle replaces *r outright. Otherwise the starting value would enter the minimum,
// and a zeroed start would pull left and top to 0.
void RectAdd(QelRect* r, const QelRect& g, bool first) {
    if (first) {
        *r = g;
        return;
    }
    r->left = std::min(r->left, g.left);
    r->top = std::min(r->top, g.top);
    r->right = std::max(r->right, g.right);
    r->bottom = std::max(r->bottom, g.bottom);
}

// ORs the source's rows into the merged bitmap at their place.
void BitmapOrInto(GlyphRecord* merged, const GlyphRecord* src) {
    if (src->bitmap == nullptr) {
        return;
    }
    int row0 = src->rect.top - merged->rect.top;
    // The first byte of a row begins at a page column divisible by 8, so two glyphs line up by
    // whole bytes and no bits are shifted. A source with left 12 in a box with left 3 lands at
    // byte 1 - 0 = 1.
    int byte0 = (src->rect.left >> 3) - (merged->rect.left >> 3);
    int rows = GlyphHeight(src);
    // Cut to the room right of byte0, so that a source row cannot spill into the next merged row.
    int bytes = std::min<int>(src->bytes_per_row, merged->bytes_per_row - byte0);
    for (int y = 0; y < rows && row0 + y < GlyphHeight(merged); ++y) {
        if (row0 + y < 0) {
            continue;
        }
        uint8_t* out = merged->bitmap + (row0 + y) * merged->bytes_per_row + byte0;
        const uint8_t* in = src->bitmap + y * src->bytes_per_row;
        for (int j = 0; j < bytes; ++j) {
            out[j] |= in[j];
        }
    }
}

}  // namespace

// The copy keeps the glyph's bitmap pointer and rectangle, so no pixels are duplicated and the
// word's rectangle stays as it was.
int GlyphInsertAfter(REPage* page, WordRecord* word, GlyphRecord* glyph, uint8_t code) {
    GlyphRecord* copy = RecordTake(page);
    if (copy == nullptr) {
        return 0;
    }
    *copy = *glyph;
    copy->code = code;
    // The flag sits on a record whose successor reads the same image: the glyph gets it, and the
    // copy, now the end of the pair, does not.
    copy->flags = static_cast<uint8_t>(copy->flags & ~kGlyphContinues);
    copy->prev = glyph;
    copy->next = glyph->next;
    if (glyph->next != nullptr) {
        glyph->next->prev = copy;
    }
    glyph->next = copy;
    glyph->flags |= kGlyphContinues;
    ++word->glyph_count;
    return 1;
}

// The caller owns the records; nothing is allocated, and each one shares the model's bitmap. No
// word is touched and the first record's prev is null, so the chain still has to be put into a
// word.
GlyphRecord* GlyphChainFromCodes(GlyphRecord* records, const GlyphRecord* model,
                                 const uint8_t* codes) {
    GlyphRecord* last = nullptr;
    for (int i = 0; i < kChainFromCodesMax && codes[i] != 0; ++i) {
        GlyphRecord* r = &records[i];
        *r = *model;
        r->code = codes[i];
        r->prev = last;
        r->next = nullptr;
        if (last != nullptr) {
            last->next = r;
        }
        last = r;
    }
    return last;
}

// Both runs must be connected through next and end at their last record. Lengths are counted
// before a link changes and start at 1, because the loops stop on the last record without counting
// it. Putting two glyphs in place of one in a word of two gives 2 + 2 - 1 = 3.
void WordGlyphRunReplace(WordRecord* word, GlyphRecord* first, GlyphRecord* last,
                         GlyphRecord* new_first, GlyphRecord* new_last) {
    int old_len = 1;
    for (GlyphRecord* g = first; g != last && g != nullptr; g = g->next) {
        ++old_len;
    }
    int new_len = 1;
    for (GlyphRecord* g = new_first; g != new_last && g != nullptr; g = g->next) {
        ++new_len;
    }
    GlyphRecord* before = first->prev;
    GlyphRecord* after = last->next;
    new_first->prev = before;
    if (before != nullptr) {
        before->next = new_first;
    } else {
        word->first_glyph = new_first;
    }
    new_last->next = after;
    if (after != nullptr) {
        after->prev = new_last;
    }
    word->glyph_count = static_cast<uint16_t>(word->glyph_count + new_len - old_len);
}

// Whatever stood between before and after drops out of the chain, but glyph_count is not adjusted.
void GlyphRunRelink(WordRecord* word, GlyphRecord* before, GlyphRecord* after,
                    GlyphRecord* first, GlyphRecord* last) {
    first->prev = before;
    if (before != nullptr) {
        before->next = first;
    } else {
        word->first_glyph = first;
    }
    last->next = after;
    if (after != nullptr) {
        after->prev = last;
    }
}

// The glyph's own prev and next stay as they were, and the word's rectangle is not shrunk.
GlyphRecord* GlyphUnlink(WordRecord* word, GlyphRecord* glyph) {
    GlyphRecord* next = glyph->next;
    if (glyph->prev != nullptr) {
        glyph->prev->next = next;
    } else {
        word->first_glyph = next;
    }
    if (next != nullptr) {
        next->prev = glyph->prev;
    }
    if (word->glyph_count > 0) {
        --word->glyph_count;
    }
    return next;
}

void GlyphRecordFree(REPage* page, GlyphRecord* glyph) {
    // The page's glyph samples name the word and glyph of every place they
    // saw; a record handed out again at the same address would pass for the
    // old place. While a sample pool is open the record stays in the heap,
    // unlinked, and goes with the page.
    const RecognitionContext* ctx = RecognizerContextGet();
    if (ctx != nullptr && ctx->sample_pool != 0) {
        return;
    }
    if (page != nullptr && glyph != nullptr) {
        MemHeapFree(static_cast<MemHeapId>(page->record_heap), glyph, sizeof(GlyphRecord));
    }
}

// Two passes over the run: the first finds the union rectangle, which sets the bitmap's size, and
// the second ORs each glyph in. If last is not met, the run goes on to the end of the chain. The
// source glyphs are left unchanged.
GlyphRecord* GlyphsMerge(REPage* page, GlyphRecord* first, GlyphRecord* last) {
    QelRect rect{};
    bool any = false;
    for (GlyphRecord* g = first; g != nullptr; g = g->next) {
        RectAdd(&rect, g->rect, !any);
        any = true;
        if (g == last) {
            break;
        }
    }
    int bytes = BytesPerRowOf(rect.left, rect.right);
    int rows = rect.bottom - rect.top;
    // The limits are checked before anything is allocated, so a refusal needs no clean-up.
    if (!any || rect.right <= rect.left || rows <= 0 || bytes > kMergeMaxBytesPerRow ||
        rows >= kMergeMaxRows) {
        return nullptr;
    }
    GlyphRecord* merged = BitmapGlyphTake(page, rows, bytes);
    if (merged == nullptr) {
        return nullptr;
    }
    merged->rect = rect;
    merged->score = kMergeScore;
    for (GlyphRecord* g = first; g != nullptr; g = g->next) {
        BitmapOrInto(merged, g);
        if (g == last) {
            break;
        }
    }
    return merged;
}

GlyphRecord* GlyphPairMerge(REPage* page, GlyphRecord* glyph) {
    if (glyph == nullptr || glyph->next == nullptr) {
        return nullptr;
    }
    return GlyphsMerge(page, glyph, glyph->next);
}

namespace {

// A reject glyph of the glyph's ink in columns left..right (page columns)
// and rows top..bottom (the glyph's own rows), boxed to them.
GlyphRecord* InkBoxCopy(REPage* page, const GlyphRecord* glyph, int left, int right, int top,
                        int bottom) {
    // The width in bytes depends on where the columns fall, not just on their number: 15..21 is
    // seven columns but touches two bytes, (21 >> 3) - (15 >> 3) + 1 = 2.
    const int bytes = BytesPerRowOf(left, right);
    GlyphRecord* copy = BitmapGlyphTake(page, bottom - top, bytes);
    if (copy == nullptr) {
        return nullptr;
    }
    copy->rect = glyph->rect;
    copy->rect.left = static_cast<int16_t>(left);
    copy->rect.right = static_cast<int16_t>(right);
    copy->rect.top = static_cast<int16_t>(glyph->rect.top + top);
    copy->rect.bottom = static_cast<int16_t>(glyph->rect.top + bottom);
    copy->code = 127;  // reject
    copy->score = 255;
    // Only the style carries over; marks such as kGlyphContinues speak of the source's place in
    // its chain and would be wrong on a loose copy.
    copy->flags = static_cast<uint8_t>(glyph->flags & (kGlyphBold | kGlyphItalic));
    copy->font_id = glyph->font_id;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (GlyphInkAt(glyph, x, y)) {
                // Columns count from the byte boundary at or before left. With left 15, page
                // column 16 becomes 16 - 8 = 8, the highest bit of byte 1.
                const int col = x - (left & ~7);
                copy->bitmap[(y - top) * bytes + (col >> 3)] |=
                    static_cast<uint8_t>(0x80 >> (col & 7));
            }
        }
    }
    return copy;
}

}  // namespace

// The columns are only clipped to the glyph, not trimmed to the ink, so the copy may have white
// columns at its sides.
GlyphRecord* GlyphColumnsCopy(REPage* page, const GlyphRecord* glyph, int from, int to) {
    if (glyph == nullptr || glyph->bitmap == nullptr) {
        return nullptr;
    }
    from = std::max<int>(from, glyph->rect.left);
    to = std::min<int>(to, glyph->rect.right);
    const int rows = GlyphHeight(glyph);
    // The box starts inside out, so a range without ink leaves top >= bottom and yields null.
    int top = rows;
    int bottom = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = from; x < to; ++x) {
            if (GlyphInkAt(glyph, x, y)) {
                top = std::min(top, y);
                bottom = y + 1;
                break;
            }
        }
    }
    if (top >= bottom) {
        return nullptr;
    }
    return InkBoxCopy(page, glyph, from, to, top, bottom);
}

GlyphRecord* GlyphRowsCopy(REPage* page, const GlyphRecord* glyph, int from, int to) {
    if (glyph == nullptr || glyph->bitmap == nullptr) {
        return nullptr;
    }
    from = std::max(from, 0);
    to = std::min(to, GlyphHeight(glyph));
    if (from >= to) {
        return nullptr;
    }
    // All four sides start inside out. Unlike the column copy, the inner loop runs on after the
    // first inked pixel, since later ones can still move right.
    int left = glyph->rect.right;
    int right = glyph->rect.left;
    int top = to;
    int bottom = from;
    for (int y = from; y < to; ++y) {
        for (int x = glyph->rect.left; x < glyph->rect.right; ++x) {
            if (GlyphInkAt(glyph, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = y + 1;
            }
        }
    }
    if (top >= bottom) {
        return nullptr;
    }
    return InkBoxCopy(page, glyph, left, right, top, bottom);
}

int GlyphColumnInk(const GlyphRecord* glyph, int x) {
    const int rows = GlyphHeight(glyph);
    int ink = 0;
    for (int y = 0; y < rows; ++y) {
        ink += GlyphInkAt(glyph, x, y) ? 1 : 0;
    }
    return ink;
}

int GlyphThinnestColumn(const GlyphRecord* glyph, int from, int to) {
    from = std::max<int>(from, glyph->rect.left);
    to = std::min<int>(to, glyph->rect.right);
    const int mid = (from + to) / 2;
    int best = -1;
    // One more than a column can hold, so the first column is taken and the -1 in best does not
    // enter a distance. For columns 10..13 with ink 3, 1, 1, 2 the middle is 12, and 12 wins over
    // 11.
    int best_ink = GlyphHeight(glyph) + 1;
    for (int x = from; x < to; ++x) {
        const int ink = GlyphColumnInk(glyph, x);
        if (ink < best_ink || (ink == best_ink && std::abs(x - mid) < std::abs(best - mid))) {
            best = x;
            best_ink = ink;
        }
    }
    return best;
}

bool WordHasGlyph(const WordRecord* word, const GlyphRecord* glyph) {
    int n = 0;
    // The count bounds the walk, so it ends even if the chain loops; at most glyph_count + 1
    // records are looked at.
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n <= word->glyph_count;
         g = g->next, ++n) {
        if (g == glyph) {
            return true;
        }
    }
    return false;
}

void WordBoundsUpdate(WordRecord* word) {
    uint16_t count = 0;
    // These values survive only in an empty word, as the first glyph's rectangle replaces them.
    QelRect rect{32767, 32767, 0, 0};
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        RectAdd(&rect, g->rect, count == 0);
        ++count;
    }
    word->rect = rect;
    word->glyph_count = count;
}

}  // namespace qel
