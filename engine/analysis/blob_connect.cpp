// Whether two touching boxes are one piece of ink, decided from the pixels
// near their shared edges. Column profiles are kept as one bit per pixel
// column (ink anywhere in the rows or not), so no counter can wrap.
#include <algorithm>
#include <cstdint>

#include "analysis/large_objects.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"

namespace qel {
namespace {

constexpr int32_t kWhiteRun = 3;
constexpr int32_t kWhiteBeside = 2;

// Ink of rows top..bottom over byte columns left..right (at most 4), one
// flag per pixel column.
struct Profile {
    int32_t left = 0;  // first byte column
    int32_t pixels = 0;
    bool ink[32] = {};
    bool Inked(int32_t i) const { return i >= 0 && i < pixels && ink[i]; }
    bool White(int32_t i) const { return i >= 0 && i < pixels && !ink[i]; }
};

Profile ColumnProfileBuild(LayoutContext* c, int32_t left, int32_t top, int32_t right,
                           int32_t bottom) {
    Profile p;
    left = std::max(left, 0);
    right = std::min({right, left + 3, int32_t{c->width} - 1});
    p.left = left;
    if (right < left) {
        return p;
    }
    p.pixels = (right - left + 1) * 8;
    LayoutRowsGuard rows(c, top, bottom);
    for (int32_t y = std::max(top, 0); y <= bottom; ++y) {
        const uint8_t* row = LayoutRow(c, y);
        if (row == nullptr) {
            continue;
        }
        for (int32_t x = left; x <= right; ++x) {
            for (int bit = 0; bit < 8; ++bit) {
                if (row[x] & (0x80 >> bit)) {
                    p.ink[(x - left) * 8 + bit] = true;
                }
            }
        }
    }
    return p;
}

// Any ink in the pixel columns [from, to) of the profile's byte columns on
// the given row.
bool RowInkBetween(LayoutContext* c, const Profile& p, int32_t row, int32_t from, int32_t to) {
    if (row < 0 || row >= c->height || from >= to) {
        return false;
    }
    LayoutRowsGuard rows(c, row, row);
    const uint8_t* r = LayoutRow(c, row);
    if (r == nullptr) {
        return false;
    }
    for (int32_t i = std::max(from, 0); i < to; ++i) {
        int32_t pixel = p.left * 8 + i;
        int32_t byte = pixel / 8;
        if (byte < c->width && (r[byte] & (0x80 >> (pixel % 8)))) {
            return true;
        }
    }
    return false;
}

// Two rows beyond the shared rows, on the side where the owner reaches.
bool NeighbourRowsInk(LayoutContext* c, const Profile& p, const Blob* owner, int32_t y0, int32_t y1,
                      int32_t from, int32_t to) {
    for (int32_t d = 1; d <= 2; ++d) {
        if (y0 - d >= owner->top && RowInkBetween(c, p, y0 - d, from, to)) {
            return true;
        }
        if (y1 + d <= owner->bottom && RowInkBetween(c, p, y1 + d, from, to)) {
            return true;
        }
    }
    return false;
}

int32_t WhiteCount(const Profile& p, int32_t from, int32_t step) {
    int32_t n = 0;
    for (int32_t i = from; p.White(i); i += step) {
        ++n;
    }
    return n;
}

// First white run of kWhiteRun columns walking from `from` in direction step:
// its near and far ends, or false.
bool WhiteRunFind(const Profile& p, int32_t from, int32_t step, int32_t* near, int32_t* far) {
    int32_t run = 0;
    for (int32_t i = from; i >= 0 && i < p.pixels; i += step) {
        if (!p.ink[i]) {
            if (++run == kWhiteRun) {
                *far = i;
                *near = i - step * (kWhiteRun - 1);
                return true;
            }
        } else {
            run = 0;
        }
    }
    return false;
}

bool InkBeyond(const Profile& p, int32_t from, int32_t step) {
    for (int32_t i = from; i >= 0 && i < p.pixels; i += step) {
        if (p.ink[i]) {
            return true;
        }
    }
    return false;
}

// Steps 1 of both edge tests: three white pixel columns from e going right,
// or two directly left of e.
bool EdgeWhite(const Profile& p, int32_t e) {
    return WhiteCount(p, e, 1) >= kWhiteRun || WhiteCount(p, e - 1, -1) >= kWhiteBeside;
}

}  // namespace

bool EdgeSeparatedLeft(LayoutContext* c, const Blob* a, const Blob* b) {
    int32_t y0 = std::max(a->top, b->top);
    int32_t y1 = std::min(a->bottom, b->bottom);
    Profile p = ColumnProfileBuild(c, std::max<int32_t>(b->left - 2, a->left), y0,
                                   std::min<int32_t>(b->left + 1, b->right), y1);
    if (p.pixels == 0) {
        return false;
    }
    int32_t e = (b->left - p.left) * 8;
    if (EdgeWhite(p, e)) {
        return true;
    }
    int32_t near = 0;
    int32_t far = 0;
    // A white gap on a's side, not bridged just above or below the shared rows.
    if (WhiteRunFind(p, e - 1, -1, &near, &far) &&
        !NeighbourRowsInk(c, p, a, y0, y1, near + 1, e)) {
        return true;
    }
    // A white gap inside b's edge, with b's ink going on beyond it.
    if (!WhiteRunFind(p, e, 1, &near, &far) || NeighbourRowsInk(c, p, b, y0, y1, e, near)) {
        return false;
    }
    bool beyond = b->right > p.left + p.pixels / 8 - 1;
    return beyond || InkBeyond(p, far + 1, 1);
}

bool EdgeSeparatedRight(LayoutContext* c, const Blob* a, const Blob* b) {
    int32_t y0 = std::max(a->top, b->top);
    int32_t y1 = std::min(a->bottom, b->bottom);
    Profile p = ColumnProfileBuild(c, std::max<int32_t>(b->right - 1, b->left), y0,
                                   std::min<int32_t>(b->right + 2, a->right), y1);
    if (p.pixels == 0) {
        return false;
    }
    int32_t e = (b->right + 1 - p.left) * 8;
    if (EdgeWhite(p, e)) {
        return true;
    }
    int32_t near = 0;
    int32_t far = 0;
    if (WhiteRunFind(p, e, 1, &near, &far) && !NeighbourRowsInk(c, p, a, y0, y1, e, near)) {
        return true;
    }
    if (!WhiteRunFind(p, e - 1, -1, &near, &far) ||
        NeighbourRowsInk(c, p, b, y0, y1, near + 1, e)) {
        return false;
    }
    bool beyond = b->left < p.left;
    return beyond || InkBeyond(p, far - 1, -1);
}

namespace {

// True when row holds no ink in byte columns left..right (rows outside the
// area count as white).
bool RowSegmentWhite(LayoutContext* c, int32_t row, int32_t left, int32_t right) {
    if (row < c->area_top || row > c->area_bottom) {
        return true;
    }
    LayoutRowsGuard rows(c, row, row);
    const uint8_t* r = LayoutRow(c, row);
    if (r == nullptr) {
        return true;
    }
    for (int32_t x = std::max(left, 0); x <= std::min<int32_t>(right, c->width - 1); ++x) {
        if (r[x] != 0) {
            return false;
        }
    }
    return true;
}

bool StrictlyWithin(const Blob* inner, const Blob* outer) {
    return inner->left > outer->left && inner->right < outer->right;
}

}  // namespace

bool BlobsConnected(LayoutContext* c, const Blob* m, const Blob* b) {
    if (OverlapH(m, b) && OverlapV(m, b)) {
        int32_t x0 = std::max(m->left, b->left);
        int32_t x1 = std::min(m->right, b->right);
        int32_t y0 = std::max(m->top, b->top);
        int32_t y1 = std::min(m->bottom, b->bottom);
        if (!RowSegmentWhite(c, y0 - 1, x0, x1) && !RowSegmentWhite(c, y1 + 1, x0, x1)) {
            return true;
        }
    }
    if (!OverlapV(m, b)) {
        return false;
    }
    if (StrictlyWithin(b, m)) {
        return !EdgeSeparatedRight(c, m, b) || !EdgeSeparatedLeft(c, m, b);
    }
    if (StrictlyWithin(m, b)) {
        return !EdgeSeparatedRight(c, b, m) || !EdgeSeparatedLeft(c, b, m);
    }
    if (b->right < m->right && !EdgeSeparatedRight(c, m, b)) {
        return true;
    }
    if (b->left <= m->left) {
        return false;
    }
    return !EdgeSeparatedLeft(c, m, b);
}

}  // namespace qel
