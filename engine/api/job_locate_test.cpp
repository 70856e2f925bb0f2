// The locate job through the exports, in the caller's order: rendered pages
// are located into text regions in reading order, the page image comes out
// unchanged, locating one page never changes another's result, caller
// regions are laid out inside their rectangles, the skew map of a rotated
// page maps back and forth, and a sweep of allocation failures always ends
// cleanly with the page as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/analysis_entry.h"
#include "analysis/first_pass_test_support.h"
#include "analysis/layout_memory.h"
#include "analysis/skew_map.h"
#include "analysis/zone.h"
#include "api/caller_region_list.h"
#include "api/engine_test_env.h"
#include "api/job_tasks.h"
#include "foundation/image_lock.h"
#include "foundation/image_test_support.h"
#include "foundation/mem_state.h"
#include "qel.h"

namespace qel {
namespace {

// Bounds the polling loops in Locate and Deskew. A job that keeps answering 0 ends the loop after
// 100000 calls with status 0, so the caller's status check fails instead of the test hanging.
constexpr int kStepLimit = 100000;

// One text region as the exports report it. In these tests style 17 marks a text region and 32 a
// picture.
struct Region {
    QelRect rect;
    uint16_t style;
};

// Takes the memory reserve out of the count while it is held, so that two readings compare equal
// whether or not the reserve was in place at either moment.
uint64_t HeldBytes() {
    return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
}

class LocateJobTest : public testing::EngineTest {
  protected:
    // The renderer's output is picked up as page.tif, so a test that needs two files at once
    // passes a name and the file is moved aside before the next render. With the default name a
    // later render writes to the same path again.
    std::string Render(const std::vector<std::string>& options, const std::string& name = "page") {
        std::string error;
        scrivix::testing::TempDir* dir = &dir_;
        std::vector<std::string> args = options;
        EXPECT_TRUE(testing::RenderPage(*dir, args, &error)) << error;
        std::string from = dir_.file("page.tif");
        std::string to = dir_.file(name + ".tif");
        if (name != "page") {
            std::rename(from.c_str(), to.c_str());
        }
        return to;
    }
    // The handle is the address of the page record, which is why tests cast it back to PageRecord
    // to look at fields the exports do not show. A failed read is recorded by EXPECT and the
    // handle is still returned.
    QelPage LoadPage(const std::string& path) {
        PageRecord* page = InsertLocked();
        QelPage handle = reinterpret_cast<QelPage>(page);
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(handle), path.c_str(), 1, 0), 0);
        return handle;
    }
    // Status 0 means the job has more steps to run, so the export is called until it answers
    // something else. That first nonzero status, done or an error, is the result.
    QelStatus Locate(QelPage page) {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            st = QelPageLocate(page, client_);
        }
        return st;
    }
    // Drives the deskew job as Locate drives its own, and also collects the five result values.
    // They are copied only from calls that answer 0, so with statuses 0, 0, done the caller gets
    // the values of the second call, and nothing from the closing one. If the very first call ends
    // the job, result stays as the caller set it.
    QelStatus Deskew(QelPage page, uint16_t result[5]) {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            uint16_t r[5] = {};
            st = QelPageDeskew(page, client_, r);
            if (st == 0) {
                std::copy(r, r + 5, result);
            }
        }
        return st;
    }
    // Reads the list by index, so the vector keeps the page's region order, which the reading
    // order checks and Same rely on.
    static std::vector<Region> Regions(QelPage page) {
        std::vector<Region> out;
        uint16_t total = QelPageTextRgnTotalGet(page);
        for (uint16_t n = 0; n < total; ++n) {
            Region r{};
            EXPECT_EQ(QelPageTextRgnNGet(page, n, &r.rect), 0);
            r.style = QelPageTextRgnStyleGet(page, n);
            out.push_back(r);
        }
        return out;
    }
    // Compares index by index. The same rectangles in another order count as different, so this
    // checks the reading order along with the positions and styles.
    static bool Same(const std::vector<Region>& a, const std::vector<Region>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            const QelRect& x = a[i].rect;
            const QelRect& y = b[i].rect;
            if (x.left != y.left || x.top != y.top || x.right != y.right || x.bottom != y.bottom ||
                a[i].style != b[i].style) {
                return false;
            }
        }
        return true;
    }
    // Shared by all renders of one test, so files that must exist together need different names.
    scrivix::testing::TempDir dir_;
};

