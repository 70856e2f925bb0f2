// The locate phases: the context copy owns everything it uses (the first
// pass is freed before the copy is located), the steps take exactly two
// calls, the page image comes out as it went in, picture zones are placed in
// reading order, and recognition preparing gives back the speck area and
// erases the rule pieces.
#include "analysis/locate_phases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analysis_entry.h"
#include "analysis/first_pass_test_support.h"
#include "analysis/layout_phases.h"
#include "analysis/zone_test_support.h"
#include "foundation/image_read.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

using testing::TestRect;

// Fixture for tests that run the real first pass on a drawn or rendered page. The helpers hand out
// a first-pass context that the test must free, while the image stays in image_ and the context
// under test in located_.
class LocatePagesTest : public testing::LayoutTest {
  protected:
    // located_ may still be null here, or set when an assertion ended the test early. A test that
    // frees it itself must null it, or it would be freed twice.
    void TearDown() override {
        LayoutContextFree(located_);
        LayoutTest::TearDown();
    }
    // Renders and reads a page and runs its first pass as the jobs do.
    LayoutContext* FirstPass(const std::vector<std::string>& options) {
        // These helpers answer a pointer, so they check with EXPECT; the ASSERT macros return
        // without a value and work only in void functions.
        std::string error;
        EXPECT_TRUE(testing::RenderPage(dir_, options, &error)) << error;
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image_), kOk);
        EXPECT_EQ(ImageFileReadPage(0, dir_.file("page.tif").c_str(), image_, 0), kOk);
        return FirstPassOfImage();
    }
    // A drawn ruled table (a picture grid) with letters in its cells and a
    // line of letters above it.
    LayoutContext* FirstPassOfTable(bool measure_skew = true) {
        testing::Page p = testing::BlankPage(2400, 1200);
        // Column positions count in steps of eight pixels, so 100 is x 800 and 159 is x 1272. With
        // five horizontal rules and four vertical ones, the table passes the minimum of three each
        // that GridAccept asks for.
        const int columns[] = {100, 120, 140, 159};
        for (int y = 400; y <= 800; y += 100) {
            testing::FillRect(p, 800, y, 159 * 8 + 3, y + 3);
        }
        for (int x : columns) {
            testing::FillRect(p, x * 8, 400, x * 8 + 3, 803);
        }
        for (int row : {150, 440, 540, 640, 740}) {
            for (int x = row == 150 ? 200 : 830; x < (row == 150 ? 2000 : 1250); x += 40) {
                // In the line above the table this leaves gaps like those between words: from x
                // 200 in steps of 40, the letters at 320, 480 and 640 are dropped, so groups of
                // three letters remain.
                if (x / 8 % 20 != 0) {
                    testing::FillRect(p, x, row, x + 24, row + 30);
                }
            }
        }
        image_ = ImageFromPage(p);
        return FirstPassOfImage(measure_skew);
    }
    // Runs the first pass on whatever image_ holds, so image_ must be set before the call. Without
    // measure_skew only the skew lines are built, which is the state of a page whose skew is
    // already known.
    LayoutContext* FirstPassOfImage(bool measure_skew = true) {
        LayoutContext* c = nullptr;
        EXPECT_EQ(LayoutBegin(image_, &c), kOk);
        EXPECT_EQ(LayoutScanBegin(c), kOk);
        Status st = kOk;
        // Any answer but kOk ends the loop, a failure included; the check after it tells a
        // finished scan from a failed one.
        while (st == kOk) {
            st = LayoutScanStep(c);
        }
        EXPECT_EQ(st, kLayoutPhaseDone);
        int16_t skew = 0;
        EXPECT_EQ(measure_skew ? SkewEstimate(c, 0, &skew) : SkewLinesBuild(c), kOk);
        return c;
    }
    ImageRecord* image_ = nullptr;
    LayoutContext* located_ = nullptr;
    scrivix::testing::TempDir dir_;
};

