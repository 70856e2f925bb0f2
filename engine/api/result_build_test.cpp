// Result building from hand-made recognition pages, through the exports:
// texts with blanks, Windows-1252 characters and illegibles, style runs,
// suspects, initials, margin numbers, region styles and junk blocks.
#include "api/result_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/job_tasks.h"
#include "api/result_pictures.h"
#include "api/result_test_support.h"

namespace qel {
namespace {

using testing::RegionView;
using testing::REPageBuilder;
using testing::TextLineOptions;
using testing::WordOptions;

// Each test lays out blocks, lines and words in a REPageBuilder, hands them to Build and compares
// what the exported getters, or Regions and Texts, then report. Changes to the laid out records
// have to come before Build, because the build reads them once and stores some results back into
// them. Pointers to words and blocks are still read after it, since the recognition page stays
// attached to the page. Tests that must keep earlier regions or look at the records first release
// the page themselves, attach it and call QelPageREGenerate. The tally comparison, the junk test
// and the scale are also checked by direct calls, without a build.
class ResultBuildTest : public testing::ResultTest {};

// The exported line handle is the PageLine pointer itself, so a cast reaches the internal text.
// Tests use this where they need the stored confidence, because the exported getter reports it on
// a coarser scale (a score of 255 comes out as 4).
LineText* TextOf(QelLine line) {
    return LineTextObjectGet(reinterpret_cast<PageLine*>(line));
}

TEST_F(ResultBuildTest, OneLetterPageGivesOneRegionGrownByThreePixels) {
    REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    // The word lies nearer to the page corner than the three pixels a region is grown by, so the
    // growth has to be clipped: a line starting at 1 would give 1 - 3 = -2, which becomes 0.
    b.AddWord(line, {1, 2, 21, 32}, "x");
    ASSERT_EQ(Build(b), 0);
    std::vector<RegionView> regions = Regions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].style, 17);
    ASSERT_EQ(regions[0].lines.size(), 1u);
    EXPECT_EQ(regions[0].lines[0].text, "x");
    const QelRect& l = regions[0].lines[0].rect;
    const QelRect& r = regions[0].rect;
    EXPECT_EQ(r.left, std::max(l.left - 3, 0));
    EXPECT_EQ(r.top, std::max(l.top - 3, 0));
    EXPECT_EQ(r.right, l.right + 3);
    EXPECT_EQ(r.bottom, l.bottom + 3);
    EXPECT_EQ(r.left, 0) << "clipped at the page edge";
    EXPECT_NE(page_->flags & kPageRecognized, 0);
    EXPECT_EQ(page_->recognize_kind, 3);
    EXPECT_EQ(page_->locate_state, 1);
    // The bounds are ordered left, top, right, bottom. With a single region on the page, the
    // page's text box has to equal that region's rectangle.
    EXPECT_EQ(page_->bounds[0], r.left);
    EXPECT_EQ(page_->bounds[2], r.right);
}

// A count of 1, 2 or 3 is written as one blank, while 4 and 5 are written in full. The gap between
// the words is 10 pixels in each case, so only blanks_before can make the difference.
TEST_F(ResultBuildTest, BlanksBeforeAWordAreWrittenAsTheyCount) {
    struct Case {
        uint8_t blanks;
        const char* text;
    } cases[] = {{0, "abcd"},  {1, "ab cd"},    {2, "ab cd"},
                 {3, "ab cd"}, {4, "ab    cd"}, {5, "ab     cd"}};
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    int16_t top = 100;
    for (const Case& c : cases) {
        RELine* line = b.AddLine(block);
        b.AddWord(line, {100, top, 140, static_cast<int16_t>(top + 30)}, "ab");
        WordOptions second;
        second.blanks_before = c.blanks;
        b.AddWord(line, {150, top, 190, static_cast<int16_t>(top + 30)}, "cd", second);
        // Lines are 30 pixels high and 60 apart, so they stay apart and come out in the order of
        // the cases, which the comparison by index below relies on.
        top = static_cast<int16_t>(top + 60);
    }
    ASSERT_EQ(Build(b), 0);
    std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], cases[i].text) << int{cases[i].blanks};
    }
}

