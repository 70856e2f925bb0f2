/*
 * Walks a block's words, turns chosen glyphs into samples and notes in the font statistics which
 * codes were confused with which. A glyph whose image resembles a stored sample becomes another
 * occurrence of it; otherwise its new sample is stored, settled or still to verify. The font links
 * held during the walk are released at each font change and at the end. A separate entry re-checks
 * one glyph against the store and may change its code, score and alternates. Lower scores mean
 * better readings throughout.
 */
#include "classifier/sample_collect.h"

#include <algorithm>

#include "classifier/char_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"

namespace qel {
namespace {

// A record belongs to one alternate code and sits at code * 6, so code 101 starts at byte 606.
// Byte 0 holds a score, byte 1 a count with the digit flag in its top bit, bytes 2 to 4 the
// non-digit readings and byte 5 the digit.
constexpr size_t kConfusionRecordBytes = 6;
constexpr uint8_t kConfusionDigitSeen = 0x80;
constexpr int kConfusionReadings = 3;
constexpr int kLinkedStatsMax = 8;
constexpr uint8_t kStopScoreAbove = 192;
constexpr uint8_t kSettledScoreAtMost = 32;
constexpr uint16_t kDraftOption = 0x0001;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

int GlyphCount(const WordRecord* w) {
    int n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        ++n;
    }
    return n;
}

bool WordHasNonAlnum(const WordRecord* w) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (!CodeIsAlnum(GlyphCode(g))) {
            return true;
        }
    }
    return false;
}

// A doubtful '&' or digit stops its word's sampling.
bool Doubtful(const WordRecord* w, const GlyphRecord* g, int glyphs) {
    uint8_t c = GlyphCode(g);
    // In a verified word, only kWordVerified2 with a score of 97 or more and fewer than six glyphs
    // leaves room for doubt.
    if ((w->flags & (kWordVerified1 | kWordVerified2)) != 0) {
        return (w->flags & kWordVerified2) != 0 && g->score >= 97 && glyphs < 6;
    }
    if (g->score > 48 && (g->prev == nullptr || g->next == nullptr || WordHasNonAlnum(w))) {
        return true;
    }
    // Inside an unverified word, a digit scoring 90 is doubtful beside a letter but not between
    // two digits; at 80 its neighbours are not looked at.
    if (!CodeIsDigit(c) || g->score < 87) {
        return false;
    }
    auto letter = [](const GlyphRecord* n) { return n != nullptr && CodeIsLetter(GlyphCode(n)); };
    return letter(g->prev) || letter(g->next);
}

bool ToBeSampled(const WordRecord* w, const GlyphRecord* g, int glyphs, uint16_t block_flags) {
    RecognitionContext* ctx = Ctx();
    if ((block_flags & kBlockQualityBelow850) != 0 || (ctx->options & kDraftOption) != 0) {
        return true;
    }
    uint8_t c = GlyphCode(g);
    // Glyphs that are not plain are sampled whatever their score. A plain one needs one of the
    // conditions at the end, such as a 't' scoring below 48 in a word of more than five glyphs.
    bool plain = g->alt_offset == 0 && c != 'm' && !CodeIsDigit(c) && g->font_id == w->font_id;
    if (!plain) {
        return true;
    }
    bool continues = (g->flags & kGlyphContinues) != 0;
    bool verified = (w->flags & (kWordVerified1 | kWordVerified2)) != 0;
    return ((block_flags & kBlockQualityBelow900) != 0 && glyphs > 5) ||
           (ctx->degraded == 1 && glyphs > 5 && !verified) ||
           ((w->flags & kWordVerified1) != 0 && continues && g->score > 144) ||
           ((c == 't' || c == 'r' || c == 'f') && glyphs > 5 && g->score < 48);
}

void StopWord(WordRecord* w) {
    // With the suspect flag set, the word no longer passes the read_well test of
    // LineSamplesCollect.
    w->flags = static_cast<uint16_t>((w->flags | kWordSuspect) & ~(kWordVerified1 | kWordVerified2));
}

void ConfusionRecordNote(uint8_t* rec, uint8_t code, uint8_t score) {
    if (!CodeIsDigit(code)) {
        for (int i = 0; i < kConfusionReadings; ++i) {
            if (rec[2 + i] == code) {
                rec[0] = std::min(rec[0], score);
                return;
            }
        }
        for (int i = 0; i < kConfusionReadings; ++i) {
            if (rec[2 + i] == 0) {
                rec[2 + i] = code;
                // A new reading sets the score to half its own, so 40 gives 20; a repeat can only
                // lower it. With all three places taken, a further reading is dropped, which keeps
                // the count clear of the digit flag.
                rec[0] = static_cast<uint8_t>(score / 2);
                ++rec[1];
                return;
            }
        }
        return;
    }
    // Once a digit is noted, another replaces it only with a score below the stored one.
    if ((rec[1] & kConfusionDigitSeen) != 0 && rec[0] <= score) {
        return;
    }
    rec[1] |= kConfusionDigitSeen;
    // The stored score is reduced: 60 becomes 40, 120 is capped at 67, 48 becomes 47 and 0 stays
    // 0.
    rec[0] = score > 48 ? static_cast<uint8_t>(std::min(67, score * 2 / 3))
                        : static_cast<uint8_t>(score > 0 ? score - 1 : 0);
    rec[5] = code;
}

}  // namespace

