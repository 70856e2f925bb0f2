// The retry of unknown characters on hand-made words: stray marks taken out
// (a comma hanging below the baseline by its score, a period-sized mark
// after a far gap, a speck too small for the font, and never a large glyph
// whatever its size against the word's), and a glyph's rows cut down to its
// main part (an 'i' under a stray dot keeps its dot and stem); a word's copy
// read by other fonts changes no reading of the word behind its back, and
// never turns a digit or sign of a number into a letter, an accented letter
// into a sign, nor a stop or comma on the baseline into an apostrophe.
#include "passes/unknowns_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/font_width_stats.h"
#include "passes/recognizer_test_env.h"
#include "postproc/postproc_arena.h"

// From classifier/glyph_alternates.h and sample_verify.h, whose glyph helpers
// clash with the post-processing ones in one translation unit.
namespace qel {
void GlyphAltsSet(REPage* page, GlyphRecord* glyph, uint8_t c);
uint8_t GlyphCharacter(const REPage* page, const GlyphRecord* glyph);
}  // namespace qel

namespace qel::testing {
namespace {

constexpr uint16_t kRemovedFlag = 0x0040;
constexpr uint8_t kRetriedFlag = 0x10;

class UnknownsRetryTest : public FixtureRecognizerTest {
  protected:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"burn"});
        ASSERT_EQ(RecognizerTablesLock(ctx_), 0);
        block_ = Page().Block();
        line_ = Page().Line(block_);
        line_->high_size = 30;
        line_->low_size = 20;
        // A period of the page is 16/64 wide and 16/64 high.
        stats_.upright_widths[kWidthClassPeriod] = 16;
        stats_.italic_widths[kWidthClassPeriod] = 16;
        stats_.upright_counts[kWidthClassPeriod] = 5;
        ctx_->font_slots[0].width_stats = &stats_;
    }
    void TearDown() override {
        ctx_->font_slots[0].width_stats = nullptr;
        CloseRecognizer();
        PostProcTest::TearDown();
    }
    static std::string Reads(const WordRecord* w) {
        std::string s;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            s += static_cast<char>(g->code & 0xFF);
        }
        return s;
    }

    // The glyph of a word of the line at `at`.
    static GlyphRecord* GlyphAt(WordRecord* w, int at) {
        GlyphRecord* o = w->first_glyph;
        for (int i = 0; i < at; ++i) {
            o = o->next;
        }
        return o;
    }
    // What o of the suspect word w reads after its copy, read by another font,
    // reads copy_reads with a better score than o's.
    uint8_t AfterBetterCopy(WordRecord* w, GlyphRecord* o, uint8_t copy_reads) {
        w->flags = 0x0080;
        o->score = 60;
        GlyphRecord k = *o;
        k.code = copy_reads;
        k.score = 20;
        k.alt_offset = 0;
        CrossCheckDisagree(&Page().page, w, false, o, &k);
        return GlyphCharacter(&Page().page, o);
    }

    FontWidthStats stats_{};
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

TEST_F(UnknownsRetryTest, HangingMarksLeaveTheirWordByScoreAndSize) {
    struct Case {
        const char* name;
        const char* text;  // the mark is ','; its place in the word
        uint8_t score;
        uint16_t font;  // 0: no width statistics
        bool removed;
        const char* reads;
    };
    const Case cases[] = {
        {"score 40 is kept", "ab,", 40, 0, false, "ab,"},
        {"score 60 is taken out", "ab,", 60, 0, true, "ab"},
        {"inside the word, its successor marked", "a,b", 60, 0, true, "ab"},
    };
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Text(line_, c.text, x);
        x += 200;
        w->font_id = c.font;
        GlyphRecord* mark = nullptr;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if ((g->code & 0xFF) == ',') {
                mark = g;
            }
        }
        ASSERT_NE(mark, nullptr);
        // Hanging wholly below the baseline and its predecessor.
        mark->rect.top = static_cast<int16_t>(w->rect.top + w->baseline_offset + 1);
        mark->rect.bottom = static_cast<int16_t>(mark->rect.top + 5);
        mark->score = c.score;
        GlyphRecord* after = mark->next;
        EXPECT_EQ(StrayGlyphDrop(line_, w, mark), c.removed ? 1 : 0);
        EXPECT_EQ(Reads(w), c.reads);
        EXPECT_EQ(w->glyph_count, Reads(w).size());
        EXPECT_EQ((w->flags & kRemovedFlag) != 0, c.removed);
        if (after != nullptr) {
            EXPECT_EQ((after->flags & kRetriedFlag) != 0, c.removed);
        }
    }
}

