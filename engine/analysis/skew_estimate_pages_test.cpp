// Skew estimation and deskew rotation over rendered pages at known angles,
// fonts and layouts: the estimate against the angle, and the page after
// rotation (no skew left, straight lines, no ink lost).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "analysis/deskew_test_support.h"

namespace qel::testing {
namespace {

struct AnglePage {
    double degrees;
    const char* sample;
    const char* font;
    const char* columns;
};

constexpr double kTolerance = 2;  // |s - 1024 tan(angle)|

// 16 and 16.5 degrees are at the edge of what the line builder chains: only
// a handful of lines vote there, and 16.5 degrees lies beyond the range that
// is rotated at all.
const AnglePage kPages[] = {
    {0.0, "prose", "Noto Serif", "1"},   {0.3, "letter", "Carlito", "1"},
    {-0.3, "prose", "Noto Sans", "2"},   {0.5, "mixed", "Caladea", "1"},
    {-0.5, "prose", "Noto Serif", "1"},  {1.0, "prose", "Go", "2"},
    {-1.0, "letter", "P052", "1"},       {2.0, "prose", "Noto Serif", "1"},
    {-2.0, "mixed", "Noto Sans", "1"},   {5.0, "prose", "Caladea", "1"},
    {-5.0, "letter", "Noto Serif", "1"}, {10.0, "prose", "Noto Sans", "1"},
    {-10.0, "prose", "Noto Serif", "2"}, {16.0, "prose", "Noto Serif", "1"},
    {16.5, "prose", "Noto Sans", "1"},
};

class SkewPagesTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    ImageRecord* Render(const AnglePage& p) {
        char a[32];
        std::snprintf(a, sizeof a, "%g", p.degrees);
        std::string error;
        if (!RenderPage(dir_,
                        {"--skew", a, "--sample", p.sample, "--font", p.font, "--columns",
                         p.columns, "--no-pictures"},
                        &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        ImageRecord* image = nullptr;
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
        EXPECT_EQ(ImageFileReadPage(0, dir_.file("page.tif").c_str(), image, 0), kOk);
        return image;
    }
    // The widest usable line in pixels.
    int32_t WidestLine() {
        int32_t widest = 0;
        for (const LayoutNode* l = ctx_->finished_lines; l != nullptr; l = l->next) {
            int32_t h = 0;
            if (LineSkewUsable(l, &h) == 1) {
                widest = std::max(widest, NodeWidth(l) * 8);
            }
        }
        return widest;
    }
    TempDir dir_;
    LayoutContext* ctx_ = nullptr;
};

TEST_F(SkewPagesTest, EstimateMatchesTheAngleAndDeskewStraightensThePage) {
    for (const AnglePage& p : kPages) {
        SCOPED_TRACE(::testing::Message() << p.degrees << " degrees, " << p.sample << ", " << p.font
                                          << ", columns " << p.columns);
        ImageRecord* image = Render(p);
        ASSERT_NE(image, nullptr);
        int16_t skew = 0;
        int32_t raw = 0;
        ASSERT_EQ(FirstPassPhases(image, &ctx_, &skew, &raw), kOk);
        double want = ExpectedSkew(p.degrees);
        EXPECT_LE(std::abs(raw - want), kTolerance) << "raw estimate " << raw;
        if (std::abs(want) <= kSkewMinKept || std::abs(want) >= kSkewMaxKept) {
            EXPECT_EQ(skew, 0);
        } else if (std::abs(want) >= kSkewMinKept + 2) {
            EXPECT_NE(skew, 0);
            EXPECT_EQ(skew < 0, want < 0);
        }
        if (skew != 0) {
            uint64_t ink = InkCount(image);
            ASSERT_EQ(RotateAll(image, ctx_, skew), kOk);
            EXPECT_EQ(InkCount(image), ink) << "ink lost at the edges";
            LayoutContextFree(ctx_);
            ctx_ = nullptr;
            int16_t again = 1;
            int32_t residual = 0;
            ASSERT_EQ(FirstPassPhases(image, &ctx_, &again, &residual), kOk);
            EXPECT_EQ(again, 0);
            // The skew left over, measured over all lines, spreads the
            // baseline of the widest line by at most 2 rows.
            EXPECT_LE(std::abs(residual) * WidestLine() / 1024, 2) << "residual " << residual;
        }
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image);
    }
}

}  // namespace
}  // namespace qel::testing
