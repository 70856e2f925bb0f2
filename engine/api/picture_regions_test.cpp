// Picture regions cut from the page image: placed among the recognized
// regions, whitened where recognized words lie inside, written under
// distinct names; a page image held only in memory keeps its pixels.
#include "api/picture_regions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/result_pictures.h"
#include "api/result_test_support.h"
#include "foundation/image_lock.h"

namespace qel {
namespace {

using testing::REPageBuilder;

constexpr uint16_t kWidth = 1024;
// At 1024 pixels a row fills 128 whole bytes, and the height leaves room for a picture between two
// text blocks or beside another picture.
constexpr uint16_t kHeight = 800;

// A busy background with every fourth pixel black, so that whitened
// bytes show.
bool Background(int x, int y) {
    // The phase moves by two pixels from one row to the next: even rows have black at x = 0, 4, 8
    // and odd rows at x = 2, 6, 10. Each byte of eight pixels therefore holds two black ones, so
    // clearing even a single byte changes something a test can see.
    return (x + 2 * y) % 4 == 0;
}

// Reads one pixel through the row pointer for byte column x / 8, where the highest bit is the
// leftmost pixel: x = 10 gives byte 1 and mask 0x20. The callers lock the rectangle around their
// reads. A row that cannot be fetched fails the test and reads as white.
bool PixelOf(ImageRecord* image, int x, int y) {
    uint8_t* row = nullptr;
    uint16_t first = 0;
    uint16_t end = 0;
    if (ImageRowGet(image, static_cast<uint16_t>(x / 8), static_cast<uint16_t>(y), &row, &first,
                    &end) != kOk) {
        ADD_FAILURE() << "row " << y;
        return false;
    }
    return (row[0] & (0x80 >> (x % 8))) != 0;
}

class PictureRegionsTest : public testing::ResultTest {
  protected:
    // The base set-up runs first because the page file is written into its temporary folder. The
    // image is read from that file, so it starts out file-backed, which the restore test depends
    // on. The settings pointer refers to the engine's live settings, so a test that writes through
    // it changes what the extraction sees.
    void SetUp() override {
        ResultTest::SetUp();
        std::string tiff = folders_.temp.file("page.tif");
        ASSERT_TRUE(
            qel_test::WriteBytes(tiff, testing::DrawnTiff(kWidth, kHeight, 300, Background)));
        ASSERT_EQ(QelImageFileRead(QelPageImageGet(Handle()), tiff.c_str(), 1, 0), 0);
        PageGeometryFromImage(page_, page_->image);
        settings_ = EngineStateGet().settings;
    }
    // Results from two blocks, then the caller's text regions around a picture.
    void TwoBlocksAndAPicture(REPageBuilder& b) {
        // The blocks' text starts at y = 100 and y = 600, and the text regions enclose those
        // places at 96 to 140 and 596 to 640. The picture at 200 to 500 is thus the middle entry
        // of the text-region list, and only that entry gets style 32.
        b.AddTextLine(b.AddBlock(), 100, 100, "text above");
        b.AddTextLine(b.AddBlock(), 100, 600, "text below");
        ASSERT_EQ(Build(b), 0);
        ASSERT_EQ(QelPageRgnTotalGet(Handle()), 2);
        QelRect above = {96, 96, 400, 140};
        QelRect picture = {96, 200, 608, 500};
        QelRect below = {96, 596, 400, 640};
        ASSERT_EQ(QelPageTextRgnInsert(Handle(), 0, &above), 0);
        ASSERT_EQ(QelPageTextRgnInsert(Handle(), 1, &picture), 0);
        ASSERT_EQ(QelPageTextRgnInsert(Handle(), 2, &below), 0);
        ASSERT_EQ(QelPageTextRgnStyleSet(Handle(), 1, 32), 0);
    }
    EngineSettings* settings_ = nullptr;
};

TEST_F(PictureRegionsTest, PictureGoesBetweenTheRegionsOfItsNeighbours) {
    REPageBuilder b;
    TwoBlocksAndAPicture(b);
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    std::vector<testing::RegionView> regions = Regions();
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].lines[0].text, "text above");
    EXPECT_EQ(regions[1].style, 32);
    EXPECT_EQ(regions[1].rect.top, 200);
    EXPECT_EQ(regions[1].rect.bottom, 500);
    EXPECT_TRUE(std::filesystem::exists(regions[1].picture));
    EXPECT_EQ(regions[2].lines[0].text, "text below");
    EXPECT_EQ(page_->flags & kPageNoRegions, 0);
}

