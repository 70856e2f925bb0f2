#include "passes/glyph_rescues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/word_seg_entries.h"
#include "passes/seg_run_together.h"
#include "passes/word_reseg.h"

namespace qel {
namespace {

constexpr int kSymbolRowsMax = 160;
constexpr int kSymbolBytesPerRowMax = 20;
// How sure the symbol set's reading must be to replace a glyph's: a reject
// no font could read at all takes any fair reading; a reject the fonts gave
// only poor candidates, or a glyph they read poorly, is a sign of a face no
// set was trained on (a '#' whose best candidate is an 'e', an asterisk read
// as an 'e') as often as a damaged letter, so only a sure reading replaces
// those, and never one worse than the fonts' own.
constexpr uint8_t kSymbolScoreMax = 96;
constexpr uint8_t kSymbolCandidatesScoreMax = 63;
constexpr uint8_t kSymbolReadScoreMax = 47;
constexpr uint8_t kCodeNotASymbol = 180;
constexpr uint8_t kCodeRingPart = 248;

uint8_t SymbolScoreLimit(const GlyphRecord* g) {
    if (g->code != kCodeReject) {
        return std::min(kSymbolReadScoreMax, g->score);
    }
    return g->alt_offset != 0 ? std::min(kSymbolCandidatesScoreMax, g->score) : kSymbolScoreMax;
}

// Whether the glyph, not a record of a chain, reads as a small letter.
bool ReadsSmallLetter(const REPage* page, const GlyphRecord* g) {
    if (g == nullptr || (g->flags & kGlyphContinues) != 0 ||
        (g->prev != nullptr && (g->prev->flags & kGlyphContinues) != 0) || g->score == 255) {
        return false;
    }
    return CodeIsLower(LookalikeMembers(ResegLetter(page, g))[0]);
}

// The tops and bottoms of up to 32 glyphs of a word, and their middle.
struct BandSamples {
    static constexpr int kGlyphsMax = 32;
    int tops[kGlyphsMax];
    int bottoms[kGlyphsMax];
    int n = 0;

    bool Full() const { return n == kGlyphsMax; }
    void Add(const GlyphRecord* g) {
        tops[n] = g->rect.top;
        bottoms[n++] = g->rect.bottom;
    }
    // False when no glyph was added.
    bool Middle(int* top, int* bottom) {
        if (n == 0) {
            return false;
        }
        std::nth_element(tops, tops + n / 2, tops + n);
        std::nth_element(bottoms, bottoms + n / 2, bottoms + n);
        *top = tops[n / 2];
        *bottom = bottoms[n / 2];
        return true;
    }
};

// The word's x-height band: the middle top and bottom of its glyphs read as
// small letters of the x-height, `skip` aside; false without one.
bool WordXBand(const REPage* page, const WordRecord* word, const GlyphRecord* skip, int* top,
               int* bottom) {
    BandSamples band;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && !band.Full(); g = g->next) {
        if (g == skip || !ReadsSmallLetter(page, g) || XHeightLetterTooTall(page, word, g)) {
            continue;
        }
        const uint8_t c = LookalikeMembers(ResegLetter(page, g))[0];
        if (std::strchr("acemnorsuvwxz", c) != nullptr) {
            band.Add(g);
        }
    }
    return band.Middle(top, bottom);
}

// Whether a letter of code `c` fits the glyph's extent against the word's
// x-height band: it rises above the band when the letter has an ascender, a
// dot or is a capital, and falls below it when the letter has a descender.
bool LetterFitsBand(uint8_t c, const GlyphRecord* g, int top, int bottom) {
    if (!CodeIsLetter(c) || c > 'z') {
        return false;
    }
    const int slack = std::max(2, (bottom - top) / 4);
    const bool rises = g->rect.top < top - slack;
    const bool falls = g->rect.bottom > bottom + slack;
    const bool ascender = CodeIsUpper(c) || std::strchr("bdfhkltij", c) != nullptr;
    const bool descender = std::strchr("gjpqy", c) != nullptr;
    return rises == ascender && falls == descender;
}

bool OwnsBitmap(const GlyphRecord* g) {
    return g->bitmap != nullptr && (g->prev == nullptr || g->prev->bitmap != g->bitmap) &&
           (g->next == nullptr || g->next->bitmap != g->bitmap);
}

bool NeedsDescender(uint8_t c) {
    return c != 0 && std::strchr("gjpqy", c) != nullptr;
}

// A capital or figure that stands on the baseline and reaches the cap
// height (a J or Q may hang below it).
bool CapitalOrFigure(uint8_t c) {
    return (CodeIsUpper(c) && c <= 'Z' && c != 'J' && c != 'Q') || CodeIsDigit(c);
}

// The capital a small letter is drawn alike with, only larger; any other
// code is answered as it is.
uint8_t CapitalDrawnAlike(uint8_t c) {
    return c != 0 && std::strchr("cosuvwxz", c) != nullptr ? static_cast<uint8_t>(c - 'a' + 'A')
                                                           : c;
}

// The middle top and bottom of the word's capitals and figures, `skip`
// aside; false when it has none, or holds a small letter other than one
// needing a descender.
bool WordCapitalBand(const REPage* page, const WordRecord* word, const GlyphRecord* skip, int* top,
                     int* bottom) {
    BandSamples band;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = ResegLetter(page, g);
        if (CodeIsLower(c) && !NeedsDescender(c)) {
            return false;
        }
        if (g != skip && !band.Full() && CapitalOrFigure(c) && OwnsBitmap(g) &&
            (g->flags & kGlyphContinues) == 0) {
            band.Add(g);
        }
    }
    return band.Middle(top, bottom) && *bottom > *top;
}

