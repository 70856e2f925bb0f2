// The style vote on hand-made pages: a word's glyph votes, runs of undecided
// words and lines taking their neighbours' decision, the slash fix, counts
// and block numbers that do not wrap, and a vote without memory.
#include "passes/word_styles.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "foundation/mem_state.h"
#include "passes/pass_steps.h"

namespace qel::testing {
namespace {

class WordStylesTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ctx_ = Open(Contents(1));
        ASSERT_NE(ctx_, nullptr);
        ctx_->alt_pool_next = kAltPoolFirst;
        pb_ = std::make_unique<PageBuilder>();
    }
    void TearDown() override {
        MemFailAfterSet(0);
        if (ctx_ != nullptr && ctx_->style_heap != 0) {
            MemHeapDestroy(ctx_->style_heap);
            ctx_->style_heap = 0;
        }
        pb_.reset();
        RecognizerTest::TearDown();
    }
    REBlock* Block() { return pb_->Block({0, 0, 3000, 3000}); }
    RELine* Line(REBlock* b) {
        left_ = 0;
        return pb_->Line(b, {0, 0, 3000, 40}, 30, 20);
    }
    // A word of the text's glyphs; styles gives each glyph's prototype
    // style: u upright, b bold, i italic, j italic bold.
    WordRecord* Word(RELine* line, const std::string& text, const std::string& styles,
                     uint8_t blanks = 1) {
        WordRecord* w = pb_->Word(line);
        for (size_t k = 0; k < text.size(); ++k) {
            GlyphRecord* g = pb_->Append(
                w, {static_cast<int16_t>(left_), 0, static_cast<int16_t>(left_ + 10), 30});
            g->code = static_cast<uint8_t>(text[k]);
            g->score = 20;
            const char s = k < styles.size() ? styles[k] : 'u';
            g->flags = static_cast<uint8_t>(s == 'b' ? 1 : s == 'i' ? 2 : s == 'j' ? 3 : 0);
            left_ += 12;
        }
        w->blanks_before = blanks;
        left_ += 20;
        return w;
    }
    // A stroke 40 pixels high and stem wide whose top stands lean pixels
    // right of its foot.
    GlyphRecord* Stroke(WordRecord* w, int x, int lean, int stem, uint8_t code) {
        std::vector<std::string> rows;
        const int from = std::max(0, -lean);
        for (int y = 0; y < 40; ++y) {
            const int at = from + 10 + lean * (39 - y) / 39;
            rows.push_back(std::string(static_cast<size_t>(at), '.') +
                           std::string(static_cast<size_t>(stem), '#') +
                           std::string(static_cast<size_t>(50 - at), '.'));
        }
        return pb_->Glyph(w, x, 0, rows, code, 20);
    }
    // A word of one leaning stroke per character of text, from x on, the
    // k-th leaning leans[k] (the last one past the end); styles as for Word.
    WordRecord* SlantedWord(RELine* line, int x, const std::vector<int>& leans, int stem,
                            const std::string& text, const std::string& styles) {
        WordRecord* w = pb_->Word(line);
        for (size_t k = 0; k < text.size(); ++k) {
            const int lean = leans[std::min(k, leans.size() - 1)];
            GlyphRecord* g = Stroke(w, x + 60 * static_cast<int>(k), lean, stem,
                                    static_cast<uint8_t>(text[k]));
            g->flags = static_cast<uint8_t>(k < styles.size() && styles[k] == 'i' ? 2 : 0);
        }
        w->blanks_before = 1;
        return w;
    }
    // The styles of one line's words: i italic (flag 0x0002), u not.
    static std::string Flags(const RELine* l) {
        std::string s;
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            s += (w->flags & kWordItalic) != 0 ? 'i' : 'u';
        }
        return s;
    }
    LineStyleTable* Vote() {
        WordStyleScan(pb_->page());
        return LineStylesGet(ctx_);
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    int left_ = 0;
};

