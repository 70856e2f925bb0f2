// The first pass band scan: open-column tracking, blob creation, speck
// counting and the sorted new-blob and blob lists.
#include "analysis/band_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/layout_memory.h"
#include "analysis/rules_entry.h"
#include "analysis/solid_boxes.h"
#include "analysis/vertical_strokes.h"
#include "foundation/image.h"

namespace qel {

// The start-row array holds row + 1 for an open stretch, so that ink on row 0
// opens a column too; 0 for a column never opened, and -(row + 1) for a
// stretch closed at row.
namespace {

// Turns the ink of the page into blob rectangles, measured in byte columns and pixel rows. A step
// locks some rows of one band and passes them to RowScan, which opens columns at ink and sends
// wide white gaps down the closing chain: runs of open columns, groups with similar tops,
// subgroups with similar bottoms, then a blob or a speck. The stages share the per-column arrays
// and scan_row, which must be the row being scanned while they run. Fresh blobs wait in their own
// sorted list until the check made every third row merges them into the main one. The column
// arrays must be allocated before the first row is scanned.
constexpr int32_t kGroupToleranceMax = 60;
constexpr int32_t kNarrowRun = 6;
constexpr int32_t kKeepOpenNarrow = 3;
constexpr int32_t kRecentRows = 6;
constexpr uint16_t kTriadModulus = 3;

bool InArea(const LayoutContext* c, int32_t column) {
    return column >= c->area_left && column <= c->area_right && column < c->width;
}

int32_t AreaColumns(const LayoutContext* c) {
    return std::min<int32_t>(c->area_right, c->width - 1) - c->area_left + 1;
}

// Keeps the first row of an open stretch and moves only the last ink row on. Ink on rows 100 to
// 129 leaves a start value of 101 and a last row of 129; a closed or never opened column holds a
// value below 1 and starts afresh.
void ColumnOpen(LayoutContext* c, int32_t x, int32_t row) {
    if (c->column_start[x] < 1) {
        c->column_start[x] = static_cast<int16_t>(row + 1);
    }
    c->column_last_ink[x] = static_cast<uint16_t>(row);
}

// The sum is formed in 32 bits, so it stops at 65535 instead of wrapping to a small count.
uint16_t SaturatingAdd(uint16_t a, uint32_t b) {
    return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{a} + b, 0xFFFF));
}

}  // namespace

bool ColumnIsOpen(const LayoutContext* c, int32_t column) {
    return InArea(c, column) && c->column_start[column] >= 1;
}

// Does no area check, so the caller must pass a column inside the arrays, and the result is a
// start row only while the column is open.
int32_t ColumnStartRow(const LayoutContext* c, int32_t column) {
    return c->column_start[column] - 1;
}

// A stretch closed at row 200 is stored as -201 and gives 200 back. A column never opened or
// outside the area gives -1, which lies above every real row, so comparisons treat it as closed
// long ago. The result has no meaning for an open column.
int32_t ColumnClosedRow(const LayoutContext* c, int32_t column) {
    if (!InArea(c, column)) {
        return -1;
    }
    return -int32_t{c->column_start[column]} - 1;
}

void ColumnArraysAlloc(LayoutContext* c) {
    uint32_t w = static_cast<uint32_t>(c->width);
    uint32_t h = static_cast<uint32_t>(c->height);
    c->column_start = static_cast<int16_t*>(LayoutAlloc(c, 2 * w));
    c->column_ink_run = static_cast<uint16_t*>(LayoutAlloc(c, 2 * w));
    c->column_last_ink = static_cast<uint16_t*>(LayoutAlloc(c, 2 * w));
    c->column_specks = static_cast<uint8_t*>(LayoutAlloc(c, w + 2));
    // One counter serves eight rows. These sizes must stay equal to those in ColumnArraysClear,
    // which clears by the same formulas.
    c->row_group_specks = static_cast<uint8_t*>(LayoutAlloc(c, h / 8 + 2));
    ColumnArraysClear(c);
}

void ColumnArraysClear(LayoutContext* c) {
    uint32_t w = static_cast<uint32_t>(c->width);
    std::memset(c->column_start, 0, 2 * w);
    std::memset(c->column_ink_run, 0, 2 * w);
    std::memset(c->column_last_ink, 0, 2 * w);
    std::memset(c->column_specks, 0, w + 2);
    std::memset(c->row_group_specks, 0, static_cast<uint32_t>(c->height) / 8 + 2);
}

