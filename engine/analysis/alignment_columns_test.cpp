/*
 * Checks the alignment pass against lines placed by hand, with expected rectangles that follow
 * from its limits. All tests but the peak test, which works on a bare histogram, place lines, have
 * RootZone build a zone from them and then run one step or the whole pass. Cases in a table share
 * one ctx_, so those that place lines clear finished_lines first; otherwise lines of an earlier
 * case would enter the next zone. Several cases sit in pairs on either side of a limit, so a
 * changed constant or comparison shows up here.
 */
#include "analysis/alignment_columns.h"

#include <gtest/gtest.h>

#include <vector>

#include "analysis/zone_test_support.h"

namespace qel::testing {
namespace {

class AlignmentTest : public ZoneTest {
  protected:
    // Builds from the lines finished so far, so they must be placed before the call. Each call
    // makes a new zone and puts it in ctx_->zones in place of the previous one.
    Zone* RootZone() {
        Zone* z = nullptr;
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                  }),
                  kOk);
        ctx_->zones = z;
        return z;
    }
    static std::vector<TestRect> Rects(const LayoutNode* n) {
        std::vector<TestRect> out;
        for (; n != nullptr; n = n->next) {
            out.push_back({n->left, n->top, n->right, n->bottom});
        }
        return out;
    }
    static std::vector<TestRect> LineRects(const LayoutNode* block) {
        return Rects(BlockFirstLine(block));
    }
    // Sixty table rows 10 high every 16 rows from row 104: a label word and
    // an entry word at columns 100..130.
    void TableRows(int crossing_row) {
        for (int k = 0; k < 60; ++k) {
            const int y = 104 + 16 * k;
            if (k == crossing_row) {
                // The word 80..120 covers the entry column 99..101 with neither edge inside it,
                // which makes its bands a conflict. A crossing_row of -1 matches no row.
                Finished({{10, y, 60, y + 9}, {80, y, 120, y + 9}});
            } else {
                Finished({{10, y, 60, y + 9}, {100, y, 130, y + 9}});
            }
        }
    }
};

TEST_F(AlignmentTest, EdgePeaksNeedAWindowSumOfEleven) {
    struct Case {
        std::vector<std::pair<int, int>> counts;  // column, count
        std::vector<TestRect> candidates;         // newest first
    };
    // A lone 11 at column 50 reaches the limit in the windows of 49, 50 and 51, so its candidate
    // is three wide; 6 and 5 side by side reach it only in the two windows that hold both. Of six
    // equal peaks the leftmost five are taken and the one at 60 is left.
    const Case cases[] = {
        {{{50, 10}}, {}},
        {{{50, 11}}, {{49, 0, 51, 0}}},
        {{{50, 6}, {51, 5}}, {{50, 0, 51, 0}}},
        {{{20, 20}, {100, 12}}, {{99, 0, 101, 0}, {19, 0, 21, 0}}},
        {{{0, 50}}, {{1, 0, 1, 0}}},  // the edge entry goes with its peak
        {{{10, 11}, {20, 11}, {30, 11}, {40, 11}, {50, 11}, {60, 11}},
         {{49, 0, 51, 0}, {39, 0, 41, 0}, {29, 0, 31, 0}, {19, 0, 21, 0}, {9, 0, 11, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts.size());
        std::vector<uint8_t> h(kWidthBytes, 0);
        for (const auto& [x, n] : c.counts) {
            h[x] = static_cast<uint8_t>(n);
        }
        LayoutNode* found = nullptr;
        ASSERT_EQ(Phase([&] { found = EdgePeaksFind(ctx_, h.data()); }), kOk);
        EXPECT_EQ(Rects(found), c.candidates);
        if (!c.candidates.empty()) {
            EXPECT_EQ(h[c.counts.front().first], 0);
        }
    }
}

TEST_F(AlignmentTest, TableColumnsHoldOverLongRunsAndEndAtACrossingWord) {
    struct Case {
        int crossing_row;
        int entry_bottom;
    };
    // The crossing word in row 40 ends the entry column after row 39; the 19
    // rows after it span fewer than 360 rows.
    const Case cases[] = {{-1, 1056}, {40, 736}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crossing_row);
        ctx_->finished_lines = nullptr;
        TableRows(c.crossing_row);
        Zone* z = RootZone();
        LayoutNode* columns = nullptr;
        ASSERT_EQ(Phase([&] { columns = AlignmentColumnsDetect(ctx_, z); }), kOk);
        // Right-edge columns come before left-edge ones, and in each pair the column farther right
        // comes first because the peak at the left was taken before it.
        EXPECT_EQ(Rects(columns), (std::vector<TestRect>{{129, 104, 131, 1056},
                                                         {59, 104, 61, 1056},
                                                         {99, 104, 101, c.entry_bottom},
                                                         {9, 104, 11, 1056}}));
    }
}

TEST_F(AlignmentTest, ShortTableGivesNoColumn) {
    // Fifteen rows 32 apart: 30 filled bands over 448 rows, one band too few.
    for (int k = 0; k < 15; ++k) {
        // Fifteen equal edges are enough for a peak, and the run's 28 empty bands and span of 57 *
        // 8 = 456 rows would pass; it fails only because the filled count must exceed 30.
        const int y = 104 + 32 * k;
        Finished({{10, y, 60, y + 9}, {100, y, 130, y + 9}});
    }
    Zone* z = RootZone();
    LayoutNode* columns = nullptr;
    ASSERT_EQ(Phase([&] { columns = AlignmentColumnsDetect(ctx_, z); }), kOk);
    EXPECT_EQ(columns, nullptr);
}

TEST_F(AlignmentTest, TightTableLinesAreSplitAtTheEntryColumn) {
    // Labels of three words two columns apart, shifted from row to row so
    // that only the entries at column 250 line up.
    for (int k = 0; k < 60; ++k) {
        const int y = 104 + 16 * k;
        // Each shift comes up in 3 of the 60 rows, so a shifted edge position counts 3 and no
        // window over such edges sums to more than 6, short of the 11 a peak needs.
        const int d = (k % 20) * 5;
        Finished({{10, y, 20 + d, y + 9},
                  {23 + d, y, 33 + d, y + 9},
                  {36 + d, y, 46 + d, y + 9},
                  {250, y, 280, y + 9}});
    }
    Zone* z = RootZone();
    // Two gaps of 2 per row outnumber the one big gap, so the estimate is 2, equal to x4 / 2 here.
    // The gap step therefore leaves the lines alone, and the split comes from the column 249..251.
    ASSERT_EQ(Phase([&] { AlignmentColumnsFind(ctx_, z); }), kOk);
    int k = 0;
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b), ++k) {
        SCOPED_TRACE(k);
        const int y = 104 + 16 * k;
        const int d = (k % 20) * 5;
        ASSERT_EQ(LineRects(b),
                  (std::vector<TestRect>{{10, y, 46 + d, y + 9}, {250, y, 280, y + 9}}));
        const LayoutNode* first = BlockFirstLine(b);
        // The line was marked before it was cut, as it starts in the narrow column 9..11, and its
        // first part keeps that flag. The second part is a new line and gets only the split flag.
        EXPECT_EQ(first->flags, kLineAlignSplit | kLineInNarrowColumn);
        EXPECT_EQ(first->next->flags, kLineAlignSplit);
        EXPECT_EQ(BlockLastLine(b), first->next);
    }
    EXPECT_EQ(k, 60);
}

