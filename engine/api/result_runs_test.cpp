// Runs and run groups: cutting lines at column gaps, leaders and flagged
// words, and the word and run measures.
#include "api/result_runs.h"

#include <gtest/gtest.h>

#include "api/result_test_support.h"

namespace qel {
namespace {

using testing::REPageBuilder;
using testing::TextLineOptions;
using testing::WordOptions;

// Hand-made lines of words go through the cutting of a block into run groups, and the chains that
// come back are checked run by run. REPageBuilder makes the block, Groups calls RunsFromBlock on
// the fixture's heap and follows the next links, and Runs does the same within one group. The
// later tests call the word and run measures directly on single words, or on a run taken from a
// fresh group. Rectangles are written left, top, right, bottom, so the expected edges can be
// worked out from the word boxes.
class ResultRunsTest : public testing::ResultUnitTest {};

TEST_F(ResultRunsTest, LoneDollarBeforeAFigureStaysInItsRun) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    RELine* line = b.AddLine(block);
    b.AddWord(line, {100, 100, 200, 130}, "Total");
    b.AddWord(line, {700, 100, 720, 130}, "$");
    // The 180 pixels from 720 to 900 must not cut, while the 500 from 200 to 700 before the $ do,
    // so the second run reaches from the $ to the figure.
    b.AddWord(line, {900, 100, 1000, 130}, "12.50");
    std::vector<RunGroup*> groups = Groups(block);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<TextRun*> runs = Runs(groups[0]);
    ASSERT_EQ(runs.size(), 2u) << "a column gap before the $, none after it";
    EXPECT_EQ(runs[1]->first_word->rect.left, 700);
    EXPECT_EQ(runs[1]->last_word->rect.left, 900);
}

TEST_F(ResultRunsTest, TwoLinesWithAGapAtOnePlaceGiveTwoRunsEach) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    for (int16_t top : {100, 150}) {
        RELine* line = b.AddLine(block);
        // top + 30 is an int, and a braced list refuses to narrow it to the rectangle's 16-bit
        // fields without the cast.
        b.AddWord(line, {100, top, 300, static_cast<int16_t>(top + 30)}, "Apples");
        b.AddWord(line, {320, top, 420, static_cast<int16_t>(top + 30)}, "green");
        b.AddWord(line, {900, top, 1000, static_cast<int16_t>(top + 30)}, "pears");
    }
    std::vector<RunGroup*> groups = Groups(block);
    ASSERT_EQ(groups.size(), 2u);
    for (RunGroup* g : groups) {
        std::vector<TextRun*> runs = Runs(g);
        ASSERT_EQ(runs.size(), 2u);
        // -1 and 32767 stand for no neighbour on that side; between the runs, each edge comes from
        // the other run's rectangle.
        EXPECT_EQ(runs[0]->prev_right, -1);
        EXPECT_EQ(runs[0]->next_left, 900);
        EXPECT_EQ(runs[1]->prev_right, runs[0]->rect.right);
        EXPECT_EQ(runs[1]->next_left, 32767);
        EXPECT_EQ(g->rect.left, runs[0]->rect.left);
        EXPECT_EQ(g->rect.right, runs[1]->rect.right);
        EXPECT_EQ(g->first_code, 'A');
    }
    // The column mark set the second line's column start.
    EXPECT_NE(groups[1]->first_run->next->first_word->flags & kWordNewColumn, 0);
}

TEST_F(ResultRunsTest, OneWideGapInALongParagraphIsNoColumn) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    TextLineOptions o;
    b.AddTextLine(block, 100, 100, "an odd   gap in this line");
    // Five ordinary lines follow at tops 150 to 350, so the three blanks of the first line have a
    // paragraph below them to be tested against.
    for (int i = 1; i < 6; ++i) {
        b.AddTextLine(block, 100, static_cast<int16_t>(100 + 50 * i),
                      "plain words of text in the lines below", o);
    }
    for (RunGroup* g : Groups(block)) {
        EXPECT_EQ(Runs(g).size(), 1u);
    }
}

TEST_F(ResultRunsTest, LeadersEndTheirRunAndFlaggedWordsStartOne) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    RELine* line = b.AddLine(block);
    b.AddWord(line, {100, 100, 200, 130}, "Intro");
    WordOptions leader;
    leader.flags = kWordLeader;
    b.AddWord(line, {210, 120, 400, 130}, ".........", leader);
    // Two leader words in a row: the run has to end after the second, not after the first.
    b.AddWord(line, {410, 120, 500, 130}, ".........", leader);
    b.AddWord(line, {510, 100, 530, 130}, "3");
    WordOptions column;
    column.flags = kWordNewColumn;
    // Only 10 pixels separate this word from the 3, so it is the flag that cuts here.
    b.AddWord(line, {540, 100, 600, 130}, "next", column);
    std::vector<RunGroup*> groups = Groups(block);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<TextRun*> runs = Runs(groups[0]);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0]->last_word->rect.left, 410) << "over all leader words";
    EXPECT_EQ(runs[0]->flags & kLineLeader, kLineLeader);
    EXPECT_EQ(runs[0]->rect.right, 400) << "the last leader word is left out of the measure";
    EXPECT_EQ(runs[1]->first_word->rect.left, 510);
    EXPECT_EQ(runs[2]->first_word->rect.left, 540);
}

