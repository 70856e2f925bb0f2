// The skew coordinate map: the identity while off, a round trip within one
// unit for either sign of skew, and results held to at least 0.
#include "analysis/skew_map.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qel {
namespace {

TEST(SkewMapTest, OffIsTheIdentity) {
    const int16_t values[5] = {120, 37, 3, -12, 3300};
    SkewMap map = SkewMapFromValues(values, 1);
    SkewMapEnable(&map, 0);
    SkewPoint r = SkewPointRestore(&map, 40, 700);
    SkewPoint c = SkewPointCorrect(&map, 40, 700);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 700);
    EXPECT_EQ(c.x, 40);
    EXPECT_EQ(c.y, 700);
    SkewRect rect = SkewRectRestore(&map, {5, 6, 7, 8});
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.bottom, 8);
}

class SkewMapRoundTrip : public ::testing::TestWithParam<int16_t> {};

TEST_P(SkewMapRoundTrip, RestoreThenCorrectComesBackWithinAUnit) {
    // The x offset a rotation of this skew chooses for a 3300-row page.
    int16_t offset = static_cast<int16_t>(GetParam() > 0 ? 3300 * GetParam() / 1024 : 0);
    const int16_t values[5] = {GetParam(), offset, 2, -9, 3300};
    SkewMap map = SkewMapFromValues(values, 1);
    // A byte column spans 8 pixels, which a steep skew spreads over more
    // than one row: the rows may then differ by that much more.
    int32_t row_slack = 1 + 8 * std::abs(GetParam()) / 1024;
    int tested = 0;
    for (int32_t y = 120; y < 3200; y += 211) {
        for (int32_t x = 12; x < 300; x += 23) {
            SkewPoint scanned = SkewPointRestore(&map, x, y);
            if (scanned.x == 0 || scanned.y == 0) {
                continue;  // off the scanned page, held to 0
            }
            ++tested;
            SkewPoint back = SkewPointCorrect(&map, scanned.x, scanned.y);
            EXPECT_LE(std::abs(back.x - x), 1) << x << "," << y;
            EXPECT_LE(std::abs(back.y - y), row_slack) << x << "," << y;
        }
    }
    EXPECT_GT(tested, 120);
}

INSTANTIATE_TEST_SUITE_P(Skews, SkewMapRoundTrip, ::testing::Values(9, 54, 299, -9, -54, -299));

TEST(SkewMapTest, PointsOffThePageComeBackAsZero) {
    const int16_t values[5] = {200, -400, 0, -300, 3300};
    SkewMap map = SkewMapFromValues(values, 1);
    SkewPoint p = SkewPointRestore(&map, 0, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    SkewPoint c = SkewPointCorrect(&map, 0, 0);
    EXPECT_GE(c.x, 0);
    EXPECT_GE(c.y, 0);
}

}  // namespace
}  // namespace qel
