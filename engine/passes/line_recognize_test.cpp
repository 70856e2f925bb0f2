#include "passes/line_recognize.h"

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/handle_blocks.h"
#include "classifier/line_run_test_support.h"
#include "classifier/page_records.h"
#include "passes/line_figures.h"
#include "passes/line_rounds.h"

namespace qel::testing {
namespace {

// The line pass's state as its begin leaves it, over the fixture's page.
class LinePassTest : public LineRunTest {
  protected:
    RecognitionContext* Begin(const std::vector<std::vector<VqdbPrototype>>& fonts,
                              const std::vector<TreeShape>& trees = {}) {
        if (OpenFonts(fonts, trees) == nullptr) {
            return nullptr;
        }
        votes_.assign(ctx_->set_count, 0);
        history_ = LineHistory{};
        ctx_->line_stats = reinterpret_cast<uint16_t*>(&history_);
        ctx_->font_votes = votes_.data();
        ctx_->next_block = block_;
        ctx_->first_identify = 1;
        ctx_->accept_threshold = 30 + 144;
        return ctx_;
    }
    void End() {
        if (ctx_ != nullptr) {
            ctx_->line_stats = nullptr;
            ctx_->font_votes = nullptr;
            RecognizerTablesUnlock(ctx_);
            RecognizerClose(ctx_);
            ctx_ = nullptr;
        }
        lines_.clear();
        pb_.reset();
    }
    void TearDown() override {
        End();
        LineRunTest::TearDown();
    }
    LineHistory history_{};
    std::vector<uint16_t> votes_;
};

TEST_F(LinePassTest, AGroupEndsAtFortyGlyphsAChangeOfSizeOrANarrowGap) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* a = AddLine({std::string(20, 'o'), std::string(20, 'o')});  // 40 glyphs
    RELine* b = AddLine({"oo"});
    RELine* c = AddLine({"oo"});
    RELine* d = AddLine({"oo"}, 40, 27);  // 40 against 30: more than a tenth
    RELine* e = AddLine({"oo"}, 40, 27);
    EXPECT_EQ(LineGroupEnd(a, 0), b);
    EXPECT_EQ(LineGroupEnd(a, 1), b);  // a line of 40 glyphs is a group alone
    EXPECT_EQ(LineGroupEnd(b, 1), d);
    EXPECT_EQ(LineGroupEnd(d, 1), nullptr);
    // A line much closer to its successor than the first two lines are
    // apart belongs with the successor.
    c->rect.bottom = static_cast<int16_t>(b->rect.bottom + 100);
    d->rect.bottom = static_cast<int16_t>(c->rect.bottom + 10);
    d->high_size = 30;
    e->high_size = 30;
    EXPECT_EQ(LineGroupEnd(b, 1), c);
    ctx_->blocks_joined = 1;
    EXPECT_EQ(LineGroupEnd(b, 1), nullptr);  // a sparse page is one group
}

TEST_F(LinePassTest, AGroupEndsAtABlankLine) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    // Lines 50 apart with a high size of 30: the first two are 20 apart. The
    // fourth line is moved down by `drop`; beyond twice that gap it is a
    // blank line away and starts a group of its own.
    struct Case {
        int drop;
        int first_gap;  // added to the second line's bottom (and those after)
        bool split;
    };
    const Case cases[] = {
        {30, 0, true},     // gap 50 against 20
        {20, 0, false},    // gap 40: not more than twice
        {30, -30, false},  // no gap between the first two lines: no reference
    };
    for (const Case& c : cases) {
        lines_.clear();
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 30000, 30000});
        RELine* a = AddLine({"oo"});
        RELine* b = AddLine({"oo"});
        RELine* d = AddLine({"oo"});
        RELine* e = AddLine({"oo"});
        RELine* f = AddLine({"oo"});
        for (RELine* l : {b, d, e, f}) {
            l->rect.bottom = static_cast<int16_t>(l->rect.bottom + c.first_gap);
        }
        for (RELine* l : {e, f}) {
            l->rect.bottom = static_cast<int16_t>(l->rect.bottom + c.drop);
        }
        EXPECT_EQ(LineGroupEnd(a, 1), c.split ? e : nullptr) << c.drop << " " << c.first_gap;
    }
}

TEST_F(LinePassTest, SmallLinesAreDroppedBelowTheirQualityThresholds) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    struct Case {
        uint32_t quality;
        uint8_t high;
        bool drop;
    };
    RELine* line = AddLine({"oo"});
    for (Case c : {Case{749, 13, true}, Case{750, 13, false}, Case{549, 15, true},
                   Case{550, 15, false}, Case{100, 16, false}}) {
        line->high_size = c.high;
        EXPECT_EQ(SizeDropRule(c.quality, line), c.drop) << c.quality << " " << int{c.high};
    }
    line->high_size = 13;
    block_->flags = kBlockKeepLines;
    EXPECT_FALSE(SizeDropRule(100, line));
    block_->flags = 0;
    line->first_word->flags = kWordDottedLeader;
    EXPECT_FALSE(SizeDropRule(100, line));
}

