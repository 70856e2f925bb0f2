// Layout inside caller regions. The region chain runs from the last caller
// region to the first, so "a region later in the chain" is one the caller
// listed earlier: what such a region holds whole is left for it.
#include "analysis/caller_regions.h"

#include <algorithm>
#include <new>

#include "analysis/band_scan.h"
#include "analysis/layout_copy.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_list.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/text_lines.h"
#include "foundation/progress.h"

namespace qel {
namespace {

constexpr uint16_t kRegionHeapFlags = 1;
constexpr uint32_t kRegionHeapInitial = 10240;
constexpr uint32_t kRegionHeapGrow = 4096;
constexpr uint32_t kJumpBufferBytes = 64;
constexpr uint16_t kZoneCallerBits = kZoneCallerA;
constexpr int32_t kMatchSlack = 1;
// Percentages of a blob's mapped area that fall inside the region. Above 70 the blob moves to the
// region, at 30 or below it stays, and between them its width decides whether it is copied or
// moved.
constexpr int32_t kMoveAbove = 70;
constexpr int32_t kKeepBelow = 30;
// Compared with right - left, so a blob needs at least four byte columns to be copied and clipped.
constexpr int32_t kCopyMinColumns = 2;

// --- rectangles ------------------------------------------------------------

template <typename T>
SkewRect RectOf(const T* n) {
    return {n->left, n->top, n->right, n->bottom};
}

SkewRect Mapped(const RegionBuild* b, const SkewRect& r) {
    return SkewRectRestore(b->map, r);
}

// Edges are inclusive, so a rectangle equal to the region counts as contained.
bool Contains(const RegionEntry* e, const SkewRect& r) {
    return r.left >= e->left && r.right <= e->right && r.top >= e->top && r.bottom <= e->bottom;
}

bool Overlaps(const RegionEntry* e, const SkewRect& r) {
    return r.left <= e->right && r.right >= e->left && r.top <= e->bottom && r.bottom >= e->top;
}

// Keeps a slack of one unit: a rectangle that merely adjoins the region is not far, and its parts
// still get tested one by one.
bool Far(const RegionEntry* e, const SkewRect& r) {
    return r.left > e->right + 1 || r.right < e->left - 1 || r.top > e->bottom + 1 ||
           r.bottom < e->top - 1;
}

// The search starts after e itself. With caller regions 0, 1 and 2 the chain runs 2, 1, 0, so
// while 2 is handled, whatever 1 or 0 holds whole is left alone; region 0 has nobody to yield to.
bool LaterContains(const RegionEntry* e, const SkewRect& r) {
    for (const RegionEntry* x = e->next; x != nullptr; x = x->next) {
        if (Contains(x, r)) {
            return true;
        }
    }
    return false;
}

// Layout units of a pixel rectangle (right and bottom exclusive).
void UnitsOf(const RegionZoneEntry* z, RegionEntry* e) {
    // Columns are bytes of 8 pixels and the result is inclusive. Pixels 16 to 40 become columns 2
    // to 4, while a right edge of 41 gives column 5, so a partly covered column counts whole. Rows
    // 10 to 20 become 10 to 19.
    e->left = static_cast<int16_t>(z->left >> 3);
    e->top = z->top;
    e->right = static_cast<int16_t>((int32_t{z->right} - 1) >> 3);
    e->bottom = static_cast<int16_t>(int32_t{z->bottom} - 1);
}

// --- blocks and lines ------------------------------------------------------

void LineToFinished(LayoutContext* c, LayoutNode* line) {
    // The line may still point into the chain it came from, so the link is cut before it is filed.
    line->next = nullptr;
    FinishedLineInsert(c, line);
}

void BlockLinesRelease(LayoutContext* c, LayoutNode* block) {
    LayoutNode* line = BlockFirstLine(block);
    while (line != nullptr) {
        // Filing the line rewrites its next, so the successor is read first.
        LayoutNode* next = line->next;
        LineToFinished(c, line);
        line = next;
    }
    // The lines now belong to the finished list; the block must not reach them any more.
    BlockFirstLineSet(block, nullptr);
    BlockLastLineSet(block, nullptr);
}

void ZoneLinesRelease(LayoutContext* c, Zone* z) {
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        BlockLinesRelease(c, b);
    }
    z->blocks = nullptr;
}

// The block keeps its own links, so a caller that is walking the chain should fetch the next block
// before the call, as ZoneClip does.
void BlockUnlink(Zone* z, LayoutNode* block) {
    LayoutNode* prev = BlockPrev(block);
    LayoutNode* next = BlockNext(block);
    if (prev != nullptr) {
        BlockNextSet(prev, next);
    } else {
        z->blocks = next;
    }
    if (next != nullptr) {
        BlockPrevSet(next, prev);
    }
}

// Recomputes the box and also the last-line link, since clipping may have taken the old last line.
// A block without lines is left as it was.
void BlockBoundsFromLines(LayoutNode* block) {
    LayoutNode* first = BlockFirstLine(block);
    if (first == nullptr) {
        return;
    }
    block->left = first->left;
    block->top = first->top;
    block->right = first->right;
    block->bottom = first->bottom;
    LayoutNode* last = first;
    for (LayoutNode* l = first->next; l != nullptr; l = l->next) {
        RectUnion(block, l);
        last = l;
    }
    BlockLastLineSet(block, last);
}

void WordsAppend(LayoutNode** tail_head, LayoutNode* word) {
    // Without this the word would drag the rest of its old chain along into the new one.
    word->next = nullptr;
    ListAppend(tail_head, word);
}

void BlobAppend(Blob** head, Blob* b) {
    b->next = nullptr;
    ListAppend(head, b);
}

// The link is not copied; BlobAppend sets it when the copy is chained.
Blob* BlobCopy(LayoutContext* c, const Blob* b) {
    Blob* copy = LayoutNew<Blob>(c);
    copy->left = b->left;
    copy->top = b->top;
    copy->right = b->right;
    copy->bottom = b->bottom;
    copy->flags = b->flags;
    return copy;
}

// The flag goes on the words as well as the zone, so it stays with them when a nested region's
// zones are taken apart into lines again.
void ZoneWordsMark(Zone* z) {
    z->state |= kZoneMarked;
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        for (LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
            for (LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
                w->flags |= kWordCallerMarked;
            }
        }
    }
}

