// The image model: geometry, sizing, the fax rule, band and rectangle locks,
// cursors, pixel release, and the QelImage exports.
#include "foundation/image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/image_lock.h"
#include "foundation/image_test_support.h"
#include "qel.h"

namespace qel {
namespace {

using testing::ImageTest;

// Checks the image records both through the internal calls, which take an ImageRecord, and through
// the QelImage exports, which take the same pointer cast to a handle, so a test can act through
// one side and inspect the other. The geometry tests are pure computation; the rest run on the
// ImageTest fixture, which sets up the image heap. Pixel tests follow one order: lock, touch the
// band data, unlock, then discard, release or copy. Lock counts on the bands are the shared state,
// and several tests end by checking that they are back to zero.
QelImage Handle(ImageRecord* image) {
    return reinterpret_cast<QelImage>(image);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; on failure the
// caller goes on with whatever pointer was left. Tests need not destroy the image, since the
// fixture's TearDown destroys what is still in the list. A size of 0 by 0 gives a valid record
// without pixels.
ImageRecord* NewImage(uint16_t w, uint16_t h, uint16_t xdpi = 300, uint16_t ydpi = 300) {
    ImageRecord* image = nullptr;
    EXPECT_EQ(ImageCreate(w, h, xdpi, ydpi, &image), kOk);
    return image;
}

// Widths round up to 16 pixels: 1700 becomes 1712, or 214 bytes a row. The band count is the
// height divided by the rows per band, rounded up: 2200 / 302 gives 8, and 16384 / 62 gives 265.
// An image shorter than a full band has a single band of its own height, as with 33 by 5.
TEST(ImageGeometryTest, BytesRowsAndBands) {
    struct Case {
        uint16_t w, h, width, bpr, rpb, bands;
    } cases[] = {
        {1700, 2200, 1712, 214, 302, 8},
        {1728, 2200, 1728, 216, 300, 8},
        {1728, 600, 1728, 216, 300, 2},
        {32, 32, 32, 4, 32, 1},
        {33, 5, 48, 6, 5, 1},
        {8192, 16384, 8192, 1024, 62, 265},
    };
    for (const Case& c : cases) {
        ImageGeometry g = ImageGeometryCompute(c.w, c.h);
        EXPECT_EQ(g.width, c.width) << c.w;
        EXPECT_EQ(g.bytes_per_row, c.bpr) << c.w;
        EXPECT_EQ(g.rows_per_band, c.rpb) << c.w;
        EXPECT_EQ(g.band_count, c.bands) << c.w;
    }
}

// Both axes must fit: 204 by 196 fails on the vertical resolution alone, although 204 passes
// beside 98.
TEST(ImageGeometryTest, FaxResolution) {
    EXPECT_TRUE(ImageIsFaxResolution(200, 100));
    EXPECT_TRUE(ImageIsFaxResolution(204, 98));
    EXPECT_TRUE(ImageIsFaxResolution(215, 115));
    EXPECT_FALSE(ImageIsFaxResolution(220, 100));
    EXPECT_FALSE(ImageIsFaxResolution(200, 120));
    EXPECT_FALSE(ImageIsFaxResolution(204, 196));
}

TEST_F(ImageTest, SizeSetLimitsAndFaxDoubling) {
    ImageRecord* image = NewImage(0, 0);
    QelImage h = Handle(image);
    EXPECT_EQ(QelImageSizeSet(h, 32, 32, 300, 300), 0);
    EXPECT_EQ(QelImageSizeSet(h, 31, 100, 300, 300), 0xF02B);
    EXPECT_EQ(QelImageSizeSet(h, 8193, 100, 300, 300), 0xF02B);
    EXPECT_EQ(QelImageSizeSet(h, 100, 31, 300, 300), 0xF02C);
    EXPECT_EQ(QelImageSizeSet(h, 100, 8193, 300, 300), 0xF02C);
    EXPECT_EQ(QelImageSizeSet(nullptr, 100, 100, 300, 300), 0xF003);
    // The height limit applies to the height passed in, before doubling: 8192 rows at 200 by 100
    // are accepted and stored as 16384 rows at 200 by 200.
    ASSERT_EQ(QelImageSizeSet(h, 1728, 8192, 200, 100), 0);
    uint16_t w = 0, ht = 0, x = 0, y = 0;
    QelImageSizeGet(h, &w, &ht, &x, &y);
    EXPECT_EQ(ht, 16384);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(x, 200);
    EXPECT_NE(image->backing_flags & kBackingFaxDoubled, 0);
    // Sizing again at a resolution that is not fax must clear the doubled flag left by the
    // previous call.
    ASSERT_EQ(QelImageSizeSet(h, 1700, 600, 300, 300), 0);
    QelImageSizeGet(h, &w, &ht, &x, &y);
    EXPECT_EQ(w, 1712);
    EXPECT_EQ(ht, 600);
    EXPECT_EQ(image->backing_flags & kBackingFaxDoubled, 0);
    // All four outputs are unsigned, so a zero sum proves that each one was reset.
    QelImageSizeGet(nullptr, &w, &ht, &x, &y);
    EXPECT_EQ(w + ht + x + y, 0);
}

// Band numbers start at 0 and the bottom row is inclusive, so band 1 of 600 rows covers 300 to
// 599. The first byte is null until the image is locked, and an unlock without a matching lock is
// refused.
TEST_F(ImageTest, BandGettersDescribeEveryBand) {
    ImageRecord* image = NewImage(1728, 600);
    QelImage h = Handle(image);
    ASSERT_EQ(QelImageBandTotalGet(h), 2);
    QelImageBand b1 = QelImageBandNGet(h, 1);
    EXPECT_EQ(QelImageBandTopGet(b1), 300);
    EXPECT_EQ(QelImageBandBottomGet(b1), 599);
    EXPECT_EQ(QelImageBandTotalBytesGet(b1), 300 * 216);
    EXPECT_EQ(QelImageBandNGet(h, 2), nullptr);
    EXPECT_EQ(QelImageBandNGet(nullptr, 0), nullptr);
    EXPECT_EQ(QelImageBandFirstByteGet(b1), nullptr);
    ASSERT_EQ(QelImageLock(h), 0);
    EXPECT_NE(QelImageBandFirstByteGet(b1), nullptr);
    EXPECT_EQ(QelImageLockCountGet(h), 1);
    EXPECT_EQ(QelImageUnlock(h), 0);
    EXPECT_EQ(QelImageUnlock(h), 0xF023);
    EXPECT_EQ(QelImageBandTopGet(nullptr), 0);
}

TEST_F(ImageTest, LockRulesOfTheExports) {
    ImageRecord* empty = NewImage(0, 0);
    EXPECT_EQ(QelImageLock(Handle(empty)), 0xF003);
    EXPECT_EQ(QelImageLock(nullptr), 0xF003);
    ImageRecord* image = NewImage(64, 64);
    ASSERT_EQ(QelImageLock(Handle(image)), 0);
    EXPECT_EQ(QelImageDiscard(Handle(image)), 0xF022);
    EXPECT_EQ(QelImageSizeSet(Handle(image), 64, 64, 300, 300), 0xF022);
    EXPECT_EQ(QelImageUnlock(Handle(image)), 0);
}

// The bottom of the rectangle is exclusive, and the clamped value is written back into the
// caller's rectangle, so the unlock sees the same bounds as the lock.
TEST_F(ImageTest, RectLockClampsAndLocksTheRightBands) {
    ImageRecord* image = NewImage(1728, 600);
    ImageRect r = {0, 0, 1728, 900};
    ASSERT_EQ(ImageRectLock(image, &r), kOk);
    EXPECT_EQ(r.bottom, 600);
    EXPECT_EQ(image->bands[0]->lock_count, 1);
    EXPECT_EQ(image->bands[1]->lock_count, 1);
    ASSERT_EQ(ImageRectUnlock(image, &r), kOk);
    // An empty range at row 300 locks no band, so nothing has to be unlocked afterwards.
    ImageRect none = {0, 300, 10, 300};
    ASSERT_EQ(ImageRectLock(image, &none), kOk);
    EXPECT_EQ(image->bands[0]->lock_count, 0);
    EXPECT_EQ(image->bands[1]->lock_count, 0);
    // A bottom of 0 is different: band 0 is still locked, and the matching unlock is required.
    ImageRect zero = {0, 0, 10, 0};
    ASSERT_EQ(ImageRectLock(image, &zero), kOk);
    EXPECT_EQ(image->bands[0]->lock_count, 1);
    EXPECT_EQ(image->bands[1]->lock_count, 0);
    ImageRectUnlock(image, &zero);
    ImageRect negative = {0, -500, 10, -200};
    EXPECT_EQ(ImageRectLock(image, &negative), kOk);
    ImageRectUnlock(image, &negative);
    EXPECT_EQ(image->bands[0]->lock_count, 0);
}

TEST_F(ImageTest, DiscardedBandOfAnImageWithoutFileComesBackWhite) {
    ImageRecord* image = NewImage(64, 64);
    ASSERT_EQ(ImageBandLock(image, 0), kOk);
    std::memset(image->bands[0]->data, 0xFF, image->bands[0]->byte_count);
    ASSERT_EQ(ImageBandUnlock(image, 0), kOk);
    ASSERT_EQ(MemBlockDiscard(image->bands[0]->slot), kOk);
    // kMemDiscarded is not a failed lock: the band is back in memory, filled with white, and its
    // lock count is 1, so the caller must still unlock it.
    ASSERT_EQ(ImageBandLock(image, 0), kMemDiscarded);
    EXPECT_EQ(image->bands[0]->lock_count, 1);
    for (uint16_t i = 0; i < image->bands[0]->byte_count; ++i) {
        ASSERT_EQ(image->bands[0]->data[i], 0);
    }
    ImageBandUnlock(image, 0);
}

TEST_F(ImageTest, CursorWalksEveryBandOnce) {
    ImageRecord* image = NewImage(1728, 700);
    ImageBandCursor c = {};
    // Starts at 1 because the last band arrives with kImageLastBand, not kOk, and so never enters
    // the loop body. With 700 rows the body runs for the two bands of 300, and the final 100 rows
    // are checked after the loop.
    int bands = 1;
    Status st = ImageBandFirst(image, &c);
    while (st == kOk) {
        EXPECT_EQ(c.byte_count, 300 * 216);
        st = ImageBandNext(image, &c);
        ++bands;
    }
    EXPECT_EQ(st, kImageLastBand);
    EXPECT_EQ(bands, 3);
    EXPECT_EQ(c.first_row, 600);
    EXPECT_EQ(c.last_row, 699);
    EXPECT_EQ(c.byte_count, 100 * 216);
    // The cursor still holds its last band at this point; ending it brings every lock count to
    // zero.
    EXPECT_EQ(ImageBandCursorEnd(image, &c), kOk);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(image->bands[i]->lock_count, 0);
    }
    EXPECT_EQ(ImageBandCursorAt(image, &c, 3), kImageBandRange);
}

// Each byte holds its own offset modulo 256, so a copied value shows where it came from. Row 2
// from byte column 1 gives 2 * 8 + 1 = 17, and the next row follows directly in the buffer,
// starting at 25.
TEST_F(ImageTest, RectCopyCopiesWholeBytesAndStaysInside) {
    ImageRecord* image = NewImage(64, 40);
    QelImage h = Handle(image);
    ASSERT_EQ(QelImageLock(h), 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 8; ++x) {
            image->bands[0]->data[y * 8 + x] = static_cast<uint8_t>(y * 8 + x);
        }
    }
    QelImageUnlock(h);
    uint8_t buf[64 * 8] = {};
    QelRect r = {13, 2, 40, 4};  // byte column 1, 27 / 8 = 3 bytes per row
    ASSERT_EQ(QelImageRectCopy(h, &r, buf), 0);
    const uint8_t want[] = {17, 18, 19, 25, 26, 27};
    EXPECT_EQ(0, std::memcmp(buf, want, sizeof(want)));
    std::memset(buf, 0xEE, sizeof(buf));
    // Seven pixels make 7 / 8 = 0 bytes a row: the call succeeds and leaves the buffer untouched.
    QelRect narrow = {0, 0, 7, 5};
    EXPECT_EQ(QelImageRectCopy(h, &narrow, buf), 0);
    EXPECT_EQ(buf[0], 0xEE);
    // Only the bottom edge is clipped; a right edge past the width is refused, as the bad cases
    // show.
    QelRect below = {0, 38, 16, 60};  // rows past the bottom are not copied
    ASSERT_EQ(QelImageRectCopy(h, &below, buf), 0);
    EXPECT_EQ(buf[0], static_cast<uint8_t>(38 * 8));
    EXPECT_EQ(buf[3], static_cast<uint8_t>(39 * 8 + 1));
    EXPECT_EQ(buf[4], 0xEE);
    struct Bad {
        QelRect r;
    } bad[] = {{{0, 0, 72, 4}}, {{-8, 0, 8, 4}}, {{0, -1, 8, 4}}, {{8, 0, 8, 4}}, {{0, 4, 8, 4}}};
    for (const Bad& b : bad) {
        EXPECT_EQ(QelImageRectCopy(h, &b.r, buf), 0xF00B) << b.r.left << "," << b.r.right;
    }
    EXPECT_EQ(QelImageRectCopy(h, nullptr, buf), 0xF00B);
    EXPECT_EQ(QelImageRectCopy(nullptr, &r, buf), 0xF003);
    EXPECT_EQ(image->bands[0]->lock_count, 0);
}

TEST_F(ImageTest, DiscardWithoutStoreKeepsThePixels) {
    ImageRecord* image = NewImage(64, 64);
    QelImage h = Handle(image);
    ASSERT_EQ(QelImageLock(h), 0);
    image->bands[0]->data[0] = 0xA5;
    QelImageUnlock(h);
    EXPECT_EQ(QelImageDiscard(h), kImageNoStore);
    ASSERT_EQ(QelImageLock(h), 0);
    EXPECT_EQ(image->bands[0]->data[0], 0xA5);
    QelImageUnlock(h);
    EXPECT_EQ(QelImageDiscard(nullptr), 0xF003);
}

Status FailingPut(ImageRecord*) {
    return kFileDiskFull;
}

// A put hook that reports an error must stop the discard: its status is passed on and the pixels
// stay in memory.
TEST_F(ImageTest, DiscardKeepsThePixelsWhenTheStoreFails) {
    ImageStoreHooksSet({FailingPut, nullptr});
    ImageRecord* image = NewImage(64, 64);
    ASSERT_EQ(QelImageLock(Handle(image)), 0);
    image->bands[0]->data[5] = 0x3C;
    QelImageUnlock(Handle(image));
    EXPECT_EQ(QelImageDiscard(Handle(image)), kFileDiskFull);
    // Expecting kOk matters here, since a band that had been dropped would come back white with
    // kMemDiscarded.
    ASSERT_EQ(ImageBandLock(image, 0), kOk);
    EXPECT_EQ(image->bands[0]->data[5], 0x3C);
    ImageBandUnlock(image, 0);
    ImageStoreHooksSet({nullptr, nullptr});
}

// Without a backing file the pixels exist only in memory, so both release calls report kOk yet
// keep every band's slot and the flag. Success therefore does not mean that memory was freed.
TEST_F(ImageTest, ReleaseKeepsPixelsNoFileCouldReadBack) {
    ImageRecord* image = NewImage(1728, 700);
    ImageRect all = {0, 0, 1728, 700};
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    ImageRectUnlock(image, &all);
    image->state_flags |= kImageHoldsPixels;
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    ASSERT_EQ(ImageRectPixelsRelease(image, &all), kOk);
    for (uint16_t band = 0; band < image->band_count; ++band) {
        EXPECT_NE(image->bands[band]->slot, 0) << band;
    }
    EXPECT_NE(image->state_flags & kImageHoldsPixels, 0);
}

TEST_F(ImageTest, RectClearWhitensWholeBytesAroundTheRect) {
    ImageRecord* image = NewImage(64, 32);
    ImageRect all = {0, 0, 64, 32};
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    std::memset(image->bands[0]->data, 0xFF, image->bands[0]->byte_count);
    ImageRectUnlock(image, &all);
    // Bottom and right are inclusive here, unlike the rectangle given to ImageRectLock. Rows are 8
    // bytes, so pixels 16 to 23 are byte 2 of each row.
    ImageRect r = {17, 5, 22, 6};  // inclusive; grown to 16..23 x 4..7
    ASSERT_EQ(ImageRectClear(image, &r), kOk);
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    const uint8_t* d = image->bands[0]->data;
    EXPECT_EQ(d[3 * 8 + 2], 0xFF);
    EXPECT_EQ(d[4 * 8 + 1], 0xFF);
    EXPECT_EQ(d[4 * 8 + 2], 0x00);
    EXPECT_EQ(d[7 * 8 + 2], 0x00);
    EXPECT_EQ(d[7 * 8 + 3], 0xFF);
    EXPECT_EQ(d[8 * 8 + 2], 0xFF);
    ImageRectUnlock(image, &all);
    EXPECT_NE(image->backing_flags & kBackingAltered, 0);
}

TEST_F(ImageTest, TempNamesRunOut) {
    testing::TempDir dir;
    std::string folder = dir.path().string() + "/";
    ImageTempFolderSet(folder.c_str());
    PictTempCounterSet(0);
    char name[kImagePathBytes];
    ASSERT_EQ(PictTempNameMake(name), kOk);
    EXPECT_EQ(std::string(name), folder + "000000i.~~~");
    // The first name was never created on disk, so moving past 000000 comes from the counter; this
    // existing file makes the next call skip 000001 as well.
    testing::WriteFile(folder + "000001i.~~~", {1});
    ASSERT_EQ(PictTempNameMake(name), kOk);
    EXPECT_EQ(std::string(name), folder + "000002i.~~~");
    PictTempCounterSet(2000000);
    EXPECT_EQ(PictTempNameMake(name), kImageNoTempName);
    EXPECT_EQ(name[0], '\0');
}

TEST_F(ImageTest, ListMembership) {
    ImageRecord* a = NewImage(64, 64);
    ImageRecord* b = NewImage(0, 0);
    EXPECT_EQ(ImageIsValid(a), 1);
    EXPECT_EQ(ImageIsValid(b), 1);
    // Having a size does not make an image non-empty; this one has not been given pixels.
    EXPECT_EQ(ImageIsEmpty(a), 1);
    ASSERT_EQ(ImageDestroy(a), kOk);
    EXPECT_EQ(ImageIsValid(a), 0);
    EXPECT_EQ(ImageIsValid(b), 1);
    // The stale pointer is refused with a status because the record is no longer in the list.
    EXPECT_EQ(ImageDestroy(a), kQelBadImage);
    EXPECT_EQ(ImageCreate(8193, 10, 300, 300, &a), kQelBadWidth);
}

}  // namespace
}  // namespace qel
