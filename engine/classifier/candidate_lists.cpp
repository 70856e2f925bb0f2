// The candidate-list operations that span fonts: the linked fonts' readings
// merged into the current font's list, and the choice of a reading from a
// merged list.
#include <algorithm>
#include <utility>

#include "classifier/char_tables.h"
#include "classifier/font_classify.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

// A total below this is accepted without asking whether other fonts agree; smaller totals are
// better throughout.
constexpr int kGoodTotal = 96;
constexpr int kLinkedStopTotal = 24;
constexpr int kNormalizeFrom = 48;

// Of equal totals the first wins. The list must hold at least one entry for the index to mean
// anything.
int LeastTotal(const ClassCandidate* list, uint16_t n) {
    int least = 0;
    for (int i = 1; i < n; ++i) {
        if (list[i].total < list[least].total) {
            least = i;
        }
    }
    return least;
}

}  // namespace

// The context's own buffer is preferred; without a context, or with one that has no buffer, the
// classifier state's buffer serves. The two candidate lists are chosen in the same way.
uint8_t* RecognizerFeatureBuf() {
    RecognitionContext* ctx = RecognizerContextGet();
    return ctx != nullptr && ctx->feature_buf != nullptr ? ctx->feature_buf
                                                         : ClassifierStateGet().feature_buf.data();
}

ClassCandidate* RecognizerCandidatesA() {
    RecognitionContext* ctx = RecognizerContextGet();
    return ctx != nullptr && ctx->candidates != nullptr
               ? static_cast<ClassCandidate*>(ctx->candidates)
               : ClassifierStateGet().candidates.data();
}

ClassCandidate* RecognizerCandidatesB() {
    RecognitionContext* ctx = RecognizerContextGet();
    return ctx != nullptr && ctx->candidates2 != nullptr
               ? static_cast<ClassCandidate*>(ctx->candidates2)
               : ClassifierStateGet().candidates2.data();
}

uint8_t LinkedFontsClassify(uint16_t* count, uint16_t* best, uint16_t* font_out,
                            uint8_t* feature_buf, uint8_t high_size, uint8_t low_size,
                            uint16_t glyph_height, uint16_t limit) {
    *font_out = 0;
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr) {
        return kCodeReject;
    }
    ClassCandidate* a = RecognizerCandidatesA();
    ClassCandidate* b = RecognizerCandidatesB();
    // From here on `mismatch` no longer holds a mismatch but counts the fonts that proposed the
    // code. The current font's candidates start with one vote.
    for (size_t i = 0; i < kCandidateMax; ++i) {
        a[i].mismatch = i < *count ? 1 : 0;
    }
    int best_total = 32767;
    uint8_t last = kCodeReject;
    const FontSlot* slot = ctx->font_slots != nullptr && ctx->cur_font_slot < kFontSlotCount
                               ? &ctx->font_slots[ctx->cur_font_slot]
                               : nullptr;
    for (size_t k = 0; slot != nullptr && k < kFontLinks; ++k) {
        uint16_t linked = slot->links[k];
        // The links end at the first zero. A linked font that gave a total below 24 also ends the
        // search, while a font whose block is absent is just skipped.
        if (linked == 0 || best_total < kLinkedStopTotal) {
            break;
        }
        const void* block =
            ctx->linked_font_blocks != nullptr ? ctx->linked_font_blocks[k] : nullptr;
        if (block == nullptr) {
            continue;
        }
        uint16_t n = 0;
        uint16_t at = 0;
        last = FontClassify(static_cast<const uint8_t*>(block), feature_buf, b, &n, &at, high_size,
                            low_size, glyph_height, limit);
        CandidatesMerge(a, count, b, n);
        // The comparison is strict, so of two fonts with equal totals the earlier link is
        // reported. A font that rejected the glyph still had its candidates merged above, but
        // cannot become the reported font.
        if (last != kCodeReject && n > 0 && b[at].total < best_total) {
            best_total = b[at].total;
            *font_out = linked;
        }
    }
    if (*count > 0) {
        return CandidatesChoose(a, *count, best, limit);
    }
    return last;
}