// --- graphics and specks made into lines -----------------------------------

void NodesIntoLines(RegionBuild* build, LayoutNode* nodes, const RegionEntry* e) {
    // Gathers the ink of the nodes that lies in the region, merges boxes that touch, and runs the
    // result through the line builder to end up in the finished list. The nodes are split in
    // place, so a blob moved out here is gone for the regions handled later.
    LayoutContext* c = build->context;
    Blob* blobs = nullptr;
    for (LayoutNode* n = nodes; n != nullptr; n = n->next) {
        if (!Overlaps(e, Mapped(build, RectOf(n)))) {
            continue;
        }
        LayoutNode* part = WordRegionSplit(build, n, e);
        Blob* b = WordFirstBlob(part);
        // The part served only to carry its blobs; it lets go of them because they are chained
        // with those of the other nodes.
        part->first_child = part->last_child = nullptr;
        ListAppend(&blobs, b);
    }
    blobs = ListSortStable(blobs, [](const Blob* a, const Blob* b) { return a->left < b->left; });
    for (Blob* b = blobs; b != nullptr; b = b->next) {
        // The grown box is tested again against its new successor, so a stack of touching pieces
        // collapses into one blob. Only neighbours in left-edge order are compared.
        while (b->next != nullptr && OverlapH(b, b->next) && TouchV(b, b->next)) {
            RectUnion(b, b->next);
            b->next = b->next->next;
        }
    }
    // The context's open lines are set aside so that the line builder sees only the blobs of this
    // region, and are put back at the end.
    LayoutNode* own_open = c->open_lines;
    c->open_lines = nullptr;
    Blob* b = blobs;
    while (b != nullptr) {
        // Adding the blob to a line may change its link, so the successor is read first.
        Blob* next = b->next;
        TextLinesBlobAdd(c, b);
        b = next;
    }
    LayoutNode* line = c->open_lines;
    while (line != nullptr) {
        LayoutNode* next = line->next;
        LineToFinished(c, line);
        line = next;
    }
    c->open_lines = own_open;
}

}  // namespace

// --- clipping -----------------------------------------------------------------