TEST_F(LocateJobTest, TwoColumnPageIsLocatedInReadingOrder) {
    QelPage page = LoadPage(Render({"--sample", "mixed", "--columns", "2", "--dpi", "150"}));
    auto* p = reinterpret_cast<PageRecord*>(page);
    // Taken after the file is read and before the first locate step, so it covers exactly what the
    // job may do to the pixels.
    uint64_t before = testing::ImageChecksum(p->image);
    EXPECT_EQ(Locate(page), QelLocateDone);
    EXPECT_EQ(testing::ImageChecksum(p->image), before)
        << "locating leaves the page image as it was";
    EXPECT_EQ(QelPageLocateStatusGet(page), 1);
    EXPECT_NE(p->flags & kPageLocated, 0);
    EXPECT_NE(p->layout, nullptr);
    EXPECT_EQ(p->flags & kPageNoRegions, 0);
    EXPECT_EQ(QelPageProgressGet(page), 100);
    std::vector<Region> regions = Regions(page);
    ASSERT_GE(regions.size(), 4u);
    int pictures = 0;
    int16_t width = static_cast<int16_t>(p->image->width);
    int16_t height = static_cast<int16_t>(p->image->height);
    bool right_column_started = false;
    for (const Region& r : regions) {
        EXPECT_LT(r.rect.left, r.rect.right);
        EXPECT_LT(r.rect.top, r.rect.bottom);
        EXPECT_GE(r.rect.left, 0);
        // Zone edges are counted in byte columns of 8 pixels, so a region's right edge is a
        // multiple of 8 and may pass the image's. On a page 1275 pixels wide the last column is
        // 159 and its exclusive right edge is 160 * 8 = 1280. Rows are counted singly, so the
        // bottom gets no such slack.
        EXPECT_LE(r.rect.right, width + 8);
        EXPECT_LE(r.rect.bottom, height);
        pictures += r.style == 32 ? 1 : 0;
        EXPECT_TRUE(r.style == 32 || r.style == 17) << r.style;
        // The left column is read before the right one: once a region starts
        // right of the page's middle, no body region starts left of it again
        // lower down the page.
        if (r.rect.left > width / 2) {
            right_column_started = true;
        } else if (right_column_started) {
            // Only the lowest tenth of the page may hold a left-starting region after the right
            // column has begun. For a height of 1650 its top must lie below row 1485.
            EXPECT_GT(r.rect.top, height * 9 / 10) << "a footer may follow the columns";
        }
    }
    EXPECT_EQ(pictures, 1);
    // Without this the order check in the loop would pass unnoticed on a page where no region
    // starts right of the middle.
    EXPECT_TRUE(right_column_started);
}

TEST_F(LocateJobTest, LocatePicturesOffLeavesPicturesOut) {
    ASSERT_EQ(QelClientLocatePicturesSet(client_, 5), 0);
    QelPage page = LoadPage(Render({"--sample", "mixed", "--dpi", "150"}));
    EXPECT_EQ(Locate(page), QelLocateDone);
    for (const Region& r : Regions(page)) {
        EXPECT_NE(r.style, 32);
    }
    // The option filters which zones become regions; finding the pictures is recorded on the page
    // all the same.
    EXPECT_NE(reinterpret_cast<PageRecord*>(page)->flags & kPagePicturesFound, 0)
        << "the page still knows it has pictures";
}

// Values of one page never leak into another's: A, B, then A again.
TEST_F(LocateJobTest, LocatingAnotherPageInBetweenChangesNothing) {
    std::string a = Render({"--sample", "table", "--dpi", "150"}, "a");
    std::string b = Render({"--sample", "prose", "--fax"}, "b");
    QelPage pa = LoadPage(a);
    ASSERT_EQ(Locate(pa), QelLocateDone);
    std::vector<Region> first = Regions(pa);
    QelPage pb = LoadPage(b);
    ASSERT_EQ(Locate(pb), QelLocateDone);
    // Page b has to produce regions of its own, or locating it would say little about values
    // carried over to the next page.
    EXPECT_FALSE(Regions(pb).empty());
    // A new page read from the same file, so its regions cannot come from anything stored in pa's
    // record.
    QelPage again = LoadPage(a);
    ASSERT_EQ(Locate(again), QelLocateDone);
    EXPECT_TRUE(Same(first, Regions(again)));
    // The same page located twice gives the same regions.
    ASSERT_EQ(PageRegionsClear(reinterpret_cast<PageRecord*>(pa), kTextRegionList), kOk);
    // The list was emptied just before, so the regions compared below have to come from this
    // second job.
    ASSERT_EQ(Locate(pa), QelLocateDone);
    EXPECT_TRUE(Same(first, Regions(pa)));
}