TEST_F(ResultBuildTest, CodesAbove127AreWindows1252AndRejectsIllegible) {
    ASSERT_EQ(QelClientIllegibleSet(client_, 105), 0);  // '@'
    REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    // e acute, superscripts 2 and 3, a look-alike class (no character), a
    // code read from its alternates, one without a slot, a control code and a
    // reject.
    const std::string codes = "\x82\xFC\xFD\xB0\xCF\xCF\x05\x7F";
    WordRecord* w = b.AddWord(line, {100, 100, 260, 130}, codes);
    // Glyphs 4 and 5 have the same code, but only glyph 4 gets an alternate. It is therefore read
    // as q and is no suspect, while glyph 5 becomes illegible.
    b.AlternatesSet(REPageBuilder::GlyphAt(w, 4), "q");
    ASSERT_EQ(Build(b), 0);
    QelLine out = QelRgnLineNGet(QelPageRgnNGet(Handle(), 0), 0);
    char text[64] = {};
    ASSERT_EQ(QelLineTextGet(out, text), 8);
    EXPECT_EQ(std::string(text), "\xE9\xB2\xB3@q@@@");
    // Every illegible is a suspect with confidence 255, and only those here.
    ASSERT_EQ(QelLineSuspectTotalGet(out), 4);
    // Position 4 is absent because its alternate supplied a letter. Positions count characters of
    // the line text, which here match the glyph indexes, as one word has no blanks.
    const uint16_t positions[] = {3, 5, 6, 7};
    for (uint16_t i = 0; i < 4; ++i) {
        QelSuspect s = QelLineSuspectNGet(out, i);
        EXPECT_EQ(QelSuspectPositionGet(s), positions[i]);
        EXPECT_EQ(QelSuspectIsIllegible(s), 1);
        // The exported confidence is a grade and not the raw score: the 255 checked on the glyph
        // below is reported as 4.
        EXPECT_EQ(QelSuspectConfidenceGet(s), 4);
    }
    auto* repage = UIPageREPageGet(Handle());
    ASSERT_NE(repage, nullptr);
    EXPECT_EQ(REPageBuilder::GlyphAt(repage->first_block->first_line->first_word, 7)->score, 255);
    EXPECT_EQ(page_->chars_illegible, 4);
}

// A reject that post-processing filled in but left at 255 is written as its
// letter with a suspect that is not illegible, so that saving the page
// (which writes the illegible character over illegible suspects) keeps it.
TEST_F(ResultBuildTest, OnlyARejectIsIllegible) {
    REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    WordOptions o;
    // 0x0080 marks the word as doubtful, which keeps its glyph scores as given. In a word without
    // the flag the build lowers high scores, and the 255 under test would not be certain to
    // survive.
    o.flags = 0x0080;
    o.scores = {0, 255, 255, 0};
    // The literal is split before the e because a hexadecimal escape takes every hex digit that
    // follows; written in one piece, \x7Fe would be a single escape too large for a char.
    b.AddWord(line, {100, 100, 180, 130}, "lv\x7F" "e", o);
    ASSERT_EQ(Build(b), 0);
    QelLine out = QelRgnLineNGet(QelPageRgnNGet(Handle(), 0), 0);
    char text[16] = {};
    ASSERT_EQ(QelLineTextGet(out, text), 4);
    // This test sets no illegible character for the client, and the reject then comes out as a
    // tilde. The v, scored 255 as well, keeps its letter.
    EXPECT_EQ(std::string(text), "lv~e");
    ASSERT_EQ(QelLineSuspectTotalGet(out), 2);
    EXPECT_EQ(QelSuspectPositionGet(QelLineSuspectNGet(out, 0)), 1);
    EXPECT_EQ(QelSuspectIsIllegible(QelLineSuspectNGet(out, 0)), 0);
    EXPECT_EQ(QelSuspectIsIllegible(QelLineSuspectNGet(out, 1)), 1);
    EXPECT_EQ(page_->chars_illegible, 1);
}

