// Carrying readings out on hand-made words: the letter-digit fixes and the
// digit reading as rule tables, and the three application modes (unchanged
// text, changed text, accepted reading with joins, splits and merges).
#include "postproc/word_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/mem_state.h"
#include "postproc/final_dict.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

class ApplyTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"of", "the", "house"});
        Context();
        block_ = Page().Block();
        line_ = Page().Line(block_);
        PostProcPageSet(context_, &Page().page);
        context_->line = line_;
        b_ = context_->wbuf;
        std::memset(b_, 0, sizeof(*b_));
        b_->shape_switch = 1;
        b_->min_length = 1;
    }
    // The buffer set for the word as the pass sets it, WordText and
    // ProfileText from its glyphs.
    void Hold(WordRecord* w, uint8_t kind = kKindAlpha) {
        b_->word = w;
        b_->next_word = w->next;
        b_->cap_height = w->high_size;
        b_->x_height = w->low_size;
        b_->kind = kind;
        const std::string s = WordString(w);
        std::memset(b_->text, 0, sizeof(b_->text));
        std::memset(b_->profile, 0, sizeof(b_->profile));
        std::memcpy(b_->text, s.data(), s.size());
        std::memcpy(b_->profile, s.data(), s.size());
        b_->profile_len = static_cast<uint16_t>(s.size());
    }
    void Text(const char* s) {
        std::memset(b_->text, 0, sizeof(b_->text));
        std::memcpy(b_->text, s, std::strlen(s));
    }
    std::string Fixed(const char* s, std::vector<uint8_t> classes = {}) {
        Text(s);
        std::memset(b_->pos_class, 0, sizeof(b_->pos_class));
        for (size_t i = 0; i < classes.size(); ++i) {
            b_->pos_class[i] = classes[i];
        }
        WordLetterDigitFix(context_, b_);
        return reinterpret_cast<const char*>(b_->text);
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    WordWorkBuffer* b_ = nullptr;
};

struct FixCase {
    const char* in;
    const char* out;
    std::vector<uint8_t> classes;
};

class LetterDigitFixTest : public ApplyTest, public ::testing::WithParamInterface<FixCase> {};

TEST_P(LetterDigitFixTest, Rule) {
    const FixCase& k = GetParam();
    WordRecord* w = Page().Text(line_, k.in, 100);
    Hold(w);
    EXPECT_EQ(Fixed(k.in, k.classes), std::string(k.out)) << k.in;
}

INSTANTIATE_TEST_SUITE_P(
    Fixes, LetterDigitFixTest,
    ::testing::Values(FixCase{"I'11", "I'll", {}}, FixCase{"lt", "It", {}},
                      FixCase{"ln", "In", {}}, FixCase{"lf", "If", {}},
                      FixCase{"lst", "1st", {}}, FixCase{"lst.", "1st.", {}},
                      FixCase{"lst,", "1st,", {}}, FixCase{"ll.", "II.", {}},
                      FixCase{"ll.", "ll.", {0, 5}}, FixCase{"all", "all", {}},
                      FixCase{"l0", "10", {}}, FixCase{"l.5", "1.5", {}},
                      FixCase{"l-23", "1-23", {}}, FixCase{"l/23", "1/23", {}},
                      FixCase{"3l4", "314", {}}, FixCase{"3I4", "314", {}},
                      FixCase{"2l.5", "21.5", {}}, FixCase{"A0BC", "AOBC", {}},
                      FixCase{"A0B", "A0B", {}}, FixCase{"he11o", "hello", {}},
                      FixCase{"A1C", "AIC", {}}, FixCase{"A1C", "A1C", {0, 3}},
                      FixCase{"5O", "50", {}}, FixCase{"5Ox", "5Ox", {}},
                      FixCase{"x1y", "xly", {}}, FixCase{"x1Y", "x1Y", {}},
                      FixCase{"I-23", "1-23", {}}, FixCase{"I-23", "I-23", {2}},
                      FixCase{"lll", "III", {}}, FixCase{"llll", "llll", {}}),
    [](const ::testing::TestParamInfo<FixCase>& info) {
        std::string name;
        for (const char* p = info.param.in; *p != 0; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
        }
        return name + "_" + std::to_string(info.index);
    });

constexpr int kNoWord = -1000;

struct LoneCase {
    const char* name;
    int before_gap;  // kNoWord: no word before
    const char* before;
    int after_gap;  // kNoWord: no word after
    const char* after;
    uint8_t cls;
    char out;
};

class LoneStemTest : public ApplyTest, public ::testing::WithParamInterface<LoneCase> {};