TEST_F(LinePassTest, ALineBelowADroppedSmallLineIsDroppedWithoutIdentification) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* a = AddLine({"oo"}, 31, 20);
    RELine* b = AddLine({"oo"}, 33, 20);
    ctx_->dropped_lines = 1;
    ctx_->dropped_line_size = 30;
    RELine* end = nullptr;
    EXPECT_EQ(LineGroupNext(pb_->page(), a, &end), 0);  // 31 < 30 + 2
    EXPECT_EQ(end, b);
    EXPECT_EQ(a->first_word, nullptr);
    EXPECT_EQ(ctx_->dropped_lines, 2);
    EXPECT_EQ(ctx_->dropped_line_size, 31);
    ctx_->cur_font_id = 1;
    EXPECT_EQ(LineGroupNext(pb_->page(), b, &end), 0);  // 33 is not: kept, font known
    EXPECT_NE(b->first_word, nullptr);
    EXPECT_EQ(ctx_->class_font_map, nullptr);
}

TEST_F(LinePassTest, AGoodLineIsReadOnceAndRecorded) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"ooo", "oo"});
    line->font_id = 0;
    ctx_->cur_font_id = 1;
    EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
    EXPECT_EQ(line->font_id, 1);
    EXPECT_EQ(line->mean_score, 8);
    for (GlyphRecord* g : Glyphs(line)) {
        EXPECT_EQ(GlyphCode(g), 'o');
        EXPECT_EQ(g->font_id, 1);
    }
    EXPECT_EQ(history_.count, 1);
    EXPECT_EQ(history_.mean_score[0], 8);
    EXPECT_EQ(history_.reject_percent[0], 0);
    EXPECT_EQ(votes_[1], 5);
    EXPECT_EQ(line->first_word->size, 0);
}

TEST_F(LinePassTest, EveryGlyphOfALongWordIsReadAtItsOwnWidth) {
    // The first round sums the words' size ratios; the classifier must never
    // take a half-gathered sum for the word's width scale, or the third glyph
    // of a word on would be read two, three, ... times as wide as it is.
    ASSERT_NE(Begin({{ShapeProto('n', 'n', 2)}}), nullptr);
    RELine* line = AddLine({"nnnnnnnn", "nn"});
    ctx_->cur_font_id = 1;
    WorkBlock buffer(kGroupBufferBytes);
    StoredRejects stored;
    stored.buffer = buffer.as<uint8_t>();
    int worst = 0;
    ASSERT_EQ(FirstRound(pb_->page(), line, line->next, &stored, &worst), 0);
    std::vector<GlyphRecord*> glyphs = Glyphs(line);
    ASSERT_EQ(glyphs.size(), 10u);
    for (GlyphRecord* g : glyphs) {
        EXPECT_EQ(GlyphCode(g), 'n');
        EXPECT_EQ(g->score, glyphs[0]->score);
    }
    EXPECT_EQ(stored.count, 0);
    // The sums reach the words whole: eight and two glyphs of one ratio.
    WordRecord* first = line->first_word;
    WordRecord* second = first->next;
    EXPECT_EQ(first->size, 8);
    EXPECT_EQ(second->size, 2);
    EXPECT_GT(second->width_scale, 0);
    EXPECT_EQ(first->width_scale, 4 * second->width_scale);
    EXPECT_EQ(first->join_kind, 4 * second->join_kind);
}

TEST_F(LinePassTest, ARejectNeverKeepsItsStoredSlotAsAScore) {
    // The font reads rings only: the u's stay rejects through both rounds.
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"ouou", "uo"});
    ctx_->cur_font_id = 1;
    ctx_->degraded = 1;  // so that no rule takes the line away
    EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
    int rejects = 0;
    for (GlyphRecord* g : Glyphs(line)) {
        if (GlyphCode(g) == kCodeReject) {
            ++rejects;
            EXPECT_EQ(g->score, 255);
        }
    }
    EXPECT_EQ(rejects, 3);
    EXPECT_TRUE((line->first_word->flags & kWordHoldsReject) != 0);
    ExpectPageSound(pb_->page());
}

// Prototypes whose feature terms are derived features 85-164, which a
// search computes into the feature buffer right behind the vector.
std::vector<VqdbPrototype> DerivedProtos(char shape, uint8_t code, int mismatch) {
    FeatureBuf fb = ShapeFeatures(shape);
    DerivedFeaturesCompute(fb.data());
    std::vector<VqdbPrototype> out;
    for (uint16_t first = 85; first < 165; first = static_cast<uint16_t>(first + 16)) {
        VqdbPrototype p = ShapeProto(shape, code, mismatch);
        p.features.clear();
        p.expected.clear();
        p.tolerances.clear();
        for (uint16_t f = first; f < first + 16; ++f) {
            p.features.push_back(f);
            p.expected.push_back(fb[f - 1u]);
            p.tolerances.push_back(10);
        }
        out.push_back(p);
    }
    return out;
}

TEST_F(LinePassTest, StoredRejectVectorsAreReadAgainIntactByTheLinkedFont) {
    // The group's font reads T's only; its linked font reads the u's, from
    // the vectors the first round kept for them.
    ASSERT_NE(Begin({DerivedProtos('T', 'T', 2), DerivedProtos('u', 'u', 0)}), nullptr);
    uint16_t slot = PinFont(1);
    PinFont(2);
    ctx_->font_slots[slot].links[0] = 2;
    ctx_->degraded = 1;
    RELine* line = AddLine({"uuuuuuuu", "Tuuuuuuu"});
    ctx_->cur_font_id = 1;
    EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
    std::string read;
    for (GlyphRecord* g : Glyphs(line)) {
        read += static_cast<char>(GlyphCode(g));
        if (GlyphCode(g) == 'u') {
            EXPECT_EQ(g->font_id, 2);
            EXPECT_EQ(g->score, 0);  // its own vector, whole
        }
    }
    EXPECT_EQ(read, "uuuuuuuuTuuuuuuu");
}

