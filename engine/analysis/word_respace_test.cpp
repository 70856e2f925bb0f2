// Respacing of recognized lines on hand-made recognition pages: fixed-pitch
// lines left alone, words cut at a marked glyph, the italic line's own
// thresholds, and the split rules of one word (the 'T' pair, the '1' pair,
// blanks, flags, join kinds and baselines of the parts). The dictionary
// paths are tested with the dictionaries in postproc.
#include "analysis/word_respace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/layout_test_support.h"
#include "analysis/re_page_test_builder.h"
#include "analysis/scratch_pool.h"
#include "analysis/segment_words.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

using testing::REPageBuilder;

// Builds lines of box-shaped glyphs at chosen places, runs the respacing on them and compares the
// resulting words, flags and counts. The fixture turns glyph specs into words with matching
// rectangles and bitmaps, so gaps can be measured either way. Some tests go through LineRespace,
// while others call a single step with hand-set thresholds. A test that calls WordRespaceSplit
// directly and then checks the line's soundness must first copy the params' word count into the
// line, since that step updates only the params.
struct GlyphSpec {
    char code;
    int16_t left;
    int16_t width;
    int16_t top = 100;
    int16_t bottom = 130;
};

class WordRespaceTest : public testing::LayoutTest {
  protected:
    // A word of glyphs at the given places, each with a solid box bitmap.
    WordRecord* Word(RELine* line, const std::vector<GlyphSpec>& glyphs, uint16_t flags = 0,
                     uint8_t x_height = 20) {
        std::string codes;
        for (const GlyphSpec& g : glyphs) {
            codes += g.code;
        }
        // The list of specs must not be empty, since its first and last entries are read for the
        // rectangle.
        const GlyphSpec& last = glyphs.back();
        QelRect rect = {glyphs.front().left, 100, static_cast<int16_t>(last.left + last.width),
                        130};
        WordRecord* w = b().AddWord(line, rect, codes, {.flags = flags, .bitmaps = false});
        int i = 0;
        // Starts inside out, so the first glyph replaces all four sides. The final box matters for
        // baseline tests, where one raised glyph moves the word's top.
        QelRect box = {32767, 32767, -32768, -32768};
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++i) {
            const GlyphSpec& s = glyphs[static_cast<size_t>(i)];
            g->rect = {s.left, s.top, static_cast<int16_t>(s.left + s.width), s.bottom};
            BoxBitmap(g);
            box = {std::min(box.left, g->rect.left), std::min(box.top, g->rect.top),
                   std::max(box.right, g->rect.right), std::max(box.bottom, g->rect.bottom)};
        }
        w->rect = box;
        // The low size steers the measuring: 20 gives a starting histogram range of 30, while a
        // value above 60 makes WordGapsMeasure skip short words.
        w->low_size = x_height;
        w->high_size = 30;
        return w;
    }
    // Glyphs of width 12 and letter gap 2 from x, with a word gap of `wide`
    // before each index listed in cuts.
    static std::vector<GlyphSpec> Run(const std::string& text, int16_t x,
                                      const std::vector<int>& cuts, int16_t wide) {
        std::vector<GlyphSpec> out;
        for (size_t i = 0; i < text.size(); ++i) {
            // The first glyph has no gap before it, so an index 0 in cuts has no effect.
            // Run("abcdefgh", 100, {4}, 14) puts the glyphs at 100, 114, 128 and 142, then the
            // fifth at 142 + 12 + 14 = 168.
            if (i > 0) {
                bool cut = std::find(cuts.begin(), cuts.end(), static_cast<int>(i)) != cuts.end();
                x = static_cast<int16_t>(x + (cut ? wide : 2));
            }
            out.push_back({text[i], x, 12});
            x = static_cast<int16_t>(x + 12);
        }
        return out;
    }
    void BoxBitmap(GlyphRecord* g) {
        const QelRect& r = g->rect;
        // Rows start at a whole byte of page position, not at the glyph's left edge. A glyph from
        // 114 to 126 touches bytes 14 and 15, so a row takes 2 bytes.
        const uint32_t row = static_cast<uint32_t>((r.right - 1) / 8 - r.left / 8 + 1);
        const uint32_t rows = static_cast<uint32_t>(r.bottom - r.top);
        void* mem = nullptr;
        // The assertion can only return from a void function, which is why the helper fills in the
        // glyph instead of handing back the bitmap.
        ASSERT_EQ(MemHeapAlloc(static_cast<MemHeapId>(b().Page()->bitmap_heap), row * rows, &mem),
                  kOk);
        auto* bits = static_cast<uint8_t*>(mem);
        // Pixels are added with OR below, so the memory has to be cleared first.
        std::fill(bits, bits + row * rows, 0);
        const int base = r.left / 8 * 8;
        for (uint32_t y = 0; y < rows; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                // For a left edge of 114 the base is 112, so the first pixel is bit 2 from the top
                // of byte 0, mask 0x20.
                bits[y * row + static_cast<uint32_t>(x - base) / 8] |=
                    static_cast<uint8_t>(0x80u >> ((x - base) % 8));
            }
        }
        g->bitmap = bits;
        g->bytes_per_row = static_cast<uint8_t>(row);
    }
    static std::vector<std::string> Words(const RELine* line) {
        std::vector<std::string> out;
        for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            std::string s;
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                s += static_cast<char>(g->code & 0xFF);
            }
            out.push_back(s);
        }
        return out;
    }
    // Counts equal list lengths, glyph back links hold, word boxes hold
    // their glyphs.
    static void ExpectLineSound(const RELine* line) {
        int words = 0;
        for (const WordRecord* w = line->first_word; w != nullptr; w = w->next, ++words) {
            int glyphs = 0;
            const GlyphRecord* prev = nullptr;
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++glyphs) {
                // The first glyph of each word must have a null back link, which catches a cut
                // that clears only the forward link.
                EXPECT_EQ(g->prev, prev);
                EXPECT_LE(w->rect.left, g->rect.left);
                EXPECT_LE(w->rect.top, g->rect.top);
                EXPECT_GE(w->rect.right, g->rect.right);
                EXPECT_GE(w->rect.bottom, g->rect.bottom);
                prev = g;
            }
            EXPECT_EQ(w->glyph_count, glyphs);
            EXPECT_GT(glyphs, 0);
        }
        EXPECT_EQ(line->word_count, words);
    }

    void SetUp() override {
        // The base fixture is set up before the builder exists and torn down after the builder is
        // gone; keep the two orders mirrored.
        testing::LayoutTest::SetUp();
        builder_ = std::make_unique<REPageBuilder>();
    }
    void TearDown() override {
        builder_.reset();
        testing::LayoutTest::TearDown();
    }
    REPageBuilder& b() { return *builder_; }

    std::unique_ptr<REPageBuilder> builder_;
};