void BlobClipMapped(const SkewMap* map, Blob* copy, const RegionEntry* e, const SkewRect& m) {
    // The overlap is taken in the region's coordinates, where the blob's mapped box and the region
    // can be compared.
    SkewRect in{std::max<int32_t>(e->left, m.left), std::max<int32_t>(e->top, m.top),
                std::min<int32_t>(e->right, m.right), std::min<int32_t>(e->bottom, m.bottom)};
    // Correcting the corners of the overlap can tilt it, so all four are needed: the copy gets the
    // box around them, not just two opposite corners.
    SkewPoint p[4] = {
        SkewPointCorrect(map, in.left, in.top), SkewPointCorrect(map, in.right, in.top),
        SkewPointCorrect(map, in.left, in.bottom), SkewPointCorrect(map, in.right, in.bottom)};
    int32_t left = p[0].x;
    int32_t top = p[0].y;
    int32_t right = p[0].x;
    int32_t bottom = p[0].y;
    for (const SkewPoint& q : p) {
        left = std::min(left, q.x);
        top = std::min(top, q.y);
        right = std::max(right, q.x);
        bottom = std::max(bottom, q.y);
    }
    // The corrected corners only approximate the clip, so they may fall
    // beside the blob: the clipped copy is kept inside the original (and so
    // inside the image), at least one column and row wide where it has them.
    const SkewRect own = RectOf(copy);
    left = std::clamp<int32_t>(left, own.left, own.right);
    right = std::clamp<int32_t>(right, own.left, own.right);
    top = std::clamp<int32_t>(top, own.top, own.bottom);
    bottom = std::clamp<int32_t>(bottom, own.top, own.bottom);
    // Equal ends are spread to two neighbouring columns where the original has them. In a blob of
    // columns 10 to 20, both ends at 20 become 19 and 20, and both at 10 become 10 and 11; a
    // one-column blob keeps its single column.
    if (right <= left) {
        right = std::min<int32_t>(left + 1, own.right);
        left = right - (own.right > own.left ? 1 : 0);
    }
    if (bottom <= top) {
        bottom = std::min<int32_t>(top + 1, own.bottom);
        top = bottom - (own.bottom > own.top ? 1 : 0);
    }
    copy->left = static_cast<int16_t>(left);
    copy->top = static_cast<int16_t>(top);
    copy->right = static_cast<int16_t>(right);
    copy->bottom = static_cast<int16_t>(bottom);
}

// Divides a word's blobs by how much of each lies in the region and returns the region's share as
// a new word. Either word can end up without blobs, so callers have to test first_child. Used
// where the map is on, as a straight cut would not follow the region's edge.
LayoutNode* WordRegionSplit(RegionBuild* build, LayoutNode* word, const RegionEntry* e) {
    LayoutContext* c = build->context;
    // The box and flags of the whole word are a starting value; WordRefresh brings the part in
    // line with its blobs below.
    LayoutNode* part = NodeFromRect(c, word->left, word->top, word->right, word->bottom);
    part->flags = word->flags;
    Blob* inside = nullptr;
    Blob* kept = WordFirstBlob(word);
    // The link starts at the local head, so the first blob is unlinked the same way as the others.
    Blob** link = &kept;
    while (*link != nullptr) {
        Blob* b = *link;
        SkewRect m = Mapped(build, RectOf(b));
        if (!Overlaps(e, m)) {
            link = &b->next;
            continue;
        }
        // The overlap counts both end columns and rows. A mapped blob from 0 to 10 both ways, with
        // the region ending at column 4, has 5 columns by 11 rows inside; against an area of 100
        // that is 55 percent.
        int64_t ow = std::min<int32_t>(e->right, m.right) - std::max<int32_t>(e->left, m.left) + 1;
        int64_t oh = std::min<int32_t>(e->bottom, m.bottom) - std::max<int32_t>(e->top, m.top) + 1;
        int64_t area = int64_t{m.bottom - m.top} * (m.right - m.left);
        // A blob whose mapped box is a single column or row has an area of 0 here. It counts as
        // 100 percent, which avoids the division and moves it whole.
        int64_t p = area > 0 ? 100 * ow * oh / area : 100;
        bool wide = int32_t{b->right} - b->left > kCopyMinColumns;
        if (p > kMoveAbove || (p > kKeepBelow && !wide)) {
            *link = b->next;
            BlobAppend(&inside, b);
        } else if (p > kKeepBelow) {
            // The original stays in the word at full size and only the copy is clipped, so the
            // shared ink is present on both sides of the cut.
            Blob* copy = BlobCopy(c, b);
            BlobClipMapped(build->map, copy, e, m);
            BlobAppend(&inside, copy);
            link = &b->next;
        } else {
            link = &b->next;
        }
    }
    // The head may have been moved out, so it is stored back before both words are refreshed.
    word->first_child = kept;
    part->first_child = inside;
    WordRefresh(part);
    WordRefresh(word);
    return part;
}

