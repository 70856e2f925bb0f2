// The final dictionary pass: the calibration as a rule table, the size
// threshold, one word's look-up and scores, and the page cleanup of unknown
// characters and leading marks with the lines and blocks it empties.
#include "postproc/final_dict.h"
#include "postproc/glyph_confidence.h"

#include <gtest/gtest.h>

#include "postproc/glyph_utils.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

// One row of the rule table; out is exact, since the integer divisions round down.
struct CalibrationCase {
    char ch;
    uint16_t letters;
    uint16_t score;
    uint8_t out;
};

class CalibrationTest : public ::testing::TestWithParam<CalibrationCase> {};

// The message names the character, letters and score, as the rows have no names of their own.
TEST_P(CalibrationTest, Score) {
    const CalibrationCase& k = GetParam();
    EXPECT_EQ(CharConfidenceCalibrate(static_cast<uint8_t>(k.ch), k.letters, k.score), k.out)
        << k.ch << " " << k.letters << " " << k.score;
}

// Traced rows: 'e' with 4 letters at 160 is halved to 80, then 80 x 160 / 151 = 84. 'K' with 4
// letters at 160 becomes 120, above its knee of 95, so 254 - floor(94 x 134 / 159) = 175. '5' has
// a knee of 89, and 254 - floor(94 x 154 / 165) = 167.
INSTANTIATE_TEST_SUITE_P(
    Knees, CalibrationTest,
    ::testing::Values(
        // 254 - floor(94 x 94 / 103) = 169 and 100 x 160 / 151 = 105.
        CalibrationCase{'e', 3, 160, 169}, CalibrationCase{'e', 3, 100, 105},
        CalibrationCase{'e', 3, 151, 160}, CalibrationCase{'e', 3, 254, 254},
        CalibrationCase{'e', 3, 255, 255}, CalibrationCase{'e', 3, 0, 0},
        // Knees of 160 leave scores as they are.
        CalibrationCase{'s', 3, 100, 100}, CalibrationCase{'s', 3, 200, 200},
        // Letters of long clean words: halved from 4 letters, quartered from 6;
        // K Q V X Y by three quarters and a half.
        CalibrationCase{'e', 4, 160, 84}, CalibrationCase{'e', 6, 160, 42},
        CalibrationCase{'K', 4, 160, 175}, CalibrationCase{'K', 6, 100, 84},
        CalibrationCase{'Y', 5, 100, 162}, CalibrationCase{'y', 5, 100, 50},
        // Digits and marks get no ratio; codes without a knee keep the score.
        CalibrationCase{'5', 6, 100, 167}, CalibrationCase{'.', 6, 77, 160},
        CalibrationCase{'!', 3, 80, 80}, CalibrationCase{' ', 6, 50, 50},
        CalibrationCase{static_cast<char>(200), 6, 50, 50}, CalibrationCase{'I', 3, 0, 0}));

TEST(SizeThresholdTest, FromTheSizeCounters) {
    uint16_t c[kSizeCounters] = {};
    EXPECT_EQ(SizeThresholdGet(c), 12);
    // All words at size 10 give 10 + 2 = 12, the same as the floor.
    c[10] = 100;
    EXPECT_EQ(SizeThresholdGet(c), 12);
    c[10] = 0;
    c[30] = 100;
    c[36] = 5;  // 105 / 16 = 6: the running sum passes it at size 30
    EXPECT_EQ(SizeThresholdGet(c), 32);
    c[36] = 10;  // 110 / 16 = 6: passed at 36 already
    EXPECT_EQ(SizeThresholdGet(c), 38);
}

// Each test starts with one block holding one empty line on a page set in the context, and with a
// main dictionary of four words. A word outside those four, such as "exmaple", stays suspect.
class FinalDictTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"of", "the", "house", "example"});
        Context();
        block_ = Page().Block();
        line_ = Page().Line(block_);
        PostProcPageSet(context_, &Page().page);
        context_->line = line_;
    }
    // The scores in glyph order, as int so that they compare with plain number lists.
    static std::vector<int> Scores(const WordRecord* w) {
        std::vector<int> out;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            out.push_back(g->score);
        }
        return out;
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