// Joins by code: with 'a' at total 40 and one vote in dst, an 'a' at 30 from src leaves total 30
// and two votes. The votes stop at 255, and new codes are dropped once dst is full.
void CandidatesMerge(ClassCandidate* dst, uint16_t* n, const ClassCandidate* src, uint16_t m) {
    for (int i = 0; i < m; ++i) {
        const ClassCandidate& s = src[i];
        ClassCandidate* same = std::find_if(dst, dst + *n, [&](const ClassCandidate& d) {
            return d.code == s.code;
        });
        if (same != dst + *n) {
            same->mismatch = static_cast<uint8_t>(std::min(255, same->mismatch + 1));
            if (s.total < same->total) {
                // The size terms move together with the total, so that they describe the same
                // match.
                same->height_term = s.height_term;
                same->width_term = s.width_term;
                same->proto_height = s.proto_height;
                same->proto_width = s.proto_width;
                same->total = s.total;
            }
        } else if (*n < kCandidateMax) {
            dst[*n] = s;
            dst[*n].mismatch = 1;
            ++*n;
        }
    }
}

void CandidatesNormalize(ClassCandidate* list, uint16_t n) {
    if (n == 0) {
        return;
    }
    std::swap(list[0], list[LeastTotal(list, n)]);
    int t = list[0].total;
    // A best total of 30 gives a margin of 78, one of 60 gives 120, and from 128 on it stays at
    // 255. Both formulas give 96 at a total of 48.
    int margin = t > kNormalizeFrom ? std::min(255, 2 * t) : t + kNormalizeFrom;
    for (int i = 1; i < n; ++i) {
        if (list[i].total > margin) {
            // A candidate far behind takes over the leader's code instead of being removed, so n
            // and the indices stay valid.
            list[i].code = list[0].code;
        }
    }
}

// Two ways to a reading: the least total if it is good enough by itself, otherwise the code with
// the most votes. `best` refers to the list as reordered here, not as passed in.
uint8_t CandidatesChoose(ClassCandidate* list, uint16_t n, uint16_t* best, uint16_t limit) {
    if (n == 0) {
        *best = 0;
        return kCodeReject;
    }
    if (n > 1) {
        CandidatesNormalize(list, n);
    }
    int i = LeastTotal(list, n);
    int v = 0;
    for (int k = 1; k < n; ++k) {
        // Most votes first, then the lower total.
        if (list[k].mismatch > list[v].mismatch ||
            (list[k].mismatch == list[v].mismatch && list[k].total < list[v].total)) {
            v = k;
        }
    }
    *best = static_cast<uint16_t>(i);
    if (list[i].total < kGoodTotal) {
        return list[i].code;
    }
    // Marks and dashes need not reach the good total; being under the caller's limit is enough.
    if (CharShapeHas(list[i].code, kShapeMarkOrDash) && list[i].total < limit) {
        return list[i].code;
    }
    *best = static_cast<uint16_t>(v);
    // The vote counts from two fonts upward and below the limit. An 'm' is refused even then, so
    // it can be returned just by way of its low total.
    if (list[v].mismatch < 2 || list[v].total >= limit || list[v].code == 'm') {
        return kCodeReject;
    }
    return list[v].code;
}

// Orders no more than the first two places: three candidates come out fully sorted, of five the
// last three stay as they fall. Code and total trade places, the other fields keep their index.
void CandidatesSort(ClassCandidate* list, uint16_t n) {
    int places = std::min<int>(n, 3) - 1;
    for (int p = 0; p < places; ++p) {
        int least = p;
        for (int k = p + 1; k < n; ++k) {
            if (list[k].total < list[least].total) {
                least = k;
            }
        }
        std::swap(list[p].code, list[least].code);
        std::swap(list[p].total, list[least].total);
    }
}

}  // namespace qel
