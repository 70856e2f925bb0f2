#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "classifier/page_records.h"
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
        RunCutPathTrace(&g, c.column, c.reach, path.data(), cost.data(), step.data());
        for (size_t y = 0; y < c.rows.size(); ++y) {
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

}  // namespace
}  // namespace qel
