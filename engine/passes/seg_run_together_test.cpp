#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "classifier/page_records.h"
#include "passes/font_width_stats.h"
#include "passes/seg_run_together.h"
#include "passes/seg_test_support.h"

namespace qel {
namespace {

using ::qel::testing::BitmapDraw;
using ::qel::testing::DrawnBitmap;

// 'a' is ink of the left letter, 'b' of the right one, '#' ink the cut may
// part (letters run into one another), '.' white.
struct CutPathCase {
    const char* name;
    std::vector<std::string> rows;
    int column;
    int reach;
    int detour = 2;         // the share of the straight cut's ink a detour may part
    bool straight = false;  // the cut stays in its column
};

std::vector<std::string> Ink(const std::vector<std::string>& rows) {
    std::vector<std::string> ink = rows;
    for (std::string& r : ink) {
        for (char& c : r) {
            c = c == '.' ? '.' : '#';
        }
    }
    return ink;
}

TEST(RunCutPath, FollowsTheWhiteBetweenLetters) {
    const CutPathCase cases[] = {
        {"a straight gap keeps the cut straight",
         {"aaa..bbb", "aaa..bbb", "aaa..bbb", "aaa..bbb"},
         4,
         3},
        {"leaning letters: the cut leans with them",
         {"aaaa.bbbbbb", ".aaaa.bbbbb", "..aaaa.bbbb", "...aaaa.bbb", "....aaaa.bb"},
         5,
         3},
        {"an arm over the next letter: the cut goes round it",
         {"aaaaaaaaa.......", "aaaaaaaaa.......", "...aa...bbbb....", "...aa..bb..bb...",
          "...aa..bb..bb...", "...aa...bbbb...."},
         8,
         3},
        {"letters run together: the cut parts the thinnest joins",
         {"aaa##bbb", "aaa..bbb", "aaa..bbb", "aaa##bbb"},
         4,
         2},
        // A stem fused with the next letter's shoulder: going round the stem
        // parts two rows of ink where the straight cut parts six.
        {"a detour parting a third of the ink goes round",
         {"aa####bb", "aa####bb", "aaaaa.bb", "aaaaa.bb", "aaaaa.bb", "aaaaa.bb"},
         4,
         2},
        {"a strict detour leaves that cut straight",
         {"aa####bb", "aa####bb", "aaaaa.bb", "aaaaa.bb", "aaaaa.bb", "aaaaa.bb"},
         4,
         2,
         4,
         true},
        {"a strict detour still goes round a join of a quarter of the ink",
         {"aa####bb", "aaaaa.bb", "aaaaa.bb", "aaaaa.bb", "aaaaa.bb", "aaaaa.bb"},
         4,
         2,
         4},
    };
    for (const CutPathCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnBitmap b = BitmapDraw(Ink(c.rows));
        GlyphRecord g{};
        g.rect.left = 0;
        g.rect.top = 0;
        g.rect.right = static_cast<int16_t>(c.rows[0].size());
        g.rect.bottom = static_cast<int16_t>(c.rows.size());
        g.bytes_per_row = static_cast<uint8_t>(b.bytes_per_row);
        g.bitmap = b.bytes.data();
        const int w = 2 * c.reach + 1;
        std::vector<int> path(c.rows.size());
        std::vector<int> cost(2 * w);
        std::vector<uint8_t> step(c.rows.size() * w);
        RunCutPathTrace(&g, c.column, c.reach, path.data(), cost.data(), step.data(), c.detour);
        for (size_t y = 0; y < c.rows.size(); ++y) {
            if (c.straight) {
                EXPECT_EQ(path[y], c.column) << "row " << y;
                continue;
            }
            EXPECT_LE(std::abs(path[y] - c.column), c.reach) << "row " << y;
            if (y > 0) {
                EXPECT_LE(std::abs(path[y] - path[y - 1]), 1) << "row " << y;
            }
            for (int x = 0; x < static_cast<int>(c.rows[y].size()); ++x) {
                if (c.rows[y][x] == 'a') {
                    EXPECT_LT(x, path[y]) << "row " << y << " column " << x;
                } else if (c.rows[y][x] == 'b') {
                    EXPECT_GE(x, path[y]) << "row " << y << " column " << x;
                }
            }
        }
    }
}

// A capital stands about as tall as the letters with ascenders of its
// word: a piece read as one clearly shorter is part of a small letter.
TEST(RunCutPiece, CapitalNeedsItsHeight) {
    struct Case {
        int tall;
        uint8_t letter;
        int height;
        bool refused;
    } const cases[] = {
        {34, 'F', 22, true},   // stem and shoulder of an 'm' beside an 'h'
        {34, 'H', 27, true},   // two stems of an 'm', heavy print
        {34, 'H', 31, false},  // a capital beside a taller ascender
        {34, 'N', 34, false},  // a capital as tall as the word's letters
        {22, 'N', 30, false},  // a capital in a word of small letters
        {34, 'o', 22, false},  // a small letter
        {34, 'X', 22, false},  // small and capital of one shape
        {34, '4', 22, false},  // digits are left to the reading
        {0, 'F', 22, false},   // nothing else on the word's baseline
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CapitalTooShort(c.tall, c.letter, c.height), c.refused)
            << c.letter << " " << c.height << " beside " << c.tall;
    }
}

// No character of a font is twice as wide as its widest one of that case:
// a glyph read as a small letter more than twice as wide as the font's
// 'm', or as a capital more than twice its 'W', holds letters run
// together. Without a database the built-in widths count: at a tall size
// of 64 rows the widest small letter is 55 columns and the widest capital
// 59.
TEST(RunTogetherWidth, NoReadingWiderThanItsFontAllows) {
    struct Case {
        const char* name;
        uint8_t letter;
        int width;
        uint8_t high;
        bool run_together;
    } const cases[] = {
        {"an 'm' of its font's width", 'm', 55, 64, false},
        {"a wide 'm', half as wide again", 'm', 82, 64, false},
        {"twice the widest small letter is still allowed", 'm', 110, 64, false},
        {"three letters run together read 'm'", 'm', 120, 64, true},
        {"\"ere\" run together read 'e'", 'e', 112, 64, true},
        {"a 'W' of its font's width", 'W', 59, 64, false},
        {"a capital is measured against the widest capital", 'W', 115, 64, false},
        {"\"Wor\" run together read 'W'", 'W', 130, 64, true},
        {"a digit counts as a capital", '4', 115, 64, false},
        {"a run at a smaller size", 'm', 60, 32, true},
        {"an 'm' at a smaller size", 'm', 50, 32, false},
        {"a word without a size is not judged", 'm', 200, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordJob job{};
        job.high_size = c.high;
        EXPECT_EQ(WiderThanItsFontAllows(&job, c.letter, c.width), c.run_together);
    }
}

// Letters that overlap in ink leave no thin column between them; the cut
// goes where the page's own letters say the first or last one ends. Drawn
// pairs: 'a' ink of the left letter, 'b' of the right one, '#' of both;
// `boundary` the first column of the right letter. Each case lists the
// widths of the page's letters; a placed column must lie within a column
// of the boundary.
TEST(RunWidthColumns, PlacedWhereThePagesLettersEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<int> widths;
        int boundary;  // -1: no column may be placed
    } const cases[] = {
        {"a first letter of a known width, overlapping the next",
         {"aaaaa#bbbb", "a...a#b..b", "a...a#b..b", "aaaaa#bbbb"},
         {6},
         6},
        {"a last letter of a known width, strokes of even ink: the column stays",
         {"aaaa#bbb", "aaaa#bbb", "aaaa#bbb"},
         {3},
         5},
        {"the placed column moves to the least ink nearby",
         {"aaaaaa.bbbbb", "a....a.b...b", "a....a.b...b", "aaaaaa.bbbbb"},
         {8},
         7},
        {"a width as wide as the glyph places nothing",
         {"aaaa#bbbb", "a..a#b..b", "aaaa#bbbb"},
         {9},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int left = 100;
        const int width = static_cast<int>(c.rows[0].size());
        std::vector<int> ink(width);
        for (const std::string& r : c.rows) {
            for (int x = 0; x < width; ++x) {
                ink[x] += r[x] != '.' ? 1 : 0;
            }
        }
        int out[kRunWidthCutsMax];
        const int n = RunWidthColumns(ink.data(), left, left + width, c.widths.data(),
                                      static_cast<int>(c.widths.size()), 2, nullptr, 0,
                                      kRunWidthCutsMax, out);
        if (c.boundary < 0) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GE(n, 1);
        bool found = false;
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(out[i], left + 2);
            EXPECT_LE(out[i], left + width - 2);
            found = found || std::abs(out[i] - (left + c.boundary)) <= 1;
        }
        EXPECT_TRUE(found) << "boundary " << c.boundary;
    }
}

// A column already among the glyph's cuts, or placed by another width, is
// placed once.
TEST(RunWidthColumns, PlacesEachColumnOnce) {
    const std::vector<int> ink(20, 3);
    const int widths[] = {6, 7, 14};
    const int taken[] = {6};
    int out[kRunWidthCutsMax];
    const int n = RunWidthColumns(ink.data(), 0, 20, widths, 3, 2, taken, 1, kRunWidthCutsMax, out);
    // 0 + 6 is taken, 20 - 14 is 6 again, 0 + 7 lies next to it; 20 - 6
    // and 20 - 7 are one column apart, 0 + 14 is 20 - 6.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], 14);
}

// The cover of a run of letters by its pieces. Each case gives the stops'
// columns and the pieces that read: "i-k:score" a letter from stop i to
// stop k, "i-k:?" a piece read as no letter; any other piece is none.
struct CoverCase {
    const char* name;
    std::vector<int> at;
    std::vector<std::string> pieces;
    bool partial;
    std::vector<int> chosen;  // stops of the cover, empty for none
};

int CoverPieceScore(void* context, int from, int to) {
    const auto* c = static_cast<const CoverCase*>(context);
    for (const std::string& p : c->pieces) {
        const int i = p[0] - '0';
        const int k = p[2] - '0';
        if (i == from && k == to) {
            return p[4] == '?' ? kRunPieceUnread : std::atoi(p.c_str() + 4);
        }
    }
    return kRunPieceNone;
}

TEST(RunCoverChoose, KeepsTheCutsBetweenLettersThatRead) {
    const CoverCase cases[] = {
        {"letters alone: the scores that add up least",
         {0, 10, 20, 30},
         {"0-1:20", "1-2:20", "2-3:20", "0-2:50", "1-3:10"},
         false,
         {0, 1, 3}},
        {"a piece wider than two letters is no letter",
         {0, 10, 40},
         {"0-1:20", "1-2:5"},
         false,
         {}},
        {"one piece is no cut", {0, 10, 20}, {"0-2:5", "0-1:?", "1-2:?"}, true, {}},
        {"without partial covers an unread piece parts nothing",
         {0, 10, 30},
         {"0-1:20", "1-2:?"},
         false,
         {}},
        {"an unread stretch beside letters that read",
         {0, 20, 25, 35},
         {"0-1:20", "1-3:?", "1-2:?"},
         true,
         {0, 1, 3}},
        {"a cover of letters wins over a partial one",
         {0, 10, 20, 30},
         {"0-1:60", "1-2:60", "2-3:60", "1-3:?"},
         true,
         {0, 1, 2, 3}},
        {"never two unread pieces side by side",
         {0, 10, 20, 30},
         {"0-1:?", "1-2:?", "2-3:20"},
         true,
         {}},
        {"letters cover at least half the columns", {0, 8, 30}, {"0-1:20", "1-2:?"}, true, {}},
        {"an unread stretch is at least half a letter wide",
         {0, 20, 29},
         {"0-1:20", "1-2:?"},
         true,
         {}},
        {"half a letter wide is enough", {0, 20, 30}, {"0-1:20", "1-2:?"}, true, {0, 1, 2}},
        {"the fewest columns left unread",
         {0, 10, 20, 30, 40},
         {"0-1:10", "1-2:?", "2-4:30", "1-3:?", "3-4:10"},
         true,
         {0, 1, 2, 4}},
    };
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        int out[kRunLongPiecesMax + 1];
        const int n = RunCoverChoose(c.at.data(), static_cast<int>(c.at.size()), 5, 25, c.partial,
                                     CoverPieceScore, const_cast<CoverCase*>(&c), out);
        const std::vector<int> got(out, out + (n > 0 ? n + 1 : 0));
        EXPECT_EQ(got, c.chosen);
    }
}

