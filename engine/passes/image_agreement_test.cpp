// The page's images as evidence for the words that failed verification:
// how two glyph images compare, and the step that gives a poorly read image
// the reading of a confident copy, or the reading that makes the failed
// words holding the image verify, over the real word verification and a
// small dictionary.
#include "passes/image_agreement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

const Art kE = {
    ".####.", "#....#", "######", "#.....", "#....#", ".####.",
};
const Art kEOnePixel = {
    ".####.", "#....#", "######", "#.....", "#.....", ".####.",
};
const Art kC = {
    ".####.", "#....#", "#.....", "#.....", "#....#", ".####.",
};

// Pages need the engine's memory manager, which the fixture opens.
class GlyphImageTest : public PostProcTest {};

TEST_F(GlyphImageTest, ImagesCompareByTheirInkWhereverItLies) {
    struct Case {
        const char* name;
        Art a;
        int a_left;
        Art b;
        int b_left;
        bool near;  // below 8 percent of the ink
    };
    const Case cases[] = {
        {"one image at another bit of its byte", kE, 0, kE, 5, true},
        {"blank paper round the ink",
         kE,
         3,
         {"........", ".####...", "#....#..", "######..", "#.......", "#....#..", ".####...",
          "........"},
         11,
         true},
        {"a pixel of the edge lost", kE, 2, kEOnePixel, 2, true},
        {"another letter of the same box", kE, 0, kC, 0, false},
        {"two columns wider",
         kE,
         0,
         {".######.", "#......#", "########", "#.......", "#......#", ".######."},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        RELine* line = page.Line(page.Block());
        WordRecord* w = page.Word(line);
        GlyphImage a;
        GlyphImage b;
        ASSERT_TRUE(GlyphImageMake(page.Glyph(w, 'e', c.a_left, 0, c.a), &a));
        ASSERT_TRUE(GlyphImageMake(page.Glyph(w, 'e', c.b_left, 0, c.b), &b));
        EXPECT_EQ(GlyphImageDistance(a, b) < 8, c.near)
            << GlyphImageDistance(a, b) << " " << GlyphImageDistance(b, a);
        EXPECT_EQ(GlyphImageDistance(a, b), GlyphImageDistance(b, a));
    }
    TestPage page;
    WordRecord* w = page.Word(page.Line(page.Block()));
    GlyphImage image;
    EXPECT_FALSE(GlyphImageMake(page.Glyph(w, 'e', 0, 0, {"....", "...."}), &image)) << "no ink";
    GlyphRecord* g = page.Glyph(w, 'e', 6, 0, kE);
    g->bytes_per_row = 1;  // the box reaches into a second byte
    EXPECT_FALSE(GlyphImageMake(g, &image)) << "bitmap narrower than the box";
    EXPECT_FALSE(GlyphImageMake(page.Glyph(w, 'e', 0, 0, {std::string(70, '#')}), &image))
        << "over 64 columns";
}

// Rows of ink scattered by `seed` over w columns, inside a blank margin of
// `margin` pixels.
Art Scattered(int w, int h, int margin, uint32_t seed) {
    Art art(static_cast<size_t>(h + 2 * margin), std::string(static_cast<size_t>(w), '.'));
    for (int y = margin; y < h + margin; ++y) {
        for (int x = margin; x < w - margin; ++x) {
            seed = seed * 1103515245u + 12345u;
            art[static_cast<size_t>(y)][static_cast<size_t>(x)] = (seed >> 16) % 3 == 0 ? '#' : '.';
        }
    }
    art[static_cast<size_t>(margin)][static_cast<size_t>(margin)] = '#';
    art[static_cast<size_t>(h + margin - 1)][static_cast<size_t>(w - margin - 1)] = '#';
    return art;
}

// The art's ink as an image: its rows from the ink's corner, plainly.
GlyphImage Plain(const Art& art, int margin) {
    GlyphImage image;
    for (size_t y = static_cast<size_t>(margin); y + static_cast<size_t>(margin) < art.size();
         ++y) {
        uint64_t row = 0;
        for (size_t x = static_cast<size_t>(margin); x < art[y].size(); ++x) {
            row |= static_cast<uint64_t>(art[y][x] == '#') << (x - static_cast<size_t>(margin));
        }
        image.rows.push_back(row);
        image.ink += static_cast<uint32_t>(std::popcount(row));
    }
    image.width = static_cast<uint16_t>(art[0].size() - 2 * static_cast<size_t>(margin));
    return image;
}

TEST_F(GlyphImageTest, AnImageIsItsBoxsInkAtEveryBitOfTheFirstByte) {
    uint32_t seed = 7;
    for (int w : {1, 7, 9, 33, 56, 57, 62, 64}) {
        for (int left = 0; left < 8; ++left) {
            for (int margin : {0, 1}) {
                if (w <= 2 * margin) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(w) + " wide at " + std::to_string(left) +
                             (margin != 0 ? " in a margin" : ""));
                TestPage page;
                WordRecord* word = page.Word(page.Line(page.Block()));
                const Art art = Scattered(w, 3 + left, margin, seed++);
                GlyphImage image;
                ASSERT_TRUE(GlyphImageMake(page.Glyph(word, 'e', left, 0, art), &image));
                const GlyphImage plain = Plain(art, margin);
                EXPECT_EQ(image.rows, plain.rows);
                EXPECT_EQ(image.width, plain.width);
                EXPECT_EQ(image.ink, plain.ink);
            }
        }
    }
}

