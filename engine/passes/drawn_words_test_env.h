// Words drawn glyph by glyph on one line of a test page, for the page steps
// that hold the page's glyph images against each other, over the real word
// verification and a small dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "passes/image_agreement.h"
#include "passes/recognizer_test_env.h"
#include "postproc/postproc_arena.h"

namespace qel::testing {

// Sets each pixel of the glyph's box to ink(x, y, w, h): x and y counted
// from the box's corner, w and h the box's size.
template <typename Ink>
void GlyphPaint(GlyphRecord* g, Ink ink) {
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    const int from = g->rect.left & ~7;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int col = g->rect.left - from + x;
            uint8_t& byte = g->bitmap[y * g->bytes_per_row + col / 8];
            const auto bit = static_cast<uint8_t>(0x80 >> (col % 8));
            byte = static_cast<uint8_t>(ink(x, y, w, h) ? byte | bit : byte & ~bit);
        }
    }
}

// The image the page steps take of one glyph drawn from text art.
inline GlyphImage DrawnGlyphImage(const std::vector<std::string>& art) {
    TestPage page;
    WordRecord* w = page.Word(page.Line(page.Block()));
    GlyphImage image;
    EXPECT_TRUE(GlyphImageMake(page.Glyph(w, 'x', 3, 10, art), &image));
    return image;
}

// The readings of the word's glyphs.
inline std::string Reads(const WordRecord* w) {
    std::string s;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        s += static_cast<char>(GlyphCode(g));
    }
    return s;
}

// The recognizer over a small dictionary and a line of the page; each
// letter of a word is drawn by the fixture's own `draw`.
class DrawnWordsTest : public FixtureRecognizerTest {
  protected:
    using LetterDraw = void (*)(GlyphRecord* g, char letter);

    void Open(const std::vector<std::string>& dictionary, LetterDraw draw) {
        PostProcTest::SetUp();
        draw_ = draw;
        OpenRecognizer(dictionary);
        ASSERT_EQ(RecognizerTablesLock(ctx_), 0);
        ASSERT_EQ(PostProcArenaInit(), 0);
        block_ = Page().Block();
        block_->rect = {0, 0, 32000, 3000};
        line_ = Page().Line(block_);
        line_->rect = block_->rect;
        ctx_->cur_block = block_;
        ctx_->cur_line = line_;
    }
    void TearDown() override {
        PostProcArenaFree();
        CloseRecognizer();
        PostProcTest::TearDown();
    }

    // Empties the line: the next word is its first.
    void Clear() {
        words_ = 0;
        line_->first_word = nullptr;
    }

    // The word `drawn` drawn letter by letter in the face `f`, read as
    // `read` (as many letters): a letter read as drawn with score 10, any
    // other with `score`; failed verification unless read as drawn.
    WordRecord* Word(const std::string& drawn, const std::string& read, const SynthFont& f = {},
                     uint8_t score = 40) {
        WordRecord* w = Page().Text(line_, drawn, 10 + 300 * words_++, f);
        size_t i = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++i) {
            draw_(g, drawn[i]);
            g->code = static_cast<uint8_t>(read[i]);
            g->score = read[i] == drawn[i] ? 10 : score;
        }
        w->flags = drawn == read ? 0 : kWordSuspect;
        return w;
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int words_ = 0;
    LetterDraw draw_ = nullptr;
};

}  // namespace qel::testing
