// The page's own glyph templates: how scaled images compare, and the step
// that gives a glyph of a failed word the reading of the template it
// matches clearly better than its own reading's, over the real word
// verification and a small dictionary.
#include "passes/page_templates.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

// An o of strokes two pixels thick in a w x h box; with `open` its right
// side is left out, which makes a c.
Art Ring(int w, int h, bool open = false) {
    Art art(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool edge = x < 2 || y < 2 || y >= h - 2 || (!open && x >= w - 2);
            const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
            art[static_cast<size_t>(y)][static_cast<size_t>(x)] = edge && !corner ? '#' : '.';
        }
    }
    return art;
}

TEST_F(PostProcTest, ScaledImagesCompareWhateverTheirSize) {
    struct Case {
        const char* name;
        Art a;
        Art b;
        bool near;  // below a fifth of the ink
    };
    const Case cases[] = {
        {"one image", Ring(12, 14), Ring(12, 14), true},
        {"the image two pixels larger", Ring(12, 14), Ring(14, 16), true},
        {"another letter of the same box", Ring(12, 14), Ring(12, 14, true), false},
        {"half as high", Ring(12, 14), Ring(12, 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        WordRecord* w = page.Word(page.Line(page.Block()));
        GlyphImage a;
        GlyphImage b;
        ASSERT_TRUE(GlyphImageMake(page.Glyph(w, 'o', 0, 0, c.a), &a));
        ASSERT_TRUE(GlyphImageMake(page.Glyph(w, 'o', 3, 0, c.b), &b));
        ScaledImage sa;
        ScaledImage sb;
        ASSERT_TRUE(ScaledImageMake(a, &sa));
        ASSERT_TRUE(ScaledImageMake(b, &sb));
        EXPECT_EQ(ScaledImageDistance(sa, sb) < 20, c.near) << ScaledImageDistance(sa, sb);
        EXPECT_EQ(ScaledImageDistance(sa, sb), ScaledImageDistance(sb, sa));
    }
    ScaledImage none;
    EXPECT_FALSE(ScaledImageMake(GlyphImage{}, &none)) << "no image";
}

// An image of w columns and h rows with ink scattered by `seed`, some in
// its first and last column.
GlyphImage Scattered(int w, int h, uint32_t seed) {
    GlyphImage image;
    image.width = static_cast<uint16_t>(w);
    for (int y = 0; y < h; ++y) {
        uint64_t row = 0;
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            row |= static_cast<uint64_t>((seed >> 16) % 3 == 0) << x;
        }
        row |= y == 0 ? (uint64_t{1} | uint64_t{1} << (w - 1)) : 0;
        image.rows.push_back(row);
        image.ink += static_cast<uint32_t>(std::popcount(row));
    }
    return image;
}

TEST_F(PostProcTest, ScalingCountsEachCellsSamplePoints) {
    // Each cell counts the ink under its 4 x 4 points, point p of 48 in a
    // direction lying in the middle of its share of the image.
    const int sizes[] = {1, 3, 11, 12, 13, 25, 47, 48, 49, 64};
    const int heights[] = {1, 5, 12, 30, 48, 97, 128};
    uint32_t seed = 1;
    for (int w : sizes) {
        for (int h : heights) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            const GlyphImage image = Scattered(w, h, seed++);
            ScaledImage plain;
            for (int p = 0; p < 48; ++p) {
                const uint64_t row = image.rows[static_cast<size_t>((2 * p + 1) * h / 96)];
                for (int q = 0; q < 48; ++q) {
                    const auto bit = static_cast<uint8_t>((row >> ((2 * q + 1) * w / 96)) & 1);
                    plain.cells[static_cast<size_t>(p / 4 * kTemplateGrid + q / 4)] += bit;
                    plain.ink += bit;
                }
            }
            ScaledImage scaled;
            ASSERT_TRUE(ScaledImageMake(image, &scaled));
            EXPECT_EQ(scaled.cells, plain.cells);
            EXPECT_EQ(scaled.ink, plain.ink);
            EXPECT_EQ(scaled.rows, h);
            EXPECT_EQ(scaled.width, w);
            // Against another image a row higher: the cells' differences in
            // percent of the mean ink.
            ScaledImage other;
            ASSERT_TRUE(ScaledImageMake(Scattered(w, h + 1, seed++), &other));
            int diff = 0;
            for (size_t i = 0; i < plain.cells.size(); ++i) {
                diff += std::abs(plain.cells[i] - other.cells[i]);
            }
            const int mean = static_cast<int>((plain.ink + other.ink) / 2);
            const int d = diff * 100 / mean;
            EXPECT_EQ(ScaledImageDistance(scaled, other), d);
            EXPECT_EQ(ScaledImageDistance(scaled, other, d + 1), d) << "below the limit";
            if (diff > 0) {
                EXPECT_EQ(ScaledImageDistance(scaled, other, d / 2), kTemplateFar)
                    << "twice the limit";
            }
        }
    }
}