TEST_F(LinePassTest, AGroupItsKeptFontReadsPoorlyTakesABetterFontEvenWhenTheTwoAreLinked) {
    // The block's font 1 (a heading's bold, say) reads the group's rings
    // poorly; font 2, linked to it, reads them well. The fresh identification
    // finds font 2, and the group and the block go on in it.
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 14)}, {ShapeProto('o', 'o', 0)}},
                    {{'o', 'o', {{2, 0}, {1, 12}}}}),
              nullptr);
    uint16_t slot = PinFont(1, 50);
    PinFont(2, 10);
    ctx_->font_slots[slot].links[0] = 2;
    ctx_->first_identify = 0;
    RELine* line = AddLine({"ooooo", "ooooo", "ooooo", "ooooo"});
    line->font_id = 0;
    ctx_->cur_font_id = 1;
    EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
    EXPECT_EQ(line->font_id, 2);
    EXPECT_EQ(ctx_->cur_font_id, 2);
    for (GlyphRecord* g : Glyphs(line)) {
        EXPECT_EQ(GlyphCode(g), 'o');
        EXPECT_EQ(g->font_id, 2);
    }
}

TEST_F(LinePassTest, AGroupReadFarWorseThanThePagesLinesIsCheckedForAnotherStyle) {
    // The block's font 1 reads every ring with no reject: at a mean of about
    // 44 (under the poor-font mark), about 28 (under the good marks, so the
    // group would leave early) or about 16. All are far worse than the page's
    // recent lines when they read at 5, and font 2 reads the rings well and
    // takes the group; a history close to the group's mean keeps font 1.
    // Font 2 reading the rings at about 8 adds hardly more to its quality
    // than the kept font's 28: halving the mean is enough; at about 16 it
    // is not.
    struct Case {
        uint8_t kept_distance;
        uint8_t other_distance;
        uint16_t history_mean;
        uint16_t expected;
    };
    for (Case c : {Case{11, 0, 5, 2}, Case{11, 0, 30, 1}, Case{7, 0, 5, 2}, Case{7, 0, 20, 1},
                   Case{4, 0, 5, 2}, Case{4, 0, 10, 1}, Case{7, 2, 5, 2}, Case{7, 4, 5, 1}}) {
        SCOPED_TRACE(::testing::Message() << int{c.kept_distance} << " " << int{c.other_distance}
                                          << " " << c.history_mean);
        ASSERT_NE(Begin({{ShapeProto('o', 'o', c.kept_distance)},
                         {ShapeProto('o', 'o', c.other_distance)}},
                        {{'o', 'o', {{2, c.other_distance}, {1, c.kept_distance}}}}),
                  nullptr);
        PinFont(1, 50);
        PinFont(2, 10);
        ctx_->first_identify = 0;
        history_.count = 1;
        history_.mean_score[0] = c.history_mean;
        RELine* line = AddLine({"ooooo", "ooooo", "ooooo", "ooooo"});
        line->font_id = 0;
        ctx_->cur_font_id = 1;
        EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
        EXPECT_EQ(line->font_id, c.expected);
        EXPECT_EQ(ctx_->cur_font_id, c.expected);
        End();
    }
}

TEST_F(LinePassTest, AGroupWhosePitchDisagreesWithItsKeptFontIsIdentifiedAfresh) {
    // Font 2 is a proportional face and font 3 a typewriter face. The kept
    // font reads the rings passably, the other well; the group's lines say
    // whether they were measured fixed pitch. The other font is taken only
    // when the kept one disagrees with the lines on pitch.
    struct Case {
        uint16_t kept;
        bool fixed;
        uint16_t expected;
    };
    for (Case c : {Case{3, false, 2}, Case{3, true, 3}, Case{2, true, 3}, Case{2, false, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.kept << (c.fixed ? " fixed" : " proportional"));
        uint16_t other = c.kept == 3 ? 2 : 3;
        std::vector<std::vector<VqdbPrototype>> fonts = {{ShapeProto('o', 'o', 14)},
                                                         {ShapeProto('o', 'o', 0)},
                                                         {ShapeProto('o', 'o', 0)}};
        fonts[c.kept - 1] = {ShapeProto('o', 'o', 6)};
        ASSERT_NE(Begin(fonts, {{'o', 'o', {{other, 0}, {c.kept, 12}}}}), nullptr);
        PinFont(c.kept, 50);
        PinFont(other, 10);
        ctx_->first_identify = 0;
        RELine* line = AddLine({"ooooo", "ooooo", "ooooo", "ooooo"});
        line->font_id = 0;
        line->flags = c.fixed ? kLineFixedPitch : 0;
        ctx_->cur_font_id = c.kept;
        EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
        EXPECT_EQ(line->font_id, c.expected);
        EXPECT_EQ(ctx_->cur_font_id, c.expected);
        End();
    }
}

TEST_F(LinePassTest, AStyleDoubtHiddenByTheLinkedFontsRereadingIsStillChecked) {
    // The block's font 1 (a bold header row's) reads the rows' rings at about
    // 20 and their n's at about 100; the second round hands the n's to its
    // linked font 2, which brings the group's mean under the doubt mark. The
    // first reading was far worse than the page's lines (at 5), and font 2
    // reads the whole group well: the group goes on in font 2.
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 5), ShapeProto('n', 'n', 26)},
                     {ShapeProto('o', 'o', 0), ShapeProto('n', 'n', 0)}},
                    {{'o', 'o', {{2, 0}, {1, 5}}}, {'n', 'n', {{2, 0}, {1, 26}}}}),
              nullptr);
    uint16_t slot = PinFont(1, 50);
    PinFont(2, 10);
    ctx_->font_slots[slot].links[0] = 2;
    ctx_->first_identify = 0;
    history_.count = 1;
    history_.mean_score[0] = 5;
    RELine* line = AddLine({"oooon", "oooon", "oooon", "oooon"});
    line->font_id = 0;
    ctx_->cur_font_id = 1;
    EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
    EXPECT_EQ(line->font_id, 2);
    EXPECT_EQ(ctx_->cur_font_id, 2);
    for (GlyphRecord* g : Glyphs(line)) {
        EXPECT_EQ(g->font_id, 2) << GlyphCode(g);
    }
}