TEST_F(WordRespaceTest, FixedPitchAndNullLinesAreLeftAlone) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block, kRELineFixedPitch);
    // The same word, flag and marked glyph are cut on an ordinary line in the next test, so only
    // the fixed-pitch flag can keep it whole here.
    WordRecord* w = Word(line, Run("abcdefgh", 100, {4}, 14), 0x0400);
    b().GlyphAt(w, 4)->flags |= 0x08;
    EXPECT_EQ(LineRespace(b().Page(), line), kOk);
    EXPECT_EQ(Words(line), std::vector<std::string>({"abcdefgh"}));
    EXPECT_EQ(LineRespace(b().Page(), nullptr), kOk);
}

TEST_F(WordRespaceTest, MarkedWordIsCutAtItsMarkedGlyph) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    Word(line, Run("of", 20, {}, 0));
    std::vector<GlyphSpec> glyphs = Run("abcdefgh", 100, {4}, 14);
    glyphs[5].top = 96;  // the second part is taller
    WordRecord* w = Word(line, glyphs, 0x0400);
    w->baseline_offset = 24;
    w->join_field = 0x0123;
    // Glyph 4 stands right after the wide gap, as the marked-word rule requires, and eight glyphs
    // pass the minimum of six.
    b().GlyphAt(w, 4)->flags |= 0x08;
    EXPECT_EQ(LineRespace(b().Page(), line), kOk);
    EXPECT_EQ(Words(line), std::vector<std::string>({"of", "abcd", "efgh"}));
    ExpectLineSound(line);
    // The original record becomes the first part, so w can still be used after the split.
    const WordRecord* first = w;
    const WordRecord* second = w->next;
    EXPECT_EQ(second->blanks_before, 1);
    EXPECT_EQ(second->flags, first->flags);
    EXPECT_EQ(second->join_field, 0x0123);
    // Both parts keep the word's baseline row.
    EXPECT_EQ(first->rect.top + first->baseline_offset, 96 + 24);
    // The raised glyph gives the whole word a top of 96. The first part's top is 100 and its
    // offset drops to 20, the second keeps 96 and 24; both come to row 120.
    EXPECT_EQ(second->rect.top + second->baseline_offset, 96 + 24);
}

