/*
 * Checks how rule rows, font statistics and pair lists combine into the candidate tables, and what
 * remains when a font's statistics cannot be locked. FontStats attaches a hand-made statistics
 * table to the fixture's context; the test then selects the font and reads the entries back. That
 * order is needed because the tables are built at selection. A last test runs the page walk and
 * looks at the page and its aspect statistics.
 */
#include "postproc/char_rules.h"

#include <gtest/gtest.h>

#include "foundation/mem_handle.h"
#include "postproc/postproc_test_env.h"
#include "postproc/verifiers.h"

namespace qel::testing {
namespace {

// Text of ordinary candidate i without the zero padding. The index must be the one that holds the
// entry, since code_start is an offset into its buffer.
std::string Codes(const CandidateIndex* x, const CandidateEntry* e, int i) {
    const int w = CandidateWidth(e);
    std::string s;
    for (int k = 0; k < w; ++k) {
        const uint8_t c = x->codes[e->code_start + i * w + k];
        if (c != 0) {
            s += static_cast<char>(c);
        }
    }
    return s;
}

class CharRulesTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"hello"});
        Context();
    }
    // A font statistics table with one font whose confusion block lists, for
    // each code given, its score limit and confused codes.
    void FontStats(uint16_t font, const std::vector<std::pair<uint8_t, std::string>>& stats,
                   uint8_t limit = 50, const uint8_t* levels = nullptr) {
        // Zero fill makes codes that are not listed read as having no statistics, and leaves the
        // other records with font id 0.
        ASSERT_EQ(MemHandleAlloc(0, kMemKeep | kMemZeroFill, 960, &table_), 0);
        ASSERT_EQ(MemHandleAlloc(0, kMemKeep | kMemZeroFill, kConfusionBlockBytes, &block_), 0);
        void* t = nullptr;
        void* blk = nullptr;
        ASSERT_EQ(MemHandleLock(table_, 0, &t), 0);
        ASSERT_EQ(MemHandleLock(block_, 0, &blk), 0);
        auto* entries = static_cast<FontStatsEntry*>(t);
        entries[0].font_id = font;
        entries[0].confusion_handle = block_;
        if (levels != nullptr) {
            std::memcpy(entries[0].description, levels, kConfusionLevelBytes);
        }
        auto* b = static_cast<uint8_t*>(blk);
        for (const auto& [code, list] : stats) {
            uint8_t* r = b + 6 * code;
            r[0] = limit;
            // The count is the full length although at most four codes are stored; the table
            // builder caps it in the same way.
            r[1] = static_cast<uint8_t>(list.size());
            for (size_t i = 0; i < list.size() && i < 4; ++i) {
                r[2 + i] = static_cast<uint8_t>(list[i]);
            }
        }
        // Only the block is unlocked, as FontContextSelect locks it by its handle. The table stays
        // locked until TearDown because the context keeps a pointer into it.
        MemHandleUnlock(block_);
        context_->font_stats = entries;
        context_->font_stats_handle = table_;
    }
    // Handle 0 means that FontStats did not run. The table gives up the lock it has held since
    // then before it is freed.
    void TearDown() override {
        if (table_ != 0) {
            MemHandleUnlock(table_);
            MemHandleFree(table_);
        }
        if (block_ != 0) {
            MemHandleFree(block_);
        }
        PostProcTest::TearDown();
    }
    // Reads the current index, so the same code can answer differently once a font is selected.
    const CandidateEntry* Entry(uint8_t code) { return CandidateEntryOf(context_->cand_index, code); }

    MemHandleId table_ = 0;
    MemHandleId block_ = 0;
};

