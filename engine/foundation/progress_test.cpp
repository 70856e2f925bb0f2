/*
 * Drives the progress record by posting event codes and calling the job functions, then compares
 * the stored percentages or the getter's answer. The tests share the one process-wide record, so
 * the fixture zeroes it before and after each of them. A test that runs several cases has to start
 * each from a known state itself, by a reset or a job start. Many codes are written as plain
 * numbers, which pins the values of the named constants as well.
 */
#include "foundation/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qel {
namespace {

class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override { ProgressStateReset(); }
    void TearDown() override { ProgressStateReset(); }

    // The event gets the address of the parameter, which is valid only during the call. The
    // overload without a fraction passes null, as a mark event may.
    static void Post(uint16_t code, double fraction) {
        ProgressEventPost(code, nullptr, &fraction);
    }
    static void Post(uint16_t code) { ProgressEventPost(code, nullptr, nullptr); }
    static const ProgressState& State() { return ProgressStateGet(); }
};

// One event and the three percentages it must leave. Percentages that the event does not touch are
// expected to keep the value left by the events before it, 0 when there are none.
struct BandCase {
    std::vector<uint16_t> before;  // events posted first, without a fraction
    uint16_t code;
    double fraction;
    uint16_t deskew, locate, recognize;
};

TEST_F(ProgressTest, EventsMoveThePercentagesOfTheirBands) {
    const BandCase cases[] = {
        // deskew: first pass 0-49 (locate 0-98 alongside), rotation 50-99
        {{}, 126, 0.5, 24, 49, 0},
        {{}, 126, 1.0, 49, 98, 0},
        {{126}, 125, 0, 0, 0, 0},
        {{}, 127, 0, 49, 98, 0},
        {{}, 128, 0, 50, 0, 0},
        {{}, 129, 0.999, 98, 0, 0},
        {{}, 129, 1.0, 99, 0, 0},
        {{}, 130, 0, 99, 0, 0},
        // locate: 0-99
        {{}, 96, 0.337, 0, 33, 0},
        {{}, 97, 0, 0, 99, 0},
        // recognize: segmentation 0-10
        {{}, 99, 0.55, 0, 0, 5},
        {{}, 99, 1.0, 0, 0, 9},
        {{99}, 101, 0, 0, 0, 10},
        {{101}, 98, 0, 0, 0, 0},
        // line pass 11-50
        {{}, 102, 0, 0, 0, 11},
        {{102}, 103, 0.5, 0, 0, 30},
        {{102}, 103, 1.0, 0, 0, 49},
        {{}, 103, 1.0, 0, 0, 39},  // no base yet: the base is still 0
        {{}, 104, 0, 0, 0, 50},
        // word pass 51-90
        {{}, 105, 0, 0, 0, 51},
        {{105}, 106, 0.26, 0, 0, 61},
        {{105}, 106, 1.0, 0, 0, 89},
        {{}, 107, 0, 0, 0, 90},
        // post-processing 91-99
        {{}, 108, 0, 0, 0, 91},
        {{108}, 109, 0.5, 0, 0, 95},
        {{108}, 109, 1.0, 0, 0, 98},
        {{}, 110, 0, 0, 0, 99},
        {{}, 111, 0, 0, 0, 99},
        {{}, 112, 0, 0, 0, 99},
        {{}, 113, 0, 0, 0, 99},
        // fractions outside 0..1 are held to the band
        {{}, 96, 7.5, 0, 100, 0},
        {{}, 126, -3.0, 0, 0, 0},
        {{108}, 109, std::numeric_limits<double>::quiet_NaN(), 0, 0, 91},
    };
    for (const BandCase& c : cases) {
        // The fixture resets once per test and not once per case, so without this line a stage
        // base or percentage would carry over into the next case.
        ProgressStateReset();
        for (uint16_t code : c.before) {
            // The fraction 1.0 counts only for codes that read one: 126 brings deskew to 49 and 99
            // brings recognize to 9. Marks such as 102 ignore it and just set their base.
            Post(code, 1.0);
        }
        // Event 125 must leave zeros, which a fresh record holds anyway. This shows that the
        // earlier event had moved deskew first, so the zeros come from 125.
        if (!c.before.empty() && c.code == 125) {
            EXPECT_NE(State().deskew, 0);
        }
        Post(c.code, c.fraction);
        EXPECT_EQ(State().deskew, c.deskew) << "event " << c.code << " fraction " << c.fraction;
        EXPECT_EQ(State().locate, c.locate) << "event " << c.code << " fraction " << c.fraction;
        EXPECT_EQ(State().recognize, c.recognize)
            << "event " << c.code << " fraction " << c.fraction;
    }
}

// A page read again posts its stages once more; the percentage stays where
// the first reading left it until the job finishes.
TEST_F(ProgressTest, AHeldRecognizeJobMovesNoFurtherUntilItFinishes) {
    ProgressRecognizeStart(false);
    const double half = 0.5;
    // No word pass start was posted, so the base is still 0 and the value reached is 39 * 0.5 cut
    // to 19.
    ProgressEventApply(ProgressStateGet(), kProgressWordPassFraction, &half);
    const uint16_t reached = ProgressPercentGet();
    ASSERT_GT(reached, 0);
    ProgressRecognizeHold();
    const double none = 0.0;
    // Without the hold, the first two events would set the recognize value to 0 and 11.
    for (uint16_t code : {kProgressSegmentStart, kProgressLinePassStart, kProgressLocateFraction}) {
        ProgressEventApply(ProgressStateGet(), code, &none);
        EXPECT_EQ(ProgressPercentGet(), reached) << "event " << code;
    }
    ProgressRecognizeFinish();
    EXPECT_EQ(ProgressPercentGet(), kProgressComplete);
    // The base is still 0 in the second job, so the same event must bring it to the same 19,
    // provided the start has ended the hold.
    ProgressRecognizeStart(false);
    ProgressEventApply(ProgressStateGet(), kProgressWordPassFraction, &half);
    EXPECT_EQ(ProgressPercentGet(), reached) << "the next job is not held";
}

