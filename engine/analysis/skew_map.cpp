// The skew coordinate map. The products (y x s) >> 10 and the like are kept
// as 16-bit values before they are added, as the rotation computed them.
#include "analysis/skew_map.h"

#include <algorithm>

namespace qel {
namespace {

constexpr int32_t kSkewShift = 10;

int32_t Shifted16(int32_t a, int32_t s) {
    return static_cast<int16_t>((a * s) >> kSkewShift);
}

SkewPoint Clamped(int32_t x, int32_t y) {
    return {std::max<int32_t>(x, 0), std::max<int32_t>(y, 0)};
}

}  // namespace

void SkewMapEnable(SkewMap* map, uint16_t on) {
    map->on = on;
}

SkewMap SkewMapFromValues(const int16_t values[5], uint16_t on) {
    return {on, values[0], values[1], values[2], values[3], values[4]};
}

SkewPoint SkewPointRestore(const SkewMap* m, int32_t x, int32_t y) {
    if (m == nullptr || m->on == 0) {
        return {x, y};
    }
    int32_t s = m->skew;
    int32_t a = m->x_offset;
    int32_t px = 8 * (x - m->left_margin);
    if (s > 0) {
        return Clamped((px - Shifted16(y, s) + a) >> 3, y + m->row_shift + Shifted16(a + px, s));
    }
    return Clamped((px - Shifted16(y - m->height, s) + a) >> 3,
                   y + m->row_shift - Shifted16(-px - a, s));
}

SkewPoint SkewPointCorrect(const SkewMap* m, int32_t x, int32_t y) {
    if (m == nullptr || m->on == 0) {
        return {x, y};
    }
    int32_t s = m->skew;
    int32_t a = m->x_offset;
    int32_t px = 8 * (m->left_margin + x);
    if (s > 0) {
        return Clamped((Shifted16(y, s) - a + px) >> 3, y - Shifted16(px - a, s) - m->row_shift);
    }
    return Clamped((Shifted16(y - m->height, s) - a + px) >> 3,
                   y - m->row_shift + Shifted16(a - px, s));
}

SkewRect SkewRectRestore(const SkewMap* m, const SkewRect& r) {
    SkewPoint tl = SkewPointRestore(m, r.left, r.top);
    SkewPoint tr = SkewPointRestore(m, r.right, r.top);
    SkewPoint bl = SkewPointRestore(m, r.left, r.bottom);
    SkewPoint br = SkewPointRestore(m, r.right, r.bottom);
    return {std::min(tl.x, bl.x), std::min(tl.y, tr.y), std::max(tr.x, br.x), std::max(bl.y, br.y)};
}

}  // namespace qel