TEST_F(AlignmentTest, SeparatorSplitsLinesExceptAtADottedLeader) {
    struct Case {
        const char* name;
        bool dashed;
        int number_left;
        int is_column;
        std::vector<TestRect> lines;
        uint16_t flags;
    };
    const TestRect whole{10, 100, 110, 109};
    const Case cases[] = {
        {"leader 4 apart", true, 100, 1, {whole}, 0},
        {"leader 9 apart", true, 105, 1, {{10, 100, 95, 109}, {105, 100, 110, 109}}, 0x0400},
        {"plain words", false, 100, 1, {{10, 100, 95, 109}, {100, 100, 110, 109}}, 0x0400},
        {"vertical rule", false, 100, 0, {{10, 100, 95, 109}, {100, 100, 110, 109}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_->finished_lines = nullptr;
        LayoutNode* line =
            Finished({{10, 100, 60, 109}, {62, 100, 95, 109}, {c.number_left, 100, 110, 109}});
        if (c.dashed) {
            // The flag goes on the middle word, the last one starting left of the separator,
            // because the leader test looks at the blobs on either side of the cut.
            WordFirstBlob(LineFirstWord(line)->next)->flags |= kBlobDashPiece;
        }
        Zone* z = RootZone();
        LayoutNode separator{98, 0, 104, 2000, nullptr, nullptr, 0, nullptr, nullptr};
        ASSERT_EQ(Phase([&] { LineSplitAtSeparator(ctx_, z->blocks, &separator, c.is_column); }),
                  kOk);
        std::vector<TestRect> lines = LineRects(z->blocks);
        EXPECT_EQ(lines, c.lines);
        for (const LayoutNode* l = BlockFirstLine(z->blocks); l != nullptr; l = l->next) {
            EXPECT_EQ(l->flags, c.flags);
        }
    }
}

TEST_F(AlignmentTest, PictureLineSplitStandsOnlyBetweenUnlikeHeights) {
    struct Case {
        int right_height;
        int lines;
    };
    // Twice the smaller height must be below the larger: 20 < 25 stands, 20 < 20 does not. The
    // rejected cut must leave the line whole, with right edge 130 and no split flag.
    const Case cases[] = {{25, 2}, {20, 1}};  // against words 10 rows high
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right_height);
        ctx_->finished_lines = nullptr;
        LayoutNode* line = Finished({{10, 100, 60, 109}, {100, 100, 130, 99 + c.right_height}});
        line->flags = kNodePictureLine;
        Zone* z = RootZone();
        LayoutNode separator{98, 0, 104, 2000, nullptr, nullptr, 0, nullptr, nullptr};
        ASSERT_EQ(Phase([&] { LineSplitAtSeparator(ctx_, z->blocks, &separator, 1); }), kOk);
        EXPECT_EQ(LineCount(z->blocks), c.lines);
        EXPECT_EQ(BlockFirstLine(z->blocks)->flags & kLineAlignSplit,
                  c.lines == 2 ? kLineAlignSplit : 0);
        EXPECT_EQ(BlockFirstLine(z->blocks)->right, c.lines == 2 ? 60 : 130);
    }
}