// Whether a glyph of the word other than `skip` reads as a capital: a word
// of figures alone is left to the figures' own re-reading.
bool WordHoldsCapital(const REPage* page, const WordRecord* word, const GlyphRecord* skip) {
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = ResegLetter(page, g);
        if (g != skip && CodeIsUpper(c) && c <= 'Z') {
            return true;
        }
    }
    return false;
}

// The copy takes the class trees' first candidate that `allowed` accepts;
// false when there is none.
template <typename Allowed>
bool ClassTreeReadingTake(const RecognitionContext* ctx, const WordRecord* word, GlyphRecord* copy,
                          uint16_t size, Allowed allowed) {
    uint8_t* fb = RecognizerFeatureBuf();
    if (ctx == nullptr || ctx->font_load_failed != 0 ||
        (FeaturesExtractMemo(copy, size, fb) & kFeaturesMade) == 0) {
        return false;
    }
    ClassCandidate* list = RecognizerCandidatesA();
    uint16_t n = 0;
    ClassTreeVerify(fb, &n, list);
    for (uint16_t i = 0; i < n; ++i) {
        if (allowed(list[i].code)) {
            copy->code = list[i].code;
            copy->score = kClassTreeScore;
            copy->font_id = word->font_id;
            copy->alt_offset = 0;
            return true;
        }
    }
    return false;
}

// The glyph takes the copy's reading when `take`; the copy is freed and the
// alternates made for readings not taken go back to the pool. Answers
// `take`.
bool CopyReadingTake(REPage* page, RecognitionContext* ctx, uint16_t pool_mark, GlyphRecord* g,
                     GlyphRecord* copy, bool take) {
    if (!take) {
        GlyphRecordFree(page, copy);
        ReadAltsCompact(page, ctx, pool_mark, nullptr);
        return false;
    }
    ReadAltsCompact(page, ctx, pool_mark, copy);
    g->code = copy->code;
    g->score = copy->score;
    g->font_id = copy->font_id;
    g->flags = static_cast<uint8_t>((g->flags & ~kStyleBits) | (copy->flags & kStyleBits));
    g->alt_offset = copy->alt_offset;
    GlyphRecordFree(page, copy);
    return true;
}

}  // namespace

