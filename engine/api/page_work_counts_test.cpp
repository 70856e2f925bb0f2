// The counts of the word pass's sample steps on rendered pages in degraded
// quality: each step that has work on the page counts some, each count stays
// within its bound from the page's size, a step switched off counts nothing,
// and the counts of one page are cleared when the next job starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api/engine_settings.h"
#include "api/page_steps_test_env.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "passes/page_step_switches.h"
#include "passes/page_work_bounds.h"
#include "qel.h"

namespace qel {
namespace {

struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> print;
    bool adaptive;  // the page's images repeat exactly
};

std::vector<Case> Cases() {
    return {
        {"thin prose", testing::kTwoBlockProse, {"--size", "11", "--degrade", "thin"}, false},
        {"noisy prose", testing::kTwoBlockProse, {"--size", "11", "--degrade", "noisy"}, false},
        {"digit table",
         testing::RepeatingDigitTable(12),
         {"--size", "7", "--whole-pixels", "--blur", "0.8", "--threshold", "160", "--pepper",
          "0.0002", "--specks", "40"},
         true},
    };
}

class PageWorkCountsTest : public testing::DegradedPageTest {
  protected:
    void TearDown() override {
        PageStepSwitchesSet(PageStepSwitches{});
        testing::DegradedPageTest::TearDown();
    }
    // The case's page at 300 dpi recognized to the end and deleted; false
    // when it was not recognized.
    bool Recognize(const Case& c) {
        std::vector<std::string> print = {"--dpi", "300"};
        print.insert(print.end(), c.print.begin(), c.print.end());
        const QelPage page = Load(c.body, print);
        const QelStatus st = testing::DegradedPageTest::Recognize(page);
        adaptive_ = Client()->settings->recognizer->adaptive != 0;
        const uint16_t slot = static_cast<uint16_t>(QelClientPageTotalGet(client_) - 1);
        EXPECT_EQ(QelClientPageNUnlock(client_, slot), 0);
        EXPECT_EQ(QelClientPageDelete(client_, slot), 0);
        return st == QelRecognizeDone;
    }
    bool adaptive_ = false;
};

// Each page's counts stay within their bounds; the adaptive re-read reads
// words again only on the adaptive page; and over the table every step
// counts work (step 1 tries codes where broken strokes left samples
// unsettled, which not every page does).
TEST_F(PageWorkCountsTest, EveryStepCountsItsWorkWithinItsBound) {
    PageWorkCounts most{};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Recognize(c));
        ASSERT_EQ(adaptive_, c.adaptive);
        const PageWorkCounts& n = PageWorkCountsGet();
        const PageWorkBounds b = PageWorkBoundsOf(n);
        EXPECT_GE(n.rounds, 1u);
        EXPECT_GT(n.glyphs, 100u);
        EXPECT_GT(n.samples, 0u);
        EXPECT_GE(n.places, n.samples);
        EXPECT_GT(n.distances[0], 0u) << "the line pass stores and matches samples";
        EXPECT_GT(n.relabel_walks, 0u);
        EXPECT_GT(n.retry_trials, 0u) << "degraded quality runs the retry";
        EXPECT_EQ(n.adaptive_rereads > 0, c.adaptive);
        if (c.adaptive) {
            EXPECT_GT(n.distances[8], 0u) << "the page's glyphs are sampled again";
        }
        EXPECT_LE(n.verify_trials, b.verify_trials);
        EXPECT_LE(n.relabel_walks, b.relabel_walks);
        EXPECT_LE(n.retry_trials, b.retry_trials);
        EXPECT_LE(n.adaptive_rereads, b.adaptive_rereads);
        EXPECT_LE(PageWorkDistancesTotal(n), b.distances);
        most.verify_trials = std::max(most.verify_trials, n.verify_trials);
        most.distances[2] = std::max(most.distances[2], n.distances[2]);
    }
    EXPECT_GT(most.verify_trials, 0u);
    EXPECT_GT(most.distances[2], 0u) << "step 2 matches samples against the page's others";
}

// The counts belong to their steps: with the steps off, none of their work is
// counted, and the next job starts from nothing.
TEST_F(PageWorkCountsTest, StepsSwitchedOffCountNothing) {
    const Case c = Cases().back();
    PageStepSwitches off;
    ASSERT_TRUE(PageStepSwitchesOff("verify,relabel,retry,adaptive", &off));
    PageStepSwitchesSet(off);
    ASSERT_TRUE(Recognize(c));
    const PageWorkCounts& n = PageWorkCountsGet();
    EXPECT_GT(n.glyphs, 0u);
    EXPECT_GT(n.distances[0], 0u);
    EXPECT_EQ(n.verify_trials, 0u);
    EXPECT_EQ(n.relabel_walks, 0u);
    EXPECT_EQ(n.retry_trials, 0u);
    EXPECT_EQ(n.adaptive_rereads, 0u);
    EXPECT_EQ(n.distances[1] + n.distances[2], 0u);
}

}  // namespace
}  // namespace qel
