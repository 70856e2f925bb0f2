/*
 * Small glyphs drawn from text rows or solid boxes are put into words, and the segmentation builds
 * and the symbol classifiers are run on them. The fixture opens a database and a fresh page with
 * one line; OpenDb comes before a test touches the page, line or context. Tests that need a
 * matching prototype or shape key first measure a probe glyph on a page of its own, write the
 * result into the database contents and only then open them. Expectations cover entry states,
 * glyph codes, scores and the glyph rectangles left behind.
 */
#include "classifier/word_seg_entries.h"

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/classifier_test_support.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/shape_key.h"
#include "classifier/test_doubles/word_verify_double.h"

namespace qel::testing {
namespace {

// The border is three pixels thick, so Ring(14, 30) has a hole of 8 by 24. At six pixels or less
// either way the inner loops never run and the result is solid.
std::vector<std::string> Ring(int w, int h) {
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '#'));
    for (int y = 3; y < h - 3; ++y) {
        for (int x = 3; x < w - 3; ++x) {
            rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '.';
        }
    }
    return rows;
}

class SegEntriesTest : public RecognizerTest {
  protected:
    void OpenDb(const VqdbContents& db) {
        VerifyDoubleReset();
        ctx_ = Open(db);
        ASSERT_NE(ctx_, nullptr);
        ClassifierStateReset();
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 3000, 300}), {0, 0, 3000, 300}, 30, 20);
        ctx_->cur_line = line_;
        // Records taken from the alternatives pool start at its beginning again for each opened
        // database, so one test does not eat into the next one's supply.
        ctx_->alt_pool_next = kAltPoolFirst;
    }
    void TearDown() override {
        // The page goes before the base class tears down, the reverse of the order in which OpenDb
        // made context and page.
        pb_.reset();
        RecognizerTest::TearDown();
    }
    uint16_t Build(WordRecord* w, std::vector<WordSegEntry>* entries) {
        // At least one entry is kept so that data() points at something for an empty word. The
        // entries start zeroed, which reads as open, so a state of 1 or an alt_chosen of 255 must
        // come from the build.
        entries->assign(std::max<size_t>(w->glyph_count, 1), WordSegEntry{});
        uint16_t unknown = 0, open = 0, l = 0;
        return WordSegEntriesBuild(pb_->page(), w, entries->data(), 0, &unknown, &open, &l);
    }
    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    RELine* line_ = nullptr;
};

TEST_F(SegEntriesTest, BulletsChainsAndFlatRejects) {
    OpenDb(Contents(1));
    std::vector<WordSegEntry> e;
    WordRecord* bullet = pb_->Word(line_);
    pb_->Solid(bullet, 0, 0, 12, 12, kCodeReject, 255);
    EXPECT_EQ(Build(bullet, &e), 1);
    EXPECT_EQ(e[0].state, 1);
    EXPECT_EQ(GlyphCode(bullet->first_glyph), 223);

    WordRecord* chain = pb_->Word(line_);
    GlyphRecord* g = pb_->Glyph(chain, 100, 0, Ring(20, 30), 'r', 40);
    // This links a record into the chain without drawing a glyph, so two drawn glyphs make three
    // entries.
    GlyphInsertAfter(pb_->page(), chain, g, 'n');
    pb_->Glyph(chain, 130, 0, Ring(14, 30), 'a', 10);
    ASSERT_EQ(Build(chain, &e), 3);
    EXPECT_EQ(e[0].state, 1);
    EXPECT_EQ(e[1].state, 1);
    EXPECT_EQ(e[1].glyph, g->next);
    EXPECT_EQ(e[0].alt_chosen, 255);

    WordRecord* flat = pb_->Word(line_);
    // A rejected box of 30 by 3 is recoded in the glyph itself as an underscore with score 96, and
    // its entry is settled.
    pb_->Solid(flat, 200, 0, 30, 3, kCodeReject, 255);
    pb_->Glyph(flat, 240, 0, Ring(14, 30), 'a', 10);
    ASSERT_EQ(Build(flat, &e), 2);
    EXPECT_EQ(GlyphCode(flat->first_glyph), '_');
    EXPECT_EQ(flat->first_glyph->score, 96);
    EXPECT_EQ(e[0].state, 1);
}

