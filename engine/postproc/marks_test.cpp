/*
 * Drives the mark-reading functions over small synthetic pages and checks the glyph codes they
 * leave behind. Most pages share one geometry, with the baseline at row 100 and sizes of 30 and 20
 * rows for capitals and small letters, so the outcome of a case follows from its row numbers. The
 * single-mark tests go through the fixture's work buffer, which has to describe the glyph being
 * classified. The page-wide checks instead take lines of whole words and compare the rewritten
 * text.
 */
#include "postproc/marks.h"

#include <gtest/gtest.h>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

// Holds the line that receives the test words and the running column for the next one. The work
// buffer belongs to the context and is reused for each mark, so it describes just the latest one.
class MarksTest : public PostProcTest {
  public:
    // The base set-up runs first. The context has to exist before the page can be handed to it,
    // and line_ before Mark can add words.
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"hello"});
        Context();
        line_ = Page().Line(Page().Block());
        PostProcPageSet(context_, &Page().page);
    }
    // A word "ab" then the mark box; the buffer set up for it.
    GlyphRecord* Mark(uint8_t code, int top, int width, int height, bool italic = false,
                      uint8_t shape_switch = 1) {
        // Words start 200 columns apart, so marks made in one test do not run into each other's
        // words.
        WordRecord* w = Page().Text(line_, "ab", 20 + x_);
        x_ += 200;
        if (italic) {
            w->flags |= kWordItalic;
        }
        GlyphRecord* g = Page().Box(w, code, w->rect.right + 2, top, width, height);
        WordWorkBuffer* b = context_->wbuf;
        // This clears the flags too, so a test that needs a flag such as kWorkVotes sets it after
        // calling Mark, never before.
        std::memset(b, 0, sizeof(*b));
        b->word = w;
        // With the baseline at row 100, these heights put the capitals' top at row 70 and the
        // x-line at row 80.
        b->cap_height = 30;
        b->x_height = 20;
        b->shape_switch = shape_switch;
        return g;
    }
    // Works on the buffer as the last Mark call left it, so a glyph is classified before the next
    // one is made.
    uint8_t Classify(GlyphRecord* g) { return MarkClassify(g, context_->wbuf, context_); }

    RELine* line_ = nullptr;
    int x_ = 0;
};