// A reject next to a small letter is most often a letter the line's font
// draws apart from its prototypes (a face trained only on itself is held to
// tight ones). It is read again against every font the page met, and when
// none reads it fairly as a letter its extent allows, the class trees'
// candidates are taken in their order for the first letter that it allows.
// A letter so read takes the reject's place, before the symbol set could
// read a sign ('&' for an 'h') in the middle of a word. The glyph takes the
// letter's reading in place.
bool RejectLetterReread(REPage* page, WordRecord* word, GlyphRecord* g) {
    const int height = GlyphHeight(g);
    int top = 0;
    int bottom = 0;
    if (g->bitmap == nullptr || word->high_size == 0 || 2 * height < word->high_size ||
        4 * height > 5 * word->high_size + 8 ||
        !(ReadsSmallLetter(page, g->prev) || ReadsSmallLetter(page, g->next)) ||
        !WordXBand(page, word, g, &top, &bottom)) {
        return false;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    const uint16_t pool_mark = ctx != nullptr ? ctx->alt_pool_next : 0;
    GlyphRecord* copy = GlyphColumnsCopy(page, g, g->rect.left, g->rect.right);
    if (copy == nullptr) {
        return false;
    }
    bool letter = GlyphRecognize(page, copy, word->high_size) != kCodeReject &&
                  copy->score <= kSymbolScoreMax &&
                  LetterFitsBand(LookalikeMembers(ResegLetter(page, copy))[0], copy, top, bottom);
    if (!letter) {
        letter = ClassTreeReadingTake(ctx, word, copy, word->high_size, [&](uint8_t code) {
            return LetterFitsBand(code, copy, top, bottom);
        });
    }
    if (!CopyReadingTake(page, ctx, pool_mark, g, copy, letter)) {
        return false;
    }
    // A letter read where every font saw none is a guess, as a letter cut
    // out of a run-together glyph is: the page's tally of doubtful readings
    // counts it as it counted the reject.
    if (ctx != nullptr) {
        ctx->run_together_letters =
            static_cast<uint16_t>(std::min<int>(ctx->run_together_letters + 1, UINT16_MAX));
    }
    return true;
}

// A round capital of a face the database never saw (the C of a table
// heading) can read best as a g; a g, j, p, q or y hangs below the baseline,
// so one that stands on the baseline at the capitals' height is some other
// character. Only capitals and figures are taken: the word holds no other
// small letter, and a capital.
bool CapitalPlaceReread(REPage* page, WordRecord* word, GlyphRecord* g) {
    int top = 0;
    int bottom = 0;
    if (!NeedsDescender(ResegLetter(page, g)) || !OwnsBitmap(g) ||
        (g->flags & kGlyphContinues) != 0 || !WordCapitalBand(page, word, g, &top, &bottom)) {
        return false;
    }
    const int slack = std::max(2, (bottom - top) / 8);
    if (std::abs(g->rect.bottom - bottom) > slack || std::abs(g->rect.top - top) > slack ||
        !WordHoldsCapital(page, word, g)) {
        return false;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    const uint16_t pool_mark = ctx != nullptr ? ctx->alt_pool_next : 0;
    GlyphRecord* copy = GlyphColumnsCopy(page, g, g->rect.left, g->rect.right);
    if (copy == nullptr) {
        return false;
    }
    const int size = word->high_size != 0 ? word->high_size : bottom - top;
    // A small letter the capital draws alike (a c for a C) stands at the
    // capitals' height only as that capital.
    bool read = false;
    if (GlyphRecognize(page, copy, static_cast<uint16_t>(size)) != kCodeReject &&
        copy->score <= kSymbolScoreMax) {
        const uint8_t letter = ResegLetter(page, copy);
        const uint8_t capital = CapitalDrawnAlike(letter);
        read = CapitalOrFigure(capital);
        if (read && capital != letter) {
            copy->code = capital;
            copy->alt_offset = 0;
        }
    }
    if (!read) {
        read = ClassTreeReadingTake(ctx, word, copy, static_cast<uint16_t>(size), [](uint8_t code) {
            return CapitalOrFigure(CapitalDrawnAlike(code));
        });
        if (read) {
            copy->code = CapitalDrawnAlike(GlyphCode(copy));
        }
    }
    return CopyReadingTake(page, ctx, pool_mark, g, copy, read);
}

bool TailedRingReread(REPage* page, WordRecord* word, GlyphRecord* g) {
    int top = 0;
    int baseline = 0;
    if (GlyphCode(g) != kCodeReject || !OwnsBitmap(g) || (g->flags & kGlyphContinues) != 0 ||
        !WordCapitalBand(page, word, g, &top, &baseline)) {
        return false;
    }
    const int body = baseline - g->rect.top;
    const int slack = std::max(2, body / 8);
    if (body <= 0 || g->rect.bottom <= baseline + slack || std::abs(g->rect.top - top) > slack) {
        return false;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    const uint16_t pool_mark = ctx != nullptr ? ctx->alt_pool_next : 0;
    GlyphRecord* copy = GlyphColumnsCopy(page, g, g->rect.left, g->rect.right);
    if (copy == nullptr) {
        return false;
    }
    copy->rect.bottom = static_cast<int16_t>(baseline);
    bool ring = GlyphRecognize(page, copy, static_cast<uint16_t>(body)) != kCodeReject &&
                copy->score <= kSymbolScoreMax &&
                std::strchr("Oo0", LookalikeMembers(ResegLetter(page, copy))[0]) != nullptr;
    if (ring) {
        copy->code = 'Q';
        copy->alt_offset = 0;
    }
    return CopyReadingTake(page, ctx, pool_mark, g, copy, ring);
}

uint16_t PageCapitalPlacesReread(REPage* page) {
    uint32_t changed = 0;
    for (REBlock* b = page != nullptr ? page->first_block : nullptr; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    changed +=
                        CapitalPlaceReread(page, w, g) || TailedRingReread(page, w, g) ? 1 : 0;
                }
            }
        }
    }
    return static_cast<uint16_t>(std::min<uint32_t>(changed, UINT16_MAX));
}

uint8_t SymbolRead(REPage* page, const WordRecord* word, GlyphRecord* g, uint16_t mean) {
    const int height = g->rect.bottom - g->rect.top;
    const int width = g->rect.right - g->rect.left;
    // A glyph the fonts read fairly keeps its reading.
    const bool read_fairly = g->code != kCodeReject && g->score <= kSymbolScoreMax;
    if (read_fairly || g->code == kCodeNoise || height <= 0 || height >= kSymbolRowsMax ||
        g->bytes_per_row >= kSymbolBytesPerRowMax || width > 3 * height) {
        return kCodeReject;
    }
    uint8_t score = 255;
    const uint8_t c = SymbolClassify(page, g, &score);
    if (c == kCodeReject || score > SymbolScoreLimit(g) || score > mean || c == kCodeNotASymbol ||
        (c == kCodeRingPart && 2 * height > word->high_size)) {
        return kCodeReject;
    }
    g->code = c;
    g->score = score;
    g->font_id = 0;
    return c;
}

}  // namespace qel