TEST_F(LocateJobTest, DeskewThenLocateAndTheSkewMapRoundTrip) {
    QelPage page = LoadPage(Render({"--skew", "-3", "--sample", "letter", "--dpi", "150"}));
    uint16_t result[5] = {};
    ASSERT_EQ(Deskew(page, result), QelDeskewDone);
    auto* p = reinterpret_cast<PageRecord*>(page);
    ASSERT_EQ(p->skew_map_on, 1);
    // Taken after the deskew, because turning the page rewrites its pixels; only the locate job
    // has to leave them alone.
    uint64_t before = testing::ImageChecksum(p->image);
    EXPECT_EQ(Locate(page), QelLocateDone);
    EXPECT_EQ(testing::ImageChecksum(p->image), before);
    EXPECT_FALSE(Regions(page).empty());

    // A second deskew finds nothing to turn and keeps the page's map.
    ASSERT_EQ(Deskew(page, result), QelDeskewDone);
    EXPECT_EQ(p->skew_map_on, 1);
    SkewMap map = SkewMapFromValues(p->skew_map, p->skew_map_on);
    // The map's x counts byte columns and its y counts rows, so the x loop is bounded by bytes per
    // row and not by the width in pixels.
    int16_t width_bytes = static_cast<int16_t>(p->image->bytes_per_row);
    // Samples a coarse grid, every 97 rows and 13 byte columns, and keeps 100 rows and 10 columns
    // away from the edges.
    for (int32_t y = 100; y < p->image->height - 100; y += 97) {
        for (int32_t x = 10; x < width_bytes - 10; x += 13) {
            // Restore leads from the straightened page to the scanned one and Correct leads back.
            // Both work in whole numbers, so a round trip may be off by one in either direction.
            SkewPoint scanned = SkewPointRestore(&map, x, y);
            SkewPoint back = SkewPointCorrect(&map, scanned.x, scanned.y);
            EXPECT_LE(std::abs(back.x - x), 1) << x << "," << y;
            EXPECT_LE(std::abs(back.y - y), 1) << x << "," << y;
        }
    }
    // Switched off on a copy, so the page's own map stays on for the check after the next image
    // read. A map that is off returns points unchanged.
    SkewMap off = map;
    SkewMapEnable(&off, 0);
    SkewPoint same = SkewPointRestore(&off, 17, 230);
    EXPECT_EQ(same.x, 17);
    EXPECT_EQ(same.y, 230);
    // Reading a new image into the page switches its map off.
    std::string straight = Render({"--sample", "prose", "--dpi", "150"}, "straight");
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(page), straight.c_str(), 1, 0), 0);
    EXPECT_EQ(p->skew_map_on, 0);
}

