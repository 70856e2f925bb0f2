// The clean-up passes over text lines: cuts at bars, joins of overlapping
// lines, small lines, solid lines, tall lines and framed lines.
#include <gtest/gtest.h>

#include "analysis/layout_node_ops.h"
#include "analysis/layout_test_support.h"
#include "analysis/text_lines.h"

namespace qel::testing {
namespace {

class TextLinesPassTest : public LayoutTest {
  protected:
    void Use(const Page& page) {
        image_ = ImageFromPage(page);
        ctx_ = LayoutContextCreate(image_);
        ASSERT_NE(ctx_, nullptr);
        LayoutScratchOpen(&ctx_->scratch);
    }
    void UseBlank() { Use(BlankPage(1600, 1200)); }
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    template <typename Fn>
    void Phase(Fn&& fn) {
        ASSERT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     fn();
                                     return kOk;
                                 }),
                  kOk);
    }
    Blob* MakeBlob(int l, int t, int r, int b) {
        Blob* x = LayoutNew<Blob>(ctx_);
        *x = Blob{static_cast<int16_t>(l),
                  static_cast<int16_t>(t),
                  static_cast<int16_t>(r),
                  static_cast<int16_t>(b),
                  nullptr,
                  0};
        return x;
    }
    // A finished line of one-blob words.
    LayoutNode* MakeLine(std::initializer_list<TestRect> words) {
        LayoutNode* line = nullptr;
        for (const TestRect& w : words) {
            LayoutNode* word = WordFromBlob(ctx_, MakeBlob(w.left, w.top, w.right, w.bottom));
            if (line == nullptr) {
                line = LineFromWord(ctx_, word);
            } else {
                LineWordAdd(line, word);
            }
        }
        FinishedLineInsert(ctx_, line);
        return line;
    }
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

TEST_F(TextLinesPassTest, BarCutsTheLineItCrosses) {
    UseBlank();
    Phase([&] {
        MakeLine({{10, 100, 30, 130}, {34, 100, 60, 130}, {70, 100, 90, 130}});
        LayoutNode* bar = WordFromBlob(ctx_, MakeBlob(62, 20, 63, 600));
        ctx_->vertical_rules = bar;
        BarsCutLines(ctx_);
    });
    ASSERT_EQ(NodeListCount(ctx_->finished_lines), 2);
    EXPECT_EQ(ctx_->finished_lines->right + ctx_->finished_lines->next->right, 60 + 90);
    EXPECT_EQ(NodeListCount(LineFirstWord(ctx_->finished_lines)) +
                  NodeListCount(LineFirstWord(ctx_->finished_lines->next)),
              3);
}

TEST_F(TextLinesPassTest, InterlockingLinesJoin) {
    UseBlank();
    Phase([&] {
        MakeLine({{10, 100, 20, 140}});
        MakeLine({{15, 130, 25, 170}});  // reaches 10 rows into the upper, 6 columns overlap
        MakeLine({{60, 300, 70, 340}});
        LinesMergeOverlapping(ctx_);
    });
    ASSERT_EQ(NodeListCount(ctx_->finished_lines), 2);
    EXPECT_EQ((TestRect{ctx_->finished_lines->left, ctx_->finished_lines->top,
                        ctx_->finished_lines->right, ctx_->finished_lines->bottom}),
              (TestRect{10, 100, 25, 170}));
}

TEST_F(TextLinesPassTest, SmallLineAtTheEdgeIsDroppedElsewhereKept) {
    UseBlank();
    Phase([&] {
        MakeLine({{100, 10, 101, 13}});    // near the top edge
        MakeLine({{100, 600, 103, 603}});  // in the open page
        SmallLinesAttach(ctx_);
    });
    ASSERT_EQ(NodeListCount(ctx_->finished_lines), 1);
    EXPECT_EQ(ctx_->finished_lines->top, 600);
}

TEST_F(TextLinesPassTest, SmallLineOverlappingAWordJoinsIt) {
    UseBlank();
    Phase([&] {
        MakeLine({{10, 100, 40, 140}, {44, 100, 80, 140}});
        MakeLine({{50, 96, 51, 104}});  // an accent reaching into the word below
        SmallLinesAttach(ctx_);
    });
    ASSERT_EQ(NodeListCount(ctx_->finished_lines), 1);
    EXPECT_EQ(ctx_->finished_lines->top, 96);
}