TEST_F(LocatePagesTest, CopyOutlivesItsSourceAndLocatesInTwoSteps) {
    // Each mode needs its own image and first pass, because preparing for recognition alters the
    // image and the first context is freed on the way.
    for (uint16_t mode : {kLayoutModeColumns, kLayoutModeSingleColumn}) {
        LayoutContext* first = FirstPassOfTable();
        ASSERT_NE(first->picture_regions, nullptr) << "the table is a picture grid";
        // Taken before locating starts, this checksum serves twice: it must match after
        // LocateFinish and must differ after preparing.
        uint64_t before = testing::ImageChecksum(image_);
        ASSERT_EQ(LayoutContextCopy(image_, first, mode, &located_), kOk);
        ASSERT_EQ(LayoutContextFree(first), kOk) << "the copy must not need its source";
        EXPECT_EQ(located_->speck_area, nullptr);
        EXPECT_EQ(located_->layout_mode, mode);
        ASSERT_EQ(LocateBegin(located_), kOk);
        EXPECT_EQ(LocateStep(located_), kOk);
        // The first step leaves its mark in scan_row, 100 rows past the bottom of the area. It
        // shows that the next call is the second one.
        EXPECT_EQ(located_->scan_row, located_->area_bottom + kLocateSecondCallRows);
        EXPECT_EQ(LocateStep(located_), kLayoutPhaseDone);
        EXPECT_EQ(LocateFinish(located_), kOk);
        EXPECT_EQ(testing::ImageChecksum(image_), before) << "mode " << mode;
        EXPECT_GT(ZoneListCount(located_), 0);
        // Recognition preparing erases the rule pieces of the grid again.
        EXPECT_NE(located_->new_blobs->next, nullptr);
        EXPECT_EQ(LayoutRecognizePrepare(located_), kOk);
        // Erased pieces stay out of the image until LayoutRecognizeRelease, which has not been
        // called yet, so the checksum has to differ here.
        EXPECT_NE(testing::ImageChecksum(image_), before);
        // The prepared context still holds the image's rows, so it is freed before the image. Both
        // pointers are then nulled for the next round and for TearDown.
        LayoutContextFree(located_);
        located_ = nullptr;
        ImageDestroy(image_);
        image_ = nullptr;
    }
}

// A page located again from the same image keeps the skew measured before:
// its first pass readied without measuring the skew locates the same zones
// as one whose skew was measured, in either mode.
TEST_F(LocatePagesTest, SkewKnownLocatesAsSkewMeasured) {
    // Only the bounds are compared, in list order, so a difference in reading order fails the test
    // just as a moved edge does.
    struct ZoneBox {
        int16_t left, top, right, bottom;
        bool operator==(const ZoneBox&) const = default;
    };
    for (uint16_t mode : {kLayoutModeColumns, kLayoutModeSingleColumn}) {
        std::vector<ZoneBox> zones[2];
        // Run 0 measures the skew and run 1 only builds the skew lines; each fills its own slot of
        // zones.
        for (int known = 0; known < 2; ++known) {
            LayoutContext* first = FirstPassOfTable(known == 0);
            void* located = nullptr;
            ASSERT_EQ(AnalysisLocate(image_, first, mode, &located), kOk);
            ASSERT_EQ(LayoutContextFree(first), kOk);
            auto* c = static_cast<LayoutContext*>(located);
            for (const Zone* z = c->zones; z != nullptr; z = z->next) {
                zones[known].push_back({z->left, z->top, z->right, z->bottom});
            }
            EXPECT_EQ(static_cast<int32_t>(zones[known].size()), ZoneListCount(c));
            LayoutContextFree(c);
            ImageDestroy(image_);
            image_ = nullptr;
        }
        // Two empty lists would compare equal and prove nothing, so at least one zone is demanded
        // first.
        EXPECT_FALSE(zones[0].empty()) << "mode " << mode;
        EXPECT_EQ(zones[0], zones[1]) << "mode " << mode;
    }
}

// Every allocation of locating a page with a picture grid fails once in
// turn: each run ends with 0 or 0x1001, the image is as it was, and freeing
// the layouts gives back every byte.
TEST_F(LocatePagesTest, AllocationFailuresLeaveTheImageAsItWas) {
    LayoutContext* first = FirstPassOfTable();
    uint64_t before = testing::ImageChecksum(image_);
    // The baseline includes the image and the first-pass context, which live through all the runs;
    // only what locating allocates has to come back.
    uint64_t held = HeldBytes();
    uint32_t start = MemRequestCountGet();
    void* layout = nullptr;
    // A run without failures counts the requests that locating makes, which sets the range of the
    // loop below.
    ASSERT_EQ(AnalysisLocate(image_, first, kLayoutModeColumns, &layout), kOk);
    uint32_t requests = MemRequestCountGet() - start;
    ASSERT_EQ(AnalysisLayoutFree(layout), kOk);
    ASSERT_EQ(HeldBytes(), held);
    // Bounds the number of runs. Up to 399 requests the stride is 1; with 1000 it is 5, so n goes
    // 1, 6, 11 up to 1001, which makes 201 runs.
    uint32_t stride = std::max<uint32_t>(1, requests / 200);
    for (uint32_t n = 1; n <= requests + 1; n += stride) {
        layout = nullptr;
        MemFailAfterSet(n);
        Status st = AnalysisLocate(image_, first, kLayoutModeColumns, &layout);
        // Reset before the checks, so that the forced failure cannot strike anything but the
        // locate call.
        MemFailAfterSet(0);
        EXPECT_TRUE(st == kOk || st == kLayoutOutOfMemory) << n << ": " << std::hex << st;
        EXPECT_EQ(testing::ImageChecksum(image_), before) << n;
        // Called whatever the status was, since a failed run may leave a context for the caller to
        // free; layout was nulled before the run, so no pointer from an earlier round can get
        // here.
        EXPECT_EQ(AnalysisLayoutFree(layout), kOk);
        EXPECT_EQ(HeldBytes(), held) << n;
    }
    LayoutContextFree(first);
}

