/*
 * Builds small pages of ring ('o') and 'u' shapes, opens made-up fonts that read a shape at a
 * chosen mismatch, and checks what identifying a line run leaves in its tables and records. A test
 * opens fonts, adds lines, creates the tables, collects glyph features and only then scores fonts,
 * because scoring works on the samples filled before it. The state under test is shared between
 * the run tables, the glyph and word records linked to them, and the recognition context, whose
 * best quality and fewest rejects steer how much gets scored. Expected numbers follow from a
 * reading's score being four times its prototype's mismatch. Loops that open new fonts per case
 * also close the whole engine per case.
 */
#include "classifier/line_run_tables.h"

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/line_run_test_support.h"

namespace qel::testing {
namespace {

// Holds the tables of the current test, so that they are released even when an assertion ends the
// test early.
class RunTablesTest : public LineRunTest {
  protected:
    // The tables go before the base fixture takes down the page and engine they point into. Tests
    // that have already freed them reach this call too, so RunTablesFree has to accept tables that
    // hold nothing.
    void TearDown() override {
        RunTablesFree(&t_);
        LineRunTest::TearDown();
    }
    // Scores one font over the run in t_, keeping its block locked just for the call. The null
    // check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    uint32_t Score(int16_t font, uint16_t* m) {
        uint16_t slot = 0;
        void* block = FontGet(font, &slot);
        EXPECT_NE(block, nullptr);
        uint32_t q = FontRunScore(&t_, font, static_cast<const uint8_t*>(block), m);
        FontUnlock(slot, font);
        return q;
    }
    RunTables t_;
};

// The three cases cover a partly read, a fully read and an unread run. With nothing read the mean
// is 144, so the quality is 0 + 144 / 144 = 1 rather than 0.
TEST_F(RunTablesTest, QualityIsGlyphsReadPerThousandPlusTheScoreBonus) {
    struct Case {
        const char* name;
        int rings;   // read by the font with mismatch 5 (score 20)
        int others;  // 'u' shapes, which it does not read
        uint32_t quality;
        uint16_t mean;
    };
    // 47 of 50 at mean 20: 940 + 144 / 20 = 947; all 50: 1000 + 7.
    for (Case c : {Case{"47 of 50", 47, 3, 947, 20}, Case{"all 50", 50, 0, 1007, 20},
                   Case{"none", 0, 5, 1, 144}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 5)}}), nullptr);
        std::vector<std::string> words;
        std::string w;
        for (int i = 0; i < c.rings + c.others; ++i) {
            w += i < c.rings ? 'o' : 'u';
            // Words are cut at five glyphs and a remainder is not added, so rings + others must be
            // a multiple of five for the per-thousand figures to hold.
            if (w.size() == 5) {
                words.push_back(w);
                w.clear();
            }
        }
        AddLine(words);
        ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
        GlyphFeaturesCollect(&t_);
        uint16_t m = 0;
        EXPECT_EQ(Score(1, &m), c.quality);
        EXPECT_EQ(m, c.mean);
        // The tables are freed while the page and engine still exist, then the page goes, then the
        // engine, since the next case opens its own fonts.
        RunTablesFree(&t_);
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}


TEST_F(RunTablesTest, AGlyphKeepsTheBestReadingOverFontsAndAnUnreadOneItsCode) {
    // Font 1 reads the ring as 'c' at 40, font 2 as 'o' at 8; neither reads u.
    ASSERT_NE(OpenFonts({{ShapeProto('o', 'c', 10)}, {ShapeProto('o', 'o', 2)}}), nullptr);
    AddLine({"ou"});
    GlyphRecord* ring = lines_[0]->first_word->first_glyph;
    GlyphRecord* u = ring->next;
    // The earlier reading shows which part survives: creation raises the score to 255, while the
    // code 'x' stays as long as no font reads the glyph.
    u->code = 'x';
    u->score = 30;
    ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    EXPECT_EQ(u->score, 255);  // every font may improve it
    GlyphFeaturesCollect(&t_);
    uint16_t m = 0;
    Score(1, &m);
    EXPECT_EQ(GlyphCode(ring), 'c');
    EXPECT_EQ(ring->font_id, 1);
    Score(2, &m);
    // This also gives font 1 its second entry in the word tally: count 2, score sum 40 + 40 = 80.
    Score(1, &m);  // a worse reading later changes nothing
    EXPECT_EQ(GlyphCode(ring), 'o');
    EXPECT_EQ(ring->score, 8);
    EXPECT_EQ(ring->font_id, 2);
    EXPECT_EQ(GlyphCode(u), 'x');
    EXPECT_EQ(u->score, 255);
    GlyphFeatureSample* s = RunSampleOf(t_, ring);
    ASSERT_NE(s, nullptr);
    // Readings stand in the order met, not by score: 'c' at 40 keeps slot 0 although 'o' at 8 is
    // better. The glyph record is what carries the best one.
    EXPECT_EQ(s->reading_codes[0], 'c');
    EXPECT_EQ(s->reading_scores[0], 40);
    EXPECT_EQ(s->reading_codes[1], 'o');
    EXPECT_EQ(s->reading_scores[1], 8);
    EXPECT_EQ(s->good_fonts[0], 1);  // both below 64, in the order met
    EXPECT_EQ(s->good_fonts[1], 2);
    // Font 1 was scored twice but is listed once, so the third place is still free.
    EXPECT_EQ(s->good_fonts[2], 0);
    WordFontEntry* e = RunWordOf(t_, lines_[0]->first_word);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tally_fonts[0], 1);
    EXPECT_EQ(e->tally_counts[0], 2);  // font 1 scored twice
    EXPECT_EQ(e->tally_scores[0], 80u);
    EXPECT_EQ(e->tally_fonts[1], 2);
    // Each scoring rejects just the 'u'; the field keeps the lowest count of a single scoring, not
    // a sum over the three.
    EXPECT_EQ(e->fewest_rejects, 1);
}

