// The segmentation driver and the building of blocks and lines.
#include "analysis/segment_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/layout_geometry.h"
#include "analysis/locate_phases.h"
#include "analysis/segment_general.h"
#include "analysis/segment_lines.h"
#include "analysis/segment_words.h"
#include "analysis/zone.h"
#include "foundation/image.h"
#include "foundation/progress.h"

namespace qel {

// Takes the located lines of a page through segmentation, from glyph records to blocks, lines and
// words. PageSegmentBegin makes the two heaps and lists the lines of the text zones twice, in zone
// order and by top edge. PageSegmentStep, called until it answers kSegDone, cuts the lines into
// records from the top down and then gathers the records of a zone into a block. PageSegmentEnd
// turns the records into lines and words and hands over the page; PageSegmentAbandon drops
// everything instead. The stage is shared, so each of these calls loads its context into it.
struct SegLineEntry {
    LayoutNode* line;
    const Zone* zone;
    WordRecord* records;
    SegLineEntry* next_sorted;
    SegLineEntry* next;  // zone order
};

namespace {

constexpr uint16_t kZonePictureBit = 0x4000;
constexpr int32_t kManySpecks = 100;
constexpr int32_t kBaselineDpi = 250;

// Only the page, image, heaps and save chains are loaded; the remaining stage values, such as the
// free list, carry over from call to call.
void StageFromContext(const PageSegmentContext* c) {
    SegStage& s = SegStageGet();
    s.page = c->page;
    s.image = c->image;
    s.record_heap = c->record_heap;
    s.bitmap_heap = c->bitmap_heap;
    s.save[0] = c->save[0];
    s.save[1] = c->save[1];
}

uint16_t BlockFlagsFromZone(uint16_t state) {
    uint16_t f = 0;
    if ((state & kZonePictureRegion) != 0) {
        f |= kREBlockPicture;
    }
    if ((state & kZoneGraphicLeft) != 0) {
        f |= kREBlockGraphicLeft;
    }
    if ((state & kZoneGraphicRight) != 0) {
        f |= kREBlockGraphicRight;
    }
    if ((state & kZoneGraphicAbove) != 0) {
        f |= kREBlockGraphicAbove;
    }
    if ((state & kZoneGraphicBelow) != 0) {
        f |= kREBlockGraphicBelow;
    }
    // This bit has an effect in the driver itself: REBlockBuild cuts the records of a clipped
    // block at the zone's edges.
    if ((state & kZoneCallerA) != 0) {
        f |= kREBlockClipped;
    }
    if ((state & kZoneCallerB) != 0) {
        f |= kREBlockNested;
    }
    if ((state & kZoneMarked) != 0) {
        f |= kREBlockMarked;
    }
    return f;
}

// The line records clipped to the zone's left and right edges (pixels).
WordRecord* LineClipToZone(WordRecord* records, int32_t left, int32_t right) {
    WordRecord** link = &records;
    while (*link != nullptr) {
        WordRecord* r = *link;
        // Glyphs are kept or dropped whole. For a zone from 100 to 500, a glyph at 90 to 100 goes,
        // one at 95 to 105 stays and one starting at 500 goes.
        while (r->first_glyph != nullptr && r->first_glyph->rect.right <= left) {
            GlyphRecord* g = r->first_glyph;
            r->first_glyph = g->next;
            g->next = nullptr;
            GlyphFree(g);
        }
        GlyphRecord** glink = &r->first_glyph;
        // The first glyph that starts at or past the right edge takes the rest of the list with
        // it, which relies on the glyphs standing in order of their left edges.
        while (*glink != nullptr && (*glink)->rect.left < right) {
            glink = &(*glink)->next;
        }
        GlyphsFree(*glink);
        *glink = nullptr;
        // A record left without glyphs is unlinked and recycled; link stays where it is, since it
        // already names the next record.
        if (r->first_glyph == nullptr) {
            *link = r->next;
            LineRecordRecycle(r);
            continue;
        }
        uint16_t keep = r->flags;
        WordBoundsFromGlyphs(r);
        r->flags = keep;
        link = &r->next;
    }
    return records;
}

// The 27-bin histogram of line heights (rows) from 9 to 99.
void HeightHistogram(int32_t* bins, const LayoutNode* line) {
    int32_t h = NodeHeight(line);
    if (h < 9 || h > 99) {
        return;
    }
    // A line counts in its own bin and in both neighbours, so heights a few rows apart pile up
    // together: 30 rows give 30 / 4 = 7 and fill bins 6, 7 and 8. Heights from 9 to 99 reach bins
    // 1 to 25.
    for (int32_t k = h / 4 - 1; k <= h / 4 + 1; ++k) {
        if (k >= 0 && k < 27) {
            ++bins[k];
        }
    }
}

// On a tie the lower bin wins, and an empty histogram gives 0.
int32_t FirstHighest(const int32_t* bins, int32_t upto) {
    int32_t p = 0;
    for (int32_t i = 1; i <= upto; ++i) {
        if (bins[i] > bins[p]) {
            p = i;
        }
    }
    return p;
}

// The bin number times 4 is the height at which the bin begins, which is how LineHeightFlagsSet
// turns the answer into a limit in rows.
int32_t FirstEmptyAbove(const int32_t* bins, int32_t p) {
    for (int32_t i = p + 1; i < 27; ++i) {
        if (bins[i] == 0) {
            return i;
        }
    }
    return 25;
}

bool IsTextZone(const Zone* z) {
    return (z->state & kZonePictureBit) == 0;
}

}  // namespace

// Sets kLineGeneralPath on lines that LineSegment, outside its draft path, sends straight to the
// general method; the flag is never cleared here. Words that share columns mark a line outright.
// Then heights decide, first against the whole page and, if that gives no firm answer, zone by
// zone.
void LineHeightFlagsSet(LayoutContext* layout) {
    // Overlap rule.
    for (Zone* z = layout->zones; z != nullptr; z = z->next) {
        for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
            for (LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
                for (LayoutNode* v = w->next; v != nullptr; v = v->next) {
                    // Equality counts, so words whose edges merely meet at one column overlap too.
                    if (v->left <= w->right && v->right >= w->left) {
                        l->flags |= kLineGeneralPath;
                    }
                }
            }
        }
    }
    // Page rule.
    int32_t bins[27] = {};
    int32_t lines = 0;
    for (Zone* z = layout->zones; z != nullptr; z = z->next) {
        for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
            HeightHistogram(bins, l);
            ++lines;
        }
    }
    bool answered = false;
    int32_t p = FirstHighest(bins, 24);
    if (bins[p] >= 4) {
        // The window reaches 2 bins to each side for peaks below bin 9 and a third of the peak's
        // number from there on: bin 12 gives 4.
        int32_t w = p / 3 < 3 ? 2 : p / 3;
        int32_t sum = 0;
        for (int32_t i = std::max(p - w, 0); i <= std::min(p + w, 24); ++i) {
            sum += bins[i];
        }
        // A line adds 3 counts, so 2.7 per line asks for nine tenths of them inside the window.
        // With 100 lines of 30 rows, bins 6, 7 and 8 hold 100 each, the peak is bin 6, and the
        // window from 4 to 8 holds 300, which is not below 270.
        if (!(lines * 27 / 10 > sum)) {
            // In the same example the first empty bin above 6 is 9, so the limit is 36 and lines
            // of 37 rows or more are marked.
            int32_t limit = std::min(FirstEmptyAbove(bins, p) * 4, 320);
            answered = true;
            for (Zone* z = layout->zones; z != nullptr && answered; z = z->next) {
                for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
                    if (NodeHeight(l) - 1 >= limit) {
                        l->flags |= kLineGeneralPath;
                    } else if ((l->flags & kLineGeneralPath) != 0) {
                        // A line of ordinary height that the overlap rule has marked casts doubt
                        // on the page's answer, so the zone rule runs as well. Marks set up to
                        // here stay.
                        answered = false;
                    }
                }
            }
        }
    }
    if (answered) {
        return;
    }
    // Zone rule.
    for (Zone* z = layout->zones; z != nullptr; z = z->next) {
        int32_t zb[27] = {};
        for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
            HeightHistogram(zb, l);
        }
        int32_t zp = FirstHighest(zb, 26);
        // Three lines of one height give a peak of 3 and fail this test, so a zone that small goes
        // to the general method whole.
        bool ok = zb[zp] > 3;
        // Walking down from p - 1: a filled bin at or below p / 2 after an
        // empty run means two populations of heights.
        bool seen_empty = false;
        // With the peak at bin 12, an empty bin 9 and a filled bin 5 fail the zone, as 5 is not
        // above 12 / 2; a filled bin 7 alone would pass.
        for (int32_t i = zp - 1; i >= 0 && ok; --i) {
            if (zb[i] == 0) {
                seen_empty = true;
            } else if (seen_empty && i <= zp / 2) {
                ok = false;
            }
        }
        int32_t e = FirstEmptyAbove(zb, zp);
        // The heights must also end soon above the peak: for a peak at bin 6 the first empty bin
        // may be 12 at the latest.
        ok = ok && e <= 2 * zp;
        bool all = !ok;
        if (ok) {
            int32_t limit = std::min(e * 4, 320);
            for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
                if (NodeHeight(l) - 1 >= limit) {
                    l->flags |= kLineGeneralPath;
                } else if ((l->flags & kLineGeneralPath) != 0) {
                    // One marked line of ordinary height is enough to mark the whole zone.
                    all = true;
                }
            }
        }
        if (all) {
            for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
                l->flags |= kLineGeneralPath;
            }
        }
    }
}

