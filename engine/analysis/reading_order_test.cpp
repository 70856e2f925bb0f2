/*
 * Checks the sorting, gathering and cutting of layout zones against small hand-made pages given as
 * rectangles (left, top, right, bottom). Most tests build zones through AddZone, which appends to
 * the context's zone list, run one operation inside Phase and compare the resulting list by
 * pointer. The tests of ZonePrecedes, and the sort's comparison with a plain reference loop, use
 * bare Zone values holding only a rectangle and links. The context and its list are shared within
 * a test, so a test that tries several layouts empties the list before each new one.
 */
#include "analysis/reading_order.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/zone_test_support.h"

namespace qel::testing {
namespace {

class ReadingOrderTest : public ZoneTest {
  protected:
    // A zone built from one-word lines, appended to the zone list.
    Zone* AddZone(const std::vector<TestRect>& lines) {
        // The lines have to be finished before ZoneBlocksBuild runs, since the zone takes its
        // blocks from them.
        for (const TestRect& r : lines) {
            Finished({r});
        }
        Zone* z = nullptr;
        // A non-fatal check, because GoogleTest's ASSERT macros return without a value and cannot
        // stand in a function that returns a pointer.
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                      // Appending at the tail makes list order equal call order, which the
                      // index-based expectations rely on. On an empty list last stays null and z
                      // becomes the head.
                      Zone* last = ctx_->zones;
                      while (last != nullptr && last->next != nullptr) {
                          last = last->next;
                      }
                      ZoneListInsertAfter(ctx_, last, z);
                  }),
                  kOk);
        return z;
    }
    std::vector<Zone*> List() const {
        std::vector<Zone*> out;
        for (Zone* z = ctx_->zones; z != nullptr; z = z->next) {
            out.push_back(z);
        }
        return out;
    }
    // Zones given in list order, and the order a phase must leave them in,
    // naming them by index.
    struct OrderCase {
        const char* what;
        std::vector<TestRect> zones;
        // Entry k is the index in zones of the zone that must end up k-th: {1, 2, 0} means the
        // zone given first is read last.
        std::vector<int> expected;
    };
    template <typename Run>
    void ExpectOrders(const std::vector<OrderCase>& cases, Run run) {
        for (const OrderCase& c : cases) {
            SCOPED_TRACE(c.what);
            // The phases scan the whole list, so a zone left from the previous case would take
            // part in this one.
            ctx_->zones = nullptr;
            std::vector<Zone*> made;
            for (const TestRect& r : c.zones) {
                made.push_back(AddZone({r}));
            }
            ASSERT_EQ(Phase([&] { run(ctx_); }), kOk);
            std::vector<Zone*> want;
            for (int i : c.expected) {
                want.push_back(made[static_cast<size_t>(i)]);
            }
            // Comparing pointers rather than rectangles also catches a zone that was dropped,
            // duplicated or replaced by a copy.
            EXPECT_EQ(List(), want);
        }
    }
    static TestRect Rect(const Zone* z) { return {z->left, z->top, z->right, z->bottom}; }
    // The zone has no blocks and a null next link. That is enough for ZonePrecedes and the sort,
    // which read only rectangles and links. Coordinates are narrowed to 16 bits, so arguments must
    // fit that range.
    static Zone RectZone(int l, int t, int r, int b) {
        Zone z{};
        z.left = static_cast<int16_t>(l);
        z.top = static_cast<int16_t>(t);
        z.right = static_cast<int16_t>(r);
        z.bottom = static_cast<int16_t>(b);
        return z;
    }
};

// In the second case the wide zone gives way twice. Against the left column the shared width is
// 131, equal to the narrower zone, and 3 x 131 <= 4 x 131, so they are exchanged; the right column
// then passes it the same way with 141. The two columns have equal tops, so neither precedes the
// other and their order stays.
TEST_F(ReadingOrderTest, SortKeepsColumnsBeforeTheWideZoneBelowAndLiftsAHeading) {
    const std::vector<OrderCase> cases = {
        {"two columns and a full-width zone below",
         {{10, 100, 140, 900}, {160, 100, 300, 900}, {10, 1000, 300, 1200}},
         {0, 1, 2}},
        {"the same given wide zone first",
         {{10, 1000, 300, 1200}, {10, 100, 140, 900}, {160, 100, 300, 900}},
         {1, 2, 0}},
        {"heading after the column below it", {{10, 300, 140, 900}, {10, 100, 140, 160}}, {1, 0}},
    };
    ExpectOrders(cases, [](LayoutContext* c) { ZonesReadingOrderSort(c); });
}

