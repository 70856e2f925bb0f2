// The band-wise shear rotation of a skewed page and its planning: where the
// content will lie after rotation decides the horizontal offset, the left
// margin and whether the content first moves up or down.
#include "analysis/deskew_rotate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/bit_tables.h"
#include "analysis/layout_status.h"
#include "foundation/image_lock.h"
#include "foundation/progress.h"

namespace qel {
namespace {

constexpr int32_t kBoundsStart = 32767;
constexpr int32_t kBoundsEnd = -32760;
constexpr int32_t kBandRowTableBytes = 520;
constexpr int32_t kBufferRowPad = 10;  // spare bytes per buffer row
constexpr int32_t kBlockSlack = 30;

uint8_t* Row(ImageRecord* image, int32_t y) {
    uint8_t* address = nullptr;
    uint16_t first = 0;
    uint16_t end = 0;
    if (y < 0 || y >= image->height ||
        ImageRowGet(image, 0, static_cast<uint16_t>(y), &address, &first, &end) != kOk) {
        return nullptr;
    }
    return address;
}

// The 8 pixels of a row starting at pixel p; pixels outside the row are white.
uint8_t Fetch8(const uint8_t* row, int32_t bytes, int32_t p) {
    int32_t i = p >> 3;  // floor, also for negative p
    int32_t bit = p & 7;
    uint32_t hi = (i >= 0 && i < bytes) ? row[i] : 0;
    uint32_t lo = (i + 1 >= 0 && i + 1 < bytes) ? row[i + 1] : 0;
    return static_cast<uint8_t>(((hi << bit) | (lo >> (8 - bit))) & 0xFF);
}

// Bits of output byte b that belong to pixel columns x0..x1-1.
uint8_t ColumnsMask(int32_t b, int32_t x0, int32_t x1) {
    int32_t from = std::max(x0 - 8 * b, 0);
    int32_t to = std::min(x1 - 8 * b, 8);
    if (to <= from) {
        return 0;
    }
    return static_cast<uint8_t>(kHighBitsMask[static_cast<size_t>(to)] &
                                ~kHighBitsMask[static_cast<size_t>(from)]);
}

void RowsLockAll(ImageRecord* image, ImageRect* rect) {
    *rect = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
}

// Calls fn(left, top, right, bottom) in pixels, inclusive, for every piece
// of content the page analysis found and every caller region.
template <typename Fn>
void ContentBoxesVisit(const LayoutContext* c, const RotateRegion* regions, int32_t region_count,
                       Fn fn) {
    auto nodes = [&fn](const LayoutNode* n) {
        for (; n != nullptr; n = n->next) {
            fn(8 * n->left, n->top, 8 * n->right + 7, n->bottom);
        }
    };
    auto blobs = [&fn](const Blob* n) {
        for (; n != nullptr; n = n->next) {
            fn(8 * n->left, n->top, 8 * n->right + 7, n->bottom);
        }
    };
    if (c != nullptr) {
        nodes(c->finished_lines);
        nodes(c->graphics);
        nodes(c->picture_candidates);
        nodes(c->vertical_rules);
        blobs(c->horizontal_rules);
        blobs(c->solid_boxes);
        blobs(c->blobs);
    }
    for (int32_t i = 0; i < region_count; ++i) {
        fn(regions[i].left, regions[i].top, regions[i].right - 1, regions[i].bottom - 1);
    }
}

struct Plan {
    int32_t x_offset;
    int32_t left_margin;
    int32_t row_shift;
};

// The column shear that goes with a row shear of a / 1024: a / (1 + (a /
// 1024)^2), so that baselines come out level and strokes upright together.
int32_t VerticalSkew(int32_t a) {
    int64_t base = int64_t{1024} * 1024;
    return static_cast<int32_t>((int64_t{a} * base + (base + a * a) / 2) / (base + int64_t{a} * a));
}

int32_t Shift(int32_t a, int32_t v) {
    return v >= 0 ? (a * v) >> 10 : -((a * -v) >> 10);
}

// Where a source pixel lands with the offset A and no row shift.
void LandingPoint(int32_t s, int32_t h, int32_t a_offset, int32_t xs, int32_t ys, int32_t* x,
                  int32_t* y) {
    int32_t a = std::abs(s);
    int32_t av = VerticalSkew(a);
    if (s > 0) {
        *x = xs - a_offset + Shift(a, ys);
        *y = ys - Shift(av, *x);
    } else {
        *x = xs - a_offset + Shift(a, h - 1 - ys);
        *y = ys + Shift(av, *x);
    }
}

// Moves every row of the image by delta rows (down when positive), clearing
// the rows left behind.
void ImageRowsMove(ImageRecord* image, int32_t delta) {
    if (delta > 0) {
        ImageShiftDown(image, image->height - 2 - delta);
    } else if (delta < 0) {
        ImageShiftUp(image, -delta);
    }
}

// Chooses the horizontal offset and the row shift so that the content's box
// after rotation stays inside the image (and as near its old place as it
// can); the content is moved up or down first when the turn would push it
// over an edge.
Plan PlanRotation(ImageRecord* image, const LayoutContext* c, const RotateRegion* regions,
                  int32_t region_count, int32_t s) {
    Plan p{0, 0, 0};
    RotateBounds src = RotatedContentBounds(c, s, regions, region_count);
    if (src.right < src.left || src.bottom < src.top) {
        return p;
    }
    int32_t h = image->height;
    int32_t w8 = 8 * image->bytes_per_row;
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t delta = 0;
    // Where the content lands for the current offset and row shift.
    auto extents = [&]() {
        xmin = ymin = INT32_MAX;
        xmax = ymax = INT32_MIN;
        ContentBoxesVisit(c, regions, region_count,
                          [&](int32_t l, int32_t t, int32_t r, int32_t b) {
                              for (int32_t xs : {l, r}) {
                                  for (int32_t ys : {t, b}) {
                                      int32_t x = 0;
                                      int32_t y = 0;
                                      LandingPoint(s, h, p.x_offset, xs, ys + delta, &x, &y);
                                      xmin = std::min(xmin, x);
                                      xmax = std::max(xmax, x);
                                      ymin = std::min(ymin, y);
                                      ymax = std::max(ymax, y);
                                  }
                              }
                          });
    };
    auto place_columns = [&]() {
        int32_t free_width = w8 - (xmax - xmin + 1);
        int32_t left = free_width <= 0 ? 0 : std::clamp(src.left, 0, free_width);
        p.x_offset += xmin - left;
    };
    // Columns first, then the row shift the rows need, then the columns
    // again for the rows where the content will then be.
    extents();
    place_columns();
    extents();
    if (ymin < 0) {
        delta = std::min(-ymin, h - 1 - src.bottom);
    } else if (ymax > h - 1) {
        delta = -std::min(ymax - (h - 1), int32_t{src.top});
    }
    extents();
    place_columns();
    if (delta != 0) {
        ImageRowsMove(image, delta);
        p.row_shift = -delta;
    }
    return p;
}

// Output pixels of columns [x0, x1) (before the margin) of band rows y_first
// ..y_last: each takes the source pixel on row r = y + dy, moved sideways by
// A - S[key(r)], so that every source pixel lands on exactly one output pixel.
void ColumnRunRotate(RotationState* st, int32_t x0, int32_t x1, int32_t y_first, int32_t y_last,
                     int32_t dy, int32_t band_top) {
    ImageRecord* image = st->image;
    int32_t bytes = image->bytes_per_row;
    int32_t h = image->height;
    for (int32_t y = y_first; y <= y_last; ++y) {
        int32_t r = y + dy;
        const uint8_t* src = Row(image, r);
        if (src == nullptr) {
            continue;
        }
        int32_t a = std::abs(int32_t{st->skew});
        int32_t hs = st->x_offset - ((a * (st->skew > 0 ? r : h - 1 - r)) >> 10);
        uint8_t* out = st->band_rows[y - band_top];
        for (int32_t b = x0 / 8; b <= (x1 - 1) / 8; ++b) {
            int32_t ob = b + st->left_margin;
            if (ob >= bytes) {
                break;
            }
            out[ob] = static_cast<uint8_t>(
                out[ob] | (Fetch8(src, bytes, 8 * b + hs) & ColumnsMask(b, x0, x1)));
        }
    }
}

void BandRowsClear(RotationState* st, int32_t rows) {
    for (int32_t j = 0; j < rows; ++j) {
        std::memset(st->band_rows[j], 0, st->image->bytes_per_row);
    }
}

// Writes the band buffer rows back to image rows first..first+rows-1.
void BandRowsStore(RotationState* st, int32_t first, int32_t rows) {
    for (int32_t j = 0; j < rows; ++j) {
        uint8_t* row = Row(st->image, first + j);
        if (row != nullptr) {
            std::memcpy(row, st->band_rows[j], st->image->bytes_per_row);
        }
    }
}

// Columns that receive pixels: [0, end) before the margin; pixels that come
// from outside a source row are white.
int32_t ColumnEnd(const RotationState* st) {
    return std::min<int32_t>(8 * (st->image->bytes_per_row - st->left_margin), st->table_size);
}

void ProgressPost(uint16_t code, double fraction) {
    ProgressEventPost(code, nullptr, &fraction);
}

// s > 0: output rows from the top; output (x, y) takes source
// (x + A - (a r >> 10), r) with r = y + S[x].
Status RotateBandDown(RotationState* st) {
    int32_t h = st->image->height;
    int32_t y0 = st->current_row;
    if (y0 >= h) {
        return kRotateDone;
    }
    int32_t y1 = std::min(h, y0 + st->band_capacity);
    BandRowsClear(st, y1 - y0);
    int32_t end = ColumnEnd(st);
    for (int32_t x0 = 0; x0 < end;) {
        int32_t x1 = std::min<int32_t>(st->next_change[x0], end);
        ColumnRunRotate(st, x0, x1, y0, y1 - 1, st->shift[x0], y0);
        x0 = x1;
    }
    BandRowsStore(st, y0, y1 - y0);
    st->current_row = static_cast<uint16_t>(y1);
    ProgressPost(kProgressRotateFraction, static_cast<double>(y1) / h);
    return 0;
}

// s < 0: output rows from the bottom; output (x, y) takes source
// (x + A - (a (H-1-r) >> 10), r) with r = y - S[x], down to row 0.
Status RotateBandUp(RotationState* st) {
    int32_t h = st->image->height;
    int32_t y1 = st->current_row;
    if (st->finished != 0) {
        return kRotateDone;
    }
    int32_t y0 = std::max(y1 - st->band_capacity, -1);
    int32_t rows = y1 - y0;
    BandRowsClear(st, rows);
    int32_t end = ColumnEnd(st);
    for (int32_t x0 = 0; x0 < end;) {
        int32_t x1 = std::min<int32_t>(st->next_change[x0], end);
        ColumnRunRotate(st, x0, x1, y0 + 1, y1, -int32_t{st->shift[x0]}, y0 + 1);
        x0 = x1;
    }
    BandRowsStore(st, y0 + 1, rows);
    st->current_row = static_cast<uint16_t>(std::max(y0, 0));
    st->finished = y0 < 0 ? 1 : 0;
    ProgressPost(kProgressRotateFraction, static_cast<double>(h - 1 - y0) / h);
    return 0;
}

void TablesFill(RotationState* st, int32_t a) {
    int32_t n = st->table_size;
    for (int32_t i = 0; i < n; ++i) {
        st->shift[i] = static_cast<uint16_t>((a * i) >> 10);
    }
    int32_t next = n;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (i + 1 < n && st->shift[i + 1] != st->shift[i]) {
            next = i + 1;
        }
        st->next_change[i] = static_cast<uint16_t>(next);
    }
}

}  // namespace

