// Pages through libqel.so in the caller's order: insert, lock, read a page of
// an image file into the page image (a Group 4 TIFF made by tiffcp), turn it,
// edit the text regions, unlock, delete; and the page list's edges.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/api_engine_fixture.h"
#include "qel.h"
#include "support/run_program.h"

namespace {

using qel_test::BilevelTiff;
using qel_test::EngineTest;
using qel_test::TiffPage;

// Takes pages through insert, lock, image read, region edits, unlock and delete, and checks the
// answers at the limits. Images are small bilevel TIFFs written by WriteTiff; Pixels copies the
// loaded bands into one byte vector, and Black looks up single pixels there for comparison with
// TiffPixel, which gives the source pattern. Reads and region edits are done on a page locked
// through Lock, and a page must be unlocked again before it can be deleted.
class PagesTest : public EngineTest {
  protected:
    // Page n of the client, locked.
    QelPage Lock(uint16_t n) {
        QelPage page = nullptr;
        EXPECT_EQ(QelClientPageNLock(client_, n, &page), 0);
        return page;
    }
    // The file goes into the temp folder the engine was also given. A failed write is reported,
    // but the path is still returned.
    std::string WriteTiff(const std::string& name, const std::vector<TiffPage>& pages) {
        std::string path = folders_.temp.file(name);
        EXPECT_TRUE(qel_test::WriteBytes(path, BilevelTiff(pages)));
        return path;
    }
    // Rows of an image through its bands, as bytes.
    static std::vector<uint8_t> Pixels(QelImage image) {
        std::vector<uint8_t> out;
        // The bands are read between lock and unlock, and their bytes are copied out, so the
        // vector stays usable after the unlock.
        EXPECT_EQ(QelImageLock(image), 0);
        // Bands are joined in index order, which lets Black address the whole image as one block
        // of rows.
        for (uint16_t b = 0; b < QelImageBandTotalGet(image); ++b) {
            QelImageBand band = QelImageBandNGet(image, b);
            const uint8_t* first = QelImageBandFirstByteGet(band);
            out.insert(out.end(), first, first + QelImageBandTotalBytesGet(band));
        }
        EXPECT_EQ(QelImageUnlock(image), 0);
        return out;
    }
    // A set bit is black and the highest bit is the leftmost pixel. For x = 10 the byte is 1
    // within the row and the mask is 0x80 >> 2 = 0x20.
    static bool Black(const std::vector<uint8_t>& pixels, uint16_t row_bytes, uint32_t x,
                      uint32_t y) {
        return (pixels[y * row_bytes + x / 8] & (0x80 >> (x % 8))) != 0;
    }
};

TEST_F(PagesTest, CallerOrderReadsEveryPageOfAGroup4File) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    // Size and resolution differ between the pages, so reading the wrong one shows. The widths are
    // multiples of 8, so w / 8 below is the exact row length: 12 and 16 bytes.
    std::vector<TiffPage> pages = {{96, 64, 300, 300}, {128, 80, 200, 200}};
    std::string plain = WriteTiff("plain.tif", pages);
    std::string g4 = folders_.temp.file("g4.tif");
    auto r = scrivix::testing::RunProgram({tiffcp, "-c", "g4", plain, g4});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // The loop has no bound of its own; it ends when the read answers QelErrNoSuchPage, which must
    // happen at k = 2 for a file of two pages.
    for (int16_t k = 0;; ++k) {
        // The page is inserted before it is known whether the file has an image for it, so the
        // last round leaves one page too many, which is deleted below.
        ASSERT_EQ(QelClientPageInsert(client_, QelClientPageTotalGet(client_)), 0);
        uint16_t n = static_cast<uint16_t>(QelClientPageTotalGet(client_) - 1);
        QelPage page = Lock(n);
        ASSERT_NE(page, nullptr);
        QelStatus st = QelImageFileRead(QelPageImageGet(page), g4.c_str(), 1, k);
        // Unlocked before the status is looked at, because a locked page would refuse the delete
        // in the branch below.
        QelClientPageNUnlock(client_, n);
        if (st == QelErrNoSuchPage) {
            EXPECT_EQ(k, 2);
            ASSERT_EQ(QelClientPageDelete(client_, n), 0);
            break;
        }
        ASSERT_EQ(st, 0) << "page " << k;
        uint16_t w = 0, h = 0, xd = 0, yd = 0;
        QelImageSizeGet(QelPageImageGet(page), &w, &h, &xd, &yd);
        EXPECT_EQ(w, pages[k].width);
        EXPECT_EQ(h, pages[k].height);
        EXPECT_EQ(xd, pages[k].x_dpi);
        std::vector<uint8_t> px = Pixels(QelPageImageGet(page));
        uint16_t row_bytes = static_cast<uint16_t>(w / 8);
        // Steps of 7 and 5 keep the check short, and as 5 shares no factor with 8 the samples
        // still fall on every bit position of a byte.
        for (uint32_t y = 0; y < h; y += 7) {
            for (uint32_t x = 0; x < w; x += 5) {
                ASSERT_EQ(Black(px, row_bytes, x, y), qel_test::TiffPixel(pages[k], x, y))
                    << "page " << k << " at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(QelClientPageTotalGet(client_), 2);
}

TEST_F(PagesTest, ReadTurnsThePageAQuarterClockwise) {
    TiffPage source{96, 48, 300, 200};
    std::string path = WriteTiff("turn.tif", {source});
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = Lock(0);
    // Adding 64 to the third argument asks for the turn; the other reads of this file pass 1
    // alone.
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(page), path.c_str(), 1 | 64, 0), 0);
    uint16_t w = 0, h = 0, xd = 0, yd = 0;
    QelImageSizeGet(QelPageImageGet(page), &w, &h, &xd, &yd);
    // Width and height change places, and so do the two resolutions.
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 96);
    EXPECT_EQ(xd, 200);
    EXPECT_EQ(yd, 300);
    std::vector<uint8_t> px = Pixels(QelPageImageGet(page));
    // A quarter turn clockwise puts source (x, y) at (height - 1 - y, x).
    for (uint32_t y = 0; y < source.height; ++y) {
        for (uint32_t x = 0; x < source.width; ++x) {
            // With a source of 96 by 48, pixel (0, 0) lands at (47, 0), the top right corner, and
            // (95, 47) at (0, 95), the bottom left.
            ASSERT_EQ(Black(px, static_cast<uint16_t>(w / 8), source.height - 1 - y, x),
                      qel_test::TiffPixel(source, x, y))
                << x << "," << y;
        }
    }
}

