// Deep copies of layout lists. A copied node's last child is found again
// among the copied children by its rectangle, so the copy keeps the meaning
// of the source's link without pointing at the source's record.
#include "analysis/layout_copy.h"

#include <new>

#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/zone.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

// Works for blobs and nodes alike, which both carry the four edges.
template <typename A, typename B>
bool SameRect(const A* a, const B* b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

template <typename T>
T* LastChildFind(T* copies, const T* source_last) {
    // A source without a last child gives a copy without one.
    if (source_last == nullptr) {
        return nullptr;
    }
    for (T* c = copies; c != nullptr; c = c->next) {
        if (SameRect(c, source_last)) {
            return c;
        }
    }
    return nullptr;
}

// Takes over the box and the flags only. Children and links are left to the caller, because the
// source's pointers lead into another heap.
LayoutNode* NodeCopy(LayoutContext* into, const LayoutNode* n) {
    LayoutNode* copy = LayoutNew<LayoutNode>(into);
    copy->left = n->left;
    copy->top = n->top;
    copy->right = n->right;
    copy->bottom = n->bottom;
    copy->flags = n->flags;
    return copy;
}

// Reads the children as blobs, so it must not be used on a line, whose children are words.
LayoutNode* WordCopy(LayoutContext* into, const LayoutNode* w) {
    LayoutNode* copy = NodeCopy(into, w);
    Blob* blobs = BlobListCopy(into, WordFirstBlob(w));
    copy->first_child = blobs;
    copy->last_child = LastChildFind(blobs, WordLastBlob(w));
    return copy;
}

LayoutNode* LineCopy(LayoutContext* into, const LayoutNode* line) {
    LayoutNode* copy = NodeCopy(into, line);
    // Each word is copied together with its blobs, so the line's copy shares no record with the
    // source.
    LayoutNode* words = NodeListCopy(into, LineFirstWord(line));
    copy->first_child = words;
    copy->last_child = LastChildFind(words, LineLastWord(line));
    return copy;
}

}  // namespace

// Gives a context with the source's image, area, thresholds, counters and saved speck area but
// with empty lists. LayoutListsCopy fills most of them afterwards; the heap flags and sizes are
// the caller's choice.
LayoutContext* LayoutContextClone(const LayoutContext* source, uint16_t heap_flags,
                                  uint32_t initial, uint32_t grow) {
    MemHeapId heap = 0;
    if (MemHeapCreate(heap_flags, initial, grow, &heap) != kOk) {
        return nullptr;
    }
    void* record = nullptr;
    if (MemHeapAlloc(heap, sizeof(LayoutContext), &record) != kOk) {
        MemHeapDestroy(heap);
        return nullptr;
    }
    // The plain copy also brings every pointer into the source's heap, so each list and buffer
    // pointer is replaced below. A new pointer field of LayoutContext that refers to that heap
    // needs a line here too.
    auto* c = new (record) LayoutContext(*source);
    // With the source's heap id left in place, freeing the clone would destroy the source.
    c->heap = heap;
    // Freeing a context closes its scratch arena, so the clone must not share the source's.
    c->scratch = LayoutScratch{};
    c->column_specks = nullptr;
    c->row_group_specks = nullptr;
    c->column_start = nullptr;
    c->column_ink_run = nullptr;
    c->column_last_ink = nullptr;
    // What was erased from the image is given back by the source alone.
    c->image_hold = nullptr;
    // The clone has not even the sentinel yet; LayoutListsCopy makes it.
    c->new_blobs = nullptr;
    c->blobs = nullptr;
    c->rule_pieces = nullptr;
    c->horizontal_rules = nullptr;
    c->solid_boxes = nullptr;
    c->speck_area = nullptr;
    c->graphics = nullptr;
    c->vertical_rules = nullptr;
    c->vertical_strokes = nullptr;
    c->open_lines = nullptr;
    c->finished_lines = nullptr;
    c->picture_candidates = nullptr;
    c->picture_regions = nullptr;
    c->zones = nullptr;
    return c;
}

