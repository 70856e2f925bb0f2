// Thresholds scaled to the page's resolution.
#include "analysis/layout_thresholds.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(LayoutThresholds, ScaledAtCommonResolutions) {
    struct Case {
        uint16_t x_dpi, y_dpi;
        uint16_t y72, x4, x20, x6, y120, y10, x40, speck_x8;
    };
    const Case cases[] = {
        {300, 300, 72, 4, 20, 6, 120, 10, 40, 8},
        {200, 200, 48, 3, 13, 4, 80, 6, 26, 5},
        {400, 400, 96, 6, 26, 8, 160, 13, 53, 10},
        {204, 196, 47, 3, 13, 4, 78, 6, 27, 5},   // fax page after row doubling
        {204, 98, 72, 3, 13, 4, 120, 10, 27, 5},  // 98 dpi rows count as 300
        {75, 75, 72, 4, 20, 6, 120, 10, 40, 8},   // below 100 dpi counts as 300
        {300, 600, 144, 4, 20, 6, 240, 20, 40, 8},
    };
    for (const Case& c : cases) {
        LayoutThresholds t{};
        LayoutThresholdsComputeDpi(c.x_dpi, c.y_dpi, &t);
        SCOPED_TRACE(testing::Message() << c.x_dpi << "x" << c.y_dpi);
        EXPECT_EQ(t.y72, c.y72);
        EXPECT_EQ(t.x4, c.x4);
        EXPECT_EQ(t.x20, c.x20);
        EXPECT_EQ(t.x6, c.x6);
        EXPECT_EQ(t.y120, c.y120);
        EXPECT_EQ(t.y10, c.y10);
        EXPECT_EQ(t.x40, c.x40);
        EXPECT_EQ(t.speck_x8, c.speck_x8);
    }
}

TEST(LayoutThresholds, TwoPagesKeepTheirOwnValues) {
    LayoutThresholds a{};
    LayoutThresholds b{};
    LayoutThresholdsComputeDpi(200, 200, &a);
    LayoutThresholdsComputeDpi(400, 400, &b);
    EXPECT_EQ(a.y72, 48);  // computing b changed nothing of a
    EXPECT_EQ(b.y72, 96);
}

}  // namespace
}  // namespace qel