TEST_F(SegEntriesTest, ChainsLongerThanTheCountAndGlyphsWithoutSizeAreSafe) {
    OpenDb(Contents(1));
    WordRecord* w = pb_->Word(line_);
    pb_->Glyph(w, 0, 0, Ring(14, 30), 'a', 10);
    pb_->Glyph(w, 20, 0, Ring(14, 30), 'b', 10);
    w->glyph_count = 1;  // the count says less than the chain holds
    WordSegEntry one[1];
    // The pattern is a value no build stores as a state, so any write to the entry shows, even one
    // of zero.
    std::memset(one, 0xAB, sizeof(one));
    uint16_t unknown = 9, open = 9;
    EXPECT_EQ(WordSegEntriesRebuild(pb_->page(), w, one, 0, &unknown, &open), 0);
    EXPECT_EQ(one[0].state, 0xAB);
    uint16_t l = 0;
    EXPECT_EQ(WordSegEntriesBuild(pb_->page(), w, one, 0, &unknown, &open, &l), 0);
    EXPECT_EQ(one[0].state, 0xAB);

    WordRecord* thin = pb_->Word(line_);
    pb_->Append(thin, {50, 0, 50, 10});  // no width
    pb_->Append(thin, {60, 5, 70, 5});   // no height
    pb_->Glyph(thin, 80, 0, Ring(14, 30), 'a', 10);
    std::vector<WordSegEntry> e;
    EXPECT_EQ(Build(thin, &e), 3);
    EXPECT_EQ(e[0].state, 1);
    EXPECT_EQ(e[1].state, 1);
}