// Words are moved onto the run's baseline to measure the line; a word whose
// baseline is only guessed from its letters' heights would then leave its
// glyphs (and their suspects) partly outside the line. Every glyph stays
// inside its line wherever the baselines put the words.
TEST_F(ResultBuildTest, TheLineHoldsEveryGlyphAndSuspect) {
    struct Case {
        const char* name;
        const char* second;
        int16_t top, bottom;  // of the second word; the first spans 24 to 43
    } cases[] = {
        {"tall and descending", "ready", 16, 52},
        {"descending only", "pyg", 24, 52},
        {"tall only", "lid", 10, 43},
    };
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    int16_t at = 100;
    for (const Case& c : cases) {
        RELine* line = b.AddLine(block);
        b.AddWord(line, {100, static_cast<int16_t>(at + 24), 160, static_cast<int16_t>(at + 43)},
                  "wee");
        WordOptions doubtful;
        // The flag keeps the score of 150 unchanged and 150 lies above the threshold, so the
        // glyphs of the second word become suspects whose rectangles can be checked.
        doubtful.flags = 0x0080;
        doubtful.score = 150;
        b.AddWord(line,
                  {170, static_cast<int16_t>(at + c.top), 250, static_cast<int16_t>(at + c.bottom)},
                  c.second, doubtful);
        at = static_cast<int16_t>(at + 100);
    }
    ASSERT_EQ(Build(b), 0);
    QelRegion region = QelPageRgnNGet(Handle(), 0);
    ASSERT_EQ(QelRgnLineTotalGet(region), std::size(cases));
    const RELine* kept = UIPageREPageGet(Handle())->first_block->first_line;
    // The built lines and the recognition page's lines are walked in step, which works because
    // each recognized line gives exactly one line of the region, as the count above asserts.
    for (uint16_t i = 0; i < std::size(cases); ++i, kept = kept->next) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NE(kept, nullptr);
        QelLine out = QelRgnLineNGet(region, i);
        QelRect l{};
        QelLineRectGet(out, &l);
        for (const WordRecord* w = kept->first_word; w != nullptr; w = w->next) {
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                EXPECT_LE(l.left, g->rect.left);
                EXPECT_LE(l.top, g->rect.top);
                EXPECT_GE(l.right, g->rect.right);
                EXPECT_GE(l.bottom, g->rect.bottom);
            }
        }
        // Without this check the loop over the suspects could pass without having compared a
        // single rectangle.
        ASSERT_GT(QelLineSuspectTotalGet(out), 0);
        for (uint16_t k = 0; k < QelLineSuspectTotalGet(out); ++k) {
            QelRect r{};
            QelSuspectRectGet(QelLineSuspectNGet(out, k), &r);
            EXPECT_TRUE(r.left >= l.left && r.top >= l.top && r.right <= l.right &&
                        r.bottom <= l.bottom);
        }
    }
}

TEST_F(ResultBuildTest, WordsOfOneStyleShareARun) {
    REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    WordOptions plain;
    plain.font = 1;
    WordOptions bold = plain;
    bold.flags = 0x0001;
    WordOptions mono = plain;
    mono.font = 3;  // data/font_ids.txt: a monospaced face
    WordOptions big = plain;
    // Sizes above 24 points are written as 24 plus half of the excess: 30 gives 24 + 6 / 2 = 27.
    // The large initial's 48 points follow the same rule.
    big.size = 30;
    WordOptions tiny = plain;
    // The 4 points asked for here come out as 5, so very small sizes are raised.
    tiny.size = 4;
    b.AddWord(line, {100, 100, 140, 130}, "aa", plain);
    b.AddWord(line, {150, 100, 190, 130}, "bb", plain);
    b.AddWord(line, {200, 100, 240, 130}, "cc", bold);
    b.AddWord(line, {250, 100, 290, 130}, "dd", mono);
    b.AddWord(line, {300, 100, 340, 130}, "ee", big);
    b.AddWord(line, {350, 100, 390, 130}, "ff", tiny);
    ASSERT_EQ(Build(b), 0);
    QelLine out = QelRgnLineNGet(QelPageRgnNGet(Handle(), 0), 0);
    char text[64] = {};
    QelLineTextGet(out, text);
    EXPECT_EQ(std::string(text), "aa bb cc dd ee ff");
    // A blank belongs to the run of the word after it: "aa bb" fills 0 to 4, and the bold run
    // starts at 5 with the blank before cc and has length 3. The runs leave no gaps and together
    // cover all 17 characters.
    struct Run {
        uint16_t start, length, font, attr, size;
    } want[] = {
        {0, 5, 1, 0, 10}, {5, 3, 1, 1, 10}, {8, 3, 3, 0, 10}, {11, 3, 1, 0, 27}, {14, 3, 1, 0, 5}};
    ASSERT_EQ(QelLineStyleRunTotalGet(out), std::size(want));
    for (uint16_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        uint16_t start = 0;
        uint16_t length = 0;
        QelStyle style = QelLineStyleRunNGet(out, i, &start, &length);
        EXPECT_EQ(start, want[i].start);
        EXPECT_EQ(length, want[i].length);
        EXPECT_EQ(QelStyleFontGet(style), want[i].font);
        EXPECT_EQ(QelStyleAttrGet(style), want[i].attr);
        EXPECT_EQ(QelStylePtSizeGet(style), want[i].size);
    }
}