TEST_P(LoneStemTest, OneCharacter) {
    const LoneCase& k = GetParam();
    WordRecord* before = nullptr;
    if (k.before_gap != kNoWord) {
        before = Page().Text(line_, k.before, 10);
    }
    const int x = before != nullptr ? before->rect.right + k.before_gap : 200;
    WordRecord* w = Page().Text(line_, "l", x);
    if (k.after_gap != kNoWord) {
        Page().Text(line_, k.after, w->rect.right + k.after_gap);
    }
    Hold(w);
    b_->prev_word = before;
    // Cap height 30: half is 15.
    EXPECT_EQ(Fixed("l", {k.cls}), std::string(1, k.out));
}

INSTANTIATE_TEST_SUITE_P(
    Lone, LoneStemTest,
    ::testing::Values(LoneCase{"FarApart", 40, "the", 40, "house", 0, 'I'},
                      LoneCase{"FarApartDigitContext", 40, "the", 40, "house", 3, '1'},
                      LoneCase{"NextToADigit", 40, "the", 5, "2", 0, '1'},
                      LoneCase{"NextToASmallLetter", 40, "the", 5, "house", 0, 'I'},
                      LoneCase{"SmallLetterDigitContext", 40, "the", 5, "house", 4, 'l'},
                      LoneCase{"NextToACapital", 40, "the", 5, "House", 0, 'l'},
                      LoneCase{"ClassCapital", 40, "the", 5, "2", 2, 'I'},
                      LoneCase{"ClassSmallL", 40, "the", 40, "house", 5, 'l'},
                      LoneCase{"Overlapping", 40, "the", -5, "house", 0, 'l'},
                      LoneCase{"Alone", kNoWord, "", kNoWord, "", 0, 'l'},
                      LoneCase{"OnlyBeforeFar", 40, "the", kNoWord, "", 0, 'I'}),
    [](const ::testing::TestParamInfo<LoneCase>& info) { return std::string(info.param.name); });

struct DigitCase {
    const char* in;
    const char* out;
    bool accepted;
};

class DigitReadingTest : public ApplyTest, public ::testing::WithParamInterface<DigitCase> {};

TEST_P(DigitReadingTest, Reading) {
    const DigitCase& k = GetParam();
    Text(k.in);
    b_->flags = 0;
    WordDigitReadingBuild(b_);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b_->text)), std::string(k.out));
    EXPECT_EQ((b_->flags & kWorkAccepted) != 0, k.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Digits, DigitReadingTest,
    ::testing::Values(DigitCase{"Sl0", "510", true}, DigitCase{"", "", true},
                      DigitCase{"$1,000.50", "$1,000.50", true}, DigitCase{"BOZ", "802", true},
                      DigitCase{"A1", "A1", false}, DigitCase{"12!", "12\x7f", false},
                      DigitCase{"|2", "\x7f" "2", false}, DigitCase{"\xbd" "5", "\xbd" "5", true},
                      DigitCase{"\xc8" "5", "\x7f" "5", false}, DigitCase{"go", "90", true}));

// Letters read inside figures: the text form and the glyph form agree.
TEST(NumberLookalikes, LettersInsideFiguresReadAsDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"58S7", "5857"},       {"86,3Sl.45", "86,351.45"}, {"93s8", "9358"},
        {"T4,T8T.63", "74,787.63"}, {"2T0.01", "270.01"},   {"12.S%", "12.5%"},
        // Codes, units and single digits keep their letters.
        {"B-220", "B-220"},     {"A-101", "A-101"},         {"A4", "A4"},
        {"3S", "3S"},           {"1990s", "1990s"},         {"B52", "B52"},
        {"Q1", "Q1"},           {"P052", "P052"},           {"house", "house"},
        // A figure closed by a percent sign, with closing marks, rejects or
        // the degree sign of a per mille after it.
        {"S0%", "50%"},         {"S%", "5%"},               {"lO%", "l0%"},
        {"l0%", "10%"},         {"lo%", "lo%"},             {"SO%", "50%"},
        {"s%", "5%"},
        {"i2.S%,", "12.5%,"},   {"S%\x7f?", "5%\x7f?"},     {"S%\xf8?", "5%\xf8?"},
        // Letters with no digit, or text after the sign, keep their letters.
        {"Sale%", "Sale%"},     {"A%", "A%"},               {"S0%s", "S0%s"},
        {"%S", "%S"},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        NumberLookalikesFix(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()));
        EXPECT_EQ(text, out) << in;
    }
}

