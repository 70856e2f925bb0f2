/*
 * Checks how a run of lines gets its font, on pages of synthetic glyphs whose prototypes differ
 * from the drawn shape by a chosen mismatch. Some cases call the whole identification and look at
 * the font, mean and quality it answers and at what it leaves in glyphs and font slots. The others
 * drive a single step on hand-filled tables or vote lists. Loops that open fonts anew call Close
 * at the end of each round, so that no page or font slot carries over into the next.
 */
#include "classifier/line_font_identify.h"

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/line_run_test_support.h"

namespace qel::testing {
namespace {

class IdentifyTest : public LineRunTest {
  protected:
    // The run is first to end with end excluded, and a null end means up to the last line. The
    // mean goes in as the expected score and comes out as the run's own, so it has to be set again
    // before each call.
    int16_t Identify(RELine* first, RELine* end, uint16_t first_identify, uint16_t* mean,
                     uint32_t* quality) {
        return LineFontIdentify(pb_->page()->alt_pool, first, end, mean, first_identify, quality);
    }
    // Takes the setup down in the middle of a test so that OpenFonts can start afresh. lines_ is
    // cleared first because its pointers lead into the page held by pb_, and the tables are
    // unlocked while ctx_ is still open.
    void Close() {
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
};

// Fonts 1 and 2 read the ring (font 2 a little worse); the ring's tree
// votes for font 2 only (font 1's node lies too far).
std::vector<std::vector<VqdbPrototype>> TwoRingFonts() {
    // A mismatch of 5 reads the ring at a score of 20 and one of 6 at 24. The expected means below
    // come from this.
    return {{ShapeProto('o', 'o', 5)}, {ShapeProto('o', 'o', 6)}};
}
const std::vector<TreeShape> kRingVotesFor2 = {{'o', 'o', {{2, 0}, {1, 12}}}};

// With first_identify 1 the pinned font 1 is passed over and the vote brings in font 2. With 0 the
// page font is scored first: 20 of 20 rings at 20 give 1000 + 7, above 999 with a mean below 32,
// so PageFontsTry is sure at once.
TEST_F(IdentifyTest, TheFirstGroupOfAPageIsIdentifiedByTheVote) {
    for (uint16_t first_identify : {1, 0}) {
        SCOPED_TRACE(first_identify);
        ASSERT_NE(OpenFonts(TwoRingFonts(), kRingVotesFor2), nullptr);
        uint16_t slot = PinFont(1, 50);
        ctx_->font_slots[slot].quality = 1000;  // remembered as read before
        ctx_->font_slots[slot].mean_score = 30;
        AddLine({"ooooo", "ooooo", "ooooo", "ooooo"});
        uint16_t mean = 30;
        uint32_t quality = 0;
        int16_t font = Identify(lines_[0], nullptr, first_identify, &mean, &quality);
        // Without the page fonts the vote's best, font 2, is scored and taken.
        EXPECT_EQ(font, first_identify == 1 ? 2 : 1);
        EXPECT_EQ(lines_[0]->font_id, font);
        EXPECT_EQ(mean, first_identify == 1 ? 24 : 20);
        // The mean's share is a whole-number division: 144 / 24 = 6 makes 1006 for font 2, 144 /
        // 20 = 7 makes 1007 for font 1.
        EXPECT_EQ(quality, 1000u + 144u / mean);
        for (GlyphRecord* g : Glyphs(lines_[0])) {
            EXPECT_EQ(GlyphCode(g), 'o');
            // During the run extra holds the glyph's sample index; afterwards it must hold the ink
            // density again.
            EXPECT_EQ(g->extra, ShapeFeatures('o')[kInkDensityAt]);
        }
        uint16_t chosen = FontSlotFind(font);
        // Slot 0 stands for a font that is not loaded. The adopted font stays pinned, while the
        // class map and the database file must be given back.
        ASSERT_NE(chosen, 0);
        EXPECT_EQ(ctx_->font_slots[chosen].pinned, 1);
        EXPECT_EQ(ctx_->class_font_map, nullptr);
        EXPECT_EQ(ctx_->db_file, 0);
        Close();
    }
}

TEST_F(IdentifyTest, ASurePageFontIsConfirmedByTheLineVoteUnlessItsMeanDrifted) {
    struct Case {
        uint16_t m0;
        bool confirmed;
    };
    // 19 of 20 rings read at 20: q = 950, 950 - 940 = 10 against 10 x (20 -
    // m0 - 3).
    for (Case c : {Case{16, true}, Case{15, false}}) {
        SCOPED_TRACE(c.m0);
        ASSERT_NE(OpenFonts(TwoRingFonts(), {{'o', 'o', {{1, 0}, {2, 1}}}}), nullptr);
        PinFont(1, 50);
        // The single u is the glyph that the ring fonts cannot read, which leaves 19 of 20.
        AddLine({"ooooo", "ooooo", "ooooo", "oooou"});
        uint16_t mean = c.m0;
        uint32_t quality = 0;
        // Both rounds end with font 1 at a mean of 20, so only the presence of font 2 in a slot
        // shows which way was taken.
        EXPECT_EQ(Identify(lines_[0], nullptr, 0, &mean, &quality), 1);
        EXPECT_EQ(mean, 20);
        // Confirmed, font 2 was never scored; otherwise the vote's fonts were.
        EXPECT_EQ(FontSlotFind(2) != 0, !c.confirmed);
        Close();
    }
}

TEST_F(IdentifyTest, APageFontConfirmedThroughItsLinkYieldsToTheVotesFirstWhenThatReadsBetter) {
    // The vote ranks font 1 first and the page font 2 close second; font 2
    // links font 1, which is how the vote confirms it. Whether font 2 is kept
    // depends on which of the two reads the rings better.
    struct Case {
        int font1_mismatch;
        int font2_mismatch;
        int16_t expected;
    };
    // The font with the smaller mismatch reads better, 20 against 24, and is the expected one.
    for (Case c : {Case{5, 6, 1}, Case{6, 5, 2}}) {
        SCOPED_TRACE(c.expected);
        ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', c.font1_mismatch)},
                             {ShapeProto('o', 'o', c.font2_mismatch)}},
                            {{'o', 'o', {{1, 0}, {2, 1}}}}),
                  nullptr);
        uint16_t slot = PinFont(2, 50);
        ctx_->font_slots[slot].links[0] = 1;
        AddLine({"ooooo", "ooooo", "ooooo", "ooooo"});
        uint16_t mean = 30;
        uint32_t quality = 0;
        EXPECT_EQ(Identify(lines_[0], nullptr, 0, &mean, &quality), c.expected);
        EXPECT_EQ(lines_[0]->font_id, c.expected);
        // In the first round font 2 reads the rings before font 1 does, so the glyphs' font ids
        // have to be replaced by the better reader's.
        for (GlyphRecord* g : Glyphs(lines_[0])) {
            EXPECT_EQ(g->font_id, c.expected);
        }
        Close();
    }
}

