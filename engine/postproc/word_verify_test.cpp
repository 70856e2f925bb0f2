/*
 * Runs WordVerify over words built glyph by glyph on a synthetic page and checks the 16-bit answer
 * together with the word's flags and the glyph codes left behind. The fixture loads a dictionary
 * of eight words and gives the tests one block and line; its helpers place words further and
 * further right and mark them suspect, a mark that acceptance clears. In the answers expected here
 * the high byte counts words and the value 2 in the low byte means verified. A positive mode
 * writes the accepted text back into the glyphs, a negative one gives just a verdict, and its size
 * is the least word length.
 */
#include <gtest/gtest.h>

#include "classifier/word_verify_entry.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_test_env.h"
#include "postproc/verify_outcome.h"

namespace qel::testing {
namespace {

class WordVerifyTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"hello", "example", "finding", "green", "house", "modern", "world", "cat"});
        // Called for its effect: Verify passes context_ on directly, so the context has to exist
        // before the first word is checked.
        Context();
        block_ = Page().Block();
        line_ = Page().Line(block_);
    }
    // A word of the synthetic font with one glyph's code and score replaced.
    WordRecord* Word(const std::string& text, int at = -1, uint8_t code = 0, uint8_t score = 10,
                     RELine* line = nullptr) {
        // next_x_ is shared by all lines, so a word put on a second line also starts 400 further
        // right than the word built before it.
        WordRecord* w = Page().Text(line != nullptr ? line : line_, text, 10 + next_x_);
        next_x_ += 400;
        // A negative position leaves the glyphs as typed, and code and score are then ignored.
        // Otherwise the position must be below the glyph count, since the walk does not test for
        // the end of the list.
        if (at >= 0) {
            GlyphRecord* g = w->first_glyph;
            for (int i = 0; i < at; ++i) {
                g = g->next;
            }
            g->code = code;
            g->score = score;
        }
        // Assigned rather than or-ed, so each word starts with the suspect flag and no other.
        w->flags = kWordSuspect;
        return w;
    }
    GlyphRecord* GlyphAt(WordRecord* w, int at) {
        GlyphRecord* g = w->first_glyph;
        for (int i = 0; i < at; ++i) {
            g = g->next;
        }
        return g;
    }
    // A null line stands for the fixture's line, so a test that needs WordVerify to see no line
    // has to call it directly.
    uint16_t Verify(WordRecord* w, int16_t mode, RELine* line = nullptr) {
        return WordVerify(context_, &Page().page, line != nullptr ? line : line_, w, mode);
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int next_x_ = 0;
};