TEST_F(PagesTest, ReadAnswersForBadImagesAndMissingPages) {
    std::string path = WriteTiff("one.tif", {{64, 40, 300, 300}});
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = Lock(0);
    QelImage image = QelPageImageGet(page);
    EXPECT_EQ(QelImageFileRead(nullptr, path.c_str(), 1, 0), QelErrBadImage);
    // A page handle is a live pointer of the wrong kind, so a null check alone would not refuse
    // it.
    EXPECT_EQ(QelImageFileRead(reinterpret_cast<QelImage>(page), path.c_str(), 1, 0),
              QelErrBadImage);
    // The file has one page, so 0 is the only valid index; 1, 2 and -1 get the same answer.
    EXPECT_EQ(QelImageFileRead(image, path.c_str(), 1, 2), QelErrNoSuchPage);
    EXPECT_EQ(QelImageFileRead(image, path.c_str(), 1, 1), QelErrNoSuchPage);
    EXPECT_EQ(QelImageFileRead(image, path.c_str(), 4, 1), QelErrNoSuchPage);
    EXPECT_EQ(QelImageFileRead(image, path.c_str(), 1, -1), QelErrNoSuchPage);
    // Only failure is required for a missing file, not a particular code.
    EXPECT_NE(QelImageFileRead(image, folders_.temp.file("none.tif").c_str(), 1, 0), 0);
    // The good read comes last to show that the failed ones left the image usable.
    EXPECT_EQ(QelImageFileRead(image, path.c_str(), 1, 0), 0);
}

TEST_F(PagesTest, ImageStoreKeepsThePixelsOnAndOff) {
    std::string path = WriteTiff("store.tif", {{128, 96, 300, 300}});
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelImage image = QelPageImageGet(Lock(0));
    ASSERT_EQ(QelImageFileRead(image, path.c_str(), 1, 0), 0);
    std::vector<uint8_t> before = Pixels(image);
    ASSERT_EQ(QelClientImageTmpFileSet(client_, image, 1), 0);
    // Drops the bands from memory, so the comparison below can only succeed with pixels that come
    // back from the store.
    ASSERT_EQ(QelImageDiscard(image), 0);
    EXPECT_EQ(Pixels(image), before) << "bands reload from the store";
    // Turning the store off works with a null client, and the pixels must be kept even so.
    ASSERT_EQ(QelClientImageTmpFileSet(nullptr, image, 0), 0);
    EXPECT_EQ(Pixels(image), before);
}

