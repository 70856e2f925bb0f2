/*
 * Draws words glyph by glyph on one page line, runs the height measuring or the character rules on
 * them and reads the resulting text back. A test fills the context's work buffer with the word,
 * its expected heights and, where it matters, the word before it, since the rules take these from
 * the buffer. Most tests are tables that set a misread drawing which must be corrected beside near
 * misses which must stay, so a rule that is loosened fails on the second kind. The words of a test
 * pile up on the same line, and the page's links and boxes are checked once the table is done.
 */
#include "postproc/word_heights.h"

#include <gtest/gtest.h>

#include "postproc/glyph_utils.h"
#include "postproc/glyph_art_test.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

// Holds the line and x_, the next free column. Text and RulesOnGlyphAfter move x_ on by
// themselves; a test that draws its own glyphs has to do it, or the next word would be drawn over
// them.
class HeightsTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"word"});
        Context();
        line_ = Page().Line(Page().Block());
        PostProcPageSet(context_, &Page().page);
    }
    // The buffer as the pass sets it up for a word.
    WordWorkBuffer* Buffer(WordRecord* w, int cap, int x, WordRecord* prev = nullptr) {
        WordWorkBuffer* b = context_->wbuf;
        // The shared buffer is wiped for every word, so no running cap height, flag or neighbour
        // comes over from the case before. Without flags a word is never the first of its block,
        // and a mean replaces the old height only from weight 4 on.
        std::memset(b, 0, sizeof(*b));
        // With the switch on, the measured heights are also stored in the word.
        b->shape_switch = 1;
        b->word = w;
        b->prev_word = prev;
        b->cap_height = static_cast<uint8_t>(cap);
        b->x_height = static_cast<uint8_t>(x);
        return b;
    }
    WordRecord* Text(const std::string& s) {
        WordRecord* w = Page().Text(line_, s, x_);
        // A letter takes 17 columns, but x_ moves by 40 for each and 40 more, so words never
        // touch.
        x_ += 40 * static_cast<int>(s.size()) + 40;
        return w;
    }
    // The word `text` with one more glyph drawn after it, its bottom at
    // `bottom` (the word's letters end at 100), after the character rules.
    std::string RulesOnGlyphAfter(const char* text, uint8_t code,
                                  const std::vector<std::string>& art, int bottom) {
        WordRecord* w = Text(text);
        // The art is placed by its bottom edge, its top following from the number of rows. x_
        // already stands well past the word's last letter, so the cases turn on what precedes the
        // glyph and how high it stands, not on how close it is.
        Page().Glyph(w, code, x_, bottom - static_cast<int>(art.size()), art);
        x_ += 40;
        WordWorkBuffer* b = Buffer(w, 30, 20);
        WordCharRulesApply(b, context_, w);
        return WordString(w);
    }
    RELine* line_ = nullptr;
    int x_ = 10;
};

TEST_F(HeightsTest, MeasuresCapAndXHeights) {
    WordRecord* w = Text("hello");
    // h and the two l's give the cap height, e and o the x-height. The samples agree with the
    // buffer, so blended or not the result is 30 and 20.
    WordWorkBuffer* b = Buffer(w, 30, 20);
    WordHeightProfileMeasure(context_, b, w);
    EXPECT_EQ(b->cap_height, 30);
    EXPECT_EQ(b->x_height, 20);
    EXPECT_EQ(w->high_size, 30) << "stored in the pass";
    // Small marks only: the stored heights stay.
    WordRecord* marks = Text(".,");
    b = Buffer(marks, 17, 11);
    WordHeightProfileMeasure(context_, b, marks);
    EXPECT_EQ(b->cap_height, 17);
    EXPECT_EQ(b->x_height, 11);
    // No letter: from the digits, or from the size byte and the resolution.
    WordRecord* digits = Text("2345");
    // Cap height and x-height of 10 each fail the 1.2 ratio, and there are no letters and no
    // running height, so the mean of the four digits gives 30 and 7 * 30 / 10 = 21.
    b = Buffer(digits, 10, 10);
    WordHeightProfileMeasure(context_, b, digits);
    EXPECT_EQ(b->cap_height, 30);
    EXPECT_EQ(b->x_height, 21);
    WordRecord* sized = Text("%%");
    // Percent signs are neither letters, digits nor small marks, so the size is the last resort:
    // 300 * 12 / 96 = 37, and 7 * 37 / 10 = 25.
    sized->size = 11;
    b = Buffer(sized, 10, 10);
    WordHeightProfileMeasure(context_, b, sized);
    EXPECT_EQ(b->cap_height, 300 * 12 / 96);
    EXPECT_EQ(b->x_height, 7 * (300 * 12 / 96) / 10);
    // Words kept out of the measurement keep the buffer's heights.
    sized->flags |= kWordNoHeights;
    // The buffer starts again from 10, so a measurement that ran after all would show as 37.
    b = Buffer(sized, 10, 10);
    WordHeightProfileMeasure(context_, b, sized);
    EXPECT_EQ(b->cap_height, 10);
}

// The tail of a Q drawn under the baseline makes it no sample of the cap
// height; a Q on the baseline is one.
TEST_F(HeightsTest, ATailedCapitalIsNoCapHeightSample) {
    for (const bool tailed : {true, false}) {
        WordRecord* w = Text("Qua");
        if (tailed) {
            // Moving the bottom alone makes the Q reach 9 rows under the letters beside it, while
            // its top stays in line.
            w->first_glyph->rect.bottom = static_cast<int16_t>(w->first_glyph->rect.bottom + 9);
        }
        // The buffer's 26 differs from the drawn 30 on purpose: if the Q counts, the result is 29,
        // and if it does not, 26 is left. Being well read, one Q has the weight of 2 that a mean
        // needs, but not the 4 that would replace the old height outright.
        WordWorkBuffer* b = Buffer(w, 26, 20);
        WordHeightProfileMeasure(context_, b, w);
        // On the baseline the Q's 30 rows weigh three parts to the buffer's one.
        EXPECT_EQ(b->cap_height, tailed ? 26 : (3 * 30 + 26) / 4)
            << (tailed ? "tailed" : "on the baseline");
        EXPECT_EQ(b->x_height, 20);
    }
}

TEST_F(HeightsTest, BaselineFromTheGlyphsOnIt) {
    WordRecord* w = Text("pig");
    WordBaselineMeasure(&Page().page, w);
    EXPECT_EQ(WordBaselineY(w), 100) << "only i sits on the baseline";
    // Both letters descend, so nothing is left to average and the offset stays 0.
    WordRecord* none = Text("gy");
    WordBaselineMeasure(&Page().page, none);
    EXPECT_EQ(none->baseline_offset, 0);
    EXPECT_EQ(CharBaselineKind('A'), 1);
    EXPECT_EQ(CharBaselineKind('Q'), 0);
    EXPECT_EQ(CharBaselineKind('q'), -1);
    EXPECT_EQ(CharBaselineKind('5'), 1);
    EXPECT_EQ(CharBaselineKind('%'), 0);
}

