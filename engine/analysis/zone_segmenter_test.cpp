#include "analysis/zone_segmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/layout_memory.h"
#include "analysis/white_space.h"
#include "analysis/zone_test_support.h"
#include "foundation/mem_state.h"

namespace qel::testing {
namespace {

class ZoneSegmentTest : public ZoneTest {
  protected:
    // A zone of the given rows; each row is a list of one-word lines.
    Zone* AddZone(const std::vector<std::vector<TestRect>>& rows, uint16_t budget) {
        for (const auto& row : rows) {
            for (const TestRect& r : row) {
                Finished({r});
            }
        }
        Zone* z = nullptr;
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                      ZoneBudgetSet(z, budget);
                      Zone* last = ctx_->zones;
                      while (last != nullptr && last->next != nullptr) {
                          last = last->next;
                      }
                      ZoneListInsertAfter(ctx_, last, z);
                  }),
                  kOk);
        return z;
    }
    // Rows 30 high, each `gap` rows below the one above (gaps[i] before row
    // i + 1), each made of the given column spans.
    static std::vector<std::vector<TestRect>> Rows(const std::vector<int>& gaps,
                                                   const std::vector<std::pair<int, int>>& cols,
                                                   int top = 100) {
        std::vector<std::vector<TestRect>> rows;
        for (size_t i = 0; i <= gaps.size(); ++i) {
            std::vector<TestRect> row;
            for (auto [l, r] : cols) {
                row.push_back({l, top, r, top + 29});
            }
            rows.push_back(row);
            if (i < gaps.size()) {
                top += 29 + gaps[i];
            }
        }
        return rows;
    }
    std::vector<TestRect> ZoneRects() const {
        std::vector<TestRect> out;
        for (const Zone* z = ctx_->zones; z != nullptr; z = z->next) {
            out.push_back({z->left, z->top, z->right, z->bottom});
        }
        return out;
    }
    Blob* NewBlob(int l, int t, int r, int b) {
        Blob* x = nullptr;
        EXPECT_EQ(Phase([&] { x = LayoutNew<Blob>(ctx_); }), kOk);
        x->left = static_cast<int16_t>(l);
        x->top = static_cast<int16_t>(t);
        x->right = static_cast<int16_t>(r);
        x->bottom = static_cast<int16_t>(b);
        return x;
    }
    LayoutNode* VerticalRule(int column, int top, int bottom) {
        LayoutNode* rule = nullptr;
        Blob* box = NewBlob(column, top, column, bottom);
        EXPECT_EQ(Phase([&] { rule = NodeFromRect(ctx_, column, top, column, bottom); }), kOk);
        rule->first_child = box;
        rule->last_child = box;
        rule->next = ctx_->vertical_rules;
        ctx_->vertical_rules = rule;
        return rule;
    }
    // Rows of justified text, 30 rows high and 8 apart from row 100 down, each
    // cut into a left and a right line `cut` columns apart after column 140;
    // the words of each line stand `space` columns apart (0: one-word lines).
    void JustifiedRows(int rows, int cut, int space) {
        for (int i = 0; i < rows; ++i) {
            const int top = 100 + 38 * i;
            const int bottom = top + 29;
            const int r0 = 141 + cut;
            if (space > 0) {
                Finished({{10, top, 60, bottom}, {61 + space, top, 140, bottom}});
                Finished({{r0, top, r0 + 60, bottom}, {r0 + 61 + space, top, 300, bottom}});
            } else {
                Finished({{10, top, 140, bottom}});
                Finished({{r0, top, 300, bottom}});
            }
        }
    }
    // The splits of ZoneVerticalSplit in mode 1 over the page's white
    // rectangles (-1 when the phase fails).
    int32_t WhiteMappedVerticalSplit(Zone* z) {
        int32_t splits = -1;
        EXPECT_EQ(Phase([&] {
                      ctx_->rule_pieces = PageWhiteRectsFind(ctx_, z);
                      splits = ZoneVerticalSplit(ctx_, z, 1);
                  }),
                  kOk);
        return splits;
    }
    // A path of strips given top to bottom.
    LayoutNode* Path(const std::vector<TestRect>& strips) {
        LayoutNode* path = nullptr;
        Blob* prev = nullptr;
        for (const TestRect& s : strips) {
            Blob* b = NewBlob(s.left, s.top, s.right, s.bottom);
            if (prev == nullptr) {
                EXPECT_EQ(
                    Phase([&] { path = NodeFromRect(ctx_, s.left, s.top, s.right, s.bottom); }),
                    kOk);
                path->first_child = b;
            } else {
                prev->next = b;
                path->left = std::min(path->left, b->left);
                path->right = std::max(path->right, b->right);
                path->bottom = b->bottom;
            }
            path->last_child = b;
            prev = b;
        }
        return path;
    }
};

