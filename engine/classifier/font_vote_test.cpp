/*
 * Checks the font vote from its sorting routine up to the rereading of a whole page. The sort is
 * compared with the standard library's stable sort; the other tests open small made-up fonts and
 * trees through the LineRunTest fixture, set codes, scores and flags on the glyphs of a line, and
 * look at the list or the readings that result. Tests that rank fonts directly must lock the
 * class-to-font map first, and those that open fonts several times close the tables after each
 * round.
 */
#include "classifier/font_vote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/line_run_test_support.h"
#include "classifier/page_records.h"

namespace qel::testing {
namespace {

TEST(TopIndicesSortTest, TheFirstKAreTheLargestInOrderWithEqualsByIndex) {
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::vector<uint32_t>> key_sets;
    // The largest size only passes if kFontIdsMax is at least 4096, since TopIndicesSort leaves
    // longer inputs unsorted.
    for (uint16_t n : {1, 2, 3, 5, 20, 41, 300, 4096}) {
        std::vector<uint32_t> random(n), ascending(n), descending(n), equal(n, 5), zigzag(n),
            few(n);
        for (uint16_t i = 0; i < n; ++i) {
            random[i] = rng() % 1000;
            ascending[i] = i;
            descending[i] = n - i;
            // Rises and falls in turn with repeated values: n = 5 gives 0 4 2 2 4.
            zigzag[i] = i % 2 == 0 ? i : n - i;
            // At most every seventh key is not zero, which exercises the search for a pivot among
            // zeros.
            few[i] = i % 7 == 0 ? rng() % 3 : 0;
        }
        for (auto* v : {&random, &ascending, &descending, &equal, &zigzag, &few}) {
            key_sets.push_back(*v);
        }
    }
    for (const auto& keys : key_sets) {
        auto n = static_cast<uint16_t>(keys.size());
        for (uint16_t k : {uint16_t{1}, uint16_t{3}, uint16_t{20}, n}) {
            k = std::min(k, n);
            std::vector<uint16_t> idx(n);
            std::iota(idx.begin(), idx.end(), 0);
            TopIndicesSort(keys.data(), idx.data(), k, n);
            std::vector<uint16_t> want(n);
            std::iota(want.begin(), want.end(), 0);
            // A stable sort by falling key is the reference, because it also leaves equal keys in
            // index order.
            std::stable_sort(want.begin(), want.end(),
                             [&](uint16_t a, uint16_t b) { return keys[a] > keys[b]; });
            std::vector<uint16_t> sorted = idx;
            // Sorted indexes must read 0, 1, 2 and so on; this catches an index lost or doubled at
            // any position, also beyond the first k.
            std::sort(sorted.begin(), sorted.end());
            for (uint16_t i = 0; i < n; ++i) {
                ASSERT_EQ(sorted[i], i) << "not a permutation, n " << n;
            }
            for (uint16_t i = 0; i < k; ++i) {
                // The reference is in falling order, so after its first zero key only zeros
                // follow.
                if (keys[want[i]] == 0) {
                    break;  // zero keys are never ordered
                }
                ASSERT_EQ(idx[i], want[i]) << "n " << n << " k " << k << " at " << i;
            }
        }
    }
}

class FontVoteTest : public LineRunTest {};

TEST_F(FontVoteTest, FontsAreRankedByTheirBestClassAndCountedOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint32_t>> classes;  // (font, vote) per class
        uint16_t count;
        std::vector<FontVotePair> list;
    };
    // Against a best vote of 1000 the limit is 7000: 690 x 10 = 6900 stays out and 701 x 10 = 7010
    // gets in. In the case of three, 750 would pass too but comes fourth, so it is listed without
    // being counted.
    for (const Case& c :
         {Case{"690 is not above 7/10", {{1, 1000}, {2, 690}}, 1, {{1, 1000}, {2, 690}}},
          Case{"701 is", {{1, 1000}, {2, 701}}, 2, {{1, 1000}, {2, 701}}},
          Case{"at most three",
               {{4, 750}, {1, 1000}, {2, 900}, {3, 800}},
               3,
               {{1, 1000}, {2, 900}, {3, 800}, {4, 750}}},
          // One font raised by three classes is one font.
          Case{"raises are not fonts",
               {{1, 10}, {1, 500}, {1, 1000}, {2, 300}},
               1,
               {{1, 1000}, {2, 300}}},
          Case{"equal votes keep font order", {{3, 800}, {2, 800}}, 2, {{2, 800}, {3, 800}}},
          Case{"no votes", {{1, 0}}, 0, {}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 1)},
                             {ShapeProto('o', 'o', 1)},
                             {ShapeProto('o', 'o', 1)},
                             {ShapeProto('o', 'o', 1)}}),
                  nullptr);
        ASSERT_TRUE(ClassFontMapLock());
        std::vector<uint32_t> votes(kPrototypeClassCount, 0);
        uint16_t klass = 1;
        for (auto [font, vote] : c.classes) {
            // Finds the next class that the map gives to the wanted font. The search only moves
            // forward, so a font named three times gets three different classes, and the cases
            // rely on the map offering each font in turn.
            while (ctx_->class_font_map[klass] != font) {
                ++klass;
            }
            votes[klass - 1] = vote;
            ++klass;
        }
        VoteList list;
        EXPECT_EQ(FontVotesRank(votes.data(), &list), c.count);
        ASSERT_EQ(list.length, c.list.size());
        for (size_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(list.pairs[i].font, c.list[i].font);
            EXPECT_EQ(list.pairs[i].vote, c.list[i].vote);
        }
        // A list without fonts must not hold a handle either.
        EXPECT_EQ(list.handle == 0, c.list.empty());
        VoteListFree(&list);
        ClassFontMapUnlock();
        // Each case opens its own fonts, so the lines, the page and the tables of this one are
        // given up before the next round.
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

