// Zone merging: rule stacks, narrow and small neighbours, tables, running
// headers and footers, tiny zones, graphic borders and running out of memory.
#include "analysis/zone_merge.h"

#include <gtest/gtest.h>

#include "analysis/zone_columns.h"
#include "analysis/zone_merge_test_support.h"
#include "foundation/mem_state.h"

namespace qel::testing {
namespace {

Zone* BareZone(LayoutContext* ctx, const TestRect& r) {
    Zone* z = ZoneNew(ctx);
    z->left = static_cast<int16_t>(r.left);
    z->top = static_cast<int16_t>(r.top);
    z->right = static_cast<int16_t>(r.right);
    z->bottom = static_cast<int16_t>(r.bottom);
    ListAppend(&ctx->zones, z);
    return z;
}

class ZoneMergeStepsTest : public ZoneMergeTest {
  protected:
    // Three rules `spacing` rows apart with cells between them, one zone in
    // the band the stack's rectangle grows by above, one just below that band.
    void RuleStackPage(int spacing) {
        for (int i = 0; i < 3; ++i) {
            int row = 500 + i * spacing;
            AddRule({20, row, 220, row + 1});
        }
        AddZone(Rows(30, 100, 520, 1));
        AddZone(Rows(120, 200, 620, 1));
        AddZone(Rows(30, 100, 640, 1));
        AddZone(Rows(30, 200, 440, 1));
        AddZone(Rows(30, 200, 770, 1));
    }
};

TEST_F(ZoneMergeStepsTest, RuleStackMergesTheZonesAmongItsRules) {
    struct Case {
        int spacing;
        std::vector<TestRect> zones;
    };
    const Case cases[] = {
        // spacing 101: grown by 67 rows to 433..768
        {100, {{30, 440, 200, 669}, {30, 770, 200, 799}}},
        // rules 161 apart: no stack
        {160,
         {{30, 520, 100, 549},
          {120, 620, 200, 649},
          {30, 640, 100, 669},
          {30, 440, 200, 469},
          {30, 770, 200, 799}}},
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        ctx_->horizontal_rules = nullptr;
        RuleStackPage(c.spacing);
        ASSERT_EQ(Phase([&] { RuleStacksMerge(ctx_); }), kOk);
        EXPECT_EQ(ZoneRects(), c.zones) << c.spacing;
        for (const Blob* r = ctx_->horizontal_rules; r != nullptr; r = r->next) {
            EXPECT_EQ((r->flags & kRuleStacked) != 0, c.spacing == 100);
        }
        if (c.spacing == 100) {
            ZoneRect rect;
            EXPECT_EQ(RuleStackFind(ctx_, ctx_->horizontal_rules, &rect), 0);  // all used
        }
    }
}

TEST_F(ZoneMergeStepsTest, ItemNumberColumnJoinsTheParagraph) {
    struct Case {
        int width;
        int gap;
        bool bar;
        bool merged;
    };
    const Case cases[] = {
        {8, 6, false, true},    // numbers 8 wide, 6 columns left of the paragraph
        {8, 8, false, true},    // twice LayoutX4 away
        {8, 9, false, false},   // further
        {11, 6, false, false},  // too wide for item numbers
        {8, 6, true, false},    // a bar stands between
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        ctx_->vertical_rules = nullptr;
        int right = 50 - c.gap - 1;
        AddZone(Rows(right - c.width + 1, right, 1000, 6));
        Zone* para = AddZone(Rows(50, 150, 1000, 6));
        if (c.bar) {
            AddBar({right + 2, 1000, right + 2, 1279});
        }
        ASSERT_EQ(Phase([&] { NarrowLeftZonesAbsorb(ctx_); }), kOk);
        EXPECT_EQ(ZoneListCount(ctx_), c.merged ? 1 : 2) << c.width << " " << c.gap;
        if (c.merged) {
            EXPECT_EQ(ctx_->zones, para);
            EXPECT_EQ(RectOf(para), (TestRect{right - c.width + 1, 1000, 150, 1279}));
            EXPECT_EQ(ZoneBlockCount(para), 6);  // numbers and text share their rows
        }
    }
}

TEST_F(ZoneMergeStepsTest, SmallZonesRightOfAWideZone) {
    struct Case {
        int left, right;
        bool zone_above;
        bool merged;
    };
    const Case cases[] = {
        {105, 112, false, true},   // page numbers 4 columns right of the text
        {105, 125, false, false},  // pieces 21 wide are no small pieces
        {113, 120, false, false},  // 12 columns away with nothing to line up with
        {113, 120, true, true},    // a heading above spans both
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        if (c.zone_above) {
            AddZone(Rows(10, 120, 20, 1));
        }
        Zone* text = AddZone(Rows(10, 100, 100, 6));
        AddZone(Rows(c.left, c.right, 100, 6));
        ASSERT_EQ(Phase([&] { SmallRightZonesAbsorb(ctx_); }), kOk);
        EXPECT_EQ(ZoneListCount(ctx_), (c.zone_above ? 1 : 0) + (c.merged ? 1 : 2)) << c.left;
        EXPECT_EQ(text->right, c.merged ? c.right : 100);
    }
}

TEST_F(ZoneMergeStepsTest, TablePiecesMergeWhenCompatible) {
    struct Case {
        int shift;
        int zones;
    };
    const Case cases[] = {{0, 1}, {60, 2}};
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        Zone* a = AddZone(TableRows({{10, 25}, {35, 50}}, 100, 5));
        int l = 60 + c.shift;
        AddZone(TableRows({{l, l + 15}, {l + 25, l + 40}}, 100, 5));
        ASSERT_EQ(Phase([&] { TableZonesMerge(ctx_); }), kOk);
        ASSERT_EQ(ZoneListCount(ctx_), c.zones);
        if (c.zones == 1) {
            EXPECT_EQ(RectOf(a), (TestRect{10, 100, 100, 329}));
        }
    }
}

TEST_F(ZoneMergeStepsTest, TablePiecesUnderAWideZoneMerge) {
    // A wide caption zone with two narrow-column pieces of a table below it,
    // side by side, further apart than their own columns are.
    AddZone(Rows(10, 200, 100, 2));
    Zone* left = AddZone(TableRows({{10, 30}, {45, 65}}, 300, 4));
    Zone* right = AddZone(TableRows({{100, 120}, {135, 155}}, 300, 4));
    ASSERT_TRUE(ZoneIsNarrowColumns(ctx_, left));
    ASSERT_FALSE(TableZonesCompatible(left, right));
    ASSERT_EQ(Phase([&] { TableZonesMerge(ctx_); }), kOk);
    ASSERT_EQ(ZoneListCount(ctx_), 2);
    EXPECT_EQ(RectOf(ctx_->zones->next), (TestRect{10, 300, 155, 479}));
}

TEST_F(ZoneMergeStepsTest, PageGutterKeepsAParagraphFromATableBesideIt) {
    // Two page columns, 37..154 and 165..280. The left holds rows level with
    // the rows of a five-column table on the right: a justified paragraph
    // whose lines are cut into pieces at its word gaps, or a column of row
    // labels standing at the gutter (a table across it). Column text may go
    // on above and below the pair, and a full-width heading may cross the
    // gutter between the text above and the pair.
    struct Case {
        const char* name;
        bool paragraph;
        bool text_below;
        bool heading_between;
        bool apart;
    };
    const Case cases[] = {
        {"paragraph, column text above and below", true, true, false, true},
        {"paragraph, column text above only", true, false, false, true},
        {"paragraph, heading between it and the text above", true, true, true, true},
        {"labels of a table across the gutter", false, true, false, false},
    };
    const std::vector<std::pair<int, int>> paragraph = {{37, 75}, {79, 115}, {119, 154}};
    const std::vector<std::pair<int, int>> labels = {{115, 154}};
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        Zone* left = AddZone(TableRows(c.paragraph ? paragraph : labels, 400, 7));
        AddZone(TableRows({{165, 180}, {190, 205}, {215, 230}, {240, 255}, {265, 280}}, 380, 6));
        AddZone(Rows(37, 154, 100, 4));
        AddZone(Rows(165, 280, 80, 4));
        if (c.text_below) {
            AddZone(Rows(37, 154, 800, 6));
            AddZone(Rows(165, 280, 760, 8));
        }
        if (c.heading_between) {
            AddZone(Rows(37, 280, 310, 1));
        }
        ASSERT_TRUE(ZoneIsNarrowColumns(ctx_, left)) << c.name;
        ASSERT_EQ(ZoneIsRunningText(ctx_, left), c.paragraph) << c.name;
        TestRect before = RectOf(left);
        ASSERT_EQ(Phase([&] { TableZonesMerge(ctx_); }), kOk);
        EXPECT_EQ(RectOf(left), (c.apart ? before : TestRect{before.left, 380, 280, 729}))
            << c.name;
    }
}

