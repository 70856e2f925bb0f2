// A piece classified by the real classifier over a one-font fixture database:
// the classifier's own score stays in font_id while the reading penalties
// raise the score, and a cleaned copy becomes a one-piece split only when
// its piece reads well.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "classifier/classifier_state.h"
#include "classifier/classifier_test_support.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "passes/seg_glyphs.h"
#include "passes/seg_pieces.h"
#include "passes/seg_pools.h"

namespace qel::testing {
namespace {

// Three stems joined at the top: an 'm' of 30 rows.
const std::vector<std::string> kM = [] {
    std::vector<std::string> m(30, "####.......####.......####");
    m[0] = m[1] = m[2] = "##########################";
    return m;
}();

class SegClassifyTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        SegPoolsReset();
    }
    void TearDown() override {
        SegmenterGet().job = nullptr;
        pb_.reset();
        SegPoolsFree();
        RecognizerTest::TearDown();
    }
    // A database whose one font holds an 'm' prototype `mismatch` features
    // off the drawn 'm', pinned as the word's font set; a page with the glyph.
    void OpenWithM(int mismatch) {
        pb_ = std::make_unique<PageBuilder>();
        RELine* line = pb_->Line(pb_->Block({0, 0, 1000, 200}), {0, 0, 1000, 200}, 30, 20);
        word_ = pb_->Word(line);
        glyph_ = pb_->Glyph(word_, 8, 0, kM);
        FeatureBuf fb{};
        ASSERT_EQ(FeaturesExtract(glyph_, 30, fb.data()) & 1, 1);
        VqdbContents db = Contents(1);
        db.fonts[0] = OneLeafFont({ProtoFrom('m', fb.data(), mismatch)});
        ctx_ = Open(db);
        ASSERT_NE(ctx_, nullptr);
        ClassifierStateReset();
        uint16_t slot = 0;
        ctx_->font_set = FontGet(1, &slot);
        ASSERT_NE(ctx_->font_set, nullptr);
        ctx_->font_slots[slot].pinned = 1;
        ctx_->cur_font_slot = slot;
        ctx_->alt_pool_next = kAltPoolFirst;
        job_ = {ctx_, 1, word_, 30, 20, 0, 0, pb_->page()->alt_pool, nullptr, nullptr, 0};
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    WordRecord* word_ = nullptr;
    GlyphRecord* glyph_ = nullptr;
    WordJob job_{};
};

TEST_F(SegClassifyTest, ClassifierScoreKeptAndPenaltiesApplied) {
    std::vector<int> raw_scores;
    for (int mismatch : {0, 8, 16}) {
        SCOPED_TRACE(mismatch);
        OpenWithM(mismatch);
        GlyphRecord piece = *glyph_;
        GlyphClassify(glyph_, &job_);
        SegmenterGet().job = &job_;
        PieceClassify(&piece);
        EXPECT_EQ(piece.code, glyph_->code);
        EXPECT_EQ(piece.font_id, glyph_->score);
        if (GlyphCode(glyph_) == 'm') {
            EXPECT_EQ(piece.score, std::min(255, glyph_->score + 25));
        } else {
            EXPECT_EQ(piece.score, 255);  // a reject
        }
        raw_scores.push_back(glyph_->score);
        SegmenterGet().job = nullptr;
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
    // The mismatches make the prototype fit worse and worse.
    EXPECT_LE(raw_scores[0], raw_scores[1]);
    EXPECT_LE(raw_scores[1], raw_scores[2]);
}

TEST_F(SegClassifyTest, CleanedCopyTriedWhole) {
    std::vector<bool> recorded;
    for (int mismatch : {0, 20}) {
        SCOPED_TRACE(mismatch);
        OpenWithM(mismatch);
        GlyphRecord reference = *glyph_;
        GlyphClassify(&reference, &job_);
        const bool reads_well =
            GlyphCode(&reference) == 'm' && std::min(255, reference.score + 25) < 101;
        SegJump jump{};
        uint16_t side = 0;
        SegState* state = nullptr;
        ASSERT_EQ(SegPoolSideOpen(&jump, &side, &state), kOk);
        SegmenterGet().job = &job_;
        {
            SegWorkGuard work(state);
            SegJumpScope scope(&jump);
            GlyphRecord copy = *glyph_;
            OnePieceSplitFromGlyph(state, &copy);
        }
        EXPECT_EQ(state->splits != nullptr, reads_well);
        recorded.push_back(state->splits != nullptr);
        if (state->splits != nullptr) {
            const SegPiece* p = state->splits->pieces;
            EXPECT_NE(p->bitmap, glyph_->bitmap);  // a copy in the pool
            EXPECT_TRUE(std::equal(p->bitmap, p->bitmap + 30 * p->bytes_per_row, glyph_->bitmap));
            EXPECT_EQ(p->extra, state->mode);
            EXPECT_EQ(state->splits->score, p->score + 10);
        }
        SegStateRelease(state);
        SegmenterGet().job = nullptr;
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
    // An exact prototype reads well, one 20 features off does not.
    EXPECT_EQ(recorded, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace qel::testing
