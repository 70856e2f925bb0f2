// Column structure of zones and the relation tests between zones.
#include "analysis/zone_columns.h"

#include <gtest/gtest.h>

#include "analysis/zone_merge_test_support.h"

namespace qel::testing {
namespace {

using ZoneColumnsTest = ZoneMergeTest;

TEST_F(ZoneColumnsTest, RunningTextIsNotNarrowButAListIs) {
    struct Case {
        int width;
        bool narrow;
    };
    // one piece per row: narrow up to 45 columns (30 x 3 / 2) at 300 dpi
    const Case cases[] = {{60, false}, {46, false}, {45, true}, {20, true}};
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        Zone* z = AddZone(Rows(10, 10 + c.width - 1, 100, 6));
        EXPECT_EQ(ZoneColumnsConsistent(z), 1);
        EXPECT_EQ(ZoneIsNarrowColumns(ctx_, z), c.narrow) << c.width;
    }
}

TEST_F(ZoneColumnsTest, StraddlingPieceMakesTheZoneInconsistent) {
    struct Case {
        std::vector<LineWords> extra;  // rows added to a three-column table
        int consistent;
    };
    const Case cases[] = {
        {{}, 3},
        // a row whose second piece straddles the second and third columns
        {{{{10, 400, 30, 429}}, {{65, 400, 105, 429}}}, 0},
        // a piece over the first two columns matches the first: no misfit
        {{{{12, 400, 58, 429}}, {{70, 400, 90, 429}}}, 3},
        // a straddling piece in a row of one column is not looked at
        {{{{65, 400, 105, 429}}}, 3},
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        std::vector<LineWords> rows = TableRows({{10, 30}, {40, 60}, {70, 90}}, 100, 4);
        if (c.consistent == 0) {
            rows = TableRows({{10, 30}, {60, 80}, {90, 110}}, 100, 4);
        }
        rows.insert(rows.end(), c.extra.begin(), c.extra.end());
        Zone* z = AddZone(rows);
        EXPECT_EQ(ZoneColumnsConsistent(z), c.consistent);
    }
}

TEST_F(ZoneColumnsTest, GapOfAThreeColumnTableSkipsTheFirstColumn) {
    struct Case {
        std::vector<std::pair<int, int>> columns;
        int gap;
    };
    const Case cases[] = {
        // first column set apart by 29, the others by 9: judged on 9
        {{{10, 30}, {60, 80}, {90, 110}}, 9},
        // two columns: the one gap is measured
        {{{60, 80}, {90, 110}}, 9},
        {{{10, 30}, {60, 80}}, 29},
        // gaps of 9 and 20 among the measured columns: too unequal
        {{{10, 30}, {40, 60}, {70, 90}, {111, 130}}, 0},
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        Zone* z = AddZone(TableRows(c.columns, 100, 4));
        ASSERT_EQ(ZoneColumnsConsistent(z), static_cast<int>(c.columns.size()));
        EXPECT_EQ(ZoneColumnGapMean(z), c.gap) << c.columns.size() << " " << c.columns[0].first;
    }
}

TEST_F(ZoneColumnsTest, GapBetweenZonesAndColumnWidths) {
    // A: columns 10-25 and 35-50; B: 16-wide columns from `left` on.
    struct Case {
        int left;
        int gap;
    };
    const Case cases[] = {
        {60, 9},    // 9 apart: (3 x 9 + 60 - 50 - 1) / 4
        {53, 6},    // 2 apart: at least 6
        {100, 49},  // (3 x 49 + 100 - 50 - 1) / 4
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        Zone* a = AddZone(TableRows({{10, 25}, {35, 50}}, 100, 4));
        Zone* b = AddZone(TableRows({{c.left, c.left + 15}, {c.left + 30, c.left + 45}}, 100, 4));
        EXPECT_EQ(ZonesColumnGap(a, b), c.gap) << c.left;
        EXPECT_EQ(ZonesColumnGap(b, a), c.gap) << c.left;
    }
    ctx_->zones = nullptr;
    Zone* a = AddZone(TableRows({{10, 25}, {35, 50}}, 100, 4));
    Zone* overlapping = AddZone(Rows(40, 90, 100, 4));
    EXPECT_EQ(ZonesColumnGap(a, overlapping), 0);
    EXPECT_EQ(ZoneColumnWidthMean(a, 0), 16);
    EXPECT_EQ(ZoneColumnWidthMean(a, 2), 0);  // no column from there on
    EXPECT_EQ(ZoneColumnWidthMean(overlapping, 0), 51);
    Zone* uneven = AddZone(TableRows({{10, 25}, {35, 80}}, 500, 4));
    EXPECT_EQ(ZoneColumnWidthMean(uneven, 0), 0);  // 16 and 46 wide: too unequal
    EXPECT_EQ(ZoneColumnWidthMean(uneven, 1), 46);
}

TEST_F(ZoneColumnsTest, AlignmentCodes) {
    // Left-aligned column: pieces start at 10 and end at 30..50.
    Zone* left = AddZone({{{10, 100, 50, 129}}, {{10, 150, 30, 179}}, {{10, 200, 40, 229}}});
    EXPECT_EQ(ZoneAlignmentCode(left), kAlignLeft);
    // Right-aligned: end at 150.
    Zone* right = AddZone({{{100, 300, 150, 329}}, {{130, 350, 150, 379}}, {{120, 400, 150, 429}}});
    EXPECT_EQ(ZoneAlignmentCode(right), kAlignRight);
    // Equal pieces: every alignment holds.
    Zone* all = AddZone(Rows(200, 240, 500, 3));
    EXPECT_EQ(ZoneAlignmentCode(all), kAlignAll);
    EXPECT_TRUE(AlignmentsCompatible(kAlignLeft, kAlignRight));
    EXPECT_FALSE(AlignmentsCompatible(kAlignRight, kAlignLeft));
    EXPECT_TRUE(AlignmentsCompatible(kAlignCentre | kAlignRight, kAlignRight));
}

TEST_F(ZoneColumnsTest, BarBetweenSideBySideZones) {
    // Zones side by side, rows 100-399 and 100-349; a bar between them.
    struct Case {
        TestRect bar;
        bool clear;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, true},         // no bar
        {{55, 100, 55, 339}, false},  // covers 240 of the lower 250 rows
        {{55, 100, 55, 299}, false},  // short, but wholly beside both
        {{55, 300, 55, 500}, true},   // mostly below them
        {{55, 60, 55, 360}, false},   // longer than both
        {{5, 100, 5, 399}, true},     // left of both
    };
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        ctx_->vertical_rules = nullptr;
        Zone* a = AddZone(Rows(10, 50, 100, 6, 50, 50));
        Zone* b = AddZone(Rows(60, 150, 100, 5, 50, 50));
        if (c.bar.right != 0) {
            AddBar(c.bar);
        }
        EXPECT_EQ(NoBarBetween(ctx_, a, b), c.clear) << c.bar.top << "-" << c.bar.bottom;
        EXPECT_EQ(NoBarBetween(ctx_, b, a), c.clear);
        EXPECT_TRUE(SideBySideClear(ctx_, a, b));
    }
}