RotateBounds RotatedContentBounds(const LayoutContext* c, int32_t /*skew*/,
                                  const RotateRegion* regions, int32_t region_count) {
    RotateBounds r{kBoundsStart, kBoundsStart, kBoundsEnd, kBoundsEnd};
    ContentBoxesVisit(c, regions, region_count, [&r](int32_t l, int32_t t, int32_t rt, int32_t b) {
        r.left = std::min(r.left, l);
        r.top = std::min(r.top, t);
        r.right = std::max(r.right, rt);
        r.bottom = std::max(r.bottom, b);
    });
    return r;
}

void ImageShiftDown(ImageRecord* image, int32_t b) {
    int32_t h = image->height;
    b = std::clamp(b, 0, h - 2);
    for (int32_t k = 0; k <= b; ++k) {
        uint8_t* dst = Row(image, h - 1 - k);
        uint8_t* src = Row(image, b + 1 - k);
        if (dst != nullptr && src != nullptr && dst != src) {
            std::memcpy(dst, src, image->bytes_per_row);
        }
    }
    for (int32_t y = h - 2 - b; y >= 1; --y) {
        if (uint8_t* row = Row(image, y)) {
            std::memset(row, 0, image->bytes_per_row);
        }
    }
}

void ImageShiftUp(ImageRecord* image, int32_t u) {
    int32_t h = image->height;
    u = std::clamp(u, 0, h);
    for (int32_t y = u; y < h; ++y) {
        uint8_t* dst = Row(image, y - u);
        uint8_t* src = Row(image, y);
        if (dst != nullptr && src != nullptr) {
            std::memcpy(dst, src, image->bytes_per_row);
        }
    }
    for (int32_t y = h - u; y < h; ++y) {
        if (uint8_t* row = Row(image, y)) {
            std::memset(row, 0, image->bytes_per_row);
        }
    }
}

