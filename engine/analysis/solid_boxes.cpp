// Solid boxes: growing boxes from the solid runs of the scan, and the filter
// that keeps the isolated rules among them at the end of the page.
#include "analysis/solid_boxes.h"

#include <algorithm>

#include "analysis/bit_tables.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_thresholds.h"
#include "analysis/rule_lists_tidy.h"
#include "foundation/image.h"

namespace qel {
namespace {

// A box must lie more than this many rows inside the layout area at top and bottom, so with
// area_top 100 a box starting at row 104 is the first to pass.
constexpr int32_t kEdgeMarginRows = 3;
constexpr int32_t kBoxMaxRows = 40;
constexpr int32_t kWideBoxMaxRows = 60;
constexpr int32_t kWideBoxPixels = 1600;
constexpr int32_t kIsolatedWideColumns = 40;
constexpr uint16_t kDenseRunBase = 16;  // pixels at 300 dpi, rounded up
constexpr int32_t kDenseRowsAround = 3;

}  // namespace

void SolidRunAdd(LayoutContext* c, int32_t first, int32_t last) {
    int32_t y = c->scan_row;
    for (Blob* box = c->solid_boxes; box != nullptr; box = box->next) {
        if (box->left <= last + 1 && box->right + 1 >= first && box->top <= y + 1 &&
            box->bottom + 1 >= y) {
            box->left = static_cast<int16_t>(std::min<int32_t>(box->left, first));
            box->right = static_cast<int16_t>(std::max<int32_t>(box->right, last));
            box->top = static_cast<int16_t>(std::min<int32_t>(box->top, y));
            box->bottom = static_cast<int16_t>(std::max<int32_t>(box->bottom, y));
            return;
        }
    }
    Blob* box = LayoutNew<Blob>(c);
    box->left = static_cast<int16_t>(first);
    box->top = static_cast<int16_t>(y);
    box->right = static_cast<int16_t>(last);
    box->bottom = static_cast<int16_t>(y);
    // New boxes go to the head, so the search above meets the latest ones first.
    box->next = c->solid_boxes;
    c->solid_boxes = box;
}

namespace {

// Ink over the box's columns that is heavier than a border of text: more than
// two black pixels per byte and one long run.
bool RowDense(LayoutContext* c, int32_t row, const Blob* box, uint16_t long_run) {
    const uint8_t* r = LayoutRow(c, row);
    if (r == nullptr) {
        return false;
    }
    // The box is clipped to the image's columns before it indexes the row; one wholly outside
    // counts as not dense.
    int32_t left = std::max<int32_t>(box->left, 0);
    int32_t right = std::min<int32_t>(box->right, c->width - 1);
    if (right < left) {
        return false;
    }
    uint16_t n = static_cast<uint16_t>(right - left + 1);
    return BitCountBytes(r + left, n) > 2u * n && LongRunsCount(r + left, n, long_run) > 0;
}

// True when all three rows walked from `from` in direction step are dense.
bool DenseRowsBeside(LayoutContext* c, const Blob* box, int32_t from, int32_t step,
                     uint16_t long_run) {
    int32_t first = from;
    int32_t last = from + step * (kDenseRowsAround - 1);
    // The guard takes its rows in ascending order whichever way the walk goes: from row 99 with
    // step -1 it gets 97..99.
    LayoutRowsGuard rows(c, std::min(first, last), std::max(first, last));
    for (int32_t i = 0; i < kDenseRowsAround; ++i) {
        if (!RowDense(c, from + step * i, box, long_run)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// One row that is not dense on each side is enough to keep a narrow box. The row tests are skipped
// for wide boxes.
int BoxIsolatedRule(LayoutContext* c, const Blob* box) {
    if (RectWidth(box) > kIsolatedWideColumns) {
        return 1;
    }
    uint16_t long_run = LayoutScaledUp(kDenseRunBase, c->image->x_dpi);
    if (DenseRowsBeside(c, box, box->top - 1, -1, long_run)) {
        return 0;
    }
    if (DenseRowsBeside(c, box, box->bottom + 1, 1, long_run)) {
        return 0;
    }
    return 1;
}

namespace {

// The height limits are exclusive, and the shape test asks for more than ten pixels of width per
// row: 25 columns are 200 pixels, so the box must be under 20 rows high. The test that reads image
// rows comes last, for boxes that pass the cheap ones.
bool BoxKept(LayoutContext* c, const Blob* b) {
    int32_t h = RectHeight(b);
    int32_t pixels = RectWidth(b) * 8;
    int32_t max_rows = pixels > kWideBoxPixels ? kWideBoxMaxRows : kBoxMaxRows;
    return b->top > c->area_top + kEdgeMarginRows && b->bottom < c->area_bottom - kEdgeMarginRows &&
           h < max_rows && 10 * h < pixels && BoxIsolatedRule(c, b) != 0;
}

}  // namespace

void SolidBoxesFilter(LayoutContext* c) {
    for (Blob* a = c->solid_boxes; a != nullptr; a = a->next) {
        // After a merge the link stays put, because the next box has moved into its place.
        for (Blob** link = &a->next; *link != nullptr;) {
            if (TouchAll(a, *link)) {
                RectUnion(a, *link);
                *link = (*link)->next;
            } else {
                link = &(*link)->next;
            }
        }
    }
    for (Blob** link = &c->solid_boxes; *link != nullptr;) {
        Blob* b = *link;
        if (!BoxKept(c, b)) {
            *link = b->next;
            continue;
        }
        // Kept boxes are pulled off column 0 and inside the right edge of the area before the list
        // is tidied.
        if (b->left == 0) {
            b->left = 1;
        }
        if (b->right >= c->area_right) {
            b->right = static_cast<int16_t>(c->area_right - 1);
        }
        link = &b->next;
    }
    RuleListsTidy(nullptr, &c->solid_boxes);
}

}  // namespace qel
