// Word recognition as far as it is built: a reject of a mark's proportions
// is read against the symbol set; other glyphs and unsure readings stay.
#include "passes/pass_steps.h"

#include <gtest/gtest.h>

#include <memory>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/classifier_test_support.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/word_seg_entries.h"

namespace qel::testing {
namespace {

class WordRecognizeTest : public RecognizerTest {
  protected:
    // A database whose symbol set reads a solid 8 x 8 block as a point.
    void OpenWithPoint() {
        PageBuilder probe;
        WordRecord* pw = probe.Word(probe.Line(probe.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
        GlyphRecord* pg = probe.Solid(pw, 0, 22, 8, 8);
        FeatureBuf fb{};
        ASSERT_EQ(FeaturesExtract(pg, 30, fb.data()) & 1, 1);
        VqdbContents db = Contents(1);
        db.symbols = OneLeafFont({ProtoFrom('.', fb.data())});
        ctx_ = Open(db);
        ASSERT_NE(ctx_, nullptr);
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 3000, 300}), {0, 0, 3000, 300}, 30, 20);
        ctx_->cur_line = line_;
        ctx_->alt_pool_next = kAltPoolFirst;
    }
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }
    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    RELine* line_ = nullptr;
};

TEST_F(WordRecognizeTest, AMarkNoFontCouldReadIsReadAgainstTheSymbols) {
    OpenWithPoint();
    WordRecord* w = pb_->Word(line_);
    GlyphRecord* letter = pb_->Solid(w, 0, 0, 14, 30, 'l', 10);
    GlyphRecord* point = pb_->Solid(w, 20, 22, 8, 8, kCodeReject, 255);
    GlyphRecord* wide = pb_->Solid(w, 40, 22, 30, 8, kCodeReject, 255);
    w->high_size = 30;
    w->flags |= kWordHoldsReject;
    ctx_->cur_word = w;
    EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
    EXPECT_EQ(point->code, '.');
    EXPECT_LE(point->score, 96);
    EXPECT_EQ(point->font_id, 0);
    // Wider than three times its height: no symbol's proportions.
    EXPECT_EQ(wide->code, kCodeReject);
    EXPECT_EQ(letter->code, 'l');
    EXPECT_NE(w->flags & kWordHoldsReject, 0);
    wide->code = 'm';
    EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
    EXPECT_EQ(w->flags & kWordHoldsReject, 0);
}

// A sign of a face no set was trained on is a reject with a poor letter
// candidate ('#' with an 'e') or a poorly read letter (an asterisk as 'e'):
// the symbol set's reading replaces it when it is sure, and never one the
// fonts read better. A reject no font could read takes any fair reading.
TEST_F(WordRecognizeTest, APoorReadingGivesWayOnlyToASureSymbol) {
    OpenWithPoint();
    // Blocks the point prototype reads surely, barely, and only fairly.
    struct Shape {
        int w, h, min, max;
    };
    const Shape sure{8, 8, 0, 10};
    const Shape barely{5, 11, 48, 63};
    const Shape fair{7, 13, 64, 96};
    struct Case {
        const char* what;
        Shape shape;
        uint8_t code;
        uint8_t score;
        uint8_t alternate;  // 0: none
        bool takes_symbol;
        bool chain = false;  // the glyph is the first record of a chain
    };
    const Case cases[] = {
        {"reject without candidates, fair reading", fair, kCodeReject, 255, 0, true},
        {"reject with a poor candidate, sure reading", barely, kCodeReject, 120, 'e', true},
        {"reject with a poor candidate, fair reading", fair, kCodeReject, 120, 'e', false},
        {"reject whose candidate reads better", barely, kCodeReject, 40, 'e', false},
        {"letter read poorly, sure reading", sure, 'e', 135, 0, true},
        {"letter read poorly, barely sure reading", barely, 'e', 135, 0, false},
        {"letter read poorly with alternates, sure reading", sure, 'e', 135, 'c', true},
        {"letter read fairly", sure, 'e', 90, 0, false},
        {"noise", sure, kCodeNoise, 200, 0, false},
        {"letter read poorly in a chain", sure, 'e', 135, 0, false, true},
    };
    int left = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordRecord* w = pb_->Word(line_);
        w->high_size = 30;
        ctx_->cur_word = w;
        GlyphRecord* g = pb_->Solid(w, left, 22, c.shape.w, c.shape.h, kCodeReject, 255);
        left += 40;
        uint8_t symbol_score = 255;
        ASSERT_EQ(SymbolClassify(pb_->page(), g, &symbol_score), '.');
        ASSERT_GE(symbol_score, c.shape.min);
        ASSERT_LE(symbol_score, c.shape.max);
        g->code = c.code;
        if (c.alternate != 0) {
            // The candidate list a font left: a reject keeps code 127, a
            // reading code 207 (its first candidate is the glyph's code).
            ClassCandidate list[2] = {};
            list[0].code = c.code == kCodeReject ? c.alternate : c.code;
            list[1].code = c.code == kCodeReject ? 'o' : c.alternate;
            ASSERT_EQ(GlyphAltsFromCandidates(g, pb_->page()->alt_pool, &ctx_->alt_pool_next, list,
                                              2, c.code == kCodeReject ? kCodeReject : kCodeSeeAlternates),
                      2);
            ASSERT_NE(g->alt_offset, 0);
        }
        const uint8_t before = g->code;
        g->score = c.score;
        if (c.chain) {
            g->flags |= kGlyphContinues;
            pb_->Solid(w, left - 25, 0, 14, 30, 'n', 120);  // the chain's last record
        }
        EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
        if (c.takes_symbol) {
            EXPECT_EQ(g->code, '.');
            EXPECT_EQ(g->score, symbol_score);
            EXPECT_EQ(g->font_id, 0);
        } else {
            EXPECT_EQ(g->code, before);
            EXPECT_EQ(g->score, c.score);
        }
    }
}

}  // namespace
}  // namespace qel::testing