// The page record lies in its own record heap, so both heap ids are read before anything is
// destroyed. The second heap is destroyed even if the first fails, and the first failure is the
// one reported.
Status REPageDestroy(REPage* page) {
    if (page == nullptr) {
        return kOk;
    }
    MemHeapId bitmap = static_cast<MemHeapId>(page->bitmap_heap);
    MemHeapId record = static_cast<MemHeapId>(page->record_heap);
    Status a = MemHeapDestroy(bitmap);
    Status b = MemHeapDestroy(record);
    return a != kOk ? a : b;
}

Status PageSegmentBegin(LayoutContext* layout, ImageRecord* image, uint16_t mode,
                        PageSegmentContext** out) {
    *out = nullptr;
    MemHeapId record = 0;
    MemHeapId bitmap = 0;
    Status st = MemHeapCreate(kHeapZeroFill, kSegHeapFirst, kSegHeapGrow, &record);
    if (st != kOk) {
        return st;
    }
    st = MemHeapCreate(kHeapZeroFill, kSegHeapFirst, kSegHeapGrow, &bitmap);
    if (st != kOk) {
        MemHeapDestroy(record);
        return st;
    }
    REPage* page = nullptr;
    st = MemHeapAllocRecord(record, &page);
    void* pool = nullptr;
    if (st == kOk) {
        st = MemHeapAlloc(record, kAltPoolBytes, &pool);
    }
    PageSegmentContext* c = nullptr;
    if (st == kOk) {
        std::memset(pool, 0, kAltPoolBytes);
        st = MemHeapAllocRecord(record, &c);
    }
    // Up to here a failure undoes both heaps and leaves *out null. Once *out is set, a failing
    // return leaves the context with the caller, to be dropped by PageSegmentAbandon.
    if (st != kOk) {
        MemHeapDestroy(bitmap);
        MemHeapDestroy(record);
        return st;
    }
    page->bitmap_heap = bitmap;
    page->record_heap = record;
    page->alt_pool = static_cast<uint8_t*>(pool);
    page->x_dpi = image->x_dpi;
    page->y_dpi = image->y_dpi;
    c->page = page;
    c->image = image;
    c->record_heap = record;
    c->bitmap_heap = bitmap;
    c->mode = mode;
    c->layout = layout;
    *out = c;
    if (ScratchMark(nullptr, &c->mark) != kOk) {
        c->mark = nullptr;
    }
    for (SaveBlock*& b : c->save) {
        st = SaveBlockNew(&b);
        if (st != kOk) {
            return st;
        }
    }
    // The wipe comes first because it would clear the pointers that StageFromContext loads, and
    // the loop below already allocates from the stage's record heap.
    SegStageGet() = SegStage{};
    StageFromContext(c);
    SegStageReset(image->y_dpi);
    // The located lines of the text zones, by top edge; among equal tops the
    // line met later comes first.
    SegLineEntry** tail = &c->lines;
    for (const Zone* z = layout->zones; z != nullptr; z = z->next) {
        if (!IsTextZone(z)) {
            continue;
        }
        for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
            SegLineEntry* e = SegRecordNew<SegLineEntry>(&st);
            if (e == nullptr) {
                return st;
            }
            e->line = l;
            e->zone = z;
            *tail = e;
            // This list keeps the lines of a zone together, which PageSegmentStep needs when it
            // gathers a zone's records.
            tail = &e->next;
            SegLineEntry** link = &c->next_line;
            while (*link != nullptr && (*link)->line->top < l->top) {
                link = &(*link)->next_sorted;
            }
            e->next_sorted = *link;
            *link = e;
            ++c->line_total;
        }
    }
    // Has to be done before the first PageSegmentStep, as LineSegment chooses its method by the
    // flag set here.
    LineHeightFlagsSet(layout);
    ProgressEventPost(kProgressSegmentStart, c, nullptr);
    return kOk;
}

