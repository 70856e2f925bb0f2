// Picture regions among the zones and the edge-noise drop. A region's text
// lines are kept apart from the page's while the page is cut into zones; a
// placeholder line holds the region's place, and once the zones are cut the
// zone holding the placeholder is split around it and rebuilt from the
// region's own lines.
#include "analysis/zone_pictures.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_node_ops.h"
#include "foundation/image.h"

namespace qel {
namespace {

// Gives picture regions zones of their own, or flags the zones beside them, and unlinks small
// zones near the page edge. PictureRegionLinesAdd has to run before the zone's blocks are built
// and PictureRegionZonesSplit after, because the split looks for the placeholder inside the
// blocks. PictureRegionZonesMark needs no placeholder and flags an existing zone that shares
// enough rows with the region. Both ways end in ZoneRegionWordsMark, which walks blocks and their
// lines and so must run before BlockLinesMergeAll turns the blocks into lines.
constexpr uint32_t kEdgeNoiseColumnsAt300 = 10;

LayoutNode* PlaceholderIn(const LayoutNode* block) {
    for (LayoutNode* l = BlockFirstLine(block); l != nullptr; l = l->next) {
        if ((l->flags & kLinePicturePlaceholder) != 0) {
            return l;
        }
    }
    return nullptr;
}

// A new zone of state 0 whose only blocks are the chain starting at first.
Zone* ZoneFromBlocks(LayoutContext* c, LayoutNode* first) {
    Zone* z = ZoneNew(c);
    // The chain may have been cut out of a longer one, so its first block must lose the link back.
    // The caller sees to it that the chain ends where the new zone ends.
    BlockPrevSet(first, nullptr);
    z->blocks = first;
    ZoneBoundsFromBlocks(z);
    return z;
}

// A new zone holding one block made of the lines first..last.
Zone* ZoneFromLines(LayoutContext* c, LayoutNode* first, LayoutNode* last) {
    // Ends the chain before the walk below, which would otherwise take in the placeholder and the
    // lines after it.
    last->next = nullptr;
    LayoutNode* b = NodeFromRect(c, first->left, first->top, first->right, first->bottom);
    for (LayoutNode* l = first; l != nullptr; l = l->next) {
        RectUnion(b, l);
    }
    BlockFirstLineSet(b, first);
    BlockLastLineSet(b, last);
    return ZoneFromBlocks(c, b);
}

// The placeholder was made from the region's own rectangle, so an equal top left corner identifies
// it. The first match in the list is taken.
PictureRegion* RegionAt(const LayoutContext* c, const LayoutNode* placeholder) {
    for (PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        if (r->left == placeholder->left && r->top == placeholder->top) {
            return r;
        }
    }
    return nullptr;
}

// Cuts zone z around the placeholder p of its block b; z keeps b alone.
void ZoneCutAround(LayoutContext* c, Zone* z, LayoutNode* b, LayoutNode* p) {
    if (b != z->blocks) {
        // The chain has to end before b here, or the bounds of the zone above would include b and
        // all that follows.
        BlockNextSet(BlockPrev(b), nullptr);
        Zone* above = ZoneFromBlocks(c, z->blocks);
        ZoneListInsertAfter(c, ZoneListPrev(c, z), above);
        z->blocks = b;
        BlockPrevSet(b, nullptr);
    }
    if (BlockNext(b) != nullptr) {
        // Reads b's next block before the link is cleared on the following line.
        Zone* below = ZoneFromBlocks(c, BlockNext(b));
        BlockNextSet(b, nullptr);
        ZoneListInsertAfter(c, z, below);
    }
    if (p != BlockFirstLine(b)) {
        LayoutNode* before = BlockFirstLine(b);
        while (before->next != p) {
            before = before->next;
        }
        Zone* left = ZoneFromLines(c, BlockFirstLine(b), before);
        // Inserted directly before z, so it lands after the zone above; the list then reads above,
        // left, z.
        ZoneListInsertAfter(c, ZoneListPrev(c, z), left);
        BlockFirstLineSet(b, p);
    }
    if (p->next != nullptr) {
        Zone* right = ZoneFromLines(c, p->next, BlockLastLine(b));
        // Also inserted directly after z, which pushes the zone below one place on: z, right,
        // below. Doing this before the cut below would swap the two.
        ZoneListInsertAfter(c, z, right);
        p->next = nullptr;
        BlockLastLineSet(b, p);
    }
}

}  // namespace

int32_t ImageScaledColumns(const LayoutContext* c, uint32_t columns_at_300) {
    uint32_t dpi = c->image != nullptr ? c->image->x_dpi : kLayoutBaseDpi;
    // Rounds up, so a small width never shrinks to 0 at low resolution: 10 columns at 200 dpi give
    // (2000 + 299) / 300 = 7.
    return static_cast<int32_t>((dpi * columns_at_300 + 299) / 300);
}

void PictureRegionLinesAdd(LayoutContext* c) {
    for (PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        if (r->lines == nullptr) {
            continue;
        }
        LayoutNode* line = NodeFromRect(c, r->left, r->top, r->right, r->bottom);
        // The placeholder gets one child of its own size, so that it has a word like an ordinary
        // line.
        LayoutNode* child = NodeFromRect(c, r->left, r->top, r->right, r->bottom);
        line->first_child = line->last_child = child;
        line->flags = kLinePicturePlaceholder;
        FinishedLineInsert(c, line);
    }
}

void PictureRegionZonesSplit(LayoutContext* c) {
    // Pieces cut off to the right and below follow z in the list, so this loop reaches them and
    // splits them at further placeholders. Those above and to the left need no visit, since p is
    // the first placeholder in the zone.
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        LayoutNode* b = z->blocks;
        LayoutNode* p = nullptr;
        while (b != nullptr && (p = PlaceholderIn(b)) == nullptr) {
            b = BlockNext(b);
        }
        if (p == nullptr) {
            continue;
        }
        ZoneCutAround(c, z, b, p);
        PictureRegion* r = RegionAt(c, p);
        if (r == nullptr) {
            continue;  // no region to fill it from: the placeholder zone stays as it is
        }
        // ZoneBlocksBuild takes its lines from c->finished_lines, so the region's lines stand in
        // for the page's during the call and the page's list is put back afterwards.
        LayoutNode* saved = c->finished_lines;
        c->finished_lines = r->lines;
        z->blocks = nullptr;
        ZoneBlocksBuild(c, z);
        c->finished_lines = saved;
        z->state |= kZonePictureRegion;
        ZoneRegionWordsMark(z, r);
    }
}