TEST_F(UnknownsRetryTest, MarksTooSmallForTheFontAreTakenOut) {
    struct Case {
        const char* name;
        int size;        // the mark's width and height in pixels
        uint8_t blanks;  // the gap before the mark's word
        bool last;       // the mark's word ends the line
        bool removed;
    };
    // The word's size is 32 pixels: a period is 8 x 8 pixels.
    const Case cases[] = {
        {"a speck", 3, 1, false, true},
        {"half a period ending the line", 5, 2, true, true},
        {"half a period inside the line", 5, 9, false, false},
        {"a period after a far gap", 8, 9, true, true},
        {"a period after a near gap", 8, 3, true, false},
        {"a large glyph inside the line", 128, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        REBlock* b = page.Block();
        RELine* l = page.Line(b);
        WordRecord* first = page.Text(l, "ab", 10);
        first->blanks_before = 0;
        WordRecord* mid = page.Text(l, "cd", 100);
        mid->blanks_before = 2;
        WordRecord* w = page.Word(l);
        w->blanks_before = c.blanks;
        w->font_id = 1;
        GlyphRecord* mark = page.Box(w, '.', 300, 100, c.size, c.size, 60);
        w->high_size = 32;
        w->low_size = 20;
        w->baseline_offset = 255;
        if (!c.last) {
            page.Text(l, "ef", 600)->blanks_before = 1;
        }
        EXPECT_EQ(GlyphTooSmallForFont(l, w, mark), c.removed ? 1 : 0);
    }
}

// The mark's area is measured against the period's without rounding its
// width and height down to 64ths of the size first: a 2 x 2 period in a
// 24-pixel word of a font whose periods are 9/64 wide and high (3.4 pixels)
// is more than a third of one.
TEST_F(UnknownsRetryTest, AMarkIsMeasuredAgainstThePeriodWithoutRounding) {
    struct Case {
        const char* name;
        int width;
        int height;
        bool removed;
    };
    const Case cases[] = {
        {"2 x 2: more than a third of a period", 2, 2, false},
        {"1 x 2: less", 1, 2, true},
        {"2 x 1: less", 2, 1, true},
    };
    stats_.upright_widths[kWidthClassPeriod] = 9;
    stats_.italic_widths[kWidthClassPeriod] = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        RELine* l = page.Line(page.Block());
        page.Text(l, "ab", 10);
        WordRecord* w = page.Text(l, "cd", 100);
        w->font_id = 1;
        w->high_size = 24;
        w->low_size = 16;
        w->baseline_offset = 255;
        GlyphRecord* mark = page.Box(w, '.', 200, 100, c.width, c.height, 20);
        page.Text(l, "ef", 600)->blanks_before = 1;
        EXPECT_EQ(GlyphTooSmallForFont(l, w, mark), c.removed ? 1 : 0);
    }
}