TEST_F(PictureRegionsTest, NothingIsCutWithLocatePicturesOffFromEngineRegions) {
    REPageBuilder b;
    TwoBlocksAndAPicture(b);
    // With the setting off and the regions not marked as the caller's, the count stays at the two
    // text regions. The second call changes only the locate state, so the third region shows that
    // the caller's regions are cut even while the setting is still off.
    settings_->locate_pictures = 0;
    page_->locate_state = 1;
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    EXPECT_EQ(QelPageRgnTotalGet(Handle()), 2);
    page_->locate_state = kLocateByCaller;
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    EXPECT_EQ(QelPageRgnTotalGet(Handle()), 3) << "the caller's own regions are cut";
}

TEST_F(PictureRegionsTest, PageWithoutPicturesOnlyUpdatesItsNoRegionsFlag) {
    // The flag is brought up to date even when there is nothing to cut: it is set while the page
    // has no regions and cleared by the next call once a text region exists.
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    EXPECT_NE(page_->flags & kPageNoRegions, 0);
    REPageBuilder b;
    b.AddTextLine(b.AddBlock(), 100, 100, "text");
    ASSERT_EQ(Build(b), 0);
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    EXPECT_EQ(page_->flags & kPageNoRegions, 0);
    EXPECT_EQ(QelPageRgnTotalGet(Handle()), 1);
}

TEST_F(PictureRegionsTest, TwoPicturesGetTwoFiles) {
    QelRect one = {0, 0, 256, 200};
    QelRect two = {512, 300, 768, 500};
    ASSERT_EQ(QelPageTextRgnInsert(Handle(), 0, &one), 0);
    ASSERT_EQ(QelPageTextRgnInsert(Handle(), 1, &two), 0);
    ASSERT_EQ(QelPageTextRgnStyleSet(Handle(), 0, 32), 0);
    ASSERT_EQ(QelPageTextRgnStyleSet(Handle(), 1, 32), 0);
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    std::vector<testing::RegionView> regions = Regions();
    ASSERT_EQ(regions.size(), 2u);
    // Distinct names alone would not show that the first file survived the second cut, so both
    // files must also exist afterwards.
    EXPECT_NE(regions[0].picture, regions[1].picture);
    EXPECT_TRUE(std::filesystem::exists(regions[0].picture));
    EXPECT_TRUE(std::filesystem::exists(regions[1].picture));
}

TEST_F(PictureRegionsTest, WhiteOutClearsJustTheWordsInsideThePicture) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    RELine* line = b.AddLine(block);
    const QelRect inside = {203, 260, 301, 290};   // within the picture
    const QelRect across = {560, 300, 660, 330};   // over its right edge
    const QelRect outside = {700, 300, 800, 330};  // beside it
    b.AddWord(line, inside, "cap");
    b.AddWord(line, across, "tion");
    b.AddWord(line, outside, "far");
    ASSERT_EQ(Build(b), 0);
    QelRect picture = {101, 200, 608, 500};  // its left edge inside byte 12
    ASSERT_EQ(QelPageTextRgnInsert(Handle(), 0, &picture), 0);
    ASSERT_EQ(QelPageTextRgnStyleSet(Handle(), 0, 32), 0);
    settings_->white_out_text = 1;
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    auto* region = reinterpret_cast<PageRegion*>(QelPageRgnNGet(Handle(), 0));
    ASSERT_EQ(region->style, 32);
    ImageRecord* cut = region->picture;
    ASSERT_NE(cut, nullptr);
    ImageRect all = {0, 0, static_cast<int16_t>(cut->width), static_cast<int16_t>(cut->height)};
    ASSERT_EQ(ImageRectLock(cut, &all), kOk);
    ImageRect page_all = {0, 0, kWidth, kHeight};
    ASSERT_EQ(ImageRectLock(page_->image, &page_all), kOk);
    // The cut starts at the byte that holds the left edge: 101 / 8 * 8 = 96, so page pixel (204,
    // 260) is cut pixel (108, 60). The loop starts at 96 and so also checks the five columns left
    // of the picture's own edge.
    const int x0 = picture.left / 8 * 8;
    // Pixels up to 9 columns or 1 row around a word may be either colour, which leaves room for
    // clears that widen to whole bytes. Beyond that margin the background must be intact.
    auto near = [](const QelRect& r, int x, int y) {
        return x >= r.left - 9 && x < r.right + 9 && y >= r.top - 1 && y < r.bottom + 1;
    };
    int whitened = 0;
    for (int y = picture.top; y < picture.bottom; ++y) {
        for (int x = x0; x < picture.right; ++x) {
            bool in_word =
                (x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom) ||
                (x >= across.left && x < across.right && y >= across.top && y < across.bottom);
            bool got = PixelOf(cut, x - x0, y - picture.top);
            if (in_word) {
                EXPECT_FALSE(got) << x << "," << y;
                // Counts just the word pixels that were black on the page, such as (204, 260).
                // Without this count the white-out check would also pass if no black pixel had
                // ever lain under a word.
                whitened += Background(x, y) ? 1 : 0;
            } else if (!near(inside, x, y) && !near(across, x, y)) {
                ASSERT_EQ(got, Background(x, y)) << x << "," << y;
            }
            // Whitening belongs to the cut-out alone, so the page image must still show the
            // background even under the words.
            ASSERT_EQ(PixelOf(page_->image, x, y), Background(x, y)) << "the page keeps it";
        }
    }
    EXPECT_GT(whitened, 0);
    ImageRectUnlock(cut, &all);
    ImageRectUnlock(page_->image, &page_all);
}

