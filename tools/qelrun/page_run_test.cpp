// The text of a region as --text writes it: one row per text line, the cells
// the engine hands apart on one row joined again.
#include "page_run.h"

#include <gtest/gtest.h>

namespace {

using qelrun::RegionLine;
using qelrun::RegionText;

// The arguments follow the order of QelRect: left, top, right, bottom.
RegionLine L(int16_t left, int16_t top, int16_t right, int16_t bottom, const char* text) {
    return RegionLine{QelRect{left, top, right, bottom}, text};
}

// The cases cover both conditions for joining lines. The cells of "Office chairs" differ in
// height, yet the 33 rows of the lower one lie wholly within the other, so they join. Rows 100 to
// 140 and 125 to 165 share only 15 of 40, so "b" starts a new row. A line whose left edge equals
// the right edge before it, 400 and 400, does not count as being to the right.
TEST(RegionTextTest, CellsOfOneRowShareALine) {
    struct Case {
        const char* what;
        std::vector<RegionLine> lines;
        const char* expected;
    };
    const Case cases[] = {
        {"no line", {}, ""},
        {"paragraph lines stay apart",
         {L(300, 460, 1230, 506, "The river"), L(300, 514, 1228, 561, "February"),
          L(300, 569, 900, 616, "profits")},
         "The river\nFebruary\nprofits\n"},
        {"a table row of three cells, then the next row",
         {L(300, 1896, 420, 1931, "Item"), L(650, 1896, 720, 1931, "Qty"),
          L(820, 1896, 985, 1931, "Unit price"), L(300, 1951, 560, 1997, "Office chairs"),
          L(680, 1953, 720, 1986, "35"), L(860, 1953, 985, 1986, "332.23")},
         "Item Qty Unit price\nOffice chairs 35 332.23\n"},
        {"a line to the right but on the next row starts a row",
         {L(300, 100, 400, 140, "a"), L(500, 125, 600, 165, "b")},
         "a\nb\n"},
        {"a line overlapping the one before in columns starts a row",
         {L(300, 100, 400, 140, "a"), L(400, 100, 600, 140, "b")},
         "a\nb\n"},
        {"an empty rectangle never joins",
         {L(300, 100, 400, 100, "a"), L(500, 100, 600, 100, "b")},
         "a\nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT_EQ lets the loop go on after a mismatch, and the trace above names the case that
        // failed.
        EXPECT_EQ(RegionText(c.lines), c.expected);
    }
}

}  // namespace
