/*
 * Checks how a run's scored fonts become page fonts with links, and how competing glyph readings
 * become alternates strings. The fixture opens a small vq.db and builds the run's tables; a test
 * then enters by hand what scoring would have left (tried list, word tallies, group marks, sample
 * readings) and calls the whole finish or a single step. Results are read back from the slots,
 * words, glyphs and the alternates pool. Start has to run first, since it creates the tables and
 * the slots.
 */
#include "classifier/font_groups.h"

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/line_run_test_support.h"

namespace qel::testing {
namespace {

class FontGroupsTest : public LineRunTest {
  protected:
    // Fonts 1..n loaded (not pinned), a run of the given words.
    void Start(int fonts, const std::vector<std::string>& words) {
        // The fonts hold the same prototype, so the qualities and tallies a test enters decide the
        // outcome, not the shapes.
        std::vector<std::vector<VqdbPrototype>> protos(static_cast<size_t>(fonts),
                                                       {ShapeProto('o', 'o', 2)});
        ASSERT_NE(OpenFonts(protos), nullptr);
        for (int16_t f = 1; f <= fonts; ++f) {
            uint16_t slot = 0;
            ASSERT_NE(FontGet(f, &slot), nullptr);
            FontUnlock(slot, f);
        }
        AddLine(words);
        ASSERT_EQ(RunTablesCreate(&t_, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    }
    void Tried(std::vector<std::pair<uint16_t, uint32_t>> fonts) {
        for (auto [f, q] : fonts) {
            TriedFontAdd(t_.tried, f, q, 20);
        }
    }
    // The word's tally: (font, glyphs read, score sum) best first.
    void Tally(uint16_t word, std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> fonts) {
        WordFontEntry& e = t_.words[word];
        for (size_t i = 0; i < fonts.size(); ++i) {
            e.tally_fonts[i] = std::get<0>(fonts[i]);
            e.tally_counts[i] = std::get<1>(fonts[i]);
            e.tally_scores[i] = std::get<2>(fonts[i]);
        }
    }
    // FontSlotFind answers 0 for a font that is not cached, and this would then return slot 0, so
    // ask just for fonts that Start loaded.
    FontSlot& Slot(uint16_t font) {
        return ctx_->font_slots[FontSlotFind(static_cast<int16_t>(font))];
    }
    void TearDown() override {
        RunTablesFree(&t_);
        LineRunTest::TearDown();
    }
    RunTables t_;
};

TEST_F(FontGroupsTest, RivalsInOneWordGroupAndTheBetterLeadsWithTheOtherLinked) {
    struct Case {
        const char* name;
        uint32_t second_quality;
        bool linked;
    };
    // Leader 1000: the rival is linked above 700 (70 %).
    for (Case c : {Case{"above 70 %", 701, true}, Case{"at 70 %", 700, false}}) {
        SCOPED_TRACE(c.name);
        Start(3, {"oo", "oo"});
        Tried({{2, c.second_quality}, {1, 1000}, {3, 990}});
        // Word 0: font 1 first, font 2 a close second. Font 3, as good as it
        // is, is never first nor a close second.
        Tally(0, {{1, 2, 20}, {2, 2, 30}, {3, 1, 5}});
        Tally(1, {{1, 2, 20}});
        int16_t font = 0;
        uint32_t quality = 0;
        FontGroupsFinish(&t_, false, 0, 0, &font, &quality);
        EXPECT_EQ(font, 1);
        EXPECT_EQ(quality, 1000u);
        EXPECT_EQ(lines_[0]->font_id, 1);
        EXPECT_EQ(lines_[0]->first_word->font_id, 1);
        EXPECT_EQ(Slot(1).pinned, 1);
        EXPECT_EQ(Slot(1).quality, 1000u);
        EXPECT_EQ(Slot(1).adoptions, 1);
        EXPECT_EQ(Slot(1).links[0], c.linked ? 2 : 0);
        EXPECT_EQ(Slot(2).linkings, c.linked ? 1 : 0);
        EXPECT_EQ(Slot(2).pinned, 0);
        EXPECT_EQ(Slot(3).pinned, 0);  // never grouped, never adopted
        EXPECT_EQ(Slot(3).adoptions, 0);
        EXPECT_EQ(ctx_->ident_count, 1);
        // Start opens a new recognizer on the next pass, so this pass is taken down by hand: the
        // run tables first, then the lines and the page they were built from, the context last.
        RunTablesFree(&t_);
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

TEST_F(FontGroupsTest, ALeaderOfQualityTenOrLessIsNotAdopted) {
    Start(2, {"oo", "oo"});
    // The fonts share no word, so they do not compete and form two groups. Font 1, at exactly 10,
    // is not above the limit of 10; font 2 passes with 11.
    Tried({{1, 10}, {2, 11}});
    Tally(0, {{1, 1, 100}});
    Tally(1, {{2, 1, 100}});
    int16_t font = 0;
    uint32_t quality = 0;
    FontGroupsFinish(&t_, false, 0, 0, &font, &quality);
    EXPECT_EQ(font, 2);
    EXPECT_EQ(Slot(1).pinned, 0);
    EXPECT_EQ(Slot(2).pinned, 1);
    EXPECT_EQ(lines_[0]->first_word->font_id, 0);  // its font's slot is not pinned
    EXPECT_EQ(lines_[0]->first_word->next->font_id, 2);
}

TEST_F(FontGroupsTest, TalliesOfLongWordsRankByCountsPast16Bits) {
    // 70 glyphs read by font 1 and 65 by font 2: keys 70,000-odd and
    // 65,000-odd, which 16 bits would turn round.
    Start(2, {std::string(70, 'o')});
    // The losing font is entered first. The rank key is a thousand per glyph read plus a small
    // share that shrinks as the score sum grows: font 1 gets 70 * 1000 + 1000 / 701 = 70001, font
    // 2 gets 65 * 1000 + 1000 / 651 = 65001. Cut to 16 bits, 70001 would become 4465 and lose.
    Tally(0, {{2, 65, 65 * 10}, {1, 70, 70 * 10}});
    WordTalliesRank(&t_);
    EXPECT_EQ(t_.words[0].tally_fonts[0], 1);
    EXPECT_EQ(t_.words[0].tally_scores[0], 70000u + 1000u / 701u);
    EXPECT_EQ(t_.words[0].tally_fonts[1], 2);
}

TEST_F(FontGroupsTest, AlternatesHoldTheReadingsNearTheBest) {
    struct Case {
        const char* name;
        uint8_t score2;
        const char* string;  // empty: no string
        uint8_t code;
    };
    // The limit is best + 48 = 68 for a best of 20.
    for (Case c : {Case{"40 is near", 40, "ec", kCodeSeeAlternates}, Case{"70 is not", 70, "", 'e'},
                   Case{"67 is", 67, "ec", kCodeSeeAlternates}}) {
        SCOPED_TRACE(c.name);
        Start(1, {"o"});
        GlyphRecord* g = lines_[0]->first_word->first_glyph;
        GlyphFeatureSample* s = RunSampleOf(t_, g);
        SampleReadingAdd(s, 'e', 20);
        SampleReadingAdd(s, 'c', c.score2);
        // The glyph starts with its best reading as a plain code. Once a second reading is near
        // enough, the code gives way to the marker and the readings move to the pool.
        g->code = 'e';
        g->score = 20;
        uint16_t next = ctx_->alt_pool_next;
        RunAlternatesBuild(&t_);
        EXPECT_EQ(GlyphCode(g), c.code);
        EXPECT_EQ(g->score, 20);
        if (c.string[0] == 0) {
            EXPECT_EQ(g->alt_offset, 0);
            EXPECT_EQ(ctx_->alt_pool_next, next);  // the string went back to the pool
        } else {
            ASSERT_NE(g->alt_offset, 0);
            EXPECT_STREQ(reinterpret_cast<const char*>(pb_->page()->alt_pool + g->alt_offset),
                         c.string);
        }
        RunTablesFree(&t_);
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

TEST_F(FontGroupsTest, AFullStringKeepsItsCodesAfterTheNewReadings) {
    Start(1, {"o"});
    GlyphRecord* g = lines_[0]->first_word->first_glyph;
    uint8_t* pool = pb_->page()->alt_pool;
    ASSERT_NE(GlyphAltsReserve(pool, &ctx_->alt_pool_next, g), 0);
    std::memcpy(pool + g->alt_offset, "abdfghkm", 8);  // eight codes, no end byte
    g->code = kCodeSeeAlternates;
    GlyphFeatureSample* s = RunSampleOf(t_, g);
    SampleReadingAdd(s, 'e', 20);
    SampleReadingAdd(s, 'c', 30);
    SampleReadingAdd(s, 'a', 30);  // already held: not twice
    RunAlternatesBuild(&t_);
    EXPECT_EQ(GlyphCode(g), kCodeSeeAlternates);
    // The new readings e and c go in front, a appears once, and the old codes b, d, f, g and h
    // follow. That makes eight, so k and m fall off the end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pool + g->alt_offset), 8), "ecabdfgh");
    EXPECT_EQ(g->score, 20);
    // The neighbouring string is untouched.
    EXPECT_EQ(pool[g->alt_offset + 8], 0);
}

TEST_F(FontGroupsTest, ContinuityOfTheSameOrALinkedFont) {
    Start(3, {"o"});
    Slot(1).links[0] = 2;
    // The same font as before is marked even at 500, below the 850 that a linked font has to
    // exceed.
    FontContinuityMark(1, 1, 500);
    EXPECT_EQ(Slot(1).continuity, 1);
    FontContinuityMark(2, 1, 851);  // linked, and quality above 850
    EXPECT_EQ(Slot(2).continuity, 1);
    Slot(3).continuity = 1;
    FontContinuityMark(3, 1, 990);  // not linked: every mark goes
    EXPECT_EQ(Slot(1).continuity, 0);
    EXPECT_EQ(Slot(2).continuity, 0);
    EXPECT_EQ(Slot(3).continuity, 0);
    Slot(1).continuity = 1;
    FontContinuityMark(2, 1, 850);  // linked, but not above 850
    EXPECT_EQ(Slot(1).continuity, 0);
}

TEST_F(FontGroupsTest, AVoteDecisionLinksUpToThreeAndTheFontThatServesTheRest) {
    Start(6, {"oooo", "oooo"});
    // One group of fonts 1-5; font 6 reads well the glyphs none of them do.
    Tried({{1, 1000}, {2, 990}, {3, 980}, {4, 970}, {5, 960}, {6, 500}});
    // TriedFontsGroup is bypassed: the marks put fonts 1 to 5 in one group and leave font 6
    // ungrouped. Its quality of 500 is also under 70 % of the leader's 1000, so its way to a link
    // is the tally of glyphs the others do not read.
    for (int i = 0; i < 5; ++i) {
        t_.tried->group_marks[i] = 1;
    }
    ASSERT_EQ(t_.glyph_count, 8);
    for (uint16_t i = 0; i < t_.glyph_count; ++i) {
        // Glyphs 0 to 5 are read well by the leader, glyphs 6 and 7 by font 6 alone, which makes
        // it the winner of the tally.
        t_.samples[i].good_fonts[0] = i < 6 ? 1 : 6;
    }
    int sel = -1;
    EXPECT_EQ(GroupsAdopt(&t_, true, &sel), 1);
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(Slot(1).links[0], 2);
    EXPECT_EQ(Slot(1).links[1], 3);
    EXPECT_EQ(Slot(1).links[2], 4);
    EXPECT_EQ(Slot(1).links[3], 6);          // the other font's tally
    EXPECT_EQ(t_.tried->group_marks[4], 0);  // font 5: no place left
    EXPECT_EQ(Slot(2).linkings, 1);
    // With font 6 among the links no sample is left uncovered, so there is nothing to tally.
    EXPECT_EQ(OtherFontTally(t_, 1, Slot(1).links), 0);
}

TEST_F(FontGroupsTest, AKnownFontKeepsItsLinksStillLoadable) {
    Start(3, {"oo"});
    Tried({{1, 1000}});
    t_.tried->group_marks[0] = 1;
    // Links left from an earlier adoption: the three entries name just one font that can still be
    // loaded, and its linkings must rise once, not twice.
    Slot(1).links[0] = 3;
    Slot(1).links[1] = 3;  // never linked twice
    Slot(1).links[2] = 9;  // no such font any more
    int sel = -1;
    EXPECT_EQ(GroupsAdopt(&t_, false, &sel), 1);
    EXPECT_EQ(Slot(1).links[0], 3);
    EXPECT_EQ(Slot(1).links[1], 0);
    EXPECT_EQ(Slot(1).links[2], 0);
    EXPECT_EQ(Slot(3).linkings, 1);
    EXPECT_EQ(Slot(1).pinned, 1);
}

TEST_F(FontGroupsTest, UnadoptedFontsBecomeDiscardableAndGlyphsGetTheirInkBack) {
    // 400 glyphs in total, more than one byte can number, so the restore is tested where a
    // one-byte position would have wrapped.
    Start(2, {std::string(100, 'o'), std::string(60, 'o'), std::string(60, 'o'),
              std::string(60, 'o'), std::string(60, 'o'), std::string(60, 'o')});
    Tried({{1, 1000}, {2, 900}});
    // Only font 1 has a tally, so font 2 joins no group despite its quality of 900 and is
    // released.
    Tally(1, {{1, 4, 40}});
    GlyphFeaturesCollect(&t_);
    int16_t font = 0;
    uint32_t quality = 0;
    FontGroupsFinish(&t_, false, 0, 0, &font, &quality);
    GlyphExtraRestore(&t_);
    std::vector<GlyphRecord*> all = Glyphs(lines_[0]);
    FeatureBuf fb = ShapeFeatures('o');
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i]->extra, fb[kInkDensityAt])
            << i;  // also past the 255th and in the long word
    }
    EXPECT_EQ(font, 1);
    EXPECT_EQ(MemStateGet().blocks[Slot(2).block].flags & kMemDiscardable, kMemDiscardable);
    EXPECT_EQ(MemStateGet().blocks[Slot(1).block].flags & kMemDiscardable, 0);
}

}  // namespace
}  // namespace qel::testing