// A glyph read otherwise when its word's glyphs are read again one by one:
// a word that verified keeps its reading, the other reading only joins the
// glyph's alternates; a suspect word takes a reading that scores better.
TEST_F(UnknownsRetryTest, AVerifiedWordKeepsItsReadingWhenAGlyphReadsOtherwise) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint8_t copy_score;
        uint8_t reads;      // the glyph's first alternate
        uint8_t alternate;  // its second
        uint8_t older = 0;  // the one code of a string the glyph kept from before
    };
    const Case cases[] = {
        {"verified word", 0x0000, 20, 'n', 'r'},
        {"verified with doubt", 0x0400, 20, 'n', 'r'},
        {"suspect word, better score", 0x0080, 20, 'r', 'n'},
        {"suspect word, worse score", 0x0080, 90, 'n', 'r'},
        {"verified word, older string", 0x0000, 20, 'n', 'r', 'u'},
        {"suspect word, better score, older string", 0x0080, 20, 'r', 'n', 'u'},
    };
    ctx_->alt_pool_next = 2;  // the pool's first string
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Text(line_, "bun", x);
        x += 300;
        w->flags = c.flags;
        GlyphRecord* o = w->first_glyph->next->next;
        o->score = 60;
        GlyphRecord k = *o;
        k.code = 'r';
        k.score = c.copy_score;
        k.alt_offset = 0;
        if (c.older != 0) {
            o->alt_offset = ctx_->alt_pool_next;
            ctx_->alt_pool_next = static_cast<uint16_t>(ctx_->alt_pool_next + 8);
            Page().page.alt_pool[o->alt_offset] = c.older;
            Page().page.alt_pool[o->alt_offset + 1] = 0;
        }
        const uint16_t pool_before = ctx_->alt_pool_next;
        CrossCheckDisagree(&Page().page, w, (c.flags & 0x0080) == 0, o, &k);
        EXPECT_EQ(w->flags, c.flags);
        ASSERT_NE(o->alt_offset, 0);
        if (c.older == 0) {
            EXPECT_GE(o->alt_offset, pool_before);
        }
        EXPECT_EQ(o->code & 0xFF, c.reads);  // a plain reading stays plain
        EXPECT_EQ(Page().page.alt_pool[o->alt_offset], c.reads);
        EXPECT_EQ(Page().page.alt_pool[o->alt_offset + 1], c.alternate);
    }
}

// The glyph's own font reading a glyph's copy as before: the two take half
// their scores only in a word that verified without doubt, from a copy not
// read in doubt, and never for 'c', 'm' or 'v'.
TEST_F(UnknownsRetryTest, AgreementLowersScoresOnlyInAWordVerifiedOutright) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint8_t code;
        uint8_t copy_score;
        bool lowers;
    };
    const Case cases[] = {
        {"verified word", 0x0000, 't', 40, true},
        {"verified word, another letter", 0x0000, 'n', 14, true},
        {"verified with doubt", 0x0400, 't', 40, false},
        {"verified with more doubt", 0x0800, 't', 40, false},
        {"suspect word", 0x0080, 't', 40, false},
        {"suspect word, copy read well", 0x0080, 'n', 4, false},
        {"copy in doubt", 0x0000, 't', 96, false},
        {"copy just short of doubt", 0x0000, 't', 95, true},
        {"'c'", 0x0000, 'c', 40, false},
        {"'m'", 0x0000, 'm', 40, false},
        {"'v'", 0x0000, 'v', 40, false},
    };
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Text(line_, "the", x);
        x += 300;
        w->flags = c.flags;
        EXPECT_EQ(AgreementLowersScore(w, c.code, c.copy_score), c.lowers);
        EXPECT_EQ(w->flags, c.flags);
    }
}

