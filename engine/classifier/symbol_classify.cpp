// The symbol classifier: a glyph read against the database's symbol set in
// FontSlot 2, with the rules that keep a symbol reading only where the
// glyph's shape and place agree.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_geometry.h"
#include "classifier/recognizer.h"
#include "classifier/word_seg_entries.h"

namespace qel {
namespace {

constexpr uint8_t kCodeTrademarkLike = 190;
constexpr uint8_t kCodeOneHalfSymbol = 189;
// One under kSymbolGood, so a glyph accepted as '?' by its shape reports a score in the good range
// whatever its distance was.
constexpr uint8_t kQuestionScore = 95;
// Highest score at which a symbol reading stands without further proof; lower scores are closer
// matches.
constexpr uint8_t kSymbolGood = 96;

// The result of one pass against the symbol set. The defaults describe a rejected glyph, and best
// indexes list only while count is above 0.
struct SymbolReading {
    uint8_t code = kCodeReject;
    uint8_t score = 255;
    uint16_t count = 0;
    uint16_t best = 0;
    std::array<ClassCandidate, kCandidateMax> list{};
};

// The glyph's features at the line's size `high` into fb (cleared): those
// kept from an extraction at that size when there are, else extracted.
// Answers what the extraction answered.
uint16_t SymbolFeatures(GlyphRecord* glyph, uint8_t high, const KeptFeatures* kept,
                        std::array<uint8_t, kFeatureBufBytes>* fb) {
    // Kept features depend on the size they were extracted at, so another `high` forces a new
    // extraction.
    if (kept != nullptr && kept->usable && kept->size == high) {
        // Bit 0 of the result says that the vector is filled. Without it fb stays cleared, and the
        // caller sees the same bit and gives up.
        if ((kept->result & 1) != 0) {
            std::copy(kept->vector.begin(), kept->vector.end(), fb->begin());
        }
        return kept->result;
    }
    return FeaturesExtractMemo(glyph, high, fb->data());
}

// Classifies the glyph against the symbol set; false when the set or the
// glyph's features cannot be had.
bool SymbolRead(GlyphRecord* glyph, SymbolReading* r, const KeptFeatures* kept = nullptr) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr) {
        return false;
    }
    RecognizerTablesScope tables;
    if (!tables.ok()) {
        return false;
    }
    MemSlot block = ctx->font_slots[kSymbolSlot].block;
    void* symbols = nullptr;
    bool ok = false;
    if (MemBlockLock(block, 0, &symbols) == 0 && symbols != nullptr) {
        const auto* line = static_cast<const RELine*>(ctx->cur_line);
        // With no current line both sizes are 0, and the glyph is still read.
        uint8_t high = line != nullptr ? line->high_size : 0;
        uint8_t low = line != nullptr ? line->low_size : 0;
        std::array<uint8_t, kFeatureBufBytes> fb{};
        if ((SymbolFeatures(glyph, high, kept, &fb) & 1) != 0) {
            r->code = FontClassify(static_cast<const uint8_t*>(symbols), fb.data(), r->list.data(),
                                   &r->count, &r->best, high, low,
                                   static_cast<uint16_t>(GlyphHeight(glyph)), kClassifyLimit);
            // Totals are wider than a byte, so 300 is stored as 255 instead of wrapping to 44. An
            // empty candidate list also scores 255, and list[best] is not touched then.
            r->score = r->count > 0 ? static_cast<uint8_t>(std::min<int>(r->list[r->best].total, 255))
                                    : 255;
            ok = true;
        }
        MemBlockUnlock(block);
    }
    return ok;
}

}  // namespace

uint8_t SymbolClassify(REPage* page, GlyphRecord* glyph, uint8_t* score) {
    // With no kept features, SymbolRead extracts them at the current line's high size.
    return SymbolClassify(page, glyph, score, nullptr);
}

// Reads the glyph, then applies the rules in order: weak readings need support, and '!', 189 and
// '$' must also fit the glyph's neighbours, height or present code. When a rule rejects the code,
// *score still holds the reading's score; it is 255 when no reading was possible.
uint8_t SymbolClassify(REPage* /*page*/, GlyphRecord* glyph, uint8_t* score,
                       const KeptFeatures* kept) {
    *score = 255;
    SymbolReading r;
    if (!SymbolRead(glyph, &r, kept)) {
        return kCodeReject;
    }
    *score = r.score;
    uint8_t code = r.code;
    if (code != kCodeReject && r.score > kSymbolGood) {
        uint8_t best_code = r.count > 0 ? r.list[r.best].code : kCodeReject;
        // A weak 190 survives only if every candidate is 190. Its score is held to 254, so 255
        // becomes 254 while 120 stays 120.
        if (code == kCodeTrademarkLike && CandidatesAllCode(r.list.data(), r.count, code)) {
            *score = std::min<uint8_t>(*score, 254);
        } else if ((code == '?' || best_code == '?') && QuestionMarkShape(glyph)) {
            // '?' may come from the chosen code or from the best candidate; the shape test settles
            // it, and the fixed score replaces the weak one.
            code = '?';
            *score = kQuestionScore;
        } else {
            code = kCodeReject;
        }
    }
    // The gap test is applied only when another glyph follows; a '!' that ends the chain is kept
    // without it.
    if (code == '!' && glyph->next != nullptr && !GlyphLowerGapTest(glyph)) {
        code = kCodeReject;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    const auto* word = static_cast<const WordRecord*>(ctx->cur_word);
    uint8_t now = GlyphCode(glyph);
    if (code == kCodeOneHalfSymbol && (now == '[' || now == '(') && word != nullptr) {
        int h = GlyphHeight(glyph);
        // A tie counts as nearer the high size. With low 20 and high 32, a height of 30 gives 10
        // >= 2, so a bracket scoring 80 beats a 189 scoring 90.
        bool not_nearer_low = std::abs(h - word->low_size) >= std::abs(h - word->high_size);
        if (not_nearer_low && glyph->score <= *score) {
            code = kCodeReject;
        }
    }
    // A good 'S' that has a glyph before it yields to '$' only when '$' scores less than half as
    // much: against an 'S' at 80, a '$' at 40 is dropped and one at 39 stands.
    if (code == '$' && now == 'S' && glyph->score < kSymbolGood && glyph->prev != nullptr &&
        2 * *score >= glyph->score) {
        code = kCodeReject;
    }
    return code;
}

// Accepts three codes only and applies neither kSymbolGood nor the neighbour rules, so the caller
// must weigh *score itself. A rejected glyph leaves *score at 255.
uint8_t SymbolMarkClassify(GlyphRecord* glyph, uint8_t* score) {
    SymbolReading r;
    *score = 255;
    if (!SymbolRead(glyph, &r) || (r.code != 169 && r.code != 180 && r.code != 184)) {
        return kCodeReject;
    }
    *score = r.score;
    return r.code;
}

}  // namespace qel