TEST_F(FontVoteTest, AGlyphVotesForTheClassesNearItsLeastDistance) {
    // The ring's tree: font 1's node 1 mismatch away, font 2's 3 and font
    // 3's 12; the shape key names only 'o'.
    ASSERT_NE(
        OpenFonts({{ShapeProto('o', 'o', 1)}, {ShapeProto('o', 'o', 1)}, {ShapeProto('o', 'o', 1)}},
                  {{'o', 'o', {{1, 1}, {2, 3}, {3, 12}}}}),
        nullptr);
    FeatureBuf fb = ShapeFeatures('o');
    uint16_t least = 0;
    uint8_t d[kPrototypeClassCount];
    EXPECT_EQ(ClassDistancesCompute(fb.data(), 2, &least, d), 'o');
    int k = 0;
    // Finds the position of 'o' in the class list; the same position is then used within each
    // font's group of kClassTreeCount classes.
    while (kClassList[k].class_char != 'o') {
        ++k;
    }
    uint8_t d1 = d[1 * kClassTreeCount + k];
    uint8_t d2 = d[2 * kClassTreeCount + k];
    EXPECT_EQ(least, d1);
    EXPECT_LT(d1, d2);
    std::vector<uint32_t> votes(kPrototypeClassCount, 0);
    ClassVotesAdd(votes.data(), d, least);
    EXPECT_EQ(votes[1 * kClassTreeCount + k], 1000u);
    // Computed from the measured distances, since the test fixes only their order and not the
    // exact value for font 2.
    EXPECT_EQ(votes[2 * kClassTreeCount + k],
              static_cast<uint32_t>(std::max(0, (d1 + 20 - d2) * 50)));
    EXPECT_EQ(votes[3 * kClassTreeCount + k], 0u);  // more than 20 beyond
    // Within the tree of its reading only.
    uint8_t code = 'o';
    EXPECT_EQ(GlyphClassDistances(fb.data(), &code, &least, d), 1);
    EXPECT_EQ(code, 'o');
    EXPECT_EQ(least, d1);
    // 'C' passes the letter test and fails at the tree, while '.' below is turned away before a
    // tree is asked for. Both answer 0.
    code = 'C';  // a class without a tree
    EXPECT_EQ(GlyphClassDistances(fb.data(), &code, &least, d), 0);
    EXPECT_EQ(code, kCodeReject);
    code = '.';
    EXPECT_EQ(GlyphClassDistances(fb.data(), &code, &least, d), 0);
    EXPECT_EQ(code, kCodeReject);
}

