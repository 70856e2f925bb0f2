// Zones as the layout evaluation sees them: pixel boxes (right and bottom
// exclusive) of text and pictures, from a page's ground truth or found by a
// layout analysis, and the overlap measures between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layouteval {

struct Box {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t Area() const;
};

Box Intersect(const Box& a, const Box& b);
Box Union(const Box& a, const Box& b);  // the bounding box of both
// Intersection over union; 0 when either box is empty.
double Iou(const Box& a, const Box& b);
// The share of a's area that lies inside b; 0 when a is empty.
double Inside(const Box& a, const Box& b);

struct FoundZone {
    bool picture = false;
    Box box;
};

struct TruthZone {
    std::string kind;  // title, heading, text, table, fixed, picture
    std::string role;  // header, footer, sidebar, frame, leaders, solid or empty
    Box box;
    bool IsText() const { return kind != "picture"; }
};

}  // namespace layouteval
