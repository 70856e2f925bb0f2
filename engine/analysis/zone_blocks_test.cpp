#include <gtest/gtest.h>

#include "analysis/zone_test_support.h"

namespace qel::testing {
namespace {

using ZoneBlocksTest = ZoneTest;

TEST_F(ZoneBlocksTest, PiecesOfOneRowJoinOneBlockAndRowsSortByTop) {
    // Two rows; the upper row comes in two pieces with a narrow gap, given
    // right piece first; a lower row of one piece.
    Finished({{40, 100, 50, 130}, {53, 100, 60, 130}});
    Finished({{10, 100, 20, 130}, {23, 101, 30, 131}});
    Finished({{10, 200, 60, 230}});
    ASSERT_EQ(Phase([&] {
                  Zone* z = ZoneNew(ctx_);
                  ZoneBlocksBuild(ctx_, z);
                  ctx_->zones = z;
              }),
              kOk);
    Zone* z = ctx_->zones;
    EXPECT_EQ(ctx_->finished_lines, nullptr);
    ASSERT_EQ(BlockRects(z), (std::vector<TestRect>{{10, 100, 60, 131}, {10, 200, 60, 230}}));
    EXPECT_EQ(LineCount(z->blocks), 2);
    EXPECT_EQ(BlockFirstLine(z->blocks)->left, 10);  // lines in left order
    EXPECT_EQ(BlockPrev(BlockNext(z->blocks)), z->blocks);
    EXPECT_EQ((TestRect{z->left, z->top, z->right, z->bottom}), (TestRect{10, 100, 60, 230}));
}

TEST_F(ZoneBlocksTest, FacingWordsDecideWhetherAPieceContinuesARow) {
    struct Case {
        int gap;        // columns between the pieces
        int right_top;  // top row of the right piece (the left spans 100..129)
        int blocks;
    };
    const Case cases[] = {
        {5, 100, 1},   // level: one row
        {5, 121, 2},   // overlap 9 rows, less than a third of 30: a new row
        {5, 109, 1},   // overlap 21: same row
        {61, 121, 1},  // far to the right: joins even though barely overlapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        SCOPED_TRACE(c.right_top);
        ctx_->finished_lines = nullptr;
        Finished({{10, 100, 20, 129}});
        int left = 21 + c.gap;
        Finished({{left, c.right_top, left + 10, c.right_top + 29}});
        Zone* z = nullptr;
        ASSERT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                  }),
                  kOk);
        EXPECT_EQ(ZoneBlockCount(z), c.blocks);
    }
}

TEST_F(ZoneBlocksTest, RebuildKeepsEveryLineAndClearsTheRuleMark) {
    LayoutNode* a = Finished({{10, 300, 60, 330}});
    Finished({{10, 100, 60, 130}});
    a->flags |= kLineUnderRule;
    LayoutNode* keep = Line({{0, 0, 1, 1}});
    Zone* z = nullptr;
    ASSERT_EQ(Phase([&] {
                  z = ZoneNew(ctx_);
                  ZoneBlocksBuild(ctx_, z);
                  ctx_->finished_lines = keep;
                  ZoneRebuild(ctx_, z);
              }),
              kOk);
    EXPECT_EQ(ctx_->finished_lines, keep);
    ASSERT_EQ(BlockRects(z), (std::vector<TestRect>{{10, 100, 60, 130}, {10, 300, 60, 330}}));
    EXPECT_EQ(a->flags & kLineUnderRule, 0);
}

TEST_F(ZoneBlocksTest, NoLinesLeaveTheZoneWithoutBlocks) {
    Zone* z = nullptr;
    ASSERT_EQ(Phase([&] {
                  z = ZoneNew(ctx_);
                  ZoneBlocksBuild(ctx_, z);
              }),
              kOk);
    EXPECT_EQ(z->blocks, nullptr);
    EXPECT_EQ(ZoneBlockCount(z), 0);
}

}  // namespace
}  // namespace qel::testing
