#include "analysis/white_space.h"

#include <gtest/gtest.h>

#include <vector>

#include "analysis/zone_test_support.h"

namespace qel::testing {
namespace {

class WhiteSpaceTest : public ZoneTest {
  protected:
    // A zone built from the finished lines, its rectangle then set by hand
    // when one is given.
    Zone* ZoneFromLines(const TestRect* rect = nullptr) {
        Zone* z = nullptr;
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                  }),
                  kOk);
        if (rect != nullptr) {
            z->left = static_cast<int16_t>(rect->left);
            z->top = static_cast<int16_t>(rect->top);
            z->right = static_cast<int16_t>(rect->right);
            z->bottom = static_cast<int16_t>(rect->bottom);
        }
        return z;
    }
    Blob* Strip(int l, int t, int r, int b) {
        Blob* s = LayoutNew<Blob>(ctx_);
        s->left = static_cast<int16_t>(l);
        s->top = static_cast<int16_t>(t);
        s->right = static_cast<int16_t>(r);
        s->bottom = static_cast<int16_t>(b);
        return s;
    }
    // A page white rectangle list of one rectangle.
    void PageRect(int l, int t, int r, int b) { ctx_->rule_pieces = Strip(l, t, r, b); }
    Blob* Map(Zone* z) {
        Blob* map = nullptr;
        EXPECT_EQ(Phase([&] { map = ZoneWhiteMap(ctx_, z); }), kOk);
        return map;
    }
};

// A heading, two columns of rows between 140 and 369, and a footer: the
// channel between the columns is white from the heading's bottom to the
// footer's top.
TEST_F(WhiteSpaceTest, ChannelBetweenColumnsNeedsY270Rows) {
    struct Case {
        int footer_top;
        std::vector<TestRect> rects;
    };
    const Case cases[] = {
        {400, {{91, 130, 109, 400}}},  // 270 rows from heading bottom to footer top
        {399, {}},                     // 269 rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footer_top);
        ctx_->finished_lines = nullptr;
        Finished({{10, 100, 200, 130}});
        for (int y = 140; y < 370; y += 40) {
            Finished({{10, y, 90, y + 29}});
            Finished({{110, y, 200, y + 29}});
        }
        Finished({{10, c.footer_top, 200, c.footer_top + 30}});
        Zone* z = ZoneFromLines();
        ASSERT_EQ(ZoneBlockCount(z), 8);
        Blob* rects = nullptr;
        ASSERT_EQ(Phase([&] { rects = PageWhiteRectsFind(ctx_, z); }), kOk);
        EXPECT_EQ(BlobRects(rects), c.rects);
    }
}

TEST_F(WhiteSpaceTest, EmptyColumnsAndTallWhiteAtTheEdgesGiveRectangles) {
    // Left column rows down to row 249; the right one runs on to 849.
    for (int y = 100; y < 830; y += 40) {
        if (y < 230) {
            Finished({{10, y, 90, y + 29}});
            Finished({{150, y, 200, y + 29}});
        } else {
            Finished({{150, y, 200, y + 29}});
        }
    }
    Zone* z = ZoneFromLines();
    Blob* rects = nullptr;
    ASSERT_EQ(Phase([&] { rects = PageWhiteRectsFind(ctx_, z); }), kOk);
    // The gutter has no text at all; below the left column 600 rows are white.
    EXPECT_EQ(BlobRects(rects), (std::vector<TestRect>{{91, 100, 149, 849}, {10, 249, 90, 849}}));
}

TEST_F(WhiteSpaceTest, PageRectangleIsCutIntoStripsOfEightColumns) {
    TestRect zone{10, 100, 300, 1000};
    Zone* z = ZoneFromLines(&zone);
    PageRect(100, 50, 119, 900);  // 20 columns, sticking out above the zone
    EXPECT_EQ(
        BlobRects(Map(z)),
        (std::vector<TestRect>{{100, 100, 107, 900}, {108, 100, 115, 900}, {116, 100, 119, 900}}));
}

TEST_F(WhiteSpaceTest, PageRectangleOutsideOrShortInTheZoneGivesNoStrip) {
    const TestRect rects[] = {
        {10, 100, 17, 900},     // on the zone's left edge: no margin
        {100, 840, 107, 1500},  // 161 rows inside the zone
    };
    for (const TestRect& r : rects) {
        SCOPED_TRACE(r.left);
        TestRect zone{10, 100, 300, 1000};
        Zone* z = ZoneFromLines(&zone);
        PageRect(r.left, r.top, r.right, r.bottom);
        EXPECT_EQ(Map(z), nullptr);
    }
}