TEST_F(LinePassTest, FiguresAreReadWithThePageFontThatReadsThemBest) {
    // The block's font 1 takes the rings for '8' at about 40, reads the u's
    // as '4' and the L's as 'L' poorly; its linked font 3 reads the L's
    // as '7'. Font 2, met
    // on the page but neither kept nor linked, reads the rings as '3'. A word
    // of figures takes font 2's digit where it reads at less than three
    // quarters of the kept score, also when it became a figure only in the
    // second round; a word with a letter in it, a lone figure, or a reading
    // not clearly better keeps font 1's.
    struct Case {
        int other_mismatch;
        std::string word;
        uint8_t ring;
    };
    for (Case c : {Case{1, "oou", '3'}, Case{0, "uo", '3'}, Case{6, "oou", '3'},
                   Case{8, "oou", '8'}, Case{1, "ooL", '3'}, Case{1, "oon", '8'},
                   Case{1, "o", '8'}}) {
        SCOPED_TRACE(::testing::Message() << c.other_mismatch << " " << c.word);
        ASSERT_NE(Begin({{ShapeProto('o', '8', 10), ShapeProto('u', '4', 0), ShapeProto('n', 'n', 0),
                          ShapeProto('L', 'L', 40)},
                         {ShapeProto('o', '3', c.other_mismatch)},
                         {ShapeProto('L', '7', 0)}}),
                  nullptr);
        uint16_t kept = PinFont(1, 50);
        ctx_->font_slots[kept].links[0] = 3;
        uint16_t other = 0;
        ASSERT_NE(FontGet(2, &other), nullptr);
        FontUnlock(other, 2);
        ctx_->first_identify = 0;
        RELine* line = AddLine({c.word, "uu"});
        line->font_id = 0;
        ctx_->cur_font_id = 1;
        EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
        EXPECT_EQ(line->font_id, 1);
        GlyphRecord* g = line->first_word->first_glyph;
        for (char shape : c.word) {
            ASSERT_NE(g, nullptr);
            uint8_t code = GlyphCode(g) == kCodeSeeAlternates
                               ? GlyphAltCode(pb_->page()->alt_pool, g)
                               : GlyphCode(g);
            if (shape == 'o') {
                EXPECT_EQ(code, c.ring);
                EXPECT_EQ(g->font_id, c.ring == '3' ? 2 : 1);
            } else if (shape == 'L') {
                EXPECT_EQ(code, '7');
            } else {
                EXPECT_EQ(g->font_id, 1);
            }
            g = g->next;
        }
        for (GlyphRecord* u = line->first_word->next->first_glyph; u != nullptr; u = u->next) {
            EXPECT_EQ(GlyphCode(u), '4');
        }
        End();
    }
}

TEST_F(LinePassTest, FiguresAreReadAgainWithTheFontsMetLaterOnThePage) {
    // The first line is read while font 1 is the only font the page has
    // met: its rings stay '8', its n's 'e' and its T is left unread. Font 2,
    // met later, reads the rings as '3', the T as '7' and the n's as '4', and
    // the page's figures are read again once all its lines are, their unread
    // glyphs with them and a single letter among more digits; a word of as
    // many letters as digits is no figure.
    ASSERT_NE(Begin({{ShapeProto('o', '8', 10), ShapeProto('u', '4', 0), ShapeProto('n', 'e', 10)},
                     {ShapeProto('o', '3', 1), ShapeProto('T', '7', 0), ShapeProto('n', '4', 0)}}),
              nullptr);
    PinFont(1, 50);
    ctx_->first_identify = 0;
    RELine* line = AddLine({"oouTn", "nnuu"});
    line->font_id = 0;
    ctx_->cur_font_id = 1;
    EXPECT_EQ(LineRecognize(pb_->page(), line, line->next, 0), 0);
    EXPECT_EQ(GlyphCode(line->first_word->first_glyph), '8');
    EXPECT_EQ(GlyphCode(line->first_word->first_glyph->next->next->next), kCodeReject);
    EXPECT_EQ(PageFiguresReread(pb_->page()), 0);
    uint16_t other = 0;
    ASSERT_NE(FontGet(2, &other), nullptr);
    FontUnlock(other, 2);
    EXPECT_EQ(PageFiguresReread(pb_->page()), 1);
    std::string read;
    for (GlyphRecord* g = line->first_word->first_glyph; g != nullptr; g = g->next) {
        read += static_cast<char>(GlyphCode(g) == kCodeSeeAlternates
                                      ? GlyphAltCode(pb_->page()->alt_pool, g)
                                      : GlyphCode(g));
    }
    EXPECT_EQ(read, "33474");
    EXPECT_EQ(PageFiguresReread(pb_->page()), 0) << "nothing better is left";
    read.clear();
    for (GlyphRecord* g = line->first_word->next->first_glyph; g != nullptr; g = g->next) {
        read += static_cast<char>(GlyphCode(g) == kCodeSeeAlternates
                                      ? GlyphAltCode(pb_->page()->alt_pool, g)
                                      : GlyphCode(g));
    }
    EXPECT_EQ(read, "ee44");
}