// At the start of a block an old reading is dropped from the samples; on a later line it is
// carried into the first reading slot, so it can compete with what the fonts read.
TEST_F(RunTablesTest, EarlierReadingsAreKeptInsideABlockOnly) {
    ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 2)}}), nullptr);
    AddLine({"oo"});
    AddLine({"ou"});
    for (bool block_start : {true, false}) {
        SCOPED_TRACE(block_start);
        RELine* run = block_start ? lines_[0] : lines_[1];
        ctx_->next_block = block_;
        ctx_->cur_font_id = 1;
        GlyphRecord* first = run->first_word->first_glyph;
        GlyphRecord* second = first->next;
        first->code = 'e';
        first->score = 30;
        second->code = kCodeReject;
        second->score = 255;
        second->alt_offset = 10;
        // Ending the run at the next line keeps it to one line, which is why the first glyph gets
        // sample 0 and its word entry 0 in both rounds.
        ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, run, run->next), 0);
        GlyphFeatureSample* s = RunSampleOf(t_, first);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->reading_codes[0], block_start ? 0 : 'e');
        EXPECT_EQ(s->reading_scores[0], block_start ? 0 : 30);
        EXPECT_EQ(first->score, 255);
        EXPECT_EQ(second->alt_offset, block_start ? 10 : 0);  // a reject loses its string
        EXPECT_EQ(first->extra, 0);
        EXPECT_EQ(run->first_word->size, 0);
        RunTablesFree(&t_);
    }
}

// The first word alone gives six rejects against a fewest of 2. From there the rest of its line is
// skipped and later lines are scored on their first word only.
TEST_F(RunTablesTest, RejectsOfTheRunCutLaterLinesToTheirFirstWord) {
    ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 2)}}), nullptr);
    AddLine({"uuuuuu", "oo"});
    AddLine({"oo", "oo"});
    AddLine({"oo", "oo"});
    ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    GlyphFeaturesCollect(&t_);
    ctx_->best_run_quality = 950;
    ctx_->fewest_rejects = 2;
    uint16_t m = 0;
    Score(1, &m);
    // Creation sets the scores to 255, so any other value means the font has read the glyph. This
    // works because the words asked about consist of rings, which the font reads at 8.
    auto scored = [](WordRecord* w) { return w->first_glyph->score != 255; };
    EXPECT_FALSE(scored(lines_[0]->first_word->next));
    EXPECT_TRUE(scored(lines_[1]->first_word));
    EXPECT_FALSE(scored(lines_[1]->first_word->next));
    EXPECT_TRUE(scored(lines_[2]->first_word));
    EXPECT_FALSE(scored(lines_[2]->first_word->next));
    // Below 900 nothing is skipped.
    RunTablesFree(&t_);
    // Creating the tables again puts the scores back to 255; otherwise readings from the first
    // scoring could satisfy the check below.
    ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    GlyphFeaturesCollect(&t_);
    ctx_->best_run_quality = 899;
    Score(1, &m);
    EXPECT_TRUE(scored(lines_[2]->first_word->next));
}