TEST_F(CharRulesTest, RuleTableIndexes) {
    const CharRuleRow* rows = CharRuleTableGet();
    for (int i = 1; i < kRuleRows; ++i) {
        // Strictly less also rules out two rows for one code, of which the index could find only
        // the later.
        EXPECT_LT(rows[i - 1].code, rows[i].code) << "sorted by code";
    }
    // The run starts with the single index: "1" has its four alternatives,
    // "m" and "=" have no entry.
    const CandidateEntry* one = Entry('1');
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->verifier, StemVerify);
    EXPECT_EQ(CandidateOrdinaryCount(one), 4);
    EXPECT_EQ(Codes(context_->cand_index, one, 0), "l");
    EXPECT_EQ(Codes(context_->cand_index, one, 3), "t");
    EXPECT_EQ(Entry('m'), nullptr);
    EXPECT_EQ(Entry('='), nullptr);
    // The multi index: limits from the heaviest weight, multi alternatives.
    const CandidateIndex* multi = context_->multi_index;
    const CandidateEntry* m = CandidateEntryOf(multi, 'm');
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->score_limit, kLimitRamp[18]);
    const CandidateEntry* seven = CandidateEntryOf(multi, '7');
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->multi_count, 1);
    // A one-code alternative is at offset 0, the kind byte at 1 and the pair's codes at 2 and 3.
    // Weights have no kind byte, so the pair's weight is at 1.
    EXPECT_EQ(multi->codes[seven->code_start + 1], kMultiPair8);
    EXPECT_EQ(multi->codes[seven->code_start + 3], '?');
    EXPECT_EQ(multi->weights[seven->weight_start + 1], 5);
    EXPECT_EQ(CandidateEntryOf(multi, '='), nullptr);
}

TEST_F(CharRulesTest, FontWithoutStatisticsTakesTheRuleTableAlone) {
    ASSERT_EQ(FontContextSelect(context_, 42), 0);
    EXPECT_EQ(context_->current_font, 42);
    const CandidateEntry* m = Entry('m');
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->verifier, TwoLetterVerify);
    EXPECT_EQ(Codes(context_->cand_index, m, 0), "rn");
    EXPECT_EQ(m->counts >> 4, 1) << "rn is strong";
    EXPECT_EQ(m->score_limit, kLimitRamp[18]);
    EXPECT_EQ(Entry('x'), nullptr) << "no rule, no statistics, no pair list";
    for (uint8_t level : context_->confusion_levels) {
        EXPECT_EQ(level, 0);
    }
}

TEST_F(CharRulesTest, StatisticsAndPairListsMakeTheFontTables) {
    uint8_t levels[kConfusionLevelBytes] = {};
    // List 19 is in byte 4, and 19 % 4 = 3 gives shift 0, so the byte becomes 3.
    levels[19 / 4] = static_cast<uint8_t>(3 << (6 - 2 * (19 % 4)));  // c e, level 3
    FontStats(7, {{'a', "A"}, {'b', "Ah"}, {'x', "yz"}}, 50, levels);
    ASSERT_EQ(FontContextSelect(context_, 7), 0);
    // The code in the other case is not counted; with nothing else the
    // statistics' limit is left out.
    const CandidateEntry* a = Entry('a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CandidateOrdinaryCount(a), 0);
    EXPECT_EQ(a->score_limit, kLimitRamp[9]);
    const CandidateEntry* x = Entry('x');
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Codes(context_->cand_index, x, 0), "y");
    EXPECT_EQ(x->score_limit, 50);
    // x has no rule row, and a letter without a currency alternative falls to the general
    // verifier.
    EXPECT_EQ(x->verifier, GeneralVerify);
    // Level 3 of list 19: e gets c at 8 + 3 * 3 - 1 = 16, limit 20.
    const CandidateEntry* e = Entry('e');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->score_limit, 20);
    // The pair list's c (16) goes before the rule's (11), which is then a
    // duplicate.
    EXPECT_EQ(context_->cand_index->weights[e->weight_start], 16);
    EXPECT_EQ(CandidateOrdinaryCount(e), 1);
    EXPECT_EQ(context_->confusion_alts[static_cast<int>('e')].weights[0], 16);
    // a's statistics list A: the case of a is the font's to confuse.
    EXPECT_NE(context_->letter_case_kinds['a' - 'a'] & kCaseFontConfused, 0);
}