TEST_F(ZoneSegmentTest, NoTextLinesLeaveTheZoneListEmpty) {
    ctx_->blobs = NewBlob(1, 1, 2, 2);
    ASSERT_EQ(Phase([&] { ZonesSegment(ctx_); }), kOk);
    EXPECT_EQ(ctx_->zones, nullptr);
    ASSERT_EQ(Phase([&] { ZonesSingleColumn(ctx_); }), kOk);
    EXPECT_EQ(ctx_->zones, nullptr);
    EXPECT_EQ(ctx_->blobs, nullptr);
}

TEST_F(ZoneSegmentTest, GapThresholdSplitsAtTheOneWideGap) {
    // Six rows 8 rows apart but for one gap; at setting 3 (300 dpi) a gap of
    // 47 rows is past the threshold of 32, one of 31 is not.
    struct Case {
        int wide_gap;
        int threshold;
        std::vector<TestRect> zones;
    };
    const Case cases[] = {
        {47, 32, {{10, 100, 200, 240}, {10, 287, 200, 390}}},
        {31, 0, {{10, 100, 200, 374}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wide_gap);
        ctx_->zones = nullptr;
        Zone* z = AddZone(Rows({8, 8, 8, c.wide_gap, 8, 8}, {{10, 200}}), 2);
        int32_t threshold = -1;
        int32_t splits = -1;
        ASSERT_EQ(Phase([&] {
                      threshold = ZoneSplitThreshold(ctx_, z, 3);
                      splits = ZoneHorizontalSplit(ctx_, z, 3);
                  }),
                  kOk);
        EXPECT_EQ(threshold, c.threshold);
        EXPECT_EQ(splits, static_cast<int32_t>(c.zones.size()) - 1);
        EXPECT_EQ(ZoneRects(), c.zones);
        if (splits > 0) {
            EXPECT_EQ(ZoneBudget(z), kZoneBudgetFull);
            EXPECT_EQ(ZoneBudget(z->next), kZoneBudgetFull);
            EXPECT_EQ(BlockPrev(z->next->blocks), nullptr);
            EXPECT_EQ(ZoneBlockCount(z) + ZoneBlockCount(z->next), 7);
        }
    }
}

TEST_F(ZoneSegmentTest, RulesDecideSplitsAcross) {
    // Two columns per row (10-90 and 110-200) with 8-row gaps but for the
    // fourth gap. A flat rule across the zone in a narrow gap splits there; a
    // vertical rule between the columns beside both blocks forbids any cut; a
    // zone with budget above 2 and a central gutter is not cut across at all.
    struct Case {
        const char* what;
        int wide_gap;
        bool horizontal_rule;
        bool vertical_rule;
        uint16_t budget;
        int zones;
    };
    const Case cases[] = {
        {"wide gap", 47, false, false, 2, 2},
        {"rule in a narrow gap", 8, true, false, 2, 2},
        {"wide gap beside a vertical rule", 47, false, true, 2, 1},
        {"rule beside a vertical rule", 8, true, true, 2, 1},
        {"central gutter", 47, false, false, 4, 1},
        {"no reason", 8, false, false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx_->zones = nullptr;
        ctx_->vertical_rules = nullptr;
        ctx_->horizontal_rules = nullptr;
        std::vector<int> gaps = {8, 8, 8, c.wide_gap, 8, 8};
        Zone* z = AddZone(Rows(gaps, {{10, 90}, {110, 200}}), c.budget);
        const LayoutNode* fifth = BlockNext(BlockNext(BlockNext(BlockNext(z->blocks))));
        if (c.horizontal_rule) {
            // in the gap above the fifth row
            ctx_->horizontal_rules = NewBlob(10, fifth->top - 5, 200, fifth->top - 3);
        }
        if (c.vertical_rule) {
            VerticalRule(100, 100, 500);
        }
        int32_t splits = -1;
        ASSERT_EQ(Phase([&] {
                      RuledBlocksMark(ctx_, z);
                      splits = ZoneHorizontalSplit(ctx_, z, 3);
                  }),
                  kOk);
        EXPECT_EQ(ZoneListCount(ctx_), c.zones);
        EXPECT_EQ(splits, c.zones - 1);
        if (c.zones == 2) {
            EXPECT_EQ(z->next->blocks, fifth);
        }
    }
}

TEST_F(ZoneSegmentTest, SplitAlongAHandMadePathMovesTheRightLines) {
    // Upper rows cut at column 102, lower rows at 147; the lower rows lie
    // three strips further down, and their middle line (110-130) is left of
    // the lower cut.
    auto upper = Rows({8, 8}, {{10, 90}, {110, 200}}, 100);
    auto lower = Rows({8, 8}, {{10, 100}, {110, 130}, {150, 200}}, 500);
    upper.insert(upper.end(), lower.begin(), lower.end());
    Zone* z = AddZone(upper, 1);
    LayoutNode* path =
        Path({{95, 90, 102, 200}, {95, 201, 102, 300}, {95, 301, 102, 400}, {140, 401, 147, 800}});
    int32_t split = -1;
    ASSERT_EQ(Phase([&] { split = ZoneSplitAlongPath(ctx_, z, path); }), kOk);
    EXPECT_EQ(split, 1);
    ASSERT_EQ(ZoneListCount(ctx_), 2);
    EXPECT_EQ(ZoneRects(), (std::vector<TestRect>{{10, 100, 130, 603}, {110, 100, 200, 603}}));
    EXPECT_EQ(BlockRects(z->next), (std::vector<TestRect>{{110, 100, 200, 129},
                                                          {110, 137, 200, 166},
                                                          {110, 174, 200, 203},
                                                          {150, 500, 200, 529},
                                                          {150, 537, 200, 566},
                                                          {150, 574, 200, 603}}));
    EXPECT_EQ(ZoneBlockCount(z), 6);
    EXPECT_EQ(ZoneBudget(z), kZoneBudgetFull);
    EXPECT_EQ(ZoneBudget(z->next), kZoneBudgetFull);
}

TEST_F(ZoneSegmentTest, PathBesideAllTheTextSplitsNothing) {
    struct Case {
        int strip_left;
        TestRect zone;
    };
    const Case cases[] = {
        {250, {10, 100, 200, 203}},  // everything stays
        {0, {10, 100, 200, 203}},    // everything goes: the zone takes it back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strip_left);
        ctx_->zones = nullptr;
        Zone* z = AddZone(Rows({8, 8}, {{10, 90}, {110, 200}}), 3);
        LayoutNode* path = Path({{c.strip_left, 90, c.strip_left + 7, 400}});
        int32_t split = -1;
        ASSERT_EQ(Phase([&] { split = ZoneSplitAlongPath(ctx_, z, path); }), kOk);
        EXPECT_EQ(split, 0);
        EXPECT_EQ(ZoneRects(), std::vector<TestRect>{c.zone});
        EXPECT_EQ(ZoneBlockCount(z), 3);
        EXPECT_EQ(ZoneBudget(z), 3);
    }
}

TEST_F(ZoneSegmentTest, NarrowChannelOfALowZoneIsFilteredOut) {
    // One block, 30 rows high: the tolerance is 4 x 4 = 16 columns.
    for (int white : {8, 16, 17, 20}) {
        SCOPED_TRACE(white);
        ctx_->zones = nullptr;
        Zone* z = AddZone({{{10, 100, 50, 129}, {51 + white, 100, 120, 129}}}, 4);
        ASSERT_EQ(ZoneBlockCount(z), 1);
        LayoutNode* path = Path({{51, 90, 51 + std::min(white, 8) - 1, 140}});
        LayoutNode* kept = SplitPathsFilter(z, path, 4 * ctx_->thresholds.x4);
        EXPECT_EQ(kept != nullptr, white + 1 > 16);
    }
}

TEST_F(ZoneSegmentTest, NarrowZonesAreNeverSplitSideBySide) {
    Zone* z = AddZone(Rows({8, 8}, {{10, 25}, {35, 58}}), 4);
    ASSERT_EQ(ZoneWidth(z), 49);
    int32_t splits = -1;
    ASSERT_EQ(Phase([&] { splits = ZoneVerticalSplit(ctx_, z, 0); }), kOk);
    EXPECT_EQ(splits, 0);
    EXPECT_EQ(ZoneListCount(ctx_), 1);
}

TEST_F(ZoneSegmentTest, FirstLinesRightOfRulesAndGraphicsAreMarked) {
    // Rows of three lines: 10-60, 110-150 and 170-200. A rule at column 100
    // beside the first two rows marks their middle line; a graphic over the
    // right part of the last row marks nothing there when the line lies
    // inside it, and marks the first line right of its left edge otherwise.
    Zone* z = AddZone(Rows({8, 8, 8}, {{10, 60}, {110, 150}, {170, 200}}), 4);
    VerticalRule(100, 100, 160);
    LayoutNode* graphic = nullptr;
    ASSERT_EQ(Phase([&] { graphic = NodeFromRect(ctx_, 105, 205, 160, 245); }), kOk);
    ctx_->graphics = graphic;
    ASSERT_EQ(Phase([&] { SeparatorLinesMark(ctx_, z); }), kOk);
    std::vector<std::vector<bool>> marks;
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        std::vector<bool> row;
        for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
            row.push_back((l->flags & kLineAfterSeparator) != 0);
        }
        marks.push_back(row);
    }
    EXPECT_EQ(marks, (std::vector<std::vector<bool>>{{false, true, false},
                                                     {false, true, false},
                                                     {false, false, false},
                                                     {false, false, false}}));
    // A narrow graphic right of the middle line marks the line after it,
    // which it does not hold.
    graphic->left = 160;
    graphic->right = 165;
    ASSERT_EQ(Phase([&] { SeparatorLinesMark(ctx_, z); }), kOk);
    const LayoutNode* last = BlockNext(BlockNext(BlockNext(z->blocks)));
    EXPECT_TRUE((BlockFirstLine(last)->next->next->flags & kLineAfterSeparator) != 0);
}