TEST_F(WordVerifyTest, AcceptsCorrectsOrRefusesWords) {
    struct Case {
        const char* name;
        std::string text;
        int at;
        uint8_t code;
        uint8_t score;
        int16_t mode;
        uint16_t result;      // expected answer
        std::string glyphs;   // the glyphs' codes afterwards
        bool suspect;
    };
    // An accepted number answers 0 just like a refusal, so only the suspect column tells "1234"
    // from "hxllo". Code 193 is \xC1 in the glyph strings. The literal with \x7f is cut in two
    // because a hex escape would otherwise take in the digit 4 after it.
    const Case cases[] = {
        {"dictionary word", "hello", -1, 0, 10, 2, 0x0102, "hello", false},
        {"stem class read l", "hello", 2, 193, 40, 2, 0x0102, "hello", false},
        {"verdict only keeps the glyph", "hello", 2, 193, 40, -2, 0x0102, "he\xC1lo", false},
        {"a digit makes no word", "hello", 2, '1', 40, 2, 0, "he1lo", true},
        {"no reading spells a word", "hxllo", -1, 0, 10, 2, 0, "hxllo", true},
        {"round class read o", "world", 1, 218, 40, 3, 0x0102, "world", false},
        {"shorter than the least length", "cat", -1, 0, 10, 4, 0, "cat", true},
        {"number", "1234", -1, 0, 10, 2, 0x0000, "1234", false},
        {"number with a reject", "1234", 2, kCodeReject, 255, 2, 0, "12\x7f" "4", true},
        {"two words run together", "greenhouse", -1, 0, 10, 2, 0x0202, "greenhouse", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(c.text, c.at, c.code, c.score);
        // Both flags are set beforehand to show that a verification clears stale ones, whatever
        // its answer.
        w->flags |= kWordVerified | kWordMultiDict;
        EXPECT_EQ(Verify(w, c.mode), c.result);
        EXPECT_EQ(WordString(w), c.glyphs);
        EXPECT_EQ((w->flags & kWordSuspect) != 0, c.suspect);
        // A second word after an inserted boundary marks the word verified
        // rather than made of several words.
        EXPECT_EQ((w->flags & kWordVerified) != 0, c.result >> 8 == 2);
        EXPECT_EQ(w->flags & kWordMultiDict, 0);
        ExpectPageInvariants(Page().page);
    }
}

// A caller trying readings learns whether the word verified as it read or
// only as a text the verification made of it.
TEST_F(WordVerifyTest, TellsWhetherTheLastVerificationKeptTheLetters) {
    struct Case {
        const char* name;
        std::string text;
        int at;
        uint8_t code;
        int16_t mode;
        bool kept;
    };
    // The third case has its glyph rewritten to o and spells "world" afterwards, yet counts as not
    // kept, because the question is about the letters as read. A word boundary inside "greenhouse"
    // changes no letter, so that case counts as kept.
    const Case cases[] = {
        {"a dictionary word as read", "hello", -1, 0, -2, true},
        {"a stem class taken as l", "hello", 2, 193, -2, false},
        {"a round class taken as o, written back", "world", 1, 218, 3, false},
        {"two words run together", "greenhouse", -1, 0, -2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(c.text, c.at, c.code, 40);
        // A non-zero high byte proves the word was accepted. The query after it describes the
        // latest verification, so no other may come between the two.
        EXPECT_NE(Verify(w, c.mode) >> 8, 0);
        EXPECT_EQ(WordVerifyKeptLetters(context_), c.kept);
    }
    EXPECT_FALSE(WordVerifyKeptLetters(nullptr));
}

TEST_F(WordVerifyTest, FillsRejectsAndSeeAlternatesFromTheirAlternates) {
    // The glyph for e is a reject whose first alternate, c, would give "hcllo". The second one
    // spells a dictionary word and is taken, and the answer's low byte gains 1: 0x0103 instead of
    // 0x0102.
    WordRecord* w = Word("hello", 1, kCodeReject, 255);
    Page().Alts(GlyphAt(w, 1), {'c', 'e'});
    EXPECT_EQ(Verify(w, 2), 0x0103);
    EXPECT_EQ(WordString(w), "hello");
    WordRecord* v = Word("hello", 1, kCodeSeeAlts, 60);
    Page().Alts(GlyphAt(v, 1), {'e', 'c'});
    EXPECT_EQ(Verify(v, 2), 0x0103);
    EXPECT_EQ(WordString(v), "hello");
    // A see-alternates glyph without alternates ends the check of the glyph
    // before it.
    WordRecord* x = Word("hello", 2, kCodeSeeAlts, 60);
    EXPECT_EQ(Verify(x, 2), 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(WordVerifyTest, SplitsALigatureIntoItsLetters) {
    WordRecord* w = Word("fnding", 0, 201, 20);  // "fi" as one glyph
    // The verdict comes first because it leaves the word as it was: still six glyphs, ready for
    // the second call. That call writes back, and the ligature's two letters make seven.
    EXPECT_EQ(Verify(w, -2), 0x0102);
    EXPECT_EQ(w->glyph_count, 6) << "a verdict only splits nothing";
    EXPECT_EQ(Verify(w, 2), 0x0102);
    EXPECT_EQ(WordString(w), "finding");
    EXPECT_EQ(w->glyph_count, 7);
    EXPECT_NE(GlyphAt(w, 0)->flags & kGlyphSplitPiece, 0);
    EXPECT_NE(GlyphAt(w, 1)->flags & kGlyphSplitPiece, 0);
    // The pieces share one bitmap pointer, so neither may be treated as its sole owner.
    EXPECT_EQ(GlyphAt(w, 1)->bitmap, GlyphAt(w, 0)->bitmap);
    ExpectPageInvariants(Page().page);
}

TEST_F(WordVerifyTest, JoinsAWordHyphenatedAtTheLineEnd) {
    // Added to the same block after line_, which makes it the line where the hyphenated word goes
    // on.
    RELine* next_line = Page().Line(block_);
    WordRecord* first = Word("exam-");
    WordRecord* second = Word("ple", -1, 0, 10, next_line);
    const uint16_t r = Verify(first, 2, line_);
    // The low byte is 2 for verified plus 4 for the join across lines. The high byte stays 1, as
    // "exam-" and "ple" make one word.
    EXPECT_EQ(r, 0x0106);
    EXPECT_EQ(first->flags & kWordSuspect, 0);
    EXPECT_EQ(second->flags & kWordSuspect, 0);
    EXPECT_NE(first->flags & kWordContinues, 0);
    EXPECT_NE(second->flags & kWordContinues, 0);
    // Without the line the next line's word is not reached.
    second->flags = kWordSuspect;
    EXPECT_EQ(WordVerify(context_, &Page().page, nullptr, first, 2), 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(WordVerifyTest, RefusesWordsOfEightyGlyphsOrMore) {
    // The lengths lie on both sides of the limit. Digits need no dictionary entry, so length alone
    // decides between acceptance and refusal.
    for (int n : {79, 80, 81}) {
        SCOPED_TRACE(n);
        WordRecord* w = Word(std::string(static_cast<size_t>(n), '7'));
        w->flags |= kWordVerified | kWordMultiDict;
        const uint16_t r = Verify(w, 2);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(w->flags & (kWordVerified | kWordMultiDict), 0);
        // A number of 79 digits verifies (its answer is 0, its flag clear).
        EXPECT_EQ((w->flags & kWordSuspect) != 0, n >= 80);
    }
    WordRecord* empty = Page().Word(line_);
    EXPECT_EQ(Verify(empty, 2), 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(WordVerifyTest, BadGlyphsAndEveryCodeGiveDocumentedAnswers) {
    // Glyphs without width or height, of one row, and every code between two
    // letters: the answer is 0 or a verified word, never a fault.
    const QelRect boxes[] = {{500, 80, 500, 100}, {500, 80, 510, 80}, {500, 80, 510, 81},
                             {500, 90, 510, 70}};
    for (const QelRect& r : boxes) {
        WordRecord* w = Word("ab");
        GlyphRecord* g = Page().Box(w, 'c', r.left, r.top, r.right - r.left, r.bottom - r.top);
        // Written again after Box so that the exact rectangle reaches the verifier, whatever Box
        // made of the sizes. The word's box is then worked out anew from its glyphs.
        g->rect = r;
        WordBoxUpdate(w);
        w->flags = kWordSuspect;
        const uint16_t v = Verify(w, 2);
        EXPECT_TRUE(v == 0 || (v & 2) != 0) << v;
        ExpectPageInvariants(Page().page);
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        WordRecord* w = Word("cat", 1, static_cast<uint8_t>(code), 40);
        if (code == kCodeSeeAlts || code == kCodeReject) {
            Page().Alts(GlyphAt(w, 1), {'a', 'o'});
        }
        const uint16_t v = Verify(w, 2);
        const std::string got = WordString(w);
        // A number can lose its suspect flag with an answer of 0, so the dictionary is asked only
        // when the value 2 reports a verified word.
        if (v != 0 && (w->flags & kWordSuspect) == 0 && (v & 2) != 0) {
            EXPECT_EQ(Found(got.c_str()), 1) << got;
        }
        ExpectPageInvariants(Page().page);
    }
    // A one-glyph word never verifies as a word of letters.
    EXPECT_EQ(Verify(Word("a"), 1), 0);
}

TEST_F(WordVerifyTest, ShapeTestsReadThePageOfTheOpenRun) {
    WordRecord* w = Word("hello");
    // Twelve rows: one for the dot, two empty, nine for the stem. The glyph stays the same
    // throughout, so a change of answer between 127 and 'i' comes from the recorded page alone.
    GlyphRecord* dotted = Page().Glyph(w, 'i', 700, 70,
                                       {"###", "   ", "   ", "###", "###", "###", "###", "###",
                                        "###", "###", "###", "###"});
    EXPECT_EQ(ShapeDecideDotStem(dotted, dotted->bytes_per_row, 12), 127) << "no page recorded";
    // Called to record the page for the shape tests; its answer does not matter here.
    Verify(w, -2);
    EXPECT_EQ(ShapeDecideDotStem(dotted, dotted->bytes_per_row, 12), 'i');
    PostProcPageForget(&Page().page);
    EXPECT_EQ(ShapeDecideDotStem(dotted, dotted->bytes_per_row, 12), 127) << "the page is gone";
    Verify(w, -2);
    EXPECT_EQ(ShapeDecideDotStem(dotted, dotted->bytes_per_row, 12), 'i');
    PostProcContextDestroy(context_);
    // The context is gone, so the fixture's pointer must not keep its address.
    context_ = nullptr;
    EXPECT_EQ(ShapeDecideDotStem(dotted, dotted->bytes_per_row, 12), 127) << "the run is over";
    EXPECT_EQ(ShapeDecideRtfl(dotted->bitmap, dotted->bytes_per_row, 12), 127);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Every allocation failing in turn: the answer is the full one or 0 with the
// word left suspect; the page keeps its invariants; nothing is left behind.
TEST_F(WordVerifyTest, SurvivesEveryFailedAllocation) {
    // Memory is measured with the context up but no page. This also frees what block_ and line_
    // point to, so the loop builds its own lines and does not use those members.
    page_.reset();
    const uint64_t before = Held();
    uint32_t n = 1;
    for (; n < 500; ++n) {
        SCOPED_TRACE(n);
        TestPage& p = Page();
        RELine* line = p.Line(p.Block());
        RELine* next = p.Line(p.page.first_block);
        WordRecord* lig = p.Text(line, "fnding", 10);
        lig->first_glyph->code = 201;
        lig->first_glyph->score = 20;
        WordRecord* rn = p.Text(line, "greenhouse", 200);
        WordRecord* hy = p.Text(line, "exam-", 500);
        p.Text(next, "ple", 10);
        for (WordRecord* w : {lig, rn, hy}) {
            w->flags = kWordSuspect;
        }
        // Armed only once the page is built, so that the failure falls inside the three
        // verifications and not in the setup.
        MemFailAfterSet(n);
        const uint16_t r1 = WordVerify(context_, &p.page, line, lig, 2);
        const uint16_t r2 = WordVerify(context_, &p.page, line, rn, 2);
        const uint16_t r3 = WordVerify(context_, &p.page, line, hy, 2);
        const uint32_t used = MemRequestCountGet();
        MemFailAfterSet(0);
        EXPECT_TRUE(r1 == 0x0102 || (r1 == 0 && (lig->flags & kWordSuspect) != 0)) << r1;
        EXPECT_TRUE(r2 == 0x0202 || (r2 == 0 && (rn->flags & kWordSuspect) != 0)) << r2;
        EXPECT_TRUE(r3 == 0x0106 || (r3 == 0 && (hy->flags & kWordSuspect) != 0)) << r3;
        // 201 is \xC9: a failed call must leave the ligature whole, not half split.
        EXPECT_EQ(WordString(lig), r1 != 0 ? "finding" : "\xC9nding");
        ExpectPageInvariants(p.page);
        EXPECT_FALSE(PostProcArenaIsOpen());
        // The page has to go before the comparison, because the starting figure was taken without
        // one.
        page_.reset();
        EXPECT_EQ(Held(), before);
        // Fewer requests than n means the failure was not reached and every earlier one has been
        // tried. If a full run makes 5 requests, the loop stops at n = 6.
        if (used < n) {
            break;
        }
    }
    // Guards against a loop that ends at once because the verifications allocate next to nothing.
    EXPECT_GT(n, 3u);
}

}  // namespace
}  // namespace qel::testing
