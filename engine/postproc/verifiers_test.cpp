#include "postproc/verifiers.h"

#include <gtest/gtest.h>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

std::string Cand(const PositionRecord& r, int k) {
    return std::string(reinterpret_cast<const char*>(r.cand[k]));
}

class VerifierTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"word"});
        Context();
        line_ = Page().Line(Page().Block());
        PostProcPageSet(context_, &Page().page);
        context_->line = line_;
        ASSERT_EQ(FontContextSelect(context_, 5), 0);  // the font's tables from the rules
    }
    // Runs the verifier of glyph `at` of a word, its code replaced.
    const PositionRecord& Run(WordRecord* w, int at, uint8_t kind, uint8_t shape_switch = 0,
                              WordRecord* prev = nullptr) {
        WordWorkBuffer* b = context_->wbuf;
        std::memset(b, 0, sizeof(*b));
        b->shape_switch = shape_switch;
        b->kind = kind;
        b->word = w;
        b->prev_word = prev;
        b->cap_height = 30;
        b->x_height = 20;
        b->first_letter = 255;
        int i = 0;
        GlyphRecord* g = w->first_glyph;
        for (GlyphRecord* x = w->first_glyph; x != nullptr; x = x->next, ++i) {
            b->profile[i] = GlyphCode(x);
            b->text[i] = GlyphCode(x);
            if (i == at) {
                g = x;
            }
        }
        b->profile_len = static_cast<uint16_t>(i);
        b->glyph = g;
        b->pos = static_cast<uint16_t>(at);
        b->next_pos = b->pos;
        b->text_at = static_cast<uint16_t>(at);
        b->cur_char = GlyphCode(g);
        b->prev_char = g->prev != nullptr ? GlyphCode(g->prev) : ' ';
        b->next_char = g->next != nullptr ? GlyphCode(g->next) : ' ';
        const CandidateEntry* e = CandidateEntryOf(context_->cand_index, GlyphCode(g));
        EXPECT_NE(e, nullptr);
        if (e != nullptr) {
            EXPECT_EQ(e->verifier(context_, b, e), 0);
        }
        return b->rec[at];
    }
    WordRecord* Text(const std::string& s, int at = -1, uint8_t code = 0, uint8_t score = 10) {
        WordRecord* w = Page().Text(line_, s, x_);
        x_ += 30 * static_cast<int>(s.size()) + 30;
        if (at >= 0) {
            GlyphRecord* g = w->first_glyph;
            for (int i = 0; i < at; ++i) {
                g = g->next;
            }
            g->code = code;
            g->score = score;
        }
        return w;
    }
    uint8_t TextAt(int at) { return context_->wbuf->text[at]; }

    RELine* line_ = nullptr;
    int x_ = 10;
};

TEST_F(VerifierTest, TwoLettersAndPairsOfGlyphs) {
    // An m within its limit: m, then rn, and a split asked for.
    const PositionRecord& m = Run(Text("amen", 1, 'm', 5), 1, kKindAlpha);
    ASSERT_GE(m.count, 2);
    EXPECT_EQ(Cand(m, 0), "m");
    EXPECT_EQ(m.conf[0], 255);
    EXPECT_EQ(Cand(m, 1), "rn");
    EXPECT_EQ(m.conf[1], 250);
    EXPECT_NE(m.flags & kPosSplit, 0);
    // r followed by n: the pair read as one position, rn or m.
    const PositionRecord& r = Run(Text("arne"), 1, kKindAlpha);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(Cand(r, 0), "rn");
    EXPECT_EQ(Cand(r, 1), "m");
    EXPECT_NE(r.flags & kPosJoinNext, 0);
    EXPECT_EQ(context_->wbuf->next_pos, 0) << "the next glyph is taken with it";
}

TEST_F(VerifierTest, RejectsStemsRoundsBracketsLigaturesAndColons) {
    WordRecord* rej = Text("hxllo", 1, kCodeReject, 255);
    Page().Alts(rej->first_glyph->next, {'e', 'c'});
    const PositionRecord& r = Run(rej, 1, kKindAlpha);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(Cand(r, 0), "e");
    EXPECT_EQ(r.conf[0], 255);
    EXPECT_EQ(Cand(r, 1), "c");
    EXPECT_EQ(r.conf[1], 250);
    // A bracket in an alphabetic word is read first as I.
    const PositionRecord& br = Run(Text("a[b", 1, '[', 40), 1, kKindAlpha);
    EXPECT_EQ(Cand(br, 0), "I");
    EXPECT_EQ(br.conf[0], 255);
    EXPECT_EQ(Cand(br, br.count - 1), "[");
    // A long ligature: ffl before e stays ffl, before c reads ffi.
    const PositionRecord& e = Run(Text("a?e", 1, 205, 10), 1, kKindAlpha);
    EXPECT_EQ(Cand(e, 0), "ffl");
    EXPECT_NE(e.flags & kPosSplitThree, 0);
    const PositionRecord& c = Run(Text("a?c", 1, 205, 10), 1, kKindAlpha);
    EXPECT_EQ(Cand(c, 0), "ffi");
    // A colon twice as high as wide, and one as high as wide.
    WordRecord* colon = Page().Word(line_);
    Page().Box(colon, 188, 900, 80, 5, 10);
    Run(colon, 0, kKindAlpha);
    EXPECT_EQ(TextAt(0), ':');
    WordRecord* eq = Page().Word(line_);
    Page().Box(eq, 188, 950, 80, 10, 10);
    Run(eq, 0, kKindAlpha);
    EXPECT_EQ(TextAt(0), '=');
}

TEST_F(VerifierTest, LoneStemsAndZerosByTheirNeighbours) {
    // A lone 1 without a shape result: 1 after a word ending in a digit, I
    // otherwise; the class 194 reads 1 either way.
    WordRecord* before = Text("12");
    WordRecord* one = Text("l", 0, '1', 10);
    Run(one, 0, kKindNumeric, 0, before);
    EXPECT_EQ(TextAt(0), '1');
    WordRecord* word = Text("ab");
    WordRecord* lone = Text("l", 0, '1', 10);
    lone->blanks_before = 1;
    Run(lone, 0, kKindOther, 0, word);
    EXPECT_EQ(TextAt(0), 'I');
    WordRecord* cls = Text("l", 0, 194, 10);
    Run(cls, 0, kKindOther, 0, word);
    EXPECT_EQ(TextAt(0), '1');
    // A 0 between capitals in a numeric field stays a digit.
    WordRecord* field = Text("A0B", 1, '0');
    field->flags |= kWordNumeric;
    Run(field, 1, kKindNumeric);
    EXPECT_EQ(TextAt(1), '0');
}

TEST_F(VerifierTest, ADigitWithoutReadingsStaysADigit) {
    // 9 has no ordinary candidate in a font that does not confuse it with g:
    // the reading is the digit itself, never a multi-character kind byte.
    const CandidateEntry* nine = CandidateEntryOf(context_->cand_index, '9');
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(CandidateOrdinaryCount(nine), 0);
    const PositionRecord& r = Run(Text("a9b", 1, '9'), 1, kKindAlpha);
    EXPECT_EQ(TextAt(1), '9');
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(Cand(r, 0), "9");
    // 5 has S: the letter reading between letters.
    const PositionRecord& s = Run(Text("a5b", 1, '5'), 1, kKindAlpha);
    EXPECT_EQ(TextAt(1), 'S');
    EXPECT_EQ(Cand(s, 0), "S");
}

}  // namespace
}  // namespace qel::testing
