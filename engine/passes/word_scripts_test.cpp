// Raised and lowered text on hand-made lines whose baseline lies at y = 200
// (capitals 30 pixels high, x-height 20): raised and lowered tails split off
// as superscript and subscript words (H2O's lowered 2 between letters stays),
// footnote marks, degree and percent signs from small rings, a raised word
// the symbol set reads as a trade mark sign read as the letters T and M, a
// raised glyph of two pieces no font reads whole read piece by piece, a
// split word that keeps every field of its record, and the glyphs taken out
// of a word given back to the record heap.
#include "passes/word_scripts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classifier/classifier_test_support.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "foundation/mem_poison.h"
#include "passes/glyph_components.h"
#include "passes/record_release.h"
#include "passes/word_baselines.h"

namespace qel::testing {
namespace {

constexpr uint8_t kHigh = 30;
constexpr uint8_t kLow = 20;
constexpr int kBase = 200;
constexpr char kRing = 'o';
constexpr char kDegree = static_cast<char>(kCodeDegree);

// A glyph: its code, height, how far its bottom lies below the baseline
// (negative: above it) and its width.
struct G {
    char code;
    int h;
    int drop = 0;
    int w = 12;
};
// A word: its glyphs, set without gaps, and the blanks before it.
struct W {
    std::vector<G> glyphs;
    uint8_t blanks = 1;
};

bool Poisoned(const void* p) {
#if defined(QEL_MEM_POISONING)
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

class WordScriptsTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        page_ = std::make_unique<PageBuilder>();
        block_ = page_->Block({100, 100, 2000, 300});
    }
    void TearDown() override {
        page_.reset();
        RecognizerTest::TearDown();
    }
    RELine* Line(const std::vector<W>& words) {
        line_ = page_->Line(block_, {100, 150, 2000, 230}, kHigh, kLow);
        int left = 100;
        for (const W& spec : words) {
            WordRecord* w = page_->Word(line_);
            for (const G& g : spec.glyphs) {
                const int bottom = kBase + g.drop;
                page_->Solid(w, left, bottom - g.h, g.w, g.h, static_cast<uint8_t>(g.code), 20);
                left += g.w + 2;
            }
            w->blanks_before = line_->first_word == w ? 0 : spec.blanks;
            w->baseline_offset = 255;
            left += 30;
        }
        return line_;
    }
    // The line's words, blank-separated, each followed by ^ when it is a
    // superscript and _ when a subscript.
    static std::string Text(const RELine* line) {
        std::string t;
        for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            t += t.empty() ? "" : " ";
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                t += static_cast<char>(g->code & 0xFF);
            }
            t += (w->flags & kWordSuperscript) != 0 ? "^" : "";
            t += (w->flags & kWordSubscript) != 0 ? "_" : "";
        }
        return t;
    }

    std::unique_ptr<PageBuilder> page_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

// Glyphs of the cases. A raised digit sits 14 rows above the baseline, a
// lowered one 12 below it; rings are 8 rows high.
const G kRaised2{'2', 14, -14};
const G kLowered2{'2', 14, 12};
const G kRaised1{'1', 14, -14, 6};

struct ScriptCase {
    const char* name;
    std::vector<W> words;
    std::string text;  // the line afterwards
};

class ScriptCaseTest : public WordScriptsTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptCaseTest, TheLineReadsAsItsTruth) {
    const ScriptCase& c = GetParam();
    RELine* line = Line(c.words);
    ASSERT_TRUE(LineBaselinesAssign(page_->page(), line));
    EXPECT_EQ(Text(line), c.text);
    // The words of the line sit on its baseline; a superscript word is
    // measured against the line's, a subscript word may lie below it.
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if ((w->flags & kWordSubscript) == 0) {
            EXPECT_EQ(w->rect.top + w->baseline_offset, kBase) << Text(line);
        }
    }
    ExpectPageSound(page_->page());
}