TEST_F(WordStylesTest, AWordsGlyphsVoteItsStyle) {
    struct Case {
        const char* text;
        const char* styles;
        int answer;
        int plain;
        int bold;
        int style;  // the record's style, tentative ones included
    };
    const Case cases[] = {
        // Three italic votes make a word italic whatever the upright ones.
        {"abcdfghkmnpqr", "iiiuuuuuuuuuu", 2, 13, 0, 2},
        {"abcdfghkmnpq", "iiuuuuuuuuuu", 0, 12, 0, 0},
        // One of each: undecided, no tentative style.
        {"ab", "iu", -1, 2, 0, -1},
        // Round letters vote weakly: half a vote each when nothing else
        // votes for their style; one vote is only a tentative style.
        {"oo", "ii", -1, 1, 0, 2},
        // Marks below '0' do not vote.
        {".,'", "iii", -1, 0, 0, -1},
        {"abcd", "bbbb", 0, 0, 4, 0},
        // Weak votes of a style without strong ones go to its sibling.
        {"abcoo", "bbbuu", 0, 1, 5, 0},
    };
    REBlock* b = Block();
    for (const Case& c : cases) {
        RELine* l = Line(b);
        WordRecord* w = Word(l, c.text, c.styles);
        WordStyleRecord r{};
        EXPECT_EQ(WordStyleDecide(pb_->page(), w, &r), c.answer) << c.text << " " << c.styles;
        EXPECT_EQ(r.plain_votes, c.plain) << c.text;
        EXPECT_EQ(r.bold_votes, c.bold) << c.text;
        EXPECT_EQ(r.style, c.style) << c.text;
        EXPECT_EQ(r.word, w);
    }
}

// A word's own slant decides over its glyphs' votes: strokes leaning right
// by a fifth of their height make it italic, upright strokes upright. Letters
// of diagonals (here w whose strokes lean back as far as the others lean
// forward) are left out of the measure.
TEST_F(WordStylesTest, AWordsSlantDecidesItsStyle) {
    struct Case {
        int lean;  // pixels the strokes' tops stand right of their feet
        const char* styles;
        int diagonals;  // glyphs read 'w' leaning back as far
        int answer;
        int stem = 4;  // pixels wide
    };
    const Case cases[] = {
        {8, "uuuu", 0, 2},
        {0, "iiii", 0, 0},
        {-8, "uuuu", 0, 0},
        {8, "uuuu", 4, 2},
        {3, "uuuu", 0, 2, 6},  // a slight slant, less than the shears tried
        {3, "uuuu", 0, 2, 8},
    };
    REBlock* b = Block();
    for (const Case& c : cases) {
        RELine* l = Line(b);
        WordRecord* w = SlantedWord(l, 0, {c.lean}, c.stem, "nnnn", c.styles);
        for (int k = 0; k < c.diagonals; ++k) {
            Stroke(w, 240 + 60 * k, -c.lean, c.stem, 'w');
        }
        WordStyleRecord r{};
        EXPECT_EQ(WordStyleDecide(pb_->page(), w, &r), c.answer) << c.lean << " " << c.diagonals;
        EXPECT_EQ(r.style, c.answer) << c.lean;
        EXPECT_GE(r.plain_votes, 4) << "the votes are still counted";
    }
}

// A slant is called on the letters that show it: f and r lean forward
// upright too (their hook), so a short word of one other letter whose
// strokes lean a little is undecided, while one that leans clearly is italic.
TEST_F(WordStylesTest, ASlantRestingOnHookedLettersIsNotCalled) {
    struct Case {
        std::vector<int> leans;
        int stem;
        const char* text;
        int answer;
    };
    const Case cases[] = {
        {{2, 3, 6}, 6, "nnn", 2},  // a little sharper sheared than upright
        {{2, 3, 6}, 6, "onf", 2},
        {{2, 3, 6}, 6, "off", -1},
        {{2, 3, 6}, 6, "frf", -1},
        {{8}, 4, "off", 2},  // clearly sharper sheared
    };
    REBlock* b = Block();
    for (const Case& c : cases) {
        WordRecord* w = SlantedWord(Line(b), 0, c.leans, c.stem, c.text, "uuu");
        WordStyleRecord r{};
        EXPECT_EQ(WordStyleDecide(pb_->page(), w, &r), c.answer) << c.text << " " << c.leans[0];
    }
}