// Letters drawn so that every letter has an image of its own at any size:
// a top bar over a pattern of 4 x 4 blocks that a hash of the letter's code
// sets, stretched over the glyph's box.
void Draw(GlyphRecord* g, char letter) {
    const uint32_t blocks = (static_cast<uint32_t>(letter) * 2654435761u) >> 12;
    GlyphPaint(g, [&](int x, int y, int w, int h) {
        return y == 0 || ((blocks >> (4 * x / w + 4 * (4 * y / h))) & 1) != 0;
    });
}

class PageTemplatesTest : public DrawnWordsTest {
  protected:
    void SetUp() override {
        Open({"gave", "great", "going", "sing", "dog", "sun", "sat", "bag", "leg"}, Draw);
    }
};

// The page's larger print: four pixels higher and two wider than the
// confident words.
const SynthFont kLarger = {100, 34, 23, 9, 16, 3};

TEST_F(PageTemplatesTest, AnImageMisreadAtSeveralPlacesTakesTheReadingOfItsTemplate) {
    struct Case {
        const char* name;
        std::vector<std::string> confident;  // words that verify as read
        std::vector<std::string> own;        // verified words whose s is the g image
        bool relabelled;
    };
    const Case cases[] = {
        {"three confident g of a smaller size", {"dog", "bag", "leg"}, {}, true},
        {"one confident g: a template of one place lends nothing", {"dog"}, {}, false},
        {"no confident g", {"sun", "sat"}, {}, false},
        {"the image also read well as s", {"dog", "bag", "leg"}, {"sun", "sat"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        for (const std::string& word : c.confident) {
            Word(word, word, SynthFont{});
        }
        for (const std::string& word : c.own) {
            WordRecord* w = Word("g" + word.substr(1), word, SynthFont{});
            w->flags = 0;
            w->first_glyph->score = 10;  // read as s with confidence
        }
        WordRecord* sing = Word("sing", "sins", kLarger);
        WordRecord* going = Word("going", "soins", kLarger);
        WordRecord* great = Word("great", "sreat", kLarger);
        PageTemplatesPass(&Page().page);
        EXPECT_EQ(Reads(sing), c.relabelled ? "sing" : "sins");
        EXPECT_EQ(Reads(going), c.relabelled ? "going" : "soins");
        EXPECT_EQ(Reads(great), c.relabelled ? "great" : "sreat");
        EXPECT_EQ((sing->flags & kWordSuspect) == 0, c.relabelled);
    }
}

// A reading the templates suggest is kept only where the word then
// verifies: gxng is no word.
TEST_F(PageTemplatesTest, AReadingIsKeptOnlyWhereTheWordThenVerifies) {
    for (const char* word : {"dog", "bag", "leg"}) {
        Word(word, word, SynthFont{});
    }
    WordRecord* w = Word("gxng", "sxns", kLarger);
    PageTemplatesPass(&Page().page);
    EXPECT_EQ(Reads(w), "sxns");
    EXPECT_NE(w->flags & kWordSuspect, 0);
}

}  // namespace
}  // namespace qel::testing
