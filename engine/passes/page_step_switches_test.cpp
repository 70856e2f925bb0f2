/*
 * Checks the switches from two sides: the parser alone, against a table of name lists, and then a
 * one-glyph page run through page step 8 with the adaptive part on and off. The second test goes
 * through the process-wide switches, so its fixture puts the defaults back afterwards.
 */
#include "passes/page_step_switches.h"

#include <gtest/gtest.h>

#include <memory>

#include "classifier/adaptive_recognize.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "passes/pass_frame.h"

namespace qel::testing {
namespace {

TEST(PageStepSwitches, NamesTurnPartsOff) {
    struct Case {
        const char* names;
        bool ok;
        PageStepSwitches expected;
    };
    // The flags stand in the struct's declaration order, not that of the parser's name table:
    // "agree" clears the seventh, "ligatures" the sixth.
    const Case cases[] = {
        {"adaptive", true, {true, true, true, false, true, true, true}},
        {"verify,relabel", true, {false, false, true, true, true, true, true}},
        {"retry,segmenter", true, {true, true, false, true, false, true, true}},
        {"ligatures", true, {true, true, true, true, true, false, true}},
        {"agree", true, {true, true, true, true, true, true, false}},
        {"all", true, {false, false, false, false, false, false, false}},
        {"adaptive,bogus", false, {}},
        {"", false, {}},
        {"adaptive,", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        PageStepSwitches s;
        EXPECT_EQ(PageStepSwitchesOff(c.names, &s), c.ok);
        // A refused list must leave every compared flag at its default, so "adaptive," may not
        // clear adaptive on the way to failing.
        const PageStepSwitches& want = c.ok ? c.expected : PageStepSwitches{};
        EXPECT_EQ(s.sample_verify, want.sample_verify);
        EXPECT_EQ(s.sample_relabel, want.sample_relabel);
        EXPECT_EQ(s.unknown_retry, want.unknown_retry);
        EXPECT_EQ(s.adaptive_recognize, want.adaptive_recognize);
        EXPECT_EQ(s.touching_segmenter, want.touching_segmenter);
        EXPECT_EQ(s.ligatures, want.ligatures);
        EXPECT_EQ(s.image_agreement, want.image_agreement);
    }
}

class PageStepSwitchTest : public RecognizerTest {
  protected:
    // Runs after a failed assertion too, so neither a cleared switch nor a page left from a
    // broken-off round outlives the test.
    void TearDown() override {
        PageStepSwitchesSet(PageStepSwitches{});
        page_.reset();
        RecognizerTest::TearDown();
    }
    std::unique_ptr<PageBuilder> page_;
};

TEST_F(PageStepSwitchTest, StepEightRunsTheAdaptivePassOnlyWhenSwitchedOn) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        RecognitionContext* ctx = Open(Contents(2));
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(SamplePoolOpen(), 0);
        page_ = std::make_unique<PageBuilder>();
        REBlock* block = page_->Block({0, 0, 400, 100});
        RELine* line = page_->Line(block, {0, 0, 400, 40}, 30, 20);
        page_->Solid(page_->Word(line), 10, 0, 12, 30, 'k', 60);
        // Set in both rounds, so that the switch is the only thing that differs between them.
        ctx->adaptive = 1;
        ctx->page = page_->page();
        PageStepSwitches s;
        s.adaptive_recognize = on;
        // The switches must be in force before the step runs; the second round overwrites those of
        // the first.
        PageStepSwitchesSet(s);
        ctx->page_step = 8;
        EXPECT_EQ(PageStepRun(page_->page(), ctx), 0);
        // Both results must be there with the switch on and null with it off, which shows the part
        // was skipped, not merely without effect.
        EXPECT_EQ(SampleCodeIndex() != nullptr, on);
        EXPECT_EQ(ctx->sample_groups != nullptr, on) << "the page's glyph was sampled";
        page_.reset();
        RecognizerPageRelease(ctx);
        RecognizerClose(ctx);
    }
}

}  // namespace
}  // namespace qel::testing