// The same raw score ends far apart for the two words: found, the first 'e' drops from 160 to 42;
// not found, it rises to 169.
TEST_F(FinalDictTest, SuspectWordFoundLosesItsFlagsAndItsLettersAreLowered) {
    WordRecord* w = Page().Text(line_, "example", 10, {}, 160);
    w->flags = kWordSuspect | kWordVerified | kWordMultiDict;
    ASSERT_EQ(WordDictCheck(context_, w, false), 0);
    EXPECT_EQ(w->flags & (kWordSuspect | kWordVerified | kWordMultiDict), 0);
    // Seven letters: quartered (40), then through the knees.
    EXPECT_EQ(w->first_glyph->score, 40 * 160 / 151);
    // Also seven letters, but the suspect flag survives the look-up, so the letter count falls
    // back to 3 and only the knee acts.
    WordRecord* v = Page().Text(line_, "exmaple", 200, {}, 160);
    v->flags = kWordSuspect;
    ASSERT_EQ(WordDictCheck(context_, v, false), 0);
    EXPECT_NE(v->flags & kWordSuspect, 0);
    EXPECT_EQ(v->first_glyph->score, 169);  // no ratio
}

// Three glyphs are too few for a ratio even in a clean word. The knees of t, h and e are 100, 117
// and 151, so 100 gives 160, 136 and 105.
TEST_F(FinalDictTest, ShortCleanWordGoesOnlyThroughTheKnees) {
    WordRecord* w = Page().Text(line_, "the", 10, {}, 100);
    ASSERT_EQ(WordDictCheck(context_, w, false), 0);
    EXPECT_EQ(Scores(w), (std::vector<int>{100 * 160 / 100, 100 * 160 / 117, 100 * 160 / 151}));
}

TEST_F(FinalDictTest, RejectsFilledGlyphsLineEndHyphensAndNumericFields) {
    // The literal is split because a hex escape runs on through every hex digit that follows:
    // "\x7fcd" would be read as one escape.
    WordRecord* w = Page().Text(line_, "ab\x7f" "cd", 10, {}, 60);
    GlyphRecord* alts = w->first_glyph;
    alts->code = kCodeSeeAlts;
    w->first_glyph->next->flags |= kGlyphWasReject;
    ASSERT_EQ(WordDictCheck(context_, w, false), 0);
    EXPECT_EQ(GlyphCode(alts), kCodeReject);
    EXPECT_EQ(Scores(w)[0], 255);
    // One above the first suspect threshold, whatever the raw 60 was.
    EXPECT_EQ(Scores(w)[1], 121);
    EXPECT_EQ(Scores(w)[2], 255);

    // The halving needs all of its conditions: a hyphen as the last glyph, the last word of the
    // line, not suspect, and continued.
    WordRecord* h = Page().Text(line_, "exam-", 200, {}, 100);
    h->flags = kWordContinues;
    ASSERT_EQ(WordDictCheck(context_, h, true), 0);
    EXPECT_EQ(WordLastGlyph(h)->score, 50);
    // The same word with line_last false: the hyphen takes the ordinary path through its knee of
    // 117 and gets 136.
    WordRecord* inner = Page().Text(line_, "exam-", 400, {}, 100);
    inner->flags = kWordContinues;
    ASSERT_EQ(WordDictCheck(context_, inner, false), 0);
    EXPECT_EQ(WordLastGlyph(inner)->score, 100 * 160 / 117);

    // The digits would come out different through their knees, so four unchanged values show that
    // the whole word was passed over.
    WordRecord* n = Page().Text(line_, "1990", 600, {}, 100);
    n->flags = kWordNumeric;
    ASSERT_EQ(WordDictCheck(context_, n, false), 0);
    EXPECT_EQ(Scores(n), (std::vector<int>{100, 100, 100, 100}));
}