void BandRowsScan(LayoutContext* c) {
    ImageRecord* image = c->image;
    int32_t row = c->scan_row;
    int32_t rows_per_band = image->rows_per_band;
    int32_t band_start = row / rows_per_band * rows_per_band;
    int32_t band_end = std::min<int32_t>(band_start + rows_per_band, image->height);
    // The step stops at the band's last row, so the rows locked together lie in one band. With 64
    // rows per band, a scan from row 0 covers rows 0 to 32 and the next one rows 33 to 63.
    int32_t last =
        std::min({row + (band_end - band_start) / 2, int32_t{c->area_bottom}, band_end - 1});
    if (last < row) {
        // No row is left inside the area, so the scan row is put just below it, which marks the
        // scan as finished.
        c->scan_row = static_cast<uint16_t>(c->area_bottom + 1);
        return;
    }
    LayoutRowsGuard rows(c, row, last);
    for (int32_t y = row; y <= last; ++y) {
        uint8_t* address = LayoutRow(c, y);
        if (address == nullptr) {
            LayoutAbandon();  // a locked row always has its band
        }
        RowScan(c, address + c->area_left);
        c->scan_row = static_cast<uint16_t>(y + 1);
    }
}

// The pointer is already at the area's left column, so row[i] belongs to column area_left + i.
// White and solid runs are measured up to the current column and acted on when they end; the
// checks after the loop handle runs that reach the right edge.
void RowScan(LayoutContext* c, const uint8_t* row) {
    const LayoutThresholds& t = c->thresholds;
    int32_t y = c->scan_row;
    int32_t n = AreaColumns(c);
    int32_t white = 0;
    int32_t solid = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t x = c->area_left + i;
        uint8_t b = row[i];
        if (b == 0) {
            ++white;
            if (solid > t.x6) {
                SolidRunAdd(c, x - solid, x - 1);
            }
            solid = 0;
            int32_t run = c->column_ink_run[x];
            // Vertical ink is reported on the first white row below it: at row 250 a run of 200
            // gives rows 50 to 249. Ink that continues to the last scanned row is therefore not
            // reported.
            if (run > t.y120) {
                VerticalPieceAdd(c, x, y - run, y - 1);
            }
            c->column_ink_run[x] = 0;
            continue;
        }
        // Only a gap wider than the threshold closes columns, so the columns in a narrow gap stay
        // open and can take up ink again further down.
        if (white > t.x20) {
            GapColumnsClose(c, x - white, x - 1);
        }
        white = 0;
        ColumnOpen(c, x, y);
        c->column_ink_run[x] = SaturatingAdd(c->column_ink_run[x], 1);
        if (b == 0xFF) {
            ++solid;
        } else {
            if (solid > t.x6) {
                SolidRunAdd(c, x - solid, x - 1);
            }
            solid = 0;
        }
    }
    int32_t end = c->area_left + n;
    if (solid > t.x6) {
        SolidRunAdd(c, end - solid, end - 1);
    }
    if (white > t.x20) {
        GapColumnsClose(c, end - white, end - 1);
    }
    RowTriadCheck(c);
}

void GapColumnsClose(LayoutContext* c, int32_t first, int32_t last) {
    first = std::max<int32_t>(first, c->area_left);
    last = std::min<int32_t>(last, std::min<int32_t>(c->area_right, c->width - 1));
    // Every column of first..last is in the area: a column is open when its
    // stretch has a start row.
    int32_t x = first;
    // Splits the gap into unbroken stretches of open columns and closes each as one run. Columns
    // already closed are skipped, so the same white gap on later rows makes no second blob.
    while (x <= last) {
        if (c->column_start[x] < 1) {
            ++x;
            continue;
        }
        int32_t run_first = x;
        while (x + 1 <= last && c->column_start[x + 1] >= 1) {
            ++x;
        }
        ColumnRunClose(c, run_first, x);
        ++x;
    }
}