// A line marked for the general method goes there directly. Others try the projection method first
// and fall back on the general one when the result is empty or LineNeedsGeneralPath objects.
Status LineSegment(const LayoutNode* line, uint16_t mode, WordRecord** out) {
    *out = nullptr;
    SegStage& s = SegStageGet();
    Status st = kOk;
    // Draft lines up to 320 rows tall stay with the projection method whatever it finds; taller
    // ones go the way of the other modes.
    if (mode == kSegDraft && line->bottom - line->top < 321) {
        st = LineSegmentProjection(line, mode, out);
        if (st == kOk && s.split_flag != 0) {
            st = LineWordsRecheck(out);
        }
        return st;
    }
    if ((line->flags & kLineGeneralPath) != 0) {
        st = LineSegmentGeneral(line, out);
    } else {
        st = LineSegmentProjection(line, mode, out);
        bool redo = st == kSegNothingLeft;
        if (st == kOk && LineNeedsGeneralPath(*out) != 0) {
            // The records of the first attempt are given back before the general method fills *out
            // anew.
            LineRecordsFree(*out);
            *out = nullptr;
            redo = true;
        }
        if (st == kOk && !redo) {
            for (GlyphRecord* g = (*out)->first_glyph; g != nullptr; g = g->next) {
                if (g->code != kGlyphStacked) {
                    g->code = 0;
                }
            }
        }
        // Also reached when the projection method found nothing, so st is replaced by the general
        // method's answer.
        if (redo) {
            st = LineSegmentGeneral(line, out);
        }
    }
    if (st != kOk) {
        return st;
    }
    LineUnderbarsStrip(*out);
    WordRecord* r0 = *out;
    // With a first record ending at 230, a second one starting at 230 is checked and one starting
    // at 231 is not.
    if (r0 != nullptr && r0->next != nullptr && r0->next->rect.top <= r0->rect.bottom) {
        st = LineRecordsStackCheck(out);
        if (st != kOk) {
            LineRecordsFree(*out);
            *out = nullptr;
            return st;
        }
    }
    // The mark travels on the first record because no line exists yet; RELinesBuild moves it to
    // the line.
    if ((line->flags & kLocatedLineBoxed) != 0 && *out != nullptr) {
        (*out)->flags |= kRecordBoxedLine;
    }
    return kOk;
}