TEST_F(RunTablesTest, AWordStopsAtTheRejectPastItsFewest) {
    ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 2)}}), nullptr);
    AddLine({"uuo"});
    for (uint8_t fewest : {0, 1}) {
        SCOPED_TRACE(fewest);
        ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
        GlyphFeaturesCollect(&t_);
        // Set after creation, which builds the entry anew, and before scoring, which compares the
        // word's rejects with it.
        RunWordOf(t_, lines_[0]->first_word)->fewest_rejects = fewest;
        uint16_t m = 0;
        Score(1, &m);
        // The ring is the third glyph, behind both rejects, so its score tells whether the walk
        // got past them. With 1 allowed, 2 > 1 + 1 is false and the ring is read.
        GlyphRecord* ring = lines_[0]->first_word->first_glyph->next->next;
        // With 0 the second reject (2 > 0 + 1) ends the word; with 1 it does not.
        EXPECT_EQ(ring->score == 255, fewest == 0);
        // Two rejects are not fewer than 0 or 1, so the stored count must not move.
        EXPECT_EQ(RunWordOf(t_, lines_[0]->first_word)->fewest_rejects, fewest);
        RunTablesFree(&t_);
    }
}

TEST_F(RunTablesTest, RunLevels) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        bool sparse;
        uint16_t level;
    };
    const std::string five = "ooooo";
    std::vector<std::string> six_fives(6, five);
    std::vector<std::string> ten_pairs(10, "oo");
    // The runs hold 2, 2, 3, 3, 20 and 30 glyphs. Two glyphs count for something only when
    // blocks_joined is set, while three reach level 1 whether or not they share a word.
    for (const Case& c : {Case{"two alone, sparse", {"o", "o"}, true, 1},
                          Case{"two alone", {"o", "o"}, false, 0},
                          Case{"three in one word", {"ooo"}, false, 1},
                          Case{"three apart", {"o", "o", "o"}, false, 1},
                          Case{"ten pairs", ten_pairs, false, 2},
                          Case{"six words of five", six_fives, false, 5}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 2)}}), nullptr);
        ctx_->blocks_joined = c.sparse ? 1 : 0;
        AddLine(c.words);
        ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
        uint16_t usable = GlyphFeaturesCollect(&t_);
        EXPECT_EQ(RunLevelGet(t_, usable), c.level);
        RunTablesFree(&t_);
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

TEST_F(RunTablesTest, LongWordsAndGlyphsPastTheLastIndexTakeNoPart) {
    ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 2)}}), nullptr);
    // 97 glyphs in one word, then 300 in words of 60 on a second line.
    AddLine({std::string(97, 'o')});
    // Words of 60 are below the limit of 97. Four of them use 240 samples, so the indexes run out
    // after 15 glyphs of the fifth, inside a word.
    AddLine(std::vector<std::string>(5, std::string(60, 'o')));
    std::vector<GlyphRecord*> all = Glyphs(lines_[0]);
    for (GlyphRecord* g : all) {
        g->code = 'q';
        g->score = 9;
    }
    ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    EXPECT_EQ(t_.glyph_count, 255);
    // The long word still has an entry: 1 + 5 words.
    EXPECT_EQ(t_.word_count, 6);
    for (size_t i = 0; i < all.size(); ++i) {
        // Index 254 is the last one given out, because 255 in the extra byte means no sample.
        // Glyph 97 gets sample 0 and glyph 352 is the first left out.
        bool sampled = i >= 97 && i < 97 + 255;
        ASSERT_EQ(all[i]->extra, sampled ? i - 97 : kNoSample) << i;
        EXPECT_EQ(all[i]->score, sampled ? 255 : 9);
    }
    GlyphFeaturesCollect(&t_);
    uint16_t m = 0;
    // The quality is measured over the 255 sampled glyphs, not all 397, so the full 1000 is
    // reached: 1000 + 18.
    EXPECT_EQ(Score(1, &m), 1000u + 144 / 8);
    EXPECT_EQ(GlyphCode(all[0]), 'q');      // the long word is not read from empty features
    EXPECT_EQ(GlyphCode(all.back()), 'q');  // nor the glyphs past the last index
    EXPECT_EQ(GlyphCode(all[97]), 'o');
}

