/*
 * Checks the glyph classification drivers against tiny databases whose prototypes are made from
 * the very images the tests then ask them to read. FeaturesOf turns a drawn image into features,
 * prototypes copy those features with a chosen number moved off, and OpenWith makes a recognition
 * context from them. Page then draws the glyph, Pin brings a font into the slot cache, and Job
 * fills the record a driver is called with. That order matters, because Page and Pin write into
 * the open context and Job points at the page's word. A moved feature adds 4 to a total, so the
 * expected scores and the thresholds around them can be worked out by hand.
 */
#include "classifier/glyph_classify.h"

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/classifier_test_support.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_edit.h"
#include "classifier/prototype_search.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/sample_collect.h"
#include "classifier/shape_key.h"

namespace qel::testing {
namespace {

// Used both to extract the features behind the prototypes and as the high size of the readings.
// The two have to agree, or an unchanged image would not match its own prototype at 0.
constexpr uint16_t kSize = 30;

// Ten columns wide, so the joining test can cut it at column 5 into two halves of equal width.
const std::vector<std::string> kRing = {
    "..######..", ".########.", "###....###", "##......##", "##......##", "##......##",
    "##......##", "##......##", "##......##", "##......##", "##......##", "##......##",
    "##......##", "##......##", "##......##", "##......##", "##......##", "##......##",
    "##......##", "##......##", "##......##", "##......##", "##......##", "##......##",
    "##......##", "##......##", "###....###", ".########.", "..######..",
};
// No crossbar: the middle rows have two runs.
const std::vector<std::string> kU = [] {
    std::vector<std::string> u(30, "###......###");
    u[28] = u[29] = "############";
    return u;
}();

// The image is drawn on a page of its own that is gone on return; the features survive because the
// buffer is returned by value. Bit 0 of the extraction's answer must be set, otherwise the
// prototypes built from the buffer would describe nothing.
FeatureBuf FeaturesOf(const std::vector<std::string>& rows, uint16_t size = kSize) {
    PageBuilder pb;
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
    GlyphRecord* g = pb.Glyph(w, 0, 0, rows);
    FeatureBuf fb{};
    EXPECT_EQ(FeaturesExtract(g, size, fb.data()) & 1, 1);
    return fb;
}

// Holds the context, the page and shortcuts to its first line, word and glyph. The raw pointers
// belong to the page in pb_ and dangle once Page runs again or pb_ is reset, so a test fetches
// nothing from an earlier page. Tests that go through several databases close each one themselves
// at the end of the loop body.
class DriversTest : public RecognizerTest {
  protected:
    // A database whose fonts are the given prototype lists (fonts 1..n), and
    // a page with one line of one word of one glyph drawn from rows.
    RecognitionContext* OpenWith(const std::vector<std::vector<VqdbPrototype>>& fonts,
                                 VqdbContents* db_out = nullptr) {
        VqdbContents db = Contents(static_cast<uint16_t>(fonts.size()));
        // Font ids start at 1 while this array starts at 0: the first list given becomes font 1,
        // the second font 2.
        for (size_t i = 0; i < fonts.size(); ++i) {
            db.fonts[i] = OneLeafFont(fonts[i]);
        }
        if (db_out != nullptr) {
            *db_out = db;
        }
        ctx_ = Open(db);
        // The classifier's state is shared by the whole program rather than held in the context,
        // so it is reset with each new database. A test that plants a value in it has to do so
        // after this call.
        ClassifierStateReset();
        return ctx_;
    }
    // Needs an open context, since it also rewinds the alternates pool to its first entry. Glyphs
    // stand 20 apart, so even 256 of them end at 20 x 255 + 10 = 5110, well inside the 30000 wide
    // block. With glyphs 0 the word is empty and glyph_ is null, for tests that add their own.
    void Page(const std::vector<std::string>& rows, size_t glyphs = 1) {
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 30000, 200}), {0, 0, 30000, 200}, kSize, 20);
        word_ = pb_->Word(line_);
        for (size_t i = 0; i < glyphs; ++i) {
            pb_->Glyph(word_, static_cast<int>(20 * i), 0, rows);
        }
        glyph_ = word_->first_glyph;
        ctx_->alt_pool_next = kAltPoolFirst;
    }
    // Loads a font into its slot, pinned with a score; its block stays locked
    // when keep_locked.
    void* Pin(int16_t font, uint16_t score, bool keep_locked = false) {
        // Slot 0 stands for no slot: FontSlotFind answers it for a font that is not cached.
        uint16_t slot = 0;
        void* block = FontGet(font, &slot);
        EXPECT_NE(block, nullptr);
        ctx_->font_slots[slot].pinned = 1;
        ctx_->font_slots[slot].score = score;
        // Tests that store the returned block in font_set or linked_font_blocks ask for it to stay
        // locked, because the drivers read through that pointer later. The others only want the
        // font present in its slot and do not use the block.
        if (!keep_locked) {
            FontUnlock(slot, font);
        }
        return block;
    }
    // The values follow the field order of WordJob: the high size is kSize, the low size 20, and
    // both statistics pointers are null. The word is whatever word_ is at the time of the call, so
    // Page comes first.
    WordJob Job(uint16_t font) {
        return {ctx_, font, word_, kSize, 20, 0, 0, pb_->page()->alt_pool, nullptr, nullptr, 0};
    }
    void TearDown() override {
        // Members are destroyed only after TearDown has returned, so without this the page would
        // outlive the base fixture's own teardown.
        pb_.reset();
        RecognizerTest::TearDown();
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    RELine* line_ = nullptr;
    WordRecord* word_ = nullptr;
    GlyphRecord* glyph_ = nullptr;
};