const W kSee{{{'s', 20}, {'e', 20}, {'e', 20}}};
const W kIs{{{'i', 28}, {'s', 20}}};
const W kGas{{{'g', 28, 8}, {'a', 20}, {'s', 20}}};

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptCaseTest,
    ::testing::Values(
        ScriptCase{"RaisedTwoRightAfterX", {kSee, {{{'x', 20}, kRaised2}}, kSee}, "see x 2^ see"},
        ScriptCase{"FootnoteMarkOnAWord",
                   {kSee, {{{'e', 20}, {'n', 20}, {'d', 30}, kRaised1}}, kSee},
                   "see end 1^ see"},
        // The full stop after the mark closes the sentence: a word of its own
        // without a blank before it.
        ScriptCase{"FootnoteMarkBeforeAFullStop",
                   {kSee, {{{'e', 20}, {'n', 20}, {'d', 30}, kRaised1, {'.', 4, 0, 4}}}},
                   "see end 1^ ."},
        // An unread mark (a dagger) raised right after a word.
        ScriptCase{"UnreadFootnoteMarkAfterAWord",
                   {kSee, {{{'\x7F', 14, -14}}, 0}, kSee},
                   "see \x7F^ see"},
        // A line opening with a raised mark (a footnote's): a superscript
        // word on the line of the text after it; a raised quote stays.
        ScriptCase{"FootnoteMarkOpensALine", {{{kRaised2}}, kSee, kSee}, "2^ see see"},
        ScriptCase{"RaisedQuoteOpensALine", {{{{'\'', 8, -22, 4}}}, kSee, kSee}, "' see see"},
        // A raised asterisk alone is no superscript word.
        ScriptCase{"RaisedAsteriskAlone", {kSee, {{{'*', 14, -14}}, 0}, kSee}, "see * see"},
        ScriptCase{"FormulaEndingInALoweredDigit",
                   {kIs, {{{'C', 30}, {'O', 30}, kLowered2}}, kGas},
                   "is CO 2_ gas"},
        // A small 2 set a little below the letters (less than a quarter of
        // their height), alone or before a full stop; a small letter barely
        // below the line stays.
        ScriptCase{"SmallDigitALittleBelowTheLetters",
                   {kIs, {{{'C', 30}, {'O', 30}, {'2', 20, 6}}}, kGas},
                   "is CO 2_ gas"},
        ScriptCase{"SmallDigitALittleBelowBeforeAFullStop",
                   {kIs, {{{'O', 30}, {'2', 20, 6}, {'.', 4, 0, 4}}}, kGas},
                   "is O 2_ . gas"},
        // A comma misread as a letter reaches little above the line.
        ScriptCase{"LowLetterReachingLittleAboveTheLineStays",
                   {kIs,
                    {{{'C', 30}, {'O', 30}, {'O', 30}, {'O', 30}, {'O', 30}, {'O', 30},
                      {'e', 12, 6}}},
                    kGas},
                   "is COOOOOe gas"},
        ScriptCase{"SmallLetterBarelyBelowStays",
                   {kIs, {{{'C', 30}, {'O', 30}, {'s', 20, 2}}}, kGas},
                   "is COs gas"},
        // A small lowered digit the classifier read as nothing, or as a
        // colon (which sits on the line by its design).
        ScriptCase{"SmallDigitALittleBelowReadAsNothing",
                   {kIs, {{{'C', 30}, {'O', 30}, {'\x7F', 20, 6}}}, kGas},
                   "is CO \x7F_ gas"},
        ScriptCase{"SmallDigitALittleBelowReadAsAColon",
                   {kIs, {{{'O', 30}, {':', 20, 6}, {'.', 4, 0, 4}}}, kGas},
                   "is O :_ . gas"},
        ScriptCase{"SmallDigitALittleBelowReadAsAQuestionMark",
                   {kIs, {{{'C', 30}, {'O', 30}, {'?', 20, 6}}}, kGas},
                   "is CO ?_ gas"},
        // A descender letter sits low by its design.
        ScriptCase{"SmallDescenderLetterALittleBelowStays",
                   {kIs, {{{'C', 30}, {'O', 30}, {'p', 20, 6}}}, kGas},
                   "is COp gas"},
        // A raised digit read as a colon: too tall for one.
        ScriptCase{
            "RaisedDigitReadAsAColon", {kSee, {{{'x', 20}, {':', 20, -12}}}, kSee}, "see x :^ see"},
        // Signs set high or at mid-height by their design after a word: no
        // raised text, nor a closing quote before a footnote's digit, nor
        // a tick of a quote read as a letter.
        ScriptCase{"CaretAfterAWordStays", {kSee, {{{'^', 14, -14}}}, kSee}, "see ^ see"},
        ScriptCase{"EqualsSignAfterAFigureStays",
                   {{{{'2', 30}}}, {{{'=', 8, -11}}}, {{{'3', 30}}}},
                   "2 = 3"},
        ScriptCase{"QuoteBeforeAFootnoteMarkStaysOnTheWord",
                   {kSee, {{{'e', 20}, {'n', 20}, {'d', 30}, {'"', 8, -22, 8}, kRaised1}}, kSee},
                   "see end\" 1^ see"},
        ScriptCase{"TickOfAQuoteReadAsALetterStays",
                   {kSee, {{{'e', 20}, {'n', 20}, {'d', 30}, {'r', 10, -20, 5}}}, kSee},
                   "see endr see"},
        ScriptCase{"MidWordLoweredDigitStays",
                   {kIs, {{{'H', 30}, kLowered2, {'O', 30}}}, kGas},
                   "is H2O gas"},
        ScriptCase{"RaisedSmallRingIsADegreeSign",
                   {kIs, {{{'2', 30}, {'5', 30}, {kRing, 8, -22, 8}, {'C', 30}}}, kSee},
                   std::string("is 25") + kDegree + "C see"},
        ScriptCase{
            "RingSlashRingIsAPercentSign",
            {kIs,
             {{{'5', 30}, {'0', 30}, {kRing, 9, -19, 9}, {'/', 30, 0, 8}, {kRing, 9, -1, 9}}},
             kSee},
            "is 50% see"},
        // A raised round letter as wide as high after a letter: an ordinal's
        // ring, read as a degree sign.
        ScriptCase{"RaisedRoundTailIsARing",
                   {kSee, {{{'N', 30}, {kRing, 10, -18, 10}}}, kSee},
                   std::string("see N ") + kDegree + "^ see"},
        // Without the symbol set (no recognizer) a raised T M stays as read.
        ScriptCase{
            "RaisedTrademarkLettersSplitOff",
            {kSee,
             {{{'a', 20}, {'c', 20}, {'m', 20}, {'e', 20}, {'T', 12, -18, 8}, {'M', 12, -18, 10}}},
             kSee},
            "see acme TM^ see"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(WordScriptsTest, DescenderLettersNeverStartASubscriptTail) {
    struct Case {
        G tail;
        bool split;
    } cases[] = {{{'y', 28, 12}, false}, {{'g', 28, 12}, false}, {{'2', 14, 12}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail.code);
        RELine* line = Line({{{{'a', 20}, c.tail}}});
        WordRecord* w = line->first_word;
        BaselineOffsetSet(w, kBase);
        WordRecord* tail = WordScriptSplit(page_->page(), line, w, kWordSubscript);
        EXPECT_EQ(tail != nullptr, c.split);
        EXPECT_EQ(line->word_count, c.split ? 2 : 1);
    }
}

// The split-off word is a copy of the whole word record: every field after
// the links and counts is the word's (a copy of fewer bytes would lose the
// last ones, and a record of fewer bytes would be overrun).
TEST_F(WordScriptsTest, ASplitOffWordKeepsEveryFieldOfTheWord) {
    RELine* line = Line({{{{'x', 20}, kRaised2, {'3', 14, -14}}}});
    WordRecord* w = line->first_word;
    w->font_id = 7;
    w->size = 11;
    w->ink_density = 42;
    w->join_kind = 123;
    w->width_scale = 97;
    w->flags = kWordBold | 0x0020 | 0x0040 | 0x4000;
    BaselineOffsetSet(w, kBase);
    WordRecord* tail = WordScriptSplit(page_->page(), line, w, kWordSuperscript);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(w->next, tail);
    EXPECT_EQ(tail->glyph_count, 2);
    EXPECT_EQ(tail->font_id, 7);
    EXPECT_EQ(tail->size, 11);
    EXPECT_EQ(tail->ink_density, 42);
    EXPECT_EQ(tail->high_size, kHigh);
    EXPECT_EQ(tail->low_size, kLow);
    EXPECT_EQ(tail->join_kind, 123);
    EXPECT_EQ(tail->width_scale, 97);
    EXPECT_EQ(tail->flags, kWordBold | kWordSuperscript) << "0x0020, 0x0040, 0x4000 cleared";
    EXPECT_EQ(tail->blanks_before, 0);
    EXPECT_EQ(tail->rect.top + tail->baseline_offset, kBase);
    EXPECT_EQ(w->glyph_count, 1);
    EXPECT_EQ(w->flags, kWordBold | 0x0020 | 0x0040 | 0x4000);
    ExpectPageSound(page_->page());
}

// Without a record for the tail the word stays whole; without one for the
// closing mark the tail keeps the mark.
TEST_F(WordScriptsTest, WithoutRecordsTheWordIsSplitLess) {
    struct Case {
        uint32_t failing;  // the allocation that fails
        const char* text;
    } cases[] = {{1, "end1."}, {2, "end 1.^"}, {0, "end 1^ ."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RELine* line = Line({{{{'e', 20}, {'n', 20}, {'d', 30}, kRaised1, {'.', 4, 0, 4}}}});
        WordRecord* w = line->first_word;
        BaselineOffsetSet(w, kBase);
        MemFailAfterSet(c.failing);
        WordRecord* tail = WordScriptSplit(page_->page(), line, w, kWordSuperscript);
        MemFailAfterSet(0);
        EXPECT_EQ(tail != nullptr, c.failing != 1);
        EXPECT_EQ(Text(line), c.text);
        ExpectPageSound(page_->page());
    }
}

TEST_F(WordScriptsTest, ThePiecesOfAPercentSignAreUnlinkedNotFreed) {
#if !defined(QEL_MEM_POISONING)
    GTEST_SKIP() << "needs the sanitizer's poisoning of freed heap blocks";
#endif
    RELine* line = Line({{{{'5', 30}, {kRing, 9, -19, 9}, {'/', 30, 0, 8}, {kRing, 9, -1, 9}}}});
    WordRecord* w = line->first_word;
    BaselineOffsetSet(w, kBase);
    GlyphRecord* slash = w->first_glyph->next->next;
    GlyphRecord* low_ring = slash->next;
    RemovedRecords removed(page_->page());
    DegreePercentFix(page_->page(), w, &removed);
    EXPECT_EQ(Text(line), "5%");
    EXPECT_EQ(removed.Glyphs(), (std::vector<GlyphRecord*>{slash, low_ring}));
    EXPECT_FALSE(Poisoned(slash));
    EXPECT_FALSE(Poisoned(low_ring));
    EXPECT_FALSE(Poisoned(w->first_glyph->next));
}

// A percent sign cut into a raised ring, a stroke and a lowered ring that
// the classifier read as other characters: rings closing a loop, whatever
// they read, with a stroke reaching from one to the other, are its pieces;
// solid pieces (a raised 1 over a lowered 2) or a stroke that stops short
// are not.
TEST_F(WordScriptsTest, PiecesOfAPercentSignReadOtherwiseAreOne) {
    const std::vector<std::string> ring = {"#########", "#.......#", "#.......#",
                                           "#.......#", "#.......#", "#.......#",
                                           "#.......#", "#.......#", "#########"};
    const std::vector<std::string> solid(9, "#########");
    struct Case {
        const char* what;
        const std::vector<std::string>& rings;
        int stroke_rows;
        const char* text;
    };
    const Case cases[] = {
        {"rings read a and unread", ring, 28, "5%"},
        {"solid pieces", solid, 28, "5aZ\x7F"},
        {"a stroke stopping short", ring, 12, "5aZ\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RELine* line = Line({{{{'5', 30}}}});
        WordRecord* w = line->first_word;
        // Raised ring 172-181, stroke from 172 down, lowered ring 190-199,
        // the stroke overlapping both.
        page_->Glyph(w, 114, 172, c.rings, 'a', 40);
        page_->Glyph(w, 120, 172,
                     std::vector<std::string>(static_cast<size_t>(c.stroke_rows), "########"), 'Z',
                     40);
        page_->Glyph(w, 126, 190, c.rings, 127, 255);
        WordBoundsUpdate(w);
        BaselineOffsetSet(w, kBase);
        RemovedRecords removed(page_->page());
        DegreePercentFix(page_->page(), w, &removed);
        EXPECT_EQ(Text(line), c.text);
        ExpectPageSound(page_->page());
    }
}

// A raised word read against a symbol set of one trade mark prototype made
// from the word's own image: its glyphs become T and M sharing that image,
// sized as the mark.
class SymbolWordTest : public WordScriptsTest {
  protected:
    // The features of `marks` solid boxes of w x h set 2 apart, merged, at
    // the place (modulo 8 columns) and height of the raised marks below.
    static FeatureBuf MarkFeatures(int marks, int w_each, int h) {
        PageBuilder probe;
        RELine* l = probe.Line(probe.Block({0, 0, 500, 500}), {0, 0, 500, 500}, kHigh, kLow);
        WordRecord* w = probe.Word(l);
        for (int i = 0; i < marks; ++i) {
            probe.Solid(w, 100 + (w_each + 2) * i, kBase - 18 - h, w_each, h);
        }
        GlyphRecord* g = marks == 1
                             ? w->first_glyph
                             : GlyphsMerge(probe.page(), w->first_glyph, w->first_glyph->next);
        FeatureBuf fb{};
        EXPECT_EQ(FeaturesExtract(g, kHigh, fb.data()) & 1, 1);
        return fb;
    }
    void OpenSymbols(uint8_t code, const FeatureBuf& fb) {
        VqdbContents db = Contents(1);
        db.symbols = OneLeafFont({ProtoFrom(code, fb.data())});
        ctx_ = Open(db);
        ASSERT_NE(ctx_, nullptr);
    }
    RecognitionContext* ctx_ = nullptr;
};

TEST_F(SymbolWordTest, ARaisedTradeMarkOfTwoGlyphsReadsAsRaisedTM) {
    OpenSymbols(kCodeTradeMark, MarkFeatures(2, 6, 12));
    // "acme" with two small raised glyphs read as nothing right after it.
    RELine* line = Line(
        {kSee,
         {{{'a', 20}, {'c', 20}, {'m', 20}, {'e', 20}, {'\x7F', 12, -18, 6}, {'\x7F', 12, -18, 6}}},
         kSee});
    ASSERT_TRUE(LineBaselinesAssign(page_->page(), line));
    EXPECT_EQ(Text(line), "see acme TM^ see");
    const WordRecord* tm = line->first_word->next->next;
    ASSERT_EQ(tm->glyph_count, 2);
    const GlyphRecord* t = tm->first_glyph;
    EXPECT_EQ(t->bitmap, t->next->bitmap) << "T and M share the mark's image";
    EXPECT_NE(t->flags & kGlyphContinues, 0);
    EXPECT_EQ(tm->high_size, 12);
    EXPECT_EQ(tm->low_size, 12);
    EXPECT_EQ(tm->size, (12 * 96 / 30 + 5) / 10);
    ExpectPageSound(page_->page());
}

TEST_F(SymbolWordTest, ARaisedWordOfOneGlyphTakesTheMarksReading) {
    struct Case {
        uint8_t code;
        const char* text;
    } cases[] = {{kCodeTradeMark, "see TM^ see"},
                 {kCodeCopyrightMark, "see \xB8^ see"},
                 {kCodeRegisteredMark, "see \xA9^ see"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OpenSymbols(c.code, MarkFeatures(1, 12, 10));
        // Wider than a third of the capitals: a raised word, not a mark.
        RELine* line = Line({kSee, {{{'\x7F', 10, -18, 12}}, 0}, kSee});
        ASSERT_TRUE(LineBaselinesAssign(page_->page(), line));
        EXPECT_EQ(Text(line), c.text);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// A raised glyph no font reads well whose image holds two pieces side by side
// (a small trade mark whose T and M the line pass took as one glyph): the
// pieces are read one by one and take its place when both read letters well.
class RaisedPiecesTest : public WordScriptsTest {
  protected:
    // T and M, 12 rows high, 2 columns apart.
    static std::vector<std::string> TradeMarkRows() {
        std::vector<std::string> t = {"#######", "#######"};
        std::vector<std::string> m = {"##.....##", "###...###", "####.####", "##.###.##",
                                      "##..#..##"};
        t.resize(12, "..###..");
        m.resize(12, "##.....##");
        std::vector<std::string> rows;
        for (size_t i = 0; i < t.size(); ++i) {
            rows.push_back(t[i] + ".." + m[i]);
        }
        return rows;
    }
    static constexpr int kLeft = 180;  // right after "acme"
    static constexpr int kTop = kBase - 18 - 12;
    // The features of the mark's two pieces, cut as the engine cuts them.
    static std::vector<FeatureBuf> PieceFeatures() {
        PageBuilder probe;
        RELine* l = probe.Line(probe.Block({0, 0, 500, 500}), {0, 0, 500, 500}, kHigh, kLow);
        GlyphRecord* g = probe.Glyph(probe.Word(l), kLeft, kTop, TradeMarkRows());
        GlyphRecord* pieces = nullptr;
        uint16_t n = 0;
        std::vector<FeatureBuf> out;
        EXPECT_EQ(GlyphComponentsCut(probe.page(), g, &pieces, &n), 0);
        for (GlyphRecord* p = pieces; p != nullptr; p = p->next) {
            FeatureBuf fb{};
            EXPECT_EQ(FeaturesExtract(p, 12, fb.data()) & 1, 1);
            out.push_back(fb);
        }
        return out;
    }
};

TEST_F(RaisedPiecesTest, APoorlyReadRaisedGlyphOfTwoPiecesIsReadPieceByPiece) {
    const std::vector<FeatureBuf> fb = PieceFeatures();
    ASSERT_EQ(fb.size(), 2u);
    struct Case {
        const char* name;
        uint8_t first, second;  // what the font reads the pieces as
        uint8_t score;          // the whole glyph's score
        const char* text;
    };
    const Case cases[] = {
        {"pieces read letters", 'T', 'M', 119, "acme TM^ see"},
        {"a piece read as a mark", 'T', '.', 119, "acme m^ see"},
        {"the whole read well", 'T', 'M', 40, "acme m^ see"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqdbContents db = Contents(1);
        db.fonts[0] =
            OneLeafFont({ProtoFrom(c.first, fb[0].data()), ProtoFrom(c.second, fb[1].data())});
        RecognitionContext* ctx = Open(db);
        ASSERT_NE(ctx, nullptr);
        ClassifierStateReset();
        uint16_t slot = 0;
        void* font = FontGet(1, &slot);
        ASSERT_NE(font, nullptr);
        ctx->font_slots[slot].pinned = 1;
        ctx->font_set = font;
        ctx->cur_font_slot = slot;
        RELine* line = Line({{{{'a', 20}, {'c', 20}, {'m', 20}, {'e', 20}}}, kSee});
        WordRecord* acme = line->first_word;
        GlyphRecord* mark = page_->Glyph(acme, kLeft, kTop, TradeMarkRows(), 'm', c.score);
        mark->font_id = 1;
        WordBoundsUpdate(acme);
        ASSERT_TRUE(LineBaselinesAssign(page_->page(), line));
        EXPECT_EQ(Text(line), c.text);
        ExpectPageSound(page_->page());
        FontUnlock(slot, 1);
        RecognizerClose(ctx);
        page_ = std::make_unique<PageBuilder>();
        block_ = page_->Block({100, 100, 2000, 300});
    }
}

}  // namespace
}  // namespace qel::testing
