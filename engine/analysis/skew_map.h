// The map between a page as it was scanned and the straightened image that
// the rotation made of it. The parameters belong to the page (the rotation
// fills them, reading a new image switches the map off), so analysing one
// page never changes the map of another. Coordinates are layout units: x in
// byte columns, y in rows; every result is held to at least 0.
#pragma once

#include <cstdint>

namespace qel {

struct SkewMap {
    uint16_t on;
    int16_t skew;         // 1/1024, positive when the text descends to the right
    int16_t x_offset;     // A, pixels
    int16_t left_margin;  // q, byte columns
    int16_t row_shift;    // r0, rows
    int16_t height;       // D, rows of the image
};

struct SkewPoint {
    int32_t x;
    int32_t y;
};

struct SkewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

void SkewMapEnable(SkewMap* map, uint16_t on);
// The map of a page from its five stored values (skew, x offset, left margin,
// row shift, height) and its on flag.
SkewMap SkewMapFromValues(const int16_t values[5], uint16_t on);
// Straightened image to scanned page; the identity while the map is off.
SkewPoint SkewPointRestore(const SkewMap* map, int32_t x, int32_t y);
// Scanned page to straightened image; the identity while the map is off.
SkewPoint SkewPointCorrect(const SkewMap* map, int32_t x, int32_t y);
// The box round the four restored corners of a rectangle.
SkewRect SkewRectRestore(const SkewMap* map, const SkewRect& rect);

}  // namespace qel