TEST_F(IdentifyTest, TheVoteConfirmsFromQuality650AndInItsSecondStageFromTheThirdIdentification) {
    ASSERT_NE(OpenFonts(TwoRingFonts()), nullptr);
    uint16_t slot1 = PinFont(1);
    PinFont(2);
    VoteList list;
    FontVotePair pairs[kVoteListPairs] = {{1, 1000}, {2, 900}};
    // The list borrows an array on the stack, so it must not be passed to VoteListFree.
    list.pairs = pairs;
    list.length = 2;
    EXPECT_FALSE(VoteConfirmsFont(list, 2, 1, 649, false));
    EXPECT_TRUE(VoteConfirmsFont(list, 2, 1, 650, false));
    EXPECT_FALSE(VoteConfirmsFont(list, 2, 0, 900, false));
    // Second in the vote: only when it links the first.
    EXPECT_FALSE(VoteConfirmsFont(list, 2, 2, 900, false));
    // The link sits in place 1 here and in place 0 in the test above; either place confirms.
    ctx_->font_slots[FontSlotFind(2)].links[1] = 1;
    EXPECT_TRUE(VoteConfirmsFont(list, 2, 2, 900, false));
    EXPECT_FALSE(VoteConfirmsFont(list, 1, 2, 900, false));  // not among the counted
    // The second stage needs more than two identifications on record: an ident_count of 2 refuses,
    // 3 accepts.
    for (uint16_t idents : {0, 1, 2, 3}) {
        ctx_->ident_count = idents;
        EXPECT_EQ(VoteConfirmsFont(list, 2, 1, 900, true), idents > 2) << idents;
    }
    (void)slot1;
}

TEST_F(IdentifyTest, ARunWithoutUsableGlyphsTouchesNoFont) {
    ASSERT_NE(OpenFonts(TwoRingFonts(), kRingVotesFor2), nullptr);
    uint16_t slot = PinFont(1, 50);
    ctx_->font_slots[slot].quality = 700;
    AddLine({"ooo"}, 80, 60);  // glyphs of 30 rows are not half the 80 high
    std::vector<FontSlot> before(ctx_->font_slots, ctx_->font_slots + kFontSlotCount);
    uint16_t mean = 30;
    uint32_t quality = 5;
    // 2 x 30 = 60 is not above 80, so no glyph is usable and the answer is -1. The quality passed
    // in as 5 must still come back as 0.
    EXPECT_EQ(Identify(lines_[0], nullptr, 0, &mean, &quality), -1);
    EXPECT_EQ(quality, 0u);
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        EXPECT_EQ(ctx_->font_slots[i].font_id, before[i].font_id);
        EXPECT_EQ(ctx_->font_slots[i].pinned, before[i].pinned);
        EXPECT_EQ(ctx_->font_slots[i].quality, before[i].quality);
    }
    EXPECT_EQ(FontSlotFind(2), 0);
    // Two usable glyphs on a page that is not sparse: nothing decided.
    AddLine({"o", "o"});
    // RunLevelGet asks for three usable glyphs unless the page is sparse. Two therefore answer 0,
    // which is distinct from the -1 of a run with none.
    EXPECT_EQ(Identify(lines_[1], nullptr, 0, &mean, &quality), 0);
}