TEST_F(HeightsTest, CaseRulesSettleLookAlikeLetters) {
    struct Case {
        const char* name;
        std::string text;
        int at;        // the glyph whose height is changed
        int top;       // its new top (-1: unchanged)
        bool caps;
        std::string want;
    };
    // A top of 80 over a bottom of 100 makes a letter 20 high, which is the buffer's x-height, so
    // a capital form of that size is to be read as small. Where no top is given, the letters keep
    // their drawn heights and the decision falls to the neighbours and the caps flag.
    const Case cases[] = {
        {"capital O of x-height between small letters", "nOn", 1, 80, false, "non"},
        {"undecided O in a word of capitals", "NON", -1, -1, true, "NON"},
        {"stray capital in a small word", "worDs", -1, -1, false, "words"},
        {"one small letter among capitals", "ABcDE", -1, -1, true, "ABCDE"},
        {"small c after a capital M", "McDONALD", -1, -1, true, "McDONALD"},
        {"S of x-height first in a small word", "Sun", 0, 80, false, "sun"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Text(c.text);
        if (c.at >= 0) {
            GlyphRecord* g = w->first_glyph;
            for (int i = 0; i < c.at; ++i) {
                g = g->next;
            }
            // The glyph's top is changed and its bottom kept, so it still stands on the baseline.
            g->rect.top = static_cast<int16_t>(c.top);
        }
        WordWorkBuffer* b = Buffer(w, 30, 20);
        // The caps flag is given by the test, not found by the rules, and Buffer has just cleared
        // the flags, so it must be set after that call.
        if (c.caps) {
            b->flags |= kWorkCaps;
        }
        WordCharRulesApply(b, context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, MarkRulesCutLongHyphensAndMarkJoins) {
    WordRecord* prev = Text("well");
    // The hyphen is built as a bare box, so its baseline has to be supplied: its top is at 88 and
    // the letters stand on 100, which gives an offset of 12.
    WordRecord* dash = Page().Word(line_);
    Page().Box(dash, '-', x_, 88, 40, 3);
    dash->baseline_offset = static_cast<uint8_t>(100 - dash->rect.top);
    // Never looked at by name; it is there so that the hyphen stands between two words on the
    // line.
    WordRecord* next = Text("done");
    WordWorkBuffer* b = Buffer(dash, 30, 20, prev);
    WordCharRulesApply(b, context_, dash);
    EXPECT_EQ(WordString(dash), "--") << "a 40-pixel hyphen in a word of cap height 30";
    EXPECT_EQ(dash->join_field & kJoinFirstMask, 8);
    // The first and the last kind share one field, the last in the next four bits, hence the shift
    // before the comparison.
    EXPECT_EQ((dash->join_field & kJoinLastMask) >> 4, 6);
    (void)next;
    // Join kinds of brackets, slashes and digits; digit metrics gathered.
    WordRecord* paren = Text("(ab");
    b = Buffer(paren, 30, 20, prev);
    WordCharRulesApply(b, context_, paren);
    EXPECT_EQ(paren->join_field & kJoinFirstMask, 4);
    WordRecord* number = Text("1234");
    // Another word follows the number on the line before its marks are set.
    Text("x");
    b = Buffer(number, 30, 20, prev);
    WordCharRulesApply(b, context_, number);
    EXPECT_EQ(number->join_field & kJoinFirstMask, 1);
    EXPECT_EQ((number->join_field & kJoinLastMask) >> 4, 7);
    // The metrics are reached through a pointer, so the test has to stop here if none were
    // gathered.
    ASSERT_NE(context_->digit_metrics, nullptr);
    EXPECT_EQ(context_->digit_metrics->count, 3) << "digits other than 1";
    // 2, 3 and 4 stand side by side and make two pairs; the 1 counts in neither figure.
    EXPECT_EQ(context_->digit_metrics->pairs, 2);
    WordRecord* colon = Text(":");
    b = Buffer(colon, 30, 20, prev);
    WordCharRulesApply(b, context_, colon);
    // A word of a single mark is described in the top four bits, apart from the kinds of its first
    // and last character.
    EXPECT_EQ(colon->join_field & kJoinOneMask, kJoinOneColon);
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, AColonReadAsADottedLetterBecomesAColon) {
    // Two equal squares of 5 rows with 7 empty rows between, 17 rows in all. The real i below has
    // a 3-row dot, a gap of 2 and a 15-row stem, so its lower part is far taller than the upper.
    const std::vector<std::string> colon = {"#####", "#####", "#####", "#####", "#####",
                                            "     ", "     ", "     ", "     ", "     ",
                                            "     ", "     ", "#####", "#####", "#####",
                                            "#####", "#####"};
    std::vector<std::string> i = {"####", "####", "####", "    ", "    "};
    for (int r = 0; r < 15; ++r) {
        i.push_back("####");
    }
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        const char* want;
    };
    const Case cases[] = {{"read i", 'i', &colon, "18:"},
                          {"read r", 'r', &colon, "18:"},
                          {"read d after a figure", 'd', &colon, "18:"},
                          {"a real i", 'i', &i, "18i"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter("18", c.code, *c.art, 100), c.want);
    }
    // The same drawing read as d is a colon after "18" and stays a d here, so for this reading it
    // is the figure before it that counts.
    EXPECT_EQ(RulesOnGlyphAfter("ti", 'd', colon, 100), "tid") << "a d after letters stays";
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, AFourOfAnUnseenFaceAmongFiguresIsReadSo) {
    // Caladea's open 4 rejected or read 'a' after a 2 of its height (30 over
    // the baseline at 100); after a letter, or a real a, it stays.
    const std::vector<std::string> a_letter(28, "###         ### ");
    struct Case {
        const char* name;
        const char* before;
        uint8_t code;
        const std::vector<std::string>* art;
        const char* want;
    };
    // The drawing and the height are the same in the first three cases. Reject and a both become 4
    // after the figure 2, and the third shows that the letter b before it is enough to keep the a.
    const Case cases[] = {{"rejected", "2", kCodeReject, &OpenFourArt(), "24"},
                          {"read a", "2", 'a', &OpenFourArt(), "24"},
                          {"after a letter", "b", 'a', &OpenFourArt(), "ba"},
                          {"no 4's shape", "2", 'a', &a_letter, "2a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter(c.before, c.code, *c.art, 100), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ASignReadAsASmallLetterBeforeAFigureIsTheSign) {
    // '#' of "#14" read 'e' with '#' among its readings: as tall as the 1
    // beside it, it is the '#'; at the x-height, or without a sign to take,
    // the e stays.
    struct Case {
        const char* name;
        bool tall;
        std::vector<uint8_t> alts;
        const char* want;
    };
    // A sign is not invented: height alone is not enough, and neither is the reading alone. The
    // first list also holds the reject code, which must not be taken in place of the sign.
    const Case cases[] = {{"tall, # among its readings", true, {'e', '#', kCodeReject}, "#14"},
                          {"at the x-height", false, {'e', '#'}, "e14"},
                          {"no sign to take", true, {'e', 'c'}, "e14"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Word(line_);
        // From 70 the box is 30 high like the figures beside it, from 80 it is 20 high like a
        // small letter.
        const int top = c.tall ? 70 : 80;
        GlyphRecord* e = Page().Box(w, 'e', x_, top, 20, 100 - top);
        Page().Box(w, '1', x_ + 24, 70, 12, 30);
        Page().Box(w, '4', x_ + 40, 70, 20, 30);
        x_ += 100;
        w->high_size = 30;
        w->low_size = 20;
        // The word is made of boxes and gets its heights and baseline by hand. The figures start
        // at 70, so the offset is 30 in every case, whether the e is tall or not.
        w->baseline_offset = static_cast<uint8_t>(100 - w->rect.top);
        Page().Alts(e, c.alts);
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, AQuestionMarkReadAsASevenAfterAFigureIsReadSo) {
    // "1?" read "17" with '?' among the readings: the dot standing apart
    // under the hook makes it a question mark; a 7 of one stroke, a 7 inside
    // a figure, or one without the reading stays.
    std::vector<std::string> question = {
        " ######### ", "##       ##", "         ##", "         ##", "        ## ", "       ##  ",
        "      ##   ", "     ##    ", "     ##    ", "     ##    ", "     ##    ", "     ##    ",
        "           ", "           ", "           ", "     ##    ", "     ##    ", "     ##    "};
    // Filling the three empty rows joins the hook and the dot into one stroke; the rest of the
    // drawing is the same, so the gap is the sole difference.
    std::vector<std::string> seven = question;
    for (int r = 12; r < 15; ++r) {
        seven[r] = "     ##    ";
    }
    // A 7 of broken print: its bar, its stroke cut above a stub as small as
    // a dot.
    const std::vector<std::string> broken_seven = {
        "###########", "###########", "         ##", "        ## ", "        ## ", "       ##  ",
        "       ##  ", "      ##   ", "      ##   ", "     ##    ", "     ##    ", "     ##    ",
        "           ", "           ", "           ", "    ##     ", "    ##     ", "    ##     "};
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        const std::vector<std::string>* art;
        std::vector<uint8_t> alts;
        const char* want;
    };
    // A closing bracket may follow the sign, a further figure may not. The last three cases keep
    // the drawing that is accepted in the first and take away one condition at a time: the right
    // alternate, the alternates altogether, the figure before it.
    const Case cases[] = {{"dot apart", "1", "", &question, {'7', '?'}, "1?"},
                          {"dot apart, closing sign", "1", ")", &question, {'7', '?'}, "1?)"},
                          {"one stroke", "1", "", &seven, {'7', '?'}, "17"},
                          {"a broken 7", "1", "", &broken_seven, {'7', '?'}, "17"},
                          {"inside a figure", "1", "5", &question, {'7', '?'}, "175"},
                          {"no such reading", "1", "", &question, {'7', '1'}, "17"},
                          {"readings not kept", "1", "", &question, {}, "17"},
                          {"after a letter", "a", "", &question, {'7', '?'}, "a7"}};
    // Builds the word in reading order, as glyphs are appended: the text before, the drawn 7, then
    // plain boxes for what follows.
    auto word_of = [&](const Case& c) {
        WordRecord* w = Text(c.before);
        GlyphRecord* g = Page().Glyph(w, '7', x_, 100 - static_cast<int>(c.art->size()), *c.art);
        x_ += 40;
        Page().Alts(g, c.alts);
        for (const char* p = c.after; *p != 0; ++p) {
            Page().Box(w, static_cast<uint8_t>(*p), x_, 70, 10, 30);
            x_ += 16;
        }
        x_ += 40;
        return w;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = word_of(c);
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, TwoBarsStandingAloneAreAnEqualsSign) {
    // A heavy face's '=' read 'c', 'a' or rejected as a word of its own; a c
    // broken into two arcs, a colon's narrow dots, or two bars inside a word
    // stay.
    const std::vector<std::string> equals = {
        " ###################### ", "########################", "########################",
        "########################", " ###################### ", "                        ",
        "                        ", "                        ", "                        ",
        " ###################### ", "########################", "########################",
        "########################", " ###################### "};
    // Has the same width and height as the equals sign and an empty band in the middle too, but
    // its halves are thin arcs instead of filled bars.
    const std::vector<std::string> broken_c = {
        "     ##############     ", "   ###          ####    ", "  ##              ##    ",
        " ##                     ", "                        ", "                        ",
        "                        ", "                        ", "                        ",
        " ##                     ", " ###                    ", "  ###            ###    ",
        "   #################    ", "     ############       "};
    // Two solid pieces one above the other as well, but 4 columns wide and 3 rows high, so they
    // are dots and not bars.
    const std::vector<std::string> colon = {"####", "####", "####", "    ", "    ",
                                            "    ", "####", "####", "####"};
    const std::string reject(1, static_cast<char>(kCodeReject));
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        bool alone;
        std::string want;
    };
    const Case cases[] = {{"read c", 'c', &equals, true, "="},
                          {"read a", 'a', &equals, true, "="},
                          {"rejected", kCodeReject, &equals, true, "="},
                          {"a broken c", 'c', &broken_c, true, "c"},
                          {"a colon read a", 'a', &colon, true, "a"},
                          {"inside a word", 'c', &equals, false, "acb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case inside a word puts an a before the drawing and a b after it; otherwise the
        // drawing is the one glyph of a new word.
        WordRecord* w = c.alone ? Page().Word(line_) : Text("a");
        Page().Glyph(w, c.code, x_, 80, *c.art);
        x_ += 40;
        if (!c.alone) {
            Page().Box(w, 'b', x_, 70, 10, 30);
            x_ += 16;
        }
        x_ += 40;
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, AThreeOfAnUnseenFaceReadAsAnSIsReadSo) {
    // Caladea's 3 read 'S' after a 2 of its height; after a letter it stays.
    // Alone, it is a 3 after an equals sign, not after a word.
    EXPECT_EQ(RulesOnGlyphAfter("2", 'S', CurledThreeArt(), 100), "23");
    EXPECT_EQ(RulesOnGlyphAfter("b", 'S', CurledThreeArt(), 100), "bS");
    for (const char* before : {"=", "word"}) {
        WordRecord* prev = Text(before);
        WordRecord* w = Page().Word(line_);
        Page().Glyph(w, 'S', x_, 100 - static_cast<int>(CurledThreeArt().size()), CurledThreeArt());
        x_ += 40;
        // The S is alone in its word, so its surroundings come from the previous word handed over
        // in the buffer; without it the two cases could not be told apart.
        WordCharRulesApply(Buffer(w, 30, 20, prev), context_, w);
        EXPECT_EQ(WordString(w), std::string(before) == "=" ? "3" : "S") << before;
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, AFlatBarReadAsALetterIsADash) {
    // The long dash of "report—long" read 's': a bar in the body of the
    // line (x-height 20 over the baseline at 100). Resting on the baseline,
    // above the x-height, or a thick block, it stays.
    const std::vector<std::string> bar(3, std::string(24, '#'));
    const std::vector<std::string> block(9, std::string(24, '#'));
    struct Case {
        const char* name;
        const std::vector<std::string>* art;
        int bottom;
        const char* want;
    };
    // The bar is 3 rows high. With its bottom at 90 it spans 87 to 90, inside the body between 80
    // and 100; at 100 it rests on the baseline, and at 79 it lies wholly above the x-height. The
    // block spans 85 to 94, inside the body too, but its 9 rows are too thick for a dash.
    const Case cases[] = {{"in the body", &bar, 90, "report-"},
                          {"on the baseline", &bar, 100, "reports"},
                          {"above the x-height", &bar, 79, "reports"},
                          {"a block", &block, 94, "reports"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter("report", 's', *c.art, c.bottom), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ABracketReadAsABarLetterBecomesABracket) {
    // The bracket has two arms 8 columns wide and a stem of 24 rows at their right end. sans_l is
    // the stem alone, for the cases where a letter really is a bar.
    std::vector<std::string> bracket = {"########"};
    std::vector<std::string> sans_l;
    for (int r = 0; r < 24; ++r) {
        bracket.push_back("     ###");
        sans_l.push_back("###");
    }
    bracket.push_back("########");
    // A monospaced face's bracket whose lower arm ends in a hook of a pixel;
    // an l with a speck stuck under its foot is no bracket.
    std::vector<std::string> hooked = bracket;
    // The pixel hangs from the end of the arm and adds a 27th row, so a test that asks for the arm
    // in the very last row would miss this bracket.
    hooked.push_back(" #      ");
    std::vector<std::string> specked = bracket;
    specked.push_back("###     ");
    const std::string reject = "ok" + std::string(1, static_cast<char>(kCodeReject));
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        int bottom;  // of the glyph; the letters before it end at 100
        std::string want;
    };
    // A bracket is known by its arms and by hanging under the baseline, and either alone is not
    // enough: the same bracket drawn at 100 stays an l, and so does the plain stem drawn down to
    // 106. Hooked and specked art ends at 107 so that its top stays at 80.
    const Case cases[] = {{"read l", 'l', &bracket, 106, "ok]"},
                          {"read I", 'I', &bracket, 106, "ok]"},
                          {"rejected", kCodeReject, &bracket, 106, "ok]"},
                          {"hooked", 'I', &hooked, 107, "ok]"},
                          {"a speck under it", 'l', &specked, 107, "okl"},
                          {"on the baseline", 'l', &bracket, 100, "okl"},
                          {"a plain l under the baseline", 'l', &sans_l, 106, "okl"},
                          {"a rejected plain l", kCodeReject, &sans_l, 106, reject}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter("ok", c.code, *c.art, c.bottom), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, TwoSlantedStrokesHoldingAWordAreABracketPair) {
    // A solidus of 30 rows slanting over 10 columns, and the same stroke
    // with square arms at its ends.
    std::vector<std::string> slash;
    for (int r = 0; r < 30; ++r) {
        std::string row(14, ' ');
        // The stroke is 2 columns wide and moves from column 11 in the top row to column 1 in row
        // 29.
        const int x = 11 - r * 10 / 29;
        row[x] = row[x + 1] = '#';
        slash.push_back(row);
    }
    // The arms replace the first and last rows, so the height stays 30 and the slant between them
    // is unchanged.
    std::vector<std::string> armed = slash;
    armed.front() = " ############ ";
    armed.back() = " ############ ";
    struct Case {
        const char* text;
        bool arms;
        const char* want;
    };
    // A pair needs exactly two strokes with something between them, and after the second nothing
    // or a punctuation mark. "12/05/2020" and "/x/y" go on with a figure or a letter, "1/2/3/" has
    // three strokes, and "//" holds nothing. The arms choose between square and round brackets, as
    // the two lines with "/OK/!" show.
    const Case cases[] = {
        {"/740/", false, "(740)"},   {"4/b/,", false, "4(b),"}, {"/OK/!", true, "[OK]!"},
        {"/OK/!", false, "(OK)!"},   {"3/4", false, "3/4"},     {"12/05/2020", false, "12/05/2020"},
        {"1/2/3/", false, "1/2/3/"}, {"//", false, "//"},       {"/x/y", false, "/x/y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WordRecord* w = Page().Word(line_);
        for (const char* p = c.text; *p != 0; ++p) {
            const auto code = static_cast<uint8_t>(*p);
            if (code == '/') {
                // Drawn from 74 the strokes reach down to 104, four rows under the baseline the
                // other glyphs stand on.
                Page().Glyph(w, code, x_, 74, c.arms ? armed : slash);
            } else {
                Page().Box(w, code, x_, IsSmall(code) ? 80 : 70, 10, IsSmall(code) ? 20 : 30);
            }
            x_ += 16;
        }
        x_ += 40;
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ARaisedBlotOfSpokesBecomesAnAsterisk) {
    // Five spokes from a common middle, 11 rows high. The ring below is of similar size and raised
    // just as high, so height alone does not make an asterisk.
    const std::vector<std::string> star = {"     ###     ", "     ###     ", "     ###     ",
                                           "#    ###    #", "####  #  ####", "  #########  ",
                                           "    #####    ", "   ### ###   ", "  ###   ###  ",
                                           "  ##     ##  ", " ##       ## "};
    const std::vector<std::string> ring = {"   #####   ", "  ##   ##  ", " ##     ## ",
                                           "##       ##", "##       ##", "##       ##",
                                           " ##     ## ", "  ##   ##  ", "   #####   "};
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        int bottom;  // of the glyph; the letters before it end at 100
        const char* want;
    };
    // With its bottom at 90 the star spans 79 to 90, clear of the baseline by 10 rows. The same
    // star read e but standing on 100 is left as a letter.
    const Case cases[] = {{"a rejected asterisk", 127, &star, 90, "ab*"},
                          {"an asterisk read e", 'e', &star, 90, "ab*"},
                          {"on the baseline", 'e', &star, 100, "abe"},
                          {"a raised ring", 'o', &ring, 90, "abo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter("ab", c.code, *c.art, c.bottom), c.want);
    }
    // Set apart as a word of its own, it is measured on the word it follows
    // when it stands close after it.
    for (const int gap : {3, 30}) {
        SCOPED_TRACE(gap);
        WordRecord* before = Text("ab");
        // The star's own word has no letter to measure a baseline from, so the word before it must
        // have one by the time the rules run.
        WordBaselineMeasure(&Page().page, before);
        WordRecord* w = Page().Word(line_);
        Page().Glyph(w, 127, WordLastGlyph(before)->rect.right + gap, 90 - 11, star);
        WordCharRulesApply(Buffer(w, 30, 20, before), context_, w);
        // At 3 columns the star belongs to the word before it and is judged by that word's
        // baseline; at 30 it is too far off and keeps its reading.
        EXPECT_EQ(GlyphCode(w->first_glyph) == '*', gap == 3);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ACrossStandingClearOfTheFiguresBesideItIsATimesSign) {
    const std::vector<std::string> cross = {"##       ##", " ##     ## ", "  ##   ##  ",
                                            "   ## ##   ", "    ###    ", "   ## ##   ",
                                            "  ##   ##  ", " ##     ## ", "##       ##"};
    const std::vector<std::string> ring = {"   #####   ", "  ##   ##  ", " ##     ## ",
                                           "##       ##", "##       ##", "##       ##",
                                           " ##     ## ", "  ##   ##  ", "   #####   "};
    const std::string times(1, static_cast<char>(158));
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        int bottom;  // of the glyph; the words beside it end at 100, their figures start at 70
        const char* before;
        const char* after;
        std::string want;
    };
    // The cross is 9 rows high. At 94 it spans 85 to 94, over the baseline and under the figures'
    // tops at 70; at 100 it stands on the line as a letter x would, and at 79 it reaches up to 70.
    // Reading it x, s or as a reject makes no difference, but words in place of figures do.
    const Case cases[] = {{"read x", 'x', &cross, 94, "12", "2", times},
                          {"rejected", 127, &cross, 94, "12", "2", times},
                          {"read s after a figure", 's', &cross, 94, "3", "=", times},
                          {"on the baseline: a letter x", 'x', &cross, 100, "12", "2", "x"},
                          {"reaching the figures' tops", 'x', &cross, 79, "12", "2", "x"},
                          {"between words", 'x', &cross, 94, "ab", "cd", "x"},
                          {"a raised ring", 'o', &ring, 94, "12", "2", "o"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* before = Text(c.before);
        WordRecord* w = Page().Word(line_);
        Page().Glyph(w, c.code, x_, c.bottom - static_cast<int>(c.art->size()), *c.art);
        x_ += 40;
        // Both neighbours have to stand on the line before the rules run. The word before is also
        // passed in the buffer, while this one can be found through the line alone.
        Text(c.after);
        WordCharRulesApply(Buffer(w, 30, 20, before), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ALonePilcrowIsReadSo) {
    std::vector<std::string> pilcrow = {"  ##########", " ###########", "#######  ## ",
                                        "#######  ## ", "#######  ## ", "#######  ## ",
                                        " ######  ## ", "  #####  ## "};
    // 8 rows with the filled bowl and 12 with the two stems make 20, so the mark spans 80 to 100.
    pilcrow.insert(pilcrow.end(), 12, "     ##  ## ");
    const std::string mark(1, static_cast<char>(244));
    struct Case {
        const char* name;
        uint8_t code;
        bool alone;  // a word of its own, or the last glyph of "ab"
        std::string want;
    };
    // The drawing is the same each time. A reading as a letter or a reject gives way to the mark,
    // a reading as a figure does not, and inside a word the letter stays too.
    const Case cases[] = {{"rejected", 127, true, mark},
                          {"read g", 'g', true, mark},
                          {"read 2: a figure stays", '2', true, "2"},
                          {"inside a word", 'g', false, "abg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = c.alone ? Page().Word(line_) : Text("ab");
        Page().Glyph(w, c.code, x_, 100 - static_cast<int>(pilcrow.size()), pilcrow);
        x_ += 40;
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ALoneSectionSignBeforeAFigureIsReadSo) {
    const std::vector<std::string>& section = SectionArt();
    std::vector<std::string> tall;  // as high as the figure, and a little more
    for (const std::string& row : section) {
        // Each row is doubled and the width left alone, which brings the small drawing up to the
        // height of a figure.
        tall.insert(tall.end(), 2, row);
    }
    const std::string mark(1, static_cast<char>(245));
    struct Case {
        const char* name;
        uint8_t code;
        int top;  // the figure after it spans 70 to 100
        const char* after;
        std::string want;
    };
    // Positions are given by the top here. Starting at 70 or 72 the drawing lines up with the
    // figure's top; at 80 it starts 10 rows lower, as a small letter does, and the g stays though
    // a figure follows.
    const Case cases[] = {{"read S", 'S', 70, "4", mark},
                          {"rejected", 127, 72, "4", mark},
                          {"before a word", 'S', 70, "ab", "S"},
                          {"low: a g", 'g', 80, "4", "g"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Word(line_);
        Page().Glyph(w, c.code, x_, c.top, tall);
        x_ += 40;
        Text(c.after);
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    // Before a 4 of an unseen face still read 'a' ("§ 4(b)").
    WordRecord* w = Page().Word(line_);
    Page().Glyph(w, 'S', x_, 72, tall);
    x_ += 40;
    // The rules are run on the first word alone, so the 4 still carries its wrong reading at that
    // moment, as it would when words are handled in reading order. The sign has to be settled by
    // the drawing of the next glyph and not by its code.
    WordRecord* four = Page().Word(line_);
    Page().Glyph(four, 'a', x_, 100 - static_cast<int>(OpenFourArt().size()), OpenFourArt());
    x_ += 40;
    WordCharRulesApply(Buffer(w, 30, 20), context_, w);
    EXPECT_EQ(WordString(w), mark);
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, APercentSignOnAFlatFootAfterAFigureIsAHalf) {
    const std::vector<std::string>& half = HalfArt();
    const std::vector<std::string>& percent = PercentArt();
    const std::string halved = std::string(1, static_cast<char>(171));
    const std::string reject = std::string(1, static_cast<char>(kCodeReject));
    struct Case {
        const char* name;
        const char* figure;
        uint8_t code;
        const std::vector<std::string>* art;
        std::string want;
    };
    // The first two cases differ in the reading alone, the third in the drawing: a true percent
    // sign stays although it follows a figure. The fourth has the half's drawing but a letter
    // before it, which is enough to keep the %.
    const Case cases[] = {{"a half read %", "1", '%', &half, "1" + halved},
                          {"a half read @", "1", '@', &half, "1" + halved},
                          {"a percent sign", "50", '%', &percent, "50%"},
                          {"after a letter", "a", '%', &half, "a%"},
                          // Rejected, it is a half only after a number of one
                          // or two digits: inside a longer figure it is more
                          // likely a digit.
                          {"a rejected half", "12", kCodeReject, &half, "12" + halved},
                          {"a reject in a long figure", "154", kCodeReject, &half, "154" + reject}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter(c.figure, c.code, *c.art, 100), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ARingedLetterRisingAboveItsNeighboursIsAnAtSign) {
    // Drawn twice as large: 24 wide, 22 high, over letters 12 high.
    const std::vector<std::string>& small_at = AtArt();
    const std::vector<std::string>& small_e = SmallEArt();
    // Doubles every column and every row, so the shape keeps its proportions.
    auto twice = [](const std::vector<std::string>& art) {
        std::vector<std::string> out;
        for (const std::string& row : art) {
            std::string wide;
            for (char ch : row) {
                wide.append(2, ch);
            }
            out.insert(out.end(), 2, wide);
        }
        return out;
    };
    const std::vector<std::string> at = twice(small_at);
    const std::vector<std::string> e = twice(small_e);
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        int top;  // the letters beside it span 88 to 100
        const char* want;
        uint8_t next = 'b';
        int next_top = 88;
        bool after_a = true;  // an a before it
    };
    // The sign is 22 rows high, so from 78 it ends on the baseline, from 76 two rows above it, and
    // from 74 four rows above, which is a third of the x-height of 12 and too much. From 88 its
    // top is level with the small letters. In the case with a tall s after it, the s is made a
    // capital only beside a ring, so "aes" keeps both of its readings.
    const Case cases[] = {
        {"read e", 'e', &at, 78, "a@b"},
        {"down to the baseline only", 'o', &at, 78, "a@b"},
        {"read as a capital O", 'O', &at, 78, "a@b"},
        {"read S, its foot two pixels over the baseline", 'S', &at, 76, "a@b"},
        {"read s", 's', &at, 78, "a@b"},
        {"read S opening the word", 'S', &at, 78, "Su", 'u', 88, false},
        {"its foot a third of the x-height up", 'e', &at, 74, "aeb"},
        {"no ring: two letters that touch", 'e', &e, 78, "aeb"},
        {"its top on the x-height", 'e', &at, 88, "aeb"},
        {"before a tall letter read as a short one", 'e', &at, 78, "a@S", 's', 78},
        {"no ring before a tall letter read short", 'e', &e, 78, "aes", 's', 78}};
    // The letters are made 12 high to match the x-height given to the rules below; with the
    // default 20 the drawing would hardly rise above them.
    const SynthFont font{.x = 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = c.after_a ? Page().Text(line_, "a", x_, font) : Page().Word(line_);
        Page().Glyph(w, c.code, x_ + 20, c.top, *c.art);
        // The neighbour starts 4 columns after the sign, which covers 20 to 44.
        Page().Box(w, c.next, x_ + 48, c.next_top, 14, 100 - c.next_top);
        x_ += 100;
        WordCharRulesApply(Buffer(w, 30, 12), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    // Standing alone, a ring around a letter read as an O is a copyright
    // sign; a plain ring stays an O.
    const std::vector<std::string> ring = twice({"   ######   ", "  ##    ##  ", " ##      ## ",
                                                 "##        ##", "##        ##", "##        ##",
                                                 "##        ##", "##        ##", " ##      ## ",
                                                 "  ##    ##  ", "   ######   "});
    // Both are read O, of like size and in the same place. The letter inside the ring is the one
    // thing that separates them.
    for (const auto* art : {&at, &ring}) {
        WordRecord* w = Page().Word(line_);
        Page().Glyph(w, 'O', x_, 78, *art);
        x_ += 40;
        WordCharRulesApply(Buffer(w, 30, 12), context_, w);
        EXPECT_EQ(WordString(w), art == &at ? std::string(1, static_cast<char>(184)) : "O");
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, APerMilleSignCutInTwoBecomesOneIllegibleGlyph) {
    // "5%" in the synthetic font: the percent sign spans 80 to 100 and ends
    // at x 131; a ring 8 high follows it.
    const std::vector<std::string> ring = {" #### ", "##  ##", "##  ##", "##  ##",
                                           "##  ##", "##  ##", "##  ##", " #### "};
    const std::string illegible(1, static_cast<char>(kCodeReject));
    struct Case {
        const char* name;
        uint8_t code;  // the ring's reading
        int top;
        const char* after;  // a glyph after the ring, or none
        std::string want;
    };
    // The ring is 8 rows high: from 92 it stands on the baseline like the lower ring of the
    // percent sign, from 80 it is raised and remains a degree sign. When the two are joined, the
    // percent sign and the ring become one reject; a question mark after them is kept, whereas a
    // letter after them shows that the o begins a word.
    const Case cases[] = {
        {"read as a degree sign", 248, 92, "", "5" + illegible},
        {"read o, a question mark after", 'o', 92, "?", "5" + illegible + "?"},
        {"raised: a degree sign", 248, 80, "", "5%\xF8"},
        {"a letter after it", 'o', 92, "f", "5%of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drawn at a fixed x, since the ring at 133 and the glyph at 142 are placed by the percent
        // sign's right edge at 131.
        WordRecord* w = Page().Text(line_, "5%", 100);
        Page().Glyph(w, c.code, 133, c.top, ring);
        if (*c.after != 0) {
            Page().Box(w, static_cast<uint8_t>(*c.after), 142, 70, 8, 30);
        }
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ADotOverAHangingCommaAfterAFigureIsASemicolon) {
    // The figures span 70 to 100; the glyph ends at 104.
    std::vector<std::string> semicolon = {" ### ", "#####", "#####", " ### "};
    // 4 rows of dot, 12 empty and 8 of comma make 24, so the glyph starts at 80 and the comma at
    // 96, just above the baseline it hangs from.
    semicolon.insert(semicolon.end(), 12, "     ");
    for (const char* row : {" ### ", "#####", "#####", " ####", "  ###", "  ## ", " ##  ", "##   "}) {
        semicolon.push_back(row);
    }
    // A j: the dot, and a stem from the x-height down.
    std::vector<std::string> j = {"  ###", "  ###", "  ###", "     "};
    // Also 24 rows with a dot on top, but the stem begins after a single empty row, at 84, and
    // runs on under the baseline.
    j.insert(j.end(), 16, "  ###");
    for (const char* row : {"  ## ", " ##  ", "##   ", "#    "}) {
        j.push_back(row);
    }
    struct Case {
        const char* name;
        const char* before;
        uint8_t code;
        const std::vector<std::string>* art;
        const char* want;
    };
    // The semicolon is accepted whether it was read as a figure or a letter, as long as a figure
    // comes before it. The j is put after a figure too, so only its shape can save it.
    const Case cases[] = {{"read 4", "2001", '4', &semicolon, "2001;"},
                          {"read g", "2001", 'g', &semicolon, "2001;"},
                          {"after a letter", "ab", 'g', &semicolon, "abg"},
                          {"a j's stem starts at the x-height", "2001", 'j', &j, "2001j"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter(c.before, c.code, *c.art, 104), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, AGraveAccentReadAsAnApostropheBecomesAGrave) {
    const std::vector<std::string> grave = {"#####     ", " #####    ", "  ####    ", "  #####   ",
                                            "   ####   ", "    ####  ", "     #### "};
    const std::vector<std::string> apostrophe = {" #### ", " #### ", " #### ", " #### ",
                                                 "  ### ", "  ### ", "  ##  "};
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        const char* want;
    };
    // With 7 rows and a bottom at 77 the marks start at 70, level with the capitals. The last case
    // makes sure that a mark already read right is not changed back.
    const Case cases[] = {{"grave read as apostrophe", '\'', &grave, "a`"},
                          {"real apostrophe", '\'', &apostrophe, "a'"},
                          {"grave read right", '`', &grave, "a`"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RulesOnGlyphAfter("a", c.code, *c.art, 77), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, ARaisedMarkOpeningItsWordReadAsACommaIsAGraveWhenItLeans) {
    // A short grave, as wide as high: the classifier ties it with the
    // apostrophe and the comma and may hand out the comma first.
    const std::vector<std::string> grave = {"#####    ", " #####   ", "  ####   ",
                                            "   ####  ", "    #### ", "     ####"};
    const std::vector<std::string> apostrophe = {" #### ", " #### ", " #### ",
                                                 "  ### ", "  ### ", "  ##  "};
    // The word's letters would stand on row 100 with an x-height of 20: a
    // mark ending on row 76 stands where a quote does, one ending on 104
    // hangs where a comma does.
    struct Case {
        const char* name;
        const std::vector<std::string>* art;
        int bottom;
        bool grave;
    };
    // Of the three conditions, the opening place is the same in all cases; the second case lacks
    // the lean and the third the height. From 98 to 104 a leaning mark is a comma, whatever its
    // shape.
    const Case cases[] = {{"raised and leaning right", &grave, 76, true},
                          {"raised and upright: a quote", &apostrophe, 76, false},
                          {"leaning right where a comma hangs", &grave, 104, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Word(line_);
        Page().Glyph(w, ',', x_, c.bottom - static_cast<int>(c.art->size()), *c.art);
        // A full stop after the mark makes the mark the first of two glyphs, with no letter in the
        // word to judge by.
        Page().Box(w, '.', x_ + 20, 96, 4, 4);
        x_ += 60;
        w->high_size = 30;
        w->low_size = 20;
        // The offset depends on the higher of the two glyphs: for a raised mark the top is 70 and
        // the offset 30, for the hanging one the stop's top of 96 gives 4.
        w->baseline_offset = static_cast<uint8_t>(100 - w->rect.top);
        WordCharRulesApply(Buffer(w, 30, 20), context_, w);
        EXPECT_EQ(GlyphCode(w->first_glyph) == '`', c.grave) << WordString(w);
        // The mark is to be read anew, not merged with the stop.
        EXPECT_EQ(w->glyph_count, 2);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, TheAccentDrawnOverALetterDecidesItsAccent) {
    const std::vector<std::string>& e = SmallEArt();
    // Puts two empty rows between the mark and the e, so the accent is a piece of its own.
    const auto accented = [&e](std::vector<std::string> mark) {
        mark.push_back("            ");
        mark.push_back("            ");
        mark.insert(mark.end(), e.begin(), e.end());
        return mark;
    };
    const std::vector<std::string> acute =
        accented({"       ###  ", "      ###   ", "     ###    ", "    ###     "});
    const std::vector<std::string> circumflex =
        accented({"     ##     ", "    ####    ", "   ##  ##   ", "  ##    ##  "});
    const std::vector<std::string> diaeresis = accented(std::vector<std::string>(3, "  ###  ###  "));
    const std::vector<std::string> dot = accented(std::vector<std::string>(3, "     ###    "));
    // The stroke right of the body, over none of its columns.
    std::vector<std::string> aside = {"               ###", "              ### ",
                                      "             ###  ", "            ###   ",
                                      std::string(18, ' '), std::string(18, ' ')};
    // The body is padded by 6 columns on the right, exactly those the stroke occupies above it.
    for (const std::string& row : e) {
        aside.push_back(row + std::string(6, ' '));
    }
    // A stroke over a low bowl, the two together as high as the small
    // letters: the arch of an 'a' come apart inside its body.
    std::vector<std::string> arch = {"       ###  ", "      ###   ", "     ###    ", "            "};
    // Takes the last 7 rows of the e as the bowl. With the 4 rows above it the glyph is no higher
    // than a small letter, so its stroke lies where no accent can be.
    arch.insert(arch.end(), e.end() - 7, e.end());
    struct Case {
        const char* name;
        uint8_t code;
        const std::vector<std::string>* art;
        std::vector<uint8_t> alts;
        uint8_t want;
    };
    // A letter that already has an accent follows the drawing without needing an alternate, as 137
    // becoming 130 shows; where alternates are given, the one with the drawn accent is taken, here
    // 129 and not 150. A plain letter takes a clear stroke or circumflex on its own, but two dots
    // only by an alternate, since they may be blots. An i is stricter still: its own dot can look
    // like a stroke, so an acute over it is ignored.
    const Case cases[] = {
        {"e diaeresis with an acute drawn", 137, &acute, {}, 130},
        {"a circumflex with an acute drawn", 131, &acute, {}, 160},
        {"u diaeresis with a circumflex drawn", 129, &circumflex, {}, 150},
        {"n tilde with a diaeresis drawn takes its u diaeresis alternate", 164, &diaeresis,
         {129, 150}, 129},
        {"e acute drawn as read", 130, &acute, {}, 130},
        {"a lone dot names no accent", 161, &dot, {}, 161},
        {"a plain letter takes its alternate with the accent drawn", 'e', &acute, {'o', 130},
         130},
        {"a plain letter without such an alternate takes the stroke over its body", 'e', &acute,
         {137}, 130},
        {"a plain letter without alternates takes a circumflex drawn", 'u', &circumflex, {}, 150},
        {"blots over a plain letter without such an alternate are left alone", 'e', &diaeresis,
         {}, 'e'},
        {"a stroke beside the body is left alone", 'e', &aside, {}, 'e'},
        {"a stroke below the x-height line is left alone", 'a', &arch, {}, 'a'},
        {"an i under two dots takes its i diaeresis alternate", 'i', &diaeresis, {139}, 139},
        {"an i under two dots without that alternate is left alone", 'i', &diaeresis, {}, 'i'},
        {"an i's slanted dot is no acute", 'i', &acute, {161}, 'i'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Text("a");
        const std::vector<std::string>& art = *c.art;
        GlyphRecord* g = Page().Glyph(w, c.code, x_, 100 - static_cast<int>(art.size()), art);
        // An empty list leaves the glyph without alternates, which is a case of its own here.
        if (!c.alts.empty()) {
            Page().Alts(g, c.alts);
        }
        x_ += 40;
        // The e's body is as high as the small letters, its accent as high
        // as the capitals.
        WordWorkBuffer* b = Buffer(w, 17, static_cast<int>(e.size()));
        WordCharRulesApply(b, context_, w);
        // The codes lie above 127, where a plain char may be negative, so the character is made
        // unsigned before it is compared.
        EXPECT_EQ(static_cast<uint8_t>(WordString(w).back()), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, DotsOfAnIDiaeresisCutOffAsMarksJoinTheI) {
    // Letters end at 100 with an x-height of 20; the dots stand on rows
    // 70-73, the stem on rows 78-99.
    const std::vector<std::string> dot(4, "####");
    const std::vector<std::string> tall(10, "####");
    const std::vector<std::string> stem(22, "####");
    std::vector<std::string> i_right_dot(4, "    ####");
    // resize adds rows at the end: 4 empty ones after the dot, then 22 of stem up to row 30. Drawn
    // from 70 the stem covers the same rows as the bare stem drawn from 78.
    i_right_dot.resize(8, "        ");
    i_right_dot.resize(30, "  ####  ");
    std::vector<std::string> i_left_dot(4, "####    ");
    i_left_dot.resize(8, "        ");
    i_left_dot.resize(30, "  ####  ");
    struct Piece {
        uint8_t code;
        const std::vector<std::string>* art;
        int dx;   // left, from the word's next free column
        int top;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::string want;  // the word's glyphs after the rules, as far as the i
    };
    // The dot may come before the i, after it, or on both sides of a bare stem, and the i may be
    // read plain or with another accent; each way leaves one glyph. The near misses change one
    // thing at a time: a piece 10 rows high instead of 4, a piece 8 columns farther off, and one
    // starting 6 rows below the i's own dot.
    const Case cases[] = {
        {"dot, then an i with the other dot",
         {{'\'', &dot, 0, 70}, {161, &i_right_dot, 4, 70}},
         "na\x8b"},
        {"an i with one dot, then the other",
         {{'i', &i_left_dot, 0, 70}, {'.', &dot, 8, 70}},
         "na\x8b"},
        {"both dots cut off over a dotless stem",
         {{'\'', &dot, 0, 70}, {'i', &stem, 4, 78}, {'\'', &dot, 8, 70}},
         "na\x8b"},
        {"a tall apostrophe is no dot",
         {{'\'', &tall, 0, 70}, {161, &i_right_dot, 4, 70}},
         "na?\xa1"},
        {"a dot apart from the i",
         {{'\'', &dot, 0, 70}, {161, &i_right_dot, 12, 70}},
         "na?\xa1"},
        {"a dot lower than the i's own",
         {{'\'', &dot, 0, 76}, {161, &i_right_dot, 4, 70}},
         "na?\xa1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Text("na");
        const int x = x_;
        // The pieces are appended in the order in which the recognizer would give them, so the
        // joining has to work with a mark on either side of the i.
        for (const Piece& p : c.pieces) {
            Page().Glyph(w, p.code, x + p.dx, p.top, *p.art);
        }
        x_ += 60;
        WordWorkBuffer* b = Buffer(w, 30, 20);
        WordCharRulesApply(b, context_, w);
        std::string got = WordString(w);
        // Four characters mean that nothing was joined. What the leftover mark reads as is not
        // this test's matter, so it is masked and only the i is compared.
        if (got.size() == 4) {
            got[2] = '?';  // the mark left beside the i, whatever it reads
        }
        EXPECT_EQ(got, c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, QuotesOfAnUnseenFaceReadAsLettersOrRejectsBecomeQuotes) {
    // Letters end at 100 (cap height 30, x-height 20); a quote stands at
    // cap height with its bottom above the middle of the x-height.
    const std::vector<std::string> stroke = {" ### ", "#####", "#####", "#####", " ####",
                                             "  ###", "  ## ", "  ## ", " ##  ", "##   "};
    std::vector<std::string> pair;
    std::vector<std::string> pair_comma;  // a closing quote and the comma under it
    for (const std::string& r : stroke) {
        pair.push_back(r + "  " + r);
        pair_comma.push_back(r + "  " + r);
    }
    // 10 rows of quote, 6 empty and 12 of comma make 28, so with the bottom at 102 the quotes
    // start at 74 as in the other cases and the comma begins at 90.
    for (int r = 0; r < 6; ++r) {
        pair_comma.push_back("            ");
    }
    for (const char* r : {"       #### ", "       #### ", "       #### ", "       #### ",
                          "        ### ", "        ### ", "         ## ", "         ## ",
                          "        ##  ", "        ##  ", "       ##   ", "       #    "}) {
        pair_comma.push_back(r);
    }
    // A bar letter broken in two on the baseline.
    std::vector<std::string> broken_l(26, "###");
    for (int r = 10; r < 16; ++r) {
        broken_l[static_cast<size_t>(r)] = "   ";
    }
    const std::vector<std::string> ring = {" #### ", "##  ##", "#    #", "#    #", "##  ##",
                                           " #### "};
    struct Case {
        const char* name;
        const char* text;
        uint8_t code;
        const std::vector<std::string>* art;
        int bottom;  // of the glyph
        bool before;  // drawn before the word, else after it
        const char* want;
    };
    // A single stroke read e is made a quote before the word but not after it, where the e stays.
    // A ring at the right height stays an o. In the cases with a comma, one glyph turns into two
    // characters.
    const Case cases[] = {
        {"opening quote read e", "Yes", 'e', &pair, 84, true, "\"Yes"},
        {"rejected opening quote", "Yes", 127, &pair, 84, true, "\"Yes"},
        {"stroke of a quote read e", "no", 'e', &stroke, 84, true, "'no"},
        {"closing quote read e", "no", 'e', &stroke, 84, false, "noe"},
        {"opening stroke on the x-height", "no", 'e', &stroke, 94, true, "eno"},
        {"raised ring", "no", 'o', &ring, 84, true, "ono"},
        {"quote and comma read V", "quoted", 'V', &pair_comma, 102, false, "quoted\","},
        {"quote and comma rejected", "quoted", 127, &pair_comma, 102, false, "quoted\","},
        {"broken l on the baseline", "smal", 'l', &broken_l, 100, false, "small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            // The glyph is drawn 14 columns left of the word, so room is made for it first.
            x_ += 20;
            WordRecord* w = Text(c.text);
            // Saved before drawing, because the new glyph can raise the word's top: for "no" from
            // 80 to 74. The baseline offset counts from that top and would then point 6 rows too
            // high.
            const int old_top = w->rect.top;
            GlyphRecord* g = Page().Glyph(w, c.code, w->rect.left - 14,
                                          c.bottom - static_cast<int>(c.art->size()), *c.art);
            // The page builder appends, but this glyph belongs in front, so it is moved from the
            // end of the list to its head. The old last glyph has to be cut off first, or the list
            // would run in a circle.
            GlyphRecord* last = g->prev;
            last->next = nullptr;
            g->prev = nullptr;
            g->next = w->first_glyph;
            w->first_glyph->prev = g;
            w->first_glyph = g;
            WordBaselineKeep(w, old_top);
            WordCharRulesApply(Buffer(w, 30, 20), context_, w);
            EXPECT_EQ(WordString(w), c.want);
        } else {
            EXPECT_EQ(RulesOnGlyphAfter(c.text, c.code, *c.art, c.bottom), c.want);
        }
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(HeightsTest, GlyphGroupsCarryACaseDecisionToTheirOtherPlaces) {
    // The recognizer saw one image as "O" in two words; the case rules make
    // the first a small o between small letters, and the other place follows.
    WordRecord* first = Text("nOn");
    WordRecord* other = Text("xOx");
    GlyphRecord* g = first->first_glyph->next;
    // The first O is cut to the x-height of 20. The O in the other word keeps its full height, so
    // nothing but the group can make that one small.
    g->rect.top = 80;
    g->flags |= kGlyphSplitPiece;
    GlyphRecord* place = other->first_glyph->next;
    // Zeroed, so that the entries after the first are empty places.
    GlyphGroupPlaces places{};
    places.words[0] = other;
    places.glyphs[0] = place;
    GlyphGroup group{nullptr, first, g, &places};
    context_->glyph_groups = &group;
    GlyphGroupsCaseApply(context_);
    EXPECT_EQ(WordString(first), "non");
    EXPECT_EQ(WordString(other), "xox");
    // The flag set above has served its purpose once the group is settled, and it has to be gone
    // from the glyph afterwards.
    EXPECT_EQ(g->flags & kGlyphSplitPiece, 0);
    // The group and its places live on this function's stack, so the context must not keep
    // pointing at them when the fixture is torn down.
    context_->glyph_groups = nullptr;
}

}  // namespace
}  // namespace qel::testing