// Takes over the records: on failure they are freed here, and on success they hang on a chain
// entry until RELinesBuild makes lines of them. No records, or none left after clipping, give kOk
// and no block.
Status REBlockBuild(PageSegmentContext* c, const Zone* zone, WordRecord* records) {
    if (records == nullptr) {
        return kOk;
    }
    Status st = kOk;
    auto* b = SegRecordNew<REBlock>(&st);
    if (b == nullptr) {
        LineRecordsFree(records);
        return st;
    }
    b->flags = BlockFlagsFromZone(zone->state);
    if ((b->flags & kREBlockClipped) != 0) {
        records = LineClipToZone(records, zone->left, zone->right);
        if (records == nullptr) {
            return kOk;  // the block stays in the heap unused
        }
    }
    auto* chain = SegRecordNew<SegBlockChain>(&st);
    if (chain == nullptr) {
        LineRecordsFree(records);
        return st;
    }
    b->rect = records->rect;
    for (const WordRecord* r = records; r != nullptr; r = r->next) {
        b->rect.left = std::min(b->rect.left, r->rect.left);
        b->rect.top = std::min(b->rect.top, r->rect.top);
        b->rect.right = std::max(b->rect.right, r->rect.right);
        b->rect.bottom = std::max(b->rect.bottom, r->rect.bottom);
    }
    chain->block = b;
    chain->records = records;
    // Chain entries and blocks are both added at the end, so they keep the order in which
    // PageSegmentStep walks the zones.
    if (c->last_chain != nullptr) {
        c->last_chain->next = chain;
    } else {
        c->chains = chain;
    }
    c->last_chain = chain;
    if (c->last_block != nullptr) {
        c->last_block->next = b;
    } else {
        c->first_block = b;
    }
    c->last_block = b;
    return kOk;
}

