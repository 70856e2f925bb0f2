// The skew coordinate map: the exact inverse pair of the shear rotation
// (deskew_rotate.cpp). A straightened pixel x was sheared sideways by the
// rows and each column was then moved up or down by the column shear; the
// content was first moved by the row shift, and the left margin pads every
// output row. Byte columns are mapped through their middle pixel.
#include "analysis/skew_map.h"

#include <algorithm>
#include <cstdlib>

namespace qel {
namespace {

constexpr int32_t kSkewShift = 10;
constexpr int32_t kByteMiddle = 4;

// The rotation's column shear for a row shear of a / 1024:
// a / (1 + (a / 1024)^2), rounded.
int32_t ColumnShear(int32_t a) {
    int64_t base = int64_t{1024} * 1024;
    return static_cast<int32_t>((int64_t{a} * base + (base + a * a) / 2) / (base + int64_t{a} * a));
}

// (a x v) / 1024 rounded toward zero, as the rotation shifts.
int32_t Shift(int32_t a, int32_t v) {
    return v >= 0 ? (a * v) >> kSkewShift : -((a * -v) >> kSkewShift);
}

SkewPoint Clamped(int32_t px, int32_t y) {
    return {std::max<int32_t>(px >> 3, 0), std::max<int32_t>(y, 0)};
}

}  // namespace

void SkewMapEnable(SkewMap* map, uint16_t on) {
    map->on = on;
}

SkewMap SkewMapFromValues(const int16_t values[5], uint16_t on) {
    return {on, values[0], values[1], values[2], values[3], values[4]};
}

SkewPoint SkewPointRestore(const SkewMap* m, int32_t x, int32_t y) {
    if (m == nullptr || m->on == 0 || m->skew == 0) {
        return {x, y};
    }
    int32_t a = std::abs(int32_t{m->skew});
    int32_t av = ColumnShear(a);
    int32_t px = 8 * (x - m->left_margin) + kByteMiddle;
    int32_t moved = 0;
    int32_t xs = 0;
    if (m->skew > 0) {
        moved = y + Shift(av, px);
        xs = px + m->x_offset - Shift(a, moved);
    } else {
        moved = y - Shift(av, px);
        xs = px + m->x_offset - Shift(a, m->height - 1 - moved);
    }
    return Clamped(xs, moved + m->row_shift);
}

SkewPoint SkewPointCorrect(const SkewMap* m, int32_t x, int32_t y) {
    if (m == nullptr || m->on == 0 || m->skew == 0) {
        return {x, y};
    }
    int32_t a = std::abs(int32_t{m->skew});
    int32_t av = ColumnShear(a);
    int32_t xs = 8 * x + kByteMiddle;
    int32_t moved = y - m->row_shift;
    int32_t px = 0;
    int32_t out_y = 0;
    if (m->skew > 0) {
        px = xs - m->x_offset + Shift(a, moved);
        out_y = moved - Shift(av, px);
    } else {
        px = xs - m->x_offset + Shift(a, m->height - 1 - moved);
        out_y = moved + Shift(av, px);
    }
    return Clamped(px + 8 * m->left_margin, out_y);
}

SkewRect SkewRectRestore(const SkewMap* m, const SkewRect& r) {
    SkewPoint tl = SkewPointRestore(m, r.left, r.top);
    SkewPoint tr = SkewPointRestore(m, r.right, r.top);
    SkewPoint bl = SkewPointRestore(m, r.left, r.bottom);
    SkewPoint br = SkewPointRestore(m, r.right, r.bottom);
    return {std::min(tl.x, bl.x), std::min(tl.y, tr.y), std::max(tr.x, br.x), std::max(bl.y, br.y)};
}

}  // namespace qel