TEST_F(MarksTest, ClassifiesMarksByShapeAndPlace) {
    // The word's baseline is row 100; its x-line row 80.
    struct Case {
        const char* name;
        uint8_t code;
        int top, width, height;
        uint8_t shape_switch;
        uint8_t want;
    };
    // Rows count downwards, so a mark's bottom is top plus height: 97 + 3 ends on the baseline at
    // 100, while 88 + 3 ends at 91, nine rows above it. The high small mark ends at 70 + 8 = 78,
    // above the x-line, and becomes an apostrophe. The 5 by 4 box coded as a comma turns into a
    // period with the switch on and stays a comma with it off; code 185 reads as a period even
    // with it off.
    const Case cases[] = {
        {"wide on the baseline", '-', 97, 12, 3, 1, '_'},
        {"wide at mid height", '_', 88, 12, 3, 1, '-'},
        {"round on the baseline, switch on", ',', 96, 5, 4, 1, '.'},
        {"tall on the baseline, switch on", '.', 93, 3, 7, 1, ','},
        {"round on the baseline, switch off", ',', 96, 5, 4, 0, ','},
        {"class 185, switch off", 185, 96, 5, 5, 0, '.'},
        {"high and small", '.', 70, 3, 8, 1, '\''},
        {"high and wide", '\'', 84, 10, 3, 1, '-'},
        {"short at mid height", ',', 87, 9, 3, 1, '-'},
        {"a glyph of no height keeps its code", ',', 90, 5, 0, 1, ','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphRecord* g = Mark(c.code, c.top, c.width, c.height, false, c.shape_switch);
        EXPECT_EQ(Classify(g), c.want);
    }
    GlyphRecord* piece = Mark('.', 96, 5, 4);
    piece->flags |= kGlyphSplitPiece;
    EXPECT_EQ(Classify(piece), '.') << "a piece of a split glyph keeps its code";
    // A plain code is judged without its glyph, so null will do here. kCodeSeeAlts needs the
    // glyph, because its alternates decide: a period and a comma pass, but a single letter among
    // them makes the answer false.
    EXPECT_TRUE(MarkIs('\'', context_, nullptr));
    EXPECT_FALSE(MarkIs('a', context_, nullptr));
    GlyphRecord* alts = Mark(kCodeSeeAlts, 96, 5, 4);
    Page().Alts(alts, {'.', ','});
    EXPECT_TRUE(MarkIs(kCodeSeeAlts, context_, alts));
    Page().Alts(alts, {'.', 'o'});
    EXPECT_FALSE(MarkIs(kCodeSeeAlts, context_, alts));
}

TEST_F(MarksTest, VoteSettlesMarksOfAFontByHeight) {
    // Commas clearly taller than periods: the doubtful ones follow the height.
    WordWorkBuffer* b = context_->wbuf;
    std::vector<GlyphRecord*> commas;
    std::vector<GlyphRecord*> periods;
    for (int i = 0; i < 6; ++i) {
        // Both kinds start at row 96. The comma is 10 high and hangs to row 106, while the period
        // is 4 high and stops on the baseline at 100.
        GlyphRecord* c = Mark(',', 96, 4, 10);
        b->flags |= kWorkVotes;
        ASSERT_EQ(Classify(c), ',');
        commas.push_back(c);
        GlyphRecord* p = Mark('.', 96, 4, 4);
        b->flags |= kWorkVotes;
        ASSERT_EQ(Classify(p), '.');
        periods.push_back(p);
    }
    int votes = 0;
    // Each classification with kWorkVotes set leaves one vote, so six commas and six periods give
    // 12.
    for (MarkVote* v = context_->votes_head; v != nullptr; v = v->next) {
        ++votes;
    }
    EXPECT_EQ(votes, 12);
    // A doubtful one of each: written the wrong way round.
    GlyphCodeSet(commas[0], '.');
    GlyphCodeSet(periods[0], ',');
    // The two codes were swapped after the votes had been cast, so the pass has to correct in both
    // directions: the 10-row mark back to a comma and the 4-row mark back to a period.
    MarkVotePass(context_);
    for (GlyphRecord* c : commas) {
        EXPECT_EQ(GlyphCode(c), ',');
    }
    for (GlyphRecord* p : periods) {
        EXPECT_EQ(GlyphCode(p), '.');
    }
}

TEST_F(MarksTest, MeasuresFeaturesWithoutWrapping) {
    MarkFeatures f{};
    // The features are bytes, and this mark overflows two of them: 70 x 4 = 280 and 70 x 32 / 3 =
    // 746. Wrapped, 280 would be stored as 24 and pass for a very low mark.
    GlyphRecord* tall = Mark(',', 30, 3, 70);
    MarkFeaturesMeasure(&f, tall, context_);
    EXPECT_EQ(f.f[4], 255) << "height x 4 saturates";
    EXPECT_EQ(f.f[2], 255) << "height x 32 / width saturates";
    // For a 2 by 2 mark the ratio would be 2 x 32 / 2 = 32. The expected 0 shows that it is not
    // taken at all for a mark this small, which is marked kVoteUnmeasured instead.
    GlyphRecord* small = Mark('.', 96, 2, 2);
    MarkFeaturesMeasure(&f, small, context_);
    EXPECT_EQ(f.kind, kVoteUnmeasured);
    EXPECT_EQ(f.f[2], 0);
    GlyphRecord* square = Mark('.', 92, 8, 8);
    EXPECT_EQ(MirrorSymmetryMeasure(square, context_), 0);
    EXPECT_EQ(FlipSymmetryMeasure(square, context_), 0);
}

TEST_F(MarksTest, BulletsAndSentencePeriods) {
    WordWorkBuffer* b = context_->wbuf;
    // A round mark at half the x-height at the start of a line.
    WordRecord* w = Page().Word(line_);
    // The blob fills rows 84 to 89, between the x-line at 80 and the baseline at 100, with ten
    // clear rows below it. The offset of 16 counts from the blob's top: 84 + 16 = 100.
    Page().Glyph(w, 'o', 10, 84, {" #### ", "######", "######", "######", "######", " #### "});
    w->baseline_offset = 16;  // baseline 100
    std::memset(b, 0, sizeof(*b));
    b->word = w;
    b->cap_height = 30;
    b->x_height = 20;
    // Set after the buffer is cleared; it marks the word as the first of its line, where a bullet
    // can stand.
    b->flags = kWorkLineFirst;
    EXPECT_EQ(BulletCheck('o', w, b, context_), kCodeBullet);
    EXPECT_EQ(b->bullet, kCodeBullet);
    // The same shape under the code 'x' comes back unchanged, so a round blob alone does not make
    // a bullet: the code read must also allow it.
    EXPECT_EQ(BulletCheck('x', w, b, context_), 'x');
    // A period ends a long word before a word starting small.
    RELine* line = Page().Line(Page().page.first_block);
    WordRecord* first = Page().Text(line, "sentence.", 10);
    Page().Text(line, "and", 400);
    WordRecord* shortw = Page().Text(line, "etc.", 600);
    Page().Text(line, "more", 800);
    SentencePeriodCheck(&Page().page, context_);
    EXPECT_EQ(WordString(first), "sentence,");
    EXPECT_EQ(WordString(shortw), "etc.");
}

TEST_F(MarksTest, StopBeforeASmallWordIsACommaUnlessTheWordIsShort) {
    struct Case {
        const char* word;
        const char* next;
        const char* want;
    };
    // Before the stop the word needs at least four letters, all small, and the next word has to
    // open with a small letter. So "year." changes and "etc." does not, and an opening quote
    // before "and" is enough to keep the stop.
    const Case cases[] = {
        {"sentence.", "and", "sentence,"},
        {"year.", "in", "year,"},    // four small letters: a comma's head
        {"maps.", "letters", "maps,"},
        {"think.\"", "said", "think,\""},  // inside the closing quote
        {"know.'", "she", "know,'"},
        {"e.g.", "the", "e.g."},      // a stop inside
        {"sentence.", "\"and", "sentence."},
        {"year.", "In", "year."},    // a capital next starts a sentence
        {"Paris.", "the", "Paris."},  // a capital first
        {"Inks.", "and", "Inks."},
        {"ye4r.", "in", "ye4r."},    // not four letters
        {"etc.", "more", "etc."},    // too short to tell from an abbreviation
        {"vs.", "them", "vs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        RELine* line = Page().Line(Page().page.first_block);
        WordRecord* w = Page().Text(line, c.word, 10);
        Page().Text(line, c.next, 400);
        SentencePeriodCheck(&Page().page, context_);
        EXPECT_EQ(WordString(w), c.want);
    }
    // A capital read as a small letter of no ascender stands as high as the
    // capitals: the next word may start a sentence ("harm. mrs" of "Mrs").
    const char* capitals[] = {"Mrs", "A", "Our"};
    for (const char* next : capitals) {
        SCOPED_TRACE(next);
        RELine* line = Page().Line(Page().page.first_block);
        WordRecord* w = Page().Text(line, "harm.", 10);
        // Gives the line its own small-letter height. The word's own sizes are made equal below
        // and can no longer tell a capital from a small letter, so this is the measure left to
        // compare with.
        line->low_size = 20;
        WordRecord* n = Page().Text(line, next, 400);
        // The word is laid out with the capital first and just the code is changed afterwards, so
        // an 'm' keeps the box of an 'M'.
        GlyphCodeSet(n->first_glyph, static_cast<uint8_t>(next[0] - 'A' + 'a'));
        // Measured on the word itself, a capital read small is as high as
        // its small letters.
        n->low_size = n->high_size;
        SentencePeriodCheck(&Page().page, context_);
        EXPECT_EQ(WordString(w), "harm.");
    }
    // An 'H' read 'h' is told by its second stem at the top right; a word of
    // mixed case is no sure small word.
    const std::vector<std::string> small_h = {
        "##      ", "##      ", "##      ", "##      ", "##      ", "##      ", "##      ",
        "##      ", "##      ", "##      ", "## #### ", "###  ###", "##    ##", "##    ##",
        "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##",
        "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##",
        "##    ##", "##    ##"};
    std::vector<std::string> capital_h(30, "##    ##");
    capital_h[14] = capital_h[15] = "########";
    struct Next {
        const char* name;
        std::vector<std::string> first;  // the 'h', from the capitals' top
        const char* rest;  // boxes of the letters after it
        const char* want;
    };
    const Next nexts[] = {
        {"a small h", small_h, "is", "harm,"},
        {"a capital H read h", capital_h, "is", "harm."},
        {"a capital inside", small_h, "IS", "harm."},
    };
    for (const Next& c : nexts) {
        SCOPED_TRACE(c.name);
        RELine* line = Page().Line(Page().page.first_block);
        line->low_size = 20;
        WordRecord* w = Page().Text(line, "harm.", 10);
        WordRecord* n = Page().Word(line);
        Page().Glyph(n, 'h', 400, 70, c.first);
        int x = 412;
        for (const char* r = c.rest; *r != '\0'; ++r) {
            // Tops follow the letter: 74 for an 'i', 70 for a capital and 80 for other small
            // letters. The height of 100 - top brings each box down to the baseline.
            const int top = *r == 'i' ? 74 : (IsCapital(static_cast<uint8_t>(*r)) ? 70 : 80);
            Page().Box(n, static_cast<uint8_t>(*r), x, top, 8, 100 - top);
            x += 11;
        }
        // The word is built glyph by glyph, so its sizes and baseline are given by hand. The first
        // glyph's top at 70 makes the offset 30.
        n->high_size = 30;
        n->low_size = 20;
        n->baseline_offset = static_cast<uint8_t>(100 - n->rect.top);
        SentencePeriodCheck(&Page().page, context_);
        EXPECT_EQ(WordString(w), c.want);
    }
}

TEST_F(MarksTest, CommaBeforeACapitalThatSitsOnTheLineIsAStop) {
    // The baseline is row 100: a stop sits on it, a comma's tail hangs below.
    struct Case {
        const char* name;
        int height;  // of the mark, from row 96
        const char* next;
        uint8_t want;
    };
    // From row 96 a height of 4 ends on the baseline, while 8 reaches row 104 and counts as a
    // tail. The next word must be a capital followed by small letters: "USA" leaves the comma
    // alone, since a word all in capitals does not show that a sentence begins.
    const Case cases[] = {
        {"round, on the line, before a capital", 4, "His", '.'},
        {"with a tail below the line", 8, "His", ','},
        {"before a small letter", 4, "his", ','},
        {"before a word of capitals", 4, "USA", ','},
    };
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RELine* line = Page().Line(Page().page.first_block);
        line->low_size = 20;
        WordRecord* w = Page().Text(line, "winter", x);
        GlyphRecord* mark = Page().Box(w, ',', w->rect.right + 2, 96, 4, c.height);
        Page().Text(line, c.next, w->rect.right + 40);
        StopBeforeCapitalCheck(&Page().page);
        EXPECT_EQ(GlyphCode(mark), c.want);
        x += 10;
    }
}

TEST_F(MarksTest, NumbersOfOneSeparatorMarkGetThousandsAndDecimalPoint) {
    const std::pair<const char*, const char*> cases[] = {
        {"71.620.80", "71,620.80"},       {"88,490,95", "88,490.95"},
        {"1.234.567.8", "1,234,567.8"},   {"(9.426.02)", "(9,426.02)"},
        {"9,426.02", "9,426.02"},         {"4,50", "4,50"},
        {"1.234.567", "1.234.567"},       {"12.05.20", "12.05.20"},
        {"192.168.1.10", "192.168.1.10"}, {"A71.620.80", "A71.620.80"},
        {"71.620.80x", "71.620.80x"},
    };
    RELine* line = Page().Line(Page().page.first_block);
    std::vector<std::pair<WordRecord*, const char*>> words;
    int x = 10;
    for (const auto& [text, want] : cases) {
        words.emplace_back(Page().Text(line, text, x), want);
        x += 300;
    }
    // One call covers all the words, which share a line, so the cases also show that a number is
    // judged without regard to its neighbours.
    NumberSeparatorsCheck(&Page().page);
    for (const auto& [w, want] : words) {
        EXPECT_EQ(WordString(w), want);
    }
}

}  // namespace
}  // namespace qel::testing
