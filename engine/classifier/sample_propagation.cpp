#include "classifier/sample_propagation.h"

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_verify.h"

namespace qel {
namespace {

constexpr int16_t kVerifyTrial = -4;
constexpr int16_t kVerifyWriteBack = 3;
constexpr uint8_t kSettledScoreAtMost = 96;
constexpr uint8_t kPropagatedScore = 254;

// A sample's glyph chain as it stands in its word, with its surroundings.
struct Chain {
    GlyphSample* sample;
    GlyphRecord* first;
    GlyphRecord* last;
    GlyphRecord* before;
    GlyphRecord* after;
    uint8_t code;
    uint8_t code2;
    uint16_t word_flags;
    int length;

    static Chain Of(GlyphSample* s) {
        Chain c{s, s->glyph, s->glyph, nullptr, nullptr, s->code, s->code2, 0, 1};
        if (c.first == nullptr || s->word == nullptr) {
            c.first = nullptr;
            return c;
        }
        if (SampleTwoCodes(s->code2)) {
            while ((c.last->flags & kGlyphContinues) != 0 && c.last->next != nullptr) {
                c.last = c.last->next;
                ++c.length;
            }
        }
        c.before = c.first->prev;
        c.after = c.last->next;
        c.word_flags = s->word->flags;
        return c;
    }
    bool Ok() const { return first != nullptr; }
    void Home() const { GlyphRunRelink(sample->word, before, after, first, last); }
};

// Whether the verifier rewrote the borrowed chain; its codes are put back.
bool ChainCodesRestored(const Chain& b) {
    bool changed = GlyphCode(b.first) != b.code ||
                   (b.last != b.first && GlyphCode(b.last) != b.code2);
    if (changed) {
        b.first->code = b.code;
        if (b.last != b.first) {
            b.last->code = b.code2;
        }
    }
    return changed;
}

// Whether the two readings are the same letters in another case: the
// dictionary takes a word in either case, so its verdict cannot tell them
// apart.
bool CaseOnlyDiffers(const Chain& a, const Chain& b) {
    if (a.length != b.length) {
        return false;
    }
    const uint8_t codes_a[2] = {a.code, a.code2};
    const uint8_t codes_b[2] = {b.code, b.code2};
    bool differs = false;
    for (int i = 0; i < a.length && i < 2; ++i) {
        if (codes_a[i] == codes_b[i]) {
            continue;
        }
        if (!CodeIsLetter(codes_a[i]) || CodeToLower(codes_a[i]) != CodeToLower(codes_b[i])) {
            return false;
        }
        differs = true;
    }
    return differs;
}

// How many words at the sample's other places verify with `code` standing
// at the place (the code as it is when `code` is 0), and how many places
// there are. Only a word that verifies with its own letters counts: one that
// verified by choosing other glyphs' letters among their alternates or for
// their rejects is another word than the code stands in, and on a page of
// poor glyphs some such word verifies with nearly any letter. A trial:
// every glyph and word is left as it was.
int PlacesVerifying(PostProcContext* verify, REPage* page, const GlyphSample* sample, uint8_t code,
                    int* places) {
    int n = 0;
    *places = 0;
    for (const SampleOccurrenceBlock* b = sample->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            WordRecord* word = b->words[i];
            GlyphRecord* glyph = b->glyphs[i];
            if (word == nullptr || glyph == nullptr || word == sample->word ||
                !WordHasGlyph(word, glyph)) {
                continue;
            }
            ++*places;
            const uint16_t own = glyph->code;  // the whole code, its high byte too
            const uint16_t flags = word->flags;
            if (code != 0) {
                glyph->code = code;
            }
            const uint16_t v = WordVerify(verify, page, nullptr, word, kVerifyTrial);
            const bool own_letters = (v & kVerifiedThroughAlternates) == 0 ||
                                     !WordLettersOpenOutside(page, word, glyph, glyph);
            n += v != 0 && own_letters ? 1 : 0;
            glyph->code = own;
            word->flags = flags;
        }
    }
    return n;
}

// One direction: B's reading tried in A's word. True when A adopts it.
bool TryReading(PostProcContext* verify, REPage* page, const Chain& a, const Chain& b) {
    GlyphSample* sa = a.sample;
    if (sa->check == kSampleSettled && sa->glyph->score <= kSettledScoreAtMost) {
        return false;
    }
    // The borrowed chain stands in A's word for the trial, counted as it is.
    GlyphRunRelink(sa->word, a.before, a.after, b.first, b.last);
    uint16_t own_count = sa->word->glyph_count;
    sa->word->glyph_count = static_cast<uint16_t>(own_count + b.length - a.length);
    // A trial only: a written-back reading could split ligatures of the
    // borrowed chain and leave the counts unlike the lists.
    uint16_t r = WordVerify(verify, page, nullptr, sa->word, kVerifyTrial);
    sa->word->glyph_count = own_count;
    if (r != 0 && ChainCodesRestored(b)) {
        r = 0;
    }
    bool verified_before = (a.word_flags & (kWordVerified1 | kWordVerified2)) != 0;
    // A word that verified without doubt with its own letters speaks for
    // them, not for another reading that verifies too ("tire" as "tide",
    // "letters" as "letter").
    const bool clean_before =
        (a.word_flags & (kWordSuspect | kWordVerified1 | kWordVerified2)) == 0;
    // A letter's case is a matter of its shape, not of the word: "five"
    // verifies as "Five" just as well.
    bool accepted = r != 0 && ((r >> 8) == 1 || verified_before) && !CaseOnlyDiffers(a, b);
    if (b.length < a.length) {
        // Fewer records: letters of A's image are merged away at every
        // place. That needs the word to be accepted outright with the
        // merge.
        accepted = r != 0 && (r >> 8) == 1 && !clean_before;
    }
    if (accepted && a.length == 1 && b.length == 1) {
        // A's word is one voter: for the borrowed letter when it needed one,
        // for its own when it verified without doubt with it. When the image
        // stands at other places too, two words must verify with the
        // borrowed letter, and more with it than with A's own.
        a.Home();
        b.Home();
        int places = 0;
        const int with_new =
            (clean_before ? 0 : 1) + PlacesVerifying(verify, page, sa, b.code, &places);
        const int with_own = (verified_before || clean_before ? 1 : 0) +
                             PlacesVerifying(verify, page, sa, 0, &places);
        if (places > 0 && (with_new < 2 || with_new <= with_own)) {
            sa->word->flags = a.word_flags;
            return false;
        }
    }
    if (accepted) {
        a.Home();
        b.Home();
        SampleCodesPropagate(verify, page, sa, nullptr, b.code, b.code2);
        SampleScoresCopy(b.sample, sa);
        sa->code = b.code;
        sa->code2 = b.code2;
        return true;
    }
    sa->word->flags = a.word_flags;
    a.Home();
    b.Home();
    return false;
}

}  // namespace

