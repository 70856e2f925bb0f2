// The page's own glyph templates: how scaled images compare, and the step
// that gives a glyph of a failed word the reading of the template it
// matches clearly better than its own reading's, over the real word
// verification and a small dictionary.
#include "passes/page_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/recognizer_test_env.h"
#include "postproc/postproc_arena.h"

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

// Letters drawn so that every letter has an image of its own at any size:
// a top bar over a pattern of 4 x 4 blocks that a hash of the letter's code
// sets, stretched over the glyph's box.
void Draw(GlyphRecord* g, char letter) {
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    const int from = g->rect.left & ~7;
    const uint32_t blocks = (static_cast<uint32_t>(letter) * 2654435761u) >> 12;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int bx = 4 * x / w;
            const int by = 4 * y / h;
            const bool ink = y == 0 || ((blocks >> (bx + 4 * by)) & 1) != 0;
            const int col = g->rect.left - from + x;
            uint8_t& byte = g->bitmap[y * g->bytes_per_row + col / 8];
            const auto bit = static_cast<uint8_t>(0x80 >> (col % 8));
            byte = static_cast<uint8_t>(ink ? byte | bit : byte & ~bit);
        }
    }
}

std::string Reads(const WordRecord* w) {
    std::string s;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        s += static_cast<char>(GlyphCode(g));
    }
    return s;
}

class PageTemplatesTest : public FixtureRecognizerTest {
  protected:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"gave", "great", "going", "sing", "dog", "sun", "sat", "bag", "leg"});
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
    // The word `truth` drawn letter by letter in the face `f`, read as
    // `read` (as many letters); failed verification unless read as it is.
    WordRecord* Word(const std::string& truth, const std::string& read, const SynthFont& f) {
        WordRecord* w = Page().Text(line_, truth, 10 + 300 * words_++, f);
        size_t i = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++i) {
            Draw(g, truth[i]);
            g->code = static_cast<uint8_t>(read[i]);
            g->score = read[i] == truth[i] ? 10 : 40;
        }
        w->flags = truth == read ? 0 : kWordSuspect;
        return w;
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int words_ = 0;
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
        words_ = 0;
        Page().page.first_block->first_line->first_word = nullptr;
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