// Appends through a pointer to the last next field, which keeps the source's order and needs no
// special case for the first blob. An empty list gives null.
Blob* BlobListCopy(LayoutContext* into, const Blob* source) {
    Blob* head = nullptr;
    Blob** tail = &head;
    for (const Blob* b = source; b != nullptr; b = b->next) {
        Blob* copy = LayoutNew<Blob>(into);
        copy->left = b->left;
        copy->top = b->top;
        copy->right = b->right;
        copy->bottom = b->bottom;
        copy->flags = b->flags;
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

// Copies lists whose nodes hold blobs. Lists of lines go through LineListCopy, since their
// children are words.
LayoutNode* NodeListCopy(LayoutContext* into, const LayoutNode* source, bool back_links) {
    LayoutNode* head = nullptr;
    LayoutNode** tail = &head;
    LayoutNode* prev = nullptr;
    for (const LayoutNode* n = source; n != nullptr; n = n->next) {
        LayoutNode* copy = WordCopy(into, n);
        // Back links lead to the previous copy, never into the source, and the first node has
        // none.
        copy->link = back_links ? prev : nullptr;
        *tail = copy;
        tail = &copy->next;
        prev = copy;
    }
    return head;
}

LayoutNode* LineListCopy(LayoutContext* into, const LayoutNode* source) {
    LayoutNode* head = nullptr;
    LayoutNode** tail = &head;
    for (const LayoutNode* n = source; n != nullptr; n = n->next) {
        LayoutNode* copy = LineCopy(into, n);
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

// The region's own lists are copied in depth, while the two counts are taken over as they stand
// and not counted again.
PictureRegion* PictureRegionListCopy(LayoutContext* into, const PictureRegion* source) {
    PictureRegion* head = nullptr;
    PictureRegion** tail = &head;
    for (const PictureRegion* r = source; r != nullptr; r = r->next) {
        PictureRegion* copy = LayoutNew<PictureRegion>(into);
        copy->left = r->left;
        copy->top = r->top;
        copy->right = r->right;
        copy->bottom = r->bottom;
        copy->boxes = BlobListCopy(into, r->boxes);
        copy->strokes = NodeListCopy(into, r->strokes);
        copy->box_count = r->box_count;
        copy->stroke_count = r->stroke_count;
        copy->inner_blobs = BlobListCopy(into, r->inner_blobs);
        copy->lines = LineListCopy(into, r->lines);
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

// Overwrites the list heads of the target without looking at them, so it is meant for a context
// whose lists are still empty, as a clone's are.
void LayoutListsCopy(LayoutContext* into, const LayoutContext* s) {
    into->new_blobs = LayoutNew<Blob>(into);
    into->new_blobs->flags = s->new_blobs != nullptr ? s->new_blobs->flags : 0;
    // The source may itself be a clone without a sentinel. The target gets one in any case, with
    // an empty list behind it.
    into->new_blobs->next =
        s->new_blobs != nullptr ? BlobListCopy(into, s->new_blobs->next) : nullptr;
    into->blobs = BlobListCopy(into, s->blobs);
    into->rule_pieces = BlobListCopy(into, s->rule_pieces);
    into->horizontal_rules = BlobListCopy(into, s->horizontal_rules);
    into->solid_boxes = BlobListCopy(into, s->solid_boxes);
    // The one list here that is copied with its back links.
    into->speck_area = NodeListCopy(into, s->speck_area, true);
    into->graphics = NodeListCopy(into, s->graphics);
    into->vertical_rules = NodeListCopy(into, s->vertical_rules);
    into->vertical_strokes = NodeListCopy(into, s->vertical_strokes);
    into->open_lines = LineListCopy(into, s->open_lines);
    into->finished_lines = LineListCopy(into, s->finished_lines);
    into->picture_candidates = LineListCopy(into, s->picture_candidates);
    into->picture_regions = PictureRegionListCopy(into, s->picture_regions);
    // Zones are not copied along with the rest; ZoneListCopy does that separately.
    into->zones = nullptr;
}

Zone* ZoneListCopy(LayoutContext* into, const Zone* source) {
    Zone* head = nullptr;
    Zone** tail = &head;
    for (const Zone* z = source; z != nullptr; z = z->next) {
        Zone* copy = LayoutNew<Zone>(into);
        copy->left = z->left;
        copy->top = z->top;
        copy->right = z->right;
        copy->bottom = z->bottom;
        copy->state = z->state;
        LayoutNode* prev = nullptr;
        // Blocks are chained through the Block accessors instead of the plain next field, so the
        // node list copies cannot be used for them.
        for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            LayoutNode* block = NodeFromRect(into, b->left, b->top, b->right, b->bottom);
            block->flags = b->flags;
            LayoutNode* lines = LineListCopy(into, BlockFirstLine(b));
            BlockFirstLineSet(block, lines);
            // The last line is the tail of the copied list, found by walking it and not by
            // comparing rectangles. A block without lines gets null for both ends.
            LayoutNode* last = lines;
            while (last != nullptr && last->next != nullptr) {
                last = last->next;
            }
            BlockLastLineSet(block, last);
            BlockPrevSet(block, prev);
            // The forward link of a block can only be set once its successor exists. The first
            // block has no predecessor and becomes the head of the zone's list.
            if (prev != nullptr) {
                BlockNextSet(prev, block);
            } else {
                copy->blocks = block;
            }
            prev = block;
        }
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

}  // namespace qel
