// The split of merged lines at the end of segmentation, on lines built from
// glyphs cut out of a drawn page: the minority side's words leave, tall words
// reaching beyond the main group are cut at the rows between the lines.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/segment_driver.h"
#include "analysis/segment_test_support.h"
#include "analysis/segment_words.h"

namespace qel {
namespace {

using Box = testing::TestRect;
using Word = std::vector<Box>;  // a word's glyph boxes
using Line = std::vector<Word>;

// Checks three steps that repair line structure: taking merged lines apart across a page, cutting
// one tall word at a row, and joining side-by-side lines of a block. The fixture paints solid
// boxes on a page, extracts each glyph from that page and links the records into one block, so a
// test compares both rectangles and pixels with what was drawn. Build has to run before a test
// uses page_ or the block. The table-driven tests renew the fixture by hand for each case and then
// build again.
class SplitTest : public testing::SegmentStageTest {
  protected:
    // Draws every glyph solid and makes the block of the lines.
    REBlock* Build(const std::vector<Line>& lines) {
        // The whole page is painted before Start, because the glyphs are extracted from the page
        // further down. Boxes have to fit in 800 by 400.
        testing::Page p = testing::BlankPage(800, 400);
        for (const Line& l : lines) {
            for (const Word& w : l) {
                for (const Box& b : w) {
                    testing::FillRect(p, b.left, b.top, b.right, b.bottom);
                }
            }
        }
        Start(p);
        Status st = kOk;
        page_ = SegRecordNew<REPage>(&st);
        auto* block = SegRecordNew<REBlock>(&st);
        page_->first_block = block;
        page_->block_count = 1;
        // The tail pointer addresses the link to fill next, so records keep the order given by the
        // test. That order matters: the joining test expects different results for lines that are
        // neighbours in the list and lines that are not.
        RELine** ltail = &block->first_line;
        for (const Line& l : lines) {
            auto* line = SegRecordNew<RELine>(&st);
            WordRecord** wtail = &line->first_word;
            for (const Word& w : l) {
                *wtail = WordOf(w);
                wtail = &(*wtail)->next;
            }
            // Runs once the words are linked, since the line's bounds are taken from them.
            LineBoundsFromWords(line);
            *ltail = line;
            ltail = &line->next;
            ++block->line_count;
        }
        // Starts from the first line's rectangle and widens it over the rest, so at least one line
        // is required. The split test later expects the block's rectangle to contain each line.
        block->rect = block->first_line->rect;
        for (RELine* l = block->first_line; l != nullptr; l = l->next) {
            block->rect.left = std::min(block->rect.left, l->rect.left);
            block->rect.top = std::min(block->rect.top, l->rect.top);
            block->rect.right = std::max(block->rect.right, l->rect.right);
            block->rect.bottom = std::max(block->rect.bottom, l->rect.bottom);
        }
        return block;
    }
    WordRecord* WordOf(const Word& boxes) {
        Status st = kOk;
        auto* w = SegRecordNew<WordRecord>(&st);
        GlyphRecord** tail = &w->first_glyph;
        for (const Box& b : boxes) {
            *tail = Extract(b.left, b.top, b.right, b.bottom);
            tail = &(*tail)->next;
        }
        WordBoundsFromGlyphs(w);
        return w;
    }
    // Boxes come out in list order, so comparing the result checks the order of the glyphs as well
    // as their extents.
    static std::vector<Box> Glyphs(const WordRecord* w) {
        std::vector<Box> out;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            out.push_back({g->rect.left, g->rect.top, g->rect.right, g->rect.bottom});
        }
        return out;
    }
    // Every glyph's bits are the page's pixels in its box.
    void ExpectBitsOnThePage(const WordRecord* w) {
        // Catches a cut or a merge that sets the right rectangle but leaves the bits shifted: each
        // pixel is looked up by page coordinates in both the glyph and the page. The right and
        // bottom edges are exclusive. A failed ASSERT here leaves only this helper, and the
        // calling test goes on.
        testing::ImagePixels px(image_);
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            for (int y = g->rect.top; y < g->rect.bottom; ++y) {
                for (int x = g->rect.left; x < g->rect.right; ++x) {
                    ASSERT_EQ(testing::GlyphBit(g, x, y), px.Black(x, y)) << x << "," << y;
                }
            }
        }
    }
    // Set by Build and not reset by this class, so after a manual TearDown and SetUp it still
    // points at the previous case's page until Build runs again.
    REPage* page_ = nullptr;
};