TEST_F(GlyphImageTest, ImagesDifferByThePixelsOfTheirBestFit) {
    // The plain count: b lying at either corner of a larger a, or a of b.
    const auto plain = [](const GlyphImage& a, const GlyphImage& b) {
        const int ha = static_cast<int>(a.rows.size());
        const int hb = static_cast<int>(b.rows.size());
        int best = 1 << 20;
        for (int dy : {0, ha - hb}) {
            for (int dx : {0, a.width - b.width}) {
                int count = 0;
                for (int y = -1; y <= std::max(ha, hb) + 1; ++y) {
                    for (int x = -1; x <= 65; ++x) {
                        const auto at = [](const GlyphImage& g, int yy, int xx) {
                            return yy >= 0 && yy < static_cast<int>(g.rows.size()) && xx >= 0 &&
                                   xx < 64 && ((g.rows[static_cast<size_t>(yy)] >> xx) & 1) != 0;
                        };
                        count += at(a, y, x) != at(b, y - dy, x - dx) ? 1 : 0;
                    }
                }
                best = std::min(best, count);
            }
        }
        return best;
    };
    uint32_t seed = 3;
    for (int w : {4, 20, 62}) {
        for (int dh : {-1, 0, 1}) {
            for (int dw : {-1, 0, 1}) {
                SCOPED_TRACE(std::to_string(w) + " " + std::to_string(dh) + " " +
                             std::to_string(dw));
                // Two images mostly alike: b is a with a row and a column
                // more or less and a few pixels changed.
                Art art = Scattered(w + 1, 12, 0, seed++);
                Art other = art;
                other.resize(static_cast<size_t>(12 + dh));
                for (std::string& row : other) {
                    row.resize(static_cast<size_t>(w + 1 + dw), '.');
                }
                other.back().back() = '#';
                other[0][0] = '#';
                other[5][2] = other[5][2] == '#' ? '.' : '#';
                const GlyphImage a = Plain(art, 0);
                const GlyphImage b = Plain(other, 0);
                const int count = plain(a, b);
                const int d = count * 100 / static_cast<int>((a.ink + b.ink) / 2);
                EXPECT_EQ(GlyphImageDistance(a, b), d);
                EXPECT_EQ(GlyphImageDistance(b, a), d);
                EXPECT_EQ(GlyphImageDistance(a, b, d + 1), d) << "below the limit";
                EXPECT_EQ(GlyphImageDistance(a, b, d / 2), count > 0 ? kImageFar : 0)
                    << "twice the limit";
            }
        }
    }
}