TEST_F(LocatePagesTest, RenderedPageWithAPictureGetsAPictureZone) {
    LayoutContext* first = FirstPass({"--sample", "mixed", "--dpi", "150"});
    uint64_t before = testing::ImageChecksum(image_);
    ASSERT_EQ(LayoutContextCopy(image_, first, kLayoutModeColumns, &located_), kOk);
    ASSERT_EQ(LayoutContextFree(first), kOk);
    ASSERT_EQ(LocateBegin(located_), kOk);
    Status st = kOk;
    int calls = 0;
    // Counting the calls checks the two-step promise on a rendered page too; a failing step also
    // ends the loop and shows in st.
    while (st == kOk) {
        st = LocateStep(located_);
        ++calls;
    }
    EXPECT_EQ(st, kLayoutPhaseDone);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(LocateFinish(located_), kOk);
    EXPECT_EQ(testing::ImageChecksum(image_), before);
    int pictures = 0;
    for (const Zone* z = located_->zones; z != nullptr; z = z->next) {
        pictures += (z->state & kZonePicture) != 0 ? 1 : 0;
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_GT(ZoneListCount(located_), 3);
}

class LocateZonesTest : public testing::ZoneTest {
  protected:
    // Places a zone straight into the list without the ordering rule, so a test controls the
    // starting order. A null after puts it at the head. ZoneNew and the insertion give no status,
    // hence the Phase wrapper, whose answer is checked.
    Zone* AddZone(TestRect r, Zone* after) {
        Zone* z = nullptr;
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      z->left = static_cast<int16_t>(r.left);
                      z->top = static_cast<int16_t>(r.top);
                      z->right = static_cast<int16_t>(r.right);
                      z->bottom = static_cast<int16_t>(r.bottom);
                      ZoneListInsertAfter(ctx_, after, z);
                  }),
                  kOk);
        return z;
    }
    std::vector<TestRect> Order() const {
        std::vector<TestRect> out;
        for (const Zone* z = ctx_->zones; z != nullptr; z = z->next) {
            out.push_back({z->left, z->top, z->right, z->bottom});
        }
        return out;
    }
    // Unlike AddZone, this goes through ZoneInsertOrdered, the code under test.
    void Insert(TestRect r) {
        Zone* z = nullptr;
        ASSERT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      z->left = static_cast<int16_t>(r.left);
                      z->top = static_cast<int16_t>(r.top);
                      z->right = static_cast<int16_t>(r.right);
                      z->bottom = static_cast<int16_t>(r.bottom);
                      ZoneInsertOrdered(ctx_, z);
                  }),
                  kOk);
    }
};

// The left zone ends at 1000, above the picture's top at 1100, and shares its columns, so it is
// passed. The right zone shares only rows and becomes the stop, and the picture goes in before it.
TEST_F(LocateZonesTest, PictureBelowTheLeftColumnIsReadBeforeTheRightColumn) {
    Zone* left = AddZone({10, 100, 150, 1000}, nullptr);
    AddZone({170, 100, 310, 3000}, left);
    Insert({10, 1100, 150, 1500});
    EXPECT_EQ(Order(), (std::vector<TestRect>{
                           {10, 100, 150, 1000}, {10, 1100, 150, 1500}, {170, 100, 310, 3000}}));
}

// The picture's top left corner (50, 400) lies within the first zone, which settles the place
// before any other zone is weighed.
TEST_F(LocateZonesTest, PictureStartingInsideAZoneFollowsIt) {
    Zone* a = AddZone({10, 100, 300, 1000}, nullptr);
    AddZone({10, 1100, 300, 2000}, a);
    Insert({50, 400, 200, 600});
    EXPECT_EQ(Order(), (std::vector<TestRect>{
                           {10, 100, 300, 1000}, {50, 400, 200, 600}, {10, 1100, 300, 2000}}));
}

