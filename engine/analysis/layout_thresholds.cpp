// Scaling the 300-dpi thresholds of page analysis to a page's resolution.
#include "analysis/layout_thresholds.h"

#include "foundation/image.h"

namespace qel {

// Turns lengths given for 300 dpi into lengths for a page's own resolution in whole numbers, each
// axis by itself, so a page of 204 x 98 dpi has its columns scaled by 204 and its rows by 300.
uint16_t LayoutDpiEffective(uint16_t dpi) {
    return dpi < kLayoutMinDpi ? kLayoutBaseDpi : dpi;
}

uint16_t LayoutScaled(uint16_t base, uint16_t dpi) {
    uint32_t d = LayoutDpiEffective(dpi);
    // The product needs 32 bits, as 300 x 300 is already past 65535; 20 at 200 dpi gives 4000 /
    // 300 = 13.
    return static_cast<uint16_t>(uint32_t{base} * d / kLayoutBaseDpi);
}

uint16_t LayoutScaledUp(uint16_t base, uint16_t dpi) {
    uint32_t d = LayoutDpiEffective(dpi);
    // 4 at 200 dpi gives 1099 / 300 = 3, where truncating would give 2.
    return static_cast<uint16_t>((uint32_t{base} * d + kLayoutBaseDpi - 1) / kLayoutBaseDpi);
}

void LayoutThresholdsComputeDpi(uint16_t x_dpi, uint16_t y_dpi, LayoutThresholds* out) {
    auto x = [x_dpi](uint16_t base) { return LayoutScaled(base, x_dpi); };
    auto y = [y_dpi](uint16_t base) { return LayoutScaled(base, y_dpi); };
    out->y72 = y(72);
    out->y15 = y(15);
    out->y48 = y(48);
    out->y300 = y(300);
    out->y30 = y(30);
    out->x4 = LayoutScaledUp(4, x_dpi);
    out->x5 = x(5);
    out->y40 = y(40);
    out->x20 = x(20);
    out->x6 = x(6);
    out->y120 = y(120);
    out->speck_x8 = x(8);
    out->x40 = x(40);
    out->x10 = x(10);
    out->x30 = x(30);
    out->y270 = y(270);
    out->y20 = y(20);
    out->y10 = y(10);
}

void LayoutThresholdsCompute(const ImageRecord* image, LayoutThresholds* out) {
    LayoutThresholdsComputeDpi(image->x_dpi, image->y_dpi, out);
}

}  // namespace qel