TEST_F(ApplyTest, NumberLookalikesOnAWordsGlyphs) {
    WordRecord* w = Page().Text(line_, "67,76S.78", 100);
    WordNumberLookalikesFix(w);
    EXPECT_EQ(WordString(w), "67,765.78");
    WordRecord* code = Page().Text(line_, "B-220", 400);
    WordNumberLookalikesFix(code);
    EXPECT_EQ(WordString(code), "B-220");
    ExpectPageInvariants(Page().page);
}

// A 7 between digits reaching below their baseline and above their tops is
// a slash; a 7 on the baseline, one beside a letter or at the end of the
// word, and one only reaching down keep their reading.
TEST_F(ApplyTest, SevensReachingBelowTheDigitsReadAsSlashes) {
    struct Case {
        const char* text;
        int below;  // pixels the 7 reaches under the baseline
        int above;  // and over the digits' tops
        const char* fixed;
    };
    const Case cases[] = {
        {"374", 2, 2, "3/4"}, {"84715", 3, 1, "84/15"}, {"374", 0, 0, "374"},
        {"374", 1, 2, "374"}, {"374", 3, 0, "374"},     {"A74", 3, 2, "A74"},
        {"37", 3, 2, "37"},
    };
    int x = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        WordRecord* w = Page().Text(line_, k.text, x);
        x += 200;
        GlyphRecord* g = w->first_glyph;
        while (GlyphCode(g) != '7') {
            g = g->next;
        }
        g->rect.bottom = static_cast<int16_t>(g->rect.bottom + k.below);
        g->rect.top = static_cast<int16_t>(g->rect.top - k.above);
        w->rect.bottom = std::max(w->rect.bottom, g->rect.bottom);
        w->rect.top = std::min(w->rect.top, g->rect.top);
        WordSlashSevensFix(context_, w);
        EXPECT_EQ(WordString(w), k.fixed);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, UnchangedTextMarksDoubtfulGlyphsAndNumericFieldScores) {
    WordRecord* w = Page().Text(line_, "house", 100);
    w->flags = kWordVerified;
    Hold(w);
    b_->applied[1] = kAppliedDoubt;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    EXPECT_NE(w->first_glyph->next->flags & kGlyphDoubt, 0);
    EXPECT_EQ(w->first_glyph->flags & kGlyphDoubt, 0);
    EXPECT_NE(b_->flags & kWorkVotes, 0);

    WordRecord* n = Page().Text(line_, "1a\x7f", 300, {}, 40);
    n->flags = kWordNumeric;
    Hold(n, kKindNumeric);
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    EXPECT_EQ(n->first_glyph->score, 40);
    EXPECT_EQ(n->first_glyph->next->score, 254);
    EXPECT_EQ(WordLastGlyph(n)->score, 255);
    ExpectPageInvariants(Page().page);
}

// A round reading with a tail under the baseline is a Q; rounds without
// one, tails too short, q and o at the x-height, a 0 after a digit and a
// round only bigger than its neighbours keep their readings.
TEST_F(ApplyTest, TailedRoundsReadAsQ) {
    struct Case {
        const char* text;
        int tail;       // pixels the first round glyph reaches below the baseline
        int raise;      // pixels its top moves up
        bool see_alts;  // the glyph reads 0 or O through its alternates
        const char* fixed;
    };
    const Case cases[] = {
        {"01", 7, 0, false, "Q1"}, {"O3", 8, 0, false, "Q3"},   {"D4", 7, 0, false, "Q4"},
        {"01", 7, 0, true, "Q1"},  {"Oty", 7, 0, false, "Qty"}, {"o2", 7, 10, false, "Q2"},
        {"01", 0, 0, false, "01"}, {"01", 2, 0, false, "01"},   {"O1", 8, 10, false, "O1"},
        {"50", 7, 0, false, "50"}, {"0", 7, 0, false, "0"},     {"quoted", 0, 0, false, "quoted"},
        {"q2", 0, 0, false, "q2"}, {"og", 7, 0, false, "og"},
        // The short tail of a bold sans Q: a fifth of the x-height (20).
        {"Oty", 4, 0, false, "Qty"}, {"01", 3, 0, false, "01"},
    };
    context_->line_high = 0;
    context_->line_low = 0;
    int x = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        WordRecord* w = Page().Text(line_, k.text, x);
        x += 200;
        GlyphRecord* g = w->first_glyph;
        if (k.text[0] == '5') {
            g = g->next;
        }
        g->rect.bottom = static_cast<int16_t>(g->rect.bottom + k.tail);
        g->rect.top = static_cast<int16_t>(g->rect.top - k.raise);
        w->rect.bottom = std::max(w->rect.bottom, g->rect.bottom);
        w->rect.top = std::min(w->rect.top, g->rect.top);
        if (k.see_alts) {
            Page().Alts(g, {'0', 'O'});
            g->code = kCodeSeeAlts;
        }
        WordTailedRoundsFix(context_, w);
        std::string read;
        for (const GlyphRecord* r = w->first_glyph; r != nullptr; r = r->next) {
            read += static_cast<char>(GlyphCodeRead(context_, r));
        }
        EXPECT_EQ(read, k.fixed);
    }
    ExpectPageInvariants(Page().page);
}