void PictureRegionZonesMark(LayoutContext* c) {
    for (PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        for (Zone* z = c->zones; z != nullptr; z = z->next) {
            // Half of the lower height is enough: a region 100 rows high beside a taller zone
            // needs 50 shared rows. Columns play no part, and the region goes to the first zone
            // that passes.
            if (2 * OvV(z, r) >= std::min(ZoneHeight(z), RectHeight(r))) {
                z->state |= kZonePictureRegion;
                ZoneRegionWordsMark(z, r);
                break;
            }
        }
    }
}

void StrokeWordMark(LayoutNode* block, const LayoutNode* stroke) {
    for (LayoutNode* l = BlockFirstLine(block); l != nullptr; l = l->next) {
        // Skips lines ending at or before the stroke. The first line reaching past it decides
        // alone, so one call marks at most one word, even when that line turns out to have none
        // past the stroke.
        if (l->right <= stroke->right) {
            continue;
        }
        for (LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
            if (w->right > stroke->right) {
                w->flags |= kWordAfterStroke;
                return;
            }
        }
        return;
    }
}

void ZoneRegionWordsMark(const Zone* z, const PictureRegion* r) {
    for (const LayoutNode* s = r->strokes; s != nullptr; s = s->next) {
        for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            if (2 * OvV(s, b) >= RectHeight(b)) {
                StrokeWordMark(b, s);
            }
        }
    }
    for (const Blob* x = r->boxes; x != nullptr; x = x->next) {
        LayoutNode* b = z->blocks;
        // Relies on blocks running from top to bottom. With a box top at 180 and blocks starting
        // at 100, 200 and 300, the walk stops at 200 and that row alone is marked.
        while (b != nullptr && b->top <= x->top) {
            b = BlockNext(b);
        }
        if (b == nullptr) {
            continue;
        }
        for (LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
            for (LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
                w->flags |= kWordBelowBox;
            }
        }
    }
}

bool ZoneIsEdgeNoise(const LayoutContext* c, const Zone* z) {
    int32_t min_width = ImageScaledColumns(c, kEdgeNoiseColumnsAt300);
    // Falling short in one direction is enough to go on to the edge test, so a wide zone of too
    // few rows can still be noise.
    if (ZoneWidth(z) >= min_width && ZoneHeight(z) >= c->thresholds.y15) {
        return false;
    }
    int32_t x5 = c->thresholds.x5;
    int32_t y40 = c->thresholds.y40;
    // Coming near one edge is enough. With area_bottom 3299 and y40 equal to 40, a zone whose
    // bottom is 3259 or more counts as near.
    return z->left <= int32_t{c->area_left} + x5 || z->right >= int32_t{c->area_right} - x5 ||
           z->top <= int32_t{c->area_top} + y40 || z->bottom >= int32_t{c->area_bottom} - y40;
}

void ZonesDropNoise(LayoutContext* c) {
    // Holds the address of the link to the current zone, so the first zone is removed like the
    // others. After a removal it stays put, because it already leads to the next zone.
    Zone** link = &c->zones;
    while (*link != nullptr) {
        Zone* z = *link;
        if (ZoneIsEdgeNoise(c, z)) {
            *link = z->next;
            z->next = nullptr;
        } else {
            link = &z->next;
        }
    }
}

}  // namespace qel