// Answers kOk while lines remain, so that the caller can act between batches, and kSegDone once
// the blocks are built; further calls then answer kSegDone at once.
Status PageSegmentStep(PageSegmentContext* c) {
    StageFromContext(c);
    if (c->blocks_built) {
        return kSegDone;
    }
    int32_t batch_end = c->lines_done + kSegLinesPerStep;
    while (c->next_line != nullptr && c->lines_done < batch_end) {
        SegLineEntry* e = c->next_line;
        WordRecord* records = nullptr;
        Status st = LineSegment(e->line, c->mode, &records);
        // The line is counted and left behind before its status is looked at, so one that failed
        // or came out empty is not tried twice.
        ++c->lines_done;
        c->next_line = e->next_sorted;
        if (st == kSegNothingLeft) {
            continue;
        }
        if (st != kOk) {
            return st;
        }
        e->records = records;
    }
    if (c->next_line != nullptr) {
        // With 30 of 120 lines done the event carries 0.25. The call that finishes the last line
        // posts no fraction and goes straight on to the blocks.
        double fraction = c->line_total > 0 ? static_cast<double>(c->lines_done) / c->line_total : 1.0;
        ProgressEventPost(kProgressSegmentFraction, c, &fraction);
        return kOk;
    }
    // Every zone's line records, in the zone's line order, make its block.
    SegLineEntry* e = c->lines;
    while (e != nullptr) {
        const Zone* zone = e->zone;
        WordRecord* head = nullptr;
        WordRecord** tail = &head;
        // Links each line's records behind the last while the zone stays the same. Lines that gave
        // 2, 0 and 1 records make one chain of 3, since an empty list leaves tail in place. The
        // entry gives up its pointer because the records now belong to the chain.
        for (; e != nullptr && e->zone == zone; e = e->next) {
            *tail = e->records;
            e->records = nullptr;
            while (*tail != nullptr) {
                tail = &(*tail)->next;
            }
        }
        Status st = REBlockBuild(c, zone, head);
        if (st != kOk) {
            return st;
        }
    }
    c->blocks_built = true;
    return kSegDone;
}

