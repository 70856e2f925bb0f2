// The rescan of picture regions: the same column tracking as the page scan,
// limited to a region's rectangle, then a filter that drops the grid's own
// strokes and rule remnants from the blobs found.
#include <algorithm>

#include "analysis/band_scan.h"
#include "analysis/layout_memory.h"

namespace qel {
namespace {

// Flat blobs of one to three rows are tested against the boxes; a blob of four rows never is.
constexpr int32_t kFilterFlatRows = 4;
constexpr int32_t kTallThinRows = 500;
constexpr int32_t kTallThinColumns = 5;
constexpr int32_t kVeryTallRows = 1501;
constexpr int32_t kVeryTallColumns = 10;

// Edges are inclusive and one step of slack is allowed, corners included: a blob ending at column
// 9 touches a box starting at column 10, but not one starting at 11.
bool TouchesWithin1(const Blob* b, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return b->left <= right + 1 && b->right + 1 >= left && b->top <= bottom + 1 &&
           b->bottom + 1 >= top;
}

bool TouchesStroke(const Blob* b, const LayoutNode* strokes) {
    for (const LayoutNode* s = strokes; s != nullptr; s = s->next) {
        if (TouchesWithin1(b, s->left, s->top, s->right, s->bottom)) {
            return true;
        }
    }
    return false;
}

bool TouchesBox(const Blob* b, const Blob* boxes) {
    for (const Blob* x = boxes; x != nullptr; x = x->next) {
        if (TouchesWithin1(b, x->left, x->top, x->right, x->bottom)) {
            return true;
        }
    }
    return false;
}

// The four tests are independent, and one is enough to drop the blob. The last two look at shape
// alone, with no stroke or box nearby: a blob 4 columns wide goes from 501 rows up, one 5 to 9
// columns wide only from 1501 rows.
bool RegionBlobDropped(const Blob* b, const PictureRegion* r) {
    int32_t w = BlobWidth(b);
    int32_t h = BlobHeight(b);
    return (w == 1 && TouchesStroke(b, r->strokes)) ||
           (h < kFilterFlatRows && TouchesBox(b, r->boxes)) ||
           (h > kTallThinRows && w < kTallThinColumns) ||
           (h >= kVeryTallRows && w < kVeryTallColumns);
}

}  // namespace

void RegionRowsScan(LayoutContext* c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    left = std::max<int32_t>(left, 0);
    right = std::min<int32_t>(right, c->width - 1);
    top = std::max<int32_t>(top, 0);
    bottom = std::min<int32_t>(bottom, c->height - 1);
    // Cleared before the empty-rectangle return, so a region wholly off the page leaves no column
    // state behind either.
    ColumnArraysClear(c);
    if (right < left || bottom < top) {
        return;
    }
    // Until a column meets ink, its last-ink row reads as the region's top row.
    for (int32_t x = left; x < right; ++x) {
        c->column_last_ink[x] = static_cast<uint16_t>(top);
    }
    {
        LayoutRowsGuard rows(c, top, bottom);
        for (int32_t y = top; y <= bottom; ++y) {
            c->scan_row = static_cast<uint16_t>(y);
            const uint8_t* row = LayoutRow(c, y);
            // The row is dereferenced right below, so this relies on LayoutAbandon not returning.
            if (row == nullptr) {
                LayoutAbandon();
            }
            int32_t after_ink = left;  // first column after the previous ink
            for (int32_t x = left; x < right; ++x) {
                if (row[x] == 0) {
                    continue;
                }
                // Ink at column 10 and next at 15 gives after_ink 11 and a gap of 4 blank columns,
                // 11 to 14. Gaps no wider than the threshold are bridged within the row.
                if (x - after_ink > c->thresholds.x20) {
                    GapColumnsClose(c, after_ink, x - 1);
                }
                // Rows are stored plus one so that 0 can mean "no start yet"; ink on row 0 stores
                // 1.
                if (c->column_start[x] < 1) {
                    c->column_start[x] = static_cast<int16_t>(y + 1);
                }
                c->column_last_ink[x] = static_cast<uint16_t>(y);
                after_ink = x + 1;
            }
            // The rest of the row is closed whatever its width. If the last column scanned had
            // ink, the range is empty (its start is one past its end).
            GapColumnsClose(c, after_ink, right - 1);
            RowTriadCheck(c);
        }
    }
    // Acts as a blank row just below the region, so that columns still open at the bottom are
    // closed too. The row guard's block has ended by now.
    c->scan_row = static_cast<uint16_t>(bottom + 1);
    GapColumnsClose(c, left, right);
    NewBlobsMerge(c);
}

// Empties c->blobs and hands the survivors to the region in their old order, replacing its former
// inner_blobs. Dropped blobs are only unlinked, not freed.
void RegionBlobsFilter(LayoutContext* c, PictureRegion* region) {
    Blob* kept = nullptr;
    Blob** tail = &kept;
    Blob* b = c->blobs;
    c->blobs = nullptr;
    while (b != nullptr) {
        Blob* next = b->next;
        if (!RegionBlobDropped(b, region)) {
            b->next = nullptr;
            *tail = b;
            tail = &b->next;
        }
        b = next;
    }
    region->inner_blobs = kept;
}

// Both context lists are reset for each region, so that one region's blobs don't reach the next.
// Whatever they held on entry is lost unless the caller keeps it elsewhere.
void PictureRegionsBlobScan(LayoutContext* c) {
    for (PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        c->new_blobs->next = nullptr;
        c->blobs = nullptr;
        RegionRowsScan(c, r->left, r->top, r->right, r->bottom);
        RegionBlobsFilter(c, r);
    }
}

}  // namespace qel
