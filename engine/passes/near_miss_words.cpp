#include "passes/near_miss_words.h"

#include <algorithm>
#include <string>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/sample_verify.h"

namespace qel {

namespace {

constexpr size_t kImagesPerCode = 12;  // confident places of one reading kept
constexpr int kPlacesToLend = 2;       // places a reading needs to be compared with
constexpr int kNearBelow = 30;         // an image this near may lend its reading
constexpr int kOwnMargin = 8;          // the own reading's images must be farther by this
constexpr size_t kLettersPerGlyph = 3;
constexpr size_t kGlyphsPerWord = 14;
constexpr size_t kLettersAtLeast = 3;     // a shorter word verifies with too many readings
constexpr size_t kTwoChangesAtLeast = 5;  // letters a word needs to take two changes
constexpr int kWordsTried = 300;          // words of one page tried at most

}  // namespace

void LetterImages::Add(const ScaledImage& image, uint8_t code) {
    std::vector<ScaledImage>& list = lists_[code];
    if (list.size() < kImagesPerCode) {
        list.push_back(image);
        any_ = true;
    }
}

bool LetterImages::Full(uint8_t code) const {
    return lists_[code].size() >= kImagesPerCode;
}

bool LetterImages::Has(uint8_t code) const {
    return lists_[code].size() >= static_cast<size_t>(kPlacesToLend);
}

int LetterImages::Nearest(const ScaledImage& probe, uint8_t code, int limit) const {
    int best = limit;
    for (const ScaledImage& image : lists_[code]) {
        best = std::min(best, ScaledImageDistance(image, probe, best));
    }
    return best >= limit ? kTemplateFar : best;
}

size_t ImageLetters(const LetterImages& images, const ScaledImage& probe, uint8_t own, uint8_t* out,
                    size_t max) {
    if (!CodeIsLetter(own)) {
        return 0;
    }
    const int own_d = images.Nearest(probe, own);
    std::array<std::pair<int, uint8_t>, 26> found{};
    size_t n = 0;
    const uint8_t first = CodeIsUpper(own) ? 'A' : 'a';
    for (uint8_t code = first; code < first + 26; ++code) {
        if (code == own || !images.Has(code)) {
            continue;
        }
        const int d = images.Nearest(probe, code, kNearBelow);
        if (d < kNearBelow && d + kOwnMargin <= own_d) {
            found[n++] = {d, code};
        }
    }
    std::sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n));
    n = std::min(n, max);
    for (size_t i = 0; i < n; ++i) {
        out[i] = found[i].second;
    }
    return n;
}

namespace {

template <typename Visit>
void PageWordsVisit(REPage* page, Visit visit) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                visit(w);
            }
        }
    }
}

bool GlyphScaled(const GlyphRecord* g, ScaledImage* out) {
    GlyphImage image;
    return GlyphStandsAlone(g) && GlyphImageMake(g, &image) && ScaledImageMake(image, out);
}

// A word of letters (marks between or after them kept as read): no digit,
// no capital after its first letter, and letters enough; 0 letters else.
size_t WordLettersCount(const REPage* page, const WordRecord* w) {
    size_t letters = 0;
    size_t glyphs = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCharacter(page, g);
        if (++glyphs > kGlyphsPerWord || CodeIsDigit(c) || (letters > 0 && CodeIsUpper(c))) {
            return 0;
        }
        letters += CodeIsLetter(c) ? 1 : 0;
    }
    return letters >= kLettersAtLeast ? letters : 0;
}

// The glyph's alternates of its own letter's case, past its first.
size_t AlternateLetters(const REPage* page, const GlyphRecord* g, uint8_t own, uint8_t* out,
                        size_t max) {
    if (GlyphCode(g) != kCodeSeeAlternates || page->alt_pool == nullptr || g->alt_offset == 0 ||
        g->alt_offset + kAltStringBytes > kAltPoolBytes) {
        return 0;
    }
    size_t n = 0;
    const uint8_t* codes = page->alt_pool + g->alt_offset;
    for (uint16_t i = 0; i < kAltStringBytes && codes[i] != 0 && n < max; ++i) {
        const uint8_t c = codes[i];
        if (c != own && CodeIsLetter(c) && ReadingMayBecome(own, c)) {
            out[n++] = c;
        }
    }
    return n;
}