TEST_F(ProgressTest, EventsOutsideTheBandsChangeNothing) {
    ProgressState& state = ProgressStateGet();
    // The values are all nonzero, so a wrong reset to 0 would show. They are listed in the order
    // of the struct's fields; the last one, held, must be false, or every event would be dropped
    // and the test would prove nothing.
    state = ProgressState{11, 22, 33, 11, 51, 91, false, true, true, false};
    const ProgressState before = state;
    std::vector<uint16_t> codes;
    // These loops cover the gaps between the known codes: 0 to 95, 100, 114 to 124, and samples
    // above 130.
    for (int code = 0; code <= 95; code++) {
        codes.push_back(static_cast<uint16_t>(code));
    }
    codes.push_back(100);
    for (int code = 114; code <= 124; code++) {
        codes.push_back(static_cast<uint16_t>(code));
    }
    for (int code : {131, 132, 200, 1000, 0xFFFF}) {
        codes.push_back(static_cast<uint16_t>(code));
    }
    for (uint16_t code : codes) {
        EXPECT_EQ(ProgressEventPost(code, nullptr, nullptr), kOk);
        // Each code is sent both without and with a fraction, so neither way in may react to it.
        Post(code, 0.5);
    }
    // A fraction event without a fraction changes nothing either.
    for (uint16_t code : {96, 99, 103, 106, 109, 126, 129}) {
        Post(code);
    }
    EXPECT_EQ(state.deskew, before.deskew);
    EXPECT_EQ(state.locate, before.locate);
    EXPECT_EQ(state.recognize, before.recognize);
    EXPECT_EQ(state.line_pass_base, before.line_pass_base);
    EXPECT_EQ(state.word_pass_base, before.word_pass_base);
    EXPECT_EQ(state.postproc_base, before.postproc_base);
}

TEST_F(ProgressTest, GetterAnswersThePercentageOfTheJobLastStarted) {
    ProgressDeskewStart();
    Post(129, 0.5);  // deskew 74
    Post(96, 0.3);   // locate 30
    // Both values have moved, but the deskew mode decides which one is answered. 74 is 50 plus
    // 24.5 cut to 24.
    EXPECT_EQ(ProgressPercentGet(), 74);
    ProgressDeskewFinish();
    EXPECT_EQ(ProgressPercentGet(), 100);

    ProgressLocateStart();
    EXPECT_EQ(State().deskew, 0);
    Post(96, 0.3);
    EXPECT_EQ(ProgressPercentGet(), 30);
    ProgressLocateFinish();
    EXPECT_EQ(ProgressPercentGet(), 100);

    ProgressLocateStart();
    Post(96, 0.4);
    ProgressLocateCancel();  // after a cancel the recognize value is answered
    // The word pass start sets recognize to 51. The getter answers it only because the cancel has
    // switched the locate mode off and no deskew mode is on.
    Post(105);
    EXPECT_EQ(State().locate, 0);
    EXPECT_EQ(ProgressPercentGet(), 51);
}

TEST_F(ProgressTest, RecognizeThatLocatesBlendsNineTenthsAndOneTenth) {
    struct Case {
        bool blend;
        uint16_t recognize, locate, answer;
    };
    const Case cases[] = {
        {true, 50, 98, 54},                     // 45 + 9
        {true, 0, 99, 9},    {true, 11, 5, 9},  // 9 + 0
        {true, 99, 99, 98},                     // 89 + 9
        {false, 50, 98, 50},
    };
    for (const Case& c : cases) {
        ProgressRecognizeStart(c.blend);
        // Set after the start, which zeroes both values, and written directly so that pairs can be
        // tested without finding events that produce them.
        ProgressStateGet().recognize = c.recognize;
        ProgressStateGet().locate = c.locate;
        EXPECT_EQ(ProgressPercentGet(), c.answer)
            << c.recognize << "/" << c.locate << (c.blend ? " blended" : "");
    }
}

TEST_F(ProgressTest, FinishedRecognizeAnswers100BlendedOrNot) {
    for (bool blend : {true, false}) {
        ProgressRecognizeStart(blend);
        // Leaves locate at 99, so a finished recognize job that still blended would answer 90 + 9
        // = 99 instead of 100.
        Post(97);  // the page was located on the way
        Post(113);
        ProgressRecognizeFinish();
        EXPECT_EQ(ProgressPercentGet(), 100) << (blend ? "blended" : "plain");
    }
}

TEST_F(ProgressTest, RecognizeStartClearsEveryPercentageAndMode) {
    ProgressDeskewStart();
    // Brings deskew to 99, and the next event does the same for locate, so the zeros checked below
    // must come from the recognize start.
    Post(130);
    Post(97);
    ProgressRecognizeStart(false);
    EXPECT_EQ(State().deskew, 0);
    EXPECT_EQ(State().locate, 0);
    EXPECT_EQ(State().recognize, 0);
    EXPECT_FALSE(State().deskew_mode);
    EXPECT_FALSE(State().locate_mode);
    EXPECT_EQ(ProgressPercentGet(), 0);
    // Cancelling a deskew job that a recognize start has already replaced must leave the mode off.
    ProgressDeskewCancel();
    EXPECT_FALSE(State().deskew_mode);
}

}  // namespace
}  // namespace qel
