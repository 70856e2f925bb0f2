// Rules found by the first pass on drawn pages: solid and dotted horizontal
// lines, one-column strokes, dashed vertical lines, the splitting of vertical
// rules, and a letter cut loose from the line it touches (image restored).
#include <gtest/gtest.h>

#include "analysis/deskew_test_support.h"
#include "analysis/layout_node_ops.h"
#include "analysis/rules.h"
#include "analysis/underlines.h"

namespace qel::testing {
namespace {

class RulesTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    // Runs the first-pass phases to their end (no skew estimate).
    void FirstPass(const Page& page) {
        image_ = ImageFromPage(page);
        ASSERT_EQ(LayoutBegin(image_, &ctx_), kOk);
        Status st = LayoutScanBegin(ctx_);
        while (st == kOk) {
            st = LayoutScanStep(ctx_);
        }
        ASSERT_EQ(st, kLayoutPhaseDone);
    }
    int Count(const Blob* b) { return BlobListCount(b); }
    int Count(const LayoutNode* n) { return NodeListCount(n); }
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

TEST_F(RulesTest, HorizontalRulesSolidAndDotted) {
    struct Case {
        const char* what;
        int width_px;  // one solid line of this width, 3 rows high
        int dots;      // or this many 8 px dots 24 px apart
        int want_rules;
    };
    const Case cases[] = {
        {"a line of 8 byte columns is a rule", 64, 0, 1},
        {"a line of 7 byte columns is not", 56, 0, 0},
        {"a wide solid line is a rule", 800, 0, 1},
        {"a dotted leader is no solid rule", 0, 30, 0},
    };
    for (const Case& c : cases) {
        Page page = BlankPage(1024, 200);
        if (c.width_px > 0) {
            FillRect(page, 64, 100, 64 + c.width_px, 103);
        }
        for (int d = 0; d < c.dots; ++d) {
            FillRect(page, 64 + 24 * d, 100, 72 + 24 * d, 103);
        }
        FirstPass(page);
        EXPECT_EQ(Count(ctx_->horizontal_rules), c.want_rules) << c.what;
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

TEST_F(RulesTest, OneColumnStrokesChainIntoAVerticalRule) {
    for (int gap : {9, 10}) {
        Page page = BlankPage(512, 400);
        // Two strokes of 64 rows in one byte column, gap rows apart: 128 rows
        // in all at 300 dpi.
        FillRect(page, 200, 50, 202, 114);
        FillRect(page, 200, 114 + gap, 202, 178 + gap);
        FirstPass(page);
        EXPECT_EQ(Count(ctx_->vertical_rules), gap < 10 ? 1 : 0) << "gap " << gap;
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

TEST_F(RulesTest, DashedVerticalLineNeedsSixDashes) {
    for (int dashes : {5, 6, 12}) {
        Page page = BlankPage(512, 800);
        for (int d = 0; d < dashes; ++d) {
            FillRect(page, 200, 40 + 40 * d, 202, 60 + 40 * d);
        }
        FirstPass(page);
        EXPECT_EQ(Count(ctx_->vertical_rules), dashes >= 6 ? 1 : 0) << dashes << " dashes";
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

// The commas of a column of figures are as regular as a dashed line, but each
// sits against the digit before it; a dashed line stands clear of the text.
TEST_F(RulesTest, CommasAgainstDigitsAreNoDashedRule) {
    struct Case {
        const char* what;
        int digit_gap_px;  // white between a digit's right edge and the comma; < 0: no digits
        int want_rules;
    };
    const Case cases[] = {
        {"commas alone form a dashed line", -1, 1},
        {"commas against the digits before them do not", 1, 0},
        {"points between digits a monospaced step apart do not", 10, 0},
        {"dashes 3 byte columns clear of the text still do", 24, 1},
    };
    for (const Case& c : cases) {
        Page page = BlankPage(512, 600);
        for (int row = 0; row < 8; ++row) {
            int top = 40 + 50 * row;
            FillRect(page, 192, top + 24, 195, top + 37);  // the comma, below the baseline
            if (c.digit_gap_px >= 0) {
                int right = 192 - c.digit_gap_px;
                FillRect(page, right - 20, top, right, top + 31);  // the digit before it
                FillRect(page, 200, top, 220, top + 31);           // and the one after
            }
        }
        FirstPass(page);
        EXPECT_EQ(Count(ctx_->vertical_rules), c.want_rules) << c.what;
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

// Points ending the lines of a justified column line up as regularly as a
// dotted line, but lines apart: far more white than ink between them.
TEST_F(RulesTest, PointsLinesApartAreNoDottedRule) {
    struct Case {
        const char* what;
        int pitch;  // rows from one point to the next; each is 6 rows high
        int want_rules;
    };
    const Case cases[] = {
        {"a dotted line", 30, 1},
        {"gaps of seven dots", 48, 1},
        {"points ending lines", 70, 0},
        {"points some lines apart", 220, 0},
    };
    for (const Case& c : cases) {
        Page page = BlankPage(512, 2000);
        for (int d = 0; d < 8; ++d) {
            FillRect(page, 200, 40 + c.pitch * d, 206, 46 + c.pitch * d);
        }
        FirstPass(page);
        EXPECT_EQ(Count(ctx_->vertical_rules), c.want_rules) << c.what;
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

TEST_F(RulesTest, VerticalRuleSplitsWhereItsPiecesLieFarApart) {
    ctx_ = LayoutContextCreate(ImageFromPage(BlankPage(64, 64)));
    ASSERT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 LayoutNode* rule = nullptr;
                                 for (int16_t top : {300, 0, 100, 161}) {
                                     Blob* b = LayoutNew<Blob>(ctx_);
                                     *b = Blob{3,       top, 3, static_cast<int16_t>(top + 40),
                                               nullptr, 0};
                                     if (rule == nullptr) {
                                         rule = WordFromBlob(ctx_, b);
                                     } else {
                                         WordBlobAdd(rule, b);
                                     }
                                 }
                                 VerticalRuleSplit(ctx_, rule);
                                 // 0-40, 100-140 stay together (59 rows apart);
                                 // 161 is 21 rows on; 300 is 99 rows on.
                                 EXPECT_EQ(NodeListCount(rule), 2);
                                 EXPECT_EQ(rule->top, 0);
                                 EXPECT_EQ(rule->bottom, 201);
                                 EXPECT_EQ(rule->next->top, 300);
                                 return kOk;
                             }),
              kOk);
}

// A letter standing on a rule, found as one blob with it, is cut loose: its
// piece keeps the letter's columns only, and the rule's rows are back in the
// image afterwards. The rule's box may end short of its ink at either end
// (its pieces then reach a column past the box, and erasing them one more):
// those columns come back too.
TEST_F(RulesTest, LetterTouchingARuleIsCutAndTheImageRestored) {
    struct Case {
        const char* name;
        int16_t box_left, box_right;  // byte columns of the rule's box
    } cases[] = {{"box on the rule's ink", 8, 112}, {"box two columns inside its ends", 10, 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = BlankPage(1024, 300);
        FillRect(page, 64, 150, 900, 156);   // the rule: 6 rows of solid bytes
        FillRect(page, 300, 110, 312, 150);  // a letter standing on it
        ImageRecord* image = ImageFromPage(page);
        uint64_t ink = InkCount(image);
        ctx_ = LayoutContextCreate(image);
        ASSERT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     Blob* rule = LayoutNew<Blob>(ctx_);
                                     *rule = Blob{c.box_left, 150, c.box_right, 155, nullptr, 0};
                                     ctx_->solid_boxes = rule;
                                     Blob* letter = LayoutNew<Blob>(ctx_);
                                     *letter = Blob{8, 110, 112, 155, nullptr, 0};
                                     ctx_->blobs = letter;
                                     LayoutScratchOpen(&ctx_->scratch);
                                     RuleTouchingBlobsCut(ctx_);
                                     return kOk;
                                 }),
                  kOk);
        ASSERT_EQ(Count(ctx_->blobs), 1);
        EXPECT_EQ(ctx_->blobs->left, 37);
        EXPECT_EQ(ctx_->blobs->right, 38);
        EXPECT_EQ(ctx_->blobs->top, 110);
        EXPECT_NE(ctx_->new_blobs->next, nullptr) << "rule pieces kept";
        EXPECT_EQ(InkCount(image), ink);
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
    }
}

}  // namespace
}  // namespace qel::testing