TEST_F(SegEntriesTest, ShapeKeysAcceptFoldedCapitals) {
    // The key must be in the database before it is opened, while pb_ exists only after OpenDb;
    // hence a separate page to measure the ring.
    PageBuilder probe;
    WordRecord* pw = probe.Word(probe.Line(probe.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
    GlyphRecord* pg = probe.Glyph(pw, 0, 0, Ring(22, 30));
    FeatureBuf fb{};
    ASSERT_EQ(FeaturesExtract(pg, 30, fb.data()) & 1, 1);
    ShapeDescription d;
    ShapeKeyCompute(fb.data(), &d);
    VqdbContents db = Contents(1);
    std::string error;
    // Only the small letter is listed for this shape, so a settled 'O' proves that the capital is
    // folded before the lookup.
    ASSERT_TRUE(VqdbWriteShapeKeySets({{d.key, "o"}}, &db.shape_key_lists, &db.shape_key_index,
                                      &error));
    OpenDb(db);
    // The same ring with the same score is tried under three codes, so the code alone decides: 'O'
    // and 'o' settle, 'n' stays open.
    for (uint8_t code : {'O', 'o', 'n'}) {
        SCOPED_TRACE(code);
        WordRecord* w = pb_->Word(line_);
        pb_->Glyph(w, 0, 0, Ring(14, 30), 'a', 10);
        pb_->Glyph(w, 20, 0, Ring(22, 30), code, 86);
        pb_->Glyph(w, 50, 0, Ring(14, 30), 'a', 10);
        std::vector<WordSegEntry> e;
        ASSERT_EQ(Build(w, &e), 3);
        bool listed = code != 'n';
        EXPECT_EQ(e[1].state, listed ? 1 : 0);
        EXPECT_EQ(e[1].alt_count, 1);  // itself, as settled or as wide
    }
}

TEST_F(SegEntriesTest, AnExclamationMarkNeedsTheWordsEndOrALowerGap) {
    PageBuilder probe;
    WordRecord* pw = probe.Word(probe.Line(probe.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
    GlyphRecord* pg = probe.Solid(pw, 0, 0, 4, 30);
    FeatureBuf fb{};
    ASSERT_EQ(FeaturesExtract(pg, 30, fb.data()) & 1, 1);
    VqdbContents db = Contents(1);
    db.symbols = OneLeafFont({ProtoFrom('!', fb.data())});
    OpenDb(db);
    WordRecord* w = pb_->Word(line_);
    // Two equal bars stand side by side. The first has a neighbour as tall as itself and is
    // rejected; the second ends the word and reads as an exclamation mark.
    GlyphRecord* bar = pb_->Solid(w, 0, 0, 4, 30);
    pb_->Solid(w, 10, 0, 4, 30);
    // SymbolClassify is given no word, so the context has to name the one the glyph stands in.
    ctx_->cur_word = w;
    uint8_t score = 0;
    EXPECT_EQ(SymbolClassify(pb_->page(), bar, &score), kCodeReject);
    EXPECT_EQ(SymbolClassify(pb_->page(), bar->next, &score), '!');
    EXPECT_LT(score, 96);
    EXPECT_EQ(SymbolMarkClassify(bar, &score), kCodeReject);
    EXPECT_EQ(score, 255);
}

// A glyph read first by the fonts and then by the symbol set: the features
// the fonts' reading kept serve the symbol set when they were made at the
// line's size from an image the extraction left as it was, and the symbol
// reading is the one its own extraction gives.
TEST_F(SegEntriesTest, SymbolsReadFromKeptFeaturesAsFromTheirOwn) {
    std::vector<std::string> bar(30, std::string(4, '#'));
    std::vector<std::string> specked = bar;
    // The blank second row keeps the one-pixel speck apart from the bar, which makes the image 32
    // rows high.
    specked.insert(specked.begin(), {"#...", "...."});
    PageBuilder probe;
    WordRecord* pw = probe.Word(probe.Line(probe.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
    FeatureBuf bar_fb{};
    FeatureBuf ring_fb{};
    ASSERT_EQ(FeaturesExtract(probe.Glyph(pw, 0, 0, bar), 30, bar_fb.data()) & 1, 1);
    ASSERT_EQ(FeaturesExtract(probe.Glyph(pw, 10, 0, Ring(20, 30)), 30, ring_fb.data()) & 1, 1);
    VqdbContents db = Contents(1);
    db.symbols = OneLeafFont({ProtoFrom('!', bar_fb.data()), ProtoFrom('#', ring_fb.data())});
    OpenDb(db);
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        uint16_t size;  // the size the fonts read it at; the line's is 30
        bool usable;
    };
    // Usable and size are separate conditions: the bar read at 24 keeps usable features, yet they
    // do not suit the line's 30, while the specked bar has the right size but a changed image.
    const Case cases[] = {
        {"bar at the line's size", bar, 30, true},
        {"ring at the line's size", Ring(20, 30), 30, true},
        {"bar read by the fonts at another size", bar, 24, true},
        {"speck above the bar, trimmed by the fonts' extraction", specked, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each path gets its own copy of the glyph, because reading can change the glyph's code
        // and trim its rectangle.
        WordRecord* own = pb_->Word(line_);
        WordRecord* kept_word = pb_->Word(line_);
        GlyphRecord* a = pb_->Glyph(own, 0, 0, c.rows);
        GlyphRecord* b = pb_->Glyph(kept_word, 0, 0, c.rows);
        ctx_->cur_word = own;
        // This glyph is read by the fonts too, so the two paths differ only in whether the kept
        // features are handed on.
        GlyphRecognize(pb_->page(), a, c.size);
        uint8_t own_score = 0;
        const uint8_t own_code = SymbolClassify(pb_->page(), a, &own_score);
        ctx_->cur_word = kept_word;
        KeptFeatures kept;
        GlyphRecognize(pb_->page(), b, c.size, &kept);
        EXPECT_EQ(kept.usable, c.usable);
        EXPECT_EQ(kept.size, c.size);
        uint8_t kept_score = 0;
        EXPECT_EQ(SymbolClassify(pb_->page(), b, &kept_score, &kept), own_code);
        EXPECT_EQ(kept_score, own_score);
        // Equal codes are not enough: the glyph must also end up with the same vertical extent
        // whichever path read it.
        EXPECT_EQ(b->rect.top, a->rect.top);
        EXPECT_EQ(b->rect.bottom, a->rect.bottom);
    }
    // The kept features are read, not the glyph's image: a ring's features
    // make a bar read as the ring does.
    WordRecord* w = pb_->Word(line_);
    GlyphRecord* ring = pb_->Glyph(w, 0, 0, Ring(20, 30));
    GlyphRecord* lone_bar = pb_->Glyph(w, 40, 0, bar);
    ctx_->cur_word = w;
    KeptFeatures ring_kept;
    GlyphRecognize(pb_->page(), ring, 30, &ring_kept);
    ASSERT_TRUE(ring_kept.usable);
    uint8_t ring_score = 0;
    const uint8_t ring_code = SymbolClassify(pb_->page(), ring, &ring_score);
    uint8_t score = 0;
    EXPECT_EQ(SymbolClassify(pb_->page(), lone_bar, &score, &ring_kept), ring_code);
    EXPECT_EQ(score, ring_score);
    // Without the kept features the bar gives another code, which shows that the match above came
    // from them and not from the image.
    EXPECT_NE(SymbolClassify(pb_->page(), lone_bar, &score), ring_code);
}

}  // namespace
}  // namespace qel::testing