TEST_F(ZoneColumnsTest, ZoneBetweenBreaksSideBySideAndStacked) {
    Zone* a = AddZone(Rows(10, 50, 100, 4));
    Zone* b = AddZone(Rows(10, 50, 600, 4));
    EXPECT_TRUE(StackedClear(ctx_, a, b));
    EXPECT_FALSE(StackedClear(ctx_, b, a));
    ctx_->zones = nullptr;
    Zone* p = AddZone(Rows(10, 50, 100, 4));
    AddZone(Rows(60, 70, 100, 4));  // stands between p and q
    Zone* q = AddZone(Rows(80, 150, 100, 4));
    EXPECT_FALSE(SideBySideClear(ctx_, p, q));
    ctx_->zones = nullptr;
    Zone* top = AddZone(Rows(10, 100, 100, 4));
    AddZone(Rows(80, 200, 350, 2));  // between them, overlapping top by a little
    Zone* bottom = AddZone(Rows(10, 100, 600, 4));
    EXPECT_FALSE(StackedClear(ctx_, top, bottom));
}

TEST_F(ZoneColumnsTest, TableZonesCompatibleWhenGapsAndWidthsAgree) {
    // Two zones of two columns each (16 wide, 9 apart); the second zone at
    // a varying distance.
    struct Case {
        int shift;
        bool compatible;
    };
    const Case cases[] = {{0, true}, {3, true}, {60, false}};
    for (const Case& c : cases) {
        ctx_->zones = nullptr;
        Zone* a = AddZone(TableRows({{10, 25}, {35, 50}}, 100, 5));
        int l = 60 + c.shift;
        Zone* b = AddZone(TableRows({{l, l + 15}, {l + 25, l + 40}}, 100, 5));
        EXPECT_EQ(TableZonesCompatible(a, b), c.compatible) << c.shift;
    }
}

}  // namespace
}  // namespace qel::testing