TEST_F(LinePassTest, FigureLettersAreReadAgainAsDigits) {
    // The page's font reads the ring as '3', the u as '4', the n as '7' and
    // the H as '8', each at about 8. Each word is given its readings (a
    // letter read at its score, a digit at 20, a sign at 0) and the page's
    // figures are read again.
    struct Case {
        const char* shapes;
        const char* read;
        int letter_score;
        const char* want;
    };
    const Case cases[] = {
        // Letters among a figure's digits take the digit reading though
        // they read better as letters.
        {"uoouu", "4SS44", 5, "43344"},
        {"uonuu", "4Sa44", 5, "43744"},
        // A number sign and a closing semicolon stand around a figure.
        {"HuouH", "#4S4;", 5, "#434;"},
        // A leading small letter is a digit too; a leading capital only
        // when the digit reads it better.
        {"ouu", "s44", 5, "344"},
        {"Huu", "B44", 5, "B44"},
        {"Huu", "B44", 40, "844"},
        // A letter leading a code stays.
        {"HHuu", "B-44", 40, "B-44"},
        // Rounds and stems are left to the word's own fixes.
        {"uou", "4O4", 5, "4O4"},
        // A closing letter may be a mark: it needs the digit's margin.
        {"uuo", "44g", 5, "44g"},
        {"uuo", "44g", 40, "443"},
        // As many letters as digits is no figure.
        {"uoo", "4SS", 5, "4SS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        ASSERT_NE(Begin({{ShapeProto('o', '3', 2), ShapeProto('u', '4', 2), ShapeProto('n', '7', 2),
                          ShapeProto('H', '8', 2)}}),
                  nullptr);
        PinFont(1, 50);
        RELine* line = AddLine({c.shapes});
        int i = 0;
        for (GlyphRecord* g = line->first_word->first_glyph; g != nullptr; g = g->next, ++i) {
            auto code = static_cast<uint8_t>(c.read[i]);
            g->code = code;
            g->score = static_cast<uint8_t>(
                CodeIsDigit(code) ? 20 : CodeIsLetter(code) ? c.letter_score : 0);
        }
        PageFiguresReread(pb_->page());
        std::string read;
        for (GlyphRecord* g = line->first_word->first_glyph; g != nullptr; g = g->next) {
            read += static_cast<char>(GlyphCode(g) == kCodeSeeAlternates
                                          ? GlyphAltCode(pb_->page()->alt_pool, g)
                                          : GlyphCode(g));
        }
        EXPECT_EQ(read, c.want);
        End();
    }
}

TEST_F(LinePassTest, AnUnreadGlyphTwiceAFiguresWidthIsReadAsTwoDigits) {
    // Two shapes run together at their feet into one unread glyph of a
    // figure whose other digits are read '4'. The page's font reads the u
    // as '4' and nothing as the T.
    auto pair = [](char a, char b) {
        std::vector<std::string> rows;
        for (size_t r = 0; r < 30; ++r) {
            rows.push_back(ShapeRows(a)[r] + (r >= 28 ? "#" : ".") + ShapeRows(b)[r]);
        }
        return rows;
    };
    struct Case {
        char a, b;
        const char* read;  // the other glyphs' readings, the pair's place '~'
        const char* want;
    };
    const Case cases[] = {
        {'u', 'u', "44~", "4444"},
        {'u', 'u', "4~.4", "444.4"},
        // One digit makes a figure with a sign beside it.
        {'u', 'u', "~.4", "44.4"},
        {'u', 'u', "4~", "4~"},
        // Halves that read no digit leave the glyph as it was.
        {'T', 'T', "44~", "44~"},
        // Nor is one cut in a word that is no figure.
        {'u', 'u', "ab~", "ab~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        ASSERT_NE(Begin({{ShapeProto('u', '4', 2), ShapeProto('H', '8', 2)}}), nullptr);
        PinFont(1, 50);
        RELine* line = AddLine({""});
        WordRecord* w = line->first_word;
        int x = 0;
        for (const char* r = c.read; *r != 0; ++r) {
            GlyphRecord* g = *r == '~' ? pb_->Glyph(w, x, 0, pair(c.a, c.b))
                                       : pb_->Glyph(w, x, 0, ShapeRows('u'));
            g->code = *r == '~' ? kCodeReject : static_cast<uint8_t>(*r);
            g->score = *r == '~' ? 255 : 20;
            x = g->rect.right + 8;
        }
        PageFiguresReread(pb_->page());
        ExpectPageSound(pb_->page());
        std::string read;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            uint8_t code = GlyphCode(g) == kCodeSeeAlternates
                               ? GlyphAltCode(pb_->page()->alt_pool, g)
                               : GlyphCode(g);
            read += code == kCodeReject ? '~' : static_cast<char>(code);
        }
        EXPECT_EQ(read, c.want);
        EXPECT_EQ(w->glyph_count, read.size());
        End();
    }
}