// Such a word joins its neighbour on the side of its glyph votes when the
// neighbours differ (with even gaps the run would otherwise join the word
// before it).
TEST_F(WordStylesTest, AWeaklySlantedWordBetweenStylesFollowsItsVotes) {
    struct Case {
        const char* styles;  // the weak word's glyph prototypes
        const char* flags;
    };
    for (const Case& c : {Case{"uuu", "iuu"}, Case{"iii", "iiu"}}) {
        pb_ = std::make_unique<PageBuilder>();
        RELine* l = Line(Block());
        Word(l, "abc", "iii");
        SlantedWord(l, 500, {2, 3, 6}, 6, "off", c.styles);
        left_ = 800;
        Word(l, "abc", "uuu");
        ASSERT_NE(Vote(), nullptr);
        EXPECT_EQ(Flags(l), c.flags) << c.styles;
    }
}

TEST_F(WordStylesTest, VotesOfALongWordDoNotWrap) {
    RELine* l = Line(Block());
    WordRecord* w = Word(l, std::string(300, 'a'), std::string(150, 'u') + std::string(150, 'b'));
    WordStyleRecord r{};
    EXPECT_EQ(WordStyleDecide(pb_->page(), w, &r), 0);
    EXPECT_EQ(r.plain_votes, 150);
    EXPECT_EQ(r.bold_votes, 150);
}

TEST_F(WordStylesTest, AnUprightWordGetsItsItalicStrokesBackAsSlashes) {
    struct Case {
        const char* text;
        const char* styles;
        uint16_t flags;
        int at;         // the italic glyph
        uint8_t code;   // its code afterwards
        uint8_t first;  // its first alternate, 0 when it has no string
        uint8_t second;
    };
    const Case cases[] = {
        {"112", "uiu", 0, 1, kCodeSeeAlternates, '/', '1'},
        // A sure long word keeps an italic l and I, not a 1 or [.
        {"abcdfghl", "uuuuuuui", 0, 7, 'l', 0, 0},
        {"abcdfghI", "uuuuuuui", 0, 7, 'I', 0, 0},
        {"abcdfgh1", "uuuuuuui", 0, 7, kCodeSeeAlternates, '/', '1'},
        {"abcdfgh[", "uuuuuuui", 0, 7, kCodeSeeAlternates, '/', '['},
        {"abcdfghl", "uuuuuuui", kWordSuspect, 7, kCodeSeeAlternates, '/', 'l'},
    };
    REBlock* b = Block();
    for (const Case& c : cases) {
        RELine* l = Line(b);
        WordRecord* w = Word(l, c.text, c.styles);
        w->flags = c.flags;
        WordStyleRecord r{};
        EXPECT_EQ(WordStyleDecide(pb_->page(), w, &r), 0) << c.text;
        GlyphRecord* g = w->first_glyph;
        for (int k = 0; k < c.at; ++k) {
            g = g->next;
        }
        EXPECT_EQ(GlyphCode(g), c.code) << c.text;
        if (c.first != 0) {
            ASSERT_NE(g->alt_offset, 0) << c.text;
            EXPECT_EQ(pb_->page()->alt_pool[g->alt_offset], c.first) << c.text;
            EXPECT_EQ(pb_->page()->alt_pool[g->alt_offset + 1], c.second) << c.text;
        }
    }
}