TEST_F(ZoneSegmentTest, SmallZoneInsideALargerOneIsMergedIntoIt) {
    Zone* big = AddZone(Rows({8, 8, 8, 8, 8, 8, 8}, {{10, 200}}), 0);
    AddZone({{{120, 150, 160, 170}}}, 0);                 // inside: merged
    Zone* beside = AddZone({{{220, 150, 300, 170}}}, 0);  // outside the columns
    ASSERT_EQ(Phase([&] { ContainedZonesMerge(ctx_); }), kOk);
    ASSERT_EQ(ZoneListCount(ctx_), 2);
    EXPECT_EQ(ctx_->zones, big);
    EXPECT_EQ(big->next, beside);
    int lines = 0;
    for (const LayoutNode* b = big->blocks; b != nullptr; b = BlockNext(b)) {
        lines += LineCount(b);
    }
    EXPECT_EQ(lines, 9);
}

TEST_F(ZoneSegmentTest, SingleColumnCutsOnlyAtWideUntiedGaps) {
    // Setting 5: gaps of 8 rows and one of 100 give a threshold of 48; a
    // picture region across that gap ties the rows and keeps them together.
    for (bool picture : {false, true}) {
        SCOPED_TRACE(picture);
        ctx_->zones = nullptr;
        ctx_->picture_regions = nullptr;
        for (const auto& row : Rows({8, 8, 100, 8, 8}, {{10, 200}})) {
            Finished({row[0]});
        }
        PictureRegion region{};
        region.left = 10;
        region.top = 120;
        region.right = 200;
        region.bottom = 400;
        if (picture) {
            ctx_->picture_regions = &region;
        }
        ASSERT_EQ(Phase([&] { ZonesSingleColumn(ctx_); }), kOk);
        ctx_->picture_regions = nullptr;
        ASSERT_EQ(ZoneListCount(ctx_), picture ? 1 : 2);
        for (const Zone* z = ctx_->zones; z != nullptr; z = z->next) {
            EXPECT_EQ(ZoneBudget(z), 0);
        }
    }
}