// Makes one line of each record; words are cut later. The chain entries give their records away,
// so a step that reaches the records by chain has to run earlier.
Status RELinesBuild(PageSegmentContext* c) {
    REPage* page = c->page;
    page->first_block = nullptr;
    REBlock** tail = &page->first_block;
    uint16_t blocks = 0;
    Status st = kOk;
    for (SegBlockChain* ch = c->chains; ch != nullptr; ch = ch->next) {
        REBlock* b = ch->block;
        b->next = nullptr;
        // A block whose records have gone since it was built is left out of the page and of the
        // count.
        if (ch->records == nullptr) {
            continue;
        }
        RELine* first = nullptr;
        RELine** ltail = &first;
        uint16_t n = 0;
        WordRecord* r = ch->records;
        while (r != nullptr) {
            WordRecord* next = r->next;
            auto* line = SegRecordNew<RELine>(&st);
            if (line == nullptr) {
                return st;
            }
            r->next = nullptr;
            line->first_word = r;
            line->rect = r->rect;
            // From here on the line carries the mark, which keeps it out of CollinearLinesJoin.
            if ((r->flags & kRecordBoxedLine) != 0) {
                line->flags |= kRELineBoxed;
                r->flags &= static_cast<uint16_t>(~kRecordBoxedLine);
            }
            *ltail = line;
            ltail = &line->next;
            ++n;
            r = next;
        }
        ch->records = nullptr;
        b->first_line = first;
        b->line_count = n;
        *tail = b;
        tail = &b->next;
        ++blocks;
    }
    page->block_count = blocks;
    c->first_block = page->first_block;
    return kOk;
}

namespace {

// The box of a line record's letters: its glyphs at least half as tall as
// its tallest (the points, quotes and accents that a line broken at a
// raised mark may hand to its other part left out); empty (right <= left)
// without glyphs.
QelRect RecordLettersBox(const WordRecord* r) {
    int32_t tallest = 0;
    for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
        tallest = std::max<int32_t>(tallest, g->rect.bottom - g->rect.top);
    }
    QelRect box{};
    bool any = false;
    for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
        // With a tallest glyph of 30 rows, one of 15 counts and one of 14 does not.
        if (2 * (g->rect.bottom - g->rect.top) < tallest) {
            continue;
        }
        if (!any) {
            box = g->rect;
            any = true;
        } else {
            RectUnion(&box, &g->rect);
        }
    }
    return box;
}

// Whether the letters of a and b lie on one printed line, side by side.
bool LettersCollinear(const QelRect& a, const QelRect& b) {
    const int32_t ha = a.bottom - a.top;
    const int32_t hb = b.bottom - b.top;
    if (ha <= 0 || hb <= 0 || a.right <= a.left || b.right <= b.left) {
        return false;
    }
    const int32_t low = std::min(ha, hb);
    const int32_t rows = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const int32_t across = std::min(a.right, b.right) - std::max(a.left, b.left);
    // Heights may differ by a factor of 2, two thirds of the lower height must be shared rows, and
    // shared columns may not exceed that height. Boxes at rows 200 to 230 and 205 to 230, columns
    // 100 to 400 and 420 to 600, pass: low is 25, rows is 25 and across is -20. The last tests
    // refuse a box lying within the other's columns.
    return 2 * low >= std::max(ha, hb) && 3 * rows >= 2 * low && across <= low &&
           a.left != b.left && a.right != b.right && (a.left < b.left) == (a.right < b.right);
}

bool LineOfOneRecord(const RELine* l) {
    return l->first_word != nullptr && l->first_word->next == nullptr &&
           (l->flags & kRELineBoxed) == 0 && l->first_word->first_glyph != nullptr;
}

}  // namespace

// Joins a line with the one after it in the list for as long as their letters stand side by side,
// so three parts in a row end up in the first. The letters are measured anew on each turn, since a
// join changes them.
uint16_t CollinearLinesJoin(REBlock* block) {
    uint16_t joins = 0;
    if (block == nullptr) {
        return 0;
    }
    for (RELine* a = block->first_line; a != nullptr; a = a->next) {
        while (a->next != nullptr && LineOfOneRecord(a) && LineOfOneRecord(a->next) &&
               LettersCollinear(RecordLettersBox(a->first_word),
                                RecordLettersBox(a->next->first_word))) {
            RELine* b = a->next;
            WordRecord* o = a->first_word;
            WordRecord* r = b->first_word;
            // r is recycled below with its glyphs left alone, as they belong to o after this call.
            GlyphsInsertMerging(o, r);
            const uint16_t keep = o->flags;
            WordBoundsFromGlyphs(o);
            o->flags = keep;
            RectUnion(&a->rect, &b->rect);
            a->next = b->next;
            b->next = nullptr;
            b->first_word = nullptr;
            LineRecordRecycle(r);
            if (block->line_count > 0) {
                --block->line_count;
            }
            ++joins;
        }
    }
    return joins;
}