TEST_F(LocateJobTest, CallerRegionsAreLaidOutInsideTheirRectangles) {
    std::string path = Render({"--sample", "mixed", "--columns", "2", "--dpi", "150"});
    QelPage page = LoadPage(path);
    ASSERT_EQ(Locate(page), QelLocateDone);
    std::vector<Region> located = Regions(page);
    ASSERT_GE(located.size(), 3u);
    // The caller keeps two located rectangles, one of them widened, and asks
    // for a locate inside them only.
    auto* p = reinterpret_cast<PageRecord*>(page);
    ASSERT_EQ(PageRegionsClear(p, kTextRegionList), kOk);
    QelRect wide = located[1].rect;
    // Widens by 16 pixels on each side, which is two whole byte columns.
    wide.left = static_cast<int16_t>(wide.left - 16);
    wide.right = static_cast<int16_t>(wide.right + 16);
    QelRect last = located.back().rect;
    // Inserting a region is what puts the page into the caller's locate state. The insertion index
    // also fixes the order in which the zones are expected below: wide first, then last.
    ASSERT_EQ(QelPageTextRgnInsert(page, 0, &wide), 0);
    ASSERT_EQ(QelPageTextRgnInsert(page, 1, &last), 0);
    ASSERT_EQ(p->locate_state, kLocateByCaller);

    // With this option on, the zones for the caller's rectangles are found in the page's first
    // pass rather than in its layout.
    ASSERT_EQ(QelClientProcessSmallRegion(client_, 1), 0);
    EXPECT_EQ(Locate(page), QelLocateDone);
    EXPECT_EQ(QelPageLocateStatusGet(page), kLocateByCaller);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 2) << "the caller's regions stay";
    ASSERT_NE(p->first_pass, nullptr);
    AnalysisZone z{};
    int32_t zones = 0;
    // The lookup answers false past the last zone, which ends the loop. Zone i belongs to region
    // i; a surplus zone would be held against last and then caught by the count.
    for (int32_t i = 0; AnalysisZoneGet(p->first_pass, i, &z); ++i) {
        const QelRect& r = i == 0 ? wide : last;
        // A zone starts on a byte column, so the allowed left edge is the region's rounded down to
        // a multiple of 8: a left of 150 allows 144.
        EXPECT_GE(z.rect[0], r.left & ~7);
        EXPECT_GE(z.rect[1], r.top);
        EXPECT_LE(z.rect[2], r.right + 8);
        EXPECT_LE(z.rect[3], r.bottom);
        ++zones;
    }
    EXPECT_EQ(zones, 2);

    // Without the small-region option the whole page is located and the
    // caller-region layout is cut from it for recognition.
    ASSERT_EQ(QelClientProcessSmallRegion(client_, 0), 0);
    EXPECT_EQ(Locate(page), QelLocateDone);
    ASSERT_NE(p->layout, nullptr);
    // Cutting the regions uses up the whole-page layout: the page's layout pointer is null
    // afterwards and the result is in region_layout.
    ASSERT_EQ(RegionLayoutBuild(p), kOk);
    EXPECT_EQ(p->layout, nullptr);
    ASSERT_NE(p->region_layout, nullptr);
    zones = 0;
    for (int32_t i = 0; AnalysisZoneGet(p->region_layout, i, &z); ++i) {
        const QelRect& r = i == 0 ? wide : last;
        EXPECT_GE(z.rect[0], r.left - 8);
        EXPECT_LE(z.rect[2], r.right + 8);
        EXPECT_GE(z.rect[1], r.top - 1);
        EXPECT_LE(z.rect[3], r.bottom + 1);
        ++zones;
    }
    EXPECT_EQ(zones, 2);
}

// A straight page keeps the first pass of its deskew, which the locate job
// then takes without scanning again.
TEST_F(LocateJobTest, LocateTakesTheFirstPassADeskewLeft) {
    QelPage page = LoadPage(Render({"--sample", "prose", "--dpi", "150"}));
    auto* p = reinterpret_cast<PageRecord*>(page);
    uint16_t result[5] = {};
    ASSERT_EQ(Deskew(page, result), QelDeskewDone);
    // These two go together: the stored first pass and the flag that says it belongs to the
    // present image. The locate job below has to clear both.
    ASSERT_NE(p->first_pass, nullptr);
    ASSERT_NE(p->flags2 & kPageFirstPassCurrent, 0);
    EXPECT_EQ(Locate(page), QelLocateDone);
    EXPECT_EQ(p->first_pass, nullptr) << "copied into the located layout and dropped";
    EXPECT_EQ(p->flags2 & kPageFirstPassCurrent, 0);
    EXPECT_NE(p->layout, nullptr);
    EXPECT_GT(QelPageTextRgnTotalGet(page), 0);
    // A second locate job scans the page afresh and finds the same regions.
    uint16_t regions = QelPageTextRgnTotalGet(page);
    // The first pass is gone by now, so this job cannot reuse it. Agreement is checked by the
    // number of regions, not by their rectangles.
    EXPECT_EQ(Locate(page), QelLocateDone);
    EXPECT_NE(p->layout, nullptr);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), regions);
}

