// Solid boxes, vertical strokes and picture grids over drawn pages.
#include "analysis/picture_grids.h"

#include <gtest/gtest.h>

#include "analysis/layout_test_support.h"
#include "analysis/rule_lists_tidy.h"
#include "analysis/rule_pieces.h"
#include "analysis/vertical_strokes.h"

#include <algorithm>

namespace qel::testing {
namespace {

// Draws black rectangles on blank pages and compares what the grid code finds with exact results.
// Build scans a page and runs PictureRegionsBuild on the resulting context, while other tests call
// the cutting, rescanning, joining and tidying steps directly. FillRect takes pixels with right
// and bottom exclusive; the expected rectangles are inclusive and count horizontally in byte
// columns of eight pixels. Tests that draw several pages release ctx_ and image_ between rounds,
// because both belong to the fixture.
class PictureGridsTest : public FirstPassTest {
  protected:
    LayoutContext* Build(const Page& page) {
        return ScanThen(page, 300, [](LayoutContext* c) { PictureRegionsBuild(c); });
    }
};

// A table whose vertical lines stand at the given byte columns, rows 400..802,
// with a horizontal line every 100 rows.
Page TablePage(const std::vector<int>& columns) {
    Page p = BlankPage(2400, 1200);
    int left = columns.front() * 8;
    // The horizontals end flush with the last vertical: column 159 gives pixel 1275 exclusive, so
    // the last inked pixel, 1274, still lies in byte column 159.
    int right = columns.back() * 8 + 3;
    // The bound is inclusive, which gives five lines at 400, 500, 600, 700 and 800; the last one
    // covers rows 800..802, the same row where the verticals end.
    for (int y = 400; y <= 800; y += 100) {
        FillRect(p, left, y, right, y + 3);
    }
    for (int x : columns) {
        FillRect(p, x * 8, 400, x * 8 + 3, 803);
    }
    return p;
}

TEST_F(PictureGridsTest, RuledTableBecomesOneRegion) {
    LayoutContext* c = Build(TablePage({100, 120, 140, 159}));
    ASSERT_NE(c->picture_regions, nullptr);
    PictureRegion* r = c->picture_regions;
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(r->box_count, 5);
    EXPECT_EQ(r->stroke_count, 4);
    EXPECT_EQ((TestRect{r->left, r->top, r->right, r->bottom}), (TestRect{100, 400, 159, 802}));
}

TEST_F(PictureGridsTest, GridSpacingDecidesAcceptance) {
    struct Case {
        std::vector<int> columns;
        bool accepted;
    };
    // The second and third cases differ by a single column of spacing and so pin the upper limit
    // from both sides; the first has one narrow gap among otherwise ordinary ones.
    const Case cases[] = {
        {{100, 103, 140, 160}, false},  // two lines 3 byte columns apart
        {{20, 94, 168}, true},          // 74 apart
        {{20, 95, 170}, false},         // 75 apart
    };
    for (const Case& k : cases) {
        LayoutContext* c = Build(TablePage(k.columns));
        // The second column differs in each case (103, 94, 95), so printing it tells which case
        // failed.
        EXPECT_EQ(c->picture_regions != nullptr, k.accepted) << k.columns[1];
        // The next round builds a new context and image, so this round's pair is released first,
        // the context ahead of the image.
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
    }
}

TEST_F(PictureGridsTest, TallSolidBoxKeptOnlyWhenWiderThan1600Pixels) {
    struct Case {
        int columns;
        bool kept;
    };
    // 201 columns are 1608 pixels and 200 are exactly 1600, so the limit itself does not count as
    // wide enough.
    for (Case k : {Case{201, true}, Case{200, false}}) {
        Page p = BlankPage(2000, 600);
        FillRect(p, 80, 200, 80 + k.columns * 8, 245);
        LayoutContext* c = Build(p);
        EXPECT_EQ(c->solid_boxes != nullptr, k.kept) << k.columns;
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
    }
}

TEST_F(PictureGridsTest, RulePieceEraseKeepsInkStandingOnTheLine) {
    Page p = BlankPage(800, 200);
    FillRect(p, 80, 100, 400, 103);  // the rule, rows 100..102
    FillRect(p, 200, 70, 204, 100);  // a stem standing on it
    image_ = ImageFromPage(p);
    ctx_ = LayoutContextCreate(image_);
    // The rule in inclusive box units: pixels 80..399 are byte columns 80 / 8 = 10 to 399 / 8 =
    // 49, and the rows stay in pixels.
    Blob box{10, 100, 49, 102, nullptr, 0};
    Blob* pieces = nullptr;
    ASSERT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 pieces = RulePiecesFind(ctx_, &box);
                                 return kOk;
                             }),
              kOk);
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ((TestRect{pieces->left, pieces->top, pieces->right, pieces->bottom}),
              (TestRect{10, 100, 49, 100}));
    // The expected page: in rows 100..102 only the stem's pixel columns 200..203 may keep their
    // ink, and the rest of the rule must be gone.
    Page after = BlankPage(800, 200);
    FillRect(after, 200, 70, 204, 103);  // the stem goes on through the erased rows
    FillRect(after, 80, 103, 400, 103);
    ExpectImageEquals(image_, after);
}

