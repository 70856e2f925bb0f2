// Line formats and tab stops of hand-made pages as a VQF document keeps them:
// table rows and their tab stops, a dotted leader to a tab, a first-line
// indent, a centred block and paragraph ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/result_records.h"
#include "api/result_test_support.h"

namespace qel {
namespace {

using testing::LineView;
using testing::RegionView;
using testing::REPageBuilder;
using testing::WordOptions;

// Each test lays out words at 20 pixels a character, calls Build and reads the regions back
// through RoundTrip, so the expected positions follow from the rectangles given here.
class ResultFormatsTest : public testing::ResultTest {
  protected:
    // A line of a label at 100 and a figure ending at `right`.
    static void TableLine(REPageBuilder& b, REBlock* block, int16_t top, const char* label,
                          const char* figure, int16_t right) {
        // Both words go into one recognition line, yet the result is expected to hold them as two
        // lines, label and figure.
        RELine* line = b.AddLine(block);
        int16_t label_right = static_cast<int16_t>(100 + 20 * std::string(label).size());
        b.AddWord(line, {100, top, label_right, static_cast<int16_t>(top + 30)}, label);
        // The width is taken off the right edge, so figures of unequal length still end together:
        // "12,40" at 1001 starts at 901, "3,00" at 999 starts at 919.
        int16_t width = static_cast<int16_t>(20 * std::string(figure).size());
        b.AddWord(line,
                  {static_cast<int16_t>(right - width), top, right, static_cast<int16_t>(top + 30)},
                  figure);
    }
};

// The right edges differ by at most two pixels while the left edges lie at 920, 901 and 919, so
// one right tab has to serve the three rows.
TEST_F(ResultFormatsTest, TableRowsGetARightTabForTheirFigures) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    TableLine(b, block, 100, "Apples", "1,20", 1000);
    TableLine(b, block, 140, "Pears", "12,40", 1001);
    TableLine(b, block, 180, "Plums", "3,00", 999);
    ASSERT_EQ(Build(b), 0);
    // Read before the round trip, so that the last loop can compare the built result with what the
    // document gives back.
    std::vector<RegionView> before = Regions();
    std::vector<RegionView> regions = RoundTrip();
    ASSERT_EQ(regions.size(), 1u);
    const RegionView& r = regions[0];
    ASSERT_EQ(r.lines.size(), 6u);
    ASSERT_EQ(r.tabs.size(), 1u) << "the label column lies at the block's left";
    EXPECT_EQ(r.tabs[0].kind, 1) << "right";
    EXPECT_EQ(r.tabs[0].position, 1000);
    EXPECT_EQ(r.tabs[0].leader, 0);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const LineView& label = r.lines[static_cast<size_t>(2 * row)];
        const LineView& figure = r.lines[static_cast<size_t>(2 * row + 1)];
        // A label is marked continued because its row goes on in the next line. The figure closes
        // the row, so it sits at tab 0 and must not be continued.
        EXPECT_EQ(label.format & (kLineTableRow | kLineContinued), kLineTableRow | kLineContinued);
        EXPECT_EQ(label.format & kLineAtTab, 0);
        EXPECT_EQ(figure.format & kLineAtTab, kLineAtTab);
        EXPECT_EQ(figure.tab, 0);
        EXPECT_EQ(figure.format & kLineContinued, 0);
    }
    EXPECT_EQ(r.lines[5].format & kLineParagraphEnd, kLineParagraphEnd);
    ASSERT_EQ(before.size(), 1u);
    for (size_t i = 0; i < r.lines.size(); ++i) {
        EXPECT_EQ(before[0].lines[i].text, r.lines[i].text);
        EXPECT_EQ(before[0].lines[i].format, r.lines[i].format) << "kept by the document";
    }
}