TEST_F(FontVoteTest, AtMost31GlyphsOfALineVote) {
    ASSERT_NE(
        OpenFonts({{ShapeProto('o', 'o', 1)}, {ShapeProto('o', 'o', 1)}}, {{'o', 'o', {{2, 0}}}}),
        nullptr);
    ASSERT_TRUE(ClassFontMapLock());
    // Eight words of five make 40 glyphs, more than the 31 that may vote.
    AddLine({"ooooo", "ooooo", "ooooo", "ooooo", "ooooo", "ooooo", "ooooo", "ooooo"});
    for (GlyphRecord* g : Glyphs(lines_[0])) {
        g->code = 'o';
        g->score = 20;
    }
    // The weak glyph lies among the first 31, so the vote has to go one glyph further, to the
    // 32nd, to collect its 31.
    Glyphs(lines_[0])[1]->score = 97;  // too weak to vote
    RunTables t;
    ASSERT_EQ(RunTablesCreate(&t, pb_->page()->alt_pool, lines_[0], nullptr), 0);
    GlyphFeaturesCollect(&t);
    // Codes and scores are set again after the features are collected, so the vote sees exactly
    // these values.
    for (GlyphRecord* g : Glyphs(lines_[0])) {
        g->code = 'o';
        g->score = g == Glyphs(lines_[0])[1] ? 97 : 20;
    }
    VoteList list;
    EXPECT_EQ(LineFontVote(t, &list), 1);
    ASSERT_EQ(list.length, 1);
    EXPECT_EQ(list.pairs[0].font, 2);
    // 31 glyphs at 1000 each, the full vote for a class at the least distance.
    EXPECT_EQ(list.pairs[0].vote, 31000);
    VoteListFree(&list);
    RunTablesFree(&t);
    ClassFontMapUnlock();
}

TEST_F(FontVoteTest, UnknownGlyphsVoteUpTo65AndTheWinnersReadTheSuspects) {
    // Font 2 reads the ring as 'o' at 8; the tree names font 2.
    ASSERT_NE(
        OpenFonts({{ShapeProto('u', 'u', 1)}, {ShapeProto('o', 'o', 2)}}, {{'o', 'o', {{2, 0}}}}),
        nullptr);
    ctx_->degraded = 1;
    // 14 words of five: the first 13 hold the 65 glyphs that are searched, and the last word holds
    // the other five.
    std::vector<std::string> words(14, "ooooo");  // 70 rejects
    AddLine(words);
    WordRecord* suspect = nullptr;
    for (WordRecord* w = lines_[0]->first_word; w != nullptr; w = w->next) {
        // Every word is marked as holding a reject, and the pointer is left on the last one, the
        // only word to become suspect.
        w->flags |= kWordHoldsReject;
        suspect = w;
    }
    suspect->flags |= kWordSuspect;  // the last word: beyond the 65
    EXPECT_EQ(UnknownGlyphsFontVote(pb_->page(), 1), 1);
    std::vector<GlyphRecord*> all = Glyphs(lines_[0]);
    // Their score of 254 would qualify for another reading, but their words are not suspect, so
    // the tree's reading stays.
    for (size_t i = 0; i < 65; ++i) {
        EXPECT_EQ(GlyphCode(all[i]), 'o') << i;
        EXPECT_EQ(all[i]->score, 254) << i;  // read from the trees, not measured
    }
    for (size_t i = 65; i < 70; ++i) {
        // Not looked at by the vote; read by the voted font as suspects.
        EXPECT_EQ(GlyphCode(all[i]), 'o') << i;
        EXPECT_EQ(all[i]->score, 8) << i;
        EXPECT_EQ(all[i]->font_id, 2) << i;
    }
    // Only the last five were still rejects when the voted font read them; the 65 named by the
    // trees are not counted.
    EXPECT_EQ(ctx_->checked_non_rejects, 5);
    uint16_t slot = FontSlotFind(2);
    ASSERT_NE(slot, 0);
    // The pin must outlast the call, although the font itself has been unlocked.
    EXPECT_EQ(ctx_->font_slots[slot].pinned, 1);
    EXPECT_EQ(ctx_->class_font_map, nullptr);
}

