// Length thresholds of page analysis: every one is defined for a 300-dpi page
// and scaled to the page's resolution. They are kept in the context of the
// page they were computed for, so analysing one page never changes another's.
#pragma once

#include <cstdint>

namespace qel {

struct ImageRecord;

// Named after their value at 300 dpi; X thresholds count byte columns and
// scale with the x resolution, Y thresholds count rows and scale with y.
struct LayoutThresholds {
    uint16_t y72;
    uint16_t y15;
    uint16_t y48;
    uint16_t y300;
    uint16_t y30;
    uint16_t x4;  // the only one rounded up
    uint16_t x5;
    uint16_t y40;
    uint16_t x20;
    uint16_t x6;
    uint16_t y120;
    uint16_t speck_x8;
    uint16_t x40;
    uint16_t x10;
    uint16_t x30;
    uint16_t y270;
    uint16_t y20;
    uint16_t y10;
};

// A resolution below this counts as 300 dpi.
constexpr uint16_t kLayoutMinDpi = 100;
constexpr uint16_t kLayoutBaseDpi = 300;

// The resolution a threshold is scaled by (below 100 dpi counts as 300).
uint16_t LayoutDpiEffective(uint16_t dpi);
// base x dpi / 300, truncated; the rounded-up form adds 299 first.
uint16_t LayoutScaled(uint16_t base, uint16_t dpi);
uint16_t LayoutScaledUp(uint16_t base, uint16_t dpi);

// Computes every threshold from the image's x and y resolution.
void LayoutThresholdsCompute(const ImageRecord* image, LayoutThresholds* out);
void LayoutThresholdsComputeDpi(uint16_t x_dpi, uint16_t y_dpi, LayoutThresholds* out);

}  // namespace qel