// A skewed page whose regions the caller set keeps them through the
// deskew; the caller-region layout is then cut through the skew map.
TEST_F(LocateJobTest, CallerRegionsOfASkewedPage) {
    QelPage page = LoadPage(Render({"--skew", "2", "--sample", "prose", "--dpi", "150"}));
    auto* p = reinterpret_cast<PageRecord*>(page);
    // Given in pixels of the page as scanned, before the deskew turns the image.
    QelRect mine{150, 250, 1100, 900};
    ASSERT_EQ(QelPageTextRgnInsert(page, 0, &mine), 0);
    uint16_t result[5] = {};
    ASSERT_EQ(Deskew(page, result), QelDeskewDone);
    ASSERT_NE(result[0], 0) << "the page was turned";
    EXPECT_EQ(p->skew_map_on, 1);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 1);
    EXPECT_EQ(p->locate_state, kLocateByCaller);
    ASSERT_EQ(Locate(page), QelLocateDone);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 1) << "the caller's region stays";
    ASSERT_EQ(RegionLayoutBuild(p), kOk);
    AnalysisZone z{};
    ASSERT_TRUE(AnalysisZoneGet(p->region_layout, 0, &z));
    EXPECT_FALSE(AnalysisZoneGet(p->region_layout, 1, &z)) << "one zone per region";
    // The failed lookup above was handed the same z, so zone 0 is read again before its edges are
    // checked.
    ASSERT_TRUE(AnalysisZoneGet(p->region_layout, 0, &z));
    // A turn of 2 degrees shifts an edge by about 3.5 pixels per 100 pixels of length. Over this
    // rectangle's 950 by 650 pixels that is about 33 and 23 pixels, which the margin of 40 covers.
    EXPECT_GE(z.rect[0], mine.left - 40);
    EXPECT_LE(z.rect[2], mine.right + 40);
    EXPECT_GE(z.rect[1], mine.top - 40);
    EXPECT_LE(z.rect[3], mine.bottom + 40);
}

TEST_F(LocateJobTest, RefusedCallsAndCancel) {
    PageRecord* empty = InsertLocked();
    QelPage page = reinterpret_cast<QelPage>(empty);
    EXPECT_EQ(QelPageLocate(page, nullptr), QelErrBadClient);
    EXPECT_EQ(QelPageLocate(nullptr, client_), QelErrBadPage);
    // The page was inserted but no image was read into it, so the call is refused before a job
    // starts.
    EXPECT_EQ(QelPageLocate(page, client_), QelErrNoPageImage);
    EXPECT_EQ(QelPageLocateCancel(nullptr, client_), QelErrBadPage);
    EXPECT_EQ(QelPageLocateCancel(page, nullptr), QelErrBadClient);
    QelClientPageNUnlock(client_, 0);
    // The page still has no image, yet the answer is about the lock: the lock is checked before
    // the image.
    EXPECT_EQ(QelPageLocate(page, client_), QelErrPageNotLocked);

    QelPage p = LoadPage(Render({"--sample", "prose", "--dpi", "150"}));
    ASSERT_EQ(QelPageLocate(p, client_), 0);
    // The second call is needed so that the cancel below meets a job that has already been started
    // and stepped.
    ASSERT_EQ(QelPageLocate(p, client_), 0);
    EXPECT_EQ(QelPageLocateStatusGet(p), kLocateRunning);
    EXPECT_EQ(QelPageLocateCancel(p, client_), 0);
    EXPECT_EQ(QelPageLocateStatusGet(p), 0);
    // The cancel must leave no half-built layout on the page, since a set layout pointer stands
    // for a finished locate elsewhere in these tests.
    EXPECT_EQ(reinterpret_cast<PageRecord*>(p)->layout, nullptr);
    EXPECT_EQ(Locate(p), QelLocateDone) << "a new job runs after a cancel";
    EXPECT_FALSE(Regions(p).empty());
}

// Unlocking the page stops its locate job; the page is not left locating.
TEST_F(LocateJobTest, UnlockStopsTheJob) {
    QelPage p = LoadPage(Render({"--sample", "prose", "--dpi", "150"}));
    ASSERT_EQ(QelPageLocate(p, client_), 0);
    ASSERT_EQ(QelPageLocate(p, client_), 0);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    EXPECT_EQ(QelPageLocateStatusGet(p), 0);
    QelPage again = nullptr;
    // Locking page 0 again gives a handle for the same page, and a new job on it must run from
    // start to finish.
    ASSERT_EQ(QelClientPageNLock(client_, 0, &again), 0);
    EXPECT_EQ(Locate(again), QelLocateDone);
    EXPECT_EQ(QelPageLocateStatusGet(again), 1);
}