TEST_F(LinePassTest, AGroupOfRejectsOnLowLinesCountsNothing) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* low = AddLine({"uu"}, 19, 12);
    RELine* high = AddLine({"uu"}, 20, 12);
    for (GlyphRecord* g : Glyphs(low)) {
        g->code = kCodeReject;
    }
    GroupFigures f = GroupStatistics(low, high, 2);
    EXPECT_EQ(f.g, 0);
    EXPECT_EQ(f.r, 0);
    EXPECT_EQ(f.s, 96);
    EXPECT_EQ(low->mean_score, 96);
    f = GroupStatistics(high, nullptr, 2);
    EXPECT_EQ(f.g, 2);  // 20 high: counted without a reading
    EXPECT_EQ(f.r, 2);
}

TEST_F(LinePassTest, NoiseLeavesItsWordAndEmptyWordsLeaveTheLine) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"oo", "o", "oo"});
    std::vector<GlyphRecord*> g = Glyphs(line);
    for (GlyphRecord* x : g) {
        x->code = 'o';
        x->score = 10;
        x->extra = 40;
    }
    g[2]->code = kCodeNoise;
    g[1]->extra = 0;  // no ink figure: not in the mean
    g[0]->extra = 50;
    GroupFigures f = GroupStatistics(line, nullptr, 2);
    EXPECT_EQ(line->word_count, 2);
    EXPECT_EQ(f.g, 4);
    EXPECT_EQ(line->first_word->ink_density, 50);
    ExpectPageSound(pb_->page());
}

TEST_F(LinePassTest, SizeClustersScaleTheWordsThatStandOut) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"o", "o", "o", "o"});
    std::vector<WordRecord*> w;
    for (WordRecord* x = line->first_word; x != nullptr; x = x->next) {
        w.push_back(x);
        x->high_size = 0;
        x->blanks_before = 1;
    }
    w[0]->join_kind = 100;
    w[1]->join_kind = 104;  // one cluster of 102
    w[2]->join_kind = 130;  // a cluster of its own
    w[3]->join_kind = 0;    // none: copies its predecessor
    GroupSizeClusters(line, nullptr, kHeightTolerance);
    GroupSizesFinish(line, nullptr);
    EXPECT_EQ(w[0]->join_kind, 102);
    EXPECT_EQ(w[1]->join_kind, 102);
    EXPECT_EQ(w[0]->size, 0);
    EXPECT_EQ(w[2]->join_kind, 130);
    EXPECT_EQ(w[2]->size, 1);
    EXPECT_EQ(w[2]->high_size, 30 * 130 / 100);
    EXPECT_EQ(w[3]->join_kind, 130);
    EXPECT_EQ(w[3]->high_size, 39);
}

TEST_F(LinePassTest, HistoryWithoutMeansIsNoHistory) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    history_.count = 3;  // three entries, every mean 0
    EXPECT_FALSE(LineHistoryFigures().any);
    EXPECT_EQ(LineHistoryMean(), 30);
    LineHistoryRecord({40, 5, 0, 50, 10});
    HistoryFigures h = LineHistoryFigures();
    EXPECT_TRUE(h.any);
    EXPECT_EQ(h.mean_s, 40);
    EXPECT_EQ(h.mean_o, 10);
    EXPECT_EQ(h.max_r, 20);
    EXPECT_EQ(LineHistoryMean(), 40);
}

// A history of fair lines for the text rule's cases.
HistoryFigures TextRuleHistory() {
    HistoryFigures h;
    h.any = true;
    h.mean_s = 30;
    h.max_s = 40;
    h.mean_o = 5;
    h.max_o = 10;
    h.mean_r = 2;
    h.max_r = 5;
    return h;
}

TEST_F(LinePassTest, TheTextRule) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"o"});
    HistoryFigures none;
    const HistoryFigures h = TextRuleHistory();
    struct Case {
        const char* name;
        int s, o, r;
        bool history;
        bool text;
    };
    for (Case c : {Case{"clean", 23, 19, 0, true, true}, Case{"96", 96, 0, 0, false, false},
                   Case{"no history, fair", 50, 0, 15, false, true},
                   Case{"no history, poor", 50, 0, 17, false, false},
                   Case{"half in other fonts", 30, 51, 0, true, false},
                   Case{"all rejects", 30, 0, 100, true, false},
                   Case{"like the history", 35, 5, 2, true, true},
                   Case{"much worse scores", 70, 5, 2, true, false}}) {
        EXPECT_EQ(TextRule(c.s, c.o, c.r, c.history ? h : none, line), c.text) << c.name;
    }
    // Confirmed fonts make a doubtful line text before the late rules.
    ctx_->font_confirm_run = 3;
    EXPECT_TRUE(TextRule(35, 11, 6, h, line));
    ctx_->font_confirm_run = 0;
    EXPECT_FALSE(TextRule(35, 11, 6, h, line));
}