// A grave accent a word space before the next word of its line: a mark that
// joins; a speck as far off, or a mark further, is dropped.
TEST_F(TextLinesPassTest, SmallMarkAWordSpaceFromItsLineJoinsIt) {
    struct Case {
        const char* name;
        TestRect mark;
        int lines;
    };
    const Case cases[] = {
        {"grave 4 columns before the word", {120, 600, 121, 607}, 1},
        {"grave 2 columns before the word", {122, 600, 123, 607}, 1},
        {"speck 4 columns before the word", {120, 604, 121, 606}, 0},
        {"grave 5 columns before the word", {119, 600, 120, 607}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseBlank();
        Phase([&] {
            MakeLine({{80, 600, 110, 640}, {126, 600, 160, 640}});
            MakeLine({c.mark});
            SmallLinesAttach(ctx_);
        });
        ASSERT_EQ(NodeListCount(ctx_->finished_lines), 1);
        EXPECT_EQ(NodeListCount(LineFirstWord(ctx_->finished_lines)), 2 + c.lines);
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

// A mark opening a line (a grave before a word, a point after it) within
// the rows of the words after it and a word space or two from them starts
// their line; a speck, a mark over the line or one further off does not.
TEST_F(TextLinesPassTest, MarkBeforeTheWordsOfItsLineJoinsThem) {
    struct Case {
        const char* name;
        TestRect mark;
        bool joins;
    };
    const Case cases[] = {
        {"grave 13 columns before the words", {85, 600, 86, 607}, true},
        {"point at the baseline 13 columns before", {85, 632, 86, 639}, true},
        {"grave 18 columns before the words", {80, 600, 81, 607}, false},
        {"speck 13 columns before the words", {85, 604, 86, 606}, false},
        {"mark over the line's rows", {85, 590, 86, 597}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseBlank();
        Phase([&] {
            MakeLine({{100, 600, 130, 640}, {136, 600, 170, 640}});
            MakeLine({c.mark});
            SmallLinesAttach(ctx_);
        });
        const LayoutNode* text = nullptr;
        for (const LayoutNode* l = ctx_->finished_lines; l != nullptr; l = l->next) {
            if (l->right >= 170) {
                text = l;
            }
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(NodeListCount(LineFirstWord(text)), c.joins ? 3 : 2);
        EXPECT_EQ(text->left, c.joins ? c.mark.left : 100);
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

TEST_F(TextLinesPassTest, SolidOneWordLineBecomesARule) {
    Page p = BlankPage(1600, 400);
    FillRect(p, 160, 200, 160 + 30 * 8, 208);  // 30 byte columns, 8 rows of 0xFF
    FillRect(p, 800, 180, 880, 220);           // an ordinary word
    Use(p);
    Phase([&] {
        FirstPassScan(ctx_);
        TextLinesBuild(ctx_);
        SolidLinesToRules(ctx_);
    });
    ASSERT_NE(ctx_->horizontal_rules, nullptr);
    EXPECT_EQ(ctx_->horizontal_rules->left, 20);
    EXPECT_EQ(ctx_->horizontal_rules->right, 49);
    ASSERT_EQ(NodeListCount(ctx_->finished_lines), 1);
    EXPECT_EQ(ctx_->finished_lines->left, 100);
}

TEST_F(TextLinesPassTest, TallIrregularLineIsDissolved) {
    Page p = BlankPage(1600, 400);
    FillRect(p, 160, 100, 240, 180);  // solid, 80 rows: the run test says irregular
    Use(p);
    Phase([&] {
        MakeLine({{20, 100, 29, 179}});
        TallLinesClassify(ctx_);
    });
    EXPECT_EQ(ctx_->finished_lines, nullptr);
    ASSERT_NE(ctx_->speck_area, nullptr);
    EXPECT_EQ(ctx_->speck_area->left, 20);
}

TEST_F(TextLinesPassTest, LineFramedByADenseGraphicGoesToIt) {
    UseBlank();
    Phase([&] {
        LayoutNode* line = MakeLine({{20, 110, 40, 130}});
        LayoutNode* g = WordFromBlob(ctx_, MakeBlob(8, 90, 9, 155));
        WordBlobAdd(g, MakeBlob(10, 90, 50, 95));
        WordBlobAdd(g, MakeBlob(10, 150, 50, 155));
        WordBlobAdd(g, MakeBlob(51, 90, 52, 155));
        g->flags = kNodeDense;
        ctx_->graphics = g;
        LinesInFramesDrop(ctx_);
        (void)line;
    });
    EXPECT_EQ(ctx_->finished_lines, nullptr);
    ASSERT_EQ(NodeListCount(ctx_->graphics), 2);
    EXPECT_EQ(ctx_->graphics->left, 20);  // the line's word, at the head
    EXPECT_EQ(ctx_->graphics->flags & kNodeDense, 0);
}

}  // namespace
}  // namespace qel::testing
