/*
 * Lowers the scores of doubtful glyphs by classifying them again with the fonts the page used. A
 * first walk looks for any glyph worth rereading, so a page without one costs no table lock and no
 * font loading. Otherwise the fonts are loaded and held, a second walk tries each such glyph
 * against all of them, and the fonts are released. Both walks share one test of which glyphs
 * qualify, and the classifier's work goes through the recognizer's shared buffers, which is why
 * the tables must be locked first.
 */
#include "passes/confidence_reread.h"

#include <algorithm>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/recognizer.h"
#include "passes/pass_frame.h"
#include "postproc/glyph_confidence.h"

namespace qel {
namespace {

constexpr uint8_t kScoreIllegible = 255;
// The fonts read against: the page's, in the order it met them.
constexpr uint16_t kFontsMax = 16;

// The block is what the classifier reads; slot and font id are kept because unlocking needs both.
struct HeldFont {
    const uint8_t* block;
    uint16_t slot;
    int16_t font;
};

// A glyph with a reading of its own, whose confidence calibration made.
bool GlyphRereadable(const GlyphRecord* g, uint16_t threshold) {
    // The threshold itself does not qualify, only scores above it. The previous glyph's flag is
    // tested as well as the glyph's own, since the last piece of a continued reading is marked
    // only by the piece before it.
    const uint8_t code = GlyphCode(g);
    return g->score > threshold && g->score < kScoreIllegible && code > ' ' &&
           code != kCodeReject && code != kCodeSeeAlternates && code != kCodeNoise &&
           code != kCodeRejectedPiece && (g->flags & kGlyphContinues) == 0 &&
           g->bitmap != nullptr && (g->prev == nullptr || (g->prev->flags & kGlyphContinues) == 0);
}

// The best confidence the fonts give the glyph's own character.
uint8_t GlyphBestConfidence(const HeldFont* fonts, uint16_t count, const WordRecord* w,
                            GlyphRecord* g, uint8_t high, uint8_t low) {
    uint8_t* fb = RecognizerFeatureBuf();
    ClassCandidate* list = RecognizerCandidatesA();
    const uint8_t code = GlyphCode(g);
    // Starting from the present score means a font can only improve it: with 60 now and fonts
    // giving 72 and 48, the result is 48. It is also the answer when no features can be made.
    uint8_t best = g->score;
    if ((FeaturesExtractMemo(g, high, fb) & kFeaturesMade) == 0) {
        return best;
    }
    uint8_t vector[kFeatureVectorBytes];
    // The features are extracted once and kept aside, then copied back before each font, so every
    // font starts from the same vector whatever the previous classification left in the shared
    // buffer.
    std::memcpy(vector, fb, kFeatureVectorBytes);
    const auto height = static_cast<uint16_t>(std::clamp(GlyphHeight(g), 0, 255));
    for (uint16_t f = 0; f < count; ++f) {
        std::memcpy(fb, vector, kFeatureVectorBytes);
        uint16_t n = 0;
        uint16_t at = 0;
        FontClassify(fonts[f].block, fb, list, &n, &at, high, low, height, kClassifyLimit);
        for (uint16_t c = 0; c < n; ++c) {
            // Only a candidate with the glyph's present code counts, even if another ranks better.
            // Its raw total is turned into a confidence first, because the stored score is already
            // calibrated and the two scales do not compare.
            if (list[c].code == code) {
                best = std::min(best, GlyphConfidenceFor(w, g, list[c].total));
            }
        }
    }
    return best;
}

uint32_t PageGlyphsReread(REPage* page, uint16_t threshold, const HeldFont* fonts, uint16_t count) {
    uint32_t improved = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                // Both sizes come from the word or both from the line, decided by the high size
                // alone, so the pair is never mixed.
                const bool own = w->high_size != 0;
                const auto high = static_cast<uint8_t>(own ? w->high_size : l->high_size);
                const auto low = static_cast<uint8_t>(own ? w->low_size : l->low_size);
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    if (!GlyphRereadable(g, threshold)) {
                        continue;
                    }
                    const uint8_t best = GlyphBestConfidence(fonts, count, w, g, high, low);
                    if (best < g->score) {
                        g->score = best;
                        ++improved;
                    }
                }
            }
        }
    }
    return improved;
}

bool PageHasSuspects(const REPage* page, uint16_t threshold) {
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    if (GlyphRereadable(g, threshold)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace

uint32_t PageConfidenceReread(REPage* page, uint16_t threshold) {
    // The test for a null page must stay ahead of the walk, which dereferences it.
    RecognitionContext* ctx = RecognizerContextGet();
    if (page == nullptr || ctx == nullptr || !PageHasSuspects(page, threshold)) {
        return 0;
    }
    RecognizerTablesScope tables;
    if (!tables.ok()) {
        return 0;
    }
    // The word pass gave the page's fonts back; they are read in again, and
    // given back again when done, so the next page starts as every page does.
    int16_t ids[kFontsMax];
    const uint16_t listed = PageFontsList(ids, kFontsMax);
    HeldFont fonts[kFontsMax];
    uint16_t count = 0;
    for (uint16_t i = 0; i < listed; ++i) {
        uint16_t slot = 0;
        if (void* block = FontGet(ids[i], &slot); block != nullptr) {
            fonts[count++] = {static_cast<const uint8_t*>(block), slot, ids[i]};
        }
    }
    // The glyphs are read without a word's width scale, as identification
    // reads them.
    void* word_before = ctx->cur_word;
    ctx->cur_word = nullptr;
    const uint32_t improved = count > 0 ? PageGlyphsReread(page, threshold, fonts, count) : 0;
    ctx->cur_word = word_before;
    // Only fonts that loaded are in the array, so each unlock matches a successful get; this comes
    // before the slots are emptied.
    for (uint16_t i = 0; i < count; ++i) {
        FontUnlock(fonts[i].slot, fonts[i].font);
    }
    FontSlotsEmpty(ctx);
    return improved;
}

}  // namespace qel