// A suspect word's glyph read better by another font: a digit or sign of a
// number is no letter, and a letter with an accent is no sign.
TEST_F(UnknownsRetryTest, AnotherFontKeepsANumbersDigitsAndSignsAndAccentedLetters) {
    constexpr uint8_t kEAcute = 130;  // the engine's code of 'é'
    struct Case {
        const char* word;  // the glyph at `at` reads the copy's code better
        int at;
        uint8_t copy_reads;
        uint8_t reads;  // the glyph's reading afterwards
    };
    const Case cases[] = {
        {"5735", 0, 'S', '5'},         // a number keeps its digit
        {"35,4", 1, 'S', '5'},         // marks between digits: still a number
        {"a535", 1, 'S', 'S'},         // a word with a letter takes the reading
        {"5735", 0, '8', '8'},         // a digit for a digit is taken
        {"5", 0, 'S', 'S'},            // a lone digit is no number of digits
        {"12:", 2, 'g', ':'},          // a number's trailing colon stays
        {"3:45", 1, 't', ':'},         // so does one between digits
        {"ab:", 2, 'g', 'g'},          // a word with letters takes the letter
        {"12:", 2, ';', ';'},          // a sign for a sign is taken
        {"caf\x82", 3, '@', kEAcute},  // an accented letter is no sign
        {"caf\x82", 3, 'e', 'e'},      // but may become another letter
        {"12\x82", 1, 'Z', 'Z'},       // an accented letter makes no number
    };
    ctx_->alt_pool_next = 2;
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        WordRecord* w = Page().Text(line_, c.word, x);
        x += 300;
        EXPECT_EQ(AfterBetterCopy(w, GlyphAt(w, c.at), c.copy_reads), c.reads);
    }
}

// A suspect word's stop or comma read better as an apostrophe or quote: a
// mark that sits on the baseline stays what it is; one that hangs from the
// capitals' height, or in a word without a baseline, takes the reading.
TEST_F(UnknownsRetryTest, AStopOrCommaOnTheBaselineIsNoApostrophe) {
    struct Case {
        const char* name;
        const char* word;  // the mark is its glyph at `at`
        int at;
        int raise;  // pixels the mark is moved up
        bool baseline;
        uint8_t copy_reads;
        uint8_t reads;
    };
    const Case cases[] = {
        {"comma in a number", "4,5", 1, 0, true, '\'', ','},
        {"comma after a word", "ab,", 2, 0, true, '\'', ','},
        {"stop after a word, quote", "ab.", 2, 0, true, '"', '.'},
        {"stop after a word, backtick", "ab.", 2, 0, true, '`', '.'},
        {"comma hanging from the capitals", "ab,", 2, 26, true, '\'', '\''},
        {"word without a baseline", "ab,", 2, 0, false, '\'', '\''},
        {"comma made a semicolon", "ab,", 2, 0, true, ';', ';'},
    };
    ctx_->alt_pool_next = 2;
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Text(line_, c.word, x);
        x += 300;
        if (!c.baseline) {
            w->baseline_offset = 255;
        }
        GlyphRecord* o = GlyphAt(w, c.at);
        o->rect.top = static_cast<int16_t>(o->rect.top - c.raise);
        o->rect.bottom = static_cast<int16_t>(o->rect.bottom - c.raise);
        EXPECT_EQ(AfterBetterCopy(w, o, c.copy_reads), c.reads);
    }
}

TEST_F(UnknownsRetryTest, AWordCopyNeverSharesAnAlternatesStringWithTheWord) {
    struct Case {
        const char* name;
        bool alternates;  // the glyph reads '5' through its alternates "5S"
        bool pool_full;
    };
    const Case cases[] = {
        {"plain glyph", false, false},
        {"glyph read through its alternates", true, false},
        {"alternates, pool full", true, true},
    };
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_->alt_pool_next = 2;
        WordRecord* w = Page().Text(line_, "35", x);
        x += 300;
        GlyphRecord* o = w->first_glyph->next;
        if (c.alternates) {
            GlyphAltsSet(&Page().page, o, 'S');
            ASSERT_EQ(o->code & 0xFF, 207);
        }
        if (c.pool_full) {
            ctx_->alt_pool_next = kAltPoolBytes - 8;  // no room for a string
        }
        WordRecord* copy = WordCopy(&Page().page, w);
        ASSERT_NE(copy, nullptr);
        GlyphRecord* k = copy->first_glyph->next;
        EXPECT_EQ(GlyphCharacter(&Page().page, k), '5');
        if (o->alt_offset != 0) {
            EXPECT_NE(k->alt_offset, o->alt_offset);
        }
        // The copy read again: its first alternate becomes 'S'.
        if (k->alt_offset != 0) {
            Page().page.alt_pool[k->alt_offset] = 'S';
        }
        EXPECT_EQ(GlyphCharacter(&Page().page, o), '5');
        WordCopyFree(&Page().page, copy);
    }
}

