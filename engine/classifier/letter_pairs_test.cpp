// Letter pairs: the pair tables against their rows, the look-alike classes,
// codes outside ASCII; and the scoring and choice of segmentation
// alternatives on hand-made glyph chains.
#include "classifier/letter_pairs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

// The answers follow from the rows checked in the next test: 'a' may not follow 'a', 'B' has no
// row of followers in lower case, and 'a' before 'B' fails because a capital is accepted only in
// front. A zero counts as a partner for o and O ('o' with '0' is plausible), while '1' after 'a'
// makes no letter pair. The class cases turn on the partner's case: 191 before 'e' is read as l,
// and 191 after 'T' as I.
TEST(LetterPairsTest, PairCases) {
    struct Case {
        uint8_t a, b, answer;
    } cases[] = {
        {'q', 'u', kPairPlausible},
        {'q', 'a', kPairImplausible},
        {'T', 'h', kPairPlausible},
        {'B', 'e', kPairImplausible},
        {'.', ',', kPairPunctuation},
        {'o', '0', kPairPlausible},
        {'t', 'h', kPairPlausible},
        {'x', 'x', kPairImplausible},
        {'j', 'j', kPairImplausible},
        {'T', 'H', kPairPlausible},
        {'Q', 'A', kPairImplausible},
        {'a', 'B', kPairImplausible},
        {'W', 'h', kPairPlausible},
        {'W', 'u', kPairImplausible},
        {'e', 'q', kPairPlausible},
        {'a', 'a', kPairImplausible},
        {'a', '1', kPairNeither},
        {'3', '.', kPairNeither},
        {'0', 'O', kPairPlausible},
        {';', '-', kPairPunctuation},
        {'!', '?', kPairNeither},
        // Look-alike classes take the case of the other code.
        {191, 'n', kPairImplausible},
        {191, 'e', kPairPlausible},
        {'T', 191, kPairPlausible},
        {'c', 217, kPairPlausible},
        {217, '0', kPairPlausible},
        {194, 193, kPairPlausible},
        {'P', 220, kPairPlausible},
        {'Q', 217, kPairImplausible},
        // Windows-1252 letters are no letters here.
        {0xE9, 'e', kPairNeither},
        {'e', 0xE9, kPairNeither},
        {0xC9, 0xE0, kPairNeither},
    };
    // The codes are cast to int for the failure message because a uint8_t would be streamed as a
    // character, unreadable for codes such as 191.
    for (const Case& c : cases) {
        EXPECT_EQ(CodePairPlausible(c.a, c.b), c.answer)
            << static_cast<int>(c.a) << " " << static_cast<int>(c.b);
    }
}

// Every row of the tables, as the lists of followers read.
TEST(LetterPairsTest, RowsOfTheTables) {
    // The row index is the first letter, so row 16 says that only u may follow q. The comparison
    // is exact in both directions: a follower added to the tables without being added here fails
    // just as a missing one does. The same rows serve for two capitals.
    const std::string lower[26] = {"bcdefghijklmnprstuvwxyz",
                                   "aeilorsxy",
                                   "acehiklorstuy",
                                   "adegilmorsuvy",
                                   "abcdefghiklmnopqrstuvwxy",
                                   "aefilortu",
                                   "aeghilnorstu",
                                   "aeinorstuy",
                                   "abcdefgiklmnoprstvxz",
                                   "aeou",
                                   "aeins",
                                   "adefgiklmoprstuvy",
                                   "abeimopsuy",
                                   "acdefgiklmnostuvy",
                                   "abcdefghiklmnoprstuvwy",
                                   "aehilmoprstu",
                                   "u",
                                   "abcdefgiklmnoprstuvy",
                                   "acdehiklmoprstuwy",
                                   "acehilmnorstuwy",
                                   "abcdefgilmnprst",
                                   "aeio",
                                   "aehinors",
                                   "aceipt",
                                   "aeimoprs",
                                   "aei"};
    for (int a = 0; a < 26; ++a) {
        for (int b = 0; b < 26; ++b) {
            bool listed = lower[a].find(static_cast<char>('a' + b)) != std::string::npos;
            EXPECT_EQ(LowerPairAllowed('a' + a, 'a' + b), listed) << char('a' + a) << char('a' + b);
            EXPECT_EQ(UpperPairAllowed('A' + a, 'A' + b), listed) << char('A' + a) << char('A' + b);
        }
    }
    // Position i in this string belongs to followers[i], so the two must be edited together: T is
    // the ninth capital and its row is "ehow", which makes T before h plausible. A capital that is
    // absent here must refuse all 26 small letters.
    const std::string capitals = "AEFKLMPRTVW";
    const std::string followers[] = {"mnst", "acdnrs", "aeo",  "ael", "aeo",  "air",
                                     "aes",  "aeio",   "ehow", "aei", "aehio"};
    for (int a = 0; a < 26; ++a) {
        size_t row = capitals.find(static_cast<char>('A' + a));
        for (int b = 0; b < 26; ++b) {
            // The test for npos has to come first, since followers[row] would otherwise be indexed
            // far outside the array for a capital without a row.
            bool listed = row != std::string::npos &&
                          followers[row].find(static_cast<char>('a' + b)) != std::string::npos;
            EXPECT_EQ(CapitalPairAllowed('A' + a, 'a' + b), listed)
                << char('A' + a) << char('a' + b);
        }
    }
}