// Special pages end with a documented code, never a crash.
TEST_F(LocateJobTest, SpecialPagesEndWithDocumentedCodes) {
    QelPage fax = LoadPage(Render({"--fax", "--sample", "letter"}));
    EXPECT_EQ(Locate(fax), QelLocateDone);
    EXPECT_FALSE(Regions(fax).empty());
    struct Special {
        uint16_t width;
        uint16_t height;
        uint8_t fill;
        QelStatus code;
    };
    // The small sizes lie on both sides of the limits: 32 pixels of width and 32 rows are each
    // refused, while 48x40, which is 6 byte columns and 40 rows, is located.
    const Special specials[] = {
        {800, 1000, 0x00, QelLocateDone},      // all white
        {800, 1000, 0xFF, QelLocateDone},      // all black
        {32, 64, 0xFF, QelErrImageTooNarrow},  // 4 byte columns
        {96, 32, 0x00, QelErrImageTooShort},   // 32 rows
        {48, 40, 0xFF, QelLocateDone},         // tiny
    };
    for (const Special& s : specials) {
        PageRecord* p = InsertLocked();
        ASSERT_EQ(ImageSizeSet(p->image, s.width, s.height, 300, 300), kOk);
        ImageRect all{0, 0, static_cast<int16_t>(p->image->width),
                      static_cast<int16_t>(p->image->height)};
        // Rows are fetched and written while the whole image rectangle is locked, and the same
        // rectangle is unlocked afterwards.
        ASSERT_EQ(ImageRectLock(p->image, &all), kOk);
        for (int y = 0; y < p->image->height; ++y) {
            uint8_t* row = nullptr;
            uint16_t first = 0;
            uint16_t end = 0;
            ASSERT_EQ(ImageRowGet(p->image, 0, static_cast<uint16_t>(y), &row, &first, &end), kOk);
            // Fills whole bytes up to bytes_per_row, so a set bit is black and any padding at the
            // end of a row gets the same value.
            std::fill(row, row + p->image->bytes_per_row, s.fill);
        }
        ImageRectUnlock(p->image, &all);
        // The pixels were written straight into the rows and not read from a file, so the record
        // has to be told that it holds an image.
        p->image->state_flags |= kImageHoldsPixels;  // drawn by the caller
        QelPage page = reinterpret_cast<QelPage>(p);
        uint64_t before = testing::ImageChecksum(p->image);
        EXPECT_EQ(Locate(page), s.code) << s.width << "x" << s.height;
        EXPECT_EQ(testing::ImageChecksum(p->image), before);
        // Only the white page must come out with no regions and the flag saying so. For black
        // pages just the status and the unchanged image are checked.
        if (s.fill == 0 && s.code == QelLocateDone) {
            EXPECT_TRUE(Regions(page).empty());
            EXPECT_NE(p->flags & kPageNoRegions, 0);
        }
        // A refused image must not leave the page marked as locating or located.
        if (s.code != QelLocateDone) {
            EXPECT_EQ(QelPageLocateStatusGet(page), 0);
        }
    }
}

// Located zones become text regions in pixels, right and bottom exclusive;
// picture zones only while locate pictures is on.
TEST_F(LocateJobTest, ZonesBecomeRegions) {
    PageRecord* p = InsertLocked();
    ASSERT_EQ(ImageSizeSet(p->image, 800, 200, 300, 300), kOk);
    LayoutContext* c = LayoutContextCreate(p->image);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(LayoutPhaseRun(c,
                             [c] {
                                 Zone* text = ZoneNew(c);
                                 // Zone edges are inclusive, with left and right in byte columns
                                 // and top and bottom in rows.
                                 text->left = 2;
                                 text->top = 10;
                                 text->right = 5;
                                 text->bottom = 40;
                                 Zone* picture = ZoneNew(c);
                                 *picture = *text;
                                 picture->top = 50;
                                 picture->bottom = 60;
                                 picture->state = kZonePicture;
                                 // The struct copy above took over every field of text, the link
                                 // included, so the end of the list is set explicitly before text
                                 // is linked to picture.
                                 picture->next = nullptr;
                                 text->next = picture;
                                 c->zones = text;
                                 return kOk;
                             }),
              kOk);
    // RegionsFromLayout reads the zones through the page, so the context is attached to it and
    // serves both calls below.
    p->layout = c;
    ASSERT_EQ(RegionsFromLayout(p, false), kOk);
    ASSERT_EQ(QelPageTextRgnTotalGet(reinterpret_cast<QelPage>(p)), 1);
    std::vector<Region> regions = Regions(reinterpret_cast<QelPage>(p));
    // Column 2 starts at pixel 2 * 8 = 16. The inclusive right column 5 ends at (5 + 1) * 8 = 48,
    // and the inclusive bottom row 40 becomes 41.
    EXPECT_EQ(regions[0].rect.left, 16);
    EXPECT_EQ(regions[0].rect.top, 10);
    EXPECT_EQ(regions[0].rect.right, 48);
    EXPECT_EQ(regions[0].rect.bottom, 41);
    EXPECT_EQ(regions[0].style, 17);
    // Emptied between the two conversions, so the count of 2 below comes from the second one
    // alone.
    ASSERT_EQ(PageRegionsClear(p, kTextRegionList), kOk);
    ASSERT_EQ(RegionsFromLayout(p, true), kOk);
    regions = Regions(reinterpret_cast<QelPage>(p));
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1].style, 32);
}