TEST_F(WordRespaceTest, MarkedWordWithoutAMarkedGlyphKeepsItsGlyphs) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    // The gap is as wide as in the cut word above, but with no glyph flagged 0x08 no threshold is
    // chosen, so the list stays empty and no cut is tried.
    Word(line, Run("abcdefgh", 100, {4}, 14), 0x0400);
    EXPECT_EQ(LineRespace(b().Page(), line), kOk);
    EXPECT_EQ(Words(line), std::vector<std::string>({"abcdefgh"}));
    EXPECT_EQ(line->word_count, 1);
}

TEST_F(WordRespaceTest, ShortMarkedWordIsNotLookedAt) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    // Five glyphs, one below the minimum for marked words, although both the gap and the mark are
    // there.
    WordRecord* w = Word(line, Run("abcde", 100, {3}, 14), 0x0400);
    b().GlyphAt(w, 3)->flags |= 0x08;
    EXPECT_EQ(LineRespace(b().Page(), line), kOk);
    EXPECT_EQ(Words(line), std::vector<std::string>({"abcde"}));
}

TEST_F(WordRespaceTest, WideGapsListIndexesPastTheFirst255Glyphs) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    std::string text(300, 'a');
    // 0x0080 is the suspect flag. The only wide gap lies before glyph 280, an index that would
    // come out as 24 if it were held in eight bits.
    WordRecord* w = Word(line, Run(text, 0, {280}, 14), 0x0080);
    WideGapList list{};
    ASSERT_EQ(WordGapsMeasure(w, &list), kOk);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.index[0], 280);
}

TEST_F(WordRespaceTest, WordWithoutWideGapsListsNothing) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    WordRecord* w = Word(line, Run("abcdefghijkl", 0, {}, 0), 0x0080);
    WideGapList list{};
    // A leftover count shows that the call resets the list itself, even when it finds nothing.
    list.count = 9;
    ASSERT_EQ(WordGapsMeasure(w, &list), kOk);
    EXPECT_EQ(list.count, 0);
    // A large word of few glyphs is not measured at all.
    WordRecord* big = Word(line, Run("abcde", 400, {3}, 40), 0x0080, 70);
    ASSERT_EQ(WordGapsMeasure(big, &list), kOk);
    EXPECT_EQ(list.count, 0);
}

// One pair's outcome under word gap 5 and sure word gap 10 (M = 6).
struct PairCase {
    const char* name;
    char left;
    char right;
    // Distance between the two boxes, since the test measures with mode 0.
    int16_t gap;
    int16_t right_top;  // a short glyph when high
    bool split;
    bool doubtful_join;
};

