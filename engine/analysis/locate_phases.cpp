// The locate phases over a located context: the first step works on lines
// (rule pieces and grids out of the way), the second runs the zoning passes:
// segmenting, merging, reading order and the underline passes.
#include "analysis/locate_phases.h"

#include "analysis/band_scan.h"
#include "analysis/layout_copy.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/layout_thresholds.h"
#include "analysis/locate_image_hold.h"
#include "analysis/rule_pieces.h"
#include "analysis/text_lines.h"
#include "analysis/underlines.h"
#include "foundation/mem_heap.h"
#include "foundation/progress.h"

#include "analysis/reading_order.h"
#include "analysis/zone_merge.h"
#include "analysis/zone_pictures.h"
#include "analysis/zone_prepare.h"
#include "analysis/zone_segmenter.h"

namespace qel {
namespace {

// Takes a copied context through locating and readies the result for recognition. LocateBegin
// opens the scratch arena and the image hold, LocateStep uses scan_row to choose between line
// building and zoning, and LocateFinish adds the picture zones and gives both back.
// LayoutRecognizePrepare later takes a hold of its own, which lasts until LayoutRecognizeRelease.
// The rule pieces move between c->rule_pieces and the list behind new_blobs, which the erasing
// reads, so the order of linking and unlinking matters.
constexpr uint16_t kProgressLocateBegin = 95;
constexpr uint32_t kJumpBufferBytes = 64;

void Post(LayoutContext* c, double fraction) {
    ProgressEventPost(kProgressLocateFraction, c, &fraction);
}

// Rows and columns that erasing a rule piece may change (RulePieceErase
// clears the row above and below the piece and one column either side).
void RulePieceRowsSave(LayoutContext* c, const Blob* p) {
    LocateImageRowsSave(c, p->top - 1, p->top + 1, p->left - 1, p->right + 1);
}

// Everything cutting a picture region's grid out of the image may change:
// the region, the rows round its boxes, its strokes.
void PictureRegionRowsSave(LayoutContext* c, const PictureRegion* r) {
    int32_t left = r->left - 1;
    int32_t top = r->top - 1;
    int32_t right = r->right + 1;
    int32_t bottom = r->bottom + 1;
    // A box's rule pieces reach one column past it, and erasing a piece one
    // column and one row further.
    for (const Blob* b = r->boxes; b != nullptr; b = b->next) {
        left = std::min<int32_t>(left, b->left - 2);
        top = std::min<int32_t>(top, b->top - 2);
        right = std::max<int32_t>(right, b->right + 2);
        bottom = std::max<int32_t>(bottom, b->bottom + 2);
    }
    for (const LayoutNode* s = r->strokes; s != nullptr; s = s->next) {
        left = std::min<int32_t>(left, s->left);
        top = std::min<int32_t>(top, s->top);
        right = std::max<int32_t>(right, s->right);
        bottom = std::max<int32_t>(bottom, s->bottom);
    }
    // One enclosing rectangle is logged, including whatever lies between the boxes and strokes.
    LocateImageRowsSave(c, top, bottom, left, right);
}

// Works on whatever hangs behind new_blobs at the time: LocateFirstCall links the rule pieces
// there just for this call, and LocateSecondCall leaves them linked when it ends. Logging has to
// come before erasing, as the original bytes are gone afterwards.
void RulePiecesEraseLogged(LayoutContext* c) {
    for (const Blob* p = c->new_blobs->next; p != nullptr; p = p->next) {
        RulePieceRowsSave(c, p);
    }
    RulePiecesErase(c);
}

// A stroke that shares an edge with the region does not count as inside: with both left edges at
// 10 the answer is false.
bool StrokeStrictlyInside(const LayoutNode* s, const PictureRegion* r) {
    return s->left > r->left && s->right < r->right && s->top > r->top && s->bottom < r->bottom;
}

// The grid strokes that the rescan cleared, cleared again before
// recognition (the rule pieces of the grid boxes are among the rule pieces).
void GridStrokesErase(LayoutContext* c) {
    for (const PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        for (const LayoutNode* s = r->strokes; s != nullptr; s = s->next) {
            VerticalStrokeErase(c, s);
        }
        // The region's own strokes are cleared without a test, but strokes from the page's list
        // only when they lie within the region.
        for (const LayoutNode* s = c->vertical_strokes; s != nullptr; s = s->next) {
            if (StrokeStrictlyInside(s, r)) {
                VerticalStrokeErase(c, s);
            }
        }
    }
}

void LocateFirstCall(LayoutContext* c) {
    c->new_blobs->next = c->rule_pieces;
    RulePiecesEraseLogged(c);
    // The list must be empty before the rescan, because what hangs there afterwards is taken to be
    // the rescan's new pieces.
    c->new_blobs->next = nullptr;
    Post(c, 0.1);
    if (c->picture_regions != nullptr) {
        // All regions are logged before the rescan starts, since it changes the image.
        for (const PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
            PictureRegionRowsSave(c, r);
        }
        PictureRegionsRescan(c);
        Blob* pieces = c->new_blobs->next;
        if (pieces != nullptr) {
            // Walks to the end of the new pieces and hangs the earlier ones behind them, so that
            // rule_pieces becomes one list with the new pieces first.
            Blob** tail = &pieces;
            while (*tail != nullptr) {
                tail = &(*tail)->next;
            }
            *tail = c->rule_pieces;
            c->rule_pieces = pieces;
        }
        c->new_blobs->next = nullptr;
    }
    Post(c, 0.2);
    TextLinesPass(c);
    // Puts scan_row at the bound that LocateStep tests, so the next step runs the second half.
    c->scan_row = static_cast<uint16_t>(c->area_bottom + kLocateSecondCallRows);
    Post(c, 0.3);
}

// In column mode the picture regions' lines are added and the page is segmented into zones; in the
// other mode those lines go back among the finished lines and the page is zoned as a single
// column.
void ZonesPass(LayoutContext* c) {
    FrameSeparatorsAdd(c);
    GraphicRulesMark(c);
    PictureCandidatesToLines(c);
    if (c->layout_mode == kLayoutModeColumns) {
        PictureRegionLinesAdd(c);
        ZonesSegment(c);
        ZonesRebuild(c);
        PictureRegionZonesSplit(c);
    } else {
        PictureLinesMerge(c);
        ZonesSingleColumn(c);
        PictureRegionZonesMark(c);
    }
    ZonesDropNoise(c);
}

// The merging and absorbing passes run only in column mode, while the progress events are posted
// in both modes, so progress climbs through the same fractions either way.
void LocateSecondCall(LayoutContext* c) {
    ZonesPass(c);
    Post(c, 0.6);
    if (c->layout_mode == kLayoutModeColumns) {
        RuleStacksMerge(c);
        NarrowLeftZonesAbsorb(c);
    }
    Post(c, 0.7);
    if (c->layout_mode == kLayoutModeColumns) {
        SmallRightZonesAbsorb(c);
        TableZonesMerge(c);
        HeaderFooterZones(c);
    }
    Post(c, 0.8);
    ZonesDropTiny(c);
    LargeZonesOverlapSplit(c);
    ZonesReadingOrderSort(c);
    if (c->layout_mode == kLayoutModeColumns) {
        ColumnContinuationsGather(c);
    }
    Post(c, 0.9);
    UnderlinesMark(c);
    FirstPassRulesMerge(c);
    ShortRulesIntoLines(c);
    ZoneGraphicFlagsSet(c);
    // Links the rule pieces behind new_blobs again, where the erasing in LayoutRecognizePrepare
    // looks for them.
    c->new_blobs->next = c->rule_pieces;
    Post(c, 0.98);
}

}  // namespace

Status LayoutContextCopy(ImageRecord* image, const LayoutContext* source, uint16_t mode,
                         LayoutContext** out) {
    *out = nullptr;
    // Computed from the image given here and stored over the cloned values, so the copy's
    // thresholds follow its own image's resolution.
    LayoutThresholds thresholds{};
    LayoutThresholdsCompute(image, &thresholds);
    LayoutContext* c =
        LayoutContextClone(source, kLayoutHeapFlags, kLayoutHeapInitial, kLayoutHeapGrow);
    if (c == nullptr) {
        return kLayoutOutOfMemory;
    }
    c->image = image;
    c->layout_mode = mode;
    c->thresholds = thresholds;
    *out = c;
    // *out is already set, so when copying the lists fails the caller gets the error together with
    // a context; it stays null only when the clone itself fails.
    return LayoutPhaseRun(c, [c, source]() -> Status {
        LayoutAlloc(c, kJumpBufferBytes);
        LayoutListsCopy(c, source);
        // The speck area is reduced to its four edges and a flag, and the pointer cleared, so
        // locating starts without one; LayoutRecognizePrepare makes the node again from these
        // edges.
        const LayoutNode* area = c->speck_area;
        c->saved_speck_set = area != nullptr ? 1 : 0;
        if (area != nullptr) {
            c->saved_speck[0] = area->left;
            c->saved_speck[1] = area->top;
            c->saved_speck[2] = area->right;
            c->saved_speck[3] = area->bottom;
        }
        c->speck_area = nullptr;
        return kOk;
    });
}

// Unlike LayoutContextCopy this also copies the zones, and it sets no image, mode or thresholds of
// its own.
Status LayoutLocatedCopy(const LayoutContext* source, LayoutContext** out) {
    *out = nullptr;
    LayoutContext* c =
        LayoutContextClone(source, kLayoutHeapFlags, kLayoutHeapInitial, kLayoutHeapGrow);
    if (c == nullptr) {
        return kLayoutOutOfMemory;
    }
    *out = c;
    return LayoutPhaseRun(c, [c, source]() -> Status {
        LayoutAlloc(c, kJumpBufferBytes);
        LayoutListsCopy(c, source);
        c->zones = ZoneListCopy(c, source->zones);
        return kOk;
    });
}

Status LocateBegin(LayoutContext* c) {
    return LayoutPhaseRun(c, [c]() -> Status {
        ColumnArraysAlloc(c);
        LayoutScratchOpen(&c->scratch);
        LocateImageHoldTake(c);
        ProgressEventPost(kProgressLocateBegin, c, nullptr);
        return kOk;
    });
}

Status LocateStep(LayoutContext* c) {
    return LayoutPhaseRun(c, [c]() -> Status {
        // Compared in 32 bits, so that a bottom row near 65535 plus the offset does not wrap.
        if (int32_t{c->scan_row} < int32_t{c->area_bottom} + kLocateSecondCallRows) {
            LocateFirstCall(c);
            return kOk;
        }
        LocateSecondCall(c);
        return kLayoutPhaseDone;
    });
}

Status LocateFinish(LayoutContext* c) {
    Status st = LayoutPhaseRun(c, [c]() -> Status {
        PictureZonesAdd(c);
        return kOk;
    });
    // Runs whether or not the picture zones could be added, so the image bytes are restored and
    // the scratch arena closed on failure too.
    LocateAbandon(c);
    if (st == kOk) {
        double done = 1.0;
        ProgressEventPost(kProgressLocateNearDone, c, &done);
    }
    return st;
}

void LocateAbandon(LayoutContext* c) {
    if (c == nullptr) {
        return;
    }
    LocateImageHoldRelease(c);
    LayoutScratchClose(&c->scratch);
}

Status LayoutRecognizePrepare(LayoutContext* c) {
    // A second call returns at once, so the merges and the erasing are not repeated on a prepared
    // context.
    if (c->prepared != 0) {
        return kOk;
    }
    Status st = LayoutPhaseRun(c, [c]() -> Status {
        BlockLinesMergeAll(c);
        ZoneOverlappingLinesMerge(c);
        ZoneWordsMerge(c);
        ZoneBoxedLinesMark(c);
        // Must come before the erasing: without a hold LocateImageRowsSave logs nothing and the
        // bytes could not be put back.
        LocateImageHoldTake(c);
        RulePiecesEraseLogged(c);
        for (const PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
            // With neither strokes of its own nor any on the page, GridStrokesErase clears nothing
            // for this region, and the copy is spared.
            if (r->strokes != nullptr || c->vertical_strokes != nullptr) {
                PictureRegionRowsSave(c, r);
            }
        }
        GridStrokesErase(c);
        if (c->saved_speck_set != 0) {
            c->speck_area = NodeFromRect(c, c->saved_speck[0], c->saved_speck[1], c->saved_speck[2],
                                         c->saved_speck[3]);
        } else {
            c->speck_area = nullptr;
        }
        // Set last, so a run that fails midway does not count as prepared.
        c->prepared = 1;
        return kOk;
    });
    // On success the hold stays taken and the image stays erased until LayoutRecognizeRelease; on
    // failure the image is restored here.
    if (st != kOk) {
        LocateImageHoldRelease(c);
    }
    return st;
}

void LayoutRecognizeRelease(LayoutContext* c) {
    if (c != nullptr && LocateImageHeld(c)) {
        LocateImageHoldRelease(c);
    }
}

void PictureLinesMerge(LayoutContext* c) {
    for (PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        LayoutNode* line = r->lines;
        // The region gives up its list first, and each line is unlinked with its successor
        // remembered, because FinishedLineInsert links the line into another list.
        r->lines = nullptr;
        while (line != nullptr) {
            LayoutNode* next = line->next;
            line->next = nullptr;
            FinishedLineInsert(c, line);
            line = next;
        }
    }
}

}  // namespace qel
