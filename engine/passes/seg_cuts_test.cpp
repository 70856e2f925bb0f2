/*
 * Exercises the cut functions on small drawn glyphs and on hand-made outline stretches. A drawing
 * goes through bitmap, runs and outlines to the state's widest outline; stretches, turns, bends
 * and cuts are then derived in that order, each step reading what the one before wrote into the
 * paths. Hand-made stretches skip the tracing, so a test can fix the exact rows, bends and costs
 * that a single step sees. Cuts refer to points by path and index, and most checks turn them into
 * coordinates first. The fixture shares one state, one pool side and the global segmenter, whose
 * job it installs before a test and detaches afterwards.
 */
#include "passes/seg_cuts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "passes/seg_runs.h"
#include "passes/seg_test_support.h"

namespace qel {
namespace {

using testing::BitmapDraw;
using testing::DrawnBitmap;
using Point = std::pair<int, int>;

// Lower stretches run right to left, so index i of a lower RowPath is column width - 1 - i: at
// width 20, column 10 is index 9. Many tests write lower indices in the form 19 - 10 to name the
// column they mean.
class SegCutsTest : public testing::SegGeometryTest {
  protected:
    void SetUp() override {
        SegGeometryTest::SetUp();
        job_ = WordJob{};
        // The segmenter keeps a plain pointer to a member of this fixture. TearDown has to clear
        // it, or it would dangle once the fixture is destroyed.
        SegmenterGet().job = &job_;
        SegmenterGet().degraded = 0;
    }
    void TearDown() override {
        SegmenterGet().job = nullptr;
        SegGeometryTest::TearDown();
    }
    // Replaces the whole flag word, not just the italic bit. The table tests call it for every
    // case, so the slant of one case cannot carry over into the next.
    void ItalicSet(bool italic) { job_.word_flags = italic ? kWordItalic : 0; }

    // Sets the state up from a drawing: bitmap copy, outlines, widest part.
    void GlyphSet(const std::vector<std::string>& rows) {
        // The state's bitmap pointer looks into this member, so the drawing must live as long as
        // the state uses it. A second call replaces the bytes, which is why the pointer is set
        // again right after.
        drawn_ = BitmapDraw(rows);
        state_->bitmap = drawn_.bytes.data();
        state_->bytes_per_row = drawn_.bytes_per_row;
        state_->height = drawn_.height;
        state_->rect =
            QelRect{0, 0, static_cast<int16_t>(drawn_.width), static_cast<int16_t>(drawn_.height)};
        uint32_t count = 0;
        // The build also fills `count`, which OutlinesTrace takes below, so it has to run first.
        // The diagonal join works on the same rows before they are traced.
        SegRun** rows_out =
            RunRowsBuild(state_->bitmap, drawn_.bytes_per_row, drawn_.height, &count);
        RunRowsDiagonalJoin(rows_out, drawn_.height);
        state_->widest = nullptr;
        for (PartOutline* o = OutlinesTrace(rows_out, drawn_.height, drawn_.width, count);
             o != nullptr; o = o->next) {
            // The comparison is strict, so among outlines of equal width the first in the list
            // stays the widest.
            if (state_->widest == nullptr ||
                o->right - o->left > state_->widest->right - state_->widest->left) {
                state_->widest = o;
            }
        }
        ASSERT_NE(state_->widest, nullptr);
    }