TEST_F(ResultBuildTest, SuspectScoresFollowTheWordsMode) {
    // In confirmed words a high score is lowered, and further in a long word: 130 becomes 119 in
    // five letters but 79 in ten. A doubtful word (0x0080) keeps its scores, except that a comma
    // loses 20: 100 gives 80, while 70 gives 50 and drops below the threshold. A score must exceed
    // the threshold to make a suspect, so 60 makes none.
    struct Case {
        const char* name;
        const char* codes;
        uint16_t flags;
        uint8_t score;
        int suspect;  // the suspect's confidence, -1 for none
    } cases[] = {
        {"confirmed short word", "abcde", 0, 130, 119},
        {"confirmed short word, middle score", "abcde", 0, 100, 79},
        {"confirmed long word", "abcdefghij", 0, 130, 79},
        {"confirmed long word, 81", "abcdefghij", 0, 81, 79},
        {"suspect word keeps scores", "abcde", 0x0080, 130, 130},
        {"comma lowered below the threshold", ",", 0x0080, 70, -1},
        {"comma lowered, still above", ",", 0x0080, 100, 80},
        {"at the threshold", "abcde", 0x0080, 60, -1},
    };
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    int16_t top = 100;
    for (const Case& c : cases) {
        RELine* line = b.AddLine(block);
        WordOptions o;
        o.flags = c.flags;
        // The other glyphs score 0, so the first glyph alone can become a suspect and a line has
        // one suspect or none.
        o.scores.assign(std::string(c.codes).size(), 0);
        o.scores[0] = c.score;
        b.AddWord(line, {100, top, 400, static_cast<int16_t>(top + 30)}, c.codes, o);
        top = static_cast<int16_t>(top + 80);
    }
    // The tally of the page counts the same suspects and changes no score;
    // of its words it counts those of two or more glyphs, and which of them
    // are doubtful.
    uint32_t chars = 0;
    uint32_t suspects = 0;
    uint32_t words = 0;
    uint32_t doubtful = 0;
    // The expected sums are 42 characters, 6 suspects, 6 words and 2 doubtful words. The two
    // commas count as characters but not as words, although both carry the doubtful flag.
    for (const Case& c : cases) {
        const size_t length = std::string(c.codes).size();
        chars += static_cast<uint32_t>(length);
        suspects += c.suspect >= 0 ? 1 : 0;
        words += length > 1 ? 1 : 0;
        doubtful += length > 1 && (c.flags & 0x0080) != 0 ? 1 : 0;
    }
    // The page is released here instead of being passed to Build, because the tally has to be
    // taken while the scores are still those laid out above; generating changes them.
    REPage* built = b.Release();
    const ReadingTally tally = ReadingTallyOf(built, kResultThreshold);
    EXPECT_EQ(tally.chars, chars);
    EXPECT_EQ(tally.suspects, suspects);
    EXPECT_EQ(tally.words, words);
    EXPECT_EQ(tally.doubtful_words, doubtful);
    // The first case starts at 130 and counts as a suspect at its lowered score of 119. Finding
    // 130 here shows that the tally worked the lowered score out without storing it.
    EXPECT_EQ(built->first_block->first_line->first_word->first_glyph->score, 130);
    ASSERT_EQ(QelPageREPageReset(Handle(), built), 0);
    page_->locate_state = 1;
    ASSERT_EQ(QelPageREGenerate(Handle()), 0);
    QelRegion region = QelPageRgnNGet(Handle(), 0);
    ASSERT_EQ(QelRgnLineTotalGet(region), std::size(cases));
    for (uint16_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The exact stored confidence is compared, so the test reads the line text directly; a
        // grade would hardly tell 119 from 130.
        LineText* text = TextOf(QelRgnLineNGet(region, i));
        if (cases[i].suspect < 0) {
            EXPECT_EQ(LineTextSuspectCountGet(text), 0);
            continue;
        }
        ASSERT_EQ(LineTextSuspectCountGet(text), 1);
        LineSuspect* s = nullptr;
        LineTextSuspectGet(text, 0, &s);
        EXPECT_EQ(s->position, 0);
        EXPECT_EQ(s->confidence, cases[i].suspect);
    }
    // The glyphs keep the changed scores.
    const RELine* l = UIPageREPageGet(Handle())->first_block->first_line;
    EXPECT_EQ(l->first_word->first_glyph->score, 119);
}