namespace {

// A narrow run beside a still-open column stays open while it may still be
// part of the neighbour's ink.
bool NarrowRunStaysOpen(LayoutContext* c, int32_t f, int32_t l) {
    int32_t n = l - f + 1;
    bool left_open = ColumnIsOpen(c, f - 1);
    bool right_open = ColumnIsOpen(c, l + 1);
    if (!left_open && !right_open) {
        return false;
    }
    // Next to an open column, a run of one or two columns stays open whatever its age.
    if (n < kKeepOpenNarrow) {
        return true;
    }
    int32_t max_last = 0;
    int32_t min_start = c->area_bottom;
    for (int32_t x = f; x <= l; ++x) {
        max_last = std::max<int32_t>(max_last, c->column_last_ink[x]);
        min_start = std::min(min_start, ColumnStartRow(c, x));
    }
    // Runs of three to five columns stay only if one side is open, the other side closed above the
    // run's first row, and there was ink within the last five rows. With starts at 100, the far
    // side closed at 90 and last ink on row 120, the run is held up to scan row 125 and may close
    // at 126. With both sides open it closes.
    bool recent = c->scan_row - max_last < kRecentRows;
    if (left_open && !right_open && ColumnClosedRow(c, l + 1) < min_start && recent) {
        return true;
    }
    if (right_open && !left_open && ColumnClosedRow(c, f - 1) < min_start && recent) {
        return true;
    }
    return false;
}

}  // namespace

void ColumnRunClose(LayoutContext* c, int32_t f, int32_t l) {
    int32_t n = l - f + 1;
    if (n < kNarrowRun && NarrowRunStaysOpen(c, f, l)) {
        return;
    }
    int32_t sum = 0;
    for (int32_t x = f; x <= l; ++x) {
        sum += ColumnStartRow(c, x);
    }
    // The height so far, from the average start row, sets how far neighbouring tops may differ. At
    // height 10 a step of less than 20 rows joins; from height 30 on the limit stays at 60. Tops
    // at rows 100 and 300 side by side therefore part into two groups.
    int32_t h = c->scan_row - sum / n;
    int32_t tolerance = std::min(2 * h, kGroupToleranceMax);
    int32_t group_first = f;
    int32_t top = std::min<int32_t>(ColumnStartRow(c, f), c->area_bottom);
    // Runs one past the last column so that the final group is closed by the same branch; the x <=
    // l tests keep that extra column from being read.
    for (int32_t x = f + 1; x <= l + 1; ++x) {
        bool joins =
            x <= l && std::abs(ColumnStartRow(c, x) - ColumnStartRow(c, x - 1)) < tolerance;
        if (joins) {
            top = std::min(top, ColumnStartRow(c, x));
            continue;
        }
        ColumnGroupClose(c, group_first, top, x - 1);
        if (x <= l) {
            group_first = x;
            top = std::min<int32_t>(ColumnStartRow(c, x), c->area_bottom);
        }
    }
    // The start rows are overwritten only after the groups are closed, because the grouping above
    // still reads them.
    for (int32_t x = f; x <= l; ++x) {
        c->column_start[x] = static_cast<int16_t>(-(c->scan_row + 1));
    }
}

void ColumnGroupClose(LayoutContext* c, int32_t f, int32_t t, int32_t l) {
    int32_t sum = 0;
    for (int32_t x = f; x <= l; ++x) {
        sum += c->column_last_ink[x];
    }
    int32_t avg = sum / (l - f + 1);
    // Bottoms are split like the tops, with the group's average height as the measure. The added 2
    // lets a one-row group still join equal bottoms and those one row apart. Each subgroup keeps
    // the group's top t, even if its own columns began lower.
    int32_t tolerance = std::min(2 * (avg - t) + 2, kGroupToleranceMax);
    int32_t sub_first = f;
    int32_t bottom = c->column_last_ink[f];
    for (int32_t x = f + 1; x <= l + 1; ++x) {
        bool joins = x <= l && std::abs(int32_t{c->column_last_ink[x]} -
                                        int32_t{c->column_last_ink[x - 1]}) < tolerance;
        if (joins) {
            bottom = std::max<int32_t>(bottom, c->column_last_ink[x]);
            continue;
        }
        BlobCreate(c, sub_first, t, x - 1, bottom);
        if (x <= l) {
            sub_first = x;
            bottom = c->column_last_ink[x];
        }
    }
}

namespace {

// True when the one-column box of one or two rows holds a single pixel.
bool IsSpeck(LayoutContext* c, int32_t left, int32_t top, int32_t bottom) {
    // The rows must be locked while their bytes are read. Two rows count as one speck only if
    // their bytes are equal and have one bit set; two different pixels stacked in one byte column
    // make a blob.
    LayoutRowsGuard rows(c, top, bottom);
    uint8_t b = LayoutByteAt(c, top, left);
    if (bottom > top && LayoutByteAt(c, bottom, left) != b) {
        return false;
    }
    return c->bit_counts[b] == 1;
}

}  // namespace