class WordRespaceSplitTest : public WordRespaceTest,
                             public ::testing::WithParamInterface<PairCase> {};

TEST_P(WordRespaceSplitTest, OnePair) {
    const PairCase& c = GetParam();
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    // The left glyph ends at 112, so the right one starts gap units later. A right top of 115
    // makes it 15 high, which is within the short-glyph limit of 20 - 3 = 17; the default height
    // of 30 is not.
    std::vector<GlyphSpec> glyphs = {{c.left, 100, 12}, {c.right, static_cast<int16_t>(112 + c.gap), 12, c.right_top}};
    WordRecord* w = Word(line, glyphs);
    // The word count starts at 1 for the single word on the line and must be 2 after a split.
    SpacingParams p{30, 20, 5, 5, 10, 0, 1};
    ASSERT_EQ(WordRespaceSplit(b().Page(), w, &p, 0), kOk);
    line->word_count = p.word_count;
    ExpectLineSound(line);
    EXPECT_EQ(line->word_count, c.split ? 2 : 1);
    EXPECT_EQ((w->flags & 0x0040) != 0, c.doubtful_join);
    // After a split the first part has a single glyph and no next one, so the null test has to
    // come first.
    EXPECT_EQ((w->first_glyph->next != nullptr &&
               (w->first_glyph->next->flags & 0x10) != 0),
              c.doubtful_join);
}

// The gaps sit on the edges of the rules: 4 is below the word gap, 5 falls in the doubtful band
// and 6 splits. Tight pairs stay joined up to and including 10. A 'T' before a capital is an
// ordinary pair, so 7 is enough.
INSTANTIATE_TEST_SUITE_P(
    Pairs, WordRespaceSplitTest,
    ::testing::Values(PairCase{"BelowWordGap", 'a', 'b', 4, 100, false, false},
                      PairCase{"DoubtfulBelowThird", 'a', 'b', 5, 100, false, true},
                      PairCase{"SplitFromTheThird", 'a', 'b', 6, 100, true, false},
                      PairCase{"OneNeverSplits", 'a', '1', 20, 100, false, false},
                      PairCase{"OneOnTheLeftNeverSplits", '1', 'b', 20, 100, false, false},
                      PairCase{"CapitalTBeforeSmallUpToSureGap", 'T', 'h', 10, 100, false, true},
                      PairCase{"CapitalTBeforeSmallPastSureGap", 'T', 'h', 11, 100, true, false},
                      PairCase{"CapitalTBeforeCapital", 'T', 'H', 7, 100, true, false},
                      PairCase{"ShortGlyphUpToSureGap", 'a', '-', 9, 115, false, true},
                      PairCase{"ShortGlyphPastSureGap", 'a', '-', 11, 115, true, false}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST_F(WordRespaceTest, SplitPartsTakeFlagsJoinKindsAndBlanks) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    // Italic is meant to pass to the second part, while 0x0200, 0x1000 and 0x4000 must stay with
    // the first. Despite the italic flag the split below runs with mode 0, on the boxes.
    WordRecord* w = Word(line, Run("abcdef", 100, {3}, 30), 0x0002 | 0x0200 | 0x1000 | 0x4000);
    w->join_field = 0x0A5C;
    w->font_id = 7;
    w->size = 11;
    w->ink_density = 33;
    // The glyph lies in the first part, yet the second part is expected to carry the underline
    // flag too, because flags are copied after the first part is closed.
    b().GlyphAt(w, 1)->flags |= 0x40;  // an underlined glyph
    SpacingParams p{30, 20, 5, 5, 10, 0, 1};
    ASSERT_EQ(WordRespaceSplit(b().Page(), w, &p, 0), kOk);
    line->word_count = p.word_count;
    ASSERT_EQ(Words(line), std::vector<std::string>({"abc", "def"}));
    ExpectLineSound(line);
    const WordRecord* second = w->next;
    EXPECT_EQ(w->flags & 0x0004, 0x0004);
    EXPECT_EQ(w->flags & 0x0080, 0x0080);
    EXPECT_EQ(second->flags & 0x0080, 0x0080);
    EXPECT_EQ(second->flags & (0x0200 | 0x1000 | 0x4000), 0);
    // The first part's flags as they stood at the cut (the underline too).
    EXPECT_EQ(second->flags & 0x0006, 0x0006);
    // 0x0A5C is shared out by its low two digits: C stays with the first part, 5 goes to the
    // second, and the A is dropped from both.
    EXPECT_EQ(w->join_field, 0x000C);
    EXPECT_EQ(second->join_field, 0x0050);
    EXPECT_EQ(second->font_id, 7);
    EXPECT_EQ(second->size, 11);
    EXPECT_EQ(second->ink_density, 33);
    EXPECT_EQ(second->low_size, 20);
    EXPECT_EQ(second->blanks_before, 30 / 20);
}

TEST_F(WordRespaceTest, BlanksSurviveALowHeightOfZeroAndAHugeGap) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    // The gap is 500 - 112 = 388, far above the sure gap. With a low height of 0 the blank count
    // has no usable width to divide by, and the expected result is the largest eight-bit value.
    WordRecord* w = Word(line, {{'a', 100, 12}, {'b', 500, 12}});
    SpacingParams p{30, 0, 5, 5, 10, 0, 1};
    ASSERT_EQ(WordRespaceSplit(b().Page(), w, &p, 0), kOk);
    ASSERT_NE(w->next, nullptr);
    EXPECT_EQ(w->next->blanks_before, 255);
}