TEST_F(PagesTest, FaxPagesAreDoubledAndKeptInTheStore) {
    // The vertical resolution of 98 is about half the horizontal 204. The read doubles the rows to
    // even this out: 60 rows become 120 and 98 becomes 196.
    TiffPage fax{256, 60, 204, 98};
    std::string path = WriteTiff("fax.tif", {fax});
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelImage image = QelPageImageGet(Lock(0));
    ASSERT_EQ(QelImageFileRead(image, path.c_str(), 1, 0), 0);
    uint16_t w = 0, h = 0, xd = 0, yd = 0;
    QelImageSizeGet(image, &w, &h, &xd, &yd);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(yd, 196);
    std::vector<uint8_t> px = Pixels(image);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; x += 3) {
            // Each source row appears twice, so rows 0 and 1 both match source row 0, and row 119
            // matches row 59.
            ASSERT_EQ(Black(px, static_cast<uint16_t>(w / 8), x, y),
                      qel_test::TiffPixel(fax, x, y / 2))
                << x << "," << y;
        }
    }
    // The test never turned the store on, so the read itself must have put the doubled page there.
    ASSERT_EQ(QelImageDiscard(image), 0) << "a page in the store may drop its bands";
    EXPECT_EQ(Pixels(image), px);
}

TEST_F(PagesTest, InsertPositionsAndReorder) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    // Inserting at 0 again pushes the earlier page to index 1, so first and second below name
    // positions and not the order of insertion.
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage first = QelClientPageNGet(client_, 0);
    QelPage second = QelClientPageNGet(client_, 1);
    ASSERT_EQ(QelClientPageInsert(client_, 5), 0) << "beyond the count appends";
    QelPage third = QelClientPageNGet(client_, 2);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(QelClientPageNGet(client_, 3), nullptr);
    // With three pages, index 3 is refused both as source and as target, although an insert there
    // would append.
    EXPECT_EQ(QelClientPageReorder(client_, 3, 0), QelErrBadIndex);
    EXPECT_EQ(QelClientPageReorder(client_, 0, 3), QelErrBadIndex);
    // Moves the last page to the front and shifts the others back, giving third, first, second.
    ASSERT_EQ(QelClientPageReorder(client_, 2, 0), 0);
    EXPECT_EQ(QelClientPageNGet(client_, 0), third);
    EXPECT_EQ(QelClientPageNGet(client_, 1), first);
}

TEST_F(PagesTest, DeleteRefusesLockedAndMissingPages) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    }
    // Locks the middle page only, so that the same list holds a page that may be deleted and one
    // that may not.
    Lock(1);
    EXPECT_EQ(QelClientPageDelete(client_, 1), QelErrPageLocked);
    EXPECT_EQ(QelClientPageDelete(client_, 7), QelErrBadPage);
    EXPECT_EQ(QelClientPageDelete(client_, 0), 0);
    EXPECT_EQ(QelClientPageTotalGet(client_), 2);
}

TEST_F(PagesTest, LockCountsNest) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = QelClientPageNGet(client_, 0);
    EXPECT_EQ(QelPageLockCountGet(page), 0);
    // Each Lock adds one to the page's count, and it takes as many unlocks to bring it back to 0.
    Lock(0);
    Lock(0);
    EXPECT_EQ(QelPageLockCountGet(page), 2);
    EXPECT_EQ(QelClientPageNUnlock(client_, 0), 0) << "an inner unlock neither saves nor frees";
    EXPECT_EQ(QelPageLockCountGet(page), 1);
    QelClientPageNUnlock(client_, 0);
    EXPECT_EQ(QelPageLockCountGet(page), 0);
    EXPECT_EQ(QelClientPageNUnlock(client_, 0), 0) << "unlocking an unlocked page changes nothing";
}