// The straight counterpart of WordRegionSplit for when the map is off: a blob wholly inside moves,
// and one crossing the border is copied and cut exactly at it, whatever its share. LineClip calls
// it only for words that overlap the region.
LayoutNode* WordClip(RegionBuild* build, LayoutNode* word, const RegionEntry* e) {
    LayoutContext* c = build->context;
    SkewRect r{std::max<int32_t>(word->left, e->left), std::max<int32_t>(word->top, e->top),
               std::min<int32_t>(word->right, e->right),
               std::min<int32_t>(word->bottom, e->bottom)};
    LayoutNode* part = NodeFromRect(c, r.left, r.top, r.right, r.bottom);
    part->flags = word->flags;
    Blob* inside = nullptr;
    Blob* kept = WordFirstBlob(word);
    Blob** link = &kept;
    while (*link != nullptr) {
        Blob* b = *link;
        bool overlaps =
            b->left <= r.right && b->right >= r.left && b->top <= r.bottom && b->bottom >= r.top;
        if (!overlaps) {
            link = &b->next;
            continue;
        }
        if (b->left >= r.left && b->right <= r.right && b->top >= r.top && b->bottom <= r.bottom) {
            *link = b->next;
            BlobAppend(&inside, b);
            continue;
        }
        // The original keeps its full box in the word, so a later region can still take its own
        // share of it.
        Blob* copy = BlobCopy(c, b);
        copy->left = static_cast<int16_t>(std::max<int32_t>(b->left, r.left));
        copy->top = static_cast<int16_t>(std::max<int32_t>(b->top, r.top));
        copy->right = static_cast<int16_t>(std::min<int32_t>(b->right, r.right));
        copy->bottom = static_cast<int16_t>(std::min<int32_t>(b->bottom, r.bottom));
        BlobAppend(&inside, copy);
        link = &b->next;
    }
    word->first_child = kept;
    part->first_child = inside;
    WordRefresh(part);
    WordRefresh(word);
    return part;
}

// Answers 0 when the region gets nothing, 1 when a new line with the region's words has been filed
// as finished, and 2 when the whole line is the region's. On 2 the line is not filed yet: the
// caller has to unlink it and do that.
int LineClip(RegionBuild* build, LayoutNode* line, const RegionEntry* e) {
    SkewRect m = Mapped(build, RectOf(line));
    // Tested before the region's own claim, so where two regions both hold the line, the one
    // listed earlier by the caller wins.
    if (LaterContains(e, m)) {
        return 0;
    }
    if (Contains(e, m)) {
        return 2;
    }
    if (Far(e, m)) {
        return 0;
    }
    LayoutNode* inside = nullptr;
    LayoutNode* kept = LineFirstWord(line);
    LayoutNode** link = &kept;
    while (*link != nullptr) {
        LayoutNode* w = *link;
        SkewRect wm = Mapped(build, RectOf(w));
        if (!Overlaps(e, wm)) {
            link = &w->next;
            continue;
        }
        if (Contains(e, wm)) {
            *link = w->next;
            WordsAppend(&inside, w);
            continue;
        }
        LayoutNode* part = build->map != nullptr && build->map->on != 0
                               ? WordRegionSplit(build, w, e)
                               : WordClip(build, w, e);
        // The word's box can overlap the region while none of its blobs do; such an empty part is
        // dropped.
        if (part->first_child != nullptr) {
            WordsAppend(&inside, part);
        }
        // With its blobs all moved out, the word itself leaves the line too.
        if (w->first_child == nullptr) {
            *link = w->next;
        } else {
            link = &w->next;
        }
    }
    line->first_child = kept;
    // Words remain outside the region, so its share needs a line of its own, with the old line's
    // flags.
    if (line->first_child != nullptr) {
        if (inside == nullptr) {
            return 0;
        }
        LayoutNode* cut =
            NodeFromRect(build->context, line->left, line->top, line->right, line->bottom);
        cut->flags = line->flags;
        cut->first_child = inside;
        LineRefresh(cut);
        LineRefresh(line);
        LineToFinished(build->context, cut);
        return 1;
    }
    // No word stayed behind, so the line node is reused for the clipped words instead of making
    // another.
    line->first_child = inside;
    LineRefresh(line);
    return 2;
}

