// Letters told apart by their stems: hand-drawn m's and n's, narrow and
// heavy, in words that failed verification or passed it.
#include "passes/letter_stems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

// An m squeezed into the width of one cell: its stems two columns apart.
const Art kNarrowM = {
    "##.###..###.", "############", "##..##..##..", "##..##..##..", "##..##..##..",
    "##..##..##..", "##..##..##..", "##..##..##..", "##..##..##..", "###.###.###.",
};
// A heavy m: the arches and feet run together, a pixel of paper between
// the stems through the middle.
const Art kHeavyM = {
    "####.#####..", "############", "############", "###.####.###", "###.####.###",
    "###.####.###", "###.####.###", "###..###.###", "############", "############",
};
const Art kN = {
    "##.####.", "########", "##....##", "##....##", "##....##",
    "##....##", "##....##", "##....##", "##....##", "###..###",
};
const Art kO = {
    "..####..", ".##..##.", "##....##", "##....##", "##....##",
    "##....##", "##....##", "##....##", ".##..##.", "..####..",
};
// Only the middle's first row shows three runs: a speck, not a stem.
const Art kSpeckedN = {
    "##.####.", "########", "##....##", "##.#..##", "##....##",
    "##....##", "##....##", "##....##", "##....##", "###..###",
};
const Art kShort = {"#.#.#", "#.#.#", "#.#.#", "#.#.#"};

class LetterStemsTest : public PostProcTest {};

TEST_F(LetterStemsTest, StemsAreCountedThroughTheMiddle) {
    struct Case {
        const char* name;
        const Art* art;
        int stems;
    };
    const Case cases[] = {
        {"a narrow m", &kNarrowM, 3},
        {"a heavy m, a pixel between its stems", &kHeavyM, 3},
        {"an n", &kN, 2},
        {"an o: its two sides", &kO, 2},
        {"an n with a speck in one row", &kSpeckedN, 2},
        {"too short to judge", &kShort, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageStemsAcrossMiddle(DrawnGlyphImage(*c.art)), c.stems);
    }
}

constexpr uint8_t kSeeAlternates = 207;  // a glyph left between the readings of its alternates

TEST_F(LetterStemsTest, AnNOnThreeStemsInAFailedWordIsReadAsM) {
    struct Case {
        const char* name;
        const Art* art;
        uint8_t code;
        std::vector<uint8_t> alternates;
        bool verified;
        uint8_t expected;
    };
    const Case cases[] = {
        {"three stems in a failed word", &kNarrowM, 'n', {}, false, 'm'},
        {"heavy, three stems in a failed word", &kHeavyM, 'n', {}, false, 'm'},
        {"three stems, left between n and m", &kNarrowM, kSeeAlternates, {'n', 'm'}, false, 'm'},
        {"three stems, left between m and n", &kHeavyM, kSeeAlternates, {'m', 'n'}, false, 'm'},
        {"three stems, left between u and n",
         &kNarrowM,
         kSeeAlternates,
         {'u', 'n'},
         false,
         kSeeAlternates},
        {"three stems in a word that verified", &kNarrowM, 'n', {}, true, 'n'},
        {"two stems in a failed word", &kN, 'n', {}, false, 'n'},
        {"two stems, left between n and m", &kN, kSeeAlternates, {'n', 'm'}, false, kSeeAlternates},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        WordRecord* w = page.Word(page.Line(page.Block()));
        page.Glyph(w, 'o', 10, 10, kO);
        GlyphRecord* last = page.Glyph(w, c.code, 24, 10, *c.art);
        if (!c.alternates.empty()) {
            page.Alts(last, c.alternates);
        }
        w->flags = c.verified ? 0 : kWordSuspect;
        EXPECT_EQ(LetterStemsPass(&page.page), c.expected == 'm' ? 1 : 0);
        EXPECT_EQ(GlyphCode(last), c.expected);
    }
    EXPECT_EQ(LetterStemsPass(nullptr), 0);
}

}  // namespace
}  // namespace qel::testing