    // A hand-made stretch.
    OutlinePath* PathMake(int direction, const std::vector<Point>& points) {
        // Neither `next` nor `bends` is set here. Both must start out null: BendAdd walks `bends`
        // to its end, and tests link the upper and lower path through `next` themselves.
        auto* path = SegPoolNew<OutlinePath>(side_);
        path->direction = static_cast<int16_t>(direction);
        path->count = static_cast<uint16_t>(points.size());
        path->points = SegPoolNew<SpanPoint>(side_, static_cast<uint32_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            // The turn starts at 0, so a hand-made stretch has no bends until a test sets turns or
            // calls BendAdd.
            path->points[i] = SpanPoint{static_cast<int16_t>(points[i].first),
                                        static_cast<int16_t>(points[i].second), 0};
        }
        return path;
    }
    // A straight stretch at row y: left to right for the upper path, right to
    // left for the lower one, over columns 0..width-1.
    OutlinePath* RowPath(int direction, int y, int width) {
        std::vector<Point> pts;
        for (int i = 0; i < width; ++i) {
            pts.emplace_back(direction > 0 ? i : width - 1 - i, y);
        }
        return PathMake(direction, pts);
    }
    // Sets point (x, y) of a row path and gives it a bend peaking there.
    void BendAdd(OutlinePath* path, int x, int y) {
        // Works only for paths made by RowPath, because the index is computed from the column
        // instead of being searched. On a lower path of width 24, column 16 becomes index 23 - 16
        // = 7.
        int i = path->direction > 0 ? x : path->count - 1 - x;
        path->points[i].y = static_cast<int16_t>(y);
        auto* bend = SegPoolNew<OutlineBend>(side_);
        // The bend covers a single point: `end` is one past the last index, so first = peak = i
        // and end = i + 1.
        bend->first = static_cast<uint16_t>(i);
        bend->end = static_cast<uint16_t>(i + 1);
        bend->peak = static_cast<uint16_t>(i);
        bend->peak_turn = 90;
        bend->unmatched = 1;
        // Appending at the tail keeps the bends in the order of the calls. Bends added in path
        // order therefore stay in path order, as a search along the path would yield them.
        OutlineBend** tail = &path->bends;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = bend;
    }
    // Takes point indices, not columns, and stores the given cost unchecked. Tests use this to
    // start from a cost that does not match the geometry, such as 50 for a cut worth far less.
    SegCut* CutMake(OutlinePath* up, int ui, OutlinePath* low, int li, uint16_t kind,
                    uint16_t cost) {
        auto* c = SegPoolNew<SegCut>(side_);
        *c = SegCut{nullptr, 1,
                    kind,    cost,
                    up,      static_cast<uint16_t>(ui),
                    low,     static_cast<uint16_t>(li),
                    nullptr, nullptr,
                    nullptr};
        return c;
    }