TEST_F(WordStylesTest, AnUndecidedRunJoinsTheWordAcrossTheNarrowerGap) {
    struct Case {
        uint8_t gap_before;  // before the undecided word
        uint8_t gap_after;   // before the upright word after it
        const char* flags;
    };
    for (const Case& c : {Case{1, 3, "iiu"}, Case{3, 1, "iuu"}}) {
        pb_ = std::make_unique<PageBuilder>();
        RELine* l = Line(Block());
        Word(l, "abc", "iii", 0);
        Word(l, "ab", "iu", c.gap_before);
        Word(l, "abc", "uuu", c.gap_after);
        ASSERT_NE(Vote(), nullptr);
        EXPECT_EQ(Flags(l), c.flags) << int(c.gap_before) << " " << int(c.gap_after);
    }
}

TEST_F(WordStylesTest, UndecidedLinesTakeTheLinesAroundThem) {
    REBlock* b0 = Block();
    RELine* upright = Line(b0);
    Word(upright, "abc", "uuu");
    RELine* first_block_run = Line(b0);
    Word(first_block_run, "ab", "iu");
    REBlock* b1 = Block();
    RELine* second_block_run = Line(b1);
    Word(second_block_run, "ab", "iu");
    Word(second_block_run, "cd", "ui");
    RELine* italic = Line(b1);
    Word(italic, "abc", "iii");
    LineStyleTable* t = Vote();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->line_count, 4u);
    // The run over two blocks: its line in the block of the line before it
    // follows that line, the other the line after it.
    EXPECT_EQ(t->lines[1].style_flags, 0);
    EXPECT_EQ(t->lines[2].style_flags, kLineStyleItalic);
    EXPECT_EQ(Flags(first_block_run), "u");
    EXPECT_EQ(Flags(second_block_run), "ii");
    EXPECT_EQ(t->lines[3].block_index, 1);
}

TEST_F(WordStylesTest, APageWithoutADecidedLineGetsNoItalic) {
    REBlock* b = Block();
    RELine* a = Line(b);
    Word(a, "ab", "iu");
    RELine* c = Line(b);
    Word(c, "oo", "ii");
    LineStyleTable* t = Vote();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lines[0].style_flags, kLineStyleUndecided);
    EXPECT_EQ(t->lines[1].style_flags, kLineStyleUndecided);
    EXPECT_EQ(Flags(a), "u");
    EXPECT_EQ(Flags(c), "u");
}

// Lines counted past 255 blocks keep their own block: a run of undecided
// lines from block 1 to block 257 splits there, not at a wrapped number.
TEST_F(WordStylesTest, BlockNumbersDoNotWrap) {
    Word(Line(Block()), "abc", "uuu");
    std::vector<RELine*> run;
    for (int i = 1; i <= 257; ++i) {
        RELine* l = Line(Block());
        Word(l, "ab", "iu");
        run.push_back(l);
    }
    Word(Line(Block()), "abc", "iii");
    LineStyleTable* t = Vote();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->line_count, 259u);
    EXPECT_EQ(t->lines[257].block_index, 257);
    EXPECT_EQ(Flags(run.front()), "u") << "the run's first block follows the line before";
    EXPECT_EQ(Flags(run.back()), "i") << "block 257 is not block 1";
}

TEST_F(WordStylesTest, WithoutMemoryNoRecordsAndNoItalic) {
    RELine* l = Line(Block());
    Word(l, "abc", "iii");
    MemFailAfterSet(1);
    WordStyleScan(pb_->page());
    MemFailAfterSet(0);
    EXPECT_EQ(ctx_->style_heap, 0u);
    EXPECT_EQ(ctx_->line_styles, nullptr);
    EXPECT_EQ(Flags(l), "u");
}

TEST_F(WordStylesTest, AWordMadeAfterTheVoteHasNoRecord) {
    RELine* l = Line(Block());
    WordRecord* a = Word(l, "abc", "uuu");
    WordRecord* b = Word(l, "abc", "uuu");
    LineStyleTable* t = Vote();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LineWordStyle(&t->lines[0], 1, b)->word, b);
    EXPECT_EQ(LineWordStyle(&t->lines[0], 0, b)->word, b) << "found by its word, not its place";
    WordRecord* later = Word(l, "abc", "uuu");
    EXPECT_EQ(LineWordStyle(&t->lines[0], 2, later), nullptr);
    EXPECT_EQ(LineWordStyle(&t->lines[0], 0, a)->word, a);
}

