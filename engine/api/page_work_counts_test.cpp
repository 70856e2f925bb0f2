// The counts of the word pass's sample steps on rendered pages in degraded
// quality: each step that has work on the page counts some, each count stays
// within its bound from the page's size, a step switched off counts nothing,
// and the counts of one page are cleared when the next job starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "api/adaptive_page_test_support.h"
#include "api/engine_settings.h"
#include "api/engine_test_env.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "foundation/image_test_support.h"
#include "passes/page_step_switches.h"
#include "passes/page_work_bounds.h"
#include "qel.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;
constexpr uint16_t kMethodDegraded = 3 | 0x80;
constexpr uint16_t kPicturesOff = 5;

const char* const kProse =
    "Seven short words stand in line, some twice: words, line, stand.\n"
    "The summer farm grew corn and barley; the miller ground them.\n\n"
    "A second block of text 1/2 and 50% off, minimum and maximum.\n"
    "Its last line, its last word, modern harm in the mirror room.\n";

struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> print;
    bool adaptive;  // the page's images repeat exactly
};

std::vector<Case> Cases() {
    return {
        {"thin prose", kProse, {"--size", "11", "--degrade", "thin"}, false},
        {"noisy prose", kProse, {"--size", "11", "--degrade", "noisy"}, false},
        {"digit table",
         testing::RepeatingDigitTable(12),
         {"--size", "7", "--whole-pixels", "--blur", "0.8", "--threshold", "160", "--pepper",
          "0.0002", "--specks", "40"},
         true},
    };
}

class PageWorkCountsTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        ASSERT_EQ(QelClientRecognizeMethodSet(client_, kMethodDegraded), 0);
        ASSERT_EQ(QelClientLocatePicturesSet(client_, kPicturesOff), 0);
    }
    void TearDown() override {
        PageStepSwitchesSet(PageStepSwitches{});
        testing::EngineTest::TearDown();
    }
    // The case's page rendered in Noto Serif on a letter page and
    // recognized; false when it could not be.
    bool Recognize(const Case& c) {
        const std::string text = dir_.file("body.txt");
        testing::WriteFile(text, std::vector<uint8_t>(c.body.begin(), c.body.end()));
        std::vector<std::string> options = {"--text", text,         "--paper", "letter",
                                            "--font", "Noto Serif", "--dpi",   "300"};
        options.insert(options.end(), c.print.begin(), c.print.end());
        std::string error;
        if (!testing::RenderPage(dir_, options, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        QelPage page = reinterpret_cast<QelPage>(InsertLocked());
        if (QelImageFileRead(QelPageImageGet(page), dir_.file("page.tif").c_str(), 1, 0) != 0) {
            return false;
        }
        QelStatus st = 0;
        for (int n = 0; st == 0 && n < kStepLimit; ++n) {
            st = QelPageRecognize(page, client_);
        }
        adaptive_ = Client()->settings->recognizer->adaptive != 0;
        const uint16_t slot = static_cast<uint16_t>(QelClientPageTotalGet(client_) - 1);
        EXPECT_EQ(QelClientPageNUnlock(client_, slot), 0);
        EXPECT_EQ(QelClientPageDelete(client_, slot), 0);
        return st == QelRecognizeDone;
    }
    scrivix::testing::TempDir dir_;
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