// The confidence another reading of a glyph's own character would get: as
// the pass calibrates the glyph in its word, and none (255) where the pass
// does not take the score.
TEST_F(FinalDictTest, ConfidenceForAnotherReadingIsCalibratedAsTheWordsGlyphsAre) {
    WordRecord* clean = Page().Text(line_, "example", 10, {}, 160);
    WordRecord* suspect = Page().Text(line_, "exmaple", 200, {}, 160);
    // The flag alone decides here: GlyphConfidenceFor does not ask the dictionary.
    suspect->flags = kWordSuspect;
    WordRecord* figures = Page().Text(line_, "1990", 400, {}, 100);
    figures->flags = kWordNumeric;
    WordRecord* odd = Page().Text(line_,
                                  "ab\x7f"
                                  "cd",
                                  600, {}, 60);
    odd->first_glyph->code = kCodeSeeAlts;
    odd->first_glyph->next->flags |= kGlyphWasReject;
    // The third glyph, the one still read as a reject.
    const GlyphRecord* reject = odd->first_glyph->next->next;
    struct Case {
        const WordRecord* word;
        const GlyphRecord* glyph;
        uint16_t raw;
        int expected;
    } cases[] = {
        {clean, clean->first_glyph, 40, CharConfidenceCalibrate('e', 7, 40)},  // quartered
        {suspect, suspect->first_glyph, 160, 169},                             // no ratio
        {figures, figures->first_glyph, 50, 255},  // the word keeps its scores
        {odd, odd->first_glyph, 50, 255},          // read through its alternates
        {odd, odd->first_glyph->next, 50, 255},    // a filled-in reject
        {odd, reject, 50, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GlyphConfidenceFor(c.word, c.glyph, c.raw), c.expected) << c.raw;
    }
    // The first case has the calibration on both sides, so this pins its value by hand: 40 / 4 =
    // 10, then 10 x 160 / 151 = 10.
    EXPECT_EQ(CharConfidenceCalibrate('e', 7, 40), 40 / 4 * 160 / 151);
}

// Both words have 6 glyphs, so a half of 3, and a size above the threshold of 12. The first has 4
// letters and 2 rejects and stays. The second has 3 letters, which is enough, but its 3 rejects
// are not fewer than the half, so it goes.
TEST_F(FinalDictTest, LargeWordOfUnknownCharactersKeptWithSpacesOrRemoved) {
    WordRecord* kept = Page().Text(line_, "ab\x7f" "c\x7f" "d", 10);
    kept->flags = kWordUnknown;
    kept->size = 20;
    WordRecord* gone = Page().Text(line_, "a\x7f" "b\x7f" "c\x7f", 300);
    gone->flags = kWordUnknown;
    gone->size = 20;
    ASSERT_EQ(PageWordsDictCheck(context_, &Page().page, 12), 0);
    ASSERT_EQ(line_->first_word, kept);
    EXPECT_EQ(kept->next, nullptr);
    // Still one word of six glyphs: the spaces are glyph codes, not word breaks.
    EXPECT_EQ(WordString(kept), "ab c d");
    ExpectPageInvariants(Page().page);
}

// At size 10 the word is at or below the threshold, so it is never weighed for removal. The run of
// three takes two joins, and the run at the word's end must stop cleanly on the last glyph.
TEST_F(FinalDictTest, SmallWordOfUnknownCharactersHasItsRejectRunsJoined) {
    WordRecord* w = Page().Text(line_, "a\x7f\x7f\x7f" "b\x7f\x7f", 10);
    w->flags = kWordUnknown;
    w->size = 10;
    ASSERT_EQ(PageWordsDictCheck(context_, &Page().page, 12), 0);
    EXPECT_EQ(WordString(w), "a\x7f" "b\x7f");
    ExpectPageInvariants(Page().page);
}

// Three depths of removal: a mark before letters costs only the glyph, a lone mark costs its word
// and line, and a lone mark on a block's only line costs the block too.
TEST_F(FinalDictTest, LeadingMarksGoAndEmptiedLinesAndBlocksWithThem) {
    WordRecord* tis = Page().Text(line_, "'Tis", 10);
    // The value of kWordInitial, which is local to final_dict.cpp and cannot be named here.
    tis->flags = 0x1000;
    RELine* lone = Page().Line(block_);
    WordRecord* mark = Page().Text(lone, "'", 10);
    mark->flags = 0x1000;
    REBlock* second = Page().Block();
    RELine* only = Page().Line(second);
    WordRecord* dots = Page().Text(only, ".", 10);
    dots->flags = 0x1000;
    REBlock* third = Page().Block();
    Page().Text(Page().Line(third), "house", 10);
    ASSERT_EQ(PageWordsDictCheck(context_, &Page().page, 12), 0);
    EXPECT_EQ(WordString(tis), "Tis");
    EXPECT_EQ(tis->flags & 0x1000, 0);
    // The word's box must shrink to start at the 'T'.
    EXPECT_EQ(tis->rect.left, tis->first_glyph->rect.left);
    EXPECT_EQ(block_->first_line, line_);
    EXPECT_EQ(line_->next, nullptr);
    // The middle block is gone, so the first must link straight to the third, and the count falls
    // from 3 to 2.
    EXPECT_EQ(block_->next, third);
    EXPECT_EQ(Page().page.block_count, 2);
    ExpectPageInvariants(Page().page);
}

}  // namespace
}  // namespace qel::testing