// Uses the same answers as LineClip, one level up: 0 for untouched, 1 for cut and still holding
// lines, 2 for empty. On 2 the lines are already filed and the caller only has to unlink the
// block.
int BlockClip(RegionBuild* build, LayoutNode* block, const RegionEntry* e) {
    LayoutContext* c = build->context;
    SkewRect m = Mapped(build, RectOf(block));
    if (LaterContains(e, m)) {
        return 0;
    }
    if (Contains(e, m)) {
        BlockLinesRelease(c, block);
        return 2;
    }
    if (Far(e, m)) {
        return 0;
    }
    bool changed = false;
    LayoutNode* taken = nullptr;
    LayoutNode** link = &block->next;  // the block's first line
    while (*link != nullptr) {
        LayoutNode* line = *link;
        int r = LineClip(build, line, e);
        // Lines that go over whole are collected first and filed after the walk, so that filing
        // does not disturb the chain being walked.
        if (r == 2) {
            *link = line->next;
            line->next = nullptr;
            ListAppend(&taken, line);
            changed = true;
            continue;
        }
        // Answer 1 means the line stays but has shrunk, so the block's box has to be recomputed as
        // well.
        changed = changed || r != 0;
        link = &line->next;
    }
    while (taken != nullptr) {
        LayoutNode* next = taken->next;
        LineToFinished(c, taken);
        taken = next;
    }
    if (BlockFirstLine(block) == nullptr) {
        BlockLastLineSet(block, nullptr);
        return 2;
    }
    if (!changed) {
        return 0;
    }
    BlockBoundsFromLines(block);
    return 1;
}

// On 2 the zone has no blocks left and the caller has to take it off the zone list. On 1 its box
// has been shrunk to the blocks that remain.
int ZoneClip(RegionBuild* build, Zone* z, const RegionEntry* e) {
    SkewRect m = Mapped(build, RectOf(z));
    if (LaterContains(e, m)) {
        return 0;
    }
    if (Contains(e, m)) {
        ZoneLinesRelease(build->context, z);
        return 2;
    }
    bool changed = false;
    LayoutNode* b = z->blocks;
    while (b != nullptr) {
        // Read before the block can be unlinked.
        LayoutNode* next = BlockNext(b);
        int r = BlockClip(build, b, e);
        if (r == 2) {
            BlockUnlink(z, b);
        }
        changed = changed || r != 0;
        b = next;
    }
    if (z->blocks == nullptr) {
        return 2;
    }
    if (!changed) {
        return 0;
    }
    ZoneBoundsFromBlocks(z);
    return 1;
}

void GraphicsIntoLines(RegionBuild* build, const RegionEntry* e) {
    NodesIntoLines(build, build->context->graphics, e);
}

void SpecksIntoLines(RegionBuild* build, const RegionEntry* e) {
    NodesIntoLines(build, build->context->speck_area, e);
}

// --- zones of the regions --------------------------------------------------

RegionEntry* RegionEntriesMake(RegionBuild* build, RegionZoneEntry* entries, int32_t count) {
    LayoutContext* c = build->context;
    bool map_on = build->map != nullptr && build->map->on != 0;
    RegionEntry* head = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        RegionEntry* e = LayoutNew<RegionEntry>(c);
        UnitsOf(&entries[i], e);
        e->entry = &entries[i];
        // Each entry goes in front, which makes the chain run from the last caller region to the
        // first; LaterContains depends on that order.
        e->next = head;
        head = e;
        // These regions cannot take a zone over as it stands: their content comes from graphics or
        // from inner regions, or their coordinates differ from the zone's while the map is on.
        if ((entries[i].flags & (kRegionFromGraphics | kRegionNested)) != 0 || map_on) {
            continue;
        }
        for (Zone* z = c->zones; z != nullptr; z = z->next) {
            // One unit of slack on each side: a region from column 2 accepts a zone from 1 to 3,
            // but not from 4.
            if ((z->state & kZonePicture) != 0 || std::abs(z->left - e->left) > kMatchSlack ||
                std::abs(z->top - e->top) > kMatchSlack ||
                std::abs(z->right - e->right) > kMatchSlack ||
                std::abs(z->bottom - e->bottom) > kMatchSlack) {
                continue;
            }
            bool overlapped = false;
            for (const Zone* o = c->zones; o != nullptr && !overlapped; o = o->next) {
                // A zone that overlaps another is not taken whole, since the region may also need
                // ink from the other one; it is left to be clipped.
                overlapped = o != z && OverlapH(o, z) && OverlapV(o, z);
            }
            if (!overlapped) {
                // Off the list, the zone is out of reach of the clipping done for other regions.
                ZoneListRemove(c, z);
                z->next = nullptr;
                e->matched = z;
            }
            // The search ends at the first zone that fits, even if overlap ruled it out. After a
            // match it has to end here, because z->next has been cleared.
            break;
        }
    }
    return head;
}