// The art upside down, or mirrored.
Art Turned(Art art, bool mirrored) {
    if (mirrored) {
        for (std::string& row : art) {
            std::reverse(row.begin(), row.end());
        }
    } else {
        std::reverse(art.begin(), art.end());
    }
    return art;
}

TEST_F(GlyphImageTest, ProfilesProveImagesApartOnlyWhereTheyAre) {
    // Whatever the sizes and the limit, images the profiles prove apart are
    // far by their pixels too; and the ink moved within the image (the same
    // ink, the same box) shows in the profiles.
    uint32_t seed = 11;
    int proved = 0;
    for (int w : {3, 20, 63, 64}) {
        for (int h : {2, 17, 127, 128}) {
            for (int dh : {-1, 0, 1}) {
                for (int dw : {-1, 0, 1}) {
                    if (w + dw > 64 || h + dh > 128) {
                        continue;
                    }
                    const Art art = Scattered(w, h, 0, seed++);
                    Art near = art;
                    near.resize(static_cast<size_t>(h + dh),
                                std::string(static_cast<size_t>(w), '#'));
                    for (std::string& row : near) {
                        row.resize(static_cast<size_t>(w + dw), '.');
                    }
                    near[0][0] = near[0][0] == '#' ? '.' : '#';
                    const Art other = Scattered(w + dw, h + dh, 0, seed++);
                    for (const Art& b_art : {near, other, Turned(art, false), Turned(art, true)}) {
                        const GlyphImage a = Plain(art, 0);
                        const GlyphImage b = Plain(b_art, 0);
                        GlyphImageProfile pa;
                        GlyphImageProfile pb;
                        GlyphImageProfileMake(a, &pa);
                        GlyphImageProfileMake(b, &pb);
                        for (int limit : {1, 8, 15, 40, 90}) {
                            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " by " +
                                         std::to_string(dw) + ", " + std::to_string(dh) +
                                         " below " + std::to_string(limit));
                            const bool apart = GlyphImagesApart(a, pa, b, pb, limit);
                            if (apart) {
                                EXPECT_EQ(GlyphImageDistance(a, b, limit), kImageFar);
                                ++proved;
                            }
                            EXPECT_EQ(GlyphImagesApart(b, pb, a, pa, limit), apart);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(proved, 100);

    struct Case {
        const char* name;
        Art b;
        bool apart;  // below 8 percent of the ink
    };
    const Art e = {
        "..####..", ".#....#.", "#......#", "########",
        "#.......", "#.......", ".#....#.", "..####..",
    };
    const Case cases[] = {
        {"the image itself", e, false},
        {"upside down: its bar lower", Turned(e, false), true},
        {"mirrored: its gap on the left", Turned(e, true), true},
        {"a blank row above it",
         {"........", "..####..", ".#....#.", "#......#", "########", "#.......", "#.......",
          ".#....#.", "..####.."},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlyphImage a = Plain(e, 0);
        const GlyphImage b = Plain(c.b, 0);
        GlyphImageProfile pa;
        GlyphImageProfile pb;
        GlyphImageProfileMake(a, &pa);
        GlyphImageProfileMake(b, &pb);
        EXPECT_EQ(GlyphImagesApart(a, pa, b, pb, 8), c.apart);
    }
}

// Letters drawn so that every letter has an image of its own: a frame
// round a pattern that the letter's code sets.
void Draw(GlyphRecord* g, char letter) {
    GlyphPaint(g, [&](int x, int y, int w, int h) {
        const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        return frame || ((letter * 7 + (x / 2) * 3 + (y / 2) * 5) % 4) == 0;
    });
}

// Turns n pixels of the glyph's inside over, two diagonals down from its
// top-left corner.
void Smudge(GlyphRecord* g, int n) {
    const int from = g->rect.left & ~7;
    for (int i = 0; i < n; ++i) {
        const int x = 1 + i % (GlyphWidth(g) - 2);
        const int y = 1 + i;
        const int col = g->rect.left - from + x;
        g->bitmap[y * g->bytes_per_row + col / 8] ^= static_cast<uint8_t>(0x80 >> (col % 8));
    }
}

class ImageAgreementTest : public DrawnWordsTest {
  protected:
    void SetUp() override {
        Open({"gave", "great", "going", "sing", "dog", "sun", "sat", "slim", "bag", "leg"}, Draw);
    }
};

TEST_F(ImageAgreementTest, APoorlyReadImageTakesTheReadingOfAConfidentCopy) {
    struct Case {
        const char* name;
        std::string truth;  // of the confident word
        std::string want;
    };
    const Case cases[] = {
        {"a confident g of the same image", "dog", "sing"},
        {"no confident copy of the image", "sun", "sins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Word(c.truth, c.truth, {}, 10);
        WordRecord* w = Word("sing", "sins", {}, 80);
        ImageAgreementPass(&Page().page);
        EXPECT_EQ(Reads(w), c.want);
        EXPECT_EQ((w->flags & kWordSuspect) == 0, c.want == "sing");
    }
}

TEST_F(ImageAgreementTest, AnImageMisreadEverywhereTakesTheReadingItsFailedWordsVerifyWith) {
    struct Case {
        const char* name;
        std::vector<std::string> verified;  // words of the image that verify as read
        const char* want;
    };
    const Case cases[] = {
        {"only failed words hold the image", {}, "gave"},
        {"words read as the image reads it verify", {"sun", "sat"}, "save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        for (const std::string& v : c.verified) {
            // The g image read as s in words that verify so.
            WordRecord* w = Word("g" + v.substr(1), v, {}, 10);
            w->flags = 0;
        }
        WordRecord* gave = Word("gave", "save", {}, 10);
        WordRecord* great = Word("great", "sreat", {}, 10);
        WordRecord* going = Word("going", "soins", {}, 10);
        ImageAgreementPass(&Page().page);
        EXPECT_EQ(Reads(gave), c.want);
        const bool relabelled = std::string(c.want) == "gave";
        EXPECT_EQ(Reads(great), relabelled ? "great" : "sreat");
        EXPECT_EQ(Reads(going), relabelled ? "going" : "soins");
    }
}

// An image only near a confident one (a tenth of its ink differs) takes
// its reading only when that image was read well at several places.
TEST_F(ImageAgreementTest, ANearImageLendsItsReadingOnlyFromSeveralPlaces) {
    struct Case {
        const char* name;
        std::vector<std::string> confident;
        const char* want;
    };
    const Case cases[] = {
        {"three places", {"dog", "bag", "leg"}, "sing"},
        {"one place", {"dog"}, "sins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        for (const std::string& word : c.confident) {
            Word(word, word, {}, 10);
        }
        WordRecord* w = Word("sing", "sins", {}, 80);
        GlyphRecord* g = w->first_glyph->next->next->next;
        Smudge(g, 18);
        GlyphImage smudged;
        GlyphImage clean;
        ASSERT_TRUE(GlyphImageMake(g, &smudged));
        Draw(g, 'g');
        ASSERT_TRUE(GlyphImageMake(g, &clean));
        const int d = GlyphImageDistance(clean, smudged);
        ASSERT_GE(d, 8);
        ASSERT_LT(d, 15);
        Smudge(g, 18);
        ImageAgreementPass(&Page().page);
        EXPECT_EQ(Reads(w), c.want);
    }
}

// A word of three letters verifies with too many readings: however many
// of them take a reading, they say nothing for it.
TEST_F(ImageAgreementTest, WordsOfFewLettersSayNothingForAnImagesReading) {
    WordRecord* dog = Word("dog", "dos", {}, 10);
    WordRecord* bag = Word("bag", "bas", {}, 10);
    WordRecord* leg = Word("leg", "les", {}, 10);
    ImageAgreementPass(&Page().page);
    EXPECT_EQ(Reads(dog), "dos");
    EXPECT_EQ(Reads(bag), "bas");
    EXPECT_EQ(Reads(leg), "les");
}

}  // namespace
}  // namespace qel::testing