// Answers 1 when glyphs tend to end at one level in their lines, otherwise 0. In a record the most
// frequent distance from glyph bottom to record bottom is taken as the level; glyphs at it count
// as on, the other counted ones as off.
uint16_t BaselineConsistency(REPage* page) {
    // The score is a signed ratio: 90 on and 10 off give 9, 10 on and 90 off give -9.
    auto score = [](int32_t on, int32_t off) -> int32_t {
        if (off == 0) {
            return 10;
        }
        if (on == 0) {
            return -10;
        }
        return on >= off ? on / off : -(off / on);
    };
    int32_t page_score = 0;
    int32_t total_on = 0;
    int32_t total_off = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        int32_t on = 0;
        int32_t off = 0;
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            const WordRecord* r = l->first_word;
            if (r == nullptr) {
                continue;
            }
            int32_t bottoms[50] = {};
            int32_t counted = 0;
            for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                int32_t d = r->rect.bottom - g->rect.bottom;
                int32_t t = g->rect.top - r->rect.top;
                // Glyphs whose top or bottom lies 50 rows or more inside the record stay out of
                // both counts, which keeps d within the table.
                if (d >= 0 && d < 50 && t >= 0 && t < 50) {
                    ++bottoms[d];
                    ++counted;
                }
            }
            int32_t best = 0;
            for (int32_t i = 1; i < 50; ++i) {
                if (bottoms[i] > bottoms[best]) {
                    best = i;
                }
            }
            on += bottoms[best];
            off += counted - bottoms[best];
        }
        total_on += on;
        total_off += off;
        if (on + off > 200) {
            page_score += score(on, off);
        }
    }
    page_score = static_cast<int16_t>(page_score);
    // Blocks of up to 200 counted glyphs cast no vote of their own. If no block votes, or the
    // votes cancel, the totals of the page decide, given more than 40 glyphs.
    if (page_score == 0 && total_on + total_off > 40) {
        page_score = score(total_on, total_off);
    }
    return page_score > 0 ? 1 : 0;
}