// A reading replaces another only when less doubtful: its share of suspect
// characters plus half its share of doubtful words below nineteen
// twentieths of the other's (suspects alone when either holds no words);
// one from a thickened copy besides only while its share of doubtful words
// stays within five quarters and two points of the other's (blots of
// hairline print read confidently but make no words).
TEST(ReadingTallyBetterTest, LessDoubtfulAndFromAThickenedCopyNoMoreDoubtfulWords) {
    // The doubt is suspects / chars plus half of doubtful / words. In "a doubtful word weighs
    // half" both readings come to 0.25 (0.15 + 0.2 / 2 and 0.2 + 0.1 / 2), which is no
    // improvement. In "one reading's words alone" only the suspects count, 0.19 against 0.95 x 0.2
    // = 0.19, and equality is not enough; had the old reading's words counted, its doubt would be
    // 0.45 and the new one would win.
    struct Case {
        const char* name;
        ReadingTally now;
        ReadingTally was;
        // The extra limit for a thickened copy, from 20 doubtful words of 200, is 10 % x 1.25 + 2
        // % = 14.5 %: 29 of 200 just passes and 30 does not, and 58 of 400 passes as well. The
        // blots case would win on suspects alone (24.2 % against 0.95 x 27.1 % = 25.8 %), but its
        // doubtful words are 34.8 % where 25.3 % is the most allowed.
        bool thickened;
        bool better;
    } cases[] = {
        {"fewer suspects", {1000, 100, 200, 20}, {1000, 200, 200, 20}, false, true},
        {"just below nineteen twentieths", {1000, 189, 0, 0}, {1000, 200, 0, 0}, false, true},
        {"nineteen twentieths are not enough", {1000, 190, 0, 0}, {1000, 200, 0, 0}, false, false},
        {"more suspects", {1000, 300, 200, 20}, {1000, 200, 200, 20}, true, false},
        {"suspects per character, not in all", {2000, 300, 200, 20}, {1000, 200, 200, 20}, false,
         true},
        {"fewer doubtful words", {1000, 200, 200, 10}, {1000, 200, 200, 40}, false, true},
        {"more doubtful words", {1000, 100, 200, 100}, {1000, 200, 200, 20}, false, false},
        {"a doubtful word weighs half", {1000, 150, 200, 40}, {1000, 200, 200, 20}, false, false},
        {"one reading's words alone", {1000, 190, 0, 0}, {1000, 200, 200, 100}, false, false},
        {"a thickened copy with as many doubtful words", {1000, 100, 200, 20}, {1000, 200, 200, 20},
         true, true},
        {"a thickened copy at the limit", {1000, 100, 200, 29}, {1000, 200, 200, 20}, true, true},
        {"a thickened copy past the limit", {1000, 100, 200, 30}, {1000, 200, 200, 20}, true,
         false},
        {"a thickened copy of blots", {2252, 545, 359, 125}, {1757, 477, 333, 62}, true, false},
        {"the limit is a share of the words", {1000, 100, 400, 58}, {1000, 200, 200, 20}, true,
         true},
        {"no words: suspects alone", {1000, 100, 0, 0}, {1000, 200, 200, 20}, true, true},
        {"none doubtful before: two points more", {1000, 100, 100, 2}, {1000, 200, 100, 0}, true,
         true},
        {"none doubtful before: three are too many", {1000, 100, 100, 3}, {1000, 200, 100, 0},
         true, false},
        {"nothing read", {0, 0, 0, 0}, {1000, 200, 200, 20}, false, false},
        {"nothing read from a thickened copy", {0, 0, 0, 0}, {1000, 200, 200, 20}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadingTallyBetter(c.now, c.was, c.thickened), c.better);
    }
}

TEST_F(ResultBuildTest, LargeInitialBecomesALineOfItsOwn) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    WordOptions o;
    // 0x1000 marks the word as beginning with a large initial. A word without an initial makes
    // InitialLineBuild answer 0x1A00 and gives no line of its own.
    o.flags = 0x1000;
    RELine* first = b.AddLine(block);
    WordRecord* w = b.AddWord(first, {100, 100, 250, 130}, "Once", o);
    b.AddWord(first, {270, 100, 350, 130}, "upon");
    // The O reaches down over three lines.
    GlyphRecord* initial = w->first_glyph;
    // Glyph, word, line and block are all stretched to 250, so that each rectangle still encloses
    // the ones inside it.
    initial->rect.bottom = 250;
    w->rect.bottom = 250;
    first->rect.bottom = 250;
    block->rect.bottom = 250;
    // These two lines start at x 180 and lie within the initial's height of 100 to 250, as text
    // does that runs beside a large initial.
    for (int16_t top : {150, 200}) {
        RELine* l = b.AddLine(block);
        b.AddWord(l, {180, top, 300, static_cast<int16_t>(top + 30)}, "and");
        b.AddWord(l, {320, top, 440, static_cast<int16_t>(top + 30)}, "then");
    }
    ASSERT_EQ(Build(b), 0);
    QelRegion region = QelPageRgnNGet(Handle(), 0);
    ASSERT_GE(QelRgnLineTotalGet(region), 2);
    auto* line = reinterpret_cast<PageLine*>(QelRgnLineNGet(region, 0));
    char text[64] = {};
    QelLineTextGet(QelRgnLineNGet(region, 0), text);
    EXPECT_EQ(std::string(text), "O");
    EXPECT_EQ(line->format & 0x1010, 0x1010);
    uint16_t start = 0;
    uint16_t length = 0;
    QelStyle style = QelLineStyleRunNGet(QelRgnLineNGet(region, 0), 0, &start, &length);
    EXPECT_EQ(QelStyleAttrGet(style), 1) << "bold";
    // 150 pixels at 300 dpi: 150 x 10 x 0.032 = 48 points, written as 24 + 24 / 2.
    EXPECT_EQ(QelStylePtSizeGet(style), 36);
    // Index 3 is the bottom edge: the initial's line keeps the full height of the letter, not that
    // of the text line it was cut from.
    EXPECT_EQ(line->rect[3], 250);
    QelLineTextGet(QelRgnLineNGet(region, 1), text);
    EXPECT_EQ(std::string(text), "nce upon");
    // The cut is made in the recognition page itself, so w, laid out with four glyphs, now has
    // three. Code that reads the page after a build has to expect this.
    EXPECT_EQ(w->glyph_count, 3) << "the initial left the word";
    // The n is now the first glyph and must not link back to the O, or a walk backwards would
    // reach a glyph that no longer belongs to the word.
    EXPECT_EQ(w->first_glyph->prev, nullptr);
}