// A word of more ink runs than are kept at once (60 strokes of 40 rows) is
// measured from its bitmaps at each shear, with the same decisions.
TEST_F(WordStylesTest, ALongWordsSlantDecidesItsStyle) {
    struct Case {
        int lean;
        const char* styles;
        int answer;
    };
    const Case cases[] = {{8, "u", 2}, {0, "i", 0}, {-8, "u", 0}};
    REBlock* b = Block();
    for (const Case& c : cases) {
        WordRecord* w = SlantedWord(Line(b), 0, {c.lean}, 4, std::string(60, 'n'),
                                    std::string(60, c.styles[0]));
        WordStyleRecord r{};
        EXPECT_EQ(WordStyleDecide(pb_->page(), w, &r), c.answer) << c.lean;
        EXPECT_EQ(r.style, c.answer) << c.lean;
    }
}

// The ink runs of a glyph, row by row, against the runs read pixel by pixel:
// glyphs at and off a byte boundary, runs over whole bytes of ink and white,
// runs to the glyph's right edge, a word edge inside the glyph, and rows of
// more than eight bytes with runs across the eighth; the glyph's counts of
// ink and runs (GlyphInkRunsAdd) against the same pixels.
TEST_F(WordStylesTest, InkRunsAsReadPixelByPixel) {
    struct Case {
        int left;
        int clip;  // the left edge the runs keep to
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {0, 0, {"#.##....#", "........."}},
        {3, 3, {"..################....#", "#######################"}},
        {13, 13, {"...........................#", "#.#.#.#.#.#.#.#.#.#.#.#.#.#.."}},
        {5, 9, {"###########...######", "....#...............", "..........##########"}},
        {16, 40, {"################", "..#############."}},
        {7, 7, {std::string(50, '.') + std::string(12, '#') + std::string(8, '.'),
                std::string(57, '#') + "." + std::string(12, '#'), std::string(70, '#')}},
        {64, 64, {std::string(63, '.') + "##" + std::string(10, '.') + "#"}},
    };
    for (const Case& c : cases) {
        WordRecord* w = pb_->Word(Line(Block()));
        GlyphRecord* g = pb_->Glyph(w, c.left, 0, c.rows);
        std::vector<std::array<int, 3>> want;
        for (int row = 0; row < GlyphHeight(g); ++row) {
            int from = -1;
            for (int x = std::max(c.clip, c.left); x <= g->rect.right; ++x) {
                const bool on = x < g->rect.right && GlyphInkAt(g, x, row);
                if (on && from < 0) {
                    from = x;
                } else if (!on && from >= 0) {
                    want.push_back({row, from, x});
                    from = -1;
                }
            }
        }
        std::vector<std::array<int, 3>> got;
        GlyphInkRunsEach(g, c.clip, [&](int row, int from, int to) {
            got.push_back({row, from, to});
        });
        EXPECT_EQ(got, want) << c.left << " " << c.rows[0];
        uint64_t want_ink = 0;
        uint64_t want_runs = 0;
        for (int row = 0; row < GlyphHeight(g); ++row) {
            for (int x = c.left; x < g->rect.right; ++x) {
                const bool on = GlyphInkAt(g, x, row);
                want_ink += on ? 1 : 0;
                want_runs += on && (x == c.left || !GlyphInkAt(g, x - 1, row)) ? 1 : 0;
            }
        }
        uint64_t ink = 0;
        uint64_t runs = 0;
        GlyphInkRunsAdd(g, &ink, &runs);
        EXPECT_EQ(ink, want_ink) << c.left << " " << c.rows[0];
        EXPECT_EQ(runs, want_runs) << c.left << " " << c.rows[0];
    }
}

}  // namespace
}  // namespace qel::testing
