/*
 * Settles for each word of a block whether it is one separator run, is suspect, or goes to the
 * dictionary lookup. The separator test comes first, since a run it rewrites needs neither the
 * reject check nor a lookup. The context carries two running counts, which LineWordCheck raises
 * and RejectCaseCheck lowers. The lowering stops at zero, so a word's glyphs must be added before
 * its rejects are taken off.
 */
#include "passes/line_word_check.h"

#include <algorithm>
#include <string_view>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/word_verify_entry.h"

namespace qel {
namespace {

// Once six different readings are held, a glyph read as a seventh goes uncounted.
constexpr int kTallyCodes = 6;
constexpr uint8_t kRejectDoubtAbove = 144;
constexpr uint8_t kConfidentBelow = 96;
constexpr uint16_t kShortWordBelow = 5;
constexpr int kLowByteAccepted = 2;
// Compared with a word's glyph count, so the mark needs four glyphs.
constexpr uint16_t kAcceptedWordsAbove = 3;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

uint16_t SatAdd(uint16_t a, int b) {
    // The sum is formed as an int and cannot wrap before the clamp: 0 and -1 give 0, 65530 and 10
    // give 65535.
    return static_cast<uint16_t>(std::clamp(a + b, 0, 0xFFFF));
}

// The code a glyph is read as: its first alternate for a see-alternates
// glyph or a reject with alternates; 127 for a reject without.
uint8_t ReadCode(const REPage* page, const GlyphRecord* g) {
    uint8_t c = GlyphCode(g);
    if (c == kCodeSeeAlternates || c == kCodeReject) {
        return GlyphAltCode(page->alt_pool, g);
    }
    return c;
}

// Letters whose capitals look like the small letters.
bool CaseAlike(uint8_t c) {
    return c != 0 &&
           std::string_view("ciopsuvwxyz").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool SeparatorRunFix(REPage* page, WordRecord* word) {
    // Counted wide: a word of more than 255 glyphs must not wrap its tally.
    uint8_t codes[kTallyCodes];
    uint32_t counts[kTallyCodes] = {};
    // The reject code marks a free slot, which works because rejects are skipped before the tally.
    std::fill(codes, codes + kTallyCodes, kCodeReject);
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = ReadCode(page, g);
        if (c == kCodeReject) {
            continue;
        }
        for (int i = 0; i < kTallyCodes; ++i) {
            if (codes[i] == c || codes[i] == kCodeReject) {
                codes[i] = c;
                ++counts[i];
                break;
            }
        }
    }
    int most = 0;
    for (int i = 1; i < kTallyCodes; ++i) {
        if (counts[i] > counts[most]) {
            most = i;
        }
    }
    // More than half of the word's glyphs must agree, rejects included: 21 halves to 10, so 11 are
    // needed. A word of rejects alone has no count and stays as it is.
    if (counts[most] == 0 || counts[most] <= word->glyph_count / 2u) {
        return false;
    }
    uint8_t code = codes[most];
    if (code == ':' || code == ';' || code == '=') {
        const GlyphRecord* first = word->first_glyph;
        // The first glyph's shape alone decides for the whole run: taller than wide gives ':',
        // otherwise '='. A ';' is never written.
        code = GlyphWidth(first) < GlyphHeight(first) ? ':' : '=';
    } else if (code != '-' && code != '_' && code != '*') {
        return false;
    }
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        g->code = code;
    }
    return true;
}

bool RejectCaseCheck(REPage* page, WordRecord* word) {
    RecognitionContext* ctx = Ctx();
    const GlyphRecord* prev = nullptr;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; prev = g, g = g->next) {
        if (GlyphCode(g) != kCodeReject) {
            continue;
        }
        ctx->checked_non_rejects = SatAdd(ctx->checked_non_rejects, -1);
        if (GlyphAltCode(page->alt_pool, g) == kCodeReject) {
            continue;  // no alternates
        }
        if (g->score > kRejectDoubtAbove) {
            return false;
        }
        uint8_t before = prev != nullptr ? ReadCode(page, prev) : 0;
        // Only a confidently read small letter that differs from its capital speaks against a
        // capital after it: 'a' does, while 'o' may itself be a capital.
        bool small_before = prev != nullptr && CodeIsLower(before) && !CaseAlike(before) &&
                            prev->score < kConfidentBelow;
        const uint8_t* alts = page->alt_pool + g->alt_offset;
        // One such alternate is enough, wherever it stands in the string.
        for (uint16_t i = 0; i < kAltStringBytes && alts[i] != 0; ++i) {
            if ((alts[i] == 'm' && word->glyph_count < kShortWordBelow) ||
                (CodeIsUpper(alts[i]) && small_before)) {
                return false;
            }
        }
    }
    return true;
}

void LineWordCheck(REPage* page, REBlock* block) {
    RecognitionContext* ctx = Ctx();
    if (block == nullptr || ctx == nullptr) {
        return;
    }
    auto* verify = static_cast<PostProcContext*>(ctx->post_proc);
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            ctx->checked_glyphs = SatAdd(ctx->checked_glyphs, w->glyph_count);
            ctx->checked_non_rejects = SatAdd(ctx->checked_non_rejects, w->glyph_count);
            enum { kLookUp, kClear, kSuspect } verdict = kLookUp;
            if (w->glyph_count >= kSeparatorWordsFrom && SeparatorRunFix(page, w)) {
                verdict = kClear;
            } else if ((w->flags & kWordHoldsReject) != 0) {
                verdict = RejectCaseCheck(page, w) ? kLookUp : kSuspect;
            }
            if (verdict == kSuspect) {
                w->flags |= kWordSuspect;
            } else if (verdict == kClear) {
                w->flags = static_cast<uint16_t>(w->flags & ~kWordSuspect);
            } else if ((w->flags & kWordNoReread) == 0) {
                // Only the low byte's flags and the suspect mark matter here:
                // a reading that passed without being a checked alphabetic
                // word keeps the plain mark of acceptance.
                uint16_t answer = WordVerify(verify, page, l, w, kLineCheckVerifyMode);
                w->join_field = answer;
                // The suspect mark is read after the lookup, which may set it. A low byte of 2, as
                // in 0x0102, leaves join_kind alone.
                if ((answer & 0xFF) < kLowByteAccepted && (w->flags & kWordSuspect) == 0 &&
                    w->glyph_count > kAcceptedWordsAbove) {
                    w->join_kind = kLineCheckAccepted;
                }
            }
        }
    }
}

}  // namespace qel