    WordJob job_{};
    DrawnBitmap drawn_;
};

// A cut with its ends resolved to coordinates, so that an expected result can be written without
// knowing paths or indices. The defaulted comparison covers all six fields, so a wrong kind or
// cost fails just like a wrong end.
struct CutSeen {
    int xa, ya, xb, yb, kind, cost;
    bool operator==(const CutSeen&) const = default;
};

// Lets a failed comparison, and the trace message in the waist test, print a cut in readable form.
std::ostream& operator<<(std::ostream& os, const CutSeen& c) {
    return os << "(" << c.xa << "," << c.ya << ")-(" << c.xb << "," << c.yb << ") kind " << c.kind
              << " cost " << c.cost;
}

// Keeps the list order, so comparing the result also checks where new cuts were inserted.
std::vector<CutSeen> CutsRead(const SegCut* c) {
    std::vector<CutSeen> out;
    for (; c != nullptr; c = c->next) {
        out.push_back({CutTop(c).x, CutTop(c).y, CutBottom(c).x, CutBottom(c).y, c->kind, c->cost});
    }
    return out;
}

// A stretch counts only if it enters the window on one side and leaves on the other. The notch
// comes in from the right and turns back at column 6, so it adds none; the hole has an outline of
// its own, which is not the widest. In the last case both arms cross with their upper and lower
// edges, and four crossings give null.
TEST_F(SegCutsTest, StretchesOnlyThoseThatCrossTheWindow) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int lo, hi;
        bool found;
    };
    const Case cases[] = {
        {"plain bar",
         {"##############", "##############", "##############", "##############", "##############",
          "##############", "##############"},
         3,
         9,
         true},
        {"notch entering and leaving on the right",
         {"##############", "##############", "######........", "######........", "######........",
          "##############", "##############"},
         3,
         9,
         true},
        {"a hole in the window: only the outer outline crosses",
         {"##############", "##############", "###.......####", "###.......####", "###.......####",
          "##############", "##############"},
         3,
         9,
         true},
        {"two arms: four crossings",
         {"##############", "##############", "###...........", "###...........", "###...........",
          "##############", "##############"},
         5,
         9,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphSet(c.rows);
        OutlinePath* paths = ContourSpanTrace(state_, c.lo, c.hi);
        if (!c.found) {
            EXPECT_EQ(paths, nullptr);
            continue;
        }
        ASSERT_NE(paths, nullptr);
        ASSERT_NE(paths->next, nullptr);
        EXPECT_EQ(paths->next->next, nullptr);
        // The last found comes first: the bottom edge, right to left.
        const OutlinePath* lower = paths;
        const OutlinePath* upper = paths->next;
        EXPECT_EQ(upper->direction, 1);
        EXPECT_EQ(lower->direction, -1);
        // A crossing stretch holds both window edges: 3..9 gives 9 - 3 + 1 = 7 points, index 0
        // being column 3 on the upper path and column 9 on the lower one.
        ASSERT_EQ(upper->count, c.hi - c.lo + 1);
        ASSERT_EQ(lower->count, c.hi - c.lo + 1);
        for (int i = 0; i < upper->count; ++i) {
            EXPECT_EQ(upper->points[i].x, c.lo + i);
            EXPECT_EQ(upper->points[i].y, 1);
            EXPECT_EQ(lower->points[i].x, c.hi - i);
            EXPECT_EQ(lower->points[i].y, 7);
        }
    }
}

TEST_F(SegCutsTest, TwoTouchingBlobsGiveACutAtTheirWaist) {
    GlyphSet({
        "..######....######..",
        ".########..########.",
        "####################",
        "####################",
        "####################",
        ".########..########.",
        "..######....######..",
    });
    // The window reaches past the waist on both sides, so the straight flanks and the inward turns
    // all lie inside the stretches.
    OutlinePath* paths = ContourSpanTrace(state_, 5, 14);
    ASSERT_NE(paths, nullptr);
    // The order is fixed: bends are runs of the turns computed here, and cuts are made from the
    // bends. With k = 2 each turn compares outline points two moves before and after.
    SpanTurnsCompute(paths, state_->widest, 2);
    SpanBendsFind(paths);
    for (const OutlinePath* p = paths; p != nullptr; p = p->next) {
        EXPECT_NE(p->bends, nullptr) << "direction " << p->direction;
        for (const OutlineBend* b = p->bends; b != nullptr; b = b->next) {
            EXPECT_GE(b->peak_turn, kBendTurnMin);
            EXPECT_LT(b->first, b->end);
            EXPECT_LE(b->first, b->peak);
            EXPECT_LT(b->peak, b->end);
        }
    }
    SegCut* cuts = CutsFromBends(paths);
    ASSERT_NE(cuts, nullptr);
    for (const CutSeen& c : CutsRead(cuts)) {
        SCOPED_TRACE(::testing::Message() << c);
        // The gap is widest in the outer rows, at columns 8..11, so an end outside them would cut
        // into a blob instead of the waist.
        EXPECT_GE(c.xa, 8);
        EXPECT_LE(c.xa, 11);
        EXPECT_GE(c.xb, 8);
        EXPECT_LE(c.xb, 11);
        EXPECT_LT(c.ya, c.yb);
        EXPECT_LT(c.cost, kCutCostNone);
    }
}

// A run is a half-open index range of positive turns. In the first case indices 1..3 hold 10, 40
// and 20, giving first 1, end 4 and peak 2. In the long tail the turns fall from 50 to 5 at index
// 5 and rise again; the bend ends before that index, and the rest, 5, 8 and 9, peaks too low to
// form a bend. With only two falling points before the rise to 45, the run stays whole.
TEST_F(SegCutsTest, BendsAreRunsOfInwardTurnsThatPeakAt30Degrees) {
    struct Bend {
        int first, end, peak, turn;
        bool operator==(const Bend&) const = default;
    };
    struct Case {
        const char* name;
        std::vector<int> turns;
        std::vector<Bend> expected;
    };
    const Case cases[] = {
        {"two runs", {0, 10, 40, 20, 0, 50, 0}, {{1, 4, 2, 40}, {5, 6, 5, 50}}},
        {"a weak run is dropped", {0, 10, 20, 10, 0}, {}},
        {"equal turns: the later is the peak", {35, 35, 0}, {{0, 2, 1, 35}}},
        {"a long tail ends before the next rise",
         {50, 40, 30, 20, 10, 5, 8, 9, 0},
         {{0, 5, 0, 50}}},
        {"a short tail does not", {50, 40, 30, 45, 0}, {{0, 4, 0, 50}}},
        {"running to the end", {0, 60, 70}, {{1, 3, 2, 70}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlinePath* path = RowPath(1, 3, static_cast<int>(c.turns.size()));
        for (size_t i = 0; i < c.turns.size(); ++i) {
            path->points[i].turn = static_cast<int16_t>(c.turns[i]);
        }
        SpanBendsFind(path);
        std::vector<Bend> seen;
        for (const OutlineBend* b = path->bends; b != nullptr; b = b->next) {
            EXPECT_EQ(b->unmatched, 1);
            seen.push_back({b->first, b->end, b->peak, b->peak_turn});
        }
        EXPECT_EQ(seen.size(), c.expected.size());
        EXPECT_TRUE(seen == c.expected);
    }
}

TEST_F(SegCutsTest, TurnsAreZeroOnStraightEdgesAndNegativeAtOuterCorners) {
    GlyphSet({"############", "############", "############", "############", "############",
              "############"});
    OutlinePath* paths = ContourSpanTrace(state_, 0, 11);
    // The whole top and bottom edges cross a window as wide as the glyph
    // only when they leave it: the window must lie inside the glyph.
    EXPECT_EQ(paths, nullptr);
    // With k = 2 the points at columns 2 and 9 look no further than columns 0 and 11, which still
    // lie on the same straight edge, so the turn is exactly 0.
    paths = ContourSpanTrace(state_, 2, 9);
    ASSERT_NE(paths, nullptr);
    SpanTurnsCompute(paths, state_->widest, 2);
    for (const OutlinePath* p = paths; p != nullptr; p = p->next) {
        for (int i = 0; i < p->count; ++i) {
            EXPECT_EQ(p->points[i].turn, 0) << "direction " << p->direction << " point " << i;
        }
    }
    // Near a corner the turn is outward (negative on a clockwise outline).
    paths = ContourSpanTrace(state_, 1, 10);
    ASSERT_NE(paths, nullptr);
    SpanTurnsCompute(paths, state_->widest, 2);
    // Both first points sit beside a corner: the lower path starts at column 10, the upper at
    // column 1. Two moves back from there the outline is already around the corner.
    EXPECT_LT(paths->points[0].turn, 0);
    EXPECT_LT(paths->next->points[0].turn, 0);
}

// The expected costs equal the rows between the ends plus twice the columns the bottom end is off
// the axis: (10,3) to (12,12) gives 9 + 2 * 2 = 13. In italic the axis moves one column left per
// four rows, rounded down, so below (10,3) it passes x = 8 on row 12; the end is 4 off and the
// cost is 9 + 8 = 17. A found partner lies on the axis and costs the rows alone, here 9.
TEST_F(SegCutsTest, CutsFromBendsUprightAndItalic) {
    struct Case {
        const char* name;
        bool italic;
        std::vector<Point> upper_bends, lower_bends;
        std::vector<CutSeen> expected;  // list order (the last made first)
    };
    const Case cases[] = {
        {"bend to bend", false, {{10, 3}}, {{12, 12}}, {{10, 3, 12, 12, 0, 13}}},
        {"bend to bend, italic", true, {{10, 3}}, {{12, 12}}, {{10, 3, 12, 12, 0, 17}}},
        {"too far apart upright: each end finds its point",
         false,
         {{10, 3}},
         {{16, 12}},
         {{16, 3, 16, 12, 2, 9}, {10, 3, 10, 12, 1, 9}}},
        {"italic shifts the found bottom end left", true, {{10, 3}}, {}, {{10, 3, 8, 12, 1, 9}}},
        {"italic shifts the found top end right", true, {}, {{12, 12}}, {{14, 3, 12, 12, 2, 9}}},
        {"a bottom bend above the top is no partner",
         false,
         {{10, 8}},
         {{11, 6}},
         {{11, 3, 11, 6, 2, 3}, {10, 8, 10, 12, 1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItalicSet(c.italic);
        OutlinePath* upper = RowPath(1, 3, 24);
        OutlinePath* lower = RowPath(-1, 12, 24);
        for (const Point& p : c.upper_bends) {
            BendAdd(upper, p.first, p.second);
        }
        for (const Point& p : c.lower_bends) {
            BendAdd(lower, p.first, p.second);
        }
        // Here the upper path comes first, while ContourSpanTrace puts the lower one first.
        // CutsFromBends has to cope with both, so it cannot take the list position for the role of
        // a path.
        upper->next = lower;
        EXPECT_EQ(CutsRead(CutsFromBends(upper)), c.expected);
    }
}

// Only an end that is a bend gets a straight copy, and the copy keeps the kind. The cut (10,3) to
// (16,5) spans 6 columns over 2 rows: from its bottom end a copy goes up to (16,3) at cost 2, from
// its top end one goes down to (10,30) at cost 27. The original keeps its place and its cost. The
// steep cut, 2 columns over 27 rows, gets none.
TEST_F(SegCutsTest, FlatCutsGetStraightCopiesBehindThem) {
    struct Case {
        const char* name;
        bool italic;
        Point top, bottom;
        int lower_row;
        uint16_t kind;
        std::vector<CutSeen> expected;
    };
    const Case cases[] = {
        {"flat, both ends bends",
         false,
         {10, 3},
         {16, 5},
         30,
         kCutBendToBend,
         {{10, 3, 16, 5, 0, 50}, {16, 3, 16, 5, 0, 2}, {10, 3, 10, 30, 0, 27}}},
        {"flat, top bend only",
         false,
         {10, 3},
         {16, 5},
         30,
         kCutUpperBend,
         {{10, 3, 16, 5, 1, 50}, {10, 3, 10, 30, 1, 27}}},
        {"flat, bottom bend only",
         false,
         {10, 3},
         {16, 5},
         30,
         kCutLowerBend,
         {{10, 3, 16, 5, 2, 50}, {16, 3, 16, 5, 2, 2}}},
        {"steep: none", false, {10, 3}, {12, 30}, 30, kCutBendToBend, {{10, 3, 12, 30, 0, 50}}},
        {"italic: below (20, 5) on row 25 lies x = 15",
         true,
         {20, 5},
         {26, 9},
         25,
         kCutUpperBend,
         {{20, 5, 26, 9, 1, 50}, {20, 5, 15, 25, 1, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItalicSet(c.italic);
        OutlinePath* upper = RowPath(1, c.top.second, 40);
        OutlinePath* lower = RowPath(-1, c.lower_row, 40);
        // Only this one point is lifted off the lower row. The copy dropped from the top end
        // therefore lands on row 30, not on the row of the cut's own bottom end.
        lower->points[39 - c.bottom.first].y = static_cast<int16_t>(c.bottom.second);
        SegCut* cut = CutMake(upper, c.top.first, lower, 39 - c.bottom.first, c.kind, 50);
        CutsAddPlumb(cut);
        EXPECT_EQ(CutsRead(cut), c.expected);
    }
}

// Pins the behaviour at height 20 for distances of 2, 5 and 7 points; the exact limits between
// them are not fixed here. Doubling 40000 would give 80000, which does not fit 16 bits, so it
// stops at 65535.
TEST_F(SegCutsTest, CloseCutsMergeNearOnesPayDouble) {
    struct Case {
        const char* name;
        int apart;
        uint16_t first_cost, second_cost;
        std::vector<std::pair<int, uint16_t>> expected;  // upper index, cost
    };
    const Case cases[] = {
        {"2 points apart: merged, the cheaper's ends kept", 2, 20, 8, {{12, 8}}},
        {"2 points apart, first cheaper", 2, 8, 20, {{10, 8}}},
        {"5 points apart: both stay, the worse doubled", 5, 20, 8, {{10, 40}, {15, 8}}},
        {"5 points apart at equal cost: the second doubled", 5, 8, 8, {{10, 8}, {15, 16}}},
        {"doubling saturates", 5, 40000, 8, {{10, 65535}, {15, 8}}},
        {"7 points apart: untouched", 7, 20, 8, {{10, 20}, {17, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlinePath* upper = RowPath(1, 3, 30);
        OutlinePath* lower = RowPath(-1, 12, 30);
        // Both ends use the same index, which on the lower path is a different column: index 10 of
        // 30 is column 19. These checks look at indices and costs only.
        SegCut* a = CutMake(upper, 10, lower, 10, kCutBendToBend, c.first_cost);
        a->next = CutMake(upper, 10 + c.apart, lower, 10 + c.apart, kCutBendToBend, c.second_cost);
        CutsMergeClose(a, 20);
        std::vector<std::pair<int, uint16_t>> seen;
        // The walk starts at the first cut even after a merge. The function returns nothing, so
        // the head must survive and take over the cheaper cut's ends: 12 at cost 8 in the first
        // case.
        for (const SegCut* x = a; x != nullptr; x = x->next) {
            seen.emplace_back(x->upper_index, x->cost);
            EXPECT_EQ(x->upper_index, x->lower_index);
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(SegCutsTest, SortsAreStableAndChoicesFollowCostThenX) {
    OutlinePath* upper = RowPath(1, 3, 30);
    OutlinePath* lower = RowPath(-1, 12, 30);
    // (x, cost) in list order.
    const std::pair<int, uint16_t> made[] = {{12, 9}, {4, 9}, {12, 3}, {20, 9}, {4, 1}};
    SegCut* cuts = nullptr;
    SegCut** tail = &cuts;
    // The lower index 29 - x puts both ends in the same column, so a cut lies either wholly inside
    // the window 4..12 or, like the one at 20, wholly outside.
    for (const auto& m : made) {
        *tail = CutMake(upper, m.first, lower, 29 - m.first, kCutBendToBend, m.second);
        tail = &(*tail)->next;
    }
    auto read = [](const SegCut* c) {
        std::vector<std::pair<int, uint16_t>> out;
        for (; c != nullptr; c = c->next) {
            out.emplace_back(CutTop(c).x, c->cost);
        }
        return out;
    };
    cuts = CutsSortByX(cuts);
    // The two cuts at x = 4 stay in list order, cost 9 before cost 1, which shows that this sort
    // does not look at the cost.
    EXPECT_EQ(read(cuts),
              (std::vector<std::pair<int, uint16_t>>{{4, 9}, {4, 1}, {12, 9}, {12, 3}, {20, 9}}));
    state_->cuts = cuts;
    std::vector<std::pair<int, uint16_t>> chosen;
    for (SegCutChoice* ch = CutChoicesCollect(state_, 4, 12); ch != nullptr; ch = ch->next) {
        EXPECT_EQ(ch->state, kChoiceOpen);
        chosen.emplace_back(CutTop(ch->cut).x, ch->cut->cost);
    }
    EXPECT_EQ(chosen, (std::vector<std::pair<int, uint16_t>>{{4, 1}, {12, 3}, {4, 9}, {12, 9}}));
    // A second collection starts a new list, and the window record must point at that one, not at
    // the list of the first call.
    SegCutChoice* head = CutChoicesCollect(state_, 4, 12);
    EXPECT_EQ(state_->window->choices, head);
    // The state's list still holds all five cuts: collecting choices neither removes nor consumes
    // them. At equal cost 9 the order is by x: 4, 12, 20.
    cuts = CutsSortByCost(cuts);
    EXPECT_EQ(read(cuts),
              (std::vector<std::pair<int, uint16_t>>{{4, 1}, {12, 3}, {4, 9}, {12, 9}, {20, 9}}));
}

TEST_F(SegCutsTest, ColumnProfileCountsTallGlyphsWithoutWrapping) {
    // 300 rows push the counts past 255; held in 8 bits, 300 would wrap to 44. Row 0 lacks the
    // pixel in column 3, so that column counts 299.
    std::vector<std::string> rows(300, "#.##....");
    rows[0] = "#.#.....";
    GlyphSet(rows);
    ColumnProfileBuild(state_);
    EXPECT_EQ(state_->column_counts[0], 300);
    EXPECT_EQ(state_->column_counts[1], 0);
    EXPECT_EQ(state_->column_counts[2], 300);
    EXPECT_EQ(state_->column_counts[3], 299);
    // Column 1 lies between two full columns: a valley of strength
    // 300 - 0 + 300 + 300, capped.
    EXPECT_EQ(state_->valleys[1], 0) << "its neighbours reach the limit";
}

// The edge cases are those where a mean has nothing to average: no valley in the window, or a run
// of one column that has no tail. In the longer run the peak of 20 survives and its tail of 10 and
// 6 drops to 0, while the separate peak of 30 is untouched. A window starting at column 0 has no
// column to its left.
TEST_F(SegCutsTest, ValleysThinWithoutDividingByZero) {
    struct Case {
        const char* name;
        std::vector<uint8_t> valleys;
        int lo, hi;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"no valley in the window", {0, 0, 0, 0, 0, 0, 0, 0}, 1, 6, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a one-column run", {0, 0, 9, 0, 0, 0, 0, 0}, 1, 6, {0, 0, 9, 0, 0, 0, 0, 0}},
        {"a run: the tail loses half its mean, then the weak go",
         {0, 20, 10, 6, 0, 30, 0, 0},
         1,
         6,
         {0, 20, 0, 0, 0, 30, 0, 0}},
        {"window at column 0", {8, 0, 0, 0, 0, 0, 0, 0}, 0, 3, {8, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte per row stands for the eight columns that the valley array holds.
        state_->bytes_per_row = 1;
        state_->valleys = SegPoolNew<uint8_t>(side_, 8);
        std::copy(c.valleys.begin(), c.valleys.end(), state_->valleys);
        ValleysSuppress(state_, c.lo, c.hi);
        EXPECT_EQ(std::vector<uint8_t>(state_->valleys, state_->valleys + 8), c.expected);
    }
}

TEST_F(SegCutsTest, CutsOutsideEveryValleyPayDoubleAndPeaksGetColumnCuts) {
    GlyphSet({"################", "################", "################", "################"});
    OutlinePath* upper = RowPath(1, 1, 16);
    OutlinePath* lower = RowPath(-1, 4, 16);
    upper->next = lower;
    // Counts and valleys are set by hand, so the test does not depend on what ColumnProfileBuild
    // makes of the drawing.
    state_->column_counts = SegPoolNew<uint16_t>(side_, 16);
    state_->valleys = SegPoolNew<uint8_t>(side_, 16);
    for (int x = 0; x < 16; ++x) {
        state_->column_counts[x] = 4;
    }
    state_->column_counts[7] = 1;
    state_->valleys[6] = 5;
    state_->valleys[7] = 9;
    state_->valleys[8] = 5;
    SegCut* inside = CutMake(upper, 6, lower, 15 - 8, kCutBendToBend, 10);
    SegCut* outside = CutMake(upper, 2, lower, 15 - 3, kCutBendToBend, 10);
    inside->next = outside;
    SegCut* cuts = ValleyCutsAdd(inside, state_, upper, 2, 13);
    // The inside cut spans columns 6..8, within 1 of the peak: no new cut.
    EXPECT_EQ(cuts, inside);
    EXPECT_EQ(inside->supported, 1);
    EXPECT_EQ(inside->cost, 10);
    EXPECT_EQ(outside->supported, 0);
    EXPECT_EQ(outside->cost, 20);

    // Without a cut near it the peak gets a column cut costing its count.
    outside->next = nullptr;
    // The first call doubled this cost to 20, so it is reset to show one fresh doubling. With the
    // inside cut out of the list, no cut is left near column 7.
    outside->cost = 10;
    cuts = ValleyCutsAdd(outside, state_, upper, 2, 13);
    // The new cut becomes the head, so callers must go on with the returned list. It costs the
    // count of column 7, which is 1, and is not itself doubled.
    ASSERT_NE(cuts, outside);
    EXPECT_EQ(CutsRead(cuts).front(), (CutSeen{7, 1, 7, 4, kCutColumn, 1}));
    EXPECT_EQ(outside->cost, 20);
}

TEST_F(SegCutsTest, DegradedColumnRules) {
    GlyphSet({"################", "################", "################", "################"});
    OutlinePath* upper = RowPath(1, 1, 16);
    OutlinePath* lower = RowPath(-1, 4, 16);
    upper->next = lower;
    state_->column_counts = SegPoolNew<uint16_t>(side_, 16);
    state_->valleys = SegPoolNew<uint8_t>(side_, 16);
    auto counts_set = [this](const std::vector<int>& counts) {
        for (size_t x = 0; x < counts.size(); ++x) {
            state_->column_counts[x] = static_cast<uint16_t>(counts[x]);
        }
    };

    // Two heavy stretches: columns 2-5 (a cut in the middle of its core) and
    // 7-8 (a cut at its end).
    counts_set({0, 0, 6, 8, 8, 8, 2, 8, 8, 0, 0, 0, 0, 0, 0, 0});
    // A null list is valid input. The cut made last stands first, hence column 8 before column 4,
    // the middle of the core 3..5.
    std::vector<CutSeen> mass = CutsRead(ProfileMassCuts(nullptr, state_, upper, 0, 15));
    EXPECT_EQ(mass,
              (std::vector<CutSeen>{{8, 1, 8, 4, kCutColumn, 8}, {4, 1, 4, 4, kCutColumn, 8}}));

    // Valleys at 3, 8 and 14 with the window ending at 12: one pair. The
    // least count between 3 and 8 is 2 at 4, 5 and 6: the middle one, 5,
    // loses one and gets the cut.
    counts_set({9, 9, 9, 5, 2, 2, 2, 4, 3, 9, 9, 9, 9, 9, 9, 9});
    state_->valleys[3] = 10;
    state_->valleys[8] = 10;
    state_->valleys[14] = 10;
    std::vector<CutSeen> minimum = CutsRead(ProfileMinimumCuts(nullptr, state_, upper, 0, 12));
    EXPECT_EQ(minimum, (std::vector<CutSeen>{{5, 1, 5, 4, kCutColumn, 1}}));
    // The rule changes the shared counts: column 5 drops from 2 to 1 before the cut takes its cost
    // from it, so whatever reads the counts later sees the lower value.
    EXPECT_EQ(state_->column_counts[5], 1);
    EXPECT_EQ(state_->column_counts[4], 2);
}

TEST_F(SegCutsTest, SlidingMidpointsAndCostByHeight) {
    OutlinePath* upper = RowPath(1, 3, 20);
    OutlinePath* lower = RowPath(-1, 12, 20);
    // Sliding moves the top end over the bottom end while the cost
    // falls; a cost already below every point pair's stays where it is.
    SegCut* cut = CutMake(upper, 5, lower, 19 - 10, kCutBendToBend, 50);
    CutSlide(cut);
    EXPECT_EQ(CutsRead(cut), (std::vector<CutSeen>{{10, 3, 10, 12, 0, 9}}));
    SegCut* cheap = CutMake(upper, 5, lower, 19 - 10, kCutBendToBend, 5);
    CutSlide(cheap);
    EXPECT_EQ(CutsRead(cheap), (std::vector<CutSeen>{{5, 3, 10, 12, 0, 5}}));

    SegCut* a = CutMake(upper, 2, lower, 4, kCutBendToBend, 1);
    a->next = CutMake(upper, 6, lower, 8, kCutBendToBend, 2);
    a->next->next = CutMake(upper, 12, lower, 10, kCutBendToBend, 3);
    // The middle is taken on each path by itself: between (6,8) and (12,10) lies (9,9). Three cuts
    // become five, and the originals keep their places.
    CutsInsertMidpoints(a);
    std::vector<std::pair<int, int>> indices;
    for (const SegCut* c = a; c != nullptr; c = c->next) {
        indices.emplace_back(c->upper_index, c->lower_index);
    }
    EXPECT_EQ(indices,
              (std::vector<std::pair<int, int>>{{2, 4}, {4, 6}, {6, 8}, {9, 9}, {12, 10}}));

    struct Case {
        const char* name;
        int ya, yb;
        uint16_t cost, after;
    };
    const Case cases[] = {
        {"low in the glyph: halved", 16, 19, 10, 5},
        {"low but cheap: kept", 16, 19, 3, 3},
        {"one end higher: 4 more", 10, 16, 10, 14},
        {"reaching the top sixth: kept", 2, 16, 10, 10},
        {"4 more saturates", 10, 16, 65533, 65535},
    };
    // The rule measures against the glyph's height, so the rect is set here in place of a drawing.
    // At height 20 a sixth is 3 rows, which is why a top end on row 2 is exempt.
    state_->rect = QelRect{0, 0, 20, 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlinePath* up = RowPath(1, c.ya, 20);
        OutlinePath* low = RowPath(-1, c.yb, 20);
        // Upper index 5 and lower index 14 of 20 both name column 5, so the cut is vertical and
        // only its rows differ between cases.
        SegCut* x = CutMake(up, 5, low, 14, kCutBendToBend, c.cost);
        CutsCostByHeight(x, state_);
        EXPECT_EQ(x->cost, c.after);
    }
}

TEST_F(SegCutsTest, FlatVariantsDoubleTheCostAndSaturate) {
    // A short cut in the middle of two flat paths (glyph height 20, so
    // L = 8). Steps at x <= 3 and x >= 13 shorten the flats to 6 on the left
    // and 2 on the right: only the left variant, half the shorter flat (3)
    // further left on both paths.
    struct Case {
        const char* name;
        bool steps;
        uint16_t cost;
        bool variant;
        uint16_t cost_after;
    };
    const Case cases[] = {
        {"flat everywhere: no variant", false, 10, false, 10},
        {"flat to the left only", true, 10, true, 20},
        {"saturating", true, 40000, true, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlinePath* upper = RowPath(1, 3, 21);
        OutlinePath* lower = RowPath(-1, 8, 21);
        if (c.steps) {
            for (int x = 0; x < 21; ++x) {
                // Leaves columns 4..12 flat on both paths. From the cut at column 10 that is 6
                // columns to the left, half of which leads to column 7, and only 2 to the right.
                if (x <= 3 || x >= 13) {
                    upper->points[x].y = 9;
                    lower->points[20 - x].y = 2;
                }
            }
        }
        SegCut* cut = CutMake(upper, 10, lower, 10, kCutBendToBend, c.cost);
        SegCut* v = CutFlatVariant(cut, 20);
        EXPECT_EQ(v != nullptr, c.variant);
        // The cost is doubled only when a variant is made, so the case without one keeps its 10.
        EXPECT_EQ(cut->cost, c.cost_after);
        if (v != nullptr) {
            EXPECT_EQ(CutTop(v).x, 7);
            EXPECT_EQ(CutBottom(v).x, 7);
            // The variant takes the cost from before the doubling: at 40000 it stays 40000 while
            // the original saturates at 65535. It comes back unlinked, so adding it to the list is
            // left to the caller.
            EXPECT_EQ(v->cost, c.cost);
            EXPECT_EQ(v->next, nullptr);
        }
    }
}

}  // namespace
}  // namespace qel