TEST_F(PagesTest, TextRegionsOfALockedPage) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = Lock(0);
    QelRect a{10, 20, 110, 60};
    QelRect b{5, 70, 200, 90};
    QelRect c{1, 1, 9, 9};
    ASSERT_EQ(QelPageTextRgnInsert(page, 0, &a), 0);
    ASSERT_EQ(QelPageTextRgnInsert(page, 1, &b), 0) << "n equal to the count appends";
    // Inserting c at 0 pushes the others back, so the list is now c, a, b; the left of 1 and the
    // top of 70 read below identify c and b.
    ASSERT_EQ(QelPageTextRgnInsert(page, 0, &c), 0);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 3);
    EXPECT_EQ(QelPageLocateStatusGet(page), 3);
    QelRect got{};
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &got), 0);
    EXPECT_EQ(got.left, 1);
    ASSERT_EQ(QelPageTextRgnNGet(page, 2, &got), 0);
    EXPECT_EQ(got.top, 70);
    EXPECT_EQ(QelPageTextRgnStyleGet(page, 1), 17) << "the page's style";

    ASSERT_EQ(QelPageStyleSet(page, 18), 0);
    // The page's style also reaches regions already in the list, here b at index 2.
    EXPECT_EQ(QelPageTextRgnStyleGet(page, 2), 18);
    // Gives one region a style of its own.
    ASSERT_EQ(QelPageTextRgnStyleSet(page, 0, 32), 0);
    EXPECT_EQ(QelPageTextRgnStyleGet(page, 0), 32);
    QelRect moved{2, 3, 40, 50};
    ASSERT_EQ(QelPageTextRgnModify(page, 1, &moved), 0);
    ASSERT_EQ(QelPageTextRgnNGet(page, 1, &got), 0);
    EXPECT_EQ(got.right, 40);
    EXPECT_EQ(got.bottom, 50);
    // With c gone, the changed a moves from index 1 to 0, which is why right is 40 there.
    ASSERT_EQ(QelPageTextRgnDelete(page, 0), 0);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 2);
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &got), 0);
    EXPECT_EQ(got.right, 40);
}

TEST_F(PagesTest, TextRegionEdgeAnswers) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = Lock(0);
    QelRect good{0, 0, 10, 10};
    // Left equals right, so the width is zero; the next rectangle has its top below its bottom. A
    // region needs right greater than left and bottom greater than top.
    QelRect flat{5, 0, 5, 10};
    QelRect upside{0, 10, 10, 0};
    EXPECT_EQ(QelPageTextRgnInsert(page, 0, &flat), QelErrBadRect);
    EXPECT_EQ(QelPageTextRgnInsert(page, 0, &upside), QelErrBadRect);
    EXPECT_EQ(QelPageTextRgnInsert(page, 0, nullptr), QelErrBadRect);
    // An empty list takes an insert at 0 only. Unlike page inserts, an index past the count is
    // refused and not taken as an append.
    EXPECT_EQ(QelPageTextRgnInsert(page, 1, &good), QelErrBadIndex);
    ASSERT_EQ(QelPageTextRgnInsert(page, 0, &good), 0);
    EXPECT_EQ(QelPageTextRgnInsert(page, 2, &good), QelErrBadIndex) << "count + 1";
    EXPECT_EQ(QelPageTextRgnModify(page, 1, &good), QelErrBadIndex);
    EXPECT_EQ(QelPageTextRgnModify(page, 0, &flat), QelErrBadRect);
    EXPECT_EQ(QelPageTextRgnStyleSet(page, 0, 20), QelErrBadArgument);
    EXPECT_EQ(QelPageTextRgnStyleSet(page, 1, 17), QelErrBadIndex);
    EXPECT_EQ(QelPageTextRgnStyleGet(page, 1), QelErrBadIndex);
    // Deleting at the count and deleting beyond it give different codes.
    EXPECT_EQ(QelPageTextRgnDelete(page, 1), QelErrBadRegion) << "n equal to the count";
    EXPECT_EQ(QelPageTextRgnDelete(page, 2), QelErrBadIndex);
    EXPECT_EQ(QelPageStyleSet(page, 19), QelErrBadArgument);
    QelRect untouched{7, 7, 7, 7};
    EXPECT_EQ(QelPageTextRgnNGet(page, 1, &untouched), QelErrBadRegion);
    // A refused read leaves the caller's rectangle as it was.
    EXPECT_EQ(untouched.left, 7);
}

