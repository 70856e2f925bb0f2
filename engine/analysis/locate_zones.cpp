// Zones added when locating ends: every dense graphic becomes a picture zone
// of one block, placed among the text zones where reading order puts it.
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/locate_phases.h"

namespace qel {
namespace {

// Null means that there is no zone before, which makes the insertion go to the head.
Zone* ZoneBefore(LayoutContext* c, Zone* at) {
    return at == nullptr ? nullptr : ZoneListPrev(c, at);
}

// A null at means the end of the list; in an empty list last stays null and z becomes the first
// zone.
void InsertBefore(LayoutContext* c, Zone* at, Zone* z) {
    if (at == nullptr) {
        Zone* last = c->zones;
        while (last != nullptr && last->next != nullptr) {
            last = last->next;
        }
        ZoneListInsertAfter(c, last, z);
        return;
    }
    ZoneListInsertAfter(c, ZoneBefore(c, at), z);
}

}  // namespace

// Needs the bounds of z set beforehand. A zone holding z's top left corner wins outright;
// otherwise z goes after what lies above it or to its left.
void ZoneInsertOrdered(LayoutContext* c, Zone* z) {
    for (Zone* y = c->zones; y != nullptr; y = y->next) {
        if (z->top > y->top && z->top < y->bottom && z->left >= y->left && z->left <= y->right) {
            ZoneListInsertAfter(c, y, z);
            return;
        }
    }
    Zone* candidate = nullptr;
    Zone* stop = nullptr;
    for (Zone* y = c->zones; y != nullptr; y = y->next) {
        bool cols = OverlapH(y, z);
        bool rows = OverlapV(y, z);
        // This zone is read before z, so a candidate found earlier is dropped: z may not go ahead
        // of it.
        if ((y->bottom < z->top && cols) || (y->right < z->left && rows)) {
            candidate = nullptr;
            continue;
        }
        // The first zone sharing columns or rows without preceding z; z must not go past it.
        if (cols || rows) {
            stop = y;
            break;
        }
        if (candidate == nullptr) {
            candidate = y;
        }
    }
    if (candidate == nullptr) {
        InsertBefore(c, stop, z);
        return;
    }
    if (z->right <= candidate->left) {
        InsertBefore(c, candidate, z);
        return;
    }
    Zone* at = candidate;
    // Passes further zones lying wholly to the left of z, but never the stop.
    while (at->next != nullptr && at->next != stop && at->next->right <= z->left) {
        at = at->next;
    }
    ZoneListInsertAfter(c, at, z);
}

void PictureZonesAdd(LayoutContext* c) {
    for (const LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
        if ((g->flags & kNodeDense) == 0) {
            continue;
        }
        // The graphic's rectangle is repeated at each level, from blob to zone, so the picture has
        // the same structure as text.
        Blob* blob = LayoutNew<Blob>(c);
        blob->left = g->left;
        blob->top = g->top;
        blob->right = g->right;
        blob->bottom = g->bottom;
        LayoutNode* line = LineFromWord(c, WordFromBlob(c, blob));
        LayoutNode* block = NodeFromRect(c, g->left, g->top, g->right, g->bottom);
        BlockFirstLineSet(block, line);
        BlockLastLineSet(block, line);
        Zone* z = ZoneNew(c);
        z->left = g->left;
        z->top = g->top;
        z->right = g->right;
        z->bottom = g->bottom;
        z->state = kZonePicture;
        z->blocks = block;
        ZoneInsertOrdered(c, z);
    }
}

}  // namespace qel