// No code outside the ASCII letters and the classes reaches the tables, and
// such a code never makes a letter pair.
TEST(LetterPairsTest, EveryCodePairAnswersWithinTheTables) {
    auto letter = [](int c) {
        return CodeIsLetter(static_cast<uint8_t>(c)) || IsLetterClassCode(static_cast<uint8_t>(c));
    };
    // The counters are int because a uint8_t would wrap from 255 to 0 and the loops would not end.
    // Together they visit all 65,536 pairs.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            uint8_t r = CodePairPlausible(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
            // Two letters must get a verdict, plausible or implausible. For other pairs only
            // "implausible" is ruled out here, because 'o' with '0' is rightly plausible although
            // a digit fails the letter test above.
            if (letter(a) && letter(b)) {
                EXPECT_TRUE(r == kPairPlausible || r == kPairImplausible) << a << " " << b;
            } else {
                EXPECT_NE(r, kPairImplausible) << a << " " << b;
            }
            if (!letter(a) || !letter(b)) {
                EXPECT_FALSE(LowerPairAllowed(static_cast<uint8_t>(a), static_cast<uint8_t>(b)));
            }
        }
    }
}

// Hand-made glyphs of one word, the entry of its first glyph.
class SegAltTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        pool_.assign(kAltPoolBytes, 0);
        page_.alt_pool = pool_.data();
        // Run hands out pointers into glyphs_ and links glyphs through them, so the vector must
        // not reallocate. A test may therefore build at most 32 glyphs before it clears the
        // vector; raise this number when a test needs more.
        glyphs_.reserve(32);
    }
    // A run of glyphs (codes and scores), linked; pieces of a split but the last.
    GlyphRecord* Run(const std::string& codes, std::vector<uint8_t> scores) {
        // Expects at least one score for each code, as scores[i] is read without a bounds check.
        // An empty string of codes gives a null pointer.
        GlyphRecord* first = nullptr;
        GlyphRecord* prev = nullptr;
        for (size_t i = 0; i < codes.size(); ++i) {
            glyphs_.push_back(GlyphRecord{});
            GlyphRecord* g = &glyphs_.back();
            g->code = static_cast<uint8_t>(codes[i]);
            g->score = scores[i];
            // The walk over an alternative goes on only past glyphs that carry this flag. The last
            // glyph has it cleared so that the run ends there, and a test can cut a run short by
            // clearing it on an earlier glyph.
            g->flags = i + 1 < codes.size() ? kGlyphPieceOfSplit : 0;
            if (prev != nullptr) {
                prev->next = g;
            } else {
                first = g;
            }
            prev = g;
        }
        return first;
    }
    // The value-initialised entry starts with alternative 0 in use, state 0 and code_pos 0. The
    // 255 in alt_marked lets a test tell an entry that was left alone from one that was marked.
    // The alternatives are stored as raw pointers, so the entry is usable only while its glyphs
    // stay in glyphs_.
    WordSegEntry Entry(GlyphRecord* glyph, std::vector<std::pair<GlyphRecord*, uint8_t>> alts) {
        WordSegEntry e{};
        e.glyph = glyph;
        e.alt_chosen = 255;
        e.alt_marked = 255;
        e.alt_count = static_cast<uint8_t>(alts.size());
        for (size_t k = 0; k < alts.size(); ++k) {
            e.alt_first[k] = alts[k].first;
            e.alt_length[k] = alts[k].second;
        }
        return e;
    }
    REPage page_{};
    std::vector<uint8_t> pool_;
    std::vector<GlyphRecord> glyphs_;
};

