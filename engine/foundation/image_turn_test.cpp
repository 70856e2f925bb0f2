// Turning and cutting images: every pixel lands where the turn puts it, the
// padding columns stay white, and a cut never reads outside the source.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/image_lock.h"
#include "foundation/image_read.h"
#include "foundation/image_test_support.h"

namespace qel {
namespace {

using testing::ImageTest;
using testing::Page;

// Checks image turns and cuts pixel by pixel against a Page, whose bits the tests can index
// directly. ImageOf loads a drawn page into a banded image, the operation under test fills another
// image, and the turn tests read that one back through PageOf. Both helpers keep the whole image
// locked while they copy its rows. A stored width can be larger than the one asked for, so
// expected positions are worked out from the stored width.
ImageRecord* ImageOf(const Page& p) {
    ImageRecord* image = nullptr;
    EXPECT_EQ(ImageCreate(static_cast<uint16_t>(p.width), static_cast<uint16_t>(p.height), 300, 300,
                          &image),
              kOk);
    ImageRect all = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    EXPECT_EQ(ImageRectLock(image, &all), kOk);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = nullptr;
        uint16_t f = 0, e = 0;
        ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &f, &e);
        std::memcpy(row, p.Row(y), p.stride());
    }
    ImageRectUnlock(image, &all);
    // The rows were written straight into the bands, so the flag is set by hand.
    image->state_flags |= kImageHoldsPixels;
    return image;
}

// The page takes the stored width, padding included, so that a test can look at the padding
// columns too.
Page PageOf(ImageRecord* image) {
    Page p = testing::BlankPage(image->width, image->height);
    ImageRect all = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    EXPECT_EQ(ImageRectLock(image, &all), kOk);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = nullptr;
        uint16_t f = 0, e = 0;
        ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &f, &e);
        std::memcpy(p.bits.data() + y * p.stride(), row, p.stride());
    }
    ImageRectUnlock(image, &all);
    return p;
}

TEST_F(ImageTest, QuarterTurnsPlaceEveryPixel) {
    Page src = testing::DrawPage(64, 100, 31);  // stored 64 wide, 100 rows
    ImageRecord* source = ImageOf(src);
    ImageRecord* cw = nullptr;
    ImageRecord* ccw = nullptr;
    ASSERT_EQ(ImageCreate(100, 64, 300, 300, &cw), kOk);
    ASSERT_EQ(ImageCreate(100, 64, 300, 300, &ccw), kOk);
    ASSERT_EQ(cw->width, 112);
    ASSERT_EQ(ImageRotate90(source, cw), kOk);
    ASSERT_EQ(ImageRotate270(source, ccw), kOk);
    Page a = PageOf(cw);
    Page b = PageOf(ccw);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Clockwise, source row 0 becomes the last stored column, 111, and row 99 becomes
            // column 12, so the 12 padding columns lie on the left. The other way, rows 0 to 99
            // become columns 0 to 99 and the padding is 100 to 111.
            ASSERT_EQ(a.Get(111 - y, x), src.Get(x, y)) << x << "," << y;
            ASSERT_EQ(b.Get(y, 63 - x), src.Get(x, y)) << x << "," << y;
        }
    }
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 12; ++x) {
            ASSERT_FALSE(a.Get(x, y));
            ASSERT_FALSE(b.Get(100 + x, y));
        }
    }
}

TEST_F(ImageTest, HalfTurnReversesRowsAndColumns) {
    Page src = testing::DrawPage(80, 700, 32);  // 80 pixels: every stored column used
    ImageRecord* source = ImageOf(src);
    ImageRecord* half = nullptr;
    ASSERT_EQ(ImageCreate(80, 700, 300, 300, &half), kOk);
    ASSERT_EQ(ImageRotate180(source, half), kOk);
    Page h = PageOf(half);
    for (int y = 0; y < 700; ++y) {
        for (int x = 0; x < 80; ++x) {
            ASSERT_EQ(h.Get(79 - x, 699 - y), src.Get(x, y));
        }
    }
}

TEST_F(ImageTest, ExtractCopiesWholeBytesAndClipsToTheSource) {
    Page src = testing::DrawPage(1728, 700, 33);
    ImageRecord* source = ImageOf(src);
    ImageRecord* cut = nullptr;
    ImageRect r = {16, 290, 16 + 64, 320};  // crosses a band boundary at row 300
    ASSERT_EQ(ImageRectExtract(&cut, source, &r), kOk);
    // Right and bottom are exclusive: 80 - 16 = 64 columns and 320 - 290 = 30 rows.
    ASSERT_EQ(cut->width, 64);
    ASSERT_EQ(cut->height, 30);
    EXPECT_EQ(cut->releasable, 0);
    for (int y = 0; y < 30; ++y) {
        uint8_t* row = nullptr;
        uint16_t f = 0, e = 0;
        // The cut arrives with its bands locked, so its rows are read without a lock call and only
        // the unlock is left to the caller.
        ASSERT_EQ(ImageRowGet(cut, 0, static_cast<uint16_t>(y), &row, &f, &e), kOk);
        // Column 16 starts at byte 2 of a source row, and 64 pixels are 8 bytes.
        EXPECT_EQ(0, std::memcmp(row, src.Row(290 + y) + 2, 8)) << y;
    }
    ImageRect all = {0, 0, 64, 30};
    ImageRectUnlock(cut, &all);
    ImageRecord* edge = nullptr;
    // Of rows 680 to 899 the source has only 680 to 699, hence a height of 20.
    ImageRect outside = {1700, 680, 1900, 900};
    ASSERT_EQ(ImageRectExtract(&edge, source, &outside), kOk);
    EXPECT_EQ(edge->height, 20);
    ImageRect edge_all = {0, 0, static_cast<int16_t>(edge->width), 20};
    ImageRectUnlock(edge, &edge_all);
    ImageRecord* none = nullptr;
    ImageRect beyond = {2000, 0, 2100, 10};
    EXPECT_EQ(ImageRectExtract(&none, source, &beyond), kQelBadRect);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace qel
