// The reduction: thumbnail sizes, row sampling across band edges, and the
// column-dropping, inverting stretch.
#include "thumb_reduce.h"

#include <gtest/gtest.h>

namespace thumb {
namespace {

struct SizeCase {
    const char* name;
    int32_t w, h, rx, ry;
    int32_t tw, th;
};

TEST(ThumbReduce, ThumbnailSizes) {
    const SizeCase cases[] = {
        {"letter at 300 dpi", 2560, 3300, 300, 300, 68, 88},
        {"640 x 480 at 300 dpi", 640, 480, 300, 300, 20, 14},
        {"A4 landscape at 300 dpi", 3520, 2480, 300, 300, 93, 66},
        {"fax page doubled to 200 x 200", 1728, 2200, 200, 200, 69, 88},
        {"32 pixels at 300 dpi (under 1/8 inch)", 32, 32, 300, 300, 20, 20},
        {"narrow strip", 32, 3300, 300, 300, 20, 1760},
        {"flat strip", 2560, 32, 300, 300, 952, 14},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThumbSize s = ThumbSizeOf(c.w, c.h, c.rx, c.ry);
        EXPECT_EQ(s.width, c.tw);
        EXPECT_EQ(s.height, c.th);
        EXPECT_GE(s.width, kMinThumbWidth);
        EXPECT_GE(s.height, kMinThumbHeight);
    }
}

// A page whose every row holds its own row number (low byte) in each byte,
// cut into bands of `band_rows`.
struct NumberedPage {
    std::vector<uint8_t> pixels;
    PageView view;
    NumberedPage(int32_t height, int32_t band_rows, int32_t row_bytes = 4) {
        pixels.resize(static_cast<size_t>(height) * row_bytes);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < row_bytes; ++x) {
                pixels[static_cast<size_t>(y) * row_bytes + x] = static_cast<uint8_t>(y);
            }
        }
        view.width = row_bytes * 8;
        view.height = height;
        view.row_bytes = row_bytes;
        for (int32_t top = 0; top < height; top += band_rows) {
            view.bands.push_back({top, std::min(height, top + band_rows) - 1,
                                  pixels.data() + static_cast<size_t>(top) * row_bytes});
        }
    }
};

// The rows the walk visits: q + 1 while (y mod rows) <= r, else q.
std::vector<int32_t> WalkRows(int32_t height, int32_t rows) {
    std::vector<int32_t> ys;
    const int32_t q = height / rows;
    const int32_t r = height % rows;
    for (int32_t y = 0; y < height && static_cast<int32_t>(ys.size()) < rows;
         y += (y % rows) <= r ? q + 1 : q) {
        ys.push_back(y);
    }
    return ys;
}

TEST(ThumbReduce, SampledRowsComeFromTheirOwnPlaceInEveryBand) {
    struct Case {
        int32_t height, band_rows, rows;
    };
    for (Case c : {Case{100, 30, 14}, Case{3300, 64, 88}, Case{480, 7, 14}, Case{200, 200, 14},
                   Case{10, 3, 14}}) {
        SCOPED_TRACE(::testing::Message() << c.height << " rows, bands of " << c.band_rows);
        NumberedPage page(c.height, c.band_rows);
        std::vector<int32_t> seen;
        std::vector<uint8_t> rows =
            PageRowsSample(page.view, c.rows, [&](int32_t y) { seen.push_back(y); });
        std::vector<int32_t> want = WalkRows(c.height, c.rows);
        EXPECT_EQ(seen, want);
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows) * 4);
        for (int32_t k = 0; k < c.rows; ++k) {
            // Rows the walk did not reach repeat the last one it took.
            int32_t y = want[std::min<size_t>(k, want.size() - 1)];
            EXPECT_EQ(rows[static_cast<size_t>(k) * 4], static_cast<uint8_t>(y)) << "row " << k;
        }
    }
}

TEST(ThumbReduce, StretchDropsColumnsAndInverts) {
    // 32 source columns: ink in columns 1, 3, 5, ... (0x55 bytes).
    std::vector<uint8_t> rows = {0x55, 0x55, 0x55, 0x55, 0x00, 0x00, 0x00, 0x00};
    MonoBitmap half = RowsStretchInvert(rows, 32, 4, 16);
    ASSERT_EQ(half.width, 16);
    ASSERT_EQ(half.height, 2);
    for (int32_t x = 0; x < 16; ++x) {
        // Column x takes source column 2x + 1 (the centre of its two): ink, so black.
        EXPECT_FALSE(half.Pixel(x, 0)) << x;
        EXPECT_TRUE(half.Pixel(x, 1)) << x;
    }
    // Widening repeats columns.
    std::vector<uint8_t> one = {0x80};
    MonoBitmap wide = RowsStretchInvert(one, 8, 1, 16);
    EXPECT_FALSE(wide.Pixel(0, 0));
    EXPECT_FALSE(wide.Pixel(1, 0));
    EXPECT_TRUE(wide.Pixel(2, 0));
}

}  // namespace
}  // namespace thumb
