#include "passes/alternate_words.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/sample_verify.h"
#include "passes/image_agreement.h"
#include "postproc/dict_main.h"

namespace qel {

namespace {

// Glyphs of a word walked at most: more is no word of print.
constexpr size_t kWordGlyphsWalked = 64;

// A letter the glyph may take in place of `own`: a letter of the same case.
bool SameCaseLetter(uint8_t own, uint8_t code) {
    return code != own && CodeIsLetter(own) && CodeIsLetter(code) &&
           CodeIsUpper(own) == CodeIsUpper(code);
}

// Reads the run of glyphs (letters at least) as the dictionary decides,
// when it does.
void RunSettle(const REPage* page, const std::vector<GlyphRecord*>& run, size_t least) {
    if (run.size() < least || run.size() > kAltWordLettersMax) {
        return;
    }
    std::array<uint8_t, kAltWordLettersMax> letters{};
    std::array<AltWordRanks, kAltWordLettersMax> ranks{};
    for (size_t i = 0; i < run.size(); ++i) {
        letters[i] = GlyphCharacter(page, run[i]);
        ranks[i] = GlyphCloseAlternates(page, run[i]);
    }
    AltWordChange change;
    if (AltWordChoose(std::span<const uint8_t>(letters.data(), run.size()),
                      std::span<const AltWordRanks>(ranks.data(), run.size()), AltWordInDictionary,
                      &change)) {
        GlyphRecord* g = run[change.at];
        g->code = static_cast<uint16_t>((g->code & 0xFF00) | change.code);
        g->alt_offset = 0;
    }
}

// The marks a word of running text opens with, those it closes with, and
// those between two words run together ("Yes"??no).
constexpr std::string_view kOpeningMarks = "'\"`([{";
constexpr std::string_view kClosingMarks = ".,;:!?'\")]}-";
constexpr std::string_view kBetweenMarks = ".,;:!?'\"-";

// Whether glyphs from..to-1 of the word all read marks of the set.
bool MarksOf(const std::vector<uint8_t>& reads, size_t from, size_t to, std::string_view marks) {
    for (size_t i = from; i < to; ++i) {
        if (reads[i] == 0 || marks.find(static_cast<char>(reads[i])) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Whether the letters have the case of a word of print: all small, all
// capitals, or a capital and small ones.
bool WordCase(std::span<const uint8_t> letters) {
    size_t upper = 0;
    for (size_t i = 0; i < letters.size(); ++i) {
        if (CodeIsUpper(letters[i])) {
            ++upper;
            if (upper != i + 1) {
                return false;  // a capital after a small letter
            }
        } else if (upper > 1) {
            return false;  // a small letter after capitals
        }
    }
    return true;
}

}  // namespace

bool AltWordChoose(std::span<const uint8_t> letters, std::span<const AltWordRanks> ranks,
                   AltWordKnown known, AltWordChange* change) {
    const size_t n = letters.size();
    if (n < 2 || n > kAltWordLettersMax || ranks.size() != n || known == nullptr ||
        !WordCase(letters)) {
        return false;
    }
    bool common = false;
    if (known(letters, &common)) {
        return false;
    }
    std::array<uint8_t, kAltWordLettersMax> spelled{};
    std::copy(letters.begin(), letters.end(), spelled.begin());
    const std::span<const uint8_t> word(spelled.data(), n);
    size_t found = 0;
    size_t commons = 0;
    AltWordChange any;
    AltWordChange most_used;
    for (size_t i = 0; i < n; ++i) {
        for (const uint8_t c : ranks[i]) {
            if (c == 0) {
                break;
            }
            if (!SameCaseLetter(letters[i], c)) {
                continue;
            }
            spelled[i] = c;
            if (known(word, &common) && (common || n > 2)) {
                ++found;
                any = {i, c};
                if (common) {
                    ++commons;
                    most_used = {i, c};
                }
            }
            spelled[i] = letters[i];
        }
    }
    if (found == 1) {
        *change = any;
        return true;
    }
    if (found > 1 && commons == 1) {
        *change = most_used;
        return true;
    }
    return false;
}

bool AltWordInDictionary(std::span<const uint8_t> letters, bool* common) {
    uint32_t found = 0;
    *common = false;
    return DictWordLookupCodesMarked(letters, &found, common) == kOk && found != 0;
}

AltWordRanks GlyphCloseAlternates(const REPage* page, const GlyphRecord* glyph) {
    AltWordRanks ranks{};
    // A glyph read this well is no undecided one.
    if (page == nullptr || page->alt_pool == nullptr || glyph->alt_offset == 0 ||
        glyph->alt_offset + kAltStringBytes > kAltPoolBytes || glyph->score < kConfidentBelow) {
        return ranks;
    }
    const uint8_t* codes = page->alt_pool + glyph->alt_offset;
    const uint8_t reading = GlyphCharacter(page, glyph);
    bool reads_one = false;
    for (size_t i = 0; i < kAltWordRanks && codes[i] != 0; ++i) {
        ranks[i] = codes[i];
        reads_one = reads_one || codes[i] == reading;
    }
    return reads_one ? ranks : AltWordRanks{};
}

void TwoLetterReadingsSettle(const REPage* page, WordRecord* word) {
    if (page == nullptr || page->alt_pool == nullptr) {
        return;
    }
    std::vector<GlyphRecord*> run;
    for (GlyphRecord* g = word->first_glyph; g != nullptr && run.size() <= kAltWordLettersMax;
         g = g->next) {
        run.push_back(g);
    }
    // The dictionary's letter first, while the glyph still holds its
    // alternates; then the first alternates of the others.
    bool letters = run.size() == 2;
    for (const GlyphRecord* g : run) {
        letters = letters && CodeIsLetter(GlyphCharacter(page, g));
    }
    if (letters) {
        RunSettle(page, run, 2);
    }
    for (GlyphRecord* g : run) {
        if (GlyphCode(g) == kCodeSeeAlternates && g->alt_offset != 0) {
            const uint8_t c = GlyphAltCode(page->alt_pool, g);
            if (CodeIsAlnum(c)) {
                g->code = static_cast<uint16_t>((g->code & 0xFF00) | c);
            }
        }
    }
}

void AlternateWordsPass(REPage* page) {
    if (page == nullptr || page->alt_pool == nullptr) {
        return;
    }
    std::vector<GlyphRecord*> glyphs;
    std::vector<uint8_t> reads;
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<GlyphRecord*> run;
    PageWordsVisit(page, [&](WordRecord* w) {
        if ((w->flags & kWordSuspect) == 0) {
            return;
        }
        glyphs.clear();
        reads.clear();
        for (GlyphRecord* g = w->first_glyph; g != nullptr && glyphs.size() < kWordGlyphsWalked;
             g = g->next) {
            glyphs.push_back(g);
            reads.push_back(GlyphCharacter(page, g));
            if (CodeIsDigit(reads.back())) {
                return;  // a figure, or letters among figures
            }
        }
        // The runs of letters, each of which must stand in the marks of
        // running text: opening ones before the first, closing ones after
        // the last, and between two the marks of two words run together.
        // A lone apostrophe between letters is within a word ("don't").
        runs.clear();
        const size_t n = glyphs.size();
        for (size_t i = 0; i < n;) {
            size_t end = i;
            while (end < n && CodeIsLetter(reads[end])) {
                ++end;
            }
            if (end > i) {
                runs.emplace_back(i, end);
            }
            i = end + (end == i ? 1 : 0);
        }
        for (size_t k = 0; k < runs.size(); ++k) {
            const auto [first, end] = runs[k];
            const size_t from = k == 0 ? 0 : runs[k - 1].second;
            const size_t to = k + 1 == runs.size() ? n : runs[k + 1].first;
            const bool lone_before = first - from == 1 && reads[from] == '\'';
            const bool lone_after = to - end == 1 && reads[end] == '\'';
            const bool before = k == 0 ? MarksOf(reads, 0, first, kOpeningMarks)
                                       : !lone_before && MarksOf(reads, from, first, kBetweenMarks);
            const bool after = k + 1 == runs.size()
                                   ? MarksOf(reads, end, n, kClosingMarks)
                                   : !lone_after && MarksOf(reads, end, to, kBetweenMarks);
            if (before && after) {
                run.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(first),
                           glyphs.begin() + static_cast<std::ptrdiff_t>(end));
                // Two letters beside other letters of a suspect word are
                // left as read: too many misread pieces spell a two-letter
                // word.
                RunSettle(page, run, runs.size() == 1 ? 2 : 3);
            }
        }
    });
}

}  // namespace qel
