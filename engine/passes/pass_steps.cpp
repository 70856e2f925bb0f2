// The pass-through bodies of the recognizer's work that the pass frame
// calls (pass_steps.h says what each one does today). Each is replaced by
// the full work where it is built; the frame does not change.
#include "passes/pass_steps.h"

#include <algorithm>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/word_seg_entries.h"
#include "passes/word_baselines.h"

namespace qel {
namespace {

constexpr uint16_t kDefaultTenthsDivisor = 30;  // a page without a resolution counts as 300 dpi
constexpr int kWordRecognizeGlyphsMax = 200;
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

// The glyph becomes the symbol set's reading when that reading is sure
// enough; a ring part taller than half the word's capitals is no symbol.
void SymbolFallback(REPage* page, const WordRecord* word, GlyphRecord* g) {
    const int height = g->rect.bottom - g->rect.top;
    const int width = g->rect.right - g->rect.left;
    if (height <= 0 || height >= kSymbolRowsMax || g->bytes_per_row >= kSymbolBytesPerRowMax ||
        width > 3 * height) {
        return;
    }
    uint8_t score = 255;
    const uint8_t c = SymbolClassify(page, g, &score);
    if (c == kCodeReject || score > SymbolScoreLimit(g) || c == kCodeNotASymbol ||
        (c == kCodeRingPart && 2 * height > word->high_size)) {
        return;
    }
    g->code = c;
    g->score = score;
    g->font_id = 0;
}

}  // namespace

void WordStyleScan(REPage* /*page*/) {}

void FontWidthStatsMake(REPage* /*page*/) {}

// Of word recognition only the symbol fallback is built: a glyph no font
// could read, or read only poorly, of a mark's or sign's proportions, is read
// against the symbol set (a comma, a point or a sign of a face far from the
// trained ones). The word is not cut or checked again.
uint8_t WordRecognize(REPage* page, WordRecord* word, uint16_t /*mode*/) {
    if (page == nullptr || word == nullptr) {
        return 0;
    }
    int glyphs = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (++glyphs > kWordRecognizeGlyphsMax) {
            return 0;
        }
    }
    bool rejects = false;
    bool chained = false;  // the glyph continues the record before it
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        // A record of a chain (the pieces a sample cut a glyph into) is one
        // reading with its neighbours and is not read alone.
        const bool in_chain = chained || (g->flags & kGlyphContinues) != 0;
        chained = (g->flags & kGlyphContinues) != 0;
        if (g->code == kCodeReject ||
            (!in_chain && g->code != kCodeNoise && g->score > kSymbolScoreMax)) {
            SymbolFallback(page, word, g);
        }
        rejects = rejects || g->code == kCodeReject;
    }
    word->flags = rejects ? static_cast<uint16_t>(word->flags | kWordHoldsReject)
                          : static_cast<uint16_t>(word->flags & ~kWordHoldsReject);
    return 0;
}

void SegmenterPoolsRelease() {}

void SampleVerifyPass(REPage* /*page*/) {}

void SampleRelabelPass(REPage* /*page*/) {}

uint8_t PointSizeEstimate(REPage* page) {
    if (page == nullptr) {
        return 0;
    }
    uint16_t r = static_cast<uint16_t>(page->y_dpi / 10);
    if (r == 0) {
        r = kDefaultTenthsDivisor;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                uint32_t high = w->high_size != 0 ? w->high_size : l->high_size;
                uint32_t tenths = high * 96 / r;
                w->join_kind = static_cast<int16_t>(std::min<uint32_t>(tenths, INT16_MAX));
                w->size = static_cast<uint8_t>(std::min<uint32_t>((tenths + 5) / 10, 255));
            }
        }
    }
    return 0;
}

void WordWeightClassify(REPage* /*page*/, uint8_t /*point_size*/, uint16_t /*dominant_font*/) {}

// Of the line analysis only the baselines are built: post-processing reads
// every word's baseline.
void GarbageTextRemove(REPage* page, uint16_t /*mode*/) {
    PageBaselinesAssign(page);
}

void UnknownGlyphsRetry(REPage* /*page*/) {}

void SampleGroupsCompact() {}

void AdaptiveRecognizePass(REPage* /*page*/) {}

}  // namespace qel