TEST_F(LinePassTest, TheTextRuleInDegradedQuality) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"o"});
    const HistoryFigures h = TextRuleHistory();
    // (35, 11, 6) passes the early rules and fails the late ones; (70, 5, 2)
    // fails the early ones.
    struct Case {
        const char* name;
        int s, o, r;
        uint16_t confirm_run, doubtful, quality_count;
        uint32_t quality_sum;
        bool text_letter, text_degraded;
    };
    for (Case c : {Case{"plain", 35, 11, 6, 0, 0, 0, 0, false, false},
                   Case{"confirmed fonts", 35, 11, 6, 3, 0, 0, 0, true, true},
                   Case{"doubtful block", 35, 11, 6, 0, 1, 0, 0, true, false},
                   Case{"poor doubtful block", 70, 5, 2, 0, 1, 4, 4 * 600, true, true},
                   Case{"fair doubtful block", 70, 5, 2, 0, 1, 4, 4 * 700, false, false},
                   Case{"few groups", 70, 5, 2, 0, 1, 3, 3 * 600, false, false}}) {
        ctx_->font_confirm_run = c.confirm_run;
        ctx_->block_doubtful = c.doubtful;
        ctx_->block_quality_count = c.quality_count;
        ctx_->block_quality_sum = c.quality_sum;
        ctx_->degraded = 0;
        EXPECT_EQ(TextRule(c.s, c.o, c.r, h, line), c.text_letter) << c.name << ", letter";
        ctx_->degraded = 1;
        EXPECT_EQ(TextRule(c.s, c.o, c.r, h, line), c.text_degraded) << c.name << ", degraded";
    }
    ctx_->degraded = 0;
}

TEST_F(LinePassTest, NotTextRuleOnRejectsPunctuationAndBars) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"ooooo", "ooooo"});
    std::vector<GlyphRecord*> g = Glyphs(line);
    auto codes = [&](const std::string& s) {
        for (size_t i = 0; i < g.size(); ++i) {
            g[i]->code = static_cast<uint8_t>(s[i]);
        }
    };
    codes("...,,abcde");
    EXPECT_FALSE(NotTextRule(pb_->page()->alt_pool, line, nullptr));  // 5 of 10
    codes("...,,;:-ab");
    EXPECT_FALSE(NotTextRule(pb_->page()->alt_pool, line, nullptr));  // 8 is not above 8
    codes("...,,;:-_b");
    EXPECT_TRUE(NotTextRule(pb_->page()->alt_pool, line, nullptr));
    codes("\x7f\x7f\x7f\x7f\x7f\x7flllI");
    EXPECT_TRUE(NotTextRule(pb_->page()->alt_pool, line, nullptr));  // 6 rejects, 10 of 10
    line->first_word->flags = kWordDottedLeader;  // fewer than 9 glyphs: still counted
    EXPECT_TRUE(NotTextRule(pb_->page()->alt_pool, line, nullptr));
}

// Close-set print runs a word's letters, or a whole line's, into glyphs the
// classifier rejects; such a line is still text. A reject counts as letters
// run together when it stands at the line's letter height and is at least
// twice as wide as high; specks, rules and tall bars stay rejects.
TEST_F(LinePassTest, NotTextRuleTakesRejectsOfLettersRunTogetherForText) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    struct Case {
        const char* name;
        int width;
        int height;  // against the line's 30 pixels
        bool run_together;
    };
    const Case cases[] = {
        {"a word of four letters", 96, 30, true},
        {"two x-height letters", 40, 20, true},
        {"just twice as wide", 60, 30, true},
        {"a letter and a half", 45, 30, false},
        {"a thin rule", 120, 4, false},
        {"a speck", 6, 6, false},
        {"a run twice the line's height", 200, 61, false},
        {"a tall bar", 10, 44, false},
    };
    for (const Case& c : cases) {
        RELine* line = AddLine({});
        for (int k = 0; k < 5; ++k) {
            WordRecord* w = pb_->Word(line);
            GlyphRecord* g = pb_->Glyph(w, k * (c.width + 40), line->rect.top,
                                        std::vector<std::string>(c.height, std::string(c.width, '#')));
            g->code = kCodeReject;
            EXPECT_EQ(RejectOfLettersRunTogether(line, g), c.run_together) << c.name;
        }
        EXPECT_EQ(NotTextRule(pb_->page()->alt_pool, line, nullptr), !c.run_together) << c.name;
    }
}

TEST_F(LinePassTest, TheGapThresholdAndItsParts) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"oo", "oo", "oo", "oo"});
    std::vector<int> gaps = {0, 1, 9, 1};
    int i = 0;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        w->blanks_before = static_cast<uint8_t>(gaps[static_cast<size_t>(i++)]);
    }
    // M = 9, m = 11 / 4 = 2: (9 + 1 + 2) / 2 = 6.
    EXPECT_EQ(LineGapThreshold(line), 6);
    RELine* empty = AddLine({});
    EXPECT_EQ(LineGapThreshold(empty), 2);
}

TEST_F(LinePassTest, TheFontOfAFixedPitchLineIsItsOwnNotItsPitch) {
    // A ring font and its tree: the line is identified as font 1.
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}, {{'o', 'o', {{1, 0}}}}), nullptr);
    RELine* line = AddLine({"ooooo", "ooooo", "ooooo"});
    line->pitch = 3;  // segmentation's pitch: a font id of this database too
    ctx_->first_identify = 0;
    ctx_->cur_font_id = 0;
    RELine* end = nullptr;
    EXPECT_EQ(LineGroupNext(pb_->page(), line, &end), 2);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(ctx_->cur_font_id, 1);
    EXPECT_EQ(LineRecognize(pb_->page(), line, end, 2), 0);
    EXPECT_EQ(line->font_id, 1);
    EXPECT_EQ(GlyphCode(line->first_word->first_glyph), 'o');
}