TEST_F(CharRulesTest, EveryCodeMayGetAnEntry) {
    std::vector<std::pair<uint8_t, std::string>> stats;
    // The entries of q to t and of their capitals end up with one statistics candidate fewer, as a
    // letter is not its own alternative.
    for (int code = 1; code < 256; ++code) {
        stats.push_back({static_cast<uint8_t>(code), "qrst"});
    }
    FontStats(9, stats);
    ASSERT_EQ(FontContextSelect(context_, 9), 0);
    // Code 0 is given no statistics, hence 255 and not 256.
    EXPECT_GE(context_->cand_index->entry_count, 255);
    const CandidateEntry* last = Entry(255);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(CandidateOrdinaryCount(last), 4);
    // The buffer has room for 256 entries of 44 bytes, 11264 in all.
    EXPECT_LE(context_->cand_index->code_end, kCandidateCodeBytes);
    // The tenth ordinary candidate ends the list; the others still follow.
    const CandidateEntry* one = Entry('1');
    ASSERT_NE(one, nullptr);
    EXPECT_LE(CandidateOrdinaryCount(one), kOrdinaryCandidatesMax);
}

TEST_F(CharRulesTest, AFailedLockLeavesTheFontUnknownAndTheTablesWhole) {
    FontStats(11, {{'x', "y"}});
    ASSERT_EQ(FontContextSelect(context_, 11), 0);
    // A full copy, so the comparison below covers the buffers and their ends as well as the
    // entries.
    const CandidateIndex before = *context_->cand_index;
    // The record now stands for another font whose block cannot be locked, so selection stops at
    // the first lock, before a table is touched.
    context_->font_stats[0].font_id = 12;
    context_->font_stats[0].confusion_handle = 499;  // no such handle
    EXPECT_NE(FontContextSelect(context_, 12), 0);
    EXPECT_EQ(context_->current_font, kFontNone);
    EXPECT_EQ(std::memcmp(&before, context_->cand_index, sizeof(before)), 0);
    // A block whose contents were dropped means no statistics.
    context_->font_stats[0].confusion_handle = block_;
    ASSERT_EQ(MemHandleDiscardableSet(block_, kMemDiscardable), 0);
    ASSERT_EQ(MemHandleDiscard(block_), 0);
    EXPECT_EQ(FontContextSelect(context_, 12), 0);
    EXPECT_EQ(context_->current_font, 12);
    // The entry of x came from the statistics alone; with no rule row and all levels zero, nothing
    // else makes one.
    EXPECT_EQ(Entry('x'), nullptr);
}

TEST_F(CharRulesTest, AspectWalkTakesOutCodeZeroAndEmptyRecords) {
    TestPage& p = Page();
    REBlock* b1 = p.Block();
    RELine* l1 = p.Line(b1);
    WordRecord* w = p.Text(l1, "OHo8", 10);
    w->first_glyph->next->code = 0;          // H is noise
    WordRecord* gone = p.Text(l1, "x", 200);
    gone->first_glyph->code = 0;             // a word of noise only
    REBlock* b2 = p.Block();
    RELine* l2 = p.Line(b2);
    WordRecord* r = p.Text(l2, "a", 10);
    r->first_glyph->code = 0;                // a block of noise only
    WordRecord* keep = p.Text(p.Line(p.Block()), "e", 10);
    keep->first_glyph->code = kCodeReject;   // a reject without alternates
    keep->first_glyph->score = 7;
    p.Box(keep, 'O', 40, 80, 10, 0);         // no height: skipped
    PostProcPageTablesBuild(context_, &p.page);
    EXPECT_EQ(WordString(w), "Oo8");
    EXPECT_EQ(b1->mark_count, 2);
    // Three blocks were made. The one left without glyphs goes, while the one with the reject
    // stays, since only code 0 is noise.
    EXPECT_EQ(p.page.block_count, 2);
    // The score was set to 7 above, so 255 shows that it was rewritten.
    EXPECT_EQ(keep->first_glyph->score, 255);
    ExpectPageInvariants(p.page);
    const FontAspectStats& a = context_->aspect_table[0];
    EXPECT_EQ(a.font_id, 5);
    EXPECT_EQ(a.groups[kAspectGroupDigits].count, 2) << "a well-read digit counts twice";
}

}  // namespace
}  // namespace qel::testing