TEST_F(IdentifyTest, AVoteListMergesTheWordsAndExtendsItForBadlyServedWords) {
    ASSERT_NE(OpenFonts(TwoRingFonts()), nullptr);
    AddLine({"oooo", "oooo", "oooo"});
    RunTables t;
    ASSERT_EQ(RunTablesCreate(&t, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    // Fills a word's entry by hand as if four usable glyphs had voted, so that the merge can be
    // checked without class trees.
    auto vote = [&](int w, std::vector<FontVotePair> fonts) {
        t.words[w].voted = 1;
        t.words[w].usable = 4;
        for (size_t i = 0; i < fonts.size(); ++i) {
            t.words[w].voted_fonts[i] = fonts[i].font;
            t.words[w].votes[i] = fonts[i].vote;
        }
    };
    vote(0, {{3, 1000}, {4, 800}});
    vote(1, {{4, 500}, {3, 100}, {5, 50}});
    vote(2, {{9, 900}, {8, 700}, {7, 600}});
    t.words[2].usable = 0;  // its glyphs found no class: not merged
    VoteList list;
    // 4: 1300, 3: 1100, 5: 50; 1100 x 10 > 1300 x 7.
    EXPECT_EQ(RunFontListBuild(t, &list), 2);
    ASSERT_EQ(list.length, 3);
    EXPECT_EQ(list.pairs[0].font, 4);
    EXPECT_EQ(list.pairs[0].vote, 1300);
    EXPECT_EQ(list.pairs[1].font, 3);
    // Word 2 is served badly (no font scored it: 250 rejects left) and none
    // of its fonts is among the counted: its three fonts are appended.
    t.words[0].fewest_rejects = 0;
    t.words[0].tally_fonts[0] = 3;
    t.words[0].tally_counts[0] = 4;
    t.words[0].tally_scores[0] = 40;
    t.words[1].fewest_rejects = 0;
    t.words[1].tally_fonts[0] = 4;
    t.words[1].tally_counts[0] = 4;
    t.words[1].tally_scores[0] = 40;
    // Appending starts at the counted end, so font 9 takes place 2, where font 5 stood, and the
    // new end is 2 + 3 = 5.
    EXPECT_EQ(RunFontListExtend(t, &list, 2), 5);
    EXPECT_EQ(list.pairs[2].font, 9);
    EXPECT_EQ(list.pairs[3].font, 8);
    EXPECT_EQ(list.pairs[4].font, 7);
    VoteListFree(&list);
    RunTablesFree(&t);
}

TEST_F(IdentifyTest, AWordsVotedFontsAreThoseWithinAThirdOfTheBest) {
    ASSERT_NE(
        OpenFonts(
            {{ShapeProto('o', 'o', 1)}, {ShapeProto('o', 'o', 1)}, {ShapeProto('o', 'o', 1)}}),
        nullptr);
    ASSERT_TRUE(ClassFontMapLock());
    std::vector<uint32_t> votes(kPrototypeClassCount, 0);
    // Finds the nth class that belongs to a font. Class numbers start at 1 in the map but at 0 in
    // the votes, hence the - 1 in the lines below.
    auto class_of = [&](uint16_t font, int nth) {
        int seen = 0;
        for (uint16_t c = 1; c <= kPrototypeClassCount; ++c) {
            if (ctx_->class_font_map[c] == font && seen++ == nth) {
                return c;
            }
        }
        return uint16_t{0};
    };
    votes[class_of(1, 0) - 1] = 900;
    // A font counts with its best class, not with a sum. Were the two added to 1200, the limit
    // would be 800 and font 2 would drop out.
    votes[class_of(1, 1) - 1] = 300;
    votes[class_of(2, 0) - 1] = 601;  // above (900 / 3) x 2 = 600
    votes[class_of(3, 0) - 1] = 600;
    WordFontEntry e{};
    EXPECT_EQ(WordFontVotes(&e, votes.data()), 2);
    EXPECT_EQ(e.voted_fonts[0], 1);
    EXPECT_EQ(e.votes[0], 900);
    EXPECT_EQ(e.voted_fonts[1], 2);
    // Font 3 has exactly 600, and the limit itself does not qualify.
    EXPECT_EQ(e.voted_fonts[2], 0);
    ClassFontMapUnlock();
}

TEST_F(IdentifyTest, AnOutsizedLineTakesTheSizesOfThePreviousGroup) {
    ASSERT_NE(OpenFonts(TwoRingFonts()), nullptr);
    RELine* before = AddLine({"oo"}, 30, 20);
    RELine* line = AddLine({"ooo"}, 61, 20);  // a tall initial made its estimate
    line->first_word->high_size = 61;
    line->first_word->low_size = 20;
    ctx_->prev_group = before;
    // The previous group's 30 is the reference. 61 is above 30 x 3 / 2 = 45, so both the line and
    // its word fall back to 30.
    LineSizesCheck(line, nullptr);
    EXPECT_EQ(line->high_size, 30);
    EXPECT_EQ(line->first_word->high_size, 30);
    // Not above 3/2 of the reference: left.
    line->high_size = 45;
    LineSizesCheck(line, nullptr);
    EXPECT_EQ(line->high_size, 45);
}

TEST_F(IdentifyTest, FitMeasureGivesWordsTheirMeanSizeRatios) {
    ASSERT_NE(OpenFonts(TwoRingFonts()), nullptr);
    AddLine({"oo", "o", "ou"});
    RunTables t;
    ASSERT_EQ(RunTablesCreate(&t, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    std::vector<GlyphRecord*> g = Glyphs(lines_[0]);
    auto read = [&](GlyphRecord* x, uint8_t score, uint8_t h, uint8_t w) {
        x->code = 'o';
        x->score = score;
        RunSampleOf(t, x)->height_ratio = h;
        RunSampleOf(t, x)->width_ratio = w;
    };
    read(g[0], 10, 100, 90);
    read(g[1], 30, 110, 100);
    read(g[2], 30, 120, 80);  // one ratio, score not below 24: no mean
    read(g[3], 20, 90, 70);   // one ratio below 24, beside a reject
    uint16_t m = 0;
    // The mean is (10 + 30 + 30 + 20) / 4 = 22 in whole numbers; the u is left out of it but
    // lowers the quality to 4 x 1000 / 5.
    EXPECT_EQ(RunFitMeasure(&t, &m), 800u);  // 4 of 5 read
    EXPECT_EQ(m, 22);
    WordRecord* w = lines_[0]->first_word;
    // join_kind receives the mean height ratio, (100 + 110) / 2, and width_scale the mean width
    // ratio, (90 + 100) / 2.
    EXPECT_EQ(w->join_kind, 105);
    EXPECT_EQ(w->width_scale, 95);
    EXPECT_EQ(w->next->join_kind, 0);
    EXPECT_EQ(w->next->next->join_kind, 90);
    RunTablesFree(&t);
}

TEST_F(IdentifyTest, AllocationFailuresLeakNothingAndLeaveThePageSound) {
    ASSERT_NE(OpenFonts(TwoRingFonts(), kRingVotesFor2), nullptr);
    PinFont(1, 50);
    AddLine({"ooooo", "ooooo", "ooooo", "oooou"});
    uint16_t mean = 30;
    uint32_t quality = 0;
    // A first call without a set failure counts the memory requests that the loop below has to
    // cover.
    MemFailAfterSet(0);
    uint32_t before = MemRequestCountGet();
    Identify(lines_[0], nullptr, 0, &mean, &quality);
    uint32_t requests = MemRequestCountGet() - before;
    ASSERT_GT(requests, 3u);
    // Each round moves the failure one request further; the last value lies one past the counted
    // requests.
    for (uint32_t n = 1; n <= requests + 1; ++n) {
        SCOPED_TRACE(n);
        LiveCounts live = Live();
        MemFailAfterSet(n);
        mean = 30;
        int16_t font = Identify(lines_[0], nullptr, 0, &mean, &quality);
        MemFailAfterSet(0);
        // Which font comes out may depend on the request that failed, so only the range of answers
        // is fixed.
        EXPECT_GE(font, -1);
        EXPECT_LE(font, 2);
        EXPECT_EQ(ctx_->class_font_map, nullptr);
        EXPECT_EQ(ctx_->db_file, 0);
        LiveCounts after = Live();
        EXPECT_EQ(after.handles, live.handles);
        EXPECT_EQ(after.free_file_slots, live.free_file_slots);
        // A glyph still marked kNoSample would show that a failed call left the run's numbering in
        // the record.
        for (GlyphRecord* g : Glyphs(lines_[0])) {
            EXPECT_NE(g->extra, kNoSample);
        }
        ExpectPageSound(pb_->page());
    }
}

}  // namespace
}  // namespace qel::testing