TEST_F(RunTablesTest, ARefusedRunChangesNoRecord) {
    ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 2)}}), nullptr);
    std::vector<std::string> many(255, "o");
    AddLine({"oo"});
    AddLine(many);
    EXPECT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[1], nullptr), 1);  // 255 words
    EXPECT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[1], lines_[1]), 1);  // no words
    // No memory for any one of the tables: the run is as it was.
    GlyphRecord* g = lines_[0]->first_word->first_glyph;
    g->code = 'e';
    g->score = 20;
    g->extra = 77;
    lines_[0]->first_word->size = 9;
    // An undisturbed creation comes first, to learn how many memory requests there are to fail one
    // by one below.
    MemFailAfterSet(0);
    uint32_t before = MemRequestCountGet();
    ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], lines_[1]), 0);
    uint32_t requests = MemRequestCountGet() - before;
    RunTablesFree(&t_);
    ASSERT_GE(requests, 3u);
    for (uint32_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        // The values are set again in each round because a creation that succeeds overwrites them.
        // 77 and 9 differ from the index 0 that linking would write here.
        g->score = 20;
        g->extra = 77;
        lines_[0]->first_word->size = 9;
        LiveCounts live = Live();
        MemFailAfterSet(n);
        uint16_t r = RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], lines_[1]);
        MemFailAfterSet(0);
        // Creation may still succeed with a given request failing; its tables are then released so
        // that the next round starts with none.
        if (r == 0) {
            RunTablesFree(&t_);
            continue;
        }
        EXPECT_EQ(g->score, 20);
        EXPECT_EQ(g->extra, 77);
        EXPECT_EQ(lines_[0]->first_word->size, 9);
        EXPECT_EQ(t_.words, nullptr);
        EXPECT_EQ(Live(), live);
    }
}

// At mismatch 10 the result is 1003 at mean 40, taken only if neither figure is worse than the
// remembered one. Mismatch 2 gives 1018 at mean 8 and is taken although 5000 is remembered.
// Mismatch 14 gives 1002 at mean 56, worse than 1003 at 40 on both counts, and passes only with
// continuity set.
TEST_F(RunTablesTest, PageFontsAreTakenWhenSureOrRemembered) {
    struct Case {
        const char* name;
        int mismatch;        // the page font reads every ring at 4 x mismatch
        uint32_t remembered;  // the slot's remembered quality and mean
        uint8_t remembered_mean;
        uint8_t continuity;
        uint16_t answer;
    };
    // Ten rings, all read: 1000 + 144 / m.
    for (Case c : {Case{"sure and as before", 10, 1000, 40, 0, 1},
                   Case{"sure but worse than remembered", 10, 1100, 40, 0, 0},
                   Case{"sure but mean above the remembered", 10, 1000, 30, 0, 0},
                   Case{"perfect", 2, 5000, 0, 0, 1},
                   Case{"continued and close", 14, 1003, 40, 1, 1},
                   Case{"close but not continued", 14, 1003, 40, 0, 0}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', c.mismatch)}}), nullptr);
        uint16_t slot = PinFont(1, 5);
        // The remembered values belong to the slot, so they can be set only once the font is
        // pinned and its slot known.
        ctx_->font_slots[slot].quality = c.remembered;
        ctx_->font_slots[slot].mean_score = c.remembered_mean;
        ctx_->font_slots[slot].continuity = c.continuity;
        AddLine({"ooooo", "ooooo"});
        ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
        GlyphFeaturesCollect(&t_);
        int16_t best = 0;
        EXPECT_EQ(PageFontsTry(&t_, &best), c.answer);
        // The best font is reported even when the answer is 0.
        EXPECT_EQ(best, 1);
        ASSERT_EQ(t_.tried->count, 1);
        EXPECT_EQ(t_.tried->qualities[0], 1000u + 144u / (4u * c.mismatch));
        EXPECT_EQ(ctx_->best_run_quality, t_.tried->qualities[0]);
        RunTablesFree(&t_);
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// Mismatch 1 gives score 4 and quality 1000 + 144 / 4 = 1036. One such font does not end the walk,
// so the second is still scored and the list stops at two.
TEST_F(RunTablesTest, ListedFontsStopAfterAPerfectFontFromTheSecondOn) {
    // Fonts 1 and 2 read perfectly; 3 and 4 too, but are never reached.
    std::vector<VqdbPrototype> perfect = {ShapeProto('o', 'o', 1)};
    ASSERT_NE(OpenFonts({perfect, perfect, perfect, perfect}), nullptr);
    AddLine({"ooooo"});
    ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    GlyphFeaturesCollect(&t_);
    FontVotePair pairs[4] = {{1, 10}, {2, 9}, {3, 8}, {4, 7}};
    ListedFontsTry(&t_, pairs, 0, 4);
    ASSERT_EQ(t_.tried->count, 2);
    EXPECT_EQ(t_.tried->fonts[0], 1);
    EXPECT_EQ(t_.tried->fonts[1], 2);
    // A font already tried is not scored again.
    ListedFontsTry(&t_, pairs, 1, 2);
    EXPECT_EQ(t_.tried->count, 2);
}

}  // namespace
}  // namespace qel::testing