void BlobCreate(LayoutContext* c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left == right && top + 1 >= bottom && IsSpeck(c, left, top, bottom)) {
        c->speck_counters[kSpeckSinceCheck] = SaturatingAdd(c->speck_counters[kSpeckSinceCheck], 1);
        // The speck counters are bytes and wrap at 256 on purpose: only where
        // specks concentrate matters, and a wrapped bin is still among the densest.
        c->column_specks[left] = static_cast<uint8_t>(c->column_specks[left] + 1);
        uint8_t& group = c->row_group_specks[top / 8];
        group = static_cast<uint8_t>(group + 1);
        return;
    }
    // A blob of 9 rows is counted as flat and one of 10 is not. The count only tells RowTriadCheck
    // that candidates for the rule-chain search have arrived; the blob is listed like the others.
    if (bottom - top + 1 < kFlatBlobRows) {
        c->speck_counters[kSpeckFlatPending] =
            SaturatingAdd(c->speck_counters[kSpeckFlatPending], 1);
    }
    Blob* blob = LayoutNew<Blob>(c);
    blob->left = static_cast<int16_t>(left);
    blob->top = static_cast<int16_t>(top);
    blob->right = static_cast<int16_t>(right);
    blob->bottom = static_cast<int16_t>(bottom);
    NewBlobInsert(c, blob);
}

namespace {

// Inserts before the first blob whose left is not smaller, after *head.
void SortedInsert(Blob** head, Blob* blob) {
    // Walking the links instead of the nodes makes an insert at the head the same as one in the
    // middle. A blob with an equal left goes in front of those already there.
    Blob** link = head;
    while (*link != nullptr && (*link)->left < blob->left) {
        link = &(*link)->next;
    }
    blob->next = *link;
    *link = blob;
}

}  // namespace

void NewBlobInsert(LayoutContext* c, Blob* blob) {
    // The new-blob list starts with a fixed head node, which must stay first, so inserting begins
    // at its next link. The main list has no such node.
    SortedInsert(&c->new_blobs->next, blob);
}

void BlobListInsert(LayoutContext* c, Blob* blob) {
    SortedInsert(&c->blobs, blob);
}

void NewBlobsMerge(LayoutContext* c) {
    Blob* fresh = c->new_blobs->next;
    c->new_blobs->next = nullptr;
    Blob** link = &c->blobs;
    // Both lists are sorted by left, so one forward walk is enough and the link never moves back.
    // Fresh lefts 1, 5, 9 merged into 2, 5 give 1, 2, 5, 5, 9, with the fresh 5 before the old
    // one. The next pointer is saved first because relinking overwrites it.
    while (fresh != nullptr) {
        Blob* next = fresh->next;
        while (*link != nullptr && (*link)->left < fresh->left) {
            link = &(*link)->next;
        }
        fresh->next = *link;
        *link = fresh;
        link = &fresh->next;
        fresh = next;
    }
}

void RowTriadCheck(LayoutContext* c) {
    // Checks run on rows 1, 4, 7 and so on; the other rows only add to the counters.
    if (c->scan_row % kTriadModulus != 1) {
        return;
    }
    uint16_t* s = c->speck_counters;
    if (s[kSpeckSinceCheck] < kNoisySpecks) {
        // The search waits until a check finds the same non-zero flat count as the check before,
        // meaning no flat blob came in between. If 3 are pending at row 4 and still 3 at row 7,
        // the chains are searched, the count returns to zero and the merge follows. While flat
        // blobs are pending in a quiet stretch, the new blobs stay out of the main list.
        if (s[kSpeckFlatPending] != 0 && s[kSpeckFlatPending] == s[kSpeckFlatAtCheck]) {
            RuleChainsFind(c);
            s[kSpeckFlatPending] = 0;
        }
        s[kSpeckFlatAtCheck] = s[kSpeckFlatPending];
        if (s[kSpeckFlatPending] == 0) {
            NewBlobsMerge(c);
        }
    } else {
        // With 40 or more specks since the last check the new blobs are merged without a
        // rule-chain search, and the flat counts are left as they are.
        NewBlobsMerge(c);
    }
    // Specks enter the total only here, so those found after the last check are not yet in it.
    s[kSpeckTotal] = SaturatingAdd(s[kSpeckTotal], s[kSpeckSinceCheck]);
    s[kSpeckSinceCheck] = 0;
}

void LayoutHookContext(LayoutContext* /*context*/) {}
void LayoutHookList(LayoutContext* /*context*/, void* /*list*/) {}

}  // namespace qel