// The sort resumes its search where the last exchange happened; the result
// must be that of always searching again from the head of the list.
TEST_F(ReadingOrderTest, SortMatchesRestartingFromTheHead) {
    // A fixed seed, so a failing layout number can be reproduced by running the test again.
    std::mt19937 rng(7);
    for (int layout = 0; layout < 60; ++layout) {
        SCOPED_TRACE(layout);
        std::vector<Zone> zones(2 + rng() % 12);
        for (Zone& z : zones) {
            int left = static_cast<int>(rng() % 280);
            int top = static_cast<int>(rng() % 3000);
            z = RectZone(left, top, left + 5 + static_cast<int>(rng() % 150),
                         top + 5 + static_cast<int>(rng() % 600));
        }
        std::vector<Zone*> expected;
        for (Zone& z : zones) {
            expected.push_back(&z);
        }
        // The reference exchanges the first pair in list order, as the sort does, but goes back to
        // index 0 each time. It ends because ZonePrecedes holds only when the later zone has the
        // smaller top, so each exchange puts a smaller top at the earlier position.
        for (bool again = true; again;) {
            again = false;
            for (size_t i = 0; i < expected.size() && !again; ++i) {
                for (size_t j = i + 1; j < expected.size(); ++j) {
                    if (ZonePrecedes(expected[i], expected[j])) {
                        std::swap(expected[i], expected[j]);
                        again = true;
                        break;
                    }
                }
            }
        }
        ctx_->zones = nullptr;
        // Linking from the back gives the list the vector's original order. The reference loop
        // moved only pointers, so the zones themselves are still unsorted here.
        for (size_t i = zones.size(); i-- > 0;) {
            zones[i].next = ctx_->zones;
            ctx_->zones = &zones[i];
        }
        ZonesReadingOrderSort(ctx_);
        EXPECT_EQ(List(), expected);
    }
    // The last layout's zones were destroyed with the loop body, so the context must not keep a
    // head that points to them.
    ctx_->zones = nullptr;
}

TEST_F(ReadingOrderTest, ZoneAboveWithSmallColumnOverlapComesFirstOnlyWhenClose) {
    // b overlaps a's columns by 10 byte columns, well under three quarters of
    // the narrower width (110): it precedes only while a.top - b.bottom < 160.
    for (int distance : {1, 100, 159, 160, 300}) {
        SCOPED_TRACE(distance);
        // The shared width is 109 - 100 + 1 = 10. As 3 x 110 = 330 exceeds 4 x 10 = 40, the rule
        // for well-aligned zones does not apply and the distance limit 16 x 10 = 160 decides; 159
        // and 160 test both sides of it.
        Zone b = RectZone(0, 100, 109, 200);
        Zone a = RectZone(100, 200 + distance, 300, 700 + distance);
        EXPECT_EQ(ZonePrecedes(&a, &b), distance < 160);
        EXPECT_FALSE(ZonePrecedes(&b, &a));
    }
}

TEST_F(ReadingOrderTest, PrecedesNeedsAStartAboveEvenForMalformedRectangles) {
    // An empty rectangle (top below bottom) must never be moved forward past a
    // zone that starts above it, or the sort could cycle.
    Zone empty = RectZone(50, 3000, 60, 10);
    Zone a = RectZone(0, 100, 300, 200);
    // Without the test on the tops this would be true: a.top 100 lies below the bottom 10, the
    // overlap computes to 61 and the narrower width to 11, and 33 <= 244.
    EXPECT_FALSE(ZonePrecedes(&a, &empty));
}

TEST_F(ReadingOrderTest, PiecesOfASplitAreOrderedBandByBand) {
    Zone* before = AddZone({{0, 10, 300, 40}});
    Zone* wide = AddZone({{10, 1000, 300, 1200}});
    Zone* right = AddZone({{160, 120, 300, 900}});
    Zone* left = AddZone({{10, 100, 140, 900}});
    Zone* after = AddZone({{0, 2000, 300, 2100}});
    // The bands are rows 100-900, shared by right and left, and 1000-1200. Within a band the list
    // order is kept, so right stays ahead of left although it starts lower; before and after lie
    // outside the range and keep their places.
    ASSERT_EQ(Phase([&] { ZonePiecesReorder(ctx_, before, wide, after); }), kOk);
    EXPECT_EQ(List(), (std::vector<Zone*>{before, right, left, wide, after}));
    // At the head of the list, and with a single band nothing moves.
    ctx_->zones = nullptr;
    Zone* b = AddZone({{160, 100, 300, 900}});
    Zone* a = AddZone({{10, 1000, 140, 1200}});
    Zone* c = AddZone({{10, 100, 140, 900}});
    ASSERT_EQ(Phase([&] { ZonePiecesReorder(ctx_, nullptr, b, nullptr); }), kOk);
    EXPECT_EQ(List(), (std::vector<Zone*>{b, c, a}));
    ctx_->zones = nullptr;
    Zone* p = AddZone({{160, 100, 300, 900}});
    Zone* q = AddZone({{10, 150, 140, 950}});
    // Rows 100-900 and 150-950 merge into one band, so the function returns before detaching
    // anything.
    ASSERT_EQ(Phase([&] { ZonePiecesReorder(ctx_, nullptr, p, nullptr); }), kOk);
    EXPECT_EQ(List(), (std::vector<Zone*>{p, q}));
}