namespace {

// Wide cells of every line split into components; emptied lines and blocks
// leave the page and the counts follow.
void LinesRecheck(REPage* page) {
    REBlock** blink = &page->first_block;
    while (*blink != nullptr) {
        REBlock* b = *blink;
        RELine** llink = &b->first_line;
        while (*llink != nullptr) {
            RELine* l = *llink;
            Status st = LineWordsRecheck(&l->first_word);
            // llink is not moved after an unlinking, because it already names the line that
            // follows.
            if (st == kSegNothingLeft) {
                *llink = l->next;
                if (b->line_count > 0) {
                    --b->line_count;
                }
                continue;
            }
            // Other failures end the pass early and are not reported; the lines after this one are
            // not rechecked.
            if (st != kOk) {
                return;
            }
            l->rect = l->first_word->rect;
            llink = &l->next;
        }
        if (b->first_line == nullptr) {
            *blink = b->next;
            if (page->block_count > 0) {
                --page->block_count;
            }
            continue;
        }
        blink = &b->next;
    }
}

Status PageSegmentFinish(PageSegmentContext* c, int16_t skew) {
    SegStage& s = SegStageGet();
    LayoutContext* layout = c->layout;
    if (layout != nullptr && layout->speck_counters[kSpeckTotal] > kManySpecks &&
        layout->speck_area != nullptr) {
        // Runs before RELinesBuild, which empties the chains this works on.
        SpeckAreaClean(layout, c->chains);
    }
    Status st = RELinesBuild(c);
    if (st != kOk) {
        return st;
    }
    REPage* page = c->page;
    // Joining comes before LinesRecheck and the cutting of words, because it takes only lines that
    // still hold a single record.
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        CollinearLinesJoin(b);
    }
    // The flag is raised for LinesRecheck and goes back to 0 after it; from 250 dpi up it stays 0.
    s.baseline_flag = page->y_dpi < kBaselineDpi ? BaselineConsistency(page) : 0;
    if (c->mode != kSegDraft) {
        LinesRecheck(page);
    }
    s.baseline_flag = 0;
    LineHeightsEstimate(page->first_block);
    st = c->mode == kSegDraft ? DraftBlockWordsSegment(page->first_block)
                              : BlockWordsSegment(page->first_block);
    if (st != kOk) {
        return st;
    }
    BlockFlagsPropagate(page->first_block);
    if (std::abs(int32_t{skew}) < kSegSplitSkew) {
        SplitMergedLines(page);
    }
    // Every glyph's previous link names the glyph before it in its word, and
    // every rectangle holds what it holds (a record's first box takes the
    // right of its last glyph, which a wider glyph before it may pass). No
    // word's baseline is measured yet: the recognition passes measure it.
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            LineBoundsFromWords(l);
            // The block can only grow here, as its old rectangle is the start of the union.
            b->rect.left = std::min(b->rect.left, l->rect.left);
            b->rect.top = std::min(b->rect.top, l->rect.top);
            b->rect.right = std::max(b->rect.right, l->rect.right);
            b->rect.bottom = std::max(b->rect.bottom, l->rect.bottom);
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                GlyphLinksRebuild(w->first_glyph);
                w->glyph_count = GlyphCount(w->first_glyph);
                w->baseline_offset = kWordBaselineUnknown;
            }
        }
    }
    return kOk;
}

// Gives up the row locks, then writes the erased ink back and frees both save chains.
// MaskedInkRestore keeps the first block, so SaveChainFree has to follow it. The stage must hold
// this context's image by now, because the restoring finds it there.
void StageRelease(PageSegmentContext* c) {
    SegLineRowsUnlock();
    SegRowRelease();
    for (SaveBlock*& b : c->save) {
        if (b != nullptr) {
            MaskedInkRestore(b);
            SaveChainFree(b);
            b = nullptr;
        }
    }
    // The stage holds copies of the pointers just freed.
    SegStageGet().save[0] = SegStageGet().save[1] = nullptr;
    if (c->layout != nullptr) {
        LayoutRecognizeRelease(c->layout);
    }
}

}  // namespace

// Hands the page over even when finishing failed, so the caller has it to destroy with
// REPageDestroy in either case. The context lies in the page's record heap and goes with it.
Status PageSegmentEnd(PageSegmentContext* c, REPage** page, int16_t skew) {
    *page = nullptr;
    StageFromContext(c);
    Status st = kOk;
    // first_block is set once PageSegmentStep has built a block; without one the page comes back
    // with no lines.
    if (c->first_block != nullptr) {
        st = PageSegmentFinish(c, skew);
    }
    StageRelease(c);
    ScratchRelease(c->mark);
    c->mark = nullptr;
    // The recycled records lie in this page's record heap, so a later page must not take them from
    // the list.
    SegStageGet().free_words = nullptr;
    *page = c->page;
    if (st != kOk) {
        return st;
    }
    ProgressEventPost(kProgressSegmentDone, c, nullptr);
    return kOk;
}

void PageSegmentAbandon(PageSegmentContext* c) {
    if (c == nullptr) {
        return;
    }
    StageFromContext(c);
    StageRelease(c);
    // Has to come before REPageDestroy, after which the context can no longer be read.
    ScratchRelease(c->mark);
    c->mark = nullptr;
    SegStage& s = SegStageGet();
    s.free_words = nullptr;
    s.page = nullptr;
    REPageDestroy(c->page);  // the context lives in the page's record heap
}

}  // namespace qel