TEST_F(ZoneMergeStepsTest, RunningHeaderMergesAndComesFirst) {
    struct Case {
        bool rule;
        int body_top;
        bool merged;
    };
    const Case cases[] = {
        {true, 190, true},    // a rule under them
        {false, 190, false},  // the body 39 rows below keeps them apart
        {false, 204, true},   // 53 rows below: too far to matter
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        ctx_->horizontal_rules = nullptr;
        AddZone(Rows(10, 300, c.body_top, 17));
        AddZone(Rows(10, 60, 100, 1, 50, 51));
        AddZone(Rows(100, 200, 100, 1, 50, 51));
        AddZone(Rows(250, 300, 100, 1, 50, 51));
        if (c.rule) {
            AddRule({10, 170, 300, 171});
        }
        ASSERT_EQ(Phase([&] { HeaderFooterZones(ctx_); }), kOk);
        ASSERT_EQ(ZoneListCount(ctx_), c.merged ? 2 : 4) << c.rule << " " << c.body_top;
        if (c.merged) {
            EXPECT_EQ(RectOf(ctx_->zones), (TestRect{10, 100, 300, 150}));
            EXPECT_EQ(ZoneBlockCount(ctx_->zones), 1);
        }
    }
}

TEST_F(ZoneMergeStepsTest, RunningFooterMergesAndGoesLast) {
    AddZone(Rows(10, 60, 3000, 1, 50, 40));
    AddZone(Rows(200, 300, 3000, 1, 50, 40));
    AddZone(Rows(10, 300, 100, 40));
    AddRule({10, 2980, 300, 2981});
    ASSERT_EQ(Phase([&] { HeaderFooterZones(ctx_); }), kOk);
    ASSERT_EQ(ZoneRects(), (std::vector<TestRect>{{10, 100, 300, 2079}, {10, 3000, 300, 3039}}));
}

