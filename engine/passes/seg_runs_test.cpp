/*
 * Tests of the run rows, the outline tracer and the row inversion on small bitmaps drawn as text.
 * RunRowsBuild comes first wherever rows are needed, because the join, the tracing and the
 * inversion all work on its result; the Trace helper chains build, join and tracing in that order.
 * The memory comes from the fixture's pool side, so the table tests note the pool cursor before a
 * case and set it back after it. Rows are compared as half-open start and end pairs, outlines by
 * their boxes, lengths and chains.
 */
#include "passes/seg_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/scratch_pool.h"
#include "passes/seg_test_support.h"

namespace qel {
namespace {

using testing::BitmapDraw;
using testing::DrawnBitmap;

using RowRuns = std::vector<std::pair<int, int>>;

// Collects the runs as half-open pairs and checks on the way that each successor's prev points
// back. A null row gives an empty vector.
RowRuns RowRead(const SegRun* r) {
    RowRuns out;
    for (; r != nullptr; r = r->next) {
        out.emplace_back(r->start, r->end);
        if (r->next != nullptr) {
            EXPECT_EQ(r->next->prev, r);
        }
    }
    return out;
}

// Writes one digit per move, so that a chain can be compared with a literal such as "0001122233".
std::string ChainText(const PartOutline* o) {
    std::string s;
    for (int i = 0; i < o->length; ++i) {
        s += static_cast<char>('0' + o->chain[i]);
    }
    return s;
}

// Follows the chain: it must come back to its start and stay in the box.
void ChainCheck(const PartOutline* o) {
    int x = o->start_x;
    int y = o->start_y;
    for (int i = 0; i < o->length; ++i) {
        // Move 0 goes right, 1 down, 2 left and 3 up, with y growing downwards.
        static const int kDx[4] = {1, 0, -1, 0};
        static const int kDy[4] = {0, 1, 0, -1};
        // The assertion leaves the function on a bad code, before that code could index past the
        // two tables.
        ASSERT_LT(o->chain[i], 4);
        x += kDx[o->chain[i]];
        y += kDy[o->chain[i]];
        // The box is half-open: a position equal to right or bottom is already outside.
        EXPECT_GE(x, o->left);
        EXPECT_LT(x, o->right);
        EXPECT_GE(y, o->top);
        EXPECT_LT(y, o->bottom);
    }
    EXPECT_EQ(x, o->start_x);
    EXPECT_EQ(y, o->start_y);
}

class SegRunsTest : public testing::SegGeometryTest {
  protected:
    // Builds, joins and traces; the outlines in list order.
    std::vector<PartOutline*> Trace(const DrawnBitmap& b, SegRun*** rows_out = nullptr) {
        uint32_t count = 0;
        SegRun** rows = RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
        // The join has to precede the tracing: the corner contact cases below expect one outline
        // for shapes that meet only at a corner.
        RunRowsDiagonalJoin(rows, b.height);
        std::vector<PartOutline*> out;
        for (PartOutline* o = OutlinesTrace(rows, b.height, b.width, count); o != nullptr;
             o = o->next) {
            out.push_back(o);
        }
        if (rows_out != nullptr) {
            *rows_out = rows;
        }
        return out;
    }
};

TEST_F(SegRunsTest, RowsHoldTheBlackRunsBetweenEmptyBorders) {
    DrawnBitmap b = BitmapDraw({
        "..##..#.........",
        "................",
        "################",
        "#.#.#.#.#.#.#.#.",
    });
    uint32_t count = 0;
    SegRun** rows = RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
    // With four bitmap rows the borders are rows 0 and 5. An empty row is a null head, inside the
    // bitmap as well as at the borders.
    EXPECT_EQ(rows[0], nullptr);
    EXPECT_EQ(rows[5], nullptr);
    EXPECT_EQ(RowRead(rows[1]), (RowRuns{{2, 4}, {6, 7}}));
    EXPECT_EQ(rows[2], nullptr);
    EXPECT_EQ(RowRead(rows[3]), (RowRuns{{0, 16}}));
    EXPECT_EQ(RowRead(rows[4]),
              (RowRuns{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}));
    // The rows give 2 + 0 + 1 + 8 runs.
    EXPECT_EQ(count, 11u);
    for (int y = 1; y <= 4; ++y) {
        for (SegRun* r = rows[y]; r != nullptr; r = r->next) {
            EXPECT_EQ(r->visits, 0u);
        }
    }
}

TEST_F(SegRunsTest, EveryExitGivesTheScratchMarkBack) {
    // 31 bytes of alternating pixels: 124 runs a row, far more runs in all
    // than one glyph may have (or the pool can hold).
    std::vector<std::string> dense(40, std::string(124, '#'));
    for (std::string& r : dense) {
        for (size_t x = 1; x < r.size(); x += 2) {
            r[x] = '.';
        }
    }
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool abandons;
    };
    // A row of 256 pixels takes 32 bytes, one more than a row may have.
    const Case cases[] = {
        {"ordinary", {"####", "#..#", "####"}, false},
        {"too many runs", dense, true},
        {"row wider than 31 bytes", {std::string(256, '#')}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchChunk* chunk = ScratchCurrentChunk();
        int chunks = ScratchChunkCount();
        DrawnBitmap b = BitmapDraw(c.rows);
        bool abandoned = false;
        uint8_t* cursor = SegPoolCursorGet(side_);
        // An abandoned build arrives as an exception. Comparing its jump with the fixture's own
        // shows that it was raised for this segmentation and not for another.
        try {
            uint32_t count = 0;
            RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
        } catch (const SegAbandoned& e) {
            abandoned = true;
            EXPECT_EQ(e.jump(), &jump_);
        }
        EXPECT_EQ(abandoned, c.abandons);
        // Both the chunk and the number of chunks are compared, after a normal return and after an
        // abandoned one alike.
        EXPECT_EQ(ScratchCurrentChunk(), chunk);
        EXPECT_EQ(ScratchChunkCount(), chunks);
        // Without this, the pool room used by one case would be missing in the next.
        SegPoolCursorSet(side_, cursor);
    }
}

TEST_F(SegRunsTest, OutlinesOfSmallShapes) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<int> lengths;  // in list order (the last found first)
        std::string first_chain;   // of the first outline, when given
    };
    // The outline steps from border pixel to border pixel, so a solid w x h rectangle takes 2(w -
    // 1) + 2(h - 1) moves: 8 for 3 x 3, which is below the minimum of 9, and 10 for 4 x 3. The 5 x
    // 4 ring gives 14, the 7 x 5 ring 20, and the dot inside it is too short to be kept.
    const Case cases[] = {
        {"single pixel", {"....", ".#..", "...."}, {}, ""},
        {"3 x 3 square: 8 moves, dropped", {"###", "###", "###"}, {}, ""},
        {"4 x 3 square", {"####", "####", "####"}, {10}, "0001122233"},
        {"ring: the hole has no outline", {"#####", "#...#", "#...#", "#####"}, {14}, ""},
        {"ring with a dot inside",
         {"#######", "#.....#", "#..#..#", "#.....#", "#######"},
         {20},
         ""},
        {"two squares apart: the right one is found last",
         {"####..######", "####..######", "####..######"},
         {14, 10},
         ""},
        {"corner contact joined into one part",
         {"####....", "####....", "####....", "....####", "....####", "....####"},
         {24},
         ""},
        {"corner contact without room still joins",
         {"####.####", "####.####", "####.####", "....#....", "....#....", "....#...."},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnBitmap b = BitmapDraw(c.rows);
        uint8_t* cursor = SegPoolCursorGet(side_);
        std::vector<PartOutline*> outlines = Trace(b);
        // The branch is chosen by the case's name. Renamed, the case would be compared with its
        // empty length list and fail.
        if (std::string(c.name).find("without room") != std::string::npos) {
            // Whatever the walk, it is one closed outline around all three.
            ASSERT_EQ(outlines.size(), 1u);
            EXPECT_EQ(outlines[0]->left, 0);
            EXPECT_EQ(outlines[0]->right, 9);
            // Six bitmap rows are run rows 1 to 6, so the exclusive bottom is 7.
            EXPECT_EQ(outlines[0]->bottom, 7);
        } else {
            // This has to stop the test on a mismatch, as the loop indexes the expected lengths by
            // outline.
            ASSERT_EQ(outlines.size(), c.lengths.size());
            for (size_t i = 0; i < outlines.size(); ++i) {
                EXPECT_EQ(outlines[i]->length, c.lengths[i]) << "outline " << i;
            }
        }
        for (const PartOutline* o : outlines) {
            ChainCheck(o);
        }
        if (!c.first_chain.empty()) {
            EXPECT_EQ(ChainText(outlines[0]), c.first_chain);
        }
        SegPoolCursorSet(side_, cursor);
    }
}

// Vertical positions are run rows, one more than bitmap rows: the black rows 1 to 3 of the drawing
// give top 2 and bottom 5. The start is the leftmost pixel of the top row, x 2, and not the left
// side of the box, x 1.
TEST_F(SegRunsTest, OutlineBoxesAndTheStartIsTheTopLeft) {
    DrawnBitmap b = BitmapDraw({
        "........",
        "..####..",
        ".######.",
        "..####..",
    });
    std::vector<PartOutline*> outlines = Trace(b);
    ASSERT_EQ(outlines.size(), 1u);
    const PartOutline* o = outlines[0];
    EXPECT_EQ(o->left, 1);
    EXPECT_EQ(o->right, 7);
    EXPECT_EQ(o->top, 2);
    EXPECT_EQ(o->bottom, 5);
    EXPECT_EQ(o->start_x, 2);
    EXPECT_EQ(o->start_y, 2);
    ChainCheck(o);
}

// Three runs are built and eight announced; the single outline must still come back with nothing
// behind it.
TEST_F(SegRunsTest, TracingEndsWhenNoRunIsLeftWhateverTheCount) {
    DrawnBitmap b = BitmapDraw({"####", "####", "####"});
    uint32_t count = 0;
    SegRun** rows = RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
    // A count that overstates the runs must not keep the loop waiting.
    PartOutline* o = OutlinesTrace(rows, b.height, b.width, count + 5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->next, nullptr);
}

TEST_F(SegRunsTest, WhiteRunsIncludeEmptyOnes) {
    DrawnBitmap b = BitmapDraw({
        "################",
        "..##..#.........",
        "................",
        "#..............#",
    });
    uint32_t count = 0;
    SegRun** rows = RunRowsBuild(b.bytes.data(), b.bytes_per_row, b.height, &count);
    RunRowsInvert(rows, b.height, b.width);
    // Six rows are expected for four bitmap rows, the borders included. The full row keeps an
    // empty white run at each end, {0, 0} and {16, 16}, and the row with two black runs gets three
    // white ones.
    const RowRuns expected[] = {
        {{0, 16}}, {{0, 0}, {16, 16}},          {{0, 2}, {4, 6}, {7, 16}},
        {{0, 16}}, {{0, 0}, {1, 15}, {16, 16}}, {{0, 16}},
    };
    for (int y = 0; y <= b.height + 1; ++y) {
        SCOPED_TRACE(::testing::Message() << "row " << y);
        EXPECT_EQ(RowRead(rows[y]), expected[y]);
        for (SegRun* r = rows[y]; r != nullptr; r = r->next) {
            EXPECT_EQ(r->channel, nullptr);
        }
    }
}

}  // namespace
}  // namespace qel