// A page cut across first at a gap common to both columns is left in strips,
// each read left column then right column; the left column must be read to
// its end before the right one unless a zone reaching across both ends it.
TEST_F(ReadingOrderTest, LeftColumnIsGatheredBeforeTheRightOneAcrossStrips) {
    // Two columns of 118 byte columns with a gutter of 10, under a title.
    const TestRect title{121, 311, 197, 393};
    const TestRect left_top{37, 460, 154, 890};
    const TestRect right_top{165, 460, 281, 1201};
    const TestRect left_rest{37, 1340, 154, 2958};
    const TestRect right_rest{165, 1250, 281, 2961};
    // In the first case left_rest starts at 1340, below left_top's end at 890, and shares its full
    // width, so it moves before right_top. The title spans the gutter too, but ends at 393, above
    // 890, and so does not end the column. The full-width zone at 1210-1240 lies between 890 and
    // 1340 and does. The table cells, 44 and 41 wide, are held back only by ColumnPair's minimum
    // width.
    const std::vector<OrderCase> cases = {
        {"two strips of two columns",
         {title, left_top, right_top, left_rest, right_rest},
         {0, 1, 3, 2, 4}},
        {"left column in several zones, order within it kept",
         {title, left_top, right_top, {37, 1340, 154, 1715}, {38, 1777, 110, 1826},
          {37, 1896, 123, 2260}, right_rest},
         {0, 1, 3, 4, 5, 2, 6}},
        {"a full-width zone between the strips ends the columns",
         {left_top, right_top, {37, 1210, 281, 1240}, left_rest, right_rest},
         {0, 1, 2, 3, 4}},
        {"a left column zone a byte column wider than the one above does not end it",
         {title, left_top, right_top, {37, 1340, 155, 1715}, {37, 1777, 99, 1826},
          {37, 1896, 136, 2260}, right_rest},
         {0, 1, 3, 4, 5, 2, 6}},
        {"a heading over the right column is read after the left column too",
         {title, left_top, {165, 460, 205, 505}, {165, 571, 281, 1201}, left_rest, right_rest},
         {0, 1, 4, 2, 3, 5}},
        {"a narrow zone beside the left column below the right one's top stays after it",
         {title, left_top, right_top, {165, 1210, 205, 1240}, left_rest, right_rest},
         {0, 1, 4, 2, 3, 5}},
        {"narrow side-by-side zones (table cells) keep their band order",
         {{37, 460, 80, 500}, {100, 460, 140, 500}, {37, 520, 80, 560}, {100, 520, 140, 560}},
         {0, 1, 2, 3}},
        {"columns already in order stay",
         {title, left_top, left_rest, right_top, right_rest},
         {0, 1, 2, 3, 4}},
    };
    ExpectOrders(cases, [](LayoutContext* c) { ColumnContinuationsGather(c); });
}

TEST_F(ReadingOrderTest, PictureLineIsCutOffWhenTheTextBelowIsTwoThirdsItsHeight) {
    struct Case {
        int text_height;
        bool picture_flag;
        int zones;
    };
    const Case cases[] = {
        {40, true, 2},   // 3 x 40 <= 2 x 60
        {41, true, 1},   // 123 > 120
        {40, false, 1},  // no picture line: no cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text_height);
        SCOPED_TRACE(c.picture_flag);
        ctx_->zones = nullptr;
        // Finished before AddZone adds the text rows, so the picture line becomes the first of the
        // zone's six blocks.
        LayoutNode* picture = Finished({{10, 100, 200, 159}});
        if (c.picture_flag) {
            picture->flags |= kNodePictureLine;
        }
        std::vector<TestRect> rows;
        for (int top = 200; top < 500; top += 60) {
            rows.push_back({10, top, 200, top + c.text_height - 1});
        }
        Zone* z = AddZone(rows);
        ASSERT_EQ(ZoneBlockCount(z), 6);
        ASSERT_EQ(Phase([&] { ZonesSplitAtSizeChange(ctx_); }), kOk);
        // Fatal, because the checks below follow z->next.
        ASSERT_EQ(ZoneListCount(ctx_), c.zones);
        if (c.zones == 2) {
            EXPECT_EQ(Rect(z), (TestRect{10, 100, 200, 159}));
            EXPECT_EQ(ZoneBlockCount(z), 1);
            EXPECT_EQ(Rect(z->next).top, 200);
            EXPECT_EQ(ZoneBlockCount(z->next), 5);
            EXPECT_EQ(ZoneBudget(z->next), 0);
            // The cut must clear the link back to the picture line, or a walk upwards from the new
            // zone would run into blocks of z.
            EXPECT_EQ(BlockPrev(z->next->blocks), nullptr);
        }
    }
}