TEST_F(ResultBuildTest, MarginLineNumbersAreCutFromPagesLocatedByMethod2) {
    // The two counts lie on either side of the limit: 15 numbered lines lose their numbers and 14
    // keep them. Each pass expects only its own lines, so Build must not leave the previous pass's
    // regions in the list, whereas QelPageREGenerate called alone appends to it.
    for (int numbers : {15, 14}) {
        SCOPED_TRACE(numbers);
        REPageBuilder b;
        REBlock* block = b.AddBlock();
        for (int i = 0; i < numbers; ++i) {
            RELine* line = b.AddLine(block);
            int16_t top = static_cast<int16_t>(100 + 50 * i);
            std::string number = std::to_string(i + 1);
            b.AddWord(line,
                      {100, top, static_cast<int16_t>(100 + 20 * number.size()),
                       static_cast<int16_t>(top + 30)},
                      number);
            b.AddWord(line, {300, top, 1300, static_cast<int16_t>(top + 30)}, "wordsandwords");
        }
        // The second argument selects location method 2, under which margin numbers are cut.
        ASSERT_EQ(Build(b, 2), 0);
        // Kept numbers are labels in front of their lines' text.
        std::vector<std::string> texts = Texts();
        ASSERT_EQ(texts.size(), static_cast<size_t>(numbers));
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string want =
                numbers == 15 ? "wordsandwords" : std::to_string(i + 1) + " wordsandwords";
            EXPECT_EQ(texts[i], want);
        }
    }
}

TEST_F(ResultBuildTest, RegionStyleFollowsTheBlockFlags) {
    // Seen in hexadecimal the flags act separately: a plain block gives 0x11, 0x8000 turns that
    // into 0x12, 0x4000 adds 0x40 (0x51, or 0x52 with both), and 0x0002 adds 0x80 (0x91).
    struct Case {
        uint16_t flags;
        uint16_t style;
    } cases[] = {{0, 17}, {0x8000, 18}, {0x4000, 81}, {0xC000, 82}, {0x0002, 0x91}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        REPageBuilder b;
        b.AddTextLine(b.AddBlock(c.flags), 100, 100, "some words");
        ASSERT_EQ(Build(b), 0);
        ASSERT_EQ(Regions().size(), 1u);
        EXPECT_EQ(Regions()[0].style, c.style);
    }
}

// The parameter pairs the number of rejects among the junk block's 100 glyphs with the locate
// pictures setting. The counts 29 and 30 sit on either side of the 30 % limit, and 100 is a block
// of nothing but rejects.
class JunkBlockTest : public ResultBuildTest,
                      public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(JunkBlockTest, BlocksOfManyRejectsArePicturesOnlyWithLocatePicturesOn) {
    auto [rejects, pictures] = GetParam();
    std::string tiff = folders_.temp.file("page.tif");
    ASSERT_TRUE(qel_test::WriteBytes(
        tiff, testing::DrawnTiff(800, 600, 300, [](int x, int y) { return (x + y) % 7 == 0; })));
    // A picture region is cut from the page image, so an image has to be loaded, and the page
    // geometry taken from it, before the build.
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(Handle()), tiff.c_str(), 1, 0), 0);
    PageGeometryFromImage(page_, page_->image);
    // The setting lives in the shared engine state and is set for both parameter values, so
    // neither case depends on what was there before.
    EngineStateGet().settings->locate_pictures = pictures ? 1 : 0;
    REPageBuilder b;
    REBlock* text = b.AddBlock();
    b.AddTextLine(text, 100, 50, "fine text here");
    REBlock* junk = b.AddBlock();
    for (int row = 0; row < 10; ++row) {
        std::string codes(10, 'a');
        for (int i = 0; i < 10; ++i) {
            // Rejects fill the rows from the top: with 29, rows 0 and 1 are all rejects and row 2
            // has nine, leaving 71 good glyphs.
            codes[static_cast<size_t>(i)] = row * 10 + i < rejects ? '\x7F' : 'a';
        }
        b.AddTextLine(junk, 100, static_cast<int16_t>(200 + 35 * row), codes);
    }
    ASSERT_EQ(Build(b), 0);
    std::vector<RegionView> regions = Regions();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].style, 17);
    // Both conditions are needed; with locate pictures off, even a block of 100 rejects stays a
    // text region.
    bool picture = pictures && rejects >= 30;
    EXPECT_EQ(regions[1].style, picture ? 32 : 17);
    EXPECT_EQ(!regions[1].picture.empty(), picture);
    if (picture) {
        // A text region is its lines' union grown by three pixels, but a picture takes over the
        // block's rectangle unchanged.
        EXPECT_EQ(regions[1].rect.left, junk->rect.left) << "the block's own rectangle";
        EXPECT_EQ(regions[1].rect.bottom, junk->rect.bottom);
        EXPECT_TRUE(std::filesystem::exists(regions[1].picture));
    }
}

