// The locate job through libqel.so in the caller's order: a rendered page is
// located to 0xF017 and its regions are read back through the region getters
// in reading order; the caller's own regions survive a locate inside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/api_engine_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Runs the locate job on rendered pages and reads the regions it finds. A test renders a TIFF into
// dir_, loads it into a locked page, calls QelPageLocate step by step until it answers something
// other than 0, and then asks for the status and the text regions. The step limit turns a job that
// never ends into a failed test instead of a hang.
constexpr int kStepLimit = 100000;
constexpr uint16_t kPictureStyle = 32;

class ApiLocateTest : public qel_test::EngineTest {
  protected:
    std::string Render(const std::vector<std::string>& options, const std::string& name = "page") {
        return qel_test::EngineTest::Render(dir_, options, name);
    }
    // Each call does one step and answers 0 while there is more to do. The first other answer,
    // done or an error, ends the loop; if the limit runs out, the 0 returned fails the caller's
    // comparison with QelLocateDone.
    QelStatus Locate(QelPage page) {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            st = QelPageLocate(page, client_);
        }
        return st;
    }
    scrivix::testing::TempDir dir_;
};

TEST_F(ApiLocateTest, RegionsAreReadableInReadingOrder) {
    QelPage page = Load(Render({"--sample", "prose", "--columns", "2", "--dpi", "150"}));
    EXPECT_EQ(Locate(page), QelLocateDone);
    EXPECT_EQ(QelPageLocateStatusGet(page), 1);
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t x_dpi = 0;
    uint16_t y_dpi = 0;
    QelImageSizeGet(QelPageImageGet(page), &width, &height, &x_dpi, &y_dpi);
    uint16_t total = QelPageTextRgnTotalGet(page);
    // Two columns cannot be told apart with fewer than two regions.
    ASSERT_GE(total, 2);
    int left_column = 0;
    int right_column = 0;
    for (uint16_t n = 0; n < total; ++n) {
        QelRect r{};
        ASSERT_EQ(QelPageTextRgnNGet(page, n, &r), 0);
        EXPECT_LT(r.left, r.right);
        EXPECT_LT(r.top, r.bottom);
        EXPECT_LE(r.bottom, height);
        EXPECT_NE(QelPageTextRgnStyleGet(page, n), kPictureStyle);
        // Allows 8 pixels around the middle. On a page 1200 wide, a region ending at 608 or before
        // counts as left and one starting at 592 or later as right; a region across both columns
        // counts as neither.
        if (r.right <= width / 2 + 8) {
            // No right-column region may have come before a left-column one, which is how reading
            // order is checked.
            EXPECT_EQ(right_column, 0) << "region " << n << ": the left column is read first";
            ++left_column;
        } else if (r.left >= width / 2 - 8) {
            ++right_column;
        }
    }
    EXPECT_GT(left_column, 0);
    EXPECT_GT(right_column, 0);
    QelRect none{};
    // The total is the first index past the end.
    EXPECT_EQ(QelPageTextRgnNGet(page, total, &none), QelErrBadRegion);
}

TEST_F(ApiLocateTest, CallerRegionsStayThroughALocateInsideThem) {
    QelPage page = Load(Render({"--sample", "letter", "--dpi", "150"}));
    QelRect mine{100, 200, 900, 600};
    ASSERT_EQ(QelPageTextRgnInsert(page, 0, &mine), 0);
    ASSERT_EQ(QelClientProcessSmallRegion(client_, 1), 0);
    EXPECT_EQ(Locate(page), QelLocateDone);
    // The status is 3, not the 1 that a locate without caller regions leaves.
    EXPECT_EQ(QelPageLocateStatusGet(page), 3);
    ASSERT_EQ(QelPageTextRgnTotalGet(page), 1);
    QelRect back{};
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &back), 0);
    EXPECT_EQ(back.left, mine.left);
    EXPECT_EQ(back.bottom, mine.bottom);
}

TEST_F(ApiLocateTest, CancelLeavesThePageUnlocated) {
    QelPage page = Load(Render({"--sample", "prose", "--dpi", "150"}));
    // One step must answer 0, so that the cancel below meets a job still under way.
    ASSERT_EQ(QelPageLocate(page, client_), 0);
    EXPECT_EQ(QelPageLocateCancel(page, client_), 0);
    EXPECT_EQ(QelPageLocateStatusGet(page), 0);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 0);
    // A full run after the cancel shows that the abandoned job does not stand in the way of a new
    // one.
    EXPECT_EQ(Locate(page), QelLocateDone);
    EXPECT_GT(QelPageTextRgnTotalGet(page), 0);
}

}  // namespace