TEST_F(ResultRunsTest, FlaggedPathCutsOnlyAtColumnStarts) {
    REPageBuilder b;
    REBlock* block = b.AddBlock(kREBlockPicture);
    RELine* line = b.AddLine(block, kRELineBoxed);
    b.AddWord(line, {100, 100, 200, 130}, "left");
    // 1000 empty pixels before this word do not cut on this path, while the 100 before the flagged
    // word do.
    b.AddWord(line, {1200, 100, 1300, 130}, "far");
    WordOptions column;
    column.flags = kWordNewColumn;
    b.AddWord(line, {1400, 100, 1500, 130}, "right", column);
    RunGroup* first = nullptr;
    // Called directly because Groups takes the path that cuts at gaps.
    ASSERT_EQ(RunsFromBlockByFlag(heap_, block, &first), kOk);
    std::vector<TextRun*> runs = Runs(first);
    ASSERT_EQ(runs.size(), 2u);
    // A run with another one after it on the line carries kLineContinued; the last run does not.
    EXPECT_EQ(runs[0]->flags, kLineContinued | kRunMarkedLine);
    EXPECT_EQ(runs[1]->flags, kRunMarkedLine);
}

TEST_F(ResultRunsTest, WordBaselineFromItsOffsetOrItsHeightClass) {
    REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    WordOptions o;
    o.baseline_offset = 30;
    WordRecord* known = b.AddWord(line, {0, 100, 60, 140}, "Hag", o);
    EXPECT_EQ(WordBaseline(known), 130);
    o.baseline_offset = 15;
    WordRecord* implausible = b.AddWord(line, {0, 100, 60, 140}, "Hag", o);
    EXPECT_EQ(WordBaseline(implausible), 130) << "tall and descender: three quarters down";
    // The boxes run from row 100 to 140, so three quarters down is 130 and two thirds is 100 + 80
    // / 3 = 126 in integer division. An underlined word loses its descender bit and counts as tall
    // only, a superscript is placed like a tall word and a subscript like a descending one.
    struct Case {
        const char* codes;
        uint16_t flags;
        int32_t baseline;
    } cases[] = {
        {"Hd", 0, 140},           // tall only: the bottom
        {"gy", 0, 100 + 80 / 3},  // descenders: two thirds down
        {"Hg", 0, 130},           // both: three quarters
        {"ace", 0, 130},          // small letters only: three quarters
        {"--", 0, 140},           // small marks only: the bottom
        {"Hg", kWordUnderline, 140},
        {"Hg", kWordSuperscript, 140},
        {"Hd", kWordSubscript, 100 + 80 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        // The baseline offset keeps its default, so the row has to come from the height class.
        WordOptions unknown;
        unknown.flags = c.flags;
        WordRecord* w = b.AddWord(line, {0, 100, 60, 140}, c.codes, unknown);
        EXPECT_EQ(WordBaseline(w), c.baseline);
    }
    WordOptions small;
    small.baseline_offset = 20;
    EXPECT_EQ(WordBaseline(b.AddWord(line, {0, 100, 60, 125}, "ab", small)), 120)
        << "a short word takes its offset as it stands";
}

TEST_F(ResultRunsTest, NarrowShortRunIsWidenedAndMeasuredAroundItsBaseline) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    RELine* line = b.AddLine(block);
    b.AddWord(line, {100, 100, 120, 140}, "Hd");
    std::vector<RunGroup*> groups = Groups(block);
    TextRun* run = groups[0]->first_run;
    // The 20 pixel width grows by 5 on each side, and a third of the 40 rows, 13, goes below the
    // baseline, which puts the bottom at 153.
    RunBoundsUpdate(run, 140, 10.0);
    EXPECT_EQ(run->rect.left, 95);
    EXPECT_EQ(run->rect.right, 125);
    EXPECT_EQ(run->rect.top, 100);
    EXPECT_EQ(run->rect.bottom, 140 + 40 / 3) << "tall letters: a third below the baseline";
    EXPECT_EQ(run->baseline, 140);
}

TEST_F(ResultRunsTest, WordsOfAnotherBaselineAreMovedOntoTheRuns) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    RELine* line = b.AddLine(block);
    b.AddWord(line, {100, 100, 200, 140}, "Hello");
    b.AddWord(line, {220, 110, 320, 150}, "World");  // 10 rows lower
    b.AddWord(line, {340, 160, 440, 200}, "Far");    // more than half its height away
    std::vector<RunGroup*> groups = Groups(block);
    ASSERT_EQ(Runs(groups[0]).size(), 1u);
    TextRun* run = groups[0]->first_run;
    EXPECT_EQ(run->rect.top, 100) << "the second word was moved up onto the first's baseline";
    // The far word's baseline is 60 rows off, so it stays and stretches the run from 100 to 200. A
    // third of those 100 rows gives a bottom of 173; moved up like the second word, it would have
    // left 153.
    RunBoundsUpdate(run, 140, 10.0);
    EXPECT_EQ(run->rect.top, 100);
    EXPECT_EQ(run->rect.bottom, 140 + 100 / 3) << "the far word keeps its place";
}

TEST_F(ResultRunsTest, InitialTestWantsATallFirstGlyphReachingBelowItsLine) {
    REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    WordOptions o;
    // The flag stays set through all three checks, so only the glyph's height changes the answer.
    o.flags = kWordInitial;
    WordRecord* w = b.AddWord(line, {100, 100, 200, 130}, "Once", o);
    b.AddWord(line, {220, 100, 300, 130}, "upon");
    EXPECT_FALSE(InitialTest(w)) << "no taller than the line";
    w->first_glyph->rect.bottom = 170;  // 70 rows: more than 25/4 x 10
    EXPECT_TRUE(InitialTest(w));
    // The limit is 62.5 rows, so 62 is the largest whole height that still fails.
    w->first_glyph->rect.bottom = 162;  // 62 rows
    EXPECT_FALSE(InitialTest(w));
}

}  // namespace
}  // namespace qel
