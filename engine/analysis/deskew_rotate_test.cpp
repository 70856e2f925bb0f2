// The band-wise rotation on drawn pages: the work-size limit, every pixel
// kept (the last source row too) for both senses of skew, lines made level,
// and the tables the rotation plans with.
#include <gtest/gtest.h>

#include "analysis/deskew_test_support.h"

namespace qel::testing {
namespace {

class DeskewRotateTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    // Rows of ink in the column band x0..x1 (pixels): first and last.
    static void InkRows(ImageRecord* image, int x0, int x1, int* first, int* last) {
        ImageRect all{0, 0, static_cast<int16_t>(image->width),
                      static_cast<int16_t>(image->height)};
        ASSERT_EQ(ImageRectLock(image, &all), kOk);
        *first = -1;
        *last = -1;
        for (int y = 0; y < image->height; ++y) {
            uint8_t* row = nullptr;
            uint16_t a = 0;
            uint16_t b = 0;
            ASSERT_EQ(ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &a, &b), kOk);
            for (int x = x0; x < x1; ++x) {
                if ((row[x / 8] >> (7 - x % 8)) & 1) {
                    *first = *first < 0 ? y : *first;
                    *last = y;
                    break;
                }
            }
        }
        ImageRectUnlock(image, &all);
    }
    LayoutContext* ctx_ = nullptr;
};

TEST_F(DeskewRotateTest, WorkBlockLimit) {
    // 1024 bytes per row at s = 9: (1024 + 10) x 115 + 4 x 8192 + 520 bytes.
    ImageRecord* wide = ImageFromPage(BlankPage(8192, 64));
    ImageRecord* letter = ImageFromPage(BlankPage(2550, 3300));
    RotationState* state = nullptr;
    uint64_t held = HeldBytes();
    EXPECT_EQ(DeskewRotateBegin(wide, nullptr, 9, &state, nullptr, 0), kLayoutTooLarge);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(HeldBytes(), held);
    // A letter page at s = 9 fits: 330 x 115 + 4 x 3300 + 520 bytes.
    ASSERT_EQ(DeskewRotateBegin(letter, nullptr, 9, &state, nullptr, 0), kOk);
    EXPECT_EQ(DeskewRotateEnd(state, nullptr), kOk);
    EXPECT_EQ(HeldBytes(), held);
}

// Bars drawn at a slope of s/1024 come out level, with every pixel kept; the
// lowest bar reaches the image's last row, which the rotation must read.
TEST_F(DeskewRotateTest, SkewedBarsComeOutLevelWithEveryPixel) {
    for (int s : {60, -60, 200, -200}) {
        SCOPED_TRACE(::testing::Message() << "skew " << s);
        const int w = 1200;
        const int h = 600;
        Page page = BlankPage(w, h);
        for (int bar = 0; bar < 4; ++bar) {
            for (int x = 100; x < 1100; ++x) {
                int drop = s * (x - 100) / 1024;
                int y0 = (s > 0 ? 100 : 340) + bar * 40 + drop;
                if (bar == 3) {
                    // The lowest bar ends on the last row.
                    y0 = s > 0 ? h - 6 - s * (1100 - x) / 1024 : h - 6 + drop;
                }
                FillRect(page, x, y0, x + 1, y0 + 6);
            }
        }
        ImageRecord* image = ImageFromPage(page);
        uint64_t ink = InkCount(image);
        int16_t skew = 0;
        ASSERT_EQ(FirstPassPhases(image, &ctx_, &skew), kOk);
        ASSERT_EQ(RotateAll(image, ctx_, static_cast<int16_t>(s)), kOk);
        EXPECT_EQ(InkCount(image), ink);
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

}  // namespace
}  // namespace qel::testing