void GlyphConfusionsNote(const REPage* page, const GlyphRecord* glyph, uint8_t code,
                         uint8_t* font_stats, void* const* linked_stats) {
    // Offset 0 means the glyph has no alternates. The bound keeps a full-length string inside the
    // pool, as the loop below may read kAltStringBytes bytes without meeting a zero.
    if (page == nullptr || page->alt_pool == nullptr || glyph->alt_offset == 0 ||
        glyph->alt_offset + kAltStringBytes > kAltPoolBytes) {
        return;
    }
    const uint8_t* alts = page->alt_pool + glyph->alt_offset;
    for (int i = 0; i < kAltStringBytes && alts[i] != 0; ++i) {
        uint8_t a = alts[i];
        if (a == code) {
            continue;
        }
        if (font_stats != nullptr) {
            ConfusionRecordNote(font_stats + a * kConfusionRecordBytes, code, glyph->score);
        }
        for (int k = 0; linked_stats != nullptr && k < kLinkedStatsMax && linked_stats[k] != nullptr;
             ++k) {
            ConfusionRecordNote(static_cast<uint8_t*>(linked_stats[k]) + a * kConfusionRecordBytes,
                                code, glyph->score);
        }
    }
}

void WordSamplesCollect(REPage* page, const RELine* line, WordRecord* word, uint16_t font_id,
                        uint16_t block_flags, uint8_t* font_stats, void* const* linked_stats,
                        bool* stop) {
    int glyphs = GlyphCount(word);
    bool chain = false;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = GlyphCode(g);
        // These tests come before the chain test, so a continuing record can stop the word too.
        // For 'w' both limits count: a line mean of 30 requires a score above 120, a mean of 15
        // one above 76. Samples already stored from the word remain.
        if (((c == '&' || CodeIsDigit(c)) && Doubtful(word, g, glyphs)) ||
            g->score > kStopScoreAbove ||
            (c == 'w' && g->score > 76 && g->score > 4 * line->mean_score)) {
            StopWord(word);
            return;
        }
        if (c == kCodeOneHalf) {
            return;
        }
        bool continues = (g->flags & kGlyphContinues) != 0;
        // Records continuing a sampled glyph belong to its image and get no sample of their own;
        // the first one without the flag ends the chain.
        if (chain) {
            chain = continues;
            continue;
        }
        if (!ToBeSampled(word, g, glyphs, block_flags)) {
            continue;
        }
        if (font_stats != nullptr || linked_stats != nullptr) {
            GlyphConfusionsNote(page, g, c, font_stats, linked_stats);
        }
        chain = continues;
        // After a failed SampleCreate the rest of the block makes no samples, yet confusions are
        // still noted and doubtful words still stopped.
        if (*stop) {
            continue;
        }
        GlyphSample* s = SampleCreate(word, g);
        if (s == nullptr) {
            *stop = true;
            continue;
        }
        GlyphSample* x = SampleFindSimilar(font_id, s);
        if (x != nullptr) {
            if (x->check == kSampleSettled || SampleContextDiffers(x, g)) {
                SampleMarkSettled(x);
            }
            // The stored sample takes over this place, so the new one is freed here; without a
            // match SampleStore receives it instead.
            SampleOccurrenceAdd(word, x, g);
            SampleFree(s);
            continue;
        }
        s->check = g->score > kSettledScoreAtMost ? kSampleToVerify : kSampleSettled;
        SampleStore(page, s, font_id);
    }
}