INSTANTIATE_TEST_SUITE_P(Rejects, JunkBlockTest,
                         ::testing::Combine(::testing::Values(29, 30, 100), ::testing::Bool()));

// The mismatch percentage stands for that share of the block's glyphs: a
// short heading with one hard split stays text, and a block is junk when
// its rejects and weak glyphs together with that share reach 30 %.
TEST_F(ResultBuildTest, JunkTestCountsTheMismatchPercentAsShareOfTheGlyphs) {
    // The mismatch share is rounded to whole glyphs: 17 % of 17 is 2.89, counted as 3. With two
    // rejects that makes 5 of 17, or 29.4 %, and with three 6 of 17, or 35.3 %. Weak glyphs count
    // like rejects: 15 + 10 + 5 of 100 reaches the limit and 15 + 10 + 4 does not. A mismatch of
    // 255 is enough by itself, and a block without glyphs is junk.
    struct Case {
        int glyphs;
        int rejects;
        int weak;
        uint8_t mismatch;
        bool junk;
    } cases[] = {
        {17, 0, 0, 17, false},  // "Field Observations", one split gone badly
        {17, 2, 0, 17, false},  // 2 + 3 of 17
        {17, 3, 0, 17, true},   // 3 + 3 of 17
        {100, 0, 0, 29, false}, {100, 0, 0, 30, true},   {100, 20, 0, 10, true},
        {100, 15, 10, 5, true}, {100, 15, 10, 4, false}, {10, 0, 0, 255, true},
        {0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.glyphs << " glyphs, " << c.rejects << " rejects, "
                                          << c.weak << " weak, mismatch " << int{c.mismatch});
        REPageBuilder b;
        REBlock* block = b.AddBlock();
        if (c.glyphs > 0) {
            std::string codes(static_cast<size_t>(c.glyphs), 'a');
            // A score of 20 does not count as weak and 120 does, so exactly the chosen number of
            // glyphs is weak.
            std::vector<uint8_t> scores(codes.size(), 20);
            for (int i = 0; i < c.rejects; ++i) {
                codes[static_cast<size_t>(i)] = '\x7F';
            }
            // The weak glyphs start after the rejects, so no glyph falls into both groups and the
            // two counts simply add up.
            for (int i = c.rejects; i < c.rejects + c.weak; ++i) {
                scores[static_cast<size_t>(i)] = 120;
            }
            b.AddWord(b.AddLine(block), {100, 100, static_cast<int16_t>(100 + 20 * c.glyphs), 130},
                      codes, {.scores = scores});
        }
        block->mismatch_percent = c.mismatch;
        EXPECT_EQ(BlockJunkTest(block), c.junk);
    }
}