TEST_F(PagesTest, ThousandRegionsFillTheTextList) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = Lock(0);
    QelRect r{0, 0, 10, 10};
    for (uint16_t i = 0; i < 1000; ++i) {
        // The same rectangle goes in every time, so duplicates and overlaps are allowed.
        ASSERT_EQ(QelPageTextRgnInsert(page, i, &r), 0) << i;
    }
    // Index 1000 equals the count and would normally append, so the full list is the only reason
    // for refusal.
    EXPECT_EQ(QelPageTextRgnInsert(page, 1000, &r), 0x6004);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 1000);
}

TEST_F(PagesTest, ThousandthPageIsRefused) {
    for (int i = 0; i < 999; ++i) {
        ASSERT_EQ(QelClientPageInsert(client_, 0), 0) << i;
    }
    // A client holds at most 999 pages, one less than the thousand regions a page can hold; the
    // refused insert leaves the total alone.
    EXPECT_EQ(QelClientPageInsert(client_, 0), 0x6003);
    EXPECT_EQ(QelClientPageTotalGet(client_), 999);
}

TEST_F(PagesTest, OverlongPathsAreRefusedNotCut) {
    std::string deep = folders_.TempDirPath();
    // Each round adds 41 characters, so a start of 20 reaches 307 after seven rounds. Many short
    // folder names are used because a single name cannot be that long.
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'p');
    }
    std::filesystem::create_directories(deep);
    std::string path = WriteTiff("short.tif", {{64, 40, 300, 300}});
    std::string long_path = deep + "/page.tif";
    // A copy of a readable file, so the length of its path is the only thing that can make the
    // read fail.
    std::filesystem::copy_file(path, long_path);
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelImage image = QelPageImageGet(Lock(0));
    EXPECT_NE(QelImageFileRead(image, long_path.c_str(), 1, 0), 0);
    EXPECT_NE(QelClientDictUserSet(client_, long_path.c_str()), 0);
    // The same image still reads the short path, so the refusal did no lasting harm.
    EXPECT_EQ(QelImageFileRead(image, path.c_str(), 1, 0), 0);
}

// Text regions survive the swap file, and so do edits made after the page
// was first saved.
TEST_F(PagesTest, TextRegionsSurviveUnlockAndLockAndLaterEditsToo) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = Lock(0);
    QelRect rects[] = {{10, 20, 110, 60}, {5, 70, 200, 90}, {1, 1, 9, 9}};
    for (uint16_t i = 0; i < 3; ++i) {
        ASSERT_EQ(QelPageTextRgnInsert(page, i, &rects[i]), 0);
    }
    ASSERT_EQ(QelPageTextRgnStyleSet(page, 1, 32), 0);
    // This brings the lock count to 0, which is when the page is saved.
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    EXPECT_EQ(QelPageLockCountGet(page), 0);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 3) << "the count is kept while unlocked";

    // The handle is the same after a reload, so callers may keep it across unlock and lock.
    ASSERT_EQ(Lock(0), page);
    ASSERT_EQ(QelPageTextRgnTotalGet(page), 3);
    for (uint16_t i = 0; i < 3; ++i) {
        QelRect got{};
        ASSERT_EQ(QelPageTextRgnNGet(page, i, &got), 0);
        EXPECT_EQ(got.left, rects[i].left) << i;
        EXPECT_EQ(got.bottom, rects[i].bottom) << i;
    }
    EXPECT_EQ(QelPageTextRgnStyleGet(page, 1), 32);

    QelRect moved{30, 30, 60, 60};
    // These edits change a page that already has a saved copy, so the next unlock must write it
    // again; otherwise the old three regions would come back.
    ASSERT_EQ(QelPageTextRgnModify(page, 0, &moved), 0);
    ASSERT_EQ(QelPageTextRgnDelete(page, 2), 0);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    ASSERT_EQ(Lock(0), page);
    ASSERT_EQ(QelPageTextRgnTotalGet(page), 2);
    QelRect got{};
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &got), 0);
    EXPECT_EQ(got.left, 30) << "an edit after the first save reached the swap file";
    // Needed before the delete, which refuses a locked page.
    EXPECT_EQ(QelClientPageNUnlock(client_, 0), 0);
    EXPECT_EQ(QelClientPageDelete(client_, 0), 0);
}

}  // namespace