// Collects the region's lines in c->finished_lines, by clipping the zones or from the inner
// regions, and builds one new zone from them. Zones on c->zones shrink or vanish on the way, so
// what one region takes is gone for the next. Returns null when not even graphics and specks yield
// a line.
Zone* RegionZoneMake(RegionBuild* build, RegionEntry* e) {
    LayoutContext* c = build->context;
    // The list must hold this region's lines only; those of the previous region already belong to
    // its zone.
    c->finished_lines = nullptr;
    int32_t beside_picture = 0;
    RegionZoneEntry* entry = e->entry;
    if ((entry->flags & kRegionNested) == 0) {
        Zone* z = c->zones;
        while (z != nullptr) {
            Zone* next = z->next;
            if ((z->state & kZonePicture) == 0) {
                int r = ZoneClip(build, z, e);
                // If any zone that gave up lines carried this state, the new zone carries it too.
                if (r != 0 && (z->state & kZonePictureRegion) != 0) {
                    ++beside_picture;
                }
                if (r == 2) {
                    ZoneListRemove(c, z);
                }
            }
            z = next;
        }
    } else {
        LayoutNode* kept = nullptr;
        // Inner regions are built as zones by the same path and then taken apart, so that the
        // outer region becomes a single zone with all their lines.
        for (Zone* z = RegionZonesBuild(build, entry->nested, entry->nested_count); z != nullptr;
             z = z->next) {
            if ((z->state & kZonePictureRegion) != 0) {
                ++beside_picture;
            }
            for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
                LayoutNode* line = BlockFirstLine(b);
                while (line != nullptr) {
                    LayoutNode* next = line->next;
                    line->next = nullptr;
                    // The lines wait in a private list, which keeps them clear of
                    // c->finished_lines, where the inner builds have left their own state.
                    ListAppend(&kept, line);
                    line = next;
                }
            }
        }
        // The inner build leaves its last lines on this list, and they are in kept as well;
        // without the reset they would be filed on top of themselves.
        c->finished_lines = nullptr;
        while (kept != nullptr) {
            LayoutNode* next = kept->next;
            LineToFinished(c, kept);
            kept = next;
        }
    }
    // A region without text lines falls back to graphics and specks. The flag is set on the
    // caller's own entry, so the caller can see that it happened.
    if (c->finished_lines == nullptr) {
        entry->flags |= kRegionFromGraphics;
    }
    if ((entry->flags & kRegionFromGraphics) != 0) {
        GraphicsIntoLines(build, e);
        SpecksIntoLines(build, e);
        if (c->finished_lines == nullptr) {
            return nullptr;
        }
    }
    Zone* zone = ZoneNew(c);
    zone->state = beside_picture > 0 ? kZonePictureRegion : 0;
    ZoneBlocksBuild(c, zone);
    zone->state |= kZoneCallerBits;
    bool map_on = build->map != nullptr && build->map->on != 0;
    // Left and right are set in pixels here, with right exclusive. Without the map they are the
    // caller's own values; with it, they come from the zone built, so columns 2 to 4 give 16 and
    // 40.
    zone->left = static_cast<int16_t>(map_on ? zone->left * 8 : entry->left);
    zone->right = static_cast<int16_t>(map_on ? zone->right * 8 + 8 : entry->right);
    return zone;
}