TEST_F(ZoneMergeStepsTest, TinyZonesAreDropped) {
    struct Case {
        int width, height;
        bool dropped;
    };
    const Case cases[] = {
        {3, 20, true}, {3, 16, true},  {5, 16, false},  {4, 15, false},
        {4, 14, true}, {2, 100, true}, {100, 14, true},
    };
    for (const Case& c : cases) {
        BareZone(ctx_, {100, 1000, 100 + c.width - 1, 1000 + c.height - 1});
    }
    ZonesDropTiny(ctx_);
    std::vector<TestRect> kept;
    for (const Case& c : cases) {
        if (!c.dropped) {
            kept.push_back({100, 1000, 100 + c.width - 1, 1000 + c.height - 1});
        }
    }
    EXPECT_EQ(ZoneRects(), kept);
}

TEST_F(ZoneMergeStepsTest, GraphicBordersSetFlags) {
    AddGraphic({10, 100, 40, 400});
    struct Case {
        TestRect zone;
        uint16_t state;
    };
    const Case cases[] = {
        {{42, 120, 100, 380}, kZoneGraphicLeft},
        {{46, 120, 100, 380}, 0},  // more than LayoutX5 right of it
        {{0, 120, 14, 380}, kZoneGraphicRight},
        {{10, 420, 40, 500}, kZoneGraphicAbove},
        {{10, 450, 40, 500}, 0},
        {{10, 20, 40, 90}, kZoneGraphicBelow},
        {{42, 300, 100, 700}, 0},  // beside it for less than half its height
    };
    for (const Case& c : cases) {
        BareZone(ctx_, c.zone);
    }
    ZoneGraphicFlagsSet(ctx_);
    const Zone* z = ctx_->zones;
    for (const Case& c : cases) {
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->state, c.state) << c.zone.left << "," << c.zone.top;
        z = z->next;
    }
}

TEST_F(ZoneMergeStepsTest, MergeInRectNeedsTwoZonesAndAbsorbsCovered) {
    AddZone(Rows(10, 100, 100, 3));
    ZoneRect all = {0, 0, 319, 3299};
    Zone* none = nullptr;
    ASSERT_EQ(Phase([&] { none = ZonesMergeInRect(ctx_, all, true); }), kOk);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ctx_->zones->state, 0);
    // A zone lying over another's rows (a caption inside a column) is covered.
    Zone* column = AddZone(Rows(200, 300, 100, 6));
    AddZone(Rows(220, 260, 180, 1, 50, 15));
    ASSERT_EQ(Phase([&] { ZoneAbsorbCovered(ctx_, column); }), kOk);
    EXPECT_EQ(ZoneListCount(ctx_), 2);
    EXPECT_EQ(ZoneBlockCount(column), 7);
}

TEST_F(ZoneMergeStepsTest, OutOfMemoryInAMergeEndsThePhaseWith1001) {
    auto fresh = [&] {
        LayoutContextFree(ctx_);
        ctx_ = LayoutContextCreate(image_);
        ASSERT_NE(ctx_, nullptr);
        RuleStackPage(100);
    };
    fresh();
    uint32_t before = MemRequestCountGet();
    ASSERT_EQ(Phase([&] { RuleStacksMerge(ctx_); }), kOk);
    uint32_t requests = MemRequestCountGet() - before;
    ASSERT_GT(requests, 0u);
    int failed = 0;
    for (uint32_t n = 1; n <= requests + 1; ++n) {
        fresh();
        MemFailAfterSet(n);
        Status st = Phase([&] { RuleStacksMerge(ctx_); });
        MemFailAfterSet(0);
        if (n <= requests) {
            EXPECT_EQ(st, kLayoutOutOfMemory) << n;
            EXPECT_GE(ZoneListCount(ctx_), 1);
            ++failed;
        } else {
            EXPECT_EQ(st, kOk);
            EXPECT_EQ(ZoneListCount(ctx_), 2);
        }
    }
    EXPECT_EQ(failed, static_cast<int>(requests));
}

}  // namespace
}  // namespace qel::testing