// Six words of one glyph, 30 rows from top.
Line Ordinary(int top) {
    // The lefts run from 100 to 400 and the last word ends at 420, which leaves the columns from
    // 500 on free for the tall word and the stray lower words.
    Line l;
    for (int k = 0; k < 6; ++k) {
        l.push_back({{100 + 60 * k, top, 120 + 60 * k, top + 30}});
    }
    return l;
}

TEST_F(SplitTest, MergedLinesLoseTheirMinorityAndTheTallWordsEnds) {
    struct Case {
        const char* name;
        Line merged;
        int lines;                    // lines of the block afterwards
        std::vector<Box> kept;        // the merged line's words afterwards
        std::vector<Box> new_lines;   // rectangles of the lines made, by left, then top
    };
    // Six words on rows 200-230 outnumber two on rows 270-300, so the upper row is the main group.
    // The tall word spans both rows, 200-300, and belongs wholly to neither.
    Line lower_minority = Ordinary(200);
    lower_minority.push_back({{500, 200, 520, 300}});
    lower_minority.push_back({{600, 270, 620, 300}});
    lower_minority.push_back({{660, 270, 680, 300}});
    // Two words on each row, with the tall word crossing both. The expected result keeps the lower
    // pair and cuts the tall word at row 215, so its kept piece covers 215-300 and the piece that
    // leaves covers 200-215.
    Line tie = {{{100, 200, 120, 230}}, {{160, 200, 180, 230}}, {{220, 270, 240, 300}},
                {{280, 270, 300, 300}}, {{500, 200, 520, 300}}};
    // The second word, on rows 210-270, stretches the upper group to rows 200-270. That is 70 of
    // the line's 100 rows, more than two thirds, so even the lower word at 600 has to stay.
    Line too_tall_group = {{{100, 200, 120, 230}}, {{160, 210, 180, 270}}, {{220, 200, 240, 230}},
                           {{500, 200, 520, 300}}, {{600, 270, 620, 300}}};
    std::vector<Box> lower_kept;
    for (const Word& w : Ordinary(200)) {
        lower_kept.push_back(w[0]);
    }
    // The tall word's upper piece keeps its place after the six ordinary words, because the kept
    // words are compared in list order.
    lower_kept.push_back({500, 200, 520, 230});
    const Case cases[] = {
        {"the lower words leave, the tall word is cut below the upper row", lower_minority, 8,
         lower_kept, {{500, 230, 520, 300}, {600, 270, 620, 300}, {660, 270, 680, 300}}},
        {"a tie: the upper words leave, the tall word is cut above the lower row", tie, 8,
         {{220, 270, 240, 300}, {280, 270, 300, 300}, {500, 215, 520, 300}},
         {{100, 200, 120, 230}, {160, 200, 180, 230}, {500, 200, 520, 215}}},
        {"a main group two thirds of the line high stays whole", too_tall_group, 5,
         {{100, 200, 120, 230}, {160, 210, 180, 270}, {220, 200, 240, 230}, {500, 200, 520, 300},
          {600, 270, 620, 300}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once before the test body and TearDown once after it. Tearing
        // down first and then setting up keeps the calls paired and gives each case a fresh
        // fixture.
        TearDown();
        SetUp();
        REBlock* block = Build({Ordinary(10), Ordinary(50), Ordinary(90), Ordinary(130), c.merged});
        // Taken before the split: the fifth record itself has to go on holding the main group,
        // while the words that leave get new lines.
        RELine* merged = block->first_line->next->next->next->next;
        SplitMergedLines(page_);
        int n = 0;
        std::vector<Box> made;
        for (RELine* l = block->first_line; l != nullptr; l = l->next) {
            ++n;
            EXPECT_GT(l->word_count, 0);
            EXPECT_TRUE(testing::Contains(block->rect, l->rect));
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                EXPECT_EQ(w->font_id, 0) << "the split's marks are cleared";
                ExpectBitsOnThePage(w);
            }
            // The four ordinary lines have tops at 10 to 130, so a top of 200 or more on a line
            // other than the merged one marks a line made by the split. Each one holds a single
            // word and carries exactly the one flag.
            if (l != merged && l->rect.top >= 200) {
                made.push_back({l->rect.left, l->rect.top, l->rect.right, l->rect.bottom});
                EXPECT_EQ(l->word_count, 1);
                EXPECT_EQ(l->flags, kRELineHeightsDoubtful);
            }
        }
        // Counting through the links and reading line_count checks that both were updated. In the
        // first two cases five lines gain three, one for each word or piece that left, which makes
        // 8.
        EXPECT_EQ(n, c.lines);
        EXPECT_EQ(block->line_count, c.lines);
        std::vector<Box> kept;
        for (const WordRecord* w = merged->first_word; w != nullptr; w = w->next) {
            kept.push_back({w->rect.left, w->rect.top, w->rect.right, w->rect.bottom});
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(merged->word_count, c.kept.size());
        // Sorting makes the check independent of where the split links its new lines.
        std::sort(made.begin(), made.end(), [](const Box& a, const Box& b) {
            return a.left != b.left ? a.left < b.left : a.top < b.top;
        });
        EXPECT_EQ(made, c.new_lines);
    }
}

TEST_F(SplitTest, WordCutAtRow) {
    // A tall glyph and a short one (20 rows: not above three fifths of 50).
    const Word word = {{10, 0, 30, 50}, {40, 30, 56, 50}};
    // Side 1 asks for the part above the row as the new word, side 2 for the part below; the rest
    // stays in the original. The short glyph stays there in both cases, although with row 20 it
    // lies wholly below the cut. A piece two rows high is accepted, while one of a single row at
    // either end is refused.
    struct Case {
        const char* name;
        int row;
        int side;
        uint16_t flags;
        std::vector<Box> made;  // empty: nothing cut
        std::vector<Box> kept;
    };
    const Case cases[] = {
        {"above the row", 20, 1, 0, {{10, 0, 30, 20}}, {{10, 20, 30, 50}, {40, 30, 56, 50}}},
        {"below the row", 20, 2, 0, {{10, 20, 30, 50}}, {{10, 0, 30, 20}, {40, 30, 56, 50}}},
        {"two rows inside the top", 2, 1, 0, {{10, 0, 30, 2}}, {{10, 2, 30, 50}, {40, 30, 56, 50}}},
        {"one row inside the top", 1, 1, 0, {}, word},
        {"one row inside the bottom", 49, 2, 0, {}, word},
        {"a row the word does not cross", 0, 1, 0, {}, word},
        {"a large initial's word", 20, 1, kWordInitial, {}, word},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Build({{word}});
        WordRecord* w = page_->first_block->first_line->first_word;
        // Build gives words no flags of its own, so the case's flags are set here, before the cut.
        w->flags = c.flags;
        Status st = kOk;
        WordRecord* made = WordCutAtRow(w, c.row, c.side, &st);
        // Declining to cut is no error: the status stays kOk, the result is null and the word
        // keeps its glyphs.
        EXPECT_EQ(st, kOk);
        EXPECT_EQ(Glyphs(w), c.kept);
        EXPECT_EQ(w->glyph_count, c.kept.size());
        ExpectBitsOnThePage(w);
        if (c.made.empty()) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(Glyphs(made), c.made);
        EXPECT_EQ(made->glyph_count, c.made.size());
        ExpectBitsOnThePage(made);
    }
}

// Row 20 and side 1 did cut the word with one tall glyph. Here the heights are 50, 50 and 45 rows,
// all above three fifths of 50, which is 30, and the row crosses all three glyphs, yet the word
// has to stay whole.
TEST_F(SplitTest, AWordOfThreeTallGlyphsIsNotCut) {
    Build({{{{10, 0, 30, 50}, {40, 0, 60, 50}, {70, 5, 90, 50}}}});
    WordRecord* w = page_->first_block->first_line->first_word;
    Status st = kOk;
    EXPECT_EQ(WordCutAtRow(w, 20, 1, &st), nullptr);
    EXPECT_EQ(w->glyph_count, 3);
}

// A line of one record: glyphs 20 wide every 30 columns from `left`, on
// rows top..top+height.
Line Record(int left, int count, int top, int height) {
    Word w;
    for (int k = 0; k < count; ++k) {
        w.push_back({left + 30 * k, top, left + 30 * k + 20, top + height});
    }
    return {w};
}

TEST_F(SplitTest, PiecesOfOnePrintedLineSideBySideJoin) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::vector<std::vector<Box>> after;  // each line's glyphs afterwards
    };
    // The right part of a line came first; the left part took the accent
    // (rows 200-205) of the right part's first letter.
    Line left = Record(100, 2, 210, 30);
    // The accent lies within columns 160-180 of the right part's first letter, so the join has to
    // merge the two into one glyph on rows 200-240. Five glyphs become four. The left part reaches
    // column 173 because of the accent and so overlaps the right part by 13 columns, less than its
    // height.
    left[0].push_back({163, 200, 173, 205});
    const Line right = Record(160, 2, 210, 30);
    const std::vector<Box> joined = {
        {100, 210, 120, 240}, {130, 210, 150, 240}, {160, 200, 180, 240}, {190, 210, 210, 240}};
    const Case cases[] = {
        {"a line broken beside an accent",
         {Record(100, 4, 150, 30), right, left},
         {Record(100, 4, 150, 30)[0], joined}},
        {"parts far apart on one row",
         {Record(100, 2, 210, 30), Record(500, 2, 210, 30)},
         {{{100, 210, 120, 240},
           {130, 210, 150, 240},
           {500, 210, 520, 240},
           {530, 210, 550, 240}}}},
        {"lines one above the other stay",
         {Record(100, 4, 210, 30), Record(100, 4, 250, 30)},
         {Record(100, 4, 210, 30)[0], Record(100, 4, 250, 30)[0]}},
        {"lines that share a third of their rows stay",
         {Record(100, 2, 210, 30), Record(500, 2, 230, 30)},
         {Record(100, 2, 210, 30)[0], Record(500, 2, 230, 30)[0]}},
        {"a line more than twice as tall stays",
         {Record(100, 2, 210, 30), Record(500, 2, 180, 70)},
         {Record(100, 2, 210, 30)[0], Record(500, 2, 180, 70)[0]}},
        {"lines overlapping across more than their height stay",
         {Record(100, 4, 210, 30), Record(160, 4, 210, 30)},
         {Record(100, 4, 210, 30)[0], Record(160, 4, 210, 30)[0]}},
        {"only neighbours join",
         {Record(100, 2, 210, 30), Record(100, 2, 300, 30), Record(500, 2, 210, 30)},
         {Record(100, 2, 210, 30)[0], Record(100, 2, 300, 30)[0], Record(500, 2, 210, 30)[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        REBlock* block = Build(c.lines);
        const uint16_t joins = CollinearLinesJoin(block);
        // Each join removes one line, so the return value must equal the drop in lines: 3 to 2
        // gives 1, and a case that changes nothing gives 0.
        EXPECT_EQ(joins, c.lines.size() - c.after.size());
        std::vector<std::vector<Box>> after;
        for (RELine* l = block->first_line; l != nullptr; l = l->next) {
            ASSERT_NE(l->first_word, nullptr);
            // A join must put the glyphs into one word record, not chain a second word behind the
            // first.
            EXPECT_EQ(l->first_word->next, nullptr);
            after.push_back(Glyphs(l->first_word));
            EXPECT_TRUE(testing::Contains(l->rect, l->first_word->rect));
            ExpectBitsOnThePage(l->first_word);
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(block->line_count, c.after.size());
    }
    // A null block is accepted and counts as no joins.
    EXPECT_EQ(CollinearLinesJoin(nullptr), 0);
}

}  // namespace
}  // namespace qel
