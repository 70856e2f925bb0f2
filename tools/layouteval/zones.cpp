/*
 * Box arithmetic behind the overlap measures, which are built from Intersect and Area and give 0
 * for empty boxes instead of dividing by zero.
 */
#include "zones.h"

#include <algorithm>

namespace layouteval {

int64_t Box::Area() const {
    // Widened before subtracting, so neither the sides nor the product is computed in 32 bits.
    return Empty() ? 0 : (int64_t{x1} - x0) * (int64_t{y1} - y0);
}

Box Intersect(const Box& a, const Box& b) {
    // Boxes that do not meet give crossed edges, which Empty() detects and Area() counts as 0.
    return Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
               std::min(a.y1, b.y1)};
}

Box Union(const Box& a, const Box& b) {
    if (a.Empty()) {
        return b;
    }
    if (b.Empty()) {
        return a;
    }
    return Box{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
               std::max(a.y1, b.y1)};
}

double Iou(const Box& a, const Box& b) {
    const int64_t inter = Intersect(a, b).Area();
    // Two 10 by 10 boxes, one shifted right by 5: inter is 50, uni is 100 + 100 - 50 = 150, the
    // result 1/3.
    const int64_t uni = a.Area() + b.Area() - inter;
    return uni <= 0 ? 0.0 : static_cast<double>(inter) / static_cast<double>(uni);
}

double Inside(const Box& a, const Box& b) {
    const int64_t area = a.Area();
    return area == 0 ? 0.0
                     : static_cast<double>(Intersect(a, b).Area()) / static_cast<double>(area);
}

}  // namespace layouteval