// In close-set print the word's read letters are often two letters run
// together read as one: measured against them a run of letters would take
// pieces of three letters that read fairly ('m' for "rni") for letters.
// A run is cut by a letter width of at most five quarters of the x-height.
// The run: six letters 20 columns wide; single letters read 40, a piece of
// three reads 20, a piece of two reads as nothing.
TEST(RunLongLetterWidth, ARunIsCutByLettersOfTheXHeight) {
    const CoverCase run{"",
                        {0, 20, 40, 60, 80, 100, 120},
                        {"0-1:40", "1-2:40", "2-3:40", "3-4:40", "4-5:40", "5-6:40", "0-3:20",
                         "3-6:20", "0-2:?", "1-3:?", "2-4:?", "3-5:?", "4-6:?"},
                        false,
                        {}};
    struct Case {
        const char* name;
        int letter;    // the word's letter width
        int x_height;  // 0: not known
        std::vector<int> chosen;
    };
    const Case cases[] = {
        {"letters measured as wide as the x-height", 20, 20, {0, 1, 2, 3, 4, 5, 6}},
        {"letters of two run together, x-height 18", 40, 18, {0, 1, 2, 3, 4, 5, 6}},
        {"letters of two run together, no x-height", 40, 0, {0, 3, 6}},
        {"letters of two run together, x-height 24", 40, 24, {0, 3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int letter = RunLongLetterWidth(c.letter, c.x_height);
        EXPECT_LE(letter, c.letter);
        int out[kRunLongPiecesMax + 1];
        const int n =
            RunCoverChoose(run.at.data(), static_cast<int>(run.at.size()), std::max(2, letter / 4),
                           2 * letter, false, CoverPieceScore, const_cast<CoverCase*>(&run), out);
        const std::vector<int> got(out, out + (n > 0 ? n + 1 : 0));
        EXPECT_EQ(got, c.chosen);
    }
}

// A run of letters that overlap in ink (each letter's last column is the
// next one's first) has its thinnest columns inside the letters: besides
// them it is cut where the page's letters of a measured width end, at the
// first letter's end and the last letter's start. Without measured widths,
// or with widths as wide as the run, its thinnest columns alone are cut.
TEST(RunGlyphCutColumns, TheRunsEndLettersAreCutByThePagesWidths) {
    struct Case {
        const char* name;
        int letters;              // boxes of kBox columns, one column shared
        uint16_t width;           // of the page's 'o' in 64ths of the size; 0: none
        std::vector<int> placed;  // letter ends, columns from the run's left edge
    } const cases[] = {
        {"four letters", 4, 12, {11, 33}},
        {"six letters", 6, 12, {11, 55}},
        {"no letter of the page measured", 4, 0, {}},
        {"the page's letters as wide as the run", 4, 45, {}},
    };
    constexpr int kBox = 12;
    constexpr int kLeft = 96;  // a whole byte of the row
    constexpr int kThin = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = (kBox - 1) * c.letters + 1;
        std::vector<std::string> rows(10, std::string(width, '.'));
        for (int k = 0; k < c.letters; ++k) {
            const int from = (kBox - 1) * k;
            for (int x = from; x < from + kBox; ++x) {
                rows.front()[x] = rows.back()[x] = '#';
            }
            for (std::string& r : rows) {
                r[from] = r[from + kBox - 1] = '#';
            }
        }
        // The letters' inner columns hold two pixels, the shared ones ten:
        // a column inside the first letter is lighter still.
        rows[0][4] = '.';
        DrawnBitmap b = BitmapDraw(rows);
        GlyphRecord g{};
        g.rect.left = kLeft;
        g.rect.top = 0;
        g.rect.right = static_cast<int16_t>(kLeft + width);
        g.rect.bottom = static_cast<int16_t>(rows.size());
        g.bytes_per_row = static_cast<uint8_t>(b.bytes_per_row);
        g.bitmap = b.bytes.data();
        FontWidthStats stats{};
        const int k = FontWidthClass('o', 20);
        stats.upright_widths[k] = c.width;
        stats.upright_counts[k] = c.width != 0 ? 3 : 0;
        WordJob job{};
        job.high_size = 64;
        job.font_width_stats = &stats;
        std::vector<int> ink(width);
        int out[kThin + kRunWidthCutsMax];
        int thin = -1;
        const int n = RunGlyphCutColumns(&job, &g, 3, 3, kThin, ink.data(), out, &thin);
        ASSERT_EQ(thin, kThin);
        ASSERT_EQ(n, kThin + static_cast<int>(c.placed.size()));
        EXPECT_LT(out[0], out[1]);
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(out[i], kLeft + 3);
            EXPECT_LE(out[i], kLeft + width - 3);
        }
        // The thinnest columns lie inside the letters, off their ends.
        EXPECT_EQ(out[0], kLeft + 4);
        for (int i = 0; i < thin; ++i) {
            EXPECT_NE((out[i] - kLeft) % (kBox - 1), 0) << out[i];
        }
        // Each end placed within a column of the letters' shared column
        // (the least ink beside it).
        for (int end : c.placed) {
            bool found = false;
            for (int i = thin; i < n; ++i) {
                found = found || std::abs(out[i] - kLeft - end) <= 1;
            }
            EXPECT_TRUE(found) << "end " << end;
        }
    }
}

}  // namespace
}  // namespace qel