// Alternative 0 gives (40 + 60) / 2 = 50 and alternative 1 gives (30 + 90) / 2 = 60, with the dot
// as its one non-letter. The other three calls reach the ways to have no mean: a walk that stops
// after one glyph of two, a length of 0, and index 4 in an entry of four alternatives.
TEST_F(SegAltTest, MeanScoreWalk) {
    GlyphRecord* rn = Run("rn", {40, 60});
    GlyphRecord* dot = Run(".a", {30, 90});
    GlyphRecord* broken = Run("ab", {10, 10});
    broken->flags = 0;  // the walk ends after its first glyph
    WordSegEntry e = Entry(rn, {{rn, 2}, {dot, 2}, {broken, 2}, {rn, 0}});
    uint16_t non_letters = 0;
    EXPECT_EQ(SegAltMeanScore(&e, 0, &non_letters), 50);
    EXPECT_EQ(non_letters, 0);
    EXPECT_EQ(SegAltMeanScore(&e, 1, &non_letters), 60);
    EXPECT_EQ(non_letters, 1);
    EXPECT_EQ(SegAltMeanScore(&e, 2, &non_letters), kSegAltNoMean);
    EXPECT_EQ(SegAltMeanScore(&e, 3, &non_letters), kSegAltNoMean);
    EXPECT_EQ(SegAltMeanScore(&e, 4, &non_letters), kSegAltNoMean);
}

// Alternative 0 is the glyph itself and alternative 1 the pair cut from it. "rn" is plausible
// because n is in the row of r; "xq" is not, as x allows only a, c, e, i, p and t. Note the third
// case: the mean of 50 is reported even though the answer is to keep the alternative in use.
TEST_F(SegAltTest, BestChooseCases) {
    struct Case {
        const char* what;
        uint8_t glyph_score;
        const char* alt;
        std::vector<uint8_t> alt_scores;
        uint8_t flags;
        uint16_t index;
        uint16_t mean;
    } cases[] = {
        {"a plausible pair well below the glyph", 150, "rn", {40, 40}, 0, 1, 40},
        {"an implausible pair far below a poor glyph", 150, "xq", {40, 40}, 0, 1, 40},
        {"an implausible pair, the glyph fair", 60, "xq", {50, 50}, 0, kSegAltKeep, 50},
        {"the same, the glyph doubtful", 60, "xq", {50, 50}, kEntryDoubtful, 0, 60},
        {"a plausible pair worse than a fair glyph", 80, "rn", {120, 120}, 0, 0, 80},
        {"a very good alternative", 40, "xq", {20, 30}, 0, 1, 25},
    };
    for (const Case& c : cases) {
        // Clearing destroys the glyphs of the previous case but keeps the reserved capacity, so
        // the pointers made next stay valid.
        glyphs_.clear();
        GlyphRecord* g = Run("m", {c.glyph_score});
        GlyphRecord* alt = Run(c.alt, c.alt_scores);
        WordSegEntry e = Entry(g, {{g, 1}, {alt, static_cast<uint8_t>(std::strlen(c.alt))}});
        e.entry_flags = c.flags;
        uint16_t mean = 0;
        EXPECT_EQ(SegAltBestChoose(&page_, &e, &mean), c.index) << c.what;
        EXPECT_EQ(mean, c.mean) << c.what;
    }
    // Clearly better: a mean below half the score given.
    GlyphRecord* g = Run("m", {150});
    GlyphRecord* alt = Run("rn", {40, 40});
    WordSegEntry e = Entry(g, {{g, 1}, {alt, 2}});
    // The mean is 40. Half of 90 is 45, which is above it; half of 80 is exactly 40, and an equal
    // mean is not clearly better.
    EXPECT_TRUE(SegAltClearlyBetter(&page_, &e, 90));
    EXPECT_FALSE(SegAltClearlyBetter(&page_, &e, 80));
}