TEST_F(WhiteSpaceTest, HeadingCrossingAStripKeepsTheTallParts) {
    struct Case {
        int heading_top;
        std::vector<TestRect> strips;
    };
    const Case cases[] = {
        {500, {{100, 100, 107, 499}, {100, 531, 107, 1200}}},  // both parts tall
        {300, {{100, 331, 107, 1200}}},                        // 200 rows above
        {1000, {{100, 100, 107, 999}}},                        // 170 rows below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading_top);
        ctx_->finished_lines = nullptr;
        Finished({{50, c.heading_top, 200, c.heading_top + 30}});
        TestRect zone{10, 100, 300, 1200};
        Zone* z = ZoneFromLines(&zone);
        PageRect(100, 100, 107, 1200);
        EXPECT_EQ(BlobRects(Map(z)), c.strips);
    }
}

TEST_F(WhiteSpaceTest, LowZoneTakesStripsFromEmptyColumnsBetweenText) {
    Finished({{10, 100, 50, 130}});
    Finished({{61, 100, 120, 130}});
    Finished({{131, 100, 190, 130}});
    TestRect zone{10, 100, 200, 200};  // 101 rows; columns 191..200 reach the edge
    Zone* z = ZoneFromLines(&zone);
    EXPECT_EQ(
        BlobRects(Map(z)),
        (std::vector<TestRect>{
            {51, 100, 58, 200}, {59, 100, 60, 200}, {121, 100, 128, 200}, {129, 100, 130, 200}}));
}

TEST_F(WhiteSpaceTest, TallZoneWithoutPageRectanglesHasAnEmptyMap) {
    Finished({{10, 100, 50, 130}, {100, 100, 190, 130}});
    TestRect zone{10, 100, 200, 369};  // 270 rows
    Zone* z = ZoneFromLines(&zone);
    EXPECT_EQ(Map(z), nullptr);
}