// A block that yields no region must not shift the pairing of blocks and
// regions: only the junk block's own region becomes a picture, and regions
// already in the list are left alone.
TEST_F(ResultBuildTest, EveryBlockIsPairedWithItsOwnRegion) {
    std::string tiff = folders_.temp.file("page.tif");
    ASSERT_TRUE(qel_test::WriteBytes(
        tiff, testing::DrawnTiff(800, 600, 300, [](int x, int y) { return (x * y) % 11 == 0; })));
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(Handle()), tiff.c_str(), 1, 0), 0);
    PageGeometryFromImage(page_, page_->image);
    EngineStateGet().settings->locate_pictures = 1;
    REPageBuilder b;
    b.AddTextLine(b.AddBlock(), 100, 20, "before");
    // This build leaves one text region in the list. The second page is attached by hand below,
    // because its regions must be appended behind this one.
    ASSERT_EQ(Build(b), 0);
    ASSERT_EQ(QelPageRgnTotalGet(Handle()), 1);
    REPageBuilder next;
    // This block is junk but yields no region. If blocks and regions were paired by position, it
    // would claim the region of "good text" and turn that into a picture.
    REBlock* empty = next.AddBlock();
    next.AddWord(next.AddLine(empty), {100, 100, 102, 130}, "\x7F");  // junk, under 4 pixels wide
    next.AddTextLine(next.AddBlock(), 100, 200, "good text");
    REBlock* junk = next.AddBlock();
    next.AddTextLine(junk, 100, 300, std::string(12, '\x7F'));
    REPage* repage = next.Release();
    // The first recognition page is freed before its pointer is replaced. Its blocks must not be
    // used from here on; the junk block checked at the end belongs to the new page.
    PageREPageFree(page_);
    PageREPageSet(page_, repage);
    // The picture pass at the end of the build needs a located page as well as the locate pictures
    // setting.
    page_->locate_state = 1;
    ASSERT_EQ(QelPageREGenerate(Handle()), 0);
    std::vector<RegionView> regions = Regions();
    // One region from the first build and two from the three new blocks make three.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].style, 17);
    EXPECT_EQ(regions[0].lines[0].text, "before");
    EXPECT_EQ(regions[1].style, 17);
    EXPECT_EQ(regions[1].lines[0].text, "good text");
    EXPECT_EQ(regions[2].style, 32);
    EXPECT_EQ(regions[2].rect.top, junk->rect.top);
}

TEST_F(ResultBuildTest, ScaleOfPagesPerCentimetreAndWithoutResolution) {
    PageGeometrySet(page_, 100, 100, kPageUnitInch, 300, 300);
    EXPECT_DOUBLE_EQ(ResultScaleOf(page_), 10.0);
    PageGeometrySet(page_, 100, 100, kPageUnitInch, 600, 600);
    EXPECT_DOUBLE_EQ(ResultScaleOf(page_), 5.0);
    PageGeometrySet(page_, 100, 100, kPageUnitCentimetre, 118, 118);
    // 118 x 2.54 = 299.72 dots per inch, and 3000 / 299.72 = 10.009, hence the tolerance of 0.01.
    EXPECT_NEAR(ResultScaleOf(page_), 10.0, 0.01) << "118 per cm is 300 dpi";
    PageGeometrySet(page_, 100, 100, kPageUnitInch, 0, 0);
    EXPECT_DOUBLE_EQ(ResultScaleOf(page_), 10.0) << "no resolution counts as 300 dpi";
    // The page has no resolution at this point, so this shows that a whole build gets through with
    // the assumed 300 dpi.
    REPageBuilder b;
    b.AddTextLine(b.AddBlock(), 10, 10, "zero dpi");
    EXPECT_EQ(Build(b), 0);
}

TEST_F(ResultBuildTest, GenerateWithoutARecognitionPageOrLockIsRefused) {
    EXPECT_EQ(QelPageREGenerate(nullptr), QelErrBadPage);
    // The page is valid but has no recognition page attached, which is answered with the same code
    // as a null page, and no region is made.
    EXPECT_EQ(QelPageREGenerate(Handle()), QelErrBadPage);
    EXPECT_EQ(QelPageRgnTotalGet(Handle()), 0);
    REPageBuilder b;
    b.AddTextLine(b.AddBlock(), 10, 10, "text");
    ASSERT_EQ(QelPageInfoExportInit(), 0);  // the recognition page outlives the unlock
    ASSERT_EQ(QelPageREPageReset(Handle(), b.Release()), 0);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    // The recognition page must still be there after the unlock; otherwise the refusal below could
    // come from its absence and not from the missing lock.
    ASSERT_NE(UIPageREPageGet(Handle()), nullptr);
    EXPECT_EQ(QelPageREGenerate(Handle()), QelErrPageNotLocked);
    // Even detaching the recognition page, by passing null, requires the lock.
    EXPECT_EQ(QelPageREPageReset(Handle(), nullptr), QelErrPageNotLocked);
}

TEST_F(ResultBuildTest, GenerateAppendsToTheRecognizedRegions) {
    REPageBuilder b;
    b.AddTextLine(b.AddBlock(), 10, 10, "first");
    b.AddTextLine(b.AddBlock(), 10, 100, "second");
    ASSERT_EQ(Build(b), 0);
    // The second run converts the same recognition page again and adds its regions behind the
    // first ones. A caller who wants a fresh result has to empty the region list first.
    ASSERT_EQ(QelPageREGenerate(Handle()), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "second", "first", "second"}));
}

}  // namespace
}  // namespace qel