TEST_F(WordRespaceTest, ItalicLineUsesItsOwnThresholds) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    // These sizes are what LineRespace copies into its params, so the short-glyph limit and the
    // blank widths of this line depend on them.
    line->high_size = 30;
    line->low_size = 20;
    // Italic words with letter gaps of 2 and word spaces of 16; the suspect
    // one holds a word space inside.
    Word(line, Run("the", 0, {}, 0), 0x0002);
    Word(line, Run("quick", 54, {}, 0), 0x0002);
    // Eight glyphs are fewer than the eleven a suspect word needs on the word-by-word route. Its
    // split therefore shows that the line-wide route ran, chosen by four italic words against one
    // upright and by this word's flag.
    Word(line, Run("brownfox", 140, {5}, 16), 0x0002 | 0x0080);
    Word(line, Run("jumps", 280, {}, 0), 0x0002);
    Word(line, Run("over", 366, {}, 0), 0);
    ASSERT_EQ(LineRespace(b().Page(), line), kOk);
    EXPECT_EQ(Words(line), std::vector<std::string>({"the", "quick", "brown", "fox", "jumps", "over"}));
    ExpectLineSound(line);
    // LineRespace stores this field only on the line-wide route, and only when no split failed.
    EXPECT_GT(line->space_threshold, 2);
}

TEST_F(WordRespaceTest, ScratchShortageEndsTheCallWithTheCountsRight) {
    REBlock* block = b().AddBlock();
    RELine* line = b().AddLine(block);
    WordRecord* w = Word(line, Run("abcdefgh", 100, {4}, 14), 0x0400);
    b().GlyphAt(w, 4)->flags |= 0x08;
    ScratchChunkLimitSet(64);
    Status st = LineRespace(b().Page(), line);
    // The limit is lifted before anything is checked, so that the second call below can allocate
    // again.
    ScratchChunkLimitSet(0);
    EXPECT_NE(st, kOk);
    ExpectLineSound(line);
    // The failed call must have left the word, its flag and its marked glyph as they were, because
    // the same line is now cut as usual.
    EXPECT_EQ(LineRespace(b().Page(), line), kOk);
    EXPECT_EQ(Words(line), std::vector<std::string>({"abcd", "efgh"}));
}

}  // namespace
}  // namespace qel
