// The speck area of a noisy page: where single-pixel specks concentrate, and
// the trimming of the blobs inside it to their solid ink.
#include <algorithm>

#include "analysis/band_scan.h"
#include "analysis/bit_tables.h"
#include "analysis/large_objects.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"

namespace qel {
namespace {

constexpr uint16_t kTrimRun = 2;  // a run here is longer than 2 pixels
constexpr int32_t kTrimEdgeRows = 2;
// A speck area is at least this many times as dense as the page on average.
constexpr uint64_t kSpeckDensityFactor = 2;

}  // namespace

void DenseSpanFind(const uint8_t* bins, int32_t count, uint32_t total, uint16_t bridge,
                   uint16_t min_length, int32_t* first, int32_t* end, uint32_t* specks) {
    *first = 0;
    *end = 0;
    if (specks != nullptr) {
        *specks = 0;
    }
    int32_t i = 0;
    while (i < count && bins[i] == 0) {
        ++i;
    }
    while (i < count) {
        int32_t start = i;
        int32_t last = i;
        uint32_t sum = 0;
        int32_t empty = 0;
        for (; i < count; ++i) {
            if (bins[i] != 0) {
                sum += bins[i];
                last = i;
                empty = 0;
            } else if (++empty >= bridge) {
                break;
            }
        }
        if (last + 1 - start >= min_length && sum >= total / 2) {
            *first = start;
            *end = last + 1;
            if (specks != nullptr) {
                *specks = sum;
            }
            return;
        }
        while (i < count && bins[i] == 0) {
            ++i;
        }
    }
}

bool SpeckAreaConcentrated(uint32_t total, uint32_t column_specks, int32_t columns,
                           int32_t page_columns, uint32_t row_specks, int32_t groups,
                           int32_t page_groups) {
    if (total == 0 || columns <= 0 || groups <= 0) {
        return false;
    }
    // Wrapped bins can make a span's sum differ from the page total; neither
    // share may count for more than the whole.
    uint64_t in_columns = std::min(column_specks, total);
    uint64_t in_rows = std::min(row_specks, total);
    uint64_t share = in_columns * static_cast<uint64_t>(page_columns) * in_rows *
                     static_cast<uint64_t>(page_groups);
    uint64_t extent = static_cast<uint64_t>(columns) * static_cast<uint64_t>(groups) *
                      uint64_t{total} * uint64_t{total};
    return share >= kSpeckDensityFactor * extent;
}

LayoutNode* SpeckAreaFind(LayoutContext* c) {
    uint32_t total = c->speck_counters[kSpeckTotal];
    const LayoutThresholds& t = c->thresholds;
    int32_t left = 0;
    int32_t right = 0;
    uint32_t in_columns = 0;
    DenseSpanFind(c->column_specks, c->width, total, t.speck_x8, t.x40, &left, &right, &in_columns);
    if (right <= left) {
        return nullptr;
    }
    int32_t groups = c->height / 8;
    int32_t top = 0;
    int32_t bottom = 0;
    uint32_t in_rows = 0;
    DenseSpanFind(c->row_group_specks, groups, total, t.speck_x8, t.x40, &top, &bottom, &in_rows);
    if (bottom <= top) {
        return nullptr;
    }
    // Specks scattered evenly over the whole page (scanner pepper) leave no
    // empty stretch in either histogram, so the first span is the page
    // itself: no area where they concentrate, and its text must stay.
    if (!SpeckAreaConcentrated(total, in_columns, right - left, c->width, in_rows, bottom - top,
                               groups)) {
        return nullptr;
    }
    LayoutNode* area = NodeFromRect(c, left, top * 8, right, bottom * 8);
    c->speck_area = area;
    return area;
}

namespace {

bool RowHasRun(LayoutContext* c, int32_t y, const Blob* b) {
    const uint8_t* r = LayoutRow(c, y);
    if (r == nullptr) {
        return false;
    }
    return LongRunsCount(r + b->left, static_cast<uint16_t>(RectWidth(b)), kTrimRun) > 0;
}

// A byte column holds solid ink over rows top..bottom: a run inside one of
// its bytes, or its edge pixel (mask) set in more than two consecutive rows
// that stop short of the bottom row.
bool ColumnSolid(LayoutContext* c, int32_t x, int32_t top, int32_t bottom, uint8_t mask) {
    int32_t stretch = 0;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* r = LayoutRow(c, y);
        uint8_t v = r == nullptr ? 0 : r[x];
        if (LongRunsCount(&v, 1, kTrimRun) > 0) {
            return true;
        }
        if ((v & mask) != 0) {
            ++stretch;
            continue;
        }
        if (stretch > kTrimEdgeRows) {
            return true;
        }
        stretch = 0;
    }
    return false;
}

}  // namespace

int SpeckBlobTrim(LayoutContext* c, Blob* b) {
    int32_t left = std::max<int32_t>(b->left, 0);
    int32_t right = std::min<int32_t>(b->right, c->width - 1);
    if (right < left) {
        return 0;
    }
    Blob box = *b;
    box.left = static_cast<int16_t>(left);
    box.right = static_cast<int16_t>(right);
    LayoutRowsGuard rows(c, b->top, b->bottom);
    int32_t top = b->top;
    while (top <= b->bottom && !RowHasRun(c, top, &box)) {
        ++top;
    }
    if (top > b->bottom) {
        return 0;
    }
    int32_t bottom = b->bottom;
    while (bottom > top && !RowHasRun(c, bottom, &box)) {
        --bottom;
    }
    int32_t new_left = left;
    while (new_left <= right && !ColumnSolid(c, new_left, top, bottom, 0x01)) {
        ++new_left;
    }
    if (new_left > right) {
        return 0;
    }
    int32_t new_right = right;
    while (new_right >= new_left && !ColumnSolid(c, new_right, top, bottom, 0x80)) {
        --new_right;
    }
    if (new_right < new_left) {
        return 0;
    }
    bool moved = new_left != b->left;
    b->left = static_cast<int16_t>(new_left);
    b->right = static_cast<int16_t>(new_right);
    b->top = static_cast<int16_t>(top);
    b->bottom = static_cast<int16_t>(bottom);
    return moved ? 2 : 1;
}

void SpeckAreaBlobsTrim(LayoutContext* c) {
    const LayoutNode* area = c->speck_area;
    if (area == nullptr) {
        return;
    }
    Blob* moved = nullptr;
    for (Blob** link = &c->blobs; *link != nullptr;) {
        Blob* b = *link;
        if (!(OverlapH(b, area) && OverlapV(b, area))) {
            link = &b->next;
            continue;
        }
        int kept = SpeckBlobTrim(c, b);
        if (kept == 1) {
            link = &b->next;
            continue;
        }
        *link = b->next;
        if (kept == 2) {
            b->next = moved;
            moved = b;
        }
    }
    while (moved != nullptr) {
        Blob* next = moved->next;
        BlobListInsert(c, moved);
        moved = next;
    }
}

}  // namespace qel
