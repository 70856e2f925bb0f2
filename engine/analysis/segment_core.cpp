// The stage-wide values of segmentation, row access, record helpers and the
// save chains of erased ink.
#include <algorithm>
#include <cstring>

#include "analysis/segment.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"

namespace qel {
namespace {

// Keeps the one stage record that the segmentation steps share and, on top of it, the access to
// image rows, the allocation of glyph and word records, and the store of erased image bytes. Image
// and heaps must be set in the stage before a row or record is asked for, since the functions read
// them from there. Word records come from a free list first and from the record heap second. Bytes
// taken out of the image go into chained blocks and are put back through the same row access.
SegStage g_stage{};

constexpr uint16_t kSaveEnd = 0xFFFF;
// Rounds the header up to a multiple of 8: a header of 20 bytes would put the data at offset 24.
constexpr uint32_t kSaveHeader = (sizeof(SaveBlock) + 7) / 8 * 8;
constexpr uint32_t kSaveRoom = kSaveBlockBytes - kSaveHeader;

uint8_t* SaveData(SaveBlock* b) {
    return reinterpret_cast<uint8_t*>(b) + kSaveHeader;
}

// Copies through memcpy because a record with an odd count leaves the next one at an odd address,
// where a direct 16-bit access would be undefined.
void Put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
uint16_t Get16(const uint8_t* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

SegStage& SegStageGet() {
    return g_stage;
}

// Forgets the row locks and the free list without releasing them, so it belongs at the start of a
// page, when nothing is held. At 300 dpi min_char_height becomes 10, at 200 dpi it becomes 6.
void SegStageReset(uint16_t y_dpi) {
    SegStage& s = g_stage;
    s.min_char_height = y_dpi < 100 ? 10 : static_cast<uint16_t>(y_dpi * 10 / 300);
    s.draft_merge_gap = 2;
    s.baseline_flag = 0;
    s.free_words = nullptr;
    s.split_flag = 0;
    s.split_sticky = 0;
    s.draft_fixed_count = 0;
    s.cut_gap_estimate = 2;
    s.line_locked = false;
    // Band 0 is a real band, so -1 has to stand for no band held.
    s.band_locked = -1;
}

// --- rows ----------------------------------------------------------------------

Status SegLineRowsLock(int32_t top, int32_t bottom) {
    SegStage& s = g_stage;
    SegRowRelease();
    // Only the flag is cleared, not a lock behind it, so a range held from before has to be given
    // back with SegLineRowsUnlock first.
    s.line_locked = false;
    ImageRecord* image = s.image;
    top = std::max<int32_t>(top, 0);
    bottom = std::min<int32_t>(bottom, int32_t{image->height} - 1);
    if (bottom < top) {
        return kOk;
    }
    int32_t rpb = image->rows_per_band;
    // A range that touches three or more bands is not locked as a whole. With 64 rows per band,
    // rows 60 to 127 touch bands 0 and 1 and are locked; rows 60 to 130 reach band 2, and SegRow
    // then takes the bands one at a time.
    if (top / rpb + 1 < bottom / rpb) {
        return kOk;  // read band by band
    }
    ImageRect rect{0, static_cast<int16_t>(top), static_cast<int16_t>(image->width),
                   static_cast<int16_t>(bottom + 1)};
    // ImageRectLock gets the rectangle by address, so the second try starts from a copy that the
    // first has not seen.
    ImageRect again = rect;
    Status st = ImageRectLock(image, &rect);
    if (st == kMemDiscarded) {
        st = ImageRectLock(image, &again);
    }
    if (st != kOk) {
        return st;
    }
    s.line_locked = true;
    s.line_top = top;
    s.line_bottom = bottom;
    return kOk;
}

void SegLineRowsUnlock() {
    SegStage& s = g_stage;
    SegRowRelease();
    if (s.line_locked) {
        ImageRect rect{0, static_cast<int16_t>(s.line_top), static_cast<int16_t>(s.image->width),
                       static_cast<int16_t>(s.line_bottom + 1)};
        ImageRectUnlock(s.image, &rect);
        s.line_locked = false;
    }
}

void SegRowRelease() {
    SegStage& s = g_stage;
    if (s.band_locked >= 0 && s.image != nullptr) {
        ImageBandUnlock(s.image, static_cast<uint16_t>(s.band_locked));
    }
    s.band_locked = -1;
}

// Answers the first byte of row y. Outside the locked range the pointer holds only until a call
// for a row in another band, which releases the band held now. *st is written on failure alone, so
// the caller sets it to kOk beforehand.
uint8_t* SegRow(int32_t y, Status* st) {
    SegStage& s = g_stage;
    ImageRecord* image = s.image;
    if (y < 0 || y >= image->height) {
        *st = kImageBandRange;
        return nullptr;
    }
    auto band = static_cast<int32_t>(y / image->rows_per_band);
    bool held = (s.line_locked && y >= s.line_top && y <= s.line_bottom) || band == s.band_locked;
    if (!held) {
        SegRowRelease();
        Status lk = ImageBandLock(image, static_cast<uint16_t>(band));
        if (lk == kMemDiscarded) {
            // A dropped band of an image without a file comes back white.
            lk = kOk;
        }
        if (lk != kOk) {
            *st = lk;
            return nullptr;
        }
        s.band_locked = band;
    }
    ImageBand* b = image->bands[band];
    if (b == nullptr || b->data == nullptr) {
        *st = kImageNoBand;
        return nullptr;
    }
    return b->data + static_cast<uint32_t>(y - b->first_row) * image->bytes_per_row;
}

// --- records --------------------------------------------------------------------

void* SegRecordAlloc(uint32_t size, Status* st) {
    void* p = nullptr;
    *st = MemHeapAlloc(g_stage.record_heap, size, &p);
    // A heap that reports kOk without an address is turned into kMemOutOfMemory, so a null result
    // comes with a failing status.
    if (*st != kOk || p == nullptr) {
        if (*st == kOk) {
            *st = kMemOutOfMemory;
        }
        return nullptr;
    }
    std::memset(p, 0, size);
    return p;
}

void SegRecordFree(void* p, uint32_t size) {
    if (p != nullptr) {
        MemHeapFree(g_stage.record_heap, p, size);
    }
}

// A request for 0 bytes takes 1, and SegBitmapFree counts the same way, so the size given back
// equals the size taken.
uint8_t* SegBitmapAlloc(uint32_t bytes, Status* st) {
    void* p = nullptr;
    *st = MemHeapAlloc(g_stage.bitmap_heap, bytes == 0 ? 1 : bytes, &p);
    if (*st != kOk || p == nullptr) {
        if (*st == kOk) {
            *st = kMemOutOfMemory;
        }
        return nullptr;
    }
    std::memset(p, 0, bytes);
    return static_cast<uint8_t*>(p);
}

void SegBitmapFree(uint8_t* bitmap, uint32_t bytes) {
    if (bitmap != nullptr) {
        MemHeapFree(g_stage.bitmap_heap, bitmap, bytes == 0 ? 1 : bytes);
    }
}

void GlyphFree(GlyphRecord* g) {
    if (g == nullptr) {
        return;
    }
    // Neighbouring glyphs may share one bitmap, and the last of them frees it: with A and B on the
    // same bitmap, freeing A leaves it alone and freeing B releases it. The test reads the next
    // glyph, so that one must still exist; lists are therefore freed from the front.
    if (g->bitmap != nullptr && (g->next == nullptr || g->next->bitmap != g->bitmap)) {
        SegBitmapFree(g->bitmap, GlyphBitmapBytes(g));
    }
    SegRecordFree(g, sizeof(GlyphRecord));
}

void GlyphsFree(GlyphRecord* first) {
    while (first != nullptr) {
        GlyphRecord* next = first->next;
        GlyphFree(first);
        first = next;
    }
}

// Glyphs go back to the heap, word records only to the free list. The next pointer is read first
// because LineRecordRecycle reuses that field.
void LineRecordsFree(WordRecord* first) {
    while (first != nullptr) {
        WordRecord* next = first->next;
        GlyphsFree(first->first_glyph);
        first->first_glyph = nullptr;
        LineRecordRecycle(first);
        first = next;
    }
}

WordRecord* LineRecordNew(Status* st) {
    SegStage& s = g_stage;
    if (s.free_words != nullptr) {
        WordRecord* r = s.free_words;
        s.free_words = r->next;
        std::memset(r, 0, sizeof *r);
        *st = kOk;
        return r;
    }
    return SegRecordNew<WordRecord>(st);
}

// The record's glyphs are not freed here; the caller frees them or moves them to another record
// first.
void LineRecordRecycle(WordRecord* r) {
    if (r != nullptr) {
        r->next = g_stage.free_words;
        g_stage.free_words = r;
    }
}

// Takes over the template's attributes but not its glyphs, rectangle or links. A null template
// gives a blank record.
WordRecord* WordRecordNewLike(const WordRecord* tmpl) {
    Status st = kOk;
    WordRecord* w = LineRecordNew(&st);
    if (w == nullptr) {
        return nullptr;
    }
    if (tmpl != nullptr) {
        w->font_id = tmpl->font_id;
        w->flags = tmpl->flags;
        w->high_size = tmpl->high_size;
        w->low_size = tmpl->low_size;
        w->join_field = tmpl->join_field;
    }
    return w;
}

// Left comes from the first glyph and right from the last, while top and bottom are taken over the
// whole list. With glyphs at columns 10 to 40 and 20 to 30 the box ends at 30;
// WordBoundsFromGlyphs would give 40.
void GlyphListBox(QelRect* out, const GlyphRecord* first) {
    if (first == nullptr) {
        *out = QelRect{0, 0, 0, 0};
        return;
    }
    QelRect r = first->rect;
    const GlyphRecord* last = first;
    for (const GlyphRecord* g = first; g != nullptr; g = g->next) {
        r.top = std::min(r.top, g->rect.top);
        r.bottom = std::max(r.bottom, g->rect.bottom);
        last = g;
    }
    r.left = first->rect.left;
    r.right = last->rect.right;
    *out = r;
}

void GlyphLinksRebuild(GlyphRecord* first) {
    GlyphRecord* prev = nullptr;
    for (GlyphRecord* g = first; g != nullptr; g = g->next) {
        g->prev = prev;
        prev = g;
    }
}

uint16_t GlyphCount(const GlyphRecord* first) {
    uint16_t n = 0;
    for (const GlyphRecord* g = first; g != nullptr; g = g->next) {
        ++n;
    }
    return n;
}

// Brings count, rectangle and previous links into step after the glyph list has changed. Without
// glyphs the count becomes 0 and the old rectangle stays.
void WordBoundsFromGlyphs(WordRecord* w) {
    w->glyph_count = GlyphCount(w->first_glyph);
    if (w->first_glyph == nullptr) {
        return;
    }
    QelRect r = w->first_glyph->rect;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        r.left = std::min(r.left, g->rect.left);
        r.top = std::min(r.top, g->rect.top);
        r.right = std::max(r.right, g->rect.right);
        r.bottom = std::max(r.bottom, g->rect.bottom);
    }
    w->rect = r;
    GlyphLinksRebuild(w->first_glyph);
}

// Joins the rectangles of the words, so their own bounds must be current. A line without words
// keeps its old rectangle.
void LineBoundsFromWords(RELine* line) {
    uint16_t n = 0;
    bool any = false;
    QelRect r{};
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        ++n;
        if (!any) {
            r = w->rect;
            any = true;
            continue;
        }
        r.left = std::min(r.left, w->rect.left);
        r.top = std::min(r.top, w->rect.top);
        r.right = std::max(r.right, w->rect.right);
        r.bottom = std::max(r.bottom, w->rect.bottom);
    }
    line->word_count = n;
    if (any) {
        line->rect = r;
    }
}

void MemZero(void* address, uint32_t n) {
    std::memset(address, 0, n);
}

void LineRecordsReject(WordRecord* records) {
    for (WordRecord* r = records; r != nullptr; r = r->next) {
        for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
            g->code = kGlyphReject;
        }
    }
}