// The changes the word's glyphs may take, each glyph's together.
std::vector<GlyphChange> ChangesFind(const REPage* page, WordRecord* w,
                                     const LetterImages& images) {
    std::vector<GlyphChange> changes;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t own = GlyphCharacter(page, g);
        if (!CodeIsLetter(own)) {
            continue;
        }
        std::array<uint8_t, kLettersPerGlyph + kAltStringBytes> codes{};
        size_t n = 0;
        ScaledImage probe;
        if (g->score >= kConfidentBelow && GlyphScaled(g, &probe)) {
            n = ImageLetters(images, probe, own, codes.data(), kLettersPerGlyph);
        }
        std::array<uint8_t, kAltStringBytes> alts{};
        const size_t k = AlternateLetters(page, g, own, alts.data(), alts.size());
        for (size_t i = 0; i < k; ++i) {
            if (std::find(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n), alts[i]) ==
                codes.begin() + static_cast<std::ptrdiff_t>(n)) {
                codes[n++] = alts[i];
            }
        }
        for (size_t i = 0; i < n; ++i) {
            changes.push_back({g, codes[i]});
        }
    }
    return changes;
}

// The one choice of changes that makes the word verify: a single change,
// or failing every single one, two in different glyphs of a word long
// enough. False when none does or more than one does.
bool ChoiceFind(PostProcContext* verify, REPage* page, WordRecord* w,
                const std::vector<GlyphChange>& changes, bool pairs,
                std::array<GlyphChange, 2>* choice, size_t* count) {
    size_t found = 0;
    for (const GlyphChange& c : changes) {
        if (WordVerifiesWith(verify, page, w, &c, 1)) {
            if (++found > 1) {
                return false;
            }
            (*choice)[0] = c;
            *count = 1;
        }
    }
    if (found == 1 || !pairs) {
        return found == 1;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        for (size_t j = i + 1; j < changes.size(); ++j) {
            if (changes[i].glyph == changes[j].glyph) {
                continue;
            }
            const std::array<GlyphChange, 2> two = {changes[i], changes[j]};
            if (WordVerifiesWith(verify, page, w, two.data(), 2)) {
                if (++found > 1) {
                    return false;
                }
                *choice = two;
                *count = 2;
            }
        }
    }
    return found == 1;
}

}  // namespace

void NearMissWordsPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || RecognizerContextGet() == nullptr || verify == nullptr) {
        return;
    }
    LetterImages images;
    bool suspects = false;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (WordSuspect(w)) {
            suspects = true;
            return;
        }
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t code = GlyphCode(g);
            ScaledImage image;
            if (g->score < kConfidentBelow && CodeIsLetter(code) && !images.Full(code) &&
                GlyphScaled(g, &image)) {
                images.Add(image, code);
            }
        }
    });
    if (!suspects || images.Empty()) {
        return;
    }
    int tried = 0;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (tried >= kWordsTried || !WordSuspect(w) || (w->flags & kWordNoReread) != 0) {
            return;
        }
        const size_t letters = WordLettersCount(page, w);
        if (letters == 0) {
            return;
        }
        const std::vector<GlyphChange> changes = ChangesFind(page, w, images);
        if (changes.empty()) {
            return;
        }
        ++tried;
        // A word the dictionary knows as read failed for another reason.
        if (WordVerifiesWith(verify, page, w, nullptr, 0)) {
            return;
        }
        std::array<GlyphChange, 2> choice{};
        size_t n = 0;
        if (ChoiceFind(verify, page, w, changes, letters >= kTwoChangesAtLeast, &choice, &n)) {
            WordChangesApply(verify, page, w, choice.data(), n);
        }
    });
}

}  // namespace qel
