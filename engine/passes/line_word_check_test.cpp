/*
 * Runs LineWordCheck over words laid out on a synthetic page and reads the outcome from their
 * flags, join values and glyph codes and from the context's counters. Word appends to the
 * fixture's one line, and Check runs the pass over the whole block. Line and counters last for a
 * whole test, so the tests that loop over cases empty the line after each one.
 */
#include "passes/line_word_check.h"

#include <gtest/gtest.h>

#include "classifier/word_verify_entry.h"
#include "passes/recognizer_test_env.h"

namespace qel::testing {
namespace {

// Words of the synthetic font checked with the real word verification
// against a small main dictionary.
class LineWordCheckTest : public FixtureRecognizerTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"hello", "house", "green", "modern", "world"});
        block_ = Page().Block();
        line_ = Page().Line(block_);
    }
    void TearDown() override {
        CloseRecognizer();
        PostProcTest::TearDown();
    }
    // The next word starts 20 pixels a character plus 40 further on, 140 after a word of five. The
    // default score of 10 lies under the confidence limit of 96.
    WordRecord* Word(const std::string& text, uint8_t score = 10) {
        WordRecord* w = Page().Text(line_, text, 10 + next_x_, {}, score);
        next_x_ += 20 * static_cast<int>(text.size()) + 40;
        return w;
    }
    void Check() {
        ASSERT_EQ(PostProcArenaInit(), 0);
        LineWordCheck(&Page().page, block_);
        PostProcArenaFree();
    }
    // The index must be below the word's glyph count, as the walk does not check for the end.
    static GlyphRecord* At(WordRecord* w, int i) {
        GlyphRecord* g = w->first_glyph;
        while (i-- > 0) {
            g = g->next;
        }
        return g;
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int next_x_ = 0;
};

TEST_F(LineWordCheckTest, TheDictionarysAnswerIsKeptOrMarksAPlainAcceptance) {
    WordRecord* hello = Word("hello");
    WordRecord* number = Word("1234");
    WordRecord* short_number = Word("123");
    WordRecord* unknown = Word("xqzjw");
    WordRecord* kept = Word("house");
    kept->flags = kWordContinues;
    // A value the pass does not write, so any change to join_kind would show.
    kept->join_kind = 77;
    Check();
    // An alphabetic word: its flags in the low byte, one dictionary word in
    // the high byte.
    EXPECT_EQ(hello->join_field, 0x0102);
    EXPECT_EQ(hello->flags & kWordSuspect, 0);
    // A number passes without flags: a plain acceptance from four glyphs on.
    EXPECT_EQ(number->join_kind, kLineCheckAccepted);
    EXPECT_EQ(number->flags & kWordSuspect, 0);
    EXPECT_EQ(short_number->join_kind, 0);
    EXPECT_EQ(unknown->join_kind, 0);
    // The word holds no reject, so this mark comes from the lookup and not from the reject check.
    EXPECT_NE(unknown->flags & kWordSuspect, 0);
    EXPECT_EQ(kept->join_kind, 77);  // never looked up
    EXPECT_EQ(ctx_->checked_glyphs, 5 + 4 + 3 + 5 + 5);
    EXPECT_EQ(ctx_->checked_non_rejects, ctx_->checked_glyphs);
    ExpectPageInvariants(Page().page);
}

TEST_F(LineWordCheckTest, LongSeparatorRunsAreNormalised) {
    struct Case {
        const char* name;
        std::string text;
        bool wide_first;
        std::string result;  // empty: untouched
    };
    std::string twelve = std::string(12, '-') + std::string(12, 'a');
    std::string thirteen = std::string(13, '-') + std::string(11, 'a');
    // Twenty glyphs are one too few for the separator test. Of 24, more than 12 must agree: 12
    // change nothing, 13 rewrite all 24. Dots have the majority but are not among the codes
    // rewritten.
    for (const Case& c : {Case{"twenty =", std::string(20, '='), false, ""},
                          Case{"21 = narrow", std::string(21, '='), false, std::string(21, ':')},
                          Case{"21 = wide", std::string(21, '='), true, std::string(21, '=')},
                          Case{"12 of 24", twelve, false, ""},
                          Case{"13 of 24", thirteen, false, std::string(24, '-')},
                          Case{"21 dots", std::string(21, '.'), false, ""}}) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(c.text);
        // The suspect mark is set beforehand so that its loss shows a rewrite; kWordContinues
        // keeps untouched words from the lookup.
        w->flags = kWordSuspect | kWordContinues;
        GlyphRecord* first = w->first_glyph;
        if (c.wide_first) {
            first->rect.right = static_cast<int16_t>(first->rect.left + 40);
        }
        Check();
        std::string now;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            now += static_cast<char>(g->code & 0xFF);
        }
        EXPECT_EQ(now, c.result.empty() ? c.text : c.result);
        EXPECT_EQ((w->flags & kWordSuspect) == 0, !c.result.empty());
        // Empties the line so that the next case is checked alone.
        line_->first_word = nullptr;
        line_->word_count = 0;
    }
}

TEST_F(LineWordCheckTest, RejectsThatMightHideACapitalOrAnMMakeTheWordSuspect) {
    struct Case {
        const char* name;
        std::string text;  // '?' is the reject
        std::vector<uint8_t> alts;
        uint8_t reject_score;
        bool suspect;
    };
    // An 'm' counts against a word of 3 glyphs but not one of 6. Score 145 is just over the limit
    // of 144, while 200 passes because a reject without alternates is skipped before its score is
    // compared.
    for (const Case& c : {Case{"T after a", "ha?e", {'T', 'l'}, 100, true},
                          Case{"T after o", "ho?e", {'T', 'l'}, 100, false},
                          Case{"m in a short word", "h?e", {'m', 'n'}, 100, true},
                          Case{"m in a long word", "ho?ses", {'m', 'u'}, 100, false},
                          Case{"doubtful reject", "hou?e", {'s'}, 145, true},
                          Case{"no alternates", "hou?e", {}, 200, false}}) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(c.text);
        // With the lookup kept off, a suspect mark can come only from the reject check.
        w->flags = kWordUnknown | kWordContinues;
        GlyphRecord* reject = At(w, static_cast<int>(c.text.find('?')));
        reject->code = kCodeReject;
        reject->score = c.reject_score;
        if (!c.alts.empty()) {
            Page().Alts(reject, c.alts);
        }
        uint16_t before = ctx_->checked_non_rejects;
        Check();
        EXPECT_EQ((w->flags & kWordSuspect) != 0, c.suspect);
        // The reject is not counted among the checked non-rejects.
        EXPECT_EQ(ctx_->checked_non_rejects - before, static_cast<int>(c.text.size()) - 1);
        line_->first_word = nullptr;
        line_->word_count = 0;
    }
}

}  // namespace
}  // namespace qel::testing