TEST_F(AlignmentTest, LinesSplitAtWideGapsAndJoinAtNarrowOnes) {
    struct Case {
        const char* name;
        bool one_line;  // the two words in one line, else two lines
        int gap;
        uint16_t flags;
        int lines;
    };
    const Case cases[] = {
        {"gap of g in a line", true, 5, 0, 2},
        {"gap below g in a line", true, 4, 0, 1},
        {"picture line keeps its gap", true, 5, kNodePictureLine, 1},
        {"lines g apart", false, 5, 0, 2},
        {"lines closer than g", false, 4, 0, 1},
        {"placeholder line is not joined", false, 4, kLinePicturePlaceholder, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_->finished_lines = nullptr;
        // The first word ends at 40, so a start at 41 + gap leaves exactly that many white
        // columns. With g = 5, a gap of 5 is the narrowest that is cut and 4 the widest that is
        // joined.
        const int right_left = 41 + c.gap;
        if (c.one_line) {
            Finished({{10, 100, 40, 129}, {right_left, 100, 60, 129}})->flags = c.flags;
        } else {
            Finished({{10, 100, 40, 129}})->flags = c.flags;
            Finished({{right_left, 100, 60, 129}});
        }
        Zone* z = RootZone();
        ASSERT_EQ(ZoneBlockCount(z), 1);
        ASSERT_EQ(Phase([&] { LineGapsSplitJoin(ctx_, z, 5); }), kOk);
        EXPECT_EQ(LineCount(z->blocks), c.lines);
        const LayoutNode* last = BlockFirstLine(z->blocks);
        while (last->next != nullptr) {
            last = last->next;
        }
        EXPECT_EQ(BlockLastLine(z->blocks), last);
        EXPECT_EQ(last->right, 60);
    }
}

TEST_F(AlignmentTest, WordGapEstimateTable) {
    struct Case {
        const char* name;
        std::vector<int> gaps;  // between words 10 columns wide of one line
        int estimate;
    };
    // The empty case shows that x4 / 2 is 2 here, so gaps of 3 or more are big. Words 10 wide are
    // broad enough for a gap of 1 to count.
    const Case cases[] = {
        {"nothing counted", {}, 2},
        {"ones only: mean rounded down", {1, 1, 1}, 1},
        {"more big gaps", {5, 5, 1}, 5},
        {"as many big as small", {5, 2}, 4},
        {"more small gaps, few ones: rounded up", {2, 2, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_->finished_lines = nullptr;
        LayoutNode* line = Line({{10, 100, 19, 129}});
        int x = 20;
        for (int g : c.gaps) {
            Blob* b = LayoutNew<Blob>(ctx_);
            *b = Blob{
                static_cast<int16_t>(x + g), 100, static_cast<int16_t>(x + g + 9), 129, nullptr, 0};
            LineWordAdd(line, WordFromBlob(ctx_, b));
            x += g + 10;
        }
        ctx_->finished_lines = line;
        Zone* z = RootZone();
        EXPECT_EQ(WordGapEstimate(ctx_, z), c.estimate);
    }
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Left edges at -3 fall outside the histogram, and the lower rows fall outside the 3300 / 8 + 2 =
// 414 bands, where WordBandsMark skips them. The pass must still finish with kOk and keep all 60
// blocks.
TEST_F(AlignmentTest, WordsBeyondTheImageEdgesAreClamped) {
    for (int k = 0; k < 60; ++k) {
        const int y = 3100 + 16 * k;  // past the image's 3300 rows from k = 13
        Finished({{-3, y, 60, y + 9}, {300, y, 400, y + 9}});
    }
    Zone* z = RootZone();
    ASSERT_EQ(Phase([&] { AlignmentColumnsFind(ctx_, z); }), kOk);
    EXPECT_EQ(ZoneBlockCount(z), 60);
}

}  // namespace
}  // namespace qel::testing