// A see-alternates glyph that the check read as its first alternate, in a
// word whose reading stood: the glyph takes that reading, where left
// unresolved the final dictionary pass would make it a reject. Without a
// reading for it the glyph stays as it was.
TEST_F(ApplyTest, UnchangedTextResolvesSeeAlternatesGlyphs) {
    struct Case {
        const char* text;
        uint8_t want;
    };
    for (const Case& k : {Case{"the", 't'}, Case{"\x7fhe", kCodeSeeAlts}}) {
        SCOPED_TRACE(k.text);
        WordRecord* w = Page().Text(line_, "\xcfhe", 100);
        Page().Alts(w->first_glyph, {'t', 'r'});
        Hold(w);
        Text(k.text);
        std::memcpy(b_->profile, b_->text, sizeof(b_->profile));
        ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
        EXPECT_EQ(GlyphCode(w->first_glyph), k.want);
        EXPECT_EQ(GlyphCode(w->first_glyph->next), 'h');
        ASSERT_EQ(WordDictCheck(context_, w, true), 0);
        EXPECT_EQ(GlyphCode(w->first_glyph), k.want == 't' ? 't' : kCodeReject);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, ChangedTextChoosesAmongOneAndTheStems) {
    WordRecord* w = Page().Text(line_, "ho1se", 100);
    Hold(w);
    Text("ho1se");
    b_->flags |= kWorkTextChanged;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    EXPECT_EQ(WordString(w), "holse");

    WordRecord* n = Page().Text(line_, "3l", 300);
    Hold(n, kKindNumeric);
    Text("3l");
    b_->flags |= kWorkTextChanged;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    EXPECT_EQ(WordString(n), "31");

    WordRecord* s = Page().Text(line_, "TOlL", 400);
    Hold(s);
    Text("TOlL");
    b_->flags |= kWorkTextChanged | kWorkCaps;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    EXPECT_EQ(WordString(s), "TOIL");
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, ChangedTextOfANumericFieldLowersScores) {
    WordRecord* n = Page().Text(line_, "5S0", 100, {}, 200);
    n->flags = kWordNumeric;
    n->first_glyph->next->next->score = 100;
    Hold(n, kKindNumeric);
    Text("5$O");
    b_->flags |= kWorkTextChanged;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    // Unchanged: as it was; changed above 120: 81; changed above 80: 61;
    // a letter: 254.
    EXPECT_EQ(n->first_glyph->score, 200);
    EXPECT_EQ(n->first_glyph->next->score, 81);
    EXPECT_EQ(n->first_glyph->next->next->score, 254);
}

TEST_F(ApplyTest, AcceptedReadingJoinsAndSplitsGlyphs) {
    WordRecord* w = Page().Text(line_, "hnuse", 100);  // "hn" is one m-like image
    Hold(w);
    Text("mvvse");
    b_->applied[0] = kAppliedJoinNext;
    b_->applied[1] = kAppliedTwo;  // the "u" glyph reads "vv"
    b_->flags |= kWorkTextChanged | kWorkAccepted;
    w->flags |= kWordUnknown;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    EXPECT_EQ(WordString(w), "mvvse");
    EXPECT_EQ(w->flags & kWordUnknown, 0);
    const GlyphRecord* v1 = w->first_glyph->next;
    EXPECT_NE(v1->flags & kGlyphSplitPiece, 0);
    EXPECT_NE(v1->next->flags & kGlyphSplitPiece, 0);
    EXPECT_EQ(v1->bitmap, v1->next->bitmap);
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, AcceptedReadingSplitsTheWordAtASpace) {
    WordRecord* w = Page().Text(line_, "ofthe", 100);
    Hold(w);
    std::memcpy(b_->text, "of the", 6);
    b_->applied[2] = kAppliedTwo;
    b_->flags |= kWorkTextChanged | kWorkAccepted | kWorkSplits;
    GlyphGroup group{};
    group.word = w;
    group.glyph = w->first_glyph->next->next->next;  // the "h"
    context_->glyph_groups = &group;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    context_->glyph_groups = nullptr;
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"of", "the"}));
    EXPECT_EQ(line_->word_count, 2);
    EXPECT_EQ(b_->word, w->next);
    EXPECT_EQ(group.word, w->next);
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, AcceptedReadingMergesTheNextWord) {
    WordRecord* w = Page().Text(line_, "ho", 100);
    Page().Text(line_, "use", 140);
    Hold(w);
    std::memcpy(b_->text, "house", 5);
    b_->flags |= kWorkTextChanged | kWorkAccepted | kWorkMergeNext;
    ASSERT_EQ(WordCandidatesApply(context_, b_), 0);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"house"}));
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, GlyphCopyThatCannotBeHadMakesAReject) {
    WordRecord* w = Page().Text(line_, "hus", 100);
    Hold(w);
    std::memcpy(b_->text, "hvvs", 4);
    b_->applied[1] = kAppliedTwo;
    b_->flags |= kWorkTextChanged | kWorkAccepted;
    MemFailAfterSet(1);
    const Status st = WordCandidatesApply(context_, b_);
    MemFailAfterSet(0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(GlyphCode(w->first_glyph->next), kCodeReject);
    EXPECT_EQ(w->first_glyph->next->score, 255);
    EXPECT_NE(w->flags & kWordUnknown, 0);
    EXPECT_NE(w->flags & kWordSuspect, 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, ACodeBesideItsSiblingsReadsItsFigure) {
    // Codes of one capital and a figure in a row: a letter in the figure's
    // place reads as the figure it looks like, passed along the row ("Ql"
    // beside "Q1" makes the next "Qt" a sibling too); a letter read where the
    // capital stands before a figure takes the capital, though a figure
    // "02" stays and "go" has no figure. Without a sibling of
    // the same capital and a figure, or with more than one glyph after the
    // capital, the words stay.
    struct Case {
        std::vector<const char*> words;
        const char* expected;
    };
    for (const Case& c : {Case{{"Region", "Qt", "Q2", "Q3", "Qa"}, "Region Q1 Q2 Q3 Q4"},
                          Case{{"Q1", "Ql", "Qt", "Qi"}, "Q1 Q1 Q1 Q1"},
                          Case{{"It", "Is", "At"}, "It Is At"},
                          Case{{"Qt", "B2"}, "Qt B2"},
                          Case{{"Qty", "Q2"}, "Qty Q2"},
                          Case{{"Q2", "Qu"}, "Q2 Qu"},
                          Case{{"Q1", "g2", "g3", "G4"}, "Q1 Q2 Q3 Q4"},
                          Case{{"Q1", "02", "go"}, "Q1 02 go"},
                          Case{{"Q1", "Q2", "O3"}, "Q1 Q2 Q3"},
                          Case{{"B2", "b3"}, "B2 B3"}}) {
        RELine* line = Page().Line(block_);
        int x = 100;
        for (const char* w : c.words) {
            Page().Text(line, w, x);
            x += 200;
        }
        LineSiblingCodesFix(line);
        std::string got;
        for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            got += (got.empty() ? "" : " ") + WordString(w);
        }
        EXPECT_EQ(got, c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, AnLOpeningASentenceBeforeAConsonantIsACapitalI) {
    struct Case {
        const char* before;  // the word before, or null
        const char* read;
        const char* expected;
    };
    for (const Case& c : {Case{nullptr, "\"lt", "\"It"}, Case{"late.", "lt", "It"},
                          Case{"Stop!", "ls", "Is"}, Case{"word", "lt", "lt"},
                          Case{"5", "lb", "lb"}, Case{"late.", "let", "let"},
                          Case{"late.", "lynx", "lynx"}, Case{nullptr, "(lf", "(If"}}) {
        SCOPED_TRACE(c.read);
        RELine* line = Page().Line(block_);
        WordRecord* before = c.before != nullptr ? Page().Text(line, c.before, 100) : nullptr;
        WordRecord* w = Page().Text(line, c.read, 400);
        WordSentenceInitialIFix(before, w);
        EXPECT_EQ(WordString(w), c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ApplyTest, FirstAndLastCodes) {
    WordRecord* w = Page().Text(line_, "ab", 100);
    WordRecord* empty = Page().Word(line_);
    EXPECT_EQ(verify::WordFirstCode(w), 'a');
    EXPECT_EQ(verify::WordLastCode(w), 'b');
    EXPECT_EQ(verify::WordFirstCode(empty), kCodeReject);
    EXPECT_EQ(verify::WordLastCode(nullptr), kCodeReject);
}

}  // namespace
}  // namespace qel::testing
