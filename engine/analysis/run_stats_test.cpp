// Run statistics and the text/picture tests over drawn boxes.
#include "analysis/run_stats.h"

#include <gtest/gtest.h>

#include "analysis/layout_test_support.h"

namespace qel::testing {
namespace {

// Draws runs of black pixels on a blank page and checks how a box of that page is classified and
// measured. Use turns the page into an image, a layout context and an open scratch, so it comes
// before Classify or any direct use of ctx_. Calls that read the image run inside LayoutPhaseRun,
// which hands back a status, while the measured value leaves through a captured variable. The
// resolution test needs no image: it feeds a hand-filled RunStats to RunStatsClassify.
class RunStatsTest : public LayoutTest {
  protected:
    void Use(const Page& page, uint16_t dpi = 300) {
        image_ = ImageFromPage(page, dpi, dpi);
        ctx_ = LayoutContextCreate(image_);
        ASSERT_NE(ctx_, nullptr);
        LayoutScratchOpen(&ctx_->scratch);
    }
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    int Classify(int l, int t, int r, int b) {
        // Stays -1 if the phase is abandoned before the lambda assigns it.
        int answer = -1;
        EXPECT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     answer = BlockRunsClassifyRect(ctx_, l, t, r, b, nullptr);
                                     return kOk;
                                 }),
                  kOk);
        return answer;
    }
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

// Rows of runs of `black` pixels every `period` pixels over the box.
Page Runs(int black, int period) {
    Page p = BlankPage(800, 200);
    for (int y = 50; y < 150; ++y) {
        for (int x = 80; x + black <= 400; x += period) {
            FillRect(p, x, y, x + black, y + 1);
        }
    }
    return p;
}

TEST_F(RunStatsTest, ClassifiesByRunLength) {
    struct Case {
        int black, period, expected;
    };
    const Case cases[] = {
        {5, 12, kRunsText},          // length 6 <= T10: thin strokes
        {29, 40, kRunsPicture},      // length 30: middle runs
        {320, 400, kRunsIrregular},  // solid: long runs outweigh the middle ones
    };
    for (const Case& k : cases) {
        Use(Runs(k.black, k.period));
        // Left and right are byte columns: 10 to 49 cover pixels 80 to 399, just the width Runs
        // fills, and rows 50 to 149 are inclusive.
        EXPECT_EQ(Classify(10, 50, 49, 149), k.expected) << k.black;
        LayoutContextFree(ctx_);
        // TearDown frees ctx_ again, so it must not keep the freed context after the last case.
        ctx_ = nullptr;
        ImageDestroy(image_);
    }
}

TEST_F(RunStatsTest, ThresholdsFollowTheResolution) {
    RunStats s{};
    s.run_count = 10;
    s.middle_total = 10 * 5;  // mean middle 5
    s.length_total = 50;
    EXPECT_EQ(RunStatsClassify(s, 100, nullptr), kRunsPicture);  // T10 = 4 < 5 < T56 = 19
    EXPECT_EQ(RunStatsClassify(s, 300, nullptr), kRunsText);     // 5 <= T10 = 10
}

TEST_F(RunStatsTest, UprightLineIsNotShortRunNoise) {
    Page p = BlankPage(800, 400);
    FillRect(p, 100, 0, 101, 400);  // one pixel wide, 400 rows: 400 short runs
    FillRect(p, 200, 100, 230, 300);
    Use(p);
    RunStats s{};
    ASSERT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 // Byte columns 12 to 29 span pixels 96 to 239, so both shapes lie
                                 // inside: 400 rows of the line plus 200 rows of the bar give 600
                                 // runs.
                                 BlockRunStatsGet(ctx_, 12, 0, 29, 399, &s);
                                 return kOk;
                             }),
              kOk);
    EXPECT_EQ(s.run_count, 600u);
    EXPECT_EQ(s.short_runs, 0u);  // beyond 255 rows the column counters still add up
}

TEST_F(RunStatsTest, RowProfileOfANarrowStrokeWithTwoInkBands) {
    Page p = BlankPage(800, 400);
    FillRect(p, 100, 10, 102, 17);  // 7 rows
    FillRect(p, 100, 40, 102, 47);  // 7 rows
    Use(p);
    int answer = -1;
    ASSERT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 // Byte column 12 holds pixels 96 to 103 and so the whole
                                 // two-pixel stroke, with 23 blank rows, 17 to 39, between the
                                 // bands.
                                 answer = RowProfileTest(ctx_, 12, 0, 12, 60, 1);
                                 return kOk;
                             }),
              kOk);
    EXPECT_EQ(answer, 2);
}

TEST_F(RunStatsTest, ScratchFailureAbandonsThePhase) {
    Use(Runs(5, 12));
    LayoutScratchClose(&ctx_->scratch);
    MemFailAfterSet(1);
    EXPECT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 // The answer is dropped and the lambda returns kOk, so the
                                 // out-of-memory status cannot come from its return value.
                                 BlockRunsClassifyRect(ctx_, 10, 50, 49, 149, nullptr);
                                 return kOk;
                             }),
              kLayoutOutOfMemory);
    MemFailAfterSet(0);
    // A phase that ends early must still leave the first image band unlocked.
    EXPECT_EQ(image_->bands[0]->lock_count, 0);
}

}  // namespace
}  // namespace qel::testing
