// Letter pieces read as marks, on hand-made words: a speck at the small
// letters' tops beside a letter goes, and so does the end of an f's hook;
// real apostrophes and quotes, stops and commas on the baseline, the lower
// tick of a double quote, a capital's broken serif and raised words stay.
#include "passes/letter_fragments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classifier/recognition_page_test_support.h"
#include "foundation/test_memory.h"
#include "passes/word_baselines.h"
#include "passes/word_scripts.h"

namespace qel::testing {
namespace {

constexpr int kBase = 200;
constexpr uint8_t kHigh = 30;
constexpr uint8_t kLow = 20;
constexpr uint8_t kQuoteClass = 176;

// A glyph of the word: its code, its box's top from the baseline (as a
// positive height above it) and its size.
struct G {
    uint8_t code;
    int top_above_base;
    int w;
    int h;
    int gap = 3;                         // from the glyph before
    std::vector<std::string> rows = {};  // drawn ('#' ink) instead of solid when given
};

// Small letters unless given otherwise.
G Letter(char c) {
    return {static_cast<uint8_t>(c), c >= 'A' && c <= 'Z' ? kHigh : kLow, 12,
            c >= 'A' && c <= 'Z' ? kHigh : kLow};
}

std::string Text(const WordRecord* w) {
    std::string s;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        s += static_cast<char>(g->code);
    }
    return s;
}

// Lays the glyphs out left to right on one line, drops the word's pieces
// and checks what is left against `after`.
void ExpectAfterDrop(const std::vector<G>& glyphs, uint16_t flags, bool baseline,
                     const std::string& after) {
    PageBuilder b;
    REBlock* block = b.Block({0, 0, 1000, 400});
    RELine* line = b.Line(block, {0, 150, 1000, 220}, kHigh, kLow);
    WordRecord* w = b.Word(line);
    int left = 100;
    for (const G& g : glyphs) {
        left += g.gap;
        if (g.rows.empty()) {
            b.Solid(w, left, kBase - g.top_above_base, g.w, g.h, g.code, 20);
        } else {
            b.Glyph(w, left, kBase - g.top_above_base, g.rows, g.code, 20);
        }
        left += g.w;
    }
    const QelRect before = w->rect;
    w->baseline_offset = baseline ? static_cast<uint8_t>(kBase - w->rect.top) : kBaselineOffsetMax;
    w->flags = flags;
    const uint32_t dropped = LetterFragmentsDrop(b.page());
    EXPECT_EQ(Text(w), after);
    EXPECT_EQ(dropped, glyphs.size() - after.size());
    EXPECT_EQ(w->glyph_count, after.size());
    if (dropped != 0) {
        // The box closes on the letters; the baseline stays on the page.
        EXPECT_LE(w->rect.right, before.right);
        EXPECT_EQ(w->rect.top + w->baseline_offset, kBase);
    }
}

using LetterFragmentsTest = MemoryTest;

TEST_F(LetterFragmentsTest, SpecksAtTheSmallLettersTopsBesideALetterGo) {
    const G speck{'\'', kLow, 3, 3};          // at the x-height, beside a letter
    const G speck_stop{'.', kLow - 1, 4, 4};  // read as a stop there
    const G speck_class{kQuoteClass, kLow, 3, 3};
    const G apostrophe{'\'', kHigh, 4, 9};  // hangs from the capitals' height
    const G small_high{'\'', kHigh, 3, 3};  // a capital's broken serif
    const G comma{',', 3, 4, 6};            // on the baseline
    const G low_stop{'.', 5, 4, 4};         // below the small letters' middle
    const G wide{'\'', kLow, 7, 3};         // a third of the x-height wide
    struct Case {
        const char* name;
        std::vector<G> glyphs;
        uint16_t flags;
        bool baseline;
        std::string after;
    } cases[] = {
        {"after the last letter", {Letter('s'), Letter('a'), Letter('y'), speck}, 0, true, "say"},
        {"inside the word", {Letter('v'), Letter('v'), speck, Letter('e')}, 0, true, "vve"},
        {"read as a stop", {Letter('o'), Letter('n'), speck_stop}, 0, true, "on"},
        {"read as the quotes' class", {Letter('o'), speck_class, Letter('n')}, 0, true, "on"},
        {"a real apostrophe", {Letter('i'), Letter('t'), apostrophe, Letter('s')}, 0, true, "it's"},
        {"a capital's serif", {small_high, Letter('T'), Letter('o')}, 0, true, "'To"},
        {"a comma", {Letter('s'), Letter('o'), comma}, 0, true, "so,"},
        {"a stop low in the band", {Letter('s'), Letter('o'), low_stop}, 0, true, "so."},
        {"as wide as a third", {Letter('s'), Letter('o'), wide}, 0, true, "so'"},
        {"a tick of a double quote", {speck, speck, Letter('I')}, 0, true, "''I"},
        {"no letter beside it", {Letter('-'), speck, Letter('-')}, 0, true, "-'-"},
        {"a raised word", {Letter('a'), speck}, kWordSuperscript, true, "a'"},
        {"no baseline", {Letter('a'), Letter('b'), speck}, 0, false, "ab'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAfterDrop(c.glyphs, c.flags, c.baseline, c.after);
    }
}

// The end of a hairline broken off a light small letter is measured on the
// letter beside it: it may be taller than a speck when its top is level with
// the letter's and it ends above the letter's middle.
TEST_F(LetterFragmentsTest, HairlineEndsBesideASmallLetterGo) {
    const G ascender{'h', kHigh, 12, kHigh};
    const G e_top{'\'', kLow, 4, 8};            // the top of an 'e' broken off
    const G e_top_stop{'.', kLow + 1, 5, 7};    // read as a stop, a pixel higher
    const G e_top_half{'\'', kLow + 2, 4, 11};  // two pixels above, down to the middle
    const G down_to_middle{'\'', kLow, 4, 12};  // ends below the letter's middle
    const G raised{'\'', kLow + 4, 4, 8};       // its top above the letter's
    const G far{'\'', kLow, 4, 8, 12};          // more than half the letter away
    const G tall_stem{'l', kHigh, 4, kHigh};
    const G serif_top{'\'', kHigh, 4, 8};  // beside a tall letter's top
    const G descender{'g', kLow, 12, kLow + 9};
    const G apostrophe{'\'', kLow + 3, 4, 8};  // a quote a little above the bowl
    struct Case {
        const char* name;
        std::vector<G> glyphs;
        std::string after;
    } cases[] = {
        {"the top of an e", {ascender, Letter('e'), e_top}, "he"},
        {"read as a stop", {ascender, Letter('e'), e_top_stop}, "he"},
        {"half as tall, standing above", {ascender, Letter('e'), e_top_half}, "he"},
        {"inside the word", {ascender, Letter('e'), e_top, Letter('n')}, "hen"},
        {"down to the middle", {ascender, Letter('e'), down_to_middle}, "he'"},
        {"raised above the letter", {ascender, Letter('e'), raised}, "he'"},
        {"far from the letter", {ascender, Letter('e'), far}, "he'"},
        {"beside a tall letter", {ascender, tall_stem, serif_top}, "hl'"},
        {"before the letter", {ascender, e_top, Letter('e')}, "h'e"},
        {"beside a letter with a tail", {ascender, descender, apostrophe}, "hg'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAfterDrop(c.glyphs, 0, true, c.after);
    }
}

// The ball or flag that ends an f's hook, left beside the f when the hook's
// hairline is gone, is measured on the f: level with its top, a quarter of
// its height at most and close right of it. The f may read 'l' where the
// start of its hook or its bar is left. An apostrophe after an f, a double
// quote's ticks and a piece beside another tall letter or an l stay.
TEST_F(LetterFragmentsTest, HookEndsBesideAnFGo) {
    const G f{'f', kHigh, 10, kHigh};
    const G tall_l{'l', kHigh, 5, kHigh};
    const G hook{'\'', kHigh, 5, 5, 1};           // the hook's end, a pixel right of the f
    const G hook_comma{',', kHigh + 1, 6, 7, 0};  // read as a comma, a pixel above the f
    const G stop{'.', 4, 4, 4};                   // an abbreviation's stop on the baseline
    const G apostrophe{'\'', kHigh, 4, 10, 2};    // a third of the f's height
    const G lower{'\'', kHigh - 5, 5, 5, 1};      // its top well below the f's
    const G far{'\'', kHigh, 5, 5, 5};            // more than an eighth of the f away
    // Glyphs read 'l', 8 wide and the capitals' height: a stem whose top
    // turns right where an f's hook starts, a stem with an f's bar at the
    // small letters' top, and an l with its serif to the left.
    auto drawn = [](std::vector<std::string> top, int bar_row) {
        std::vector<std::string> rows = std::move(top);
        while (rows.size() < kHigh - 1) {
            rows.push_back(static_cast<int>(rows.size()) == bar_row ? "########" : ".####...");
        }
        rows.push_back("########");
        return G{'l', kHigh, 8, kHigh, 3, rows};
    };
    const G hook_start = drawn({"..#####."}, -1);
    const G bar = drawn({".####..."}, kHigh - kLow);
    const G serif_l = drawn({"#####..."}, -1);
    struct Case {
        const char* name;
        std::vector<G> glyphs;
        std::string after;
    } cases[] = {
        {"after the last letter", {Letter('o'), f, hook}, "of"},
        {"read as a comma", {Letter('o'), f, hook_comma}, "of"},
        {"inside the word", {Letter('o'), f, hook, Letter('i'), Letter('c'), Letter('e')}, "ofice"},
        {"before a stop", {Letter('R'), Letter('e'), f, hook, stop}, "Ref."},
        {"a real apostrophe", {Letter('o'), f, apostrophe, Letter('s')}, "of's"},
        {"a tick of a double quote", {Letter('o'), f, hook, hook}, "of''"},
        {"below the f's top", {Letter('o'), f, lower}, "of'"},
        {"far from the f", {Letter('o'), f, far}, "of'"},
        {"beside another tall letter", {Letter('a'), tall_l, hook}, "al'"},
        {"an f read l, its hook's start left", {Letter('o'), hook_start, hook}, "ol"},
        {"an f read l, its bar left", {Letter('o'), bar, hook}, "ol"},
        {"beside an l's serif", {Letter('o'), serif_l, hook}, "ol'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAfterDrop(c.glyphs, 0, true, c.after);
    }
}

}  // namespace
}  // namespace qel::testing