// Alternative 1, in use, has two non-letters and a mean of 150, while alternative 2 is a plausible
// pair with a mean of 30. The switch is therefore due on merit in each round, and only the round
// number turns the answer to -1 from 5 on.
TEST_F(SegAltTest, SwitchNeverAfterRoundFour) {
    GlyphRecord* g = Run("m", {150});
    GlyphRecord* poor = Run("?!", {150, 150});  // two non-letters, the one in use
    GlyphRecord* good = Run("rn", {30, 30});
    WordSegEntry e = Entry(g, {{g, 1}, {poor, 2}, {good, 2}});
    e.alt_current = 1;
    for (uint16_t round = 0; round <= 6; ++round) {
        EXPECT_EQ(SegAltSwitchChoose(&page_, nullptr, &e, round), round <= 4 ? 2 : -1) << round;
    }
    // A broken walk is never switched to, nor from.
    GlyphRecord* broken = Run("ab", {1, 1});
    // Both scores are 1, so this run would win if it were scored at all. With the flag gone its
    // walk ends one glyph short of its length of 2.
    broken->flags = 0;
    WordSegEntry f = Entry(g, {{poor, 2}, {broken, 2}});
    EXPECT_EQ(SegAltSwitchChoose(&page_, nullptr, &f, 0), -1);
    f.alt_current = 1;
    EXPECT_EQ(SegAltSwitchChoose(&page_, nullptr, &f, 0), -1);
}

// The second and third cases show that the reject's own 255 stays out of the mean: with it, 255
// and 100 would average 177 and count as weak. The last case scores 200 throughout but has no
// reject, so it is not weak. The literals are split because "\x7fa" would be read as one longer
// hex escape.
TEST_F(SegAltTest, WeakAlternatives) {
    struct Case {
        const char* codes;
        std::vector<uint8_t> scores;
        bool weak;
    } cases[] = {
        {"\x7f", {255}, true},
        {"\x7f"
         "a",
         {255, 150},
         true},
        {"\x7f"
         "a",
         {255, 100},
         false},
        {"ab", {200, 200}, false},
    };
    for (const Case& c : cases) {
        glyphs_.clear();
        GlyphRecord* alt = Run(c.codes, c.scores);
        WordSegEntry e = Entry(alt, {{alt, static_cast<uint8_t>(std::strlen(c.codes))}});
        EXPECT_EQ(SegAltWeak(&e), c.weak) << c.codes;
    }
}

TEST_F(SegAltTest, EntriesMarkedFromAlternatives) {
    GlyphRecord* g = Run("abcd", {10, 10, 10, 10});
    WordSegEntry entries[3] = {Entry(g, {}), Entry(g->next, {}), Entry(g->next->next->next, {})};
    entries[0].code_pos = 0;
    entries[1].code_pos = 1;  // covers positions 1 and 2
    entries[2].code_pos = 3;
    entries[0].state = 1;  // settled: never marked
    for (WordSegEntry& e : entries) {
        e.alt_current = 2;
    }
    // Position 0 is marked but its entry is settled; position 2 is marked and falls to the second
    // entry, which runs up to the third entry's code_pos of 3; position 3 is unmarked. Only the
    // second entry may change.
    const uint8_t marks[4] = {4, 0, 2, 0};
    SegEntriesMarkFromAlternatives(entries, 3, marks, 4);
    EXPECT_EQ(entries[0].alt_marked, 255);
    EXPECT_EQ(entries[1].alt_marked, 2);
    EXPECT_EQ(entries[2].alt_marked, 255);
}

TEST_F(SegAltTest, CompareBufferCases) {
    EXPECT_FALSE(CompareBufferEquals(reinterpret_cast<const uint8_t*>("rn"), 2)) << "no recognizer";
    RecognitionContext* ctx = Open(Contents(3));
    ASSERT_NE(ctx, nullptr);
    // Three bytes are copied so that the terminating zero goes along; it is what gives the buffer
    // its length of 2 and makes "rnx" unequal.
    std::memcpy(ctx->compare_buffer, "rn", 3);
    struct Case {
        const char* codes;
        uint16_t n;
        bool equal;
    } cases[] = {
        {"rn", 2, true}, {"rnx", 3, false}, {"r", 1, false}, {"rm", 2, false}, {"", 0, false},
    };
    for (const Case& c : cases) {
        // The vector holds no terminator, so a comparison that read beyond n codes would leave the
        // allocation, where a memory checker can catch it.
        std::vector<uint8_t> codes(c.codes, c.codes + c.n);  // exactly n codes
        EXPECT_EQ(CompareBufferEquals(codes.data(), c.n), c.equal) << c.codes;
    }
    // A buffer without its end byte: only its first two codes count.
    std::memcpy(ctx->compare_buffer, "abc", 3);
    std::vector<uint8_t> ab = {'a', 'b'};
    EXPECT_TRUE(CompareBufferEquals(ab.data(), 2));
    std::vector<uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_FALSE(CompareBufferEquals(abc.data(), 3));
}

}  // namespace
}  // namespace qel::testing