TEST_F(WhiteSpaceTest, StripsChainIntoStreamsAndNormaliseAtTheirOverlap) {
    struct Case {
        TestRect second;  // the strip below the first {100, 100, 107, 500}
        std::vector<TestRect> strips;
    };
    const Case cases[] = {
        // Columns overlap: one strip over the common columns.
        {{104, 480, 111, 900}, {{104, 100, 107, 900}}},
        // Two columns apart, 21 rows of overlap: cut at the middle row.
        {{110, 480, 117, 900}, {{100, 100, 107, 490}, {110, 491, 117, 900}}},
        // Ends inside the first: dropped.
        {{104, 200, 111, 450}, {{100, 100, 107, 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second.left);
        TestRect zone{10, 100, 300, 900};
        Zone* z = ZoneFromLines(&zone);
        LayoutNode* streams = nullptr;
        ASSERT_EQ(Phase([&] {
                      Blob* map = nullptr;
                      StripInsert(ctx_, &map, Strip(200, 100, 207, 900));
                      StripInsert(ctx_, &map, Strip(100, 100, 107, 500));
                      const TestRect& s = c.second;
                      StripInsert(ctx_, &map, Strip(s.left, s.top, s.right, s.bottom));
                      streams = StreamsBuild(ctx_, map);
                      StreamNormalise(z, streams);
                  }),
                  kOk);
        ASSERT_NE(streams, nullptr);
        ASSERT_NE(streams->next, nullptr);
        EXPECT_EQ(streams->next->next, nullptr);
        EXPECT_EQ(BlobRects(static_cast<Blob*>(streams->first_child)), c.strips);
        const Blob* last = static_cast<Blob*>(streams->first_child);
        while (last->next != nullptr) {
            last = last->next;
        }
        EXPECT_EQ(streams->last_child, last);
        EXPECT_EQ(streams->next->left, 200);
        EXPECT_EQ(streams->top, 100);
        EXPECT_EQ(streams->bottom, c.strips.back().bottom);
    }
}

TEST_F(WhiteSpaceTest, StripInsertCutsWideStripsAndKeepsOrder) {
    Blob* list = nullptr;
    ASSERT_EQ(Phase([&] {
                  StripInsert(ctx_, &list, Strip(50, 200, 60, 300));
                  StripInsert(ctx_, &list, Strip(10, 200, 29, 300));
                  StripInsert(ctx_, &list, Strip(90, 100, 95, 300));
              }),
              kOk);
    EXPECT_EQ(BlobRects(list), (std::vector<TestRect>{{90, 100, 95, 300},
                                                      {10, 200, 17, 300},
                                                      {18, 200, 25, 300},
                                                      {26, 200, 29, 300},
                                                      {50, 200, 57, 300},
                                                      {58, 200, 60, 300}}));
}

TEST_F(WhiteSpaceTest, CutRowFallsInTheWidestWhiteBandBetweenTheStrips) {
    // Text between the strips' left edges at rows 400, 450 and 600.
    Finished({{60, 400, 125, 430}});
    Finished({{60, 450, 125, 480}});
    Finished({{60, 600, 125, 630}});
    TestRect zone{10, 100, 300, 1000};
    Zone* z = ZoneFromLines(&zone);
    Blob* a = Strip(100, 100, 107, 700);
    struct Case {
        TestRect lower;
        int row;
    };
    const Case cases[] = {
        {{130, 400, 137, 1000}, 540},  // the band 481..599 (119 rows)
        {{130, 690, 137, 1000}, 695},  // 11 rows of overlap: the middle
        {{110, 400, 117, 1000}, 550},  // only 2 columns apart: the middle
        {{130, 700, 137, 1000}, 700},  // starts on the upper one's bottom
        {{130, 440, 137, 1000}, 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lower.top);
        Blob* b = Strip(c.lower.left, c.lower.top, c.lower.right, c.lower.bottom);
        EXPECT_EQ(CutRowBetween(z, a, b), c.row);
    }
    // Dense text: no band of 32 rows.
    Blob* tight = Strip(100, 400, 107, 480);
    Blob* lower = Strip(130, 400, 137, 1000);
    EXPECT_EQ(CutRowBetween(z, tight, lower), 0);
}

TEST_F(WhiteSpaceTest, BlockGapSmallMeanTable) {
    struct Case {
        std::vector<int> tops;  // blocks 31 rows high at these tops
        int mean;
    };
    const Case cases[] = {
        {{100}, 8},                      // no gaps
        {{100, 200}, 8},                 // no gap below the mean
        {{100, 150, 300}, 16},           // gaps 20 and 120: mean 70, small 20
        {{100, 140, 180, 220, 400}, 8},  // gaps 10, 10, 10, 150
        {{100, 125, 200}, 0},            // gaps -5 and 45: the small mean is not positive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tops.size());
        ctx_->finished_lines = nullptr;
        for (int t : c.tops) {
            Finished({{10, t, 100, t + 30}});
        }
        Zone* z = ZoneFromLines();
        ASSERT_EQ(ZoneBlockCount(z), static_cast<int>(c.tops.size()));
        EXPECT_EQ(BlockGapSmallMean(z), c.mean);
    }
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Lines reaching past the image's right edge and bottom: the per-column
// work stays inside the image's columns.
TEST_F(WhiteSpaceTest, TextBeyondTheImageEdgesIsClamped) {
    Finished({{300, 3200, 400, 3230}});
    Finished({{10, 3200, 100, 3230}});
    Finished({{-5, 3260, 5, 3320}});
    Zone* z = ZoneFromLines();
    Blob* rects = nullptr;
    Blob* map = nullptr;
    ASSERT_EQ(Phase([&] {
                  rects = PageWhiteRectsFind(ctx_, z);
                  ctx_->rule_pieces = rects;
                  map = ZoneWhiteMap(ctx_, z);
              }),
              kOk);
    for (const Blob* r = rects; r != nullptr; r = r->next) {
        EXPECT_GE(r->left, 0);
        EXPECT_LT(r->right, kWidthBytes);
    }
    // The zone is lower than y270: strips from the empty columns 6..9 and
    // 101..299 (the run after column 319 is cut by the image's edge).
    ASSERT_NE(map, nullptr);
    int strips = 0;
    for (const Blob* s = map; s != nullptr; s = s->next, ++strips) {
        EXPECT_GE(s->left, 6);
        EXPECT_LE(s->right, 299);
    }
    EXPECT_EQ(strips, 1 + (299 - 101 + 8) / 8);
}

}  // namespace
}  // namespace qel::testing