void LineSamplesCollect(REPage* page, REBlock* block, uint16_t block_flags) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->sample_pool == 0) {
        return;
    }
    // The group root is made on first use. If its allocation fails nothing is collected, and the
    // next call tries again.
    if (ctx->sample_groups == nullptr) {
        void* mem = nullptr;
        if (MemHeapAlloc(ctx->sample_pool, sizeof(SampleGroup), &mem) != 0 || mem == nullptr) {
            return;
        }
        *static_cast<SampleGroup*>(mem) = SampleGroup{};
        ctx->sample_groups = mem;
    }
    int16_t current = 0;
    int16_t ids[8] = {};
    void* linked[8] = {};
    uint8_t* own = nullptr;
    auto switch_to = [&](uint16_t font) {
        auto f = static_cast<int16_t>(font);
        // An unusable font number keeps the current font, so a word without its own font is
        // collected under the last one selected.
        if (font == 0 || font >= ctx->set_count || f == current) {
            return;
        }
        // The old links must be released before FontLinksCollect overwrites ids, or they could no
        // longer be named.
        if (current != 0) {
            FontLinksRelease(current, ids);
        }
        current = f;
        own = static_cast<uint8_t*>(FontLinksCollect(current, ids, linked));
    };
    bool stop = false;
    for (RELine* line = block->first_line; line != nullptr; line = line->next) {
        switch_to(line->font_id);
        for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            switch_to(w->font_id);
            if (current == 0) {
                continue;
            }
            const GlyphRecord* g = w->first_glyph;
            // A word needs at least four glyphs to be used, except for a lone, well-read '*'.
            bool read_well = (w->flags & kWordSuspect) == 0 && w->join_kind > 1 && GlyphCount(w) > 3;
            bool star = g != nullptr && g->next == nullptr && GlyphCode(g) == '*' && g->score < 48;
            if (read_well || star) {
                WordSamplesCollect(page, line, w, static_cast<uint16_t>(current), block_flags, own,
                                   linked, &stop);
            }
        }
    }
    if (current != 0) {
        FontLinksRelease(current, ids);
    }
}

// The probe's sample is freed on each path except the fallback one, where it joins the match's
// group and is returned.
GlyphSample* GlyphSampleCheck(REPage* page, WordRecord* word, GlyphRecord* g, bool* two_codes) {
    *two_codes = false;
    RecognitionContext* ctx = Ctx();
    SampleProbe probe = SampleProbeMake(page, word, g);
    GlyphSample* s = probe.sample;
    if (s == nullptr) {
        return nullptr;
    }
    GlyphSample* x = probe.match;
    uint8_t d = probe.score;
    uint8_t c1 = probe.code;
    uint8_t c2 = probe.code2;
    uint8_t own = GlyphCode(g);
    if (x == nullptr || c1 == kCodeReject) {
        SampleFree(s);
        return nullptr;
    }
    if (c1 == kCodeRejectedPiece) {
        // A good reading here, below 48, names the stored piece and is carried to its other
        // places; this word is skipped because the glyph already has that code.
        if (own != kCodeSeeAlternates && g->score < 48) {
            SampleCodesPropagate(static_cast<PostProcContext*>(ctx->post_proc), page, x, word, own,
                                 kSampleSingle);
            x->code = own;
            x->code2 = kSampleSingle;
        }
        SampleOccurrenceAdd(word, x, g);
        SampleFree(s);
        return nullptr;
    }
    if (c2 != kSampleSingle) {
        *two_codes = true;
        SampleFree(s);
        return nullptr;
    }
    // A matched glyph scoring 20 at distance score 5 gives 30. The cap keeps the result below 255,
    // and the glyph's score is only ever lowered by it.
    int fresh = std::min(254, (x->glyph != nullptr ? x->glyph->score : 0) + 2 * d);
    int old = g->score;
    if (fresh < g->score) {
        g->score = static_cast<uint8_t>(fresh);
    }
    auto lose_string = [&] { g->alt_offset = 0; };
    if (GlyphHasCode(page, g, c1)) {
        // A glyph that refers to its alternates keeps that code, and the matched code goes into
        // the string instead.
        if (own == kCodeSeeAlternates && g->alt_offset != 0) {
            if (GlyphAltCode(page->alt_pool, g) == kCodeReject) {
                GlyphAltsSet(page, g, c1);
            } else {
                GlyphAltsFirstReplace(page, g, c1);
            }
        } else {
            g->code = c1;
            lose_string();
        }
    } else if (own == kCodeReject) {
        g->code = c1;
        lose_string();
    } else if (((own == 'F' || own == 'f') && (c1 == 'F' || c1 == 'f')) ||
               ((own == 'c' || own == 'e') && (c1 == 'c' || c1 == 'e')) || 2 * fresh < old) {
        // Compared at full width: a doubled score kept in a byte would wrap
        // and make a poor match look good.
        g->code = c1;
        // The old reading survives as an alternate. Outside the F/f and c/e pairs the swap needs
        // under half the old score: 49 against 100 is enough, 50 is not.
        GlyphAltsSet(page, g, own);
    } else {
        // The glyph keeps its own reading, so the score computed for the other code is taken back.
        g->score = static_cast<uint8_t>(old);
        GlyphAltsSet(page, g, c1);
    }
    // The alternates are tested after the changes above, so a glyph that has just lost its string
    // qualifies.
    if (d == kFallbackScoreValue && g->alt_offset == 0) {
        s->code = c1;
        s->code2 = c2;
        SampleGroupAdd(word->font_id, x, s);
        return s;
    }
    SampleOccurrenceAdd(word, x, g);
    SampleFree(s);
    return nullptr;
}

}  // namespace qel