TEST_F(ZoneSegmentTest, FramesGiveSeparatorsAndDenseGraphicsClaimNearbyRules) {
    LayoutNode* frame = nullptr;
    LayoutNode* dense = nullptr;
    ASSERT_EQ(Phase([&] {
                  frame = NodeFromRect(ctx_, 20, 100, 80, 300);
                  dense = NodeFromRect(ctx_, 100, 500, 200, 700);
              }),
              kOk);
    frame->flags = kNodeInsideFrame;
    dense->flags = kNodeDense;
    frame->next = dense;
    ctx_->graphics = frame;
    struct Case {
        TestRect rule;
        bool marked;
    };
    const Case cases[] = {
        {{100, 716, 200, 717}, true},   // 15 rows below
        {{100, 718, 200, 719}, false},  // 17 rows below
        {{130, 485, 180, 486}, true},   // 13 rows above, narrower, over it
        {{170, 485, 250, 486}, false},  // overlap 31 < 3/4 of 81
        {{60, 485, 240, 486}, false},   // far wider than the graphic
    };
    for (const Case& c : cases) {
        Blob* r = NewBlob(c.rule.left, c.rule.top, c.rule.right, c.rule.bottom);
        r->next = ctx_->horizontal_rules;
        ctx_->horizontal_rules = r;
    }
    ASSERT_EQ(Phase([&] {
                  FrameSeparatorsAdd(ctx_);
                  GraphicRulesMark(ctx_);
              }),
              kOk);
    ASSERT_EQ(NodeListCount(ctx_->vertical_rules), 2);
    for (const LayoutNode* v = ctx_->vertical_rules; v != nullptr; v = v->next) {
        EXPECT_EQ(v->flags, kRuleFrameEdge);
        EXPECT_EQ(v->left, v->right);
        EXPECT_TRUE(v->left == 20 || v->left == 80);
        EXPECT_EQ(WordFirstBlob(v)->top, 100);
        EXPECT_EQ(WordFirstBlob(v)->bottom, 300);
    }
    const Blob* r = ctx_->horizontal_rules;
    for (int i = static_cast<int>(std::size(cases)) - 1; i >= 0; --i, r = r->next) {
        EXPECT_EQ((r->flags & kRuleAlongGraphic) != 0, cases[i].marked) << i;
    }
}

