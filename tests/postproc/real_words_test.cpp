// The renderer's sample words, read as the classifier might: one letter made
// its look-alike class, a see-alternates glyph, or a reject holding it among
// its alternates (the look-alike first); WordVerify as the recognizer asks
// it, with the built main dictionary, must bring at least 95% back as the
// word, and every reading it accepts must be dictionary words by the plain
// lookups (word by word where it put a word boundary). Counted apart from the
// bar and shown: an i made the class I/i/1, which the stem rule reads l
// between small letters with no other candidate. Shown too: the cases where
// the look-alike spells a word as well (no dictionary can tell them).
#include <cstring>

#include "classifier/word_verify_entry.h"
#include "render_env.h"
#include "samples.h"

namespace qel::testing {
namespace {

// A letter a classifier takes for the given one.
uint8_t LookAlike(uint8_t c) {
    static const char kFrom[] = "abcdefghijklmnopqrstuvwxyz";
    static const char kTo[] = "ohealtqbljhinuaqgtefnyvzvx";
    const char* at = std::strchr(kFrom, c);
    return at != nullptr ? static_cast<uint8_t>(kTo[at - kFrom]) : c;
}

// The look-alike class of a letter that has one; 0 for the others.
uint8_t ClassOf(uint8_t c) {
    switch (c) {
        case 'l':
            return 193;
        case 'i':
            return 192;
        case 'o':
            return 220;
        default:
            return 0;
    }
}

TEST_F(RenderTest, SampleWordsComeBackFromTheirLookAlikes) {
    std::string text;
    for (uint64_t n = 0; n < 8; ++n) {
        text += pagerender::SampleParagraph(3, n, 8) + "\n";
    }
    int tested = 0;
    int back = 0;
    int accepted_other = 0;
    int refused = 0;
    int ambiguous = 0;
    int ambiguous_back = 0;
    int i_class = 0;
    int i_class_back = 0;
    std::map<std::string, int> misses;
    for (const char* family : {"Noto Serif", "Carlito"}) {
        std::vector<TruthGlyphRef> refs;
        ASSERT_TRUE(Render(family, 11, "clean", pagerender::DecodeUtf8(text), 0, &refs, nullptr, 11));
        PostProcContext* c = Context();
        for (REBlock* blk = Page().page.first_block; blk != nullptr; blk = blk->next) {
            for (RELine* line = blk->first_line; line != nullptr; line = line->next) {
                for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                    const std::string word = WordString(w);
                    bool letters = word.size() >= 3;
                    for (char ch : word) {
                        letters = letters && ch >= 'a' && ch <= 'z';
                    }
                    if (!letters || Found(word.c_str()) != 1) {
                        continue;
                    }
                    GlyphRecord* g = w->first_glyph;
                    for (size_t i = 0; i < word.size() / 2; ++i) {
                        g = g->next;
                    }
                    const auto letter = static_cast<uint8_t>(GlyphCode(g));
                    for (int variant = 0; variant < 3; ++variant) {
                        if (variant == 0 && ClassOf(letter) == 0) {
                            continue;
                        }
                        const uint8_t codes[3] = {ClassOf(letter), kCodeSeeAlts, kCodeReject};
                        GlyphCodeSet(g, codes[variant]);
                        g->score = 60;
                        Page().Alts(g, {LookAlike(letter), letter});
                        w->flags = kWordSuspect;
                        const uint16_t r = WordVerify(c, &Page().page, line, w, 2);
                        const std::string got = WordString(w);
                        const bool came_back = got == word && (w->flags & kWordSuspect) == 0;
                        std::string other = word;
                        other[word.size() / 2] = static_cast<char>(LookAlike(letter));
                        if (variant == 0 && letter == 'i') {
                            ++i_class;
                            i_class_back += came_back ? 1 : 0;
                        } else {
                            ++tested;
                            back += came_back ? 1 : 0;
                            if (Found(other.c_str()) == 1) {
                                ++ambiguous;
                                ambiguous_back += came_back ? 1 : 0;
                            }
                        }
                        if ((w->flags & kWordSuspect) == 0 && r != 0) {
                            // Word by word: a boundary the search put in is
                            // marked on the glyph after it.
                            std::string part;
                            for (const GlyphRecord* x = w->first_glyph; x != nullptr; x = x->next) {
                                if ((x->flags & kGlyphDoubt) != 0 && !part.empty()) {
                                    EXPECT_EQ(Found(part.c_str()), 1) << part << " of " << got;
                                    part.clear();
                                }
                                part += static_cast<char>(GlyphCode(x));
                            }
                            EXPECT_EQ(Found(part.c_str()), 1) << part << " of " << got;
                        }
                        if (came_back) {
                        } else if ((w->flags & kWordSuspect) == 0 && r != 0) {
                            ++accepted_other;
                            ++misses[word + " -> " + got];
                        } else {
                            ++refused;
                            ++misses[word + " refused (" + std::to_string(variant) + ")"];
                        }
                        GlyphCodeSet(g, letter);
                        g->score = 20;
                        g->alt_offset = 0;
                        for (GlyphRecord* x = w->first_glyph; x != nullptr; x = x->next) {
                            x->flags &= static_cast<uint8_t>(~kGlyphDoubt);
                        }
                        ExpectPageInvariants(Page().page);
                    }
                }
            }
        }
    }
    std::printf("\nReal words: %d tested, %d came back (%.1f%%), of them %d where the "
                "look-alike is a word too (%d came back); apart: %d i made the class I/i/1 (%d "
                "came back); over all %d read as another word, %d refused\n",
                tested, back, tested > 0 ? 100.0 * back / tested : 0.0, ambiguous, ambiguous_back,
                i_class, i_class_back, accepted_other, refused);
    int shown = 0;
    for (const auto& [what, n] : misses) {
        if (shown++ < 40) {
            std::printf("  %s x%d\n", what.c_str(), n);
        }
    }
    ASSERT_GT(tested, 300);
    EXPECT_GE(100 * back, 95 * tested);
}

}  // namespace
}  // namespace qel::testing
