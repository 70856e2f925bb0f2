/*
 * Checks how lines are carved through a glyph's white runs and how the remaining ink is gathered
 * into boundaries, clipped, split at cuts and copied into piece bitmaps. Drawings made of strings
 * become white runs whose rows count from 1, while boundary boxes count rows from 0; the right end
 * of a run or box is exclusive. The helpers work through shared state: WhiteRows fills the
 * segmenter record and state_, and the boundary functions leave their list in that record.
 */
#include "passes/seg_carve.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "passes/seg_boundaries.h"
#include "passes/seg_piece_hooks.h"
#include "passes/seg_runs.h"
#include "passes/seg_test_support.h"

namespace qel {
namespace {

using testing::BitmapDraw;
using testing::DrawnBitmap;
using RowRuns = std::vector<std::pair<int, int>>;
using Box = std::vector<int>;  // left, top, right, bottom

// Turns a row's linked runs into pairs so that a whole row compares at once. Empty runs such as
// (6, 6) are kept, because a vertical carve leaves them; a null row reads as no runs.
RowRuns RowRead(const SegRun* r) {
    RowRuns out;
    for (; r != nullptr; r = r->next) {
        out.emplace_back(r->start, r->end);
    }
    return out;
}

std::vector<Box> BoxesRead(const SegBoundary* b) {
    std::vector<Box> out;
    for (; b != nullptr; b = b->next) {
        out.push_back({b->left, b->top, b->right, b->bottom});
    }
    return out;
}

class SegCarveTest : public testing::SegGeometryTest {
  protected:
    // The glyph's white-run rows from a drawing; the state holds the copy.
    SegRun** WhiteRows(const std::vector<std::string>& rows) {
        // state_->bitmap points into these bytes, so the drawing must live in the fixture; a local
        // one would leave a dangling pointer when the helper returns.
        drawn_ = BitmapDraw(rows);
        state_->bitmap = drawn_.bytes.data();
        state_->bytes_per_row = drawn_.bytes_per_row;
        state_->height = drawn_.height;
        state_->glyph_flags = 0x02;
        SegmenterGet().height = drawn_.height;
        uint32_t count = 0;
        SegRun** white =
            RunRowsBuild(drawn_.bytes.data(), drawn_.bytes_per_row, drawn_.height, &count);
        // RunRowsBuild yields ink runs, and inverting them gives the white runs that carving and
        // tracing take. A solid 16-pixel row becomes the two empty runs (0, 0) and (16, 16).
        RunRowsInvert(white, drawn_.height, drawn_.width);
        state_->run_rows = white;
        return white;
    }
    // The boundaries of the glyph's ink patches, pruned and merged.
    std::vector<Box> Patches(SegRun** white) {
        // Each step works on the list the one before left in the segmenter record, so the order is
        // fixed.
        ChannelsTrace(white);
        BoundariesPrune();
        BoundariesSortMerge();
        return BoxesRead(SegmenterGet().boundaries);
    }
    // Builds a solid rectangle. Each row has a left byte at 2 * y and an exclusive right byte
    // after it, so columns must fit in 0 to 255. Box {4, 5, 12, 15} writes bytes 10 to 29; rows
    // outside the box are not written here.
    SegBoundary* BoundaryMake(const Box& box, int height) {
        SegmenterGet().height = static_cast<uint16_t>(height);
        SegBoundary* b = BoundaryTake();
        b->left = static_cast<int16_t>(box[0]);
        b->top = static_cast<int16_t>(box[1]);
        b->right = static_cast<int16_t>(box[2]);
        b->bottom = static_cast<int16_t>(box[3]);
        for (int y = box[1]; y < box[3]; ++y) {
            b->rows[2 * y] = static_cast<uint8_t>(box[0]);
            b->rows[2 * y + 1] = static_cast<uint8_t>(box[2]);
        }
        return b;
    }
    // Makes a cut whose two paths hold one point each. The point indices are not set, so this
    // counts on the pool handing out zeroed records.
    SegCut* CutAt(int xa, int ya, int xb, int yb) {
        auto* up = SegPoolNew<OutlinePath>(side_);
        auto* low = SegPoolNew<OutlinePath>(side_);
        up->count = low->count = 1;
        up->direction = 1;
        low->direction = -1;
        up->points = SegPoolNew<SpanPoint>(side_);
        low->points = SegPoolNew<SpanPoint>(side_);
        *up->points = SpanPoint{static_cast<int16_t>(xa), static_cast<int16_t>(ya), 0};
        *low->points = SpanPoint{static_cast<int16_t>(xb), static_cast<int16_t>(yb), 0};
        auto* cut = SegPoolNew<SegCut>(side_);
        cut->upper = up;
        cut->lower = low;
        return cut;
    }

