// Rectangle relations of page analysis (byte columns and rows, inclusive),
// for any record with left, top, right and bottom: touching allows one unit
// of gap, overlapping none.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qel {

template <typename A, typename B>
bool TouchH(const A* a, const B* b) {
    return int32_t{a->right} + 1 >= b->left && int32_t{b->right} + 1 >= a->left;
}
template <typename A, typename B>
bool OverlapH(const A* a, const B* b) {
    return a->right >= b->left && b->right >= a->left;
}
template <typename A, typename B>
bool TouchV(const A* a, const B* b) {
    return int32_t{a->bottom} + 1 >= b->top && int32_t{b->bottom} + 1 >= a->top;
}
template <typename A, typename B>
bool OverlapV(const A* a, const B* b) {
    return a->bottom >= b->top && b->bottom >= a->top;
}
// Rows shared by the two; zero or negative when they are apart.
template <typename A, typename B>
int32_t OvV(const A* a, const B* b) {
    return std::min(int32_t{a->bottom} - b->top, int32_t{b->bottom} - a->top) + 1;
}
// Columns shared by the two; zero or negative when they are apart.
template <typename A, typename B>
int32_t OvH(const A* a, const B* b) {
    return std::min(int32_t{a->right} - b->left, int32_t{b->right} - a->left) + 1;
}
// White columns between the two; negative when they overlap.
template <typename A, typename B>
int32_t HGap(const A* a, const B* b) {
    return std::max(int32_t{a->left} - b->right, int32_t{b->left} - a->right) - 1;
}
template <typename A, typename B>
int32_t VGap(const A* a, const B* b) {
    return std::max(int32_t{a->top} - b->bottom, int32_t{b->top} - a->bottom) - 1;
}
template <typename A>
int32_t RectWidth(const A* a) {
    return int32_t{a->right} - a->left + 1;
}
template <typename A>
int32_t RectHeight(const A* a) {
    return int32_t{a->bottom} - a->top + 1;
}
// Widens a to include b.
template <typename A, typename B>
void RectUnion(A* a, const B* b) {
    a->left = std::min(a->left, static_cast<decltype(a->left)>(b->left));
    a->top = std::min(a->top, static_cast<decltype(a->top)>(b->top));
    a->right = std::max(a->right, static_cast<decltype(a->right)>(b->right));
    a->bottom = std::max(a->bottom, static_cast<decltype(a->bottom)>(b->bottom));
}
// Touch within one unit on every side.
template <typename A, typename B>
bool TouchAll(const A* a, const B* b) {
    return TouchH(a, b) && TouchV(a, b);
}

}  // namespace qel