// --- save chains ------------------------------------------------------------------

Status SaveBlockNew(SaveBlock** out) {
    *out = nullptr;
    MemHandleId id = 0;
    Status st = MemHandleAlloc(0, kMemKeep, kSaveBlockBytes, &id);
    if (st != kOk) {
        return st;
    }
    void* address = nullptr;
    // The block stays locked from here until SaveChainFree, because the chain is linked by plain
    // addresses.
    st = MemHandleLock(id, kSaveBlockBytes, &address);
    // kMemDiscarded is no failure when an address came with it, since the block is filled afresh
    // below. Without an address it still counts as a lock, to be undone before the handle is
    // freed.
    if ((st != kOk && st != kMemDiscarded) || address == nullptr) {
        if (st == kMemDiscarded) {
            MemHandleUnlock(id);
        }
        MemHandleFree(id);
        return st != kOk ? st : kMemOutOfMemory;
    }
    auto* b = static_cast<SaveBlock*>(address);
    b->handle = id;
    b->next = nullptr;
    b->used = 0;
    Put16(SaveData(b), kSaveEnd);
    *out = b;
    return kOk;
}

void SaveChainFree(SaveBlock* first) {
    while (first != nullptr) {
        SaveBlock* next = first->next;
        MemHandleId id = first->handle;
        MemHandleUnlock(id);
        MemHandleFree(id);
        first = next;
    }
}