// The dots should stay in the title's line and also appear as the leader of the tab. The page
// numbers start at 980 or 960 but end at 1000, hence a right tab.
TEST_F(ResultFormatsTest, DottedLeaderRunsToTheNextTabStop) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    const char* titles[] = {"Introduction", "Methods", "Results"};
    const char* pages[] = {"3", "12", "27"};
    for (int i = 0; i < 3; ++i) {
        int16_t top = static_cast<int16_t>(100 + 40 * i);
        RELine* line = b.AddLine(block);
        int16_t end = static_cast<int16_t>(100 + 20 * std::string(titles[i]).size());
        b.AddWord(line, {100, top, end, static_cast<int16_t>(top + 30)}, titles[i]);
        WordOptions leader;
        leader.flags = kWordLeader;
        // The leader is a low strip, the bottom 6 of the line's 30 pixels, starting 10 pixels
        // after the title: 350 to 900 for "Introduction". It ends before the leftmost page number,
        // at 960.
        b.AddWord(line,
                  {static_cast<int16_t>(end + 10), static_cast<int16_t>(top + 24), 900,
                   static_cast<int16_t>(top + 30)},
                  "..........", leader);
        int16_t width = static_cast<int16_t>(20 * std::string(pages[i]).size());
        b.AddWord(line,
                  {static_cast<int16_t>(1000 - width), top, 1000, static_cast<int16_t>(top + 30)},
                  pages[i]);
    }
    ASSERT_EQ(Build(b), 0);
    std::vector<RegionView> regions = RoundTrip();
    ASSERT_EQ(regions.size(), 1u);
    const RegionView& r = regions[0];
    ASSERT_EQ(r.lines.size(), 6u);
    ASSERT_EQ(r.tabs.size(), 1u);
    EXPECT_EQ(r.tabs[0].leader, '.');
    EXPECT_EQ(r.tabs[0].kind, 1);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const LineView& title = r.lines[static_cast<size_t>(2 * row)];
        // The leader word joins the title after one blank; only the page number becomes a line of
        // its own.
        EXPECT_EQ(title.text, std::string(titles[row]) + " ..........");
        EXPECT_EQ(title.format & kLineLeader, kLineLeader);
        EXPECT_EQ(r.lines[static_cast<size_t>(2 * row + 1)].text, pages[row]);
    }
}

// The first block's opening line starts 60 pixels inside the others; the second block's lines
// share a middle but no edge.
TEST_F(ResultFormatsTest, FirstLineIndentCentredLinesAndParagraphEnds) {
    REPageBuilder b;
    REBlock* indented = b.AddBlock();
    const char* words[] = {"the first line is set in", "and the lines below it fill",
                           "the measure to the right edge", "at the end of every line"};
    for (int i = 0; i < 4; ++i) {
        int16_t left = i == 0 ? 160 : 100;
        RELine* line = b.AddTextLine(indented, left, static_cast<int16_t>(100 + 40 * i), words[i]);
        // Stretch the last word so that every line ends at 700.
        WordRecord* last = line->first_word;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->rect.right = 700;
        line->rect.right = 700;
        // The line and block rectangles are widened along with the word's, so that the three
        // levels agree on the right edge.
        indented->rect.right = 700;
    }
    REBlock* centred = b.AddBlock();
    const char* titles[] = {"A centred title", "over a second and longer line", "third"};
    for (int i = 0; i < 3; ++i) {
        // Half the width is taken off 1000, which puts the middle there: 15 characters give 300
        // pixels and a left of 850, 5 characters give 100 and 950.
        int16_t width = static_cast<int16_t>(20 * std::string(titles[i]).size());
        b.AddTextLine(centred, static_cast<int16_t>(1000 - width / 2),
                      static_cast<int16_t>(400 + 40 * i), titles[i]);
    }
    ASSERT_EQ(Build(b), 0);
    std::vector<RegionView> regions = RoundTrip();
    ASSERT_EQ(regions.size(), 2u);
    const RegionView& p = regions[0];
    ASSERT_EQ(p.lines.size(), 4u);
    EXPECT_EQ(p.lines[0].format & (kLineJustified | kLineFirstIndent),
              kLineJustified | kLineFirstIndent);
    EXPECT_EQ(p.lines[1].format & kLineParagraphEnd, 0);
    EXPECT_EQ(p.lines[3].format & kLineParagraphEnd, kLineParagraphEnd);
    const RegionView& c = regions[1];
    ASSERT_EQ(c.lines.size(), 3u);
    EXPECT_EQ(c.lines[0].format & kLineCentred, kLineCentred);
    EXPECT_EQ(c.lines[2].format & kLineParagraphEnd, kLineParagraphEnd);
    // Edges that line up in running text must not yield tab stops or table rows.
    for (const RegionView& r : regions) {
        EXPECT_TRUE(r.tabs.empty());
        for (const LineView& l : r.lines) {
            EXPECT_EQ(l.format & kLineTableRow, 0);
        }
    }
}

}  // namespace
}  // namespace qel