TEST_F(LinePassTest, ABlocksFirstGroupOfFewGlyphsWithoutAFontIsLeftToTheCaller) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);  // no tree votes for anything
    RELine* line = AddLine({"ooo"});
    EXPECT_EQ(BlockFirstGroupIdentify(pb_->page(), line, nullptr), 0);
    EXPECT_NE(line->first_word, nullptr);
    EXPECT_EQ(ctx_->first_identify, 1);
}

TEST_F(LinePassTest, ABlocksFirstGroupIsIdentifiedAndRead) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}, {{'o', 'o', {{1, 0}}}}), nullptr);
    RELine* a = AddLine({"ooooo", "ooooo"});
    RELine* b = AddLine({"ooooo", "ooooo"});
    EXPECT_EQ(BlockFirstGroupIdentify(pb_->page(), a, nullptr), 1);
    EXPECT_EQ(ctx_->first_identify, 0);
    EXPECT_EQ(ctx_->cur_font_id, 1);
    EXPECT_EQ(a->font_id, 1);
    EXPECT_EQ(b->font_id, 1);
    EXPECT_EQ(ctx_->block_quality_count, 1);
    EXPECT_EQ(ctx_->accept_threshold, 8 + 144);  // the run's mean
    for (GlyphRecord* g : Glyphs(a)) {
        EXPECT_EQ(GlyphCode(g), 'o');
    }
    EXPECT_EQ(history_.count, 1);
    uint16_t slot = FontSlotFind(1);
    ASSERT_NE(slot, 0);
    EXPECT_EQ(ctx_->font_slots[slot].pinned, 1);
    FontVotesApply(votes_.data());
    EXPECT_EQ(ctx_->font_slots[slot].score, 20);
}

TEST_F(LinePassTest, RejectsAreCutIntoTheirPieces) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}}), nullptr);
    RELine* line = AddLine({"o"});
    WordRecord* w = line->first_word;
    // Two bars side by side in one glyph record.
    pb_->Glyph(w, 100, 0, std::vector<std::string>(30, "####......####"));
    GlyphRecord* pair = w->first_glyph->next;
    pair->code = kCodeReject;
    w->first_glyph->code = 'o';
    RejectsSplit(pb_->page(), line, nullptr);
    EXPECT_EQ(w->glyph_count, 3);
    ExpectPageSound(pb_->page());
    for (GlyphRecord* g = w->first_glyph->next; g != nullptr; g = g->next) {
        EXPECT_EQ(GlyphCode(g), kCodeReject);
        EXPECT_EQ(g->score, 255);
    }
    // Pieces of a split are not cut again, nor the glyph after one.
    RejectsSplit(pb_->page(), line, nullptr);
    EXPECT_EQ(w->glyph_count, 3);
}

TEST_F(LinePassTest, AllocationFailuresWhileReadingABlockLeakNothing) {
    ASSERT_NE(Begin({{ShapeProto('o', 'o', 2)}, {ShapeProto('u', 'u', 3)}},
                    {{'o', 'o', {{1, 0}}}, {'u', 'u', {{2, 0}}}}),
              nullptr);
    auto build = [&]() {
        lines_.clear();
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 30000, 30000});
        ctx_->next_block = block_;
        AddLine({"ooooo", "ooooo"});
        AddLine({"ouuuo", "uuuuu"});
        AddLine({"oo", "uu"});
    };
    auto run = [&]() {
        ctx_->first_identify = 1;
        ctx_->cur_font_id = 0;
        ctx_->prev_group = nullptr;
        RELine* first = block_->first_line;
        RELine* end = LineGroupEnd(first, 1);
        BlockFirstGroupIdentify(pb_->page(), first, end);
        ctx_->prev_group = first;
        for (RELine* next = end; next != nullptr;) {
            RELine* group_end = nullptr;
            uint16_t mode = LineGroupNext(pb_->page(), next, &group_end);
            if (static_cast<int16_t>(ctx_->cur_font_id) >= 0 && next->first_word != nullptr) {
                Status st = LineRecognize(pb_->page(), next, group_end, mode);
                EXPECT_TRUE(st == 0 || st == kLineFontUnavailable);
            }
            ctx_->prev_group = next;
            next = group_end;
        }
    };
    build();
    MemFailAfterSet(0);
    uint32_t before = MemRequestCountGet();
    run();
    uint32_t requests = MemRequestCountGet() - before;
    ASSERT_GT(requests, 5u);
    for (uint32_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        build();
        for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
            if (ctx_->font_slots[i].font_id != 0) {
                FontSlotFree(&ctx_->font_slots[i]);
            }
        }
        int handles = Live().handles;
        MemFailAfterSet(n);
        run();
        MemFailAfterSet(0);
        EXPECT_EQ(Live().handles, handles);
        EXPECT_EQ(ctx_->class_font_map, nullptr);
        EXPECT_EQ(ctx_->font_set, nullptr);
        EXPECT_EQ(ctx_->linked_font_blocks, nullptr);
        ExpectPageSound(pb_->page());
    }
}

}  // namespace
}  // namespace qel::testing
