// Short words read as no word take the one close alternate of a glyph that
// makes a dictionary word; over the real main dictionary and its common-word
// marks.
#include "passes/alternate_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

class AlternateWordsTest : public PostProcTest {
  protected:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMainWords({{"to", true},
                       {"so", true},
                       {"no", true},
                       {"yes", true},
                       {"ye", false},
                       {"tea", false},
                       {"lea", false},
                       {"sea", true},
                       {"and", true},
                       {"season", false},
                       {"seaside", false}});
        line_ = Page().Line(Page().Block());
    }

    // A suspect (or verified) word of the line; glyph i reads text[i], or
    // is undecided (207) over the alternates alts[i] when they are given
    // (then read with `score`, else confidently).
    WordRecord* Word(const std::string& text, const std::vector<std::string>& alts, bool suspect,
                     uint8_t score = 60) {
        WordRecord* w = Page().Text(line_, text, 10 + 300 * words_++);
        size_t i = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++i) {
            if (i < alts.size() && !alts[i].empty()) {
                Page().Alts(g, std::vector<uint8_t>(alts[i].begin(), alts[i].end()));
                g->score = score;
                if (static_cast<uint8_t>(alts[i][0]) == GlyphCode(g)) {
                    g->code = kCodeSeeAlts;
                }
            }
        }
        w->flags = suspect ? kWordSuspect : 0;
        return w;
    }

    std::string Reads(const WordRecord* w) {
        std::string s;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t c = GlyphCode(g);
            s += static_cast<char>(c == kCodeSeeAlts ? Page().page.alt_pool[g->alt_offset] : c);
        }
        return s;
    }

    RELine* line_ = nullptr;
    int words_ = 0;
};

TEST_F(AlternateWordsTest, ChoosesTheOneCloseAlternateThatSpellsAWord) {
    struct Case {
        const char* letters;
        std::vector<std::string> ranks;  // per letter, best first
        const char* reads;               // after the choice
    } cases[] = {
        {"ro", {"rt", ""}, "to"},
        {"to", {"tr", ""}, "to"},                       // a word already
        {"Tes", {"TY", "", ""}, "Yes"},                 // the capital stays a capital
        {"tes", {"tY", "", ""}, "tes"},                 // no capital inside a small word
        {"ro", {"rst", ""}, "ro"},                      // two common words: no choice
        {"xea", {"xtls", "", ""}, "xea"},               // "sea" is the fourth: not close
        {"xea", {"xts", "", ""}, "sea"},                // the one common word of two
        {"xea", {"xtl", "", ""}, "xea"},                // two words, neither common
        {"yr", {"", "re"}, "yr"},                       // two letters: a common word only
        {"rO", {"rt", ""}, "rO"},                       // no word's case
        {"rn", {"rt", "no"}, "rn"},                     // "to" needs two changes
        {"r", {"rt"}, "r"},                             // one letter is no word
        {"xeason", {"xs", "", "", "", "", ""}, "season"},
        {"xeaside", {"xs", "", "", "", "", "", ""}, "xeaside"},  // seven letters: too long
        {"ro", {"r2", ""}, "ro"},                       // only letters
    };
    for (const Case& c : cases) {
        const std::string letters = c.letters;
        std::vector<AltWordRanks> ranks(letters.size());
        for (size_t i = 0; i < letters.size(); ++i) {
            for (size_t k = 0; k < c.ranks[i].size() && k < kAltWordRanks; ++k) {
                ranks[i][k] = static_cast<uint8_t>(c.ranks[i][k]);
            }
        }
        std::string reads = letters;
        AltWordChange change;
        if (AltWordChoose(
                std::span(reinterpret_cast<const uint8_t*>(letters.data()), letters.size()), ranks,
                AltWordInDictionary, &change)) {
            ASSERT_LT(change.at, reads.size());
            reads[change.at] = static_cast<char>(change.code);
        }
        EXPECT_EQ(reads, c.reads) << letters;
    }
}

// The pass reads the short letter runs of words that failed verification
// that stand in the marks of running text; a verified word, a word with a
// figure, a run beside a sign or a reject or joined to letters beyond an
// apostrophe keep their readings, and so do a glyph read confidently, one
// that no longer reads one of its close alternates, and two letters beside
// other letters.
TEST_F(AlternateWordsTest, PassReadsShortRunsOfSuspectWords) {
    struct Case {
        const char* text;
        std::vector<std::string> alts;
        bool suspect;
        const char* reads;
        uint8_t score = 60;  // of the glyphs given alternates
    } cases[] = {
        {"Tes", {"TY"}, true, "Yes"},
        {"Tes", {"TY"}, false, "Tes"},
        {"''Tes''??anb??",
         {"", "", "TY", "", "", "", "", "", "", "", "", "bd"},
         true,
         "''Yes''??and??"},
        {"(Tes),", {"", "TY"}, true, "(Yes),"},
        {"Tes5", {"TY"}, true, "Tes5"},
        {"Tes~", {"TY"}, true, "Tes~"},  // beside a reject: a piece of a word
        {"Tes*", {"TY"}, true, "Tes*"},
        {"Tes's", {"TY"}, true, "Tes's"},
        {"x(Tes", {"", "", "TY"}, true, "x(Tes"},
        {"Tes", {"YT"}, true, "Yes"},      // settled on an alternate: still close
        {"Tes", {"abcY"}, true, "Tes"},    // reads none of its close alternates
        {"Tes", {"TY"}, true, "Tes", 10},  // read confidently
        {"ro,", {"rt"}, true, "to,"},      // a two-letter word alone
        {"yr", {"", "re"}, true, "yr"},    // only to a common word
        {"''Tes''??ro??", {"", "", "TY", "", "", "", "", "", "", "rt"}, true,
         "''Yes''??ro??"},  // two letters beside a word
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        words.push_back(Word(c.text, c.alts, c.suspect, c.score));
    }
    AlternateWordsPass(&Page().page);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Reads(words[i]), cases[i].reads) << cases[i].text;
    }
}

// A two-letter word settled by resegmentation: the dictionary's letter,
// else each undecided glyph's first alternate.
TEST_F(AlternateWordsTest, TwoLetterWordsSettleOnTheDictionarysLetter) {
    struct Case {
        const char* text;
        std::vector<std::string> alts;
        const char* reads;
    } cases[] = {
        {"ro", {"rt", ""}, "to"},
        {"ro", {"rst", ""}, "ro"},   // "so" and "to": the first alternate
        {"in", {"il", "nu"}, "in"},  // no change spells a word
    };
    for (const Case& c : cases) {
        WordRecord* w = Word(c.text, c.alts, false);
        TwoLetterReadingsSettle(&Page().page, w);
        EXPECT_EQ(Reads(w), c.reads) << c.text;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            EXPECT_NE(GlyphCode(g), kCodeSeeAlts) << c.text;
        }
    }
}

}  // namespace
}  // namespace qel::testing