TEST_F(ReadingOrderTest, LargeOverlappedZoneIsCutBelowItsNarrowTop) {
    // z: a narrow top part (columns 10-60) over rows 100-700 and a wide part
    // below; y lies in z's empty upper right and overlaps it by far more than
    // 36,000 byte-column rows.
    std::vector<TestRect> rows;
    for (int top = 100; top < 700; top += 60) {
        rows.push_back({10, top, 60, top + 30});
    }
    for (int top = 900; top < 1300; top += 60) {
        rows.push_back({10, top, 200, top + 30});
    }
    Zone* z = AddZone(rows);
    Zone* y = AddZone({{100, 100, 200, 700}});
    ASSERT_TRUE(LargeZoneOverlapTest(ctx_, z));
    // The zone's area is 1191 x 191 = 227,481. Cutting in the gap between 670 and 900 costs 50 x
    // 570 + 390 x 191 = 102,990, the cheapest choice, and saves well over the threshold. The lower
    // part then goes after y, which ends at 700 above it in shared columns.
    ASSERT_EQ(Phase([&] { LargeZonesOverlapSplit(ctx_); }), kOk);
    std::vector<Zone*> list = List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], z);
    EXPECT_EQ(list[1], y);
    EXPECT_EQ(Rect(z), (TestRect{10, 100, 60, 670}));
    EXPECT_EQ(Rect(list[2]), (TestRect{10, 900, 200, 1290}));
    EXPECT_EQ(BlockPrev(list[2]->blocks), nullptr);
}

TEST_F(ReadingOrderTest, LargeZoneSpanningItsWidthAtTopAndBottomIsNeverCut) {
    std::vector<TestRect> rows = {{10, 100, 200, 130}, {10, 160, 200, 190}};
    for (int top = 300; top < 900; top += 60) {
        rows.push_back({10, top, 60, top + 30});
    }
    rows.push_back({10, 1000, 200, 1030});
    rows.push_back({10, 1100, 200, 1130});
    Zone* z = AddZone(rows);
    AddZone({{100, 300, 200, 900}});
    ASSERT_TRUE(LargeZoneOverlapTest(ctx_, z));
    Zone* n = nullptr;
    // The top and bottom groups both span columns 10-200, so the function gives up before it
    // weighs any cut, although the narrow middle leaves much empty area.
    ASSERT_EQ(Phase([&] { n = LargeZoneSplit(ctx_, z); }), kOk);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(ZoneBlockCount(z), 14);
    EXPECT_EQ(ZoneListCount(ctx_), 2);
}

TEST_F(ReadingOrderTest, SplitAtRowNeedsARowInsideAndBlocksOnBothSides) {
    Zone* z = AddZone({{10, 100, 200, 130}, {10, 200, 200, 230}});
    Zone* n = nullptr;
    // Rows 100 and 230 are the zone's own edges, which do not count as inside; 40 and 1131 lie
    // beyond them.
    for (int row : {100, 230, 140 - 100, 131 + 1000}) {
        ASSERT_EQ(Phase([&] { n = ZoneSplitAtRow(ctx_, z, row); }), kOk);
        EXPECT_EQ(n, nullptr) << row;
    }
    // A block's side depends on its top alone: 100 is above row 131 and stays, 200 is not and
    // moves to the new zone. Both rectangles then shrink to their own blocks.
    ASSERT_EQ(Phase([&] { n = ZoneSplitAtRow(ctx_, z, 131); }), kOk);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(z->next, n);
    EXPECT_EQ(Rect(z), (TestRect{10, 100, 200, 130}));
    EXPECT_EQ(Rect(n), (TestRect{10, 200, 200, 230}));
}

}  // namespace
}  // namespace qel::testing