// GlyphClassify compares the own font's total with kOwnFontBelow, which is exclusive: 95 is kept
// although font 2 would read the glyph at 0, while 96 passes the glyph on and font 2 wins with
// 'o'.
TEST_F(DriversTest, TheWordsFontIsTakenBelow96AndItsLinkedFontsAskedFrom96) {
    FeatureBuf fb = FeaturesOf(kRing);
    struct Case {
        int mismatch, off;
        uint8_t code;
        uint8_t score;
        uint16_t font;
    };
    // 4 x 23 + 3 = 95 and 4 x 24 = 96 against the word's font 1; font 2, its
    // linked font, reads the glyph exactly.
    for (Case c : {Case{23, 3, 'a', 95, 1}, Case{24, 0, 'o', 0, 2}}) {
        SCOPED_TRACE(c.mismatch);
        ASSERT_NE(
            OpenWith({{ProtoFrom('a', fb.data(), c.mismatch, c.off)}, {ProtoFrom('o', fb.data())}}),
            nullptr);
        Page(kRing);
        ctx_->font_set = Pin(1, 10, true);
        void* linked = Pin(2, 5, true);
        ctx_->cur_font_slot = FontSlotFind(1);
        // A linked font is given in two places that must agree: the id in the links of the word's
        // font slot, and its locked block at the same index in linked_font_blocks.
        ctx_->font_slots[ctx_->cur_font_slot].links[0] = 2;
        void* blocks[4] = {linked, nullptr, nullptr, nullptr};
        ctx_->linked_font_blocks = blocks;
        WordJob job = Job(1);
        GlyphClassify(glyph_, &job);
        EXPECT_EQ(GlyphCode(glyph_), c.code);
        EXPECT_EQ(glyph_->score, c.score);
        EXPECT_EQ(glyph_->font_id, c.font);
        // Asking the linked font as well does not count as a second classification.
        EXPECT_EQ(ctx_->classify_count, 1);
        // The array is local to this pass of the loop, so the context must let go of it before the
        // scope ends.
        ctx_->linked_font_blocks = nullptr;
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// A glyph of an italic word read again against other sets: the best reading
// counts only when its prototype is italic, the word's own set is skipped,
// and the glyph takes the reading only when it scores better than its own.
TEST_F(DriversTest, AnItalicReadingIsTakenFromAnotherSetWhenItScoresBetter) {
    FeatureBuf fb = FeaturesOf(kRing);
    struct Case {
        const char* name;
        uint8_t other_style;  // style bits of set 2's prototype
        uint16_t word_font;
        uint8_t own_score;
        bool listed;  // set 2 named, rather than every set asked
        int16_t found_font;
        bool taken;
    };
    // Bit 2 of the style makes a set italic and bit 1 alone does not, so styles 2 and 3 are found
    // and 0 and 1 are not. In "own reading better" set 2 reads at 0, which is not below the
    // glyph's own 0: the set is reported but the glyph keeps its code.
    for (Case c : {Case{"italic", 2, 1, 40, false, 2, true},
                   Case{"italic bold, named", 3, 1, 40, true, 2, true},
                   Case{"upright", 0, 1, 40, false, 0, false},
                   Case{"bold upright", 1, 1, 40, true, 0, false},
                   Case{"own reading better", 2, 1, 0, false, 2, false},
                   Case{"own set skipped", 2, 2, 40, false, 0, false}}) {
        SCOPED_TRACE(c.name);
        VqdbPrototype other = ProtoFrom('o', fb.data());
        // The style sits in the two low bits of height_ratio; they are replaced and the rest of
        // the byte is kept, so the ratio itself stays as extracted.
        other.height_ratio = static_cast<uint8_t>((other.height_ratio & ~3) | c.other_style);
        // Four moved features make 16, better than the glyph's 40. When the word's font is 2, set
        // 1 is the one searched, and this good total must still be refused because the prototype
        // is upright.
        VqdbPrototype own = ProtoFrom('a', fb.data(), 4);
        own.height_ratio = static_cast<uint8_t>(own.height_ratio & ~3);  // upright
        ASSERT_NE(OpenWith({{own}, {other}}), nullptr);
        Page(kRing);
        glyph_->code = 'a';
        glyph_->score = c.own_score;
        glyph_->font_id = c.word_font;
        WordJob job = Job(c.word_font);
        const int16_t named[1] = {2};
        ItalicReading r{};
        // A null list with count 0 asks every set of the database; otherwise only set 2 is named.
        EXPECT_EQ(GlyphItalicRead(glyph_, &job, c.listed ? named : nullptr, c.listed ? 1 : 0, &r),
                  c.taken);
        EXPECT_EQ(r.font, c.found_font);
        EXPECT_EQ(GlyphCode(glyph_), c.taken ? 'o' : 'a');
        EXPECT_EQ(glyph_->font_id, c.taken ? 2 : c.word_font);
        EXPECT_EQ((glyph_->flags & kGlyphItalic) != 0, c.taken);
        if (c.taken) {
            EXPECT_LT(glyph_->score, c.own_score);
        }
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// Searching every set stops at the first good italic reading (set 2 at 16);
// the sets named are all asked and the best of them wins (set 3 at 0), read
// through the slot cache or into a block of their own alike.
TEST_F(DriversTest, ASearchOfEverySetStopsAtTheFirstGoodItalicReading) {
    FeatureBuf fb = FeaturesOf(kRing);
    // Each feature moved adds 4, so 4 gives 16 and 0 gives an exact match. Both are below
    // kGoodEnoughScore, which is why set 2 is enough to end a search of every set before the
    // better set 3 is met.
    auto italic = [&](int mismatch) {
        VqdbPrototype p = ProtoFrom('o', fb.data(), mismatch);
        p.height_ratio = static_cast<uint8_t>((p.height_ratio & ~3) | kGlyphItalic);
        return p;
    };
    VqdbPrototype own = ProtoFrom('a', fb.data(), 8);
    own.height_ratio = static_cast<uint8_t>(own.height_ratio & ~3);
    const int16_t named[2] = {2, 3};
    // The two bits of run give the four combinations: bit 0 chooses all sets over the named ones,
    // bit 1 lets the sets enter the slot cache. The expected result depends on the first bit
    // alone.
    for (int run = 0; run < 4; ++run) {
        const bool every = (run & 1) != 0;
        const bool cache_sets = (run & 2) != 0;
        SCOPED_TRACE(run);
        ASSERT_NE(OpenWith({{own}, {italic(4)}, {italic(0)}}), nullptr);
        Page(kRing);
        glyph_->code = 'a';
        // Worse than both 16 and 0, so the glyph takes whichever reading the search settles on.
        glyph_->score = 60;
        glyph_->font_id = 1;
        WordJob job = Job(1);
        ItalicReading r{};
        EXPECT_TRUE(
            GlyphItalicRead(glyph_, &job, every ? nullptr : named, every ? 0 : 2, &r, cache_sets));
        EXPECT_EQ(r.font, every ? 2 : 3);
        EXPECT_EQ(glyph_->font_id, every ? 2 : 3);
        EXPECT_EQ(glyph_->score, r.total);
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// The italic sets of a database are known from their prototypes' style
// bits, bold italic among them; at most `max` of them are listed.
TEST_F(DriversTest, TheItalicSetsAreThoseWhosePrototypesCarryTheItalicBit) {
    FeatureBuf fb = FeaturesOf(kRing);
    struct Case {
        const char* name;
        std::vector<uint8_t> styles;  // style bits of each set's prototype
        uint16_t max;
        std::vector<int16_t> listed;
    };
    // Set numbers are positions counted from 1. In the last case sets 1, 3 and 4 are italic, but
    // with room for two the list ends at 3.
    const std::vector<Case> cases = {
        {"upright, italic, bold italic, bold", {0, 2, 3, 1}, 8, {2, 3}},
        {"no italic set", {0, 1}, 8, {}},
        {"every set italic", {2, 2, 3}, 8, {1, 2, 3}},
        {"the list is full", {2, 0, 2, 3}, 2, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<VqdbPrototype>> fonts;
        for (uint8_t style : c.styles) {
            VqdbPrototype p = ProtoFrom('o', fb.data());
            p.height_ratio = static_cast<uint8_t>((p.height_ratio & ~3) | style);
            fonts.push_back({p});
        }
        ASSERT_NE(OpenWith(fonts), nullptr);
        int16_t listed[8] = {};
        const uint16_t n = ItalicSetsList(listed, c.max);
        EXPECT_EQ(std::vector<int16_t>(listed, listed + n), c.listed);
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// The italic set for a word is the one that reads its glyphs best as a
// whole (a ring and a 'u'): a set reading one of them exactly and the other
// not at all, or upright, loses to one reading both well.
TEST_F(DriversTest, TheItalicSetChosenReadsTheWordsGlyphsBestAsAWhole) {
    FeatureBuf ring = FeaturesOf(kRing);
    FeatureBuf u = FeaturesOf(kU);
    auto proto = [](uint8_t code, const FeatureBuf& fb, int mismatch, uint8_t style) {
        VqdbPrototype p = ProtoFrom(code, fb.data(), mismatch);
        p.height_ratio = static_cast<uint8_t>((p.height_ratio & ~3) | style);
        return p;
    };
    // Set 1 is the word's own font. It reads the ring at 8 x 4 = 32 but is upright, so
    // ItalicSetsList does not offer it either.
    VqdbPrototype own = proto('a', ring, 8, 0);
    struct Case {
        const char* name;
        std::vector<std::vector<VqdbPrototype>> others;  // sets 2..
        int16_t chosen;
    };
    // Two glyphs are read, so a set with 4 features moved in each totals 16 + 16 = 32. That beats
    // a set with one exact reading, because the glyph it misses is charged the classify limit.
    // With 14 moved each glyph costs 56, above kGoodEnoughScore, so such a set is refused even
    // when it is the only one. Where no set is italic the list handed over is empty and the answer
    // is 0.
    const std::vector<Case> cases = {
        {"both read well beats one read exactly",
         {{proto('o', ring, 0, kGlyphItalic)},
          {proto('o', ring, 4, kGlyphItalic), proto('u', u, 4, kGlyphItalic)}},
         3},
        {"an upright reading counts for nothing",
         {{proto('o', ring, 0, kGlyphItalic), proto('u', u, 0, 0)},
          {proto('o', ring, 4, kGlyphItalic), proto('u', u, 4, kGlyphItalic)}},
         3},
        {"the best of two reading both",
         {{proto('o', ring, 4, kGlyphItalic), proto('u', u, 4, kGlyphItalic)},
          {proto('o', ring, 0, kGlyphItalic), proto('u', u, 0, kGlyphItalic | 1)}},
         3},
        {"no set reads italic", {{proto('o', ring, 0, 0), proto('u', u, 0, 1)}}, 0},
        {"italic, but read poorly on the whole",
         {{proto('o', ring, 14, kGlyphItalic), proto('u', u, 14, kGlyphItalic)}},
         0},
        {"read well beats read poorly, listed first",
         {{proto('o', ring, 14, kGlyphItalic), proto('u', u, 14, kGlyphItalic)},
          {proto('o', ring, 4, kGlyphItalic), proto('u', u, 4, kGlyphItalic)}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<VqdbPrototype>> fonts = {{own}};
        fonts.insert(fonts.end(), c.others.begin(), c.others.end());
        ASSERT_NE(OpenWith(fonts), nullptr);
        Page(kRing);
        // Added after Page so that the word holds two different shapes; a set has to know both to
        // do well.
        GlyphRecord* second = pb_->Glyph(word_, 40, 0, kU);
        WordJob job = Job(1);
        GlyphRecord* glyphs[2] = {glyph_, second};
        int16_t sets[8] = {};
        const uint16_t n = ItalicSetsList(sets, 8);
        EXPECT_EQ(ItalicSetChoose(glyphs, 2, &job, sets, n), c.chosen);
        // Nothing is read into the glyphs.
        EXPECT_EQ(GlyphCode(glyph_), 127);
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// The job names font 1, but no block was put in the context's font_set. GlyphClassify then has
// nothing to read against and must leave a plain reject, code 127 with score 255, rather than
// fail.
TEST_F(DriversTest, AWordFontWithoutAFontSetReadsNothing) {
    FeatureBuf fb = FeaturesOf(kRing);
    ASSERT_NE(OpenWith({{ProtoFrom('o', fb.data())}}), nullptr);
    Page(kRing);
    WordJob job = Job(1);
    GlyphClassify(glyph_, &job);
    EXPECT_EQ(GlyphCode(glyph_), kCodeReject);
    EXPECT_EQ(glyph_->score, 255);
}

// The image has no crossbar, so only the score decides whether that is noticed: 12 moved features
// give 48 and the 'H' stands, 13 give 52 and it is rejected.
TEST_F(DriversTest, AnHScoring49OrMoreMustShowItsCrossbar) {
    FeatureBuf fb = FeaturesOf(kU);
    for (int mismatch : {12, 13}) {  // totals 48 and 52
        SCOPED_TRACE(mismatch);
        ASSERT_NE(OpenWith({{ProtoFrom('H', fb.data(), mismatch)}}), nullptr);
        Page(kU);
        // The block stays locked because GlyphClassify reads the word's font through this pointer.
        ctx_->font_set = Pin(1, 10, true);
        WordJob job = Job(1);
        GlyphClassify(glyph_, &job);
        EXPECT_EQ(GlyphCode(glyph_), mismatch == 12 ? 'H' : kCodeReject);
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// Fonts are tried from the highest slot score down, here font 1 with 99 to font 10 with 90, while
// the totals improve the other way. Limited to eight, the search ends with font 8 at 4 x 15 = 60;
// without the limit it reaches font 10 at 4 x 13 = 52.
TEST_F(DriversTest, PageStepEightTriesAtMostEightFonts) {
    FeatureBuf fb = FeaturesOf(kRing);
    std::vector<std::vector<VqdbPrototype>> fonts;
    for (int k = 1; k <= 10; ++k) {
        fonts.push_back({ProtoFrom('o', fb.data(), 23 - k)});  // totals 88 down to 52
    }
    ASSERT_NE(OpenWith(fonts), nullptr);
    for (int16_t k = 1; k <= 10; ++k) {
        Pin(k, static_cast<uint16_t>(100 - k));
    }
    for (uint8_t step : {0, 8}) {
        SCOPED_TRACE(step);
        Page(kRing);
        ctx_->page_step = step;
        // FontsClassify takes features that are already made, so the glyph of the new page is
        // extracted into the shared buffer before each call.
        ASSERT_EQ(FeaturesExtract(glyph_, kSize, RecognizerFeatureBuf()) & 1, 1);
        FontsClassify(glyph_, RecognizerFeatureBuf(), pb_->page()->alt_pool, &ctx_->alt_pool_next,
                      RecognizerCandidatesA(), kSize, 20);
        EXPECT_EQ(GlyphCode(glyph_), 'o');
        EXPECT_EQ(glyph_->font_id, step == 8 ? 8 : 10);
    }
}

// The fallback needs three things to agree for one image: a shape-key list that proposes 'o', a
// class tree for 'o' that accepts the image's signature, and a loaded font that does not read the
// glyph first. In page step 3 the fallback is left out unless the page is degraded.
TEST_F(DriversTest, ClassTreesAreTheFallbackExceptInPageStepThree) {
    FeatureBuf fb = FeaturesOf(kRing);
    // The shape-key sets name 'o' for the ring's key; the tree of 'o' holds a
    // node at the ring's signature.
    ShapeDescription d;
    // The key comes from the ring's own features, so the single entry written below is the one a
    // lookup for the ring will hit.
    ShapeKeyCompute(fb.data(), &d);
    VqdbContents db = Contents(1);
    std::string error;
    ASSERT_TRUE(
        VqdbWriteShapeKeySets({{d.key, "o"}}, &db.shape_key_lists, &db.shape_key_index, &error));
    ShapeSignature sig;
    SignaturePack(fb.data(), &sig);
    // The node carries the ring's exact signature planes and is terminal, so the check can end in
    // it without further levels. The same node is put under both roots.
    VqdbTreeNode node;
    node.value_plane = sig.value;
    node.certainty_plane = sig.certainty;
    node.classes = {5};
    node.terminal = true;
    node.r1 = 10;
    VqdbClassTree tree;
    tree.root = {node, node};
    size_t o_class = 0;
    // class_trees runs parallel to kClassList, so the tree has to be stored at the position 'o'
    // has there.
    while (kClassList[o_class].class_char != 'o') {
        ++o_class;
    }
    ASSERT_TRUE(VqdbWriteClassTree(tree, &db.class_trees[o_class], &error));
    db.fonts[0] = OneLeafFont({Proto('x', 20, 200, 0)});  // reads nothing here
    // Opened directly instead of through OpenWith, which would build a database without the shape
    // keys and the class tree.
    ctx_ = Open(db);
    ASSERT_NE(ctx_, nullptr);
    struct Case {
        uint8_t step;
        uint16_t degraded;
        uint8_t code;
    };
    for (Case c : {Case{0, 0, 'o'}, Case{3, 0, kCodeReject}, Case{3, 1, 'o'}}) {
        SCOPED_TRACE(c.step * 10 + c.degraded);
        Page(kRing);
        ctx_->page_step = c.step;
        ctx_->degraded = c.degraded;
        EXPECT_EQ(GlyphRecognize(pb_->page(), glyph_, kSize), c.code);
        EXPECT_EQ(GlyphCode(glyph_), c.code);
        // A class-tree reading gets the fixed score 144 whatever the fit, while a rejected glyph
        // keeps 255.
        EXPECT_EQ(glyph_->score, c.code == kCodeReject ? 255 : kClassTreeScore);
    }
    // Uses the glyph left by the last case. The database lists one code for its key, hence the
    // count of 1.
    uint8_t codes[kShapeCodesMax];
    EXPECT_EQ(GlyphShapeKeyCandidates(glyph_, codes, kSize), 1);
    EXPECT_EQ(codes[0], 'o');
}

// Two glyphs joined read as one image: a ring cut in two halves reads the
// ring's letter at its prototype's score; joined into a mark, into the
// letter one of the halves reads already, or with no glyph after it, nothing
// (255). Neither glyph nor the alternates pool changes.
TEST_F(DriversTest, TwoGlyphsJoinedReadTheLetterOfTheirImage) {
    FeatureBuf fb = FeaturesOf(kRing);
    std::vector<std::string> left;
    std::vector<std::string> right;
    // The first five columns go left and the rest right; with the right half placed at x = 5
    // below, the joined image is the ring again and matches its prototype at 0.
    for (const std::string& row : kRing) {
        left.push_back(row.substr(0, 5));
        right.push_back(row.substr(5));
    }
    struct Case {
        const char* name;
        uint8_t code;   // the prototype's
        bool second;    // a glyph after the first
        uint8_t first;  // what the first half reads
        uint8_t score;  // expected
    };
    const Case cases[] = {
        {"two halves of a letter", 'o', true, 'l', 0},
        {"two halves of a mark", '.', true, 'l', 255},
        {"the letter the first half reads", 'o', true, 'o', 255},
        {"the last glyph of its word", 'o', false, 'l', 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(OpenWith({{ProtoFrom(c.code, fb.data())}}), nullptr);
        // Starts with an empty word, as each half needs a code and a score of its own.
        Page(left, 0);
        pb_->Glyph(word_, 0, 0, left, c.first, 100);
        if (c.second) {
            pb_->Glyph(word_, 5, 0, right, 'r', 100);
        }
        GlyphRecord* first = word_->first_glyph;
        ctx_->font_set = Pin(1, 10, true);
        ctx_->cur_font_slot = FontSlotFind(1);
        // The joined image is read in the fonts of the first glyph, so that glyph must name the
        // font pinned above.
        first->font_id = 1;
        const uint16_t pool_next = ctx_->alt_pool_next;
        EXPECT_EQ(JoinedLetterScore(pb_->page(), first, kSize, 20), c.score);
        EXPECT_EQ(GlyphCode(first), c.first);
        EXPECT_EQ(first->score, 100);
        // Still the half's width: the joining has to work on a copy, not widen the first glyph.
        EXPECT_EQ(GlyphWidth(first), 5);
        EXPECT_EQ(ctx_->alt_pool_next, pool_next);
        ExpectPageSound(pb_->page());
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// The prototypes are scored by class, not by the leaf a search would reach, so a letter that
// matches just as well must not take the place of the digit.
TEST_F(DriversTest, AGlyphReadAsADigitMeetsEveryDigitOfItsSetAndNoOtherClass) {
    FeatureBuf ring = FeaturesOf(kRing);
    struct Proto {
        uint8_t code;
        int mismatch;  // features of the ring moved off
    };
    struct Case {
        const char* name;
        std::vector<Proto> protos;
        bool cached;   // the set is in the slot cache
        uint8_t code;  // expected
        bool other;    // another digit was met
    };
    const Case cases[] = {
        {"the digit of the image, the letter ignored", {{'o', 0}, {'0', 0}}, true, '0', false},
        {"no digit in the set", {{'o', 0}, {'O', 0}}, true, kCodeReject, false},
        {"another digit further off", {{'4', 6}, {'0', 0}}, true, '0', true},
        {"a set not cached is not loaded", {{'0', 0}}, false, kCodeReject, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VqdbPrototype> protos;
        for (const Proto& p : c.protos) {
            protos.push_back(ProtoFrom(p.code, ring.data(), p.mismatch));
        }
        ASSERT_NE(OpenWith({protos}), nullptr);
        Page(kRing);
        if (c.cached) {
            Pin(1, 10);
        }
        // An arbitrary mark in the search state, set after OpenWith because that resets the state.
        // GlyphDigitRead uses a limit of its own and must put this one back, also when it finds no
        // set to read.
        ClassifierStateGet().search.limit = 7;
        const DigitReading r = GlyphDigitRead(glyph_, 1, kSize);
        EXPECT_EQ(r.code, c.code);
        if (c.code != kCodeReject) {
            EXPECT_EQ(r.total, 0);
            EXPECT_EQ(r.other != 0xFFFF, c.other);
            // With '4' moved by 6 features the runner-up totals 24; with no second digit it stays
            // 0xFFFF. Either is above the winner's 0.
            EXPECT_GT(r.other, r.total);
        }
        EXPECT_EQ(ClassifierStateGet().search.limit, 7);
        // Reading must not load a set: one that was not cached before the call is still absent
        // after it.
        EXPECT_EQ(FontSlotFind(1) != 0, c.cached);
        EXPECT_EQ(GlyphCode(glyph_), kCodeReject);  // the glyph keeps its reading
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// A line counts as noise by what its glyphs read as, so the same ring is made a period by font 1
// and a letter by font 2. The lone period is removed on an ordinary page but kept on a degraded
// one.
TEST_F(DriversTest, UnknownFontLinesOfNoiseAreEmptiedAndLongLinesKept) {
    FeatureBuf fb = FeaturesOf(kRing);
    ASSERT_NE(OpenWith({{ProtoFrom('.', fb.data())}, {ProtoFrom('o', fb.data())}}), nullptr);
    struct Case {
        const char* name;
        int16_t font;
        size_t glyphs;
        uint16_t degraded;
        bool emptied;
    };
    const Case cases[] = {
        {"one period", 1, 1, 0, true},
        {"one period, degraded", 1, 1, 1, false},
        // 256 good glyphs: byte counters would wrap to a line of no glyphs.
        {"a long line of letters", 2, 256, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The database stays open over the cases, so the slots are cleared first; otherwise the
        // font of the previous case would still be loaded and could read the glyphs.
        for (int16_t k = 1; k <= 2; ++k) {
            uint16_t slot = FontSlotFind(k);
            if (slot != 0) {
                FontSlotFree(&ctx_->font_slots[slot]);
            }
        }
        Pin(c.font, 10);
        Page(kRing, c.glyphs);
        // One past the last set is the mark of a line whose font was not identified. The driver
        // works on such lines and leaves 0 in its place.
        line_->font_id = static_cast<uint16_t>(ctx_->set_count + 1);
        ctx_->degraded = c.degraded;
        UnknownFontLinesRecognize(pb_->page());
        EXPECT_EQ(line_->font_id, 0);
        EXPECT_EQ(line_->word_count == 0, c.emptied);
        EXPECT_EQ(GlyphCode(glyph_), c.font == 1 ? '.' : 'o');
        EXPECT_GE(ctx_->alt_pool_next, kAltPoolFirst);
    }
}

// Every allocation failing in turn while a page is classified and its
// samples collected: each glyph ends with its reading or with 127 and 255,
// every sample made is whole or none is made, the page keeps its shape and
// nothing is left allocated.
TEST_F(DriversTest, EveryAllocationFailureWhileClassifyingAndSampling) {
    FeatureBuf ring = FeaturesOf(kRing);
    FeatureBuf u = FeaturesOf(kU);
    // The ring is read at 40 and the 'u' as 'H' at 56, which is past 48, so the crossbar check is
    // part of what runs under failing memory.
    ASSERT_NE(OpenWith({{ProtoFrom('o', ring.data(), 10), ProtoFrom('H', u.data(), 14)}}), nullptr);
    void* font = Pin(1, 10, true);
    uint16_t slot = FontSlotFind(1);
    // Taken with the database open and the font locked but no page made, so it is the level to
    // return to after each round.
    LiveCounts before = Live();
    // Each round moves the failure one request further on. If a clean run made 30 requests, rounds
    // 1 to 30 would each lose one and round 31 would end the loop. The bound of 2000 stops the
    // test should that never happen.
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, 2000u);
        Page(kRing, 6);
        pb_->Glyph(word_, 200, 0, kU);
        WordRecord* second = pb_->Word(line_);
        for (int i = 0; i < 5; ++i) {
            pb_->Glyph(second, 300 + 20 * i, 0, kRing);
        }
        word_->font_id = second->font_id = 1;
        word_->join_kind = second->join_kind = 2;
        line_->font_id = 1;
        // Set again in each round, because the previous one ended by releasing the context's page
        // state.
        ctx_->font_set = font;
        ctx_->cur_font_slot = slot;
        // The page is built before failures are switched on, so they hit only the code under test,
        // and this second count separates the page's own blocks from those the drivers make.
        LiveCounts page_made = Live();
        MemFailAfterSet(n);
        Status pool = SamplePoolOpen();
        for (WordRecord* w = word_; w != nullptr; w = w->next) {
            WordJob job = Job(1);
            job.word = w;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                GlyphClassify(g, &job);
            }
        }
        GlyphRecognize(pb_->page(), second->first_glyph, kSize);
        // Samples can be collected only into a pool that opened; when that was the request that
        // failed, the glyphs are still classified and checked.
        if (pool == 0) {
            LineSamplesCollect(pb_->page(), pb_->page()->first_block, 0x0400);
        }
        // Fewer requests than n means the failure was never reached, so this was a full run and
        // its results can be checked exactly.
        bool finished = MemRequestCountGet() < n;
        MemFailAfterSet(0);
        for (WordRecord* w = word_; w != nullptr; w = w->next) {
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                uint8_t c = GlyphCode(g);
                // A failure may cost a glyph its reading, but it must not leave a half-made one: a
                // reject has to come with score 255.
                EXPECT_TRUE(c == 'o' || c == 'H' || (c == kCodeReject && g->score == 255))
                    << n << ": " << int{c};
            }
        }
        ExpectPageSound(pb_->page());
        if (finished) {
            int read = 0;
            for (GlyphRecord* g = word_->first_glyph; g != nullptr; g = g->next) {
                read += GlyphCode(g) == 'o' ? 1 : 0;
            }
            // Only the first word is counted: its six rings read 'o', and the 'u' at its end does
            // not.
            EXPECT_EQ(read, 6);
            int stored = 0;
            for (auto* g = static_cast<SampleGroup*>(ctx_->sample_groups); g != nullptr;
                 g = g->next) {
                SampleTreeWalk(g->first, [&](GlyphSample*) { ++stored; });
            }
            EXPECT_GT(stored, 0);
            EXPECT_GT(ctx_->sample_pass_matches, 0);
        }
        // Releasing the page state must give back the samples and whatever else the drivers took,
        // down to the bare page; dropping the page then returns to the starting level. Checking
        // both steps tells a leak in the drivers from one in the page.
        RecognizerPageRelease(ctx_);
        EXPECT_EQ(Live(), page_made) << n;
        pb_.reset();
        EXPECT_EQ(Live(), before) << n;
        if (finished) {
            // Guards against a sweep that passes because hardly any allocation was made to fail.
            EXPECT_GT(n, 5u);
            break;
        }
    }
}

}  // namespace
}  // namespace qel::testing