TEST_F(PictureGridsTest, RegionRescanFindsTheWordsInTheCells) {
    Page p = TablePage({100, 120, 140, 159});
    std::vector<TestRect> words;
    for (int row = 0; row < 4; ++row) {
        for (int col : {104, 124, 144}) {
            int top = 430 + row * 100;
            FillRect(p, col * 8, top, col * 8 + 40, top + 20);
            // A word 40 pixels wide starting on a byte boundary covers five byte columns, col to
            // col + 4, and its 20 rows end at top + 19.
            words.push_back({col, top, col + 4, top + 19});
        }
    }
    LayoutContext* c = Build(p);
    ASSERT_NE(c->picture_regions, nullptr);
    ASSERT_EQ(LayoutPhaseRun(c,
                             [&] {
                                 // Follows the order of PictureRegionsRescan: the list is emptied
                                 // so that only pieces of the cut hang there afterwards, and these
                                 // are put back once the scan is over.
                                 c->new_blobs->next = nullptr;
                                 PictureStrokesCut(c);
                                 Blob* pieces = c->new_blobs->next;
                                 PictureRegionsBlobScan(c);
                                 c->new_blobs->next = pieces;
                                 return kOk;
                             }),
              kOk);
    std::vector<TestRect> found = BlobRects(c->picture_regions->inner_blobs);
    // Sorting by top and then left gives the order in which the words were drawn, so the
    // comparison does not depend on the order of the scan.
    std::sort(found.begin(), found.end(), [](const TestRect& a, const TestRect& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    EXPECT_EQ(found, words);
    EXPECT_NE(c->new_blobs->next, nullptr);  // the rule pieces cut out of the grid
}

TEST_F(PictureGridsTest, StrokePiecesJoinOnlyFromANeighbourColumn) {
    Page p = BlankPage(800, 800);
    image_ = ImageFromPage(p);
    ctx_ = LayoutContextCreate(image_);
    ASSERT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 VerticalPieceAdd(ctx_, 10, 100, 300);
                                 VerticalPieceAdd(ctx_, 10, 310, 400);  // same column: apart
                                 VerticalPieceAdd(ctx_, 11, 120, 320);  // beside: joins
                                 VerticalPieceAdd(ctx_, 12, 230, 420);  // top 100 rows off
                                 return kOk;
                             }),
              kOk);
    std::vector<TestRect> strokes;
    for (const LayoutNode* s = ctx_->vertical_strokes; s != nullptr; s = s->next) {
        strokes.push_back({s->left, s->top, s->right, s->bottom});
    }
    // The joined stroke is the union of its two pieces, columns 10..11 and rows 100..320. List
    // order is checked too: the second piece added in column 10 stands ahead of the first.
    EXPECT_EQ(strokes,
              (std::vector<TestRect>{{10, 310, 10, 400}, {10, 100, 11, 320}, {12, 230, 12, 420}}));
}

TEST(RuleListsTidy, MergesNeighboursAndMarksCrossings) {
    Blob h2{30, 10, 40, 12, nullptr, 0};
    Blob h1{10, 11, 20, 13, &h2, 0};  // gap of 9 columns to h2
    Blob v_piece{24, 0, 24, 30, nullptr, 0};
    // The node's rectangle spans columns 21..29 although its only piece stands in column 24; it is
    // the rectangle that is as wide as the gap.
    LayoutNode v{21, 0, 29, 30, &v_piece, &v_piece, 0, nullptr, nullptr};  // fills the gap
    LayoutNode* vl = &v;
    Blob* hl = &h1;
    RuleListsTidy(&vl, &hl);
    ASSERT_NE(hl, nullptr);
    EXPECT_EQ(hl->next, nullptr);  // merged: the vertical in the gap is as wide as the gap
    EXPECT_EQ((TestRect{hl->left, hl->top, hl->right, hl->bottom}), (TestRect{10, 10, 40, 13}));
    EXPECT_EQ(hl->flags & kRuleCrossedFlag, kRuleCrossedFlag);
}

}  // namespace
}  // namespace qel::testing