TEST_F(PictureRegionsTest, PixelsWhitenedInAFileBackedImageAreReadAgain) {
    ImageRecord* image = page_->image;
    ImageRect mark = {64, 64, 127, 127};
    ASSERT_EQ(ImageRectClear(image, &mark), kOk);
    // The altered mark has to be there before the restore; otherwise its absence afterwards would
    // prove nothing.
    ASSERT_NE(image->backing_flags & kBackingAltered, 0);
    ASSERT_EQ(PagePixelsRestore(page_), kOk);
    EXPECT_EQ(image->backing_flags & kBackingAltered, 0);
    ImageRect all = {0, 0, kWidth, kHeight};
    // The lock comes after the restore because it is what brings the pixels back from the file.
    // Had the cleared square stayed, its first pixel would already fail, since (64 + 128) % 4 is 0
    // and so black.
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    for (int y = 64; y < 128; ++y) {
        for (int x = 64; x < 128; ++x) {
            ASSERT_EQ(PixelOf(image, x, y), Background(x, y));
        }
    }
    ImageRectUnlock(image, &all);
}

// An image with no file behind it has no other copy of its pixels: neither
// restoring nor a junk block's picture may drop them.
TEST_F(PictureRegionsTest, PageImageHeldOnlyInMemoryKeepsItsPixels) {
    QelImage handle = QelPageImageGet(Handle());
    ASSERT_EQ(QelClientImageTmpFileSet(client_, handle, 0), 0);
    ImageRecord* image = page_->image;
    ASSERT_EQ(image->state_flags & kImageFileBacked, 0);
    ImageRect all = {0, 0, kWidth, kHeight};
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    ImageRectUnlock(image, &all);
    // The mark is set by hand and no pixel is touched, so the drawn background remains the
    // expected content. The restore must answer success here without dropping the pixels.
    image->backing_flags |= kBackingAltered;
    ASSERT_EQ(PagePixelsRestore(page_), kOk);
    EngineStateGet().settings->locate_pictures = 1;
    REPageBuilder b;
    REBlock* junk = b.AddBlock();
    // A block of nothing but this character comes out as a style 32 region, so building the
    // results takes the picture path on the memory-only image.
    b.AddTextLine(junk, 200, 200, std::string(20, '\x7F'));
    ASSERT_EQ(Build(b), 0);
    ASSERT_EQ(Regions().size(), 1u);
    EXPECT_EQ(Regions()[0].style, 32);
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    // Steps of 7 and 3 share no factor with the pattern's periods of 2 rows and 4 columns, so the
    // sample meets every phase, black and white, while reading 115 * 342 = 39330 of the 819200
    // pixels.
    for (int y = 0; y < kHeight; y += 7) {
        for (int x = 0; x < kWidth; x += 3) {
            ASSERT_EQ(PixelOf(image, x, y), Background(x, y)) << x << "," << y;
        }
    }
    ImageRectUnlock(image, &all);
}

}  // namespace
}  // namespace qel
