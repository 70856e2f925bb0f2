// The locate phases: the copy of a first-pass context into the located
// context, the two locate steps (picture-region rescan and text lines, then
// the zoning passes), the finish that adds the picture zones, and the
// preparation of a located context for recognition. Each answers 0, 0x1002
// for a finished stepped phase, or 0x1001 when it ran out of memory.
#pragma once

#include <algorithm>
#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/layout_status.h"
#include "analysis/zone.h"

namespace qel {

constexpr uint16_t kLayoutModeSingleColumn = 0;
constexpr uint16_t kLayoutModeColumns = 1;
constexpr int32_t kLocateSecondCallRows = 100;  // scan-row mark of the second step

// Makes *out a deep copy of source (which is not changed and may be freed
// afterwards) over the given image with the given layout mode. The speck
// area is kept aside in the copy until recognition is prepared. When the
// copy fails after its context was made, *out holds it for the caller to free.
Status LayoutContextCopy(ImageRecord* image, const LayoutContext* source, uint16_t mode,
                         LayoutContext** out);
// Makes *out a deep copy of a located layout not yet prepared for
// recognition (source is not changed): its values, every list and its
// zones, so that the copy is prepared and segmented in its place. When the
// copy fails after its context was made, *out holds it for the caller to free.
Status LayoutLocatedCopy(const LayoutContext* source, LayoutContext** out);
// Allocates the column arrays, opens the scratch arena and takes the hold on
// the page image (every row locked until LocateFinish or LocateAbandon).
Status LocateBegin(LayoutContext* context);
// First call answers 0, the second 0x1002.
Status LocateStep(LayoutContext* context);
// Adds the picture zones, closes the scratch arena, gives the page image back
// as it was before locating.
Status LocateFinish(LayoutContext* context);
// After a failed locate phase: the page image as it was, rows unlocked, the
// scratch arena closed. Safe on any context.
void LocateAbandon(LayoutContext* context);
// Before segmentation: lines of a block merged, the rule pieces and grid
// strokes erased from the image again, the speck area given back. The image's
// rows stay held and what was erased is kept until LayoutRecognizeRelease.
// A layout is prepared once: a second call answers 0 and changes nothing.
Status LayoutRecognizePrepare(LayoutContext* context);
// Writes back what preparing erased and lets the rows go (safe to repeat).
void LayoutRecognizeRelease(LayoutContext* context);

// --- procedures of the phases -------------------------------------------
void PictureRegionsRescan(LayoutContext* context);
// The blobs of every word of every finished line, sorted by left edge,
// become the blob list; the finished lines are emptied.
void LineBlobsGather(LayoutContext* context);
void PictureContentsDrop(LayoutContext* context);
void PictureRegionLinesBuild(LayoutContext* context);
// The first region that holds at least half (mostly) or two thirds (largely)
// of the box in both directions, or null.
template <typename Box>
const PictureRegion* BoxMostlyInside(const Box* box, const PictureRegion* regions);
template <typename Box>
const PictureRegion* BoxLargelyInside(const Box* box, const PictureRegion* regions);
void PictureZonesAdd(LayoutContext* context);
void ZoneInsertOrdered(LayoutContext* context, Zone* zone);
// The text lines kept with the picture regions go into the finished lines.
void PictureLinesMerge(LayoutContext* context);

// --- inline definitions ----------------------------------------------------
namespace locate_detail {
template <typename Box>
bool Inside(const Box* b, const PictureRegion* r, int32_t num, int32_t den_extra) {
    int32_t ovh = std::min(int32_t{r->right} - b->left, int32_t{b->right} - r->left) + 1;
    int32_t ovv = std::min(int32_t{r->bottom} - b->top, int32_t{b->bottom} - r->top) + 1;
    int32_t w = int32_t{b->right} - b->left;
    int32_t h = int32_t{b->bottom} - b->top;
    if (ovh <= 0 || ovv <= 0) {
        return false;
    }
    int32_t scale = num == 2 ? 1 : 2;
    return num * ovh >= scale * w + den_extra && num * ovv >= scale * h + den_extra;
}
}  // namespace locate_detail

template <typename Box>
const PictureRegion* BoxMostlyInside(const Box* box, const PictureRegion* regions) {
    for (const PictureRegion* r = regions; r != nullptr; r = r->next) {
        if (locate_detail::Inside(box, r, 2, 1)) {
            return r;
        }
    }
    return nullptr;
}

template <typename Box>
const PictureRegion* BoxLargelyInside(const Box* box, const PictureRegion* regions) {
    for (const PictureRegion* r = regions; r != nullptr; r = r->next) {
        if (locate_detail::Inside(box, r, 3, 2)) {
            return r;
        }
    }
    return nullptr;
}

}  // namespace qel
