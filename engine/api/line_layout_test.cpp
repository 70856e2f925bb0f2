// Line layout analysis of hand-made paragraphs: narrow paragraphs, single
// lines (list items, right-aligned, ragged), pairs and blocks.
#include "api/line_layout.h"

#include <gtest/gtest.h>

#include "api/result_test_support.h"

namespace qel {
namespace {

using testing::REPageBuilder;
using testing::TextLineOptions;
using testing::WordOptions;

// Shared fixture: the tests build a block first, then call Analyse, which groups its lines and
// runs the analysis on them, and read the result bits from the returned groups and their runs.
class LineLayoutTest : public testing::ResultUnitTest {
  protected:
    // Analyses the block's lines as one paragraph between left and right.
    std::vector<RunGroup*> Analyse(REBlock* block, int32_t left, int32_t right) {
        std::vector<RunGroup*> groups = Groups(block);
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning
        // void. The if below then keeps front() and back() off an empty vector, where they are
        // undefined.
        EXPECT_FALSE(groups.empty());
        if (!groups.empty()) {
            EXPECT_EQ(LineLayoutAnalyse(groups.front(), groups.back(), left, right, heap_, values_),
                      kOk);
        }
        return groups;
    }
};

TEST_F(LineLayoutTest, NarrowParagraphMakesEveryLineAParagraph) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    for (int i = 0; i < 3; ++i) {
        b.AddTextLine(block, 100, static_cast<int16_t>(100 + 40 * i), "abc", {.advance = 20});
    }
    // The block is 99 pixels wide and each line takes 60 (3 characters of 20). The flags are
    // compared whole, so no other bit may be set besides ragged (0x0002) and paragraph end
    // (0x0080).
    for (RunGroup* g : Analyse(block, 100, 199)) {
        EXPECT_EQ(g->flags, 0x0082);
        EXPECT_EQ(g->first_run->flags & 0x0082, 0x0082);
    }
}

// A line standing alone has no neighbours to compare with, so its text and its position between
// the block edges must decide the flags. Each expected value includes the paragraph end bit,
// 0x0080.
TEST_F(LineLayoutTest, SingleLines) {
    struct Case {
        const char* name;
        std::string text;
        int16_t left;
        int16_t advance;
        int32_t block_left;
        int32_t block_right;
        uint16_t flags;
    } cases[] = {
        {"indented bullet item", "- item text", 140, 20, 100, 1000, 0x01A0},
        // 10 pixels from the right of a 1300-pixel block, 770 and 600 from its left.
        {"right-aligned in a wide block", std::string(52, 'a'), 870, 10, 100, 1400, 0x0084},
        {"short of the right-aligned limit", std::string(69, 'a'), 700, 10, 100, 1400, 0x0082},
        {"centred", "centre", 500, 20, 100, 1000, 0x0480},
        {"flush left", "left words", 100, 20, 100, 1000, 0x0082},
        {"labelled item", "A.  Label text that runs on for a while", 100, 20, 100, 1000, 0x01A0},
    };
    // Both long-text cases end at x 1390 (870 + 52 * 10 and 700 + 69 * 10), so only the distance
    // from the left edge separates them. "centre" spans 500 to 620, leaving gaps of 400 and 380.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder b;
        REBlock* block = b.AddBlock();
        b.AddTextLine(block, c.left, 100, c.text, {.advance = c.advance});
        std::vector<RunGroup*> groups = Analyse(block, c.block_left, c.block_right);
        // A fatal failure here ends the whole test, not just this case, and protects the groups[0]
        // access below.
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0]->flags, c.flags);
    }
}

TEST_F(LineLayoutTest, SecondLineUnderTheFirstsSecondWordIsAHangingItem) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    // The first line runs to the block's right; the second starts under "first".
    b.AddTextLine(block, 100, 100, "1. first line of the item that is full");
    // 160 is 100 plus three characters of 20 pixels, the width of "1. ".
    b.AddTextLine(block, 160, 140, "continued");
    std::vector<RunGroup*> groups = Analyse(block, 100, 880);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->flags, 0x0128);
    // The continuation line carries the paragraph end alone; the list item and justified bits stay
    // on the first line.
    EXPECT_EQ(groups[1]->flags, 0x0080);
    EXPECT_EQ(groups[1]->last_run->flags & 0x0080, 0x0080);
}

TEST_F(LineLayoutTest, TenLinesOfOneWidthAreOneJustifiedParagraph) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    for (int i = 0; i < 10; ++i) {
        // Right edges within 8 pixels of each other.
        std::string text = "justified text line here xx";
        RELine* line = b.AddTextLine(block, 100, static_cast<int16_t>(100 + 40 * i), text);
        WordRecord* last = line->first_word;
        while (last->next != nullptr) {
            last = last->next;
        }
        // Right edges cycle through 640, 637 and 634, a spread of 6. The change must come before
        // Analyse, which builds the groups from the block.
        last->rect.right = static_cast<int16_t>(last->rect.right - (i % 3) * 3);
    }
    std::vector<RunGroup*> groups = Analyse(block, 100, 640);
    ASSERT_EQ(groups.size(), 10u);
    EXPECT_EQ(groups[0]->flags, 0x0008);
    // Inner lines are checked for the paragraph end bit only; i in the message tells which line
    // failed.
    for (int i = 1; i < 9; ++i) {
        EXPECT_EQ(groups[static_cast<size_t>(i)]->flags & 0x0080, 0) << i;
    }
    EXPECT_EQ(groups[9]->flags & 0x0080, 0x0080);
}

TEST_F(LineLayoutTest, RaggedParagraphsEndWhereTheNextWordWouldHaveFitted) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    const char* lines[] = {"a ragged line of text that goes on", "and on to here but", "Short.",
                           "New paragraph starts here and runs", "to its end"};
    for (int i = 0; i < 5; ++i) {
        b.AddTextLine(block, 100, static_cast<int16_t>(100 + 40 * i), lines[i]);
    }
    std::vector<RunGroup*> groups = Analyse(block, 100, 800);
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0]->flags & 0x0002, 0x0002);
    // "Short." ends at 220, and a space plus "New" would reach only 300 of 800.
    EXPECT_EQ(groups[2]->flags & 0x0080, 0x0080) << "\"New\" would have fitted after \"Short.\"";
    EXPECT_EQ(groups[4]->flags & 0x0080, 0x0080);
    // The first line ends at 780, so a space plus "and" would reach 860, past the right edge: the
    // paragraph goes on.
    EXPECT_EQ(groups[0]->flags & 0x0080, 0);
}

TEST_F(LineLayoutTest, ListItemLabelBecomesARunOfItsOwn) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    b.AddTextLine(block, 140, 100, "- item text");
    std::vector<RunGroup*> groups = Analyse(block, 100, 1000);
    std::vector<TextRun*> runs = Runs(groups[0]);
    ASSERT_EQ(runs.size(), 2u);
    // The label run holds just the word "-", so its first and last word are the same record.
    EXPECT_EQ(runs[0]->first_word, runs[0]->last_word);
    EXPECT_EQ(runs[0]->flags & 0x0120, 0x0120);
    // The paragraph end belongs to the run that closes the line, here the item's text after the
    // label.
    EXPECT_EQ(runs[1]->flags & 0x0080, 0x0080);
}

}  // namespace
}  // namespace qel