    DrawnBitmap drawn_;
};

TEST_F(SegCarveTest, CarvedLinesSpreadTheirPixelsAndUndo) {
    struct Case {
        const char* name;
        int xa, ya, xb, yb;
        std::vector<RowRuns> rows;  // white rows 1..3 after carving
    };
    const RowRuns black = {{0, 0}, {16, 16}};
    // A slanted line takes in both end columns: x 2 to 9 is 8 pixels over 3 rows, split as [2, 5),
    // [5, 7) and [7, 10), each row starting where the last one stopped. A vertical line removes no
    // pixel and only leaves an empty run that parts the ink.
    const Case cases[] = {
        {"3 rows, dx = 7: 3, 2 and 3 pixels",
         2,
         1,
         9,
         3,
         {{{0, 0}, {2, 5}, {16, 16}}, {{0, 0}, {5, 7}, {16, 16}}, {{0, 0}, {7, 10}, {16, 16}}}},
        {"3 rows, dx = -7",
         9,
         1,
         2,
         3,
         {{{0, 0}, {7, 10}, {16, 16}}, {{0, 0}, {5, 7}, {16, 16}}, {{0, 0}, {2, 5}, {16, 16}}}},
        {"vertical: empty white runs",
         6,
         1,
         6,
         3,
         {{{0, 0}, {6, 6}, {16, 16}}, {{0, 0}, {6, 6}, {16, 16}}, {{0, 0}, {6, 6}, {16, 16}}}},
        {"bottom above top: nothing", 6, 3, 6, 1, {black, black, black}},
        {"reaching the left white: it grows", 0, 1, 3, 1, {{{0, 4}, {16, 16}}, black, black}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegRun** white = WhiteRows({"################", "################", "################"});
        SegUndo* undo = LineCarve(c.xa, c.ya, c.xb, c.yb, white);
        for (int y = 1; y <= 3; ++y) {
            EXPECT_EQ(RowRead(white[y]), c.rows[y - 1]) << "row " << y;
        }
        // The undo must restore the runs exactly, also where the carve grew an existing run
        // instead of adding one, as in the last case.
        CutUncarve(undo);
        for (int y = 1; y <= 3; ++y) {
            EXPECT_EQ(RowRead(white[y]), black) << "row " << y << " after undo";
        }
    }
}

TEST_F(SegCarveTest, EdgeWideningReachesTheNeighbouringWhite) {
    struct Case {
        const char* name;
        int lo, hi;
        int want_lo, want_hi;
    };
    // Neighbouring row: white [0, 4) and [9, 16).
    const Case cases[] = {
        {"both gaps small: bridged", 5, 7, 4, 9},
        {"right gap smaller", 7, 8, 7, 9},
        {"left gap smaller", 5, 6, 4, 6},
        {"touching the right white: unchanged", 6, 9, 6, 9},
    };
    // For [5, 7) the gaps to the white are 1 and 2 and both close, giving [4, 9). For [7, 8) they
    // are 3 and 1, and just the right one closes.
    SegRun** white = WhiteRows({"....#####......."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int lo = c.lo;
        int hi = c.hi;
        CarveEdgeWiden(white[1], &lo, &hi);
        EXPECT_EQ(lo, c.want_lo);
        EXPECT_EQ(hi, c.want_hi);
    }
}

TEST_F(SegCarveTest, ChannelsEncloseEveryInkPatch) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<Box> patches;
    };
    // In these drawings patches that share columns join, even across a blank row, as dot and stem
    // at columns 4 to 6 do. Dot and stem at 4 to 6 and 10 to 12 stay apart although both have ink
    // in row 1.
    const Case cases[] = {
        {"one block", {"..######........", "..######........", "..######........"}, {{2, 0, 8, 3}}},
        {"two blocks",
         {"..###....####...", "..###....####...", "..###....####..."},
         {{2, 0, 5, 3}, {9, 0, 13, 3}}},
        {"ring: one patch with its hole",
         {"..######........", "..#....#........", "..#....#........", "..######........"},
         {{2, 0, 8, 4}}},
        {"dot over a stem: one patch, as an i",
         {"....##..........", "....##..........", "................", "....##..........",
          "....##..........", "....##.........."},
         {{4, 0, 6, 6}}},
        {"a dot beside a stem stays apart",
         {"....##..........", "....##....##....", "..........##....", "..........##....",
          "..........##....", "..........##...."},
         {{4, 0, 6, 2}, {10, 1, 12, 6}}},
        {"a cup: arms and base are one patch",
         {"..##....##......", "..##....##......", "..########......"},
         {{2, 0, 10, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Patches(WhiteRows(c.rows)), c.patches);
        SegWorkEnd();
        SegWorkBegin(state_);
    }
}

TEST_F(SegCarveTest, AVerticalCutMakesTwoPatches) {
    const std::vector<std::string> glyph(6, "..########......");
    SegRun** white = WhiteRows(glyph);
    // LineCarve counts rows from 1, so 1 to 6 is the whole glyph, rows 0 to 6 in the boxes. The
    // cut takes no pixel away, so the two patches meet at column 6.
    SegUndo* undo = LineCarve(6, 1, 6, 6, white);
    EXPECT_EQ(Patches(white), (std::vector<Box>{{2, 0, 6, 6}, {6, 0, 10, 6}}));
    CutUncarve(undo);
    EXPECT_EQ(Patches(white), (std::vector<Box>{{2, 0, 10, 6}}));
}

TEST_F(SegCarveTest, NineInkPatchesAbandon) {
    SegRun** white =
        WhiteRows({"##.##.##.##.##.##.##.##.##......", "##.##.##.##.##.##.##.##.##......"});
    // The trace accepts nine patches; it is the prune that gives up by throwing.
    ChannelsTrace(white);
    EXPECT_THROW(BoundariesPrune(), SegAbandoned);
}

TEST_F(SegCarveTest, MergeTestFollowsTheTallerOnesMiddle) {
    struct Case {
        const char* name;
        Box left, right;
        int merge;
    };
    // The taller box spans rows 0 to 20, so its middle is row 10. In the first case the right box
    // covers that row and shares 6 of its 8 columns. The flat mark is 6 wide and 3 high, the tall
    // one 4 wide and 9 high. In the last case 2 shared columns are under a quarter of the narrower
    // width, 10.
    const Case cases[] = {
        {"the shorter (right) spans the middle, overlap over half",
         {0, 0, 10, 20},
         {4, 5, 12, 15},
         1},
        {"the shorter is the left one", {0, 5, 8, 15}, {2, 0, 12, 20}, 0},
        {"a flat mark above the middle", {0, 0, 10, 20}, {6, 0, 12, 3}, 1},
        {"a tall narrow mark above the middle, small overlap", {0, 0, 10, 20}, {8, 0, 12, 9}, 0},
        {"starting below the middle", {0, 0, 10, 20}, {4, 10, 12, 18}, 0},
        {"apart", {0, 0, 10, 20}, {10, 0, 20, 20}, 0},
        {"overlap within a quarter of the narrower", {0, 0, 10, 20}, {8, 0, 20, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegBoundary* a = BoundaryMake(c.left, 20);
        SegBoundary* b = BoundaryMake(c.right, 20);
        EXPECT_EQ(BoundariesMergeTest(a, b), c.merge);
    }
}

TEST_F(SegCarveTest, SortMergeUnitesRowByRow) {
    SegmenterState& seg = SegmenterGet();
    // By left edge the order is tall, small, far. The first two share columns 4 to 10 and unite;
    // far starts at 14, past the united right edge of 12.
    SegBoundary* small = BoundaryMake({4, 5, 12, 15}, 20);
    SegBoundary* tall = BoundaryMake({0, 0, 10, 20}, 20);
    SegBoundary* far = BoundaryMake({14, 0, 20, 20}, 20);
    far->next = nullptr;
    small->next = far;
    tall->next = small;
    seg.boundaries = small;  // out of order on purpose: small, far, then tall
    far->next = tall;
    tall->next = nullptr;
    BoundariesSortMerge();
    EXPECT_EQ(BoxesRead(seg.boundaries), (std::vector<Box>{{0, 0, 12, 20}, {14, 0, 20, 20}}));
    // Row 0 belongs to the tall box alone and keeps [0, 10), while row 7 is covered by both and
    // becomes [0, 12). The outer box would not show this.
    const uint8_t* rows = seg.boundaries->rows;
    EXPECT_EQ(rows[2 * 0], 0);
    EXPECT_EQ(rows[2 * 0 + 1], 10);
    EXPECT_EQ(rows[2 * 7], 0);
    EXPECT_EQ(rows[2 * 7 + 1], 12);
    seg.boundaries = nullptr;
    EXPECT_THROW(BoundariesSortMerge(), SegAbandoned);
}

TEST_F(SegCarveTest, SplittingAtACutLeavesTheTwoSides) {
    struct Case {
        const char* name;
        int right_limit;
        int cut_top_x, cut_bottom_x;
        std::vector<Box> expected;
    };
    // The boxes leave gaps at 4 to 5, 8 to 10 and 14 to 15. A cut at 9 falls in the second, one
    // from 13 to 15 brackets the third. With limit 12 the boxes ending at 14 and 20 are dropped
    // first, so the cut at 9 is left with the gap at 4 to 5.
    const Case cases[] = {
        {"nearest gap to the cut", 20, 9, 9, {{0, 0, 8, 5}, {10, 0, 20, 5}}},
        {"a slanted cut picks the gap its ends bracket",
         20,
         13,
         15,
         {{0, 0, 14, 5}, {15, 0, 20, 5}}},
        {"boundaries past the limit go first", 12, 9, 9, {{0, 0, 4, 5}, {5, 0, 8, 5}}},
        {"no gap near the cut: all into the first", 20, 60, 60, {{0, 0, 20, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmenterState& seg = SegmenterGet();
        const Box boxes[] = {{0, 0, 4, 5}, {5, 0, 8, 5}, {10, 0, 14, 5}, {15, 0, 20, 5}};
        SegBoundary* list = nullptr;
        for (int i = 3; i >= 0; --i) {
            SegBoundary* b = BoundaryMake(boxes[i], 5);
            b->next = list;
            list = b;
        }
        seg.boundaries = list;
        BoundariesSplitAtCut(c.right_limit, CutAt(c.cut_top_x, 1, c.cut_bottom_x, 5));
        EXPECT_EQ(BoxesRead(seg.boundaries), c.expected);
    }
}

TEST_F(SegCarveTest, ClippingKeepsOnlyTheSharedInk) {
    SegBoundary* b = BoundaryMake({2, 0, 10, 4}, 4);
    // The part right of the previous cut: rows 0-1 from x 5, row 2 only from
    // x 12 (past the boundary's ink), row 3 empty.
    const uint8_t left_rows[] = {5, 12, 5, 12, 12, 14, 0, 0};
    // Each row keeps the overlap of two ranges. Rows 0 and 1 give [5, 10); in row 2, [12, 14) and
    // [2, 10) share nothing and row 3 is empty, so the bottom moves up to 2.
    BoundaryClipLeft(b, left_rows);
    EXPECT_EQ(BoxesRead(b).front(), (Box{5, 0, 10, 2}));
    EXPECT_EQ(b->rows[0], 5);
    EXPECT_EQ(b->rows[1], 10);

    SegBoundary* c = BoundaryMake({2, 0, 10, 4}, 4);
    c->next = nullptr;
    // Row 0 becomes [2, 6), row 1 is emptied and row 2 keeps [2, 10). Row 3 allows column 0 alone,
    // left of the ink, so the bottom becomes 3. The empty row inside the box stays, with right
    // byte 0.
    const uint8_t right_rows[] = {0, 6, 0, 0, 0, 12, 0, 1};
    BoundaryClipRight(c, right_rows);
    EXPECT_EQ(BoxesRead(c).front(), (Box{2, 0, 10, 3}));
    EXPECT_EQ(c->rows[1], 6);
    EXPECT_EQ(c->rows[2 * 1 + 1], 0);
    EXPECT_EQ(c->rows[2 * 2 + 1], 10);

    SegBoundary* d = BoundaryMake({2, 0, 10, 4}, 4);
    d->next = nullptr;
    SegPath path{};
    EXPECT_EQ(BoundaryClippedCopy(d, &path), d);
    const uint8_t limit[] = {0, 7, 0, 7, 0, 7, 0, 7};
    path.right_rows = const_cast<uint8_t*>(limit);
    SegBoundary* copy = BoundaryClippedCopy(d, &path);
    ASSERT_NE(copy, d);
    // The copy is already on the free list when it is returned, so a caller may use it briefly but
    // must not link it into a list it keeps.
    EXPECT_EQ(SegmenterGet().boundary_free, copy);
    EXPECT_EQ(BoxesRead(copy).front(), (Box{2, 0, 7, 4}));
    EXPECT_EQ(d->right, 10) << "the original is untouched";
    EXPECT_EQ(d->rows[1], 10);
}

TEST_F(SegCarveTest, PieceBitmapHoldsTheInkInsideItsRanges) {
    WhiteRows({"..####..####....", "..####..####....", "..####..####...."});
    SegBoundary* b = BoundaryMake({4, 0, 10, 3}, 3);
    b->rows[2 * 2 + 1] = 9;  // the last row stops a pixel earlier
    SegPiece* piece = PieceFromBoundary(b, state_);
    EXPECT_EQ(piece->bytes_per_row, 2);
    EXPECT_EQ(piece->rect.left, 4);
    EXPECT_EQ(piece->rect.right, 10);
    EXPECT_EQ(piece->rect.bottom, 3);
    EXPECT_EQ(piece->flags, 0x02);
    EXPECT_EQ(piece->code, 0);
    // The piece keeps the glyph's own columns instead of starting at rect.left, high bit first.
    // Range [4, 10) keeps ink in columns 4, 5, 8 and 9, which is 0x0C and 0xC0; ending at 9, the
    // last row keeps column 8 alone in its second byte, 0x80.
    const uint8_t expected[] = {0x0C, 0xC0, 0x0C, 0xC0, 0x0C, 0x80};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(piece->bitmap[i], expected[i]) << "byte " << i;
    }
    // A recycled record starts clean.
    piece->code = 'x';
    SegmenterGet().piece_free = piece;
    piece->next = nullptr;
    SegPiece* again = PieceFromBoundary(b, state_);
    EXPECT_EQ(again, piece);
    EXPECT_EQ(again->code, 0);
    EXPECT_EQ(SegmenterGet().piece_free, nullptr);
}

TEST_F(SegCarveTest, SeparatePartsAndTheirPieces) {
    SegRun** white = WhiteRows({"..###....####...", "..###....####...", "..###....####..."});
    (void)white;
    SegPiece* pieces = PartsAsPieces(state_);
    ASSERT_NE(pieces, nullptr);
    ASSERT_NE(pieces->next, nullptr);
    EXPECT_EQ(pieces->rect.left, 9) << "rightmost first";
    EXPECT_EQ(pieces->next->rect.left, 2);
    EXPECT_EQ(pieces->next->prev, pieces);
    EXPECT_EQ(pieces->next->next, nullptr);
    EXPECT_EQ(pieces->score, 255);

    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int separate;
    };
    const Case cases[] = {
        {"two blocks apart", {"####....####", "####....####", "####....####"}, 1},
        {"a dot over a stem merges",
         {"..#####...", "..#####...", "..........", "..####....", "..####....", "..####....",
          "..####....", "..####...."},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnBitmap b = BitmapDraw(c.rows);
        // WhiteRows is not used here, so the shared height must be set by hand; the second case
        // has 8 rows, not 3.
        SegmenterGet().height = b.height;
        uint32_t count = 0;
        SegRun** rows = RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
        PartOutline* outlines = OutlinesTrace(rows, b.height, b.width, count);
        int n = 0;
        for (PartOutline* o = outlines; o != nullptr; o = o->next) {
            ++n;
        }
        // Working out the answer must not disturb the boundary list a caller is using, so the head
        // is noted here and compared afterwards.
        SegBoundary* current = SegmenterGet().boundaries;
        EXPECT_EQ(PartsSeparate(outlines, n), c.separate);
        EXPECT_EQ(SegmenterGet().boundaries, current) << "the current list is kept";
    }
}

TEST_F(SegCarveTest, StrokeBesideAPartNeedsTheOtherPartToBeTheTracedOne) {
    // Static, so the lambdas can count without a capture; it is reset because the value outlives
    // one run of the test.
    static int splits = 0;
    splits = 0;
    const SegPieceHooks counting = {
        [](SegBoundary* list, SegState* state) { return PieceFromBoundary(list, state); },
        [](SegState*, SegPiece*) { ++splits; }};
    const SegPieceHooks* before = SegPieceHooksSet(&counting);
    // A tall stroke (the wider part here) beside a small block.
    WhiteRows({"######......", "######......", "######..####", "######..####", "######..####",
               "######......", "######......", "######......", "######......", "######......",
               "######......", "######......"});
    uint32_t count = 0;
    DrawnBitmap b = drawn_;
    SegRun** black = RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
    PartOutline* outlines = OutlinesTrace(black, b.height, b.width, count);
    ASSERT_NE(outlines, nullptr);
    ASSERT_NE(outlines->next, nullptr);
    // The order of the outlines is not assumed: the stroke is known by its width of 6 against 4
    // for the block.
    PartOutline* stroke =
        outlines->next->right - outlines->next->left == 6 ? outlines->next : outlines;
    state_->widest = stroke;
    StrokePartCut(state_, outlines);
    EXPECT_EQ(splits, 0);

    // A stroke under the overhang of a wide part: the wide part is the traced
    // one, and its inner corner gives the cut.
    const std::vector<std::string> hooked = {
        "....################....", "....################....", "..........##########....",
        ".....###..##########....", ".....###..##########....", ".....###..##########....",
        ".....###..##########....", ".....###..##########....", ".....###..##########....",
        ".....###..##########....", ".....###..##########....", ".....###................",
        ".....###................", ".....###................", ".....###................",
        ".....###................"};
    SegWorkEnd();
    SegWorkBegin(state_);
    WhiteRows(hooked);
    b = drawn_;
    black = RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
    outlines = OutlinesTrace(black, b.height, b.width, count);
    ASSERT_NE(outlines, nullptr);
    ASSERT_NE(outlines->next, nullptr);
    state_->widest = outlines->right - outlines->left > outlines->next->right - outlines->next->left
                         ? outlines
                         : outlines->next;
    // Takes in the border rows 0 and height + 1 too, so that a carve left behind anywhere shows up
    // as a changed row.
    std::vector<RowRuns> white_before;
    for (int y = 0; y <= b.height + 1; ++y) {
        white_before.push_back(RowRead(state_->run_rows[y]));
    }
    StrokePartCut(state_, outlines);
    EXPECT_EQ(splits, 1);
    for (int y = 0; y <= b.height + 1; ++y) {
        EXPECT_EQ(RowRead(state_->run_rows[y]), white_before[y]) << "row " << y << " left carved";
    }
    SegPieceHooksSet(before);
}

}  // namespace
}  // namespace qel