GlyphSample* SampleReadingsReconcile(PostProcContext* verify, REPage* page, GlyphSample* a,
                                     GlyphSample* b) {
    Chain ca = Chain::Of(a);
    Chain cb = Chain::Of(b);
    if (!ca.Ok() || !cb.Ok() || a->word == b->word) {
        return nullptr;
    }
    if (TryReading(verify, page, ca, cb)) {
        return b;
    }
    if (TryReading(verify, page, cb, ca)) {
        return a;
    }
    b->word->flags = cb.word_flags;
    ca.Home();
    cb.Home();
    return nullptr;
}

void GlyphCodesApply(REPage* page, WordRecord* word, GlyphRecord* glyph,
                     const GlyphSample* sample, uint8_t code, uint8_t code2) {
    auto set = [](GlyphRecord* g, uint8_t c) {
        g->code = c;
        if (g->score == 255) {
            g->score = kPropagatedScore;
        }
    };
    bool one_record = !SampleTwoCodes(sample->code2);
    bool new_pair = SampleTwoCodes(code2);
    if (one_record && new_pair) {
        if (GlyphInsertAfter(page, word, glyph, code2) != 0) {
            set(glyph, code);
            if (glyph->next != nullptr && glyph->next->score == 255) {
                glyph->next->score = kPropagatedScore;
            }
        }
    } else if (one_record) {
        set(glyph, code);
    } else if (new_pair) {
        if (glyph->next != nullptr) {
            set(glyph, code);
            set(glyph->next, code2);
        }
    } else {
        // Only the record the glyph continues into is its own; a glyph
        // that no longer continues keeps its neighbour.
        const bool continues = (glyph->flags & kGlyphContinues) != 0;
        set(glyph, code);
        glyph->flags = static_cast<uint8_t>(glyph->flags & ~kGlyphContinues);
        if (continues && glyph->next != nullptr) {
            GlyphUnlink(word, glyph->next);
        }
    }
}

void SampleCodesPropagate(PostProcContext* verify, REPage* page, GlyphSample* sample,
                          WordRecord* skip_word, uint8_t code, uint8_t code2) {
    auto treat = [&](WordRecord* word, GlyphRecord* glyph) {
        if (word == nullptr || glyph == nullptr || word == skip_word ||
            !WordHasGlyph(word, glyph)) {
            return;
        }
        GlyphCodesApply(page, word, glyph, sample, code, code2);
        WordVerify(verify, page, nullptr, word, kVerifyWriteBack);
    };
    treat(sample->word, sample->glyph);
    for (SampleOccurrenceBlock* b = sample->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            treat(b->words[i], b->glyphs[i]);
        }
    }
}

void SampleScoresCopy(const GlyphSample* from, GlyphSample* to) {
    const GlyphRecord* g = from->glyph;
    if (g == nullptr || to->glyph == nullptr) {
        return;
    }
    uint8_t s = g->score;
    bool has_s2 = SampleTwoCodes(from->code2) && (g->flags & kGlyphContinues) != 0 && g->next != nullptr;
    uint8_t s2 = has_s2 ? g->next->score : 0;
    auto apply = [&](WordRecord* word, GlyphRecord* glyph) {
        if (word == nullptr || glyph == nullptr || !WordHasGlyph(word, glyph)) {
            return;
        }
        glyph->score = s;
        if (has_s2 && glyph->next != nullptr) {
            glyph->next->score = s2;
        }
    };
    apply(to->word, to->glyph);
    for (SampleOccurrenceBlock* b = to->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            apply(b->words[i], b->glyphs[i]);
        }
    }
}

PostProcContext* SampleVerifierGet() {
    RecognitionContext* ctx = RecognizerContextGet();
    return ctx != nullptr ? static_cast<PostProcContext*>(ctx->post_proc) : nullptr;
}

bool SampleTwoCodes(uint8_t code2) {
    return code2 != kSampleSingle && code2 != kCodeRejectedPiece;
}

}  // namespace qel
