// Pieces of a letter drawn apart, found by the real classifier over a
// one-font database whose one prototype is an 'n' of two stems under an arch:
// the 'n' cut down its middle into two glyphs read as stems; the word pass
// leaves a word of such pieces as it came.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classifier/classifier_state.h"
#include "classifier/classifier_test_support.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "passes/glyph_segmenter.h"
#include "passes/pass_frame.h"
#include "passes/word_recognize.h"

namespace qel::testing {
namespace {

// Two stems under an arch: an 'n' of 20 rows, 16 columns.
const std::vector<std::string> kN = [] {
    std::vector<std::string> n(20, "####........####");
    n[0] = n[1] = n[2] = "################";
    return n;
}();

std::vector<std::string> Columns(const std::vector<std::string>& rows, size_t from, size_t n) {
    std::vector<std::string> out;
    for (const std::string& r : rows) {
        out.push_back(r.substr(from, n));
    }
    return out;
}

// A segmenter that has no split for any glyph and counts the glyphs it is
// asked about.
int g_asked = 0;
GlyphRecord* NoSplit(GlyphRecord* /*glyph*/, void** /*state*/, WordJob* /*job*/) {
    ++g_asked;
    return nullptr;
}
void NoRelease(void* /*state*/) {}
const GlyphSegmenter kCounting{NoSplit, NoRelease};

class StemPiecesTest : public RecognizerTest {
  protected:
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }
    // A database whose font reads the whole 'n' as `code` exactly, and a
    // word of the 'n' cut in two, its halves reading `left` and `right`.
    WordRecord* OpenWord(uint8_t code, const std::string& left, const std::string& right) {
        pb_ = std::make_unique<PageBuilder>();
        RELine* line = pb_->Line(pb_->Block({0, 0, 1000, 200}), {0, 0, 1000, 200}, 30, 20);
        WordRecord* model = pb_->Word(line);
        FeatureBuf fb{};
        EXPECT_EQ(FeaturesExtract(pb_->Glyph(model, 500, 0, kN), 30, fb.data()) & 1, 1);
        VqdbContents db = Contents(1);
        db.fonts[0] = OneLeafFont({ProtoFrom(code, fb.data())});
        ctx_ = RecognizerTest::Open(db);
        EXPECT_NE(ctx_, nullptr);
        ClassifierStateReset();
        uint16_t slot = 0;
        ctx_->font_set = FontGet(1, &slot);
        EXPECT_NE(ctx_->font_set, nullptr);
        ctx_->font_slots[slot].pinned = 1;
        ctx_->cur_font_slot = slot;
        WordRecord* w = pb_->Word(line);
        pb_->Glyph(w, 8, 0, Columns(kN, 0, 8), static_cast<uint8_t>(left[0]),
                   static_cast<uint8_t>(std::stoi(left.substr(1))));
        pb_->Glyph(w, 16, 0, Columns(kN, 8, 8), static_cast<uint8_t>(right[0]),
                   static_cast<uint8_t>(std::stoi(right.substr(1))));
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            g->font_id = 1;
        }
        return w;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
};

TEST_F(StemPiecesTest, StemsThatJoinIntoALetterReadWellArePieces) {
    struct Case {
        const char* name;
        uint8_t whole;     // what the joined image reads
        const char* left;  // reading and score of each half
        const char* right;
        bool pieces;
    };
    const Case cases[] = {
        {"stem and arch read doubtfully", 'n', "l40", "r97", true},
        {"both halves read well", 'n', "l20", "r40", false},
        {"the arch read fairly", 'n', "l20", "r90", false},
        {"the joined image reads a letter of the halves", 'l', "l40", "r97", false},
        {"halves read as round letters", 'n', "c40", "o97", false},
        {"the joined image reads a mark", '.', "l40", "r97", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = OpenWord(c.whole, c.left, c.right);
        EXPECT_EQ(WordHoldsStemPieces(pb_->page(), w), c.pieces);
        // Nothing of the word changed.
        EXPECT_EQ(w->glyph_count, 2);
        EXPECT_EQ(GlyphCode(w->first_glyph), static_cast<uint8_t>(c.left[0]));
        EXPECT_EQ(GlyphWidth(w->first_glyph), 8);
        ExpectPageSound(pb_->page());
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// On the word pass such a word is left as it came, suspect: the segmenter is
// not asked about its doubtful glyph, as it is when the halves join into no
// letter.
TEST_F(StemPiecesTest, TheWordPassLeavesAWordOfStemPiecesAsItCame) {
    GlyphSegmenterSet(&kCounting);
    WordRecord* other = OpenWord('.', "l40", "r97");
    ctx_->cur_font_id = 1;
    ctx_->font_set_font = 1;
    other->font_id = 1;
    g_asked = 0;
    WordRecognize(pb_->page(), other, kOptionWordPass);
    EXPECT_GT(g_asked, 0);
    RecognizerClose(ctx_);

    WordRecord* w = OpenWord('n', "l40", "r97");
    ctx_->cur_font_id = 1;
    ctx_->font_set_font = 1;
    w->font_id = 1;
    w->flags = 0;
    g_asked = 0;
    EXPECT_EQ(WordRecognize(pb_->page(), w, kOptionWordPass), 0);
    GlyphSegmenterSet(nullptr);
    EXPECT_EQ(g_asked, 0);
    ASSERT_EQ(w->glyph_count, 2);
    EXPECT_EQ(GlyphCode(w->first_glyph), 'l');
    EXPECT_EQ(w->first_glyph->score, 40);
    EXPECT_EQ(GlyphCode(w->first_glyph->next), 'r');
    EXPECT_EQ(w->first_glyph->next->score, 97);
    EXPECT_NE(w->flags & kWordSuspect, 0);
    ExpectPageSound(pb_->page());
    RecognizerClose(ctx_);
    ctx_ = nullptr;
}

}  // namespace
}  // namespace qel::testing