// Rows of a glyph from bands: (first row, rows, ink columns).
GlyphRecord* BandGlyph(TestPage* page, WordRecord* w, int top, int rows,
                       const std::vector<std::vector<int>>& bands) {
    std::vector<std::string> art(static_cast<size_t>(rows), std::string(6, '.'));
    for (const auto& b : bands) {
        for (int y = b[0]; y < b[0] + b[1]; ++y) {
            art[static_cast<size_t>(y)] = std::string(static_cast<size_t>(b[2]), '#');
        }
    }
    return page->Glyph(w, 127, 40, top, art, 255);
}

TEST_F(UnknownsRetryTest, AGlyphIsCutDownToItsMainBandOfRows) {
    struct Case {
        const char* name;
        int rows;
        std::vector<std::vector<int>> bands;
        uint16_t answer;
        int top_moved;     // rows the copy's top moves down
        int bottom_moved;  // rows its bottom moves up
    };
    // The word: top 90, baseline at row 42 of the glyph (132), cap line at
    // row 12, x-height 20.
    const Case cases[] = {
        {"an i under a stray dot", 42, {{0, 2, 3}, {14, 3, 3}, {20, 22, 3}}, 1, 14, 0},
        {"one band", 42, {{20, 22, 3}}, 0, 0, 0},
        {"a mark below the baseline", 50, {{14, 28, 4}, {46, 2, 2}}, 1, 0, 8},
        {"two alike", 42, {{0, 15, 4}, {20, 22, 4}}, 0, 0, 0},
        {"six bands: four counted",
         42,
         {{0, 1, 1}, {3, 1, 1}, {6, 1, 1}, {9, 1, 1}, {12, 1, 1}, {20, 22, 4}},
         0,
         0,
         0},
        {"256 rows", 256, {{0, 2, 3}, {20, 200, 3}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Word(line_);
        GlyphRecord* g = BandGlyph(&Page(), w, 90, c.rows, c.bands);
        w->rect.top = 90;
        w->baseline_offset = 42;
        w->high_size = 30;
        w->low_size = 20;
        GlyphRecord copy{};
        ASSERT_EQ(GlyphRowBandsTrim(w, g, &copy), c.answer);
        if (c.answer == 0) {
            continue;
        }
        EXPECT_EQ(copy.code, 127);
        EXPECT_EQ(copy.rect.top, g->rect.top + c.top_moved);
        EXPECT_EQ(copy.rect.bottom, g->rect.bottom - c.bottom_moved);
        EXPECT_EQ(copy.bitmap, g->bitmap + c.top_moved * g->bytes_per_row);
    }
}

// A reject read again from its cut-down copy: when it takes the copy's
// reading, the kept rows are a block of their own, never an address inside
// the old image; a reading that stays the same is no fix.
TEST_F(UnknownsRetryTest, ARetriedRejectOwnsItsCutDownImage) {
    ASSERT_EQ(PostProcArenaInit(), 0);
    WordRecord* w = Page().Text(line_, "bu", 10);
    GlyphRecord* g = BandGlyph(&Page(), w, 90, 42, {{0, 2, 3}, {14, 3, 3}, {20, 22, 3}});
    w->rect.top = 90;
    w->baseline_offset = 42;
    w->high_size = 30;
    w->low_size = 20;
    w->font_id = 1;
    uint8_t* const old = g->bitmap;
    const size_t old_size = 42u * g->bytes_per_row;
    const uint16_t fixed = GlyphRetry(&Page().page, w, g, kRetrySuspectWord);
    EXPECT_EQ(fixed != 0, (g->code & 0xFF) != 127);
    if (g->bitmap != old) {
        EXPECT_TRUE(g->bitmap < old || g->bitmap >= old + old_size);
        EXPECT_EQ(g->rect.top, 104);
    } else {
        EXPECT_EQ(g->rect.top, 90);
    }
    PostProcArenaFree();
}

}  // namespace
}  // namespace qel::testing
