// Chaining blobs into words and lines, over drawn pages.
#include "analysis/text_lines.h"

#include <gtest/gtest.h>

#include "analysis/layout_node_ops.h"
#include "analysis/layout_test_support.h"

namespace qel::testing {
namespace {

class TextLinesTest : public FirstPassTest {
  protected:
    LayoutContext* Build(const Page& page, uint16_t dpi = 300) {
        return ScanThen(page, dpi, [](LayoutContext* c) { TextLinesBuild(c); });
    }
    std::vector<TestRect> Lines() const {
        std::vector<TestRect> out;
        for (LayoutNode* l = ctx_->finished_lines; l != nullptr; l = l->next) {
            out.push_back({l->left, l->top, l->right, l->bottom});
        }
        return out;
    }
};

TEST_F(TextLinesTest, EmptyPageHasNoLines) {
    LayoutContext* c = Build(BlankPage(800, 400));
    EXPECT_EQ(c->finished_lines, nullptr);
    EXPECT_EQ(c->open_lines, nullptr);
}

TEST_F(TextLinesTest, RowsOfWordsBecomeLinesOfWords) {
    Page p = BlankPage(1600, 600);
    for (int line = 0; line < 3; ++line) {
        int top = 100 + line * 120;
        for (int word = 0; word < 5; ++word) {
            int x = 160 + word * 11 * 8;  // 8 byte columns of ink, 3 white
            FillRect(p, x, top + (word % 2) * 8, x + 64, top + 40);
        }
    }
    LayoutContext* c = Build(p);
    EXPECT_EQ(Lines(),
              (std::vector<TestRect>{{20, 100, 71, 139}, {20, 220, 71, 259}, {20, 340, 71, 379}}));
    for (LayoutNode* l = c->finished_lines; l != nullptr; l = l->next) {
        EXPECT_EQ(NodeListCount(LineFirstWord(l)), 5);
        EXPECT_EQ(LineLastWord(l)->right, 71);
    }
}

TEST_F(TextLinesTest, DotOfAnIJoinsItsStem) {
    Page p = BlankPage(800, 400);
    FillRect(p, 160, 120, 176, 160);  // stem, rows 120..159
    FillRect(p, 160, 106, 176, 112);  // dot of 6 rows, 8 rows above: 8 <= 15
    FillRect(p, 96, 100, 144, 160);   // a tall letter before it, columns 12..17
    LayoutContext* c = Build(p);
    ASSERT_EQ(NodeListCount(c->finished_lines), 1);
    EXPECT_EQ(Lines(), (std::vector<TestRect>{{12, 100, 21, 159}}));
    EXPECT_EQ(NodeListCount(LineFirstWord(c->finished_lines)), 2);
}

TEST_F(TextLinesTest, FarDotStaysApart) {
    Page p = BlankPage(800, 400);
    FillRect(p, 160, 120, 176, 160);
    FillRect(p, 96, 100, 144, 160);
    FillRect(p, 160, 90, 176, 96);  // 6 rows tall, 23 rows above the stem: too far
    LayoutContext* c = Build(p);
    EXPECT_EQ(NodeListCount(c->finished_lines), 2);
    EXPECT_EQ(c->finished_lines->top, 90);
}

// "<tag>, ~ ^ _ `." at the end of a line: the underscore lies under the
// baseline and the grave accent above the small letters, so neither shares a
// row with the last tall blob, and the gap after the caret keeps them from
// touching it. Each still carries the line on inside its rows.
TEST_F(TextLinesTest, MarksAfterTheLastLetterStayOnTheirLine) {
    Page p = BlankPage(1200, 400);
    FillRect(p, 96, 100, 144, 150);   // tall letter, columns 12..17, rows 100..149
    FillRect(p, 160, 110, 200, 166);  // letter with a descender, columns 20..24
    FillRect(p, 216, 102, 240, 120);  // caret, columns 27..29
    FillRect(p, 264, 160, 296, 164);  // underscore under the baseline, columns 33..36
    FillRect(p, 320, 100, 336, 107);  // grave accent, columns 40..41
    FillRect(p, 344, 142, 352, 150);  // point on the baseline, column 43
    LayoutContext* c = Build(p);
    ASSERT_EQ(NodeListCount(c->finished_lines), 1);
    EXPECT_EQ(Lines(), (std::vector<TestRect>{{12, 100, 43, 165}}));
}

TEST_F(TextLinesTest, SmallMarkOutsideTheLineRowsStartsItsOwnLine) {
    Page p = BlankPage(1200, 400);
    FillRect(p, 96, 100, 144, 150);
    FillRect(p, 160, 110, 200, 166);
    FillRect(p, 216, 102, 240, 120);
    FillRect(p, 264, 180, 296, 184);  // flat mark 14 rows under the line's bottom
    LayoutContext* c = Build(p);
    EXPECT_EQ(NodeListCount(c->finished_lines), 2);
}

// "= ?," at a line's end, cut off by the wide gap of a justified line: the
// point of the question mark starts in the stroke's column and ends later,
// so it comes first and the stroke, above all open lines, would start a line
// of its own. A flat mark wider than the blob above it is no such point.
TEST_F(TextLinesTest, PointThatComesFirstTakesTheStrokeAboveIt) {
    struct Case {
        const char* name;
        TestRect point;  // pixels, right and bottom exclusive
        int lines;
    };
    const std::vector<Case> cases = {
        {"point of a question mark", {160, 142, 176, 150}, 1},
        {"flat mark wider than the stroke", {160, 142, 248, 150}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Page p = BlankPage(800, 400);
        FillRect(p, 160, 100, 184, 135);  // stroke, columns 20..22, rows 100..134
        FillRect(p, k.point.left, k.point.top, k.point.right, k.point.bottom);
        LayoutContext* c = Build(p);
        EXPECT_EQ(NodeListCount(c->finished_lines), k.lines);
    }
}

}  // namespace
}  // namespace qel::testing