// The same bar is tried with sizes 30 and 20, then with 30 for both. To pass the height filter and
// still fall below 20 it must be 16 to 19 high; with equal sizes the bar rule does not apply and
// it reads as 'l'.
TEST_F(FontVoteTest, ABarBelowTheXHeightIsNotReadAsABar) {
    for (bool distinct : {true, false}) {
        SCOPED_TRACE(distinct);
        ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 1)}}, {{'|', 'l', {{1, 0}}, 30}}), nullptr);
        AddLine({"|"}, 30, distinct ? 20 : 30);
        lines_[0]->first_word->flags |= kWordHoldsReject;
        UnknownGlyphsFontVote(pb_->page(), 2);
        EXPECT_EQ(GlyphCode(lines_[0]->first_word->first_glyph), distinct ? kCodeReject : 'l');
        lines_.clear();
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
    }
}

// Sets scores on both sides of the limit, a continued pair and a word that is not suspect, so each
// reason for passing over a glyph is met once.
TEST_F(FontVoteTest, VotedFontsReadSuspectRejectsAndGlyphsFrom144) {
    ASSERT_NE(OpenFonts({{ShapeProto('o', 'o', 2)}}), nullptr);
    AddLine({"oooo", "oo"});
    WordRecord* w = lines_[0]->first_word;
    w->flags |= kWordSuspect;
    std::vector<GlyphRecord*> g = Glyphs(lines_[0]);
    g[0]->code = 'c';
    g[0]->score = 143;
    g[1]->code = 'c';
    g[1]->score = 144;
    g[2]->flags |= kGlyphContinues;  // with its successor: one image, left alone
    g[2]->code = kCodeReject;
    g[3]->code = kCodeReject;
    g[4]->code = kCodeReject;  // a word that is not suspect
    FontVotePair list[1] = {{1, 1000}};
    VotedFontsReclassify(pb_->page(), list, 1, 2);
    EXPECT_EQ(GlyphCode(g[0]), 'c');
    EXPECT_EQ(GlyphCode(g[1]), 'o');
    EXPECT_EQ(g[1]->score, 8);
    EXPECT_EQ(GlyphCode(g[2]), kCodeReject);
    EXPECT_EQ(GlyphCode(g[3]), kCodeReject);
    EXPECT_EQ(GlyphCode(g[4]), kCodeReject);
    // The one glyph read again was a 'c' before and not a reject, so it does not count.
    EXPECT_EQ(ctx_->checked_non_rejects, 0);
    // Without the continuation mark both halves are read as glyphs of their own. The second call
    // leaves the others alone: the first glyph is still at 143 and the second now at 8, which
    // makes two new readings.
    g[2]->flags = 0;
    VotedFontsReclassify(pb_->page(), list, 1, 2);
    EXPECT_EQ(GlyphCode(g[2]), 'o');
    EXPECT_EQ(GlyphCode(g[3]), 'o');
    EXPECT_EQ(ctx_->checked_non_rejects, 2);
}

}  // namespace
}  // namespace qel::testing