TEST(CallerRegionFlagsTest, FlagsFromInsertionAndStyle) {
    struct Case {
        uint16_t region_flags;
        uint16_t style;
        bool taken;
        uint16_t flags;
    };
    // The region flag 0x0800 gives 2 and style 18 gives 1, so both together give 3. Styles 17, 19
    // and 64 are taken and add nothing. Styles 32 and 0 are refused, and 0x0800 does not change
    // that for style 0.
    const Case cases[] = {
        {0x0800, 17, true, 2}, {0, 18, true, 1},  {0x0800, 18, true, 3}, {0, 19, true, 0},
        {0, 64, true, 0},      {0, 32, false, 0}, {0x0800, 0, false, 0},
    };
    for (const Case& k : cases) {
        // No case expects this value, so a call that takes the region without writing the flags
        // fails the comparison. For refused regions the flags are not looked at.
        uint16_t flags = 0xFFFF;
        EXPECT_EQ(CallerRegionFlags(k.region_flags, k.style, &flags), k.taken) << k.style;
        if (k.taken) {
            EXPECT_EQ(flags, k.flags) << k.style;
        }
    }
}

// Every allocation of a locate job fails once in turn (in strides over a
// small page with a table and a picture): each run ends with success or
// 0xF019, gives back all its memory when the page goes, and leaves the page
// image as it was read.
TEST_F(LocateJobTest, AllocationFailureSweep) {
    std::string path = Render({"--sample", "table", "--dpi", "100"});
    QelPage page = LoadPage(path);
    uint64_t original = testing::ImageChecksum(reinterpret_cast<PageRecord*>(page)->image);
    // Counted around the locate job alone, after rendering and loading, so the requests swept
    // below are the job's own.
    uint32_t before = MemRequestCountGet();
    ASSERT_EQ(Locate(page), QelLocateDone);
    uint32_t requests = MemRequestCountGet() - before;
    ASSERT_EQ(testing::ImageChecksum(reinterpret_cast<PageRecord*>(page)->image), original);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    ASSERT_EQ(QelClientPageDelete(client_, 0), 0);
    // Measured once the page has been deleted, so every later run is compared with the state that
    // has no page in it.
    uint64_t baseline = HeldBytes();
    // Keeps the sweep to a few hundred runs at most: 1000 requests give a stride of 6 and 167
    // runs, while fewer than 300 requests are all tried one by one.
    uint32_t stride = std::max<uint32_t>(1, requests / 150);
    RecordProperty("requests", static_cast<int>(requests));
    // Goes one past the last request, so that with a stride of 1 the final run has no failure
    // inside the job and must succeed.
    for (uint32_t n = 1; n <= requests + 1; n += stride) {
        QelPage p = LoadPage(path);
        // Set after the page is loaded and reset right after the job, so the failure can hit
        // neither the file read nor the checks and the cleanup.
        MemFailAfterSet(n);
        QelStatus st = Locate(p);
        MemFailAfterSet(0);
        EXPECT_TRUE(st == QelLocateDone || st == QelErrNoMemory)
            << "request " << n << ": " << std::hex << st;
        EXPECT_EQ(testing::ImageChecksum(reinterpret_cast<PageRecord*>(p)->image), original)
            << "request " << n;
        if (st != QelLocateDone) {
            EXPECT_EQ(QelPageLocateStatusGet(p), 0) << "request " << n;
        }
        // The page must really go before the next round, because each round unlocks and deletes
        // index 0 and expects to find its own page there.
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
        ASSERT_EQ(QelClientPageDelete(client_, 0), 0);
        // Checked in each round, so memory left behind is reported with the number of the request
        // whose failure caused it.
        EXPECT_EQ(HeldBytes(), baseline) << "request " << n;
    }
}

}  // namespace
}  // namespace qel