// Regions without ink yield no zone, so the result may be shorter than the entries. RegionZoneMake
// calls back here for nested entries.
Zone* RegionZonesBuild(RegionBuild* build, RegionZoneEntry* entries, int32_t count) {
    Zone* result = nullptr;
    for (RegionEntry* e = RegionEntriesMake(build, entries, count); e != nullptr; e = e->next) {
        Zone* z = e->matched != nullptr ? e->matched : RegionZoneMake(build, e);
        if (z == nullptr) {
            continue;
        }
        // The entries come last to first and each zone goes in front, which restores the caller's
        // order.
        z->next = result;
        result = z;
        if ((e->entry->flags & kRegionMarkWords) != 0) {
            ZoneWordsMark(z);
        }
        if ((e->entry->flags & kRegionNested) != 0) {
            z->state |= kZoneCallerB;
        }
    }
    return result;
}

// Finds the text inside each region from the image itself: a zone is made per region, its rows are
// scanned, and the blobs found are grouped into lines and then blocks. A region that yields no
// line loses its zone.
Status LocateInRegions(LayoutContext* c, RegionZoneEntry* entries, int32_t count) {
    return LayoutPhaseRun(c, [c, entries, count]() -> Status {
        Zone* head = nullptr;
        Zone** tail = &head;
        for (int32_t i = 0; i < count; ++i) {
            RegionEntry units{};
            UnitsOf(&entries[i], &units);
            Zone* z = ZoneNew(c);
            z->left = units.left;
            z->top = units.top;
            z->right = units.right;
            z->bottom = units.bottom;
            *tail = z;
            tail = &z->next;
        }
        c->zones = head;
        Zone** link = &c->zones;
        while (*link != nullptr) {
            Zone* z = *link;
            // Blobs and lines are reset for each zone so that ink from one region does not run
            // into the next. The new-blob list keeps its sentinel head and only drops what follows
            // it.
            c->blobs = nullptr;
            c->new_blobs->next = nullptr;
            // The right edge is passed as one past the last column, the bottom as the last row
            // itself.
            RegionRowsScan(c, z->left, z->top, int32_t{z->right} + 1, z->bottom);
            c->open_lines = nullptr;
            c->finished_lines = nullptr;
            TextLinesBuild(c);
            LinesMergeOverlapping(c);
            SmallLinesAttach(c);
            // Attaching small lines can make lines grow into each other, so the merge runs a
            // second time.
            LinesMergeOverlapping(c);
            if (c->finished_lines != nullptr) {
                ZoneBlocksBuild(c, z);
                link = &z->next;
            } else {
                *link = z->next;
            }
        }
        double fraction = 0.98;
        ProgressEventPost(kProgressLocateFraction, c, &fraction);
        return kLayoutPhaseDone;
    });
}

Status LayoutContextForRegions(const LayoutContext* located, RegionZoneEntry* entries,
                               int32_t count, const SkewMap* map, LayoutContext** out) {
    *out = nullptr;
    // Only values are taken over: every list the new context keeps is copied
    // below, and the located context's arrays and arena stay its own.
    LayoutContext* c =
        LayoutContextClone(located, kRegionHeapFlags, kRegionHeapInitial, kRegionHeapGrow);
    if (c == nullptr) {
        return kLayoutOutOfMemory;
    }
    *out = c;
    // The new context has already been handed out at this point, so the caller holds it even when
    // this phase fails.
    return LayoutPhaseRun(c, [c, located, entries, count, map]() -> Status {
        LayoutAlloc(c, kJumpBufferBytes);
        // Clipping moves blobs, words and lines between chains and shrinks their boxes, so it has
        // to work on copies for the located context to stay usable.
        c->zones = ZoneListCopy(c, located->zones);
        c->speck_area = NodeListCopy(c, located->speck_area, true);
        c->graphics = NodeListCopy(c, located->graphics);
        // A fresh sentinel head, since the cloned pointer still leads to the one in the located
        // context.
        c->new_blobs = LayoutNew<Blob>(c);
        c->new_blobs->next =
            located->new_blobs != nullptr ? BlobListCopy(c, located->new_blobs->next) : nullptr;
        c->rule_pieces = BlobListCopy(c, located->rule_pieces);
        RegionBuild build{c, map};
        // The regions' zones replace the copied list; whatever no region claimed drops out of the
        // layout with it.
        c->zones = RegionZonesBuild(&build, entries, count);
        // The list still points at lines gathered for the last region, which its zone now holds.
        c->finished_lines = nullptr;
        return kOk;
    });
}

}  // namespace qel