// Writes one record (column, first row, count, bytes); the caller has the
// bytes in `bytes`. A record longer than a block holds is split by rows.
// Answers false when a new block was needed and could not be had.
bool SaveRecordWrite(SaveBlock** current, uint16_t column, uint16_t row, uint16_t count,
                     const uint8_t* bytes) {
    // *current must be the last block of the chain, as its next link is overwritten, and it moves
    // on with each new block; the caller keeps the first block itself. After a false answer the
    // rows already written stay in the chain.
    while (count > 0) {
        SaveBlock* b = *current;
        uint32_t free_bytes = kSaveRoom - b->used;
        // A record needs 8 bytes beyond its data: 6 for column, row and count, and 2 for the end
        // mark, which used does not count.
        uint32_t fit = free_bytes >= 8 ? free_bytes - 8 : 0;
        if (fit == 0) {
            SaveBlock* fresh = nullptr;
            if (SaveBlockNew(&fresh) != kOk) {
                return false;
            }
            b->next = fresh;
            *current = fresh;
            continue;
        }
        if (fit < count && b->used != 0 && count <= kSaveRoom - 8) {
            // Whole records go into one block when one can hold them.
            SaveBlock* fresh = nullptr;
            if (SaveBlockNew(&fresh) != kOk) {
                return false;
            }
            b->next = fresh;
            *current = fresh;
            continue;
        }
        // If a block had room for 1000 bytes and 200 were used, a count of 1500 would write 792
        // rows here, find no room on the next turn and put the remaining 708 in a new block.
        auto k = static_cast<uint16_t>(std::min<uint32_t>(count, fit));
        uint8_t* p = SaveData(b) + b->used;
        Put16(p, column);
        Put16(p + 2, row);
        Put16(p + 4, k);
        std::memcpy(p + 6, bytes, k);
        b->used = static_cast<uint16_t>(b->used + 6 + k);
        Put16(SaveData(b) + b->used, kSaveEnd);
        row = static_cast<uint16_t>(row + k);
        bytes += k;
        count = static_cast<uint16_t>(count - k);
    }
    return true;
}

// Writes the saved bytes back into the image and leaves the chain as one empty block, ready for
// new records. The later blocks are freed, so a write pointer to one of them must be set back to
// the first.
void MaskedInkRestore(SaveBlock* first) {
    if (first == nullptr) {
        return;
    }
    for (SaveBlock* b = first; b != nullptr; b = b->next) {
        const uint8_t* p = SaveData(b);
        const uint8_t* end = p + b->used;
        while (p < end && Get16(p) != kSaveEnd) {
            uint16_t column = Get16(p);
            uint16_t row = Get16(p + 2);
            uint16_t count = Get16(p + 4);
            const uint8_t* bytes = p + 6;
            for (uint16_t i = 0; i < count; ++i) {
                Status st = kOk;
                // A row that cannot be had is passed over, and the restoring goes on with the
                // next.
                uint8_t* r = SegRow(row + i, &st);
                if (r != nullptr && column < g_stage.image->bytes_per_row) {
                    r[column] = bytes[i];
                }
            }
            p += 6 + count;
        }
    }
    SaveChainFree(first->next);
    first->next = nullptr;
    first->used = 0;
    Put16(SaveData(first), kSaveEnd);
}

}  // namespace qel
