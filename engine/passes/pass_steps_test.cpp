// Word recognition as far as it is built: a reject of a mark's proportions
// is read against the symbol set; other glyphs and unsure readings stay.
#include "passes/pass_steps.h"

#include <gtest/gtest.h>

#include <memory>

#include "classifier/char_tables.h"
#include "classifier/classifier_test_support.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"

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

}  // namespace
}  // namespace qel::testing