Status DeskewRotateBegin(ImageRecord* image, const LayoutContext* context, int16_t skew,
                         RotationState** out, const RotateRegion* regions, int32_t region_count) {
    *out = nullptr;
    int32_t a = std::abs(int32_t{skew});
    if (a == 0 || image == nullptr || image->height == 0) {
        return kLayoutTooLarge;
    }
    int32_t bytes = image->bytes_per_row;
    int32_t n = std::max<int32_t>(image->height, 8 * bytes);
    int32_t k = 1024 / a + 2;
    uint32_t work = static_cast<uint32_t>((bytes + kBufferRowPad) * k + 4 * n + kBandRowTableBytes);
    if (work > kRotateMaxWork) {
        return kLayoutTooLarge;
    }
    // Native row addresses are wider than the 4 bytes a table entry is counted at.
    uint32_t size = work - kBandRowTableBytes + kRotateMaxBandRows * sizeof(uint8_t*) +
                    kBlockSlack + sizeof(RotationState) + 16;
    MemHandleId id = 0;
    Status st = MemHandleAlloc(0, kRotateBlockFlags, size, &id);
    if (st != kOk) {
        return st;
    }
    void* space = nullptr;
    st = MemHandleLock(id, size, &space);
    if (st != kOk || space == nullptr) {
        MemHandleFree(id);
        return st != kOk ? st : kMemOutOfMemory;
    }
    ImageRect all{};
    RowsLockAll(image, &all);
    st = ImageRectLock(image, &all);
    if (st != kOk) {
        MemHandleUnlock(id);
        MemHandleFree(id);
        return st;
    }
    std::memset(space, 0, size);
    auto* state = static_cast<RotationState*>(space);
    auto* p = reinterpret_cast<uint8_t*>(state + 1);
    state->image = image;
    state->skew = skew;
    state->handle = id;
    state->table_size = static_cast<uint16_t>(n);
    state->shift = reinterpret_cast<uint16_t*>(p);
    state->next_change = state->shift + n;
    state->band_rows = reinterpret_cast<uint8_t**>(
        (reinterpret_cast<uintptr_t>(state->next_change + n) + 7) & ~uintptr_t{7});
    uint8_t* buffer = reinterpret_cast<uint8_t*>(state->band_rows + kRotateMaxBandRows);
    state->band_capacity = static_cast<uint16_t>(std::min(k, kRotateMaxBandRows));
    for (int32_t i = 0; i < state->band_capacity; ++i) {
        state->band_rows[i] = buffer + i * bytes;
    }
    TablesFill(state, VerticalSkew(a));
    Plan plan = PlanRotation(image, context, regions, region_count, skew);
    state->x_offset = static_cast<int16_t>(plan.x_offset);
    state->left_margin = static_cast<uint16_t>(plan.left_margin);
    state->row_shift = static_cast<int16_t>(plan.row_shift);
    state->current_row = static_cast<uint16_t>(skew > 0 ? 0 : image->height - 1);
    image->backing_flags |= kBackingAltered;
    *out = state;
    ProgressEventPost(kProgressRotateStart, nullptr, nullptr);
    return kOk;
}

Status DeskewRotateStep(RotationState* state) {
    return state->skew > 0 ? RotateBandDown(state) : RotateBandUp(state);
}

Status DeskewRotateEnd(RotationState* state, SkewMapParameters* map) {
    if (state == nullptr) {
        return kOk;
    }
    ProgressPost(kProgressRotateDone, 1.0);
    if (map != nullptr) {
        map->skew = state->skew;
        map->x_offset = state->x_offset;
        map->left_margin = static_cast<int16_t>(state->left_margin);
        map->row_shift = state->row_shift;
        map->height = static_cast<int16_t>(state->image->height);
    }
    ImageRect all{};
    RowsLockAll(state->image, &all);
    ImageRectUnlock(state->image, &all);
    MemHandleId id = state->handle;
    MemHandleUnlock(id);
    MemHandleFree(id);
    return kOk;
}

}  // namespace qel