TEST_F(ZoneSegmentTest, SegmentingEndsWithEveryBudgetSpentAndTheRulePiecesBack) {
    for (const auto& row : Rows({8, 8, 8, 47, 8, 8}, {{10, 200}})) {
        Finished({row[0]});
    }
    Blob* pieces = NewBlob(1, 1, 5, 5);
    ctx_->rule_pieces = pieces;
    ASSERT_EQ(Phase([&] { ZonesSegment(ctx_); }), kOk);
    EXPECT_EQ(ctx_->rule_pieces, pieces);
    EXPECT_EQ(ZonesBudgetCount(ctx_), 0);
    EXPECT_EQ(ZoneRects(), (std::vector<TestRect>{{10, 100, 200, 240}, {10, 287, 200, 390}}));
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST_F(ZoneSegmentTest, TwoColumnPageIsSplitSideBySide) {
    // Twelve rows of two columns (10-140 and 160-300) with a white channel
    // 19 columns wide running through all of them; with a full-width heading
    // above, the heading is cut off first and stays first.
    struct Case {
        bool heading;
        std::vector<TestRect> zones;
    };
    const Case cases[] = {
        {false, {{10, 100, 140, 536}, {160, 100, 300, 536}}},
        {true, {{10, 40, 300, 79}, {10, 100, 140, 536}, {160, 100, 300, 536}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        ctx_->zones = nullptr;
        if (c.heading) {
            Finished({{10, 40, 300, 79}});
        }
        for (const auto& row : Rows(std::vector<int>(11, 8), {{10, 140}, {160, 300}})) {
            Finished({row[0]});
            Finished({row[1]});
        }
        ASSERT_EQ(Phase([&] { ZonesSegment(ctx_); }), kOk);
        EXPECT_EQ(ZoneRects(), c.zones);
        EXPECT_EQ(ZonesBudgetCount(ctx_), 0);
    }
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST_F(ZoneSegmentTest, OutOfMemoryAnywhereAbandonsThePhaseAndGivesTheRulePiecesBack) {
    LayoutContextFree(ctx_);
    ctx_ = nullptr;
    const uint64_t baseline = HeldBytes();
    // Answers the status of one run that fails at the n-th memory request
    // (0: none fails) and the number of requests it made.
    auto run = [&](uint32_t n, uint32_t* requests) {
        ctx_ = LayoutContextCreate(image_);
        EXPECT_NE(ctx_, nullptr);
        Finished({{10, 40, 300, 79}});
        for (const auto& row : Rows(std::vector<int>(11, 8), {{10, 140}, {160, 300}})) {
            Finished({row[0]});
            Finished({row[1]});
        }
        Blob* pieces = NewBlob(1, 1, 5, 5);
        ctx_->rule_pieces = pieces;
        MemFailAfterSet(n == 0 ? 1000000 : n);
        Status st = Phase([&] { ZonesSegment(ctx_); });
        *requests = MemRequestCountGet();
        MemFailAfterSet(0);
        EXPECT_EQ(ctx_->rule_pieces, pieces) << n;
        if (n == 0) {
            EXPECT_EQ(ZoneListCount(ctx_), 3);
        }
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        EXPECT_EQ(HeldBytes(), baseline) << n;
        return st;
    };
    uint32_t requests = 0;
    ASSERT_EQ(run(0, &requests), kOk);
    ASSERT_GT(requests, 0u);
    int failed = 0;
    for (uint32_t n = 1; n <= requests + 1; ++n) {
        uint32_t ignored = 0;
        Status st = run(n, &ignored);
        EXPECT_TRUE(st == kOk || st == kLayoutOutOfMemory) << n;
        failed += st == kLayoutOutOfMemory ? 1 : 0;
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST_F(ZoneSegmentTest, TableIsNotCutBetweenItsColumns) {
    // Twelve rows of four narrow cells with white channels 19 columns wide
    // between them: the rows stay whole, where the same channels between
    // columns of text split the page (above).
    for (const auto& row :
         Rows(std::vector<int>(11, 8), {{10, 35}, {55, 70}, {90, 115}, {135, 160}})) {
        for (const TestRect& cell : row) {
            Finished({cell});
        }
    }
    ASSERT_EQ(Phase([&] { ZonesSegment(ctx_); }), kOk);
    EXPECT_EQ(ZoneRects(), (std::vector<TestRect>{{10, 100, 160, 536}}));
    EXPECT_EQ(ZonesBudgetCount(ctx_), 0);
}

TEST_F(ZoneSegmentTest, PathBetweenTableCellsIsDropped) {
    // A path at columns 80-87 between a left and a right part; the lines next
    // to it decide. x30 is 30 byte columns at 300 dpi.
    struct Case {
        const char* what;
        int rows;
        std::pair<int, int> left;
        std::pair<int, int> right;
        bool kept;
    };
    const Case cases[] = {
        {"narrow cells", 6, {50, 75}, {92, 110}, false},
        {"cells 30 wide", 6, {46, 75}, {92, 121}, false},
        {"a wide cell on the left", 6, {44, 75}, {92, 110}, true},
        {"a wide cell on the right", 6, {50, 75}, {92, 160}, true},
        {"two rows only", 2, {50, 75}, {92, 110}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx_->zones = nullptr;
        Zone* z = AddZone(Rows(std::vector<int>(c.rows - 1, 8), {{10, 40}, c.left, c.right}), 4);
        ASSERT_EQ(ZoneBlockCount(z), c.rows);
        LayoutNode* path = Path({{80, 90, 87, 400}});
        LayoutNode* kept = TableColumnPathsDrop(ctx_, z, path, ctx_->thresholds.x30);
        EXPECT_EQ(kept != nullptr, c.kept);
    }
}

TEST_F(ZoneSegmentTest, TableOuterColumnsMayBeWiderThanItsCells) {
    // Six rows; a path at columns 80-87. A table's item names (first column)
    // and sums (last column) are wider than its cells, up to two cells (60
    // byte columns at 300 dpi), and the cut still runs inside the table when
    // the other side is a narrow cell; a wide line in the middle of a row,
    // or wide lines on both sides, are text.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> cols;
        bool kept;
    };
    const Case cases[] = {
        {"item names 46 wide first", {{30, 75}, {92, 110}, {125, 140}}, false},
        {"sums 49 wide last", {{10, 40}, {50, 75}, {92, 140}}, false},
        {"item names 60 wide first", {{16, 75}, {92, 110}}, false},
        {"item names 66 wide first", {{10, 75}, {92, 110}}, true},
        {"sums 61 wide last", {{50, 75}, {92, 152}}, true},
        {"a wide line not last", {{50, 75}, {92, 140}, {160, 180}}, true},
        {"a wide line not first", {{10, 20}, {30, 75}, {92, 110}}, true},
        {"wide first and last lines", {{30, 75}, {92, 140}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx_->zones = nullptr;
        Zone* z = AddZone(Rows(std::vector<int>(5, 8), c.cols), 4);
        ASSERT_EQ(ZoneBlockCount(z), 6);
        LayoutNode* path = Path({{80, 90, 87, 400}});
        LayoutNode* kept = TableColumnPathsDrop(ctx_, z, path, ctx_->thresholds.x30);
        EXPECT_EQ(kept != nullptr, c.kept);
    }
}

TEST_F(ZoneSegmentTest, TableRowsBelowAColumnOfTextDecideByTheirShare) {
    // Eight rows of two text columns (wide lines) over four table rows: the
    // path beside the text is kept, since fewer than three quarters of the
    // rows it crosses have narrow cells beside it.
    std::vector<std::vector<TestRect>> rows = Rows(std::vector<int>(7, 8), {{10, 75}, {92, 160}});
    for (const auto& row : Rows(std::vector<int>(3, 8), {{50, 75}, {92, 110}}, 400)) {
        rows.push_back(row);
    }
    Zone* z = AddZone(rows, 4);
    ASSERT_EQ(ZoneBlockCount(z), 12);
    LayoutNode* path = Path({{80, 90, 87, 600}});
    EXPECT_NE(TableColumnPathsDrop(ctx_, z, path, ctx_->thresholds.x30), nullptr);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST_F(ZoneSegmentTest, PathThroughTheWordSpacesOfJustifiedTextIsDropped) {
    // A path at the cut column (140): where the white between the two lines of
    // a row is no wider than the spaces between their words in at least half
    // of the rows, the lines run on across it and it is no gutter.
    struct Case {
        const char* what;
        int rows;
        int cut;
        int space;
        bool kept;
    };
    const Case cases[] = {
        {"river as wide as the word spaces", 6, 2, 2, false},
        {"river narrower than the word spaces", 6, 2, 3, false},
        {"gutter wider than the word spaces", 6, 3, 2, true},
        {"gutter between one-word lines", 6, 2, 0, true},
        {"two rows only", 2, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx_->zones = nullptr;
        ctx_->finished_lines = nullptr;
        JustifiedRows(c.rows, c.cut, c.space);
        Zone* z = AddZone({}, 4);
        ASSERT_EQ(ZoneBlockCount(z), c.rows);
        LayoutNode* path = Path({{141, 90, 140 + c.cut, 600}});
        EXPECT_EQ(WordSpacePathsDrop(ctx_, z, path, ctx_->thresholds.x30) != nullptr, c.kept);
    }
}

TEST_F(ZoneSegmentTest, RiverOfJustifiedTextDoesNotSplitTheZone) {
    // Twelve justified rows whose word spaces (2 columns) line up into a white
    // channel through all of them stay one zone; a channel wider than the word
    // spaces beside it still splits the zone side by side.
    for (int cut : {2, 19}) {
        SCOPED_TRACE(cut);
        ctx_->zones = nullptr;
        ctx_->finished_lines = nullptr;
        JustifiedRows(12, cut, 2);
        Zone* z = AddZone({}, 4);
        ASSERT_EQ(ZoneBlockCount(z), 12);
        EXPECT_EQ(WhiteMappedVerticalSplit(z), cut > 2 ? 1 : 0);
        EXPECT_EQ(ZoneListCount(ctx_), cut > 2 ? 2 : 1);
    }
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Rows of widely spaced words, as justified type of fixed pitch sets them in
// narrow columns: every word is a line of its own and no wider than a table
// cell. `columns` are the spans the words of each row fill; a span's words
// are 9 to 23 columns wide and 6 to 9 apart, varying from row to row so that
// no white runs down through a column; the last word ends at the span's end.
class WordLinesTest : public ZoneSegmentTest {
  protected:
    Zone* WordRowsZone(int rows, const std::vector<std::pair<int, int>>& columns) {
        std::vector<std::vector<TestRect>> out;
        for (int i = 0; i < rows; ++i) {
            const int top = 100 + 38 * i;
            std::vector<TestRect> row;
            for (auto [from, to] : columns) {
                int x = from;
                for (int k = 0; to - x + 1 > 30; ++k) {
                    const int space = 6 + (i + k) % 4;
                    const int w = std::min(9 + (i + 1) * (k + 3) * 7 % 15, to - x + 1 - space - 12);
                    row.push_back({x, top, x + w - 1, top + 29});
                    x += w + space;
                }
                row.push_back({x, top, to, top + 29});
            }
            out.push_back(row);
        }
        return AddZone(out, 4);
    }
};

TEST_F(WordLinesTest, GutterBetweenColumnsOfWordsSplitsARiverDoesNot) {
    // The gutter (141-159) has narrow words on both sides, as a table column
    // has narrow cells, but the words fill their columns; a channel as wide
    // as the word spaces, lined up through every row, is a river. A table
    // with three aligned cells on each side of the cut stays whole.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> columns;
        TestRect strip;
        bool table;   // TableColumnPathsDrop drops the path
        bool spaces;  // WordSpacePathsDrop drops the path
    };
    const Case cases[] = {
        {"gutter", {{10, 140}, {160, 290}}, {141, 90, 159, 600}, false, false},
        {"river", {{10, 140}, {160, 175}, {183, 290}}, {176, 90, 182, 600}, false, true},
        {"table",
         {{10, 30}, {50, 70}, {90, 110}, {130, 150}, {170, 190}, {210, 230}},
         {111, 90, 129, 600},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx_->zones = nullptr;
        ctx_->finished_lines = nullptr;
        Zone* z = WordRowsZone(12, c.columns);
        ASSERT_EQ(ZoneBlockCount(z), 12);
        EXPECT_EQ(TableColumnPathsDrop(ctx_, z, Path({c.strip}), ctx_->thresholds.x30) == nullptr,
                  c.table);
        EXPECT_EQ(WordSpacePathsDrop(ctx_, z, Path({c.strip}), ctx_->thresholds.x30) == nullptr,
                  c.spaces);
    }
}

TEST_F(WordLinesTest, GutterNarrowerThanTheWordSpacesBesideItSplits) {
    // Justified type of wide fixed pitch in narrow columns: the words of a
    // line stand further apart (6 to 9 columns) than the gutter (5), but no
    // space beside the gutter but one in four is as wide as it, within a
    // column.
    Zone* z = WordRowsZone(12, {{10, 145}, {151, 290}});
    ASSERT_EQ(ZoneBlockCount(z), 12);
    EXPECT_NE(WordSpacePathsDrop(ctx_, z, Path({{146, 90, 150, 600}}), ctx_->thresholds.x30),
              nullptr);
}

TEST_F(WordLinesTest, GuttersBetweenThreeColumnsOfWordsSplit) {
    // The white between the second and third columns is as wide as the cut
    // but runs down through every row: a gutter, not a space between words.
    Zone* z = WordRowsZone(12, {{10, 90}, {110, 190}, {210, 290}});
    ASSERT_EQ(ZoneBlockCount(z), 12);
    EXPECT_NE(WordSpacePathsDrop(ctx_, z, Path({{91, 90, 109, 600}}), ctx_->thresholds.x30), nullptr);
    EXPECT_NE(TableColumnPathsDrop(ctx_, z, Path({{91, 90, 109, 600}}), ctx_->thresholds.x30), nullptr);
}

TEST_F(WordLinesTest, TwoColumnsOfWordsSplitSideBySide) {
    Zone* z = WordRowsZone(12, {{10, 140}, {160, 290}});
    ASSERT_EQ(ZoneBlockCount(z), 12);
    EXPECT_EQ(WhiteMappedVerticalSplit(z), 1);
    EXPECT_EQ(ZoneRects(), (std::vector<TestRect>{{10, 100, 140, 547}, {160, 100, 290, 547}}));
}

}  // namespace
}  // namespace qel::testing
