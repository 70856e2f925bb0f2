// The pass-through bodies of the recognizer's work that the pass frame
// calls (pass_steps.h says what each one does today). Each is replaced by
// the full work where it is built; the frame does not change.
#include "passes/pass_steps.h"

#include <algorithm>

#include "classifier/char_tables.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

constexpr uint8_t kNoReadingScore = 255;
constexpr uint8_t kNoGlyphsScore = 96;  // a line's mean score when nothing was read
constexpr uint16_t kDefaultTenthsDivisor = 30;  // a page without a resolution counts as 300 dpi

// No classification runs yet: every glyph of the group stays unread, the
// words that hold one are marked, and the lines score as lines without a
// recognized glyph.
void GroupRejectsMark(RELine* line, RELine* end) {
    for (RELine* l = line; l != nullptr && l != end; l = l->next) {
        l->mean_score = kNoGlyphsScore;
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            bool reject = false;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                g->code = kCodeReject;
                g->score = kNoReadingScore;
                g->font_id = 0;
                reject = true;
            }
            if (reject) {
                w->flags |= kWordHoldsReject;
            }
        }
    }
}

}  // namespace

RELine* LineGroupEnd(RELine* line, uint16_t mode) {
    if (line == nullptr) {
        return nullptr;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    if (mode == kGroupByRule && ctx != nullptr && ctx->blocks_joined != 0) {
        return nullptr;
    }
    return line->next;
}

uint16_t BlockFirstGroupIdentify(REPage* /*page*/, RELine* line, RELine* end) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx != nullptr) {
        if (ctx->font_votes != nullptr) {
            std::fill(ctx->font_votes, ctx->font_votes + ctx->set_count + 1, uint16_t{0});
        }
        ctx->cur_font_id = 0;
    }
    GroupRejectsMark(line, end);
    // The group counts as read (all rejects), not as one whose font is
    // unknown: the lines are not read again at the pass end, where lines of
    // rejects only would be emptied as noise.
    return 1;
}

uint16_t LineGroupNext(REPage* /*page*/, RELine* line, RELine** end) {
    *end = line != nullptr ? line->next : nullptr;
    return 0;
}

Status LineRecognize(REPage* /*page*/, RELine* line, RELine* end, uint16_t /*mode*/) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || line == nullptr) {
        return kOk;
    }
    if (line->font_id == 0) {
        line->font_id = ctx->cur_font_id;
    } else {
        ctx->cur_font_id = line->font_id;
    }
    GroupRejectsMark(line, end);
    return kOk;
}

void LinesDrop(RELine* line, RELine* end) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx != nullptr && ctx->degraded != 0) {
        return;
    }
    for (RELine* l = line; l != nullptr && l != end; l = l->next) {
        l->first_word = nullptr;
        l->word_count = 0;
    }
}

void FontVotesApply(const uint16_t* votes) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || ctx->font_slots == nullptr || votes == nullptr) {
        return;
    }
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        FontSlot& s = ctx->font_slots[i];
        if (s.font_id < 1 || s.font_id > ctx->set_count) {
            continue;
        }
        s.score = static_cast<uint16_t>(std::min<uint32_t>(
            uint32_t{s.score} + votes[static_cast<uint16_t>(s.font_id)], UINT16_MAX));
    }
}

void LineWordCheck(REPage* /*page*/, REBlock* /*block*/) {}

void UnknownGlyphsFontVote(REPage* /*page*/, uint16_t /*mode*/) {}

void WordStyleScan(REPage* /*page*/) {}

void FontWidthStatsMake(REPage* /*page*/) {}

uint8_t WordRecognize(REPage* /*page*/, WordRecord* /*word*/, uint16_t /*mode*/) {
    return 0;
}

void SegmenterPoolsRelease() {}

void SampleVerifyPass(REPage* /*page*/) {}

void SampleRelabelPass(REPage* /*page*/) {}

uint16_t WordResegmentPass(REPage* /*page*/) {
    return 0;
}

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

void GarbageTextRemove(REPage* /*page*/, uint16_t /*mode*/) {}

void UnknownGlyphsRetry(REPage* /*page*/) {}

void SampleGroupsCompact() {}

void AdaptiveRecognizePass(REPage* /*page*/) {}

}  // namespace qel