// The zone shares columns with the picture but does not end above it, so it is the stop at once
// and the picture becomes the new head.
TEST_F(LocateZonesTest, PictureAboveEverythingComesFirst) {
    AddZone({10, 500, 300, 1000}, nullptr);
    Insert({10, 100, 300, 400});
    EXPECT_EQ(Order(), (std::vector<TestRect>{{10, 100, 300, 400}, {10, 500, 300, 1000}}));
}

// The second graphic lacks kNodeDense and must yield no zone, hence a count of two: the text zone
// and one picture.
TEST_F(LocateZonesTest, DenseGraphicsBecomePictureZonesOfOneBlock) {
    AddZone({10, 100, 300, 1000}, nullptr);
    ASSERT_EQ(Phase([&] {
                  LayoutNode* dense = NodeFromRect(ctx_, 20, 1200, 200, 1600);
                  dense->flags = kNodeDense;
                  LayoutNode* plain = NodeFromRect(ctx_, 20, 2000, 200, 2100);
                  dense->next = plain;
                  ctx_->graphics = dense;
                  PictureZonesAdd(ctx_);
              }),
              kOk);
    ASSERT_EQ(ZoneListCount(ctx_), 2);
    const Zone* picture = ctx_->zones->next;
    EXPECT_EQ(picture->state, kZonePicture);
    EXPECT_EQ((TestRect{picture->left, picture->top, picture->right, picture->bottom}),
              (TestRect{20, 1200, 200, 1600}));
    ASSERT_EQ(ZoneBlockCount(picture), 1);
    const LayoutNode* line = BlockFirstLine(picture->blocks);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->next, nullptr);
    EXPECT_EQ(testing::BlobRects(WordFirstBlob(LineFirstWord(line))),
              (std::vector<TestRect>{{20, 1200, 200, 1600}}));
}

TEST(BoxInsideTest, HalfAndTwoThirdsInBothDirections) {
    PictureRegion region{10, 10, 29, 29, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};
    struct Case {
        Blob box;
        bool mostly;
        bool largely;
    };
    // The region covers 10 to 29 both ways. Box 0 to 19 overlaps 10 columns with a width
    // difference of 19: 2*10 >= 19+1 holds, but 3*10 >= 2*19+2 does not. Ending at 18 gives 2*9
    // against 19 and fails. Box 5 to 24 overlaps 15, and 45 >= 40 passes both.
    const Case cases[] = {
        {{0, 10, 19, 29, nullptr, 0}, true, false},    // half the width
        {{0, 10, 18, 29, nullptr, 0}, false, false},   // just under half
        {{5, 10, 24, 29, nullptr, 0}, true, true},     // three quarters
        {{12, 0, 20, 19, nullptr, 0}, true, false},    // half the height
        {{40, 10, 50, 29, nullptr, 0}, false, false},  // apart
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxMostlyInside(&c.box, &region) != nullptr, c.mostly) << c.box.left;
        EXPECT_EQ(BoxLargelyInside(&c.box, &region) != nullptr, c.largely) << c.box.left;
    }
}

TEST_F(LocateZonesTest, RecognizePrepareGivesBackTheSpeckArea) {
    // Sets up what a context copy leaves behind: the speck area kept as four numbers plus a flag,
    // with no node in speck_area yet.
    ctx_->saved_speck_set = 1;
    ctx_->saved_speck[0] = 5;
    ctx_->saved_speck[1] = 6;
    ctx_->saved_speck[2] = 70;
    ctx_->saved_speck[3] = 80;
    ASSERT_EQ(LayoutRecognizePrepare(ctx_), kOk);
    ASSERT_NE(ctx_->speck_area, nullptr);
    EXPECT_EQ(ctx_->speck_area->right, 70);
    EXPECT_EQ(ctx_->speck_area->next, nullptr);
    // A layout is prepared once: a second call changes nothing.
    const LayoutNode* area = ctx_->speck_area;
    // With the flag cleared, a second preparation that really ran would lose the area; the same
    // node staying in place shows that it stopped early.
    ctx_->saved_speck_set = 0;
    ASSERT_EQ(LayoutRecognizePrepare(ctx_), kOk);
    EXPECT_EQ(ctx_->speck_area, area);
    // A layout that never had a speck area gets none.
    LayoutRecognizeRelease(ctx_);
    // Clearing prepared by hand lets the preparation run again, after the rows held by the first
    // one were let go.
    ctx_->prepared = 0;
    ASSERT_EQ(LayoutRecognizePrepare(ctx_), kOk);
    EXPECT_EQ(ctx_->speck_area, nullptr);
}

}  // namespace
}  // namespace qel
