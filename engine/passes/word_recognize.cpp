#include "passes/word_recognize.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_samples.h"
#include "classifier/handle_blocks.h"
#include "classifier/letter_pairs.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/shape_key.h"
#include "classifier/word_verify_entry.h"
#include "foundation/mem_block.h"
#include "passes/code_letters.h"
#include "passes/glyph_rescues.h"
#include "passes/glyph_segmenter.h"
#include "passes/page_step_switches.h"
#include "passes/pass_frame.h"
#include "passes/split_judge.h"
#include "passes/word_alternatives.h"

namespace qel {
namespace {

constexpr int kRounds = 4;
constexpr int kRoundsHardBlock = 2;
constexpr uint16_t kHardBlockTries = 26;
constexpr uint32_t kHardPercentShorter = 50;
constexpr uint32_t kHardPercentGiveUp = 85;
constexpr int kSplitMinRows = 10;
constexpr int kSplitMinPoints = 25;  // rows x 72 / (yDpi / 10)
constexpr uint16_t kDefaultTenthsDivisor = 30;
constexpr int16_t kVerifyCheck = -2;
constexpr int16_t kVerifyWrite = 2;
constexpr int16_t kVerifyWriteSettled = 3;
constexpr uint16_t kRankOne = 256;
constexpr uint16_t kVerifyJoinedNext = 0x0004;  // the reading took the next word in
constexpr uint8_t kDoubtfulScore = 96;
constexpr uint8_t kPoorScore = 144;
constexpr uint8_t kSureMean = 25;
constexpr int kGoodMean = 48;       // a reading below it ends the search for a better font
constexpr uint16_t kAnyMean = 255;  // a symbol reading of any score the symbol set allows
constexpr uint8_t kSymbolSampleScore = 63;
constexpr uint8_t kCodeUndecided = kCodeRejectedPiece;  // 250
constexpr uint8_t kCodeFraction = 190;
constexpr uint8_t kCodeOneHalf = 189;
constexpr uint8_t kSampleMade = 0;
constexpr uint16_t kCodeFieldMax = 255;
constexpr int kLongerWordGlyphs = 4;
constexpr int kPairSampleShortWord = 5;
constexpr int kPairScoreSumMax = 240;
constexpr uint8_t kDigitWordSizeBelow = 21;

uint32_t g_blocks_given_up = 0;
// Glyphs of the block in hand with a split that went badly, each counted
// once however many of its splits did.
uint16_t g_block_hard_glyphs = 0;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

uint16_t Saturated(uint32_t v) {
    return static_cast<uint16_t>(std::min<uint32_t>(v, UINT16_MAX));
}

GlyphRecord* AltFirst(const WordSegEntry* e, uint8_t k) {
    return k < kSegAlternatives ? e->alt_first[k] : nullptr;
}

uint8_t AltLength(const WordSegEntry* e, uint8_t k) {
    return k < kSegAlternatives && e->alt_first[k] != nullptr ? e->alt_length[k] : 0;
}

bool InAlternatives(const WordSegEntry* e) {
    return e->state != kEntrySettled || e->alt_count > 0;
}

// The first glyph and the length of the entry's current contribution to the
// word's chain.
GlyphRecord* CurrentChain(WordSegEntry* e, int* length) {
    const uint8_t k = e->alt_current;
    if (InAlternatives(e) && e->alt_count > 0 && AltLength(e, k) > 0) {
        *length = AltLength(e, k);
        return AltFirst(e, k);
    }
    *length = 1;
    return e->glyph;
}

bool HoldsReject(const WordRecord* word) {
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (GlyphCode(g) == kCodeReject) {
            return true;
        }
    }
    return false;
}

// The mean score of the entry's alternative k (its glyph when it has none);
// a reject anywhere counts as 256.
int AltMean(const WordSegEntry* e, uint8_t k, bool* reject) {
    *reject = false;
    GlyphRecord* g = AltLength(e, k) > 0 ? AltFirst(e, k) : e->glyph;
    const int n = AltLength(e, k) > 0 ? AltLength(e, k) : 1;
    int sum = 0;
    for (int i = 0; i < n && g != nullptr; ++i, g = g->next) {
        sum += g->score;
        *reject = *reject || GlyphCode(g) == kCodeReject;
    }
    return sum / n;
}

// Every record of the alternative chain (first, length).
template <typename Visit>
void ChainVisit(GlyphRecord* first, int length, Visit visit) {
    GlyphRecord* g = first;
    for (int i = 0; i < length && g != nullptr; ++i) {
        GlyphRecord* next = g->next;
        visit(g);
        g = next;
    }
}

// Alternative k of the entry is its glyph whole.
bool WholeGlyph(const WordSegEntry* e, uint8_t k) {
    return AltLength(e, k) == 1 && AltFirst(e, k) == e->glyph;
}

// The character a glyph reads: its code, or its first alternate when the
// code sends there.
uint8_t ReadingOf(const REPage* page, const GlyphRecord* g) {
    const uint8_t c = GlyphCode(g);
    return c == kCodeSeeAlternates && page->alt_pool != nullptr ? GlyphAltCode(page->alt_pool, g)
                                                                : c;
}

// A letter drawn as a stem, with at most a hook or a dot.
bool StemLetter(uint8_t c) {
    return c != 0 && std::strchr("iltrIjf1!|", c) != nullptr;
}

}  // namespace

// On light print an 'h', 'n' or 'm' falls apart into stems and arches read
// 'l', 'i', 'r' or 't': such a word is no word of touching letters to split,
// and whatever reading the dictionaries make of its pieces hides it from the
// page's re-segmentation, which joins them.
bool WordHoldsStemPieces(REPage* page, const WordRecord* word) {
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && g->next != nullptr;
         g = g->next) {
        const int worse = std::max(g->score, g->next->score);
        if (worse <= kDoubtfulScore || !StemLetter(ReadingOf(page, g)) ||
            !StemLetter(ReadingOf(page, g->next))) {
            continue;
        }
        const uint8_t joined = JoinedLetterScore(page, g, word->high_size, word->low_size);
        if (JoinedReadsBetter(joined, worse)) {
            return true;
        }
    }
    return false;
}

namespace {

// What a written verification changes in a word of whole glyphs: the word's
// flags and each glyph's code and flags, kept to be put back.
struct WordReadingSnapshot {
    uint16_t word_flags = 0;
    uint16_t count = 0;
    std::array<GlyphRecord*, kWordRecognizeGlyphsMax> glyphs{};
    std::array<uint16_t, kWordRecognizeGlyphsMax> codes{};
    std::array<uint8_t, kWordRecognizeGlyphsMax> flags{};
    std::array<uint8_t, kWordRecognizeGlyphsMax> readings{};

    // False when the word has more glyphs than can be kept.
    bool Take(const REPage* page, const WordRecord* word) {
        word_flags = word->flags;
        count = 0;
        for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
            if (count == kWordRecognizeGlyphsMax) {
                return false;
            }
            glyphs[count] = g;
            codes[count] = g->code;
            flags[count] = g->flags;
            readings[count] = ReadingOf(page, g);
            ++count;
        }
        return true;
    }

    // The word still holds the same glyphs, and one of them now reads
    // another character.
    bool ReadingChanged(const WordRecord* word) const {
        uint16_t i = 0;
        bool changed = false;
        for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next, ++i) {
            if (i == count || glyphs[i] != g) {
                return false;
            }
            changed = changed || GlyphCode(g) != readings[i];
        }
        return i == count && changed;
    }

    void PutBack(WordRecord* word) const {
        for (uint16_t i = 0; i < count; ++i) {
            glyphs[i]->code = codes[i];
            glyphs[i]->flags = flags[i];
        }
        word->flags = word_flags;
    }
};

// Alternative k of the entry is a split that reads surely: every piece
// scores 24 or less, or their mean is below 25.
bool SplitSure(const WordSegEntry* e, uint8_t k) {
    const GlyphRecord* p = AltFirst(e, k);
    const int n = AltLength(e, k);
    int sum = 0;
    bool each = true;
    for (int i = 0; i < n && p != nullptr; ++i, p = p->next) {
        sum += p->score;
        each = each && p->score < kSureMean;
    }
    return n > 0 && (each || sum / n < kSureMean);
}

// Alternative k of the entry holds a reject or a piece scoring above 96.
bool DoubtfulPiece(const WordSegEntry* e, uint8_t k) {
    const GlyphRecord* p = AltFirst(e, k);
    for (int j = 0; j < AltLength(e, k) && p != nullptr; ++j, p = p->next) {
        if (GlyphCode(p) == kCodeReject || p->score > kDoubtfulScore) {
            return true;
        }
    }
    return false;
}

// The alternative that is the entry's glyph whole, read (no reject), or -1.
int WholeAlternative(const WordSegEntry* e) {
    for (uint8_t k = 0; k < e->alt_count && k < kSegAlternatives; ++k) {
        if (WholeGlyph(e, k)) {
            return GlyphCode(e->glyph) != kCodeReject ? k : -1;
        }
    }
    return -1;
}

struct Recognition {
    REPage* page;
    WordRecord* word;
    uint16_t mode;
    RecognitionContext* ctx;
    PostProcContext* verify;
    RELine* line;
    WordSegEntry* e = nullptr;
    uint16_t n = 0;
    bool first_visit = false;
    uint16_t v0 = 0;
    uint16_t reference = 0;
    bool verified = false;
    int rounds = 0;
    // Entries whose reject glyph was read whole (WholeRead) before its
    // first split.
    std::bitset<kWordRecognizeGlyphsMax> read_whole{};
    // The entry whose split was tried after the walk of its search, or -1.
    int late_split = -1;
    // Entries already counted among the block's glyphs whose split went badly.
    std::bitset<kWordRecognizeGlyphsMax> hard_counted{};

    uint16_t Verify(int16_t how) { return WordVerify(verify, page, line, word, how); }

    uint16_t Relink() { return WordChainRelink(word, e, n); }

    bool AcceptCheck() {
        if (Verify(kVerifyWrite) == 0) {
            return false;
        }
        if (word->glyph_count < kLongerWordGlyphs && !ShortWordPlausible(page, word)) {
            word->flags |= kWordSuspect;
            return false;
        }
        return true;
    }

    void Save() {
        for (uint16_t i = 0; i < n; ++i) {
            if (e[i].state != kEntrySettled) {
                e[i].alt_chosen = e[i].alt_current;
            }
        }
    }

    bool Restore() {
        bool changed = false;
        for (uint16_t i = 0; i < n; ++i) {
            if (e[i].state != kEntrySettled && e[i].alt_chosen != 255 &&
                e[i].alt_current != e[i].alt_chosen) {
                e[i].alt_current = e[i].alt_chosen;
                changed = true;
            }
        }
        return changed;
    }

    bool OwnGlyph(const GlyphRecord* g) const {
        for (uint16_t i = 0; i < n; ++i) {
            if (e[i].glyph == g) {
                return true;
            }
        }
        return false;
    }

    // The first glyph after a piece of a split that is a punctuation piece
    // itself (kind 1) or an 'n' after an 'r' (kind 2).
    GlyphRecord* MergeablePair(int* kind) {
        for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
            const GlyphRecord* p = g->prev;
            if (p == nullptr || (p->flags & kGlyphPieceOfSplit) == 0) {
                continue;
            }
            if (CharShapeHas(GlyphCode(g), kShapePunctuation) &&
                (g->flags & kGlyphPieceOfSplit) != 0) {
                *kind = 1;
                return g;
            }
            if (GlyphCode(g) == 'n' && GlyphCode(p) == 'r') {
                *kind = 2;
                return g;
            }
        }
        return nullptr;
    }

    // Takes the glyph out of every entry's alternatives.
    void AlternativesForget(GlyphRecord* g) {
        for (uint16_t i = 0; i < n; ++i) {
            for (uint8_t k = 0; k < kSegAlternatives; ++k) {
                GlyphRecord* p = e[i].alt_first[k];
                const int len = AltLength(&e[i], k);
                for (int j = 0; j < len && p != nullptr; ++j, p = p->next) {
                    if (p == g) {
                        if (j == 0) {
                            e[i].alt_first[k] = len > 1 ? g->next : nullptr;
                        }
                        --e[i].alt_length[k];
                        break;
                    }
                }
            }
        }
    }

    // SplitPairMerge: true when the word was accepted with the pair merged.
    bool PairMerge(GlyphRecord* g, int kind) {
        if (OwnGlyph(g)) {
            return false;
        }
        GlyphRecord* p = g->prev;
        GlyphRecord* merged = nullptr;
        if (kind == 2) {
            merged = GlyphsMerge(page, p, g);
            if (merged == nullptr) {
                return false;
            }
        }
        const uint16_t code = p->code;
        const uint16_t alt = p->alt_offset;
        GlyphUnlink(word, g);
        if (kind == 2) {
            p->code = 'm';
            p->alt_offset = 0;
        }
        if (Verify(kVerifyWrite) == 0 && (word->flags & kWordSuspect) != 0) {
            GlyphRunRelink(word, p, p->next, g, g);
            ++word->glyph_count;
            p->code = code;
            p->alt_offset = alt;
            GlyphRecordFree(page, merged);
            return false;
        }
        p->flags = static_cast<uint8_t>((p->flags & ~kGlyphPieceOfSplit) |
                                        (g->flags & kGlyphPieceOfSplit));
        AlternativesForget(g);
        if (merged != nullptr) {
            p->rect = merged->rect;
            p->bytes_per_row = merged->bytes_per_row;
            p->bitmap = merged->bitmap;
            GlyphRecordFree(page, merged);
        }
        GlyphRecordFree(page, g);
        return true;
    }

    // Every piece of the entry's alternative k reads a letter or a digit,
    // none doubtfully.
    bool LetterPieces(const WordSegEntry* s, uint8_t k) const {
        const GlyphRecord* p = AltFirst(s, k);
        const int len = AltLength(s, k);
        for (int j = 0; j < len; ++j, p = p->next) {
            if (p == nullptr) {
                return false;
            }
            const uint8_t c = ReadingOf(page, p);
            if ((!CodeIsAlnum(c) && !CodeIsAccentedLetter(c)) || p->score > kDoubtfulScore) {
                return false;
            }
        }
        return len > 1;
    }

    // ComboSearch: true when a reading was accepted.
    bool Search(uint16_t focus) {
        if (!ComboInit(e, n, focus)) {
            return false;
        }
        // The focus's split, when the walk cannot reach it, is tried once
        // after the walk.
        bool split_tried = false;
        bool split_after_walk = false;
        for (int tries = 1;; ++tries) {
            Relink();
            uint16_t v = Verify(kVerifyCheck);
            if (v == 0) {
                // The split tried after the walk counts only when the
                // dictionary reads it.
                if ((word->flags & kWordSuspect) != 0 && !split_after_walk) {
                    int kind = 0;
                    GlyphRecord* pair =
                        word->glyph_count < kLongerWordGlyphs ? nullptr : MergeablePair(&kind);
                    if (pair == nullptr) {
                        if (WordAlternativesRun(page, word)) {
                            if (const WordAltRecord* r = WordAltRecordGet()) {
                                SegEntriesMarkFromAlternatives(e, n, r->marks, r->length);
                            }
                        }
                    } else if (PairMerge(pair, kind)) {
                        return true;
                    }
                }
            } else if (SplitUnvouched(e, n, (v >> 8) > 1)) {
                // Verified only through a split that reads no better than the
                // glyph: the dictionary does not vouch for the cut.
            } else {
                if (v < kRankOne) {
                    v = static_cast<uint16_t>(v + kRankOne);
                }
                if (!verified) {
                    Save();
                    late_split = split_after_walk ? focus : -1;
                    reference = v;
                    verified = true;
                } else if ((v >> 8) < (reference >> 8)) {
                    Save();
                    late_split = split_after_walk ? focus : -1;
                    reference = v;
                    if (AcceptCheck()) {
                        return true;
                    }
                } else if ((v >> 8) == (reference >> 8) && FocusAlternativeBetter(&e[focus])) {
                    Save();
                    late_split = split_after_walk ? focus : -1;
                    if (AcceptCheck()) {
                        return true;
                    }
                } else if (Restore()) {
                    Relink();
                    if (AcceptCheck()) {
                        return true;
                    }
                }
            }
            const bool last_try = tries >= kComboTriesMax;
            if (last_try || !ComboNext(e, n)) {
                if (split_after_walk) {
                    // As the walk left it: the focus whole.
                    e[focus].alt_current = 0;
                }
                // A ligature read whole already reads its letters: its split
                // could only read them again. A sign the fonts read fairly
                // is left whole to the page's later steps (the ligature pass
                // reads the f-ligatures they take for signs).
                const GlyphRecord* g = e[focus].glyph;
                const uint8_t whole = ReadingOf(page, g);
                const bool ligature = whole >= kCodeLigatureFi && whole <= kCodeLigatureFfl;
                const bool sign = whole != kCodeReject && !CodeIsAlnum(whole) &&
                                  !CodeIsAccentedLetter(whole) && g->score <= kDoubtfulScore;
                if (last_try || split_tried || ligature || sign || !first_visit ||
                    !LetterPieces(&e[focus], 1) || !ComboFocusSplit(e, n, focus)) {
                    return false;
                }
                split_after_walk = true;
            }
            split_tried = split_tried || e[focus].alt_current != 0;
        }
    }

    void SplitCount(const WordSegEntry* s) {
        if (first_visit && AltLength(s, s->alt_current) > 1 && InAlternatives(s) &&
            s->alt_count > 0) {
            ctx->split_glyph_count = Saturated(uint32_t{ctx->split_glyph_count} + 1);
        }
    }

    // PairSampleDecide: the undecided sample takes the entry's current
    // reading, and so do its places.
    void PairDecide(WordSegEntry* s, GlyphSample* sample) {
        int len = 0;
        GlyphRecord* first = CurrentChain(s, &len);
        const uint8_t c1 = GlyphCode(first);
        const uint8_t c2 =
            len >= 2 && first->next != nullptr ? GlyphCode(first->next) : kSampleSingle;
        sample->check = kSampleToVerify;
        SampleCodesPropagate(verify, page, sample, word, c1, c2);
        sample->code = c1;
        sample->code2 = c2;
        for (SampleOccurrenceBlock* b = sample->occurrences; b != nullptr; b = b->next) {
            for (int j = 0; j < kOccurrencesPerBlock; ++j) {
                if (b->words[j] == word && b->glyphs[j] == s->glyph) {
                    b->glyphs[j] = first;
                }
            }
        }
    }

    bool PairRefused(GlyphRecord* first, int len) const {
        if (len != 2 || first->next == nullptr) {
            return false;
        }
        const GlyphRecord* second = first->next;
        const uint8_t a = GlyphCode(first);
        const uint8_t b = GlyphCode(second);
        const bool split = (first->flags & kGlyphPieceOfSplit) != 0;
        if (split && ((std::strchr("06398", a) != nullptr && std::strchr("069", b) != nullptr) ||
                      a == '8')) {
            return true;
        }
        if (word->high_size < kDigitWordSizeBelow && CodeIsDigit(a) && CodeIsDigit(b)) {
            return true;
        }
        const bool punct = CharShapeHas(a, kShapePunctuation) || CharShapeHas(b, kShapePunctuation);
        if ((word->flags & kWordVerified2) != 0 && punct) {
            return true;
        }
        const bool both_alnum = CodeIsAlnum(a) && CodeIsAlnum(b);
        const bool heavy = first->score + second->score > kPairScoreSumMax && !both_alnum;
        if (word->glyph_count < kLongerWordGlyphs) {
            auto poor_mnw = [](const GlyphRecord* g) {
                return std::strchr("mnw", GlyphCode(g)) != nullptr && GlyphCode(g) != 0 &&
                       g->score > kDoubtfulScore;
            };
            return (split && (poor_mnw(first) || poor_mnw(second))) ||
                   first->code > kCodeFieldMax || second->code > kCodeFieldMax ||
                   a == kCodeOneHalf || b == kCodeOneHalf || heavy;
        }
        return heavy;
    }

    // PairSampleStore: the entry's new sample takes the current reading and
    // joins the page's samples; false when it was refused (and freed).
    bool PairStore(WordSegEntry* s) {
        GlyphSample* sample = s->new_sample;
        int len = 0;
        GlyphRecord* first = CurrentChain(s, &len);
        uint8_t codes[2] = {kSampleSingle, kSampleSingle};
        uint8_t check = kSampleToVerify;
        bool ok = true;
        auto code_of = [&](const GlyphRecord* g) -> int {
            const uint8_t c = GlyphCode(g);
            if ((g->flags & kGlyphContinues) == 0) {
                return c;
            }
            const uint8_t next = g->next != nullptr ? GlyphCode(g->next) : 0;
            if (c == 'f' && next == 'i') {
                return kCodeLigatureFi;
            }
            if (c == 'f' && next == 'l') {
                return kCodeLigatureFl;
            }
            if (c == 'f' && next == 'f') {
                return kCodeLigatureFf;
            }
            return -1;
        };
        if (len == 2 && first->next != nullptr) {
            GlyphRecord* second = first->next;
            if ((CharShapeHas(GlyphCode(first), kShapePunctuation) &&
                 CharShapeHas(GlyphCode(second), kShapePunctuation)) ||
                (first->flags & kGlyphPieceOfSplit) == 0) {
                ok = false;
            } else {
                const int a = code_of(first);
                const int b = code_of(second);
                ok = a >= 0 && b >= 0;
                codes[0] = static_cast<uint8_t>(a);
                codes[1] = static_cast<uint8_t>(b);
                first->flags |= kGlyphContinues;
                check = kSampleSettled;
            }
        } else if (len == 1) {
            const int a = code_of(first);
            ok = a >= 0;
            codes[0] = static_cast<uint8_t>(a);
        } else {
            ok = false;
        }
        s->new_sample = nullptr;
        if (!ok) {
            SampleFree(sample);
            return false;
        }
        sample->code = codes[0];
        sample->code2 = codes[1];
        sample->check = check;
        sample->glyph = first;
        SampleGroupAdd(word->font_id, s->match_sample, sample);
        return true;
    }

    // A new sample registered among the page's samples of the word's font.
    void SampleRegister(WordSegEntry* s, uint8_t c1, uint8_t c2) {
        GlyphSample* sample = s->new_sample;
        s->new_sample = nullptr;
        sample->code = c1;
        sample->code2 = c2;
        sample->check = kSampleMade;
        SampleGroupAdd(word->font_id, s->match_sample, sample);
    }

    void SampleDrop(WordSegEntry* s) {
        SampleFree(s->new_sample);
        s->new_sample = nullptr;
    }

    // WordSettleVerified: 1, or 0 when an alternative was switched after the
    // accepted reading.
    uint8_t SettleVerified() {
        word->flags = static_cast<uint16_t>(word->flags & ~(kWordSuspect | kWordHoldsReject));
        bool switched = false;
        for (uint16_t i = 0; i < n; ++i) {
            WordSegEntry* s = &e[i];
            if (s->state == kEntrySettled) {
                if (first_visit && s->match_sample != nullptr) {
                    GlyphSample* m = s->match_sample;
                    if (m->code == kCodeUndecided) {
                        PairDecide(s, m);
                    } else if (m->check != kSampleSettled && word->glyph_count > 2 &&
                               SampleContextDiffers(m, s->glyph)) {
                        SampleMarkSettled(m);
                    }
                }
                SplitCount(s);
                continue;
            }
            if (s->state == kEntryOpen) {
                GlyphSplitStateRelease(&s->seg_state);
            }
            const int k = SegAltSwitchChoose(page, word, s, static_cast<uint16_t>(rounds));
            // The glyph whole, verified, is not given up for a split the
            // dictionary never saw.
            if (k >= 0 && k < s->alt_count && k != s->alt_current &&
                !(WholeGlyph(s, s->alt_current) && !WholeGlyph(s, static_cast<uint8_t>(k)))) {
                s->alt_current = static_cast<uint8_t>(k);
                switched = true;
            }
            if (i == late_split && AltLength(s, s->alt_current) > 1) {
                // Its letters are guesses, as letters cut out of a
                // run-together glyph are: the page's tally of doubtful
                // readings counts them so.
                ctx->run_together_letters = static_cast<uint16_t>(std::min<int>(
                    ctx->run_together_letters + AltLength(s, s->alt_current), UINT16_MAX));
            }
            if (first_visit) {
                int len = 0;
                GlyphRecord* first = CurrentChain(s, &len);
                if (s->new_sample == nullptr) {
                    if (s->match_sample != nullptr && s->match_sample->code == kCodeUndecided &&
                        !switched) {
                        PairDecide(s, s->match_sample);
                    }
                } else if (s->alt_count > 0 && AltLength(s, s->alt_current) == 0) {
                    SampleDrop(s);
                    continue;
                } else if (i == late_split && s->alt_current != 0) {
                    // A split found after the walk is the dictionary's word
                    // for this word alone, not a sample for the page.
                    SampleDrop(s);
                } else if ((len == 2 || GlyphCode(first) == kCodeFraction ||
                            GlyphCode(first) == '?') &&
                           !switched &&
                           !(word->glyph_count < kPairSampleShortWord &&
                             (word->flags & kWordVerified2) != 0) &&
                           !PairRefused(first, len)) {
                    PairStore(s);
                } else {
                    SampleDrop(s);
                }
            }
            SplitCount(s);
        }
        if (switched) {
            Relink();
            Verify(kVerifyWrite);
            return 0;
        }
        return 1;
    }

    // A reject glyph about to be split is first read whole the way a glyph
    // without a split would be at the end (the letters of the page's fonts,
    // then the symbol set); read, it becomes an alternative of its entry, so
    // that its splits are weighed against it rather than against a reject.
    void WholeRead(uint16_t i) {
        WordSegEntry* s = &e[i];
        GlyphRecord* g = s->glyph;
        if (GlyphCode(g) != kCodeReject || s->seg_state != nullptr || read_whole[i]) {
            return;
        }
        if (!RejectLetterReread(page, word, g) &&
            SymbolRead(page, word, g, kAnyMean) == kCodeReject) {
            return;
        }
        read_whole[i] = true;
        const uint8_t current = s->alt_current;
        EntryGlyphAlternative(s, g);
        s->alt_current = current;
    }

    // SymbolFallback with the letters first: a reject among small letters
    // may be a letter the fonts drew apart from their prototypes; only then
    // is the glyph read against the symbol set. The code it now reads, or
    // 127.
    uint8_t Fallback(WordSegEntry* s, uint16_t mean) {
        GlyphRecord* g = s->glyph;
        uint8_t c = kCodeReject;
        if (GlyphCode(g) == kCodeReject && RejectLetterReread(page, word, g)) {
            c = GlyphCode(g);
        } else {
            c = SymbolRead(page, word, g, mean);
        }
        if (c == kCodeReject) {
            return c;
        }
        EntryGlyphAlternative(s, g);
        if (g->score <= kSymbolSampleScore && s->new_sample != nullptr) {
            SampleRegister(s, c, kSampleSingle);
        }
        return c;
    }

    void SettleUnverified() {
        word->flags |= kWordSuspect;
        const bool v0_rank_one = v0 != 0 && (v0 >> 8) == 1;
        for (uint16_t i = 0; i < n; ++i) {
            WordSegEntry* s = &e[i];
            if (GlyphSample* counted = s->new_sample != nullptr ? s->new_sample : s->match_sample;
                counted != nullptr && counted->suspect_count < 255) {
                ++counted->suspect_count;
            }
            if (s->state == kEntrySettled) {
                SplitCount(s);
                continue;
            }
            if (s->state == kEntryOpen) {
                GlyphSplitStateRelease(&s->seg_state);
            }
            GlyphRecord* g = s->glyph;
            const bool bare_reject = GlyphCode(g) == kCodeReject && g->alt_offset == 0;
            s->alt_current = s->alt_count >= 2 && mode != 0 && !bare_reject ? 1 : 0;
            if (v0_rank_one && GlyphCode(g) != kCodeReject) {
                s->alt_current = 0;
                if (g->score > kDoubtfulScore) {
                    const int k = SegAltSwitchChoose(page, word, s, static_cast<uint16_t>(rounds));
                    if (k >= 0 && k < s->alt_count) {
                        s->alt_current = static_cast<uint8_t>(k);
                    }
                }
            } else {
                uint16_t mean = 255;
                uint16_t k = SegAltBestChoose(page, s, &mean);
                // No split is taken that reads worse than its glyph whole,
                // nor, without the dictionary's word for it, one with a
                // doubtful piece, or one that reads no more than fairly over
                // a glyph the fonts read fairly: the glyph whole can still be
                // read by the page's later steps, a cut cannot be undone.
                if (const int whole = WholeAlternative(s);
                    whole >= 0 && k != kSegAltKeep && k < s->alt_count &&
                    !WholeGlyph(s, static_cast<uint8_t>(k))) {
                    bool reject = false;
                    const int split = AltMean(s, static_cast<uint8_t>(k), &reject);
                    if (g->score <= split || (g->score <= kDoubtfulScore && split > kGoodMean) ||
                        DoubtfulPiece(s, static_cast<uint8_t>(k))) {
                        k = static_cast<uint16_t>(whole);
                        mean = g->score;
                    }
                }
                if (k != kSegAltKeep && k < s->alt_count) {
                    s->alt_current = static_cast<uint8_t>(k);
                }
                uint8_t symbol = kCodeReject;
                if (read_whole[i] && WholeGlyph(s, s->alt_current)) {
                    // Read whole before its splits: what the fallback gives.
                    symbol = GlyphCode(g);
                    if (g->score <= kSymbolSampleScore && s->new_sample != nullptr) {
                        SampleRegister(s, symbol, kSampleSingle);
                    }
                } else if (k == kSegAltKeep || mean > kDoubtfulScore) {
                    symbol = Fallback(s, k == kSegAltKeep ? 255 : mean);
                }
                if (SplitLeavesGlyphWhole(page, s, read_whole[i])) {
                    // As if the glyph had no split.
                    EntryGlyphAlternative(s, g);
                } else if (SegAltWeak(s)) {
                    EntryGlyphAlternative(s, g);
                    if (s->new_sample != nullptr && v0 == 0 && symbol == kCodeReject &&
                        ctx->doubtful_pair_samples < kDoubtfulPairSamplesMax) {
                        SampleRegister(s, kCodeUndecided, kCodeUndecided);
                        ++ctx->doubtful_pair_samples;
                    }
                }
                if (s->new_sample != nullptr) {
                    SampleDrop(s);
                }
            }
            SplitCount(s);
        }
        Relink();
        if (v0_rank_one && word->glyph_count > 2) {
            Verify(kVerifyWriteSettled);
        }
        word->flags = HoldsReject(word) ? static_cast<uint16_t>(word->flags | kWordHoldsReject)
                                        : static_cast<uint16_t>(word->flags & ~kWordHoldsReject);
    }

    // The combination in hand holds only the entries' own glyphs, none cut.
    bool OwnGlyphsOnly() const {
        for (uint16_t i = 0; i < n; ++i) {
            const WordSegEntry* s = &e[i];
            if (InAlternatives(s) && s->alt_count > 0 && AltLength(s, s->alt_current) > 0 &&
                !WholeGlyph(s, s->alt_current)) {
                return false;
            }
        }
        return true;
    }

    // The best verified combination, put back, is written and settled. When
    // it holds only the entries' own glyphs and the dictionaries read it
    // only by making some of them other letters, nothing is written: the
    // word goes on suspect as it came. Such a reading is the dictionaries'
    // guess over glyphs this pass could not improve on (on light print,
    // pieces of broken letters read as i, l, r, t, c), and a written one
    // would hide the word from the page's re-segmentation, which joins the
    // pieces again; the final verification still corrects what is left.
    uint8_t SettleBestVerified() {
        WordReadingSnapshot before;
        const bool whole = OwnGlyphsOnly() && before.Take(page, word);
        const uint16_t v = Verify(kVerifyWrite);
        if (v != 0 && whole && (v & kVerifyJoinedNext) == 0 && before.ReadingChanged(word)) {
            before.PutBack(word);
            word->flags = static_cast<uint16_t>((word->flags | kWordSuspect) &
                                                ~(kWordVerified1 | kWordVerified2));
            word->flags = HoldsReject(word)
                              ? static_cast<uint16_t>(word->flags | kWordHoldsReject)
                              : static_cast<uint16_t>(word->flags & ~kWordHoldsReject);
            return 0;
        }
        if (v != 0) {
            return SettleVerified();
        }
        SettleUnverified();
        return 0;
    }

    // SegEntriesCleanup: the records of the alternatives not in use go back
    // to the record heap (their bitmaps stay with the page), and the samples
    // the entries still hold to the pool.
    void Cleanup() {
        for (uint16_t i = 0; i < n; ++i) {
            WordSegEntry* s = &e[i];
            GlyphSplitStateRelease(&s->seg_state);
            if (s->new_sample != nullptr) {
                SampleDrop(s);
            }
            if (s->state == kEntrySettled) {
                continue;
            }
            for (uint8_t k = 0; k < s->alt_count && k < kSegAlternatives; ++k) {
                if (k == s->alt_current || s->alt_first[k] == s->glyph || AltLength(s, k) == 0) {
                    continue;
                }
                ChainVisit(s->alt_first[k], AltLength(s, k),
                           [&](GlyphRecord* g) { GlyphRecordFree(page, g); });
                s->alt_first[k] = nullptr;
                s->alt_length[k] = 0;
            }
        }
    }
};

// The pass's entry block for words of up to 16 glyphs, else one of the
// word's own (sized by our entries); null when none can be had.
WordSegEntry* EntriesPrepare(RecognitionContext* ctx, uint16_t n, MemHandleId* own) {
    *own = 0;
    if (n <= kSegEntriesKept && ctx->seg_entries != nullptr) {
        auto* e = static_cast<WordSegEntry*>(ctx->seg_entries);
        std::fill(e, e + n, WordSegEntry{});
        return e;
    }
    void* address = nullptr;
    if (MemHandleAllocLockedLarge(kMemZeroFill, uint32_t{n} * sizeof(WordSegEntry), own,
                                  &address) != 0) {
        *own = 0;
        return nullptr;
    }
    auto* e = static_cast<WordSegEntry*>(address);
    std::fill(e, e + n, WordSegEntry{});
    return e;
}

// The font set of the word's font is in hand: false when none can be had.
bool FontSetReady(RecognitionContext* ctx) {
    if (ctx->cur_font_id != static_cast<uint16_t>(ctx->font_set_font)) {
        FontSetRelease(ctx->font_set_font, ctx->cur_font_slot);
        ctx->font_set_font = static_cast<int16_t>(ctx->cur_font_id);
        ctx->font_set = FontSetSelect(ctx->font_set_font, &ctx->cur_font_slot);
    }
    // A set that could not be had stays missing for the next word of the
    // font too: such words are left as they are.
    return ctx->font_set != nullptr;
}

}  // namespace

WordJob WordJobFill(RecognitionContext* ctx, REPage* page, WordRecord* word) {
    WordJob job{};
    job.context = ctx;
    job.font_id = word->font_id;
    job.word = word;
    job.high_size = word->high_size;
    job.low_size = word->low_size;
    job.word_flags = word->flags;
    job.alt_pool = page->alt_pool;
    void* page_stats = ctx->font_slots != nullptr ? ctx->font_slots[0].width_stats : nullptr;
    job.page_width_stats = page_stats;
    job.font_width_stats = page_stats;
    if (ctx->cur_font_id >= 1 && ctx->cur_font_id < ctx->set_count && ctx->font_slots != nullptr) {
        const uint16_t slot = FontSlotFind(static_cast<int16_t>(ctx->cur_font_id));
        if (slot != 0) {
            job.font_width_stats = ctx->font_slots[slot].width_stats;
            job.font_head_byte = ctx->font_slots[slot].head_byte;
        }
    }
    return job;
}

void WordChainRestore(WordRecord* word, WordSegEntry* entries, uint16_t count) {
    GlyphRecord* prev = nullptr;
    for (uint16_t i = 0; i < count; ++i) {
        GlyphRecord* g = entries[i].glyph;
        g->prev = prev;
        if (prev != nullptr) {
            prev->next = g;
        } else {
            word->first_glyph = g;
        }
        prev = g;
    }
    if (prev != nullptr) {
        prev->next = nullptr;
    }
    word->glyph_count = count;
}

namespace {

// True when g is one of the records from first to last along their links.
bool ChainHolds(const GlyphRecord* first, const GlyphRecord* last, const GlyphRecord* g) {
    for (const GlyphRecord* r = first; r != nullptr; r = r == last ? nullptr : r->next) {
        if (r == g) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint16_t WordChainRelink(WordRecord* word, WordSegEntry* entries, uint16_t count) {
    GlyphRecord* prev = nullptr;
    uint32_t positions = 0;
    for (uint16_t i = 0; i < count; ++i) {
        WordSegEntry* s = &entries[i];
        int length = 1;
        GlyphRecord* first = CurrentChain(s, &length);
        s->code_pos = static_cast<uint8_t>(std::min<uint32_t>(positions, 255));
        GlyphRecord* g = first;
        for (int j = 0; j < length && g != nullptr; ++j) {
            GlyphRecord* next = j + 1 < length ? g->next : nullptr;
            // A record is linked once: an alternative's chain that runs on
            // into a record of the next entry would otherwise link that
            // record after itself, and the word's chain would never end.
            if (prev != nullptr && ChainHolds(word->first_glyph, prev, g)) {
                g = next;
                continue;
            }
            g->prev = prev;
            if (prev != nullptr) {
                prev->next = g;
            } else {
                word->first_glyph = g;
            }
            prev = g;
            ++positions;
            g = next;
        }
    }
    if (prev != nullptr) {
        prev->next = nullptr;
    } else {
        word->first_glyph = nullptr;
    }
    word->glyph_count = Saturated(positions);
    return word->glyph_count;
}

bool ComboInit(WordSegEntry* entries, uint16_t count, uint16_t focus) {
    bool focus_exception = false;
    for (uint16_t i = 0; i < count; ++i) {
        WordSegEntry* s = &entries[i];
        s->alt_current = 0;
        const bool settled = s->state == kEntrySettled;
        if (i == focus && s->alt_count > 0) {
            focus_exception = s->alt_first[0] == s->glyph && s->alt_count == 2;
            if (!focus_exception) {
                s->alt_current = static_cast<uint8_t>(s->alt_count - 1);
            }
        } else if (!settled && GlyphCode(s->glyph) == '&' && s->alt_count > 1) {
            s->alt_current = 1;
        }
        if (!settled && s->alt_count == 0) {
            return false;
        }
    }
    for (uint16_t i = 0; i < count; ++i) {
        WordSegEntry* s = &entries[i];
        if (i == 0) {
            s->alt_link = 0;
            continue;
        }
        const WordSegEntry* p = &entries[i - 1];
        const bool focus_fixed = i - 1 == focus && !focus_exception;
        s->alt_link = p->state == kEntrySettled || p->alt_count == 0 || focus_fixed
                          ? 0
                          : static_cast<uint8_t>(p->alt_current + 1);
    }
    return count > 0;
}

bool ComboFocusSplit(WordSegEntry* entries, uint16_t count, uint16_t focus) {
    if (focus >= count) {
        return false;
    }
    WordSegEntry* f = &entries[focus];
    if (f->state == kEntrySettled || f->alt_count != 2 || f->alt_first[0] != f->glyph) {
        return false;
    }
    // The walk carries into the focus only through the links of the entries
    // after it, from an open last entry; a settled entry on the way holds it.
    bool reached = entries[count - 1].state != kEntrySettled;
    for (uint16_t i = static_cast<uint16_t>(focus + 1); i < count && reached; ++i) {
        reached = entries[i].alt_link != 0;
    }
    if (reached || !ComboInit(entries, count, focus)) {
        return false;
    }
    f->alt_current = 1;
    return true;
}

bool ComboNext(WordSegEntry* entries, uint16_t count) {
    if (count == 0) {
        return false;
    }
    int i = count - 1;
    WordSegEntry* last = &entries[i];
    if (last->state == kEntrySettled) {
        return false;
    }
    if (last->alt_current + 1 < last->alt_count) {
        ++last->alt_current;
        return true;
    }
    last->alt_current = 0;
    // The last entry wrapped: carry to the left through the links.
    while (i > 0) {
        WordSegEntry* s = &entries[i];
        WordSegEntry* p = &entries[i - 1];
        if (s->alt_link == 0) {
            return false;
        }
        if (s->alt_link < p->alt_count) {
            p->alt_current = s->alt_link;
            ++s->alt_link;
            return true;
        }
        s->alt_link = 1;
        p->alt_current = 0;
        --i;
    }
    return false;
}

bool ShortWordPlausible(REPage* page, const WordRecord* word, bool alternates) {
    const auto reading = [page, alternates](const GlyphRecord* g) {
        return alternates && page != nullptr ? ReadingOf(page, g) : GlyphCode(g);
    };
    const GlyphRecord* prev = nullptr;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; prev = g, g = g->next) {
        const uint8_t c = reading(g);
        if (!CodeIsAlnum(c)) {
            return false;
        }
        if (prev != nullptr && CodeIsLower(reading(prev)) && CodeIsUpper(c) &&
            std::strchr("CIOPSUVWXYZ", c) == nullptr) {
            return false;
        }
        if (c == 'm') {
            uint8_t fb[kFeatureBufBytes] = {};
            if ((FeaturesExtractMemo(const_cast<GlyphRecord*>(g), word->high_size, fb) &
                 kFeaturesMade) == 0) {
                return false;
            }
            ShapeDescription d;
            ShapeKeyCompute(fb, &d);
            uint8_t codes[kShapeCodesMax];
            uint16_t n = 0;
            ShapeKeyCandidates(&d, &n, codes);
            if (std::find(codes, codes + n, 'm') == codes + n) {
                return false;
            }
        }
        if (word->glyph_count == 2 && g->score > kPoorScore && GlyphWidth(g) >= word->high_size) {
            return false;
        }
    }
    return true;
}

void EntryGlyphAlternative(WordSegEntry* entry, GlyphRecord* glyph) {
    if (entry->alt_count > 0 && entry->alt_first[0] == glyph && entry->alt_length[0] == 1) {
        entry->alt_current = 0;
        return;
    }
    uint8_t k = kSegAlternatives - 1;
    for (uint8_t j = 0; j < kSegAlternatives; ++j) {
        if (AltLength(entry, j) == 0) {
            k = j;
            break;
        }
    }
    entry->alt_first[k] = glyph;
    entry->alt_length[k] = 1;
    entry->alt_current = k;
    entry->alt_count = std::max<uint8_t>(entry->alt_count, static_cast<uint8_t>(k + 1));
}

bool FocusAlternativeBetter(const WordSegEntry* f) {
    bool reject = false;
    const int cur = AltMean(f, f->alt_current, &reject);
    if (reject) {
        return false;
    }
    if (f->alt_chosen == 255) {
        return true;
    }
    bool chosen_reject = false;
    const int chosen = AltMean(f, f->alt_chosen, &chosen_reject);
    // A sure reading is better, but a split never is against the glyph
    // whole reading at least as well.
    if (cur < kSureMean && !(WholeGlyph(f, f->alt_chosen) && !chosen_reject && chosen <= cur)) {
        return true;
    }
    return cur < chosen;
}

bool SplitUnvouched(const WordSegEntry* entries, uint16_t count, bool several_words) {
    for (uint16_t i = 0; i < count; ++i) {
        const WordSegEntry* s = &entries[i];
        if (s->state == kEntrySettled || s->alt_current >= s->alt_count ||
            AltLength(s, s->alt_current) < 2 || SplitSure(s, s->alt_current)) {
            continue;
        }
        if (several_words) {
            return true;
        }
        // Doubtful pieces pass only in a split that reads better than a
        // glyph the fonts read, if only as candidates.
        const GlyphRecord* g = s->glyph;
        bool reject = false;
        if ((GlyphCode(g) != kCodeReject || g->alt_offset != 0) &&
            AltMean(s, s->alt_current, &reject) < g->score && !reject) {
            continue;
        }
        if (DoubtfulPiece(s, s->alt_current)) {
            return true;
        }
    }
    return false;
}

bool SplitLeavesGlyphWhole(const REPage* page, const WordSegEntry* e, bool was_reject) {
    const GlyphRecord* g = e->glyph;
    if ((GlyphCode(g) != kCodeReject && !was_reject) || e->alt_current >= e->alt_count ||
        WholeGlyph(e, e->alt_current) || AltLength(e, e->alt_current) < 2 ||
        SplitSure(e, e->alt_current)) {
        return false;
    }
    // A glyph no font and no symbol read is more often one sign, or a round
    // letter cut into strokes, than marks or strokes run together.
    bool strokes = true;
    uint8_t before = 0;
    const GlyphRecord* p = AltFirst(e, e->alt_current);
    for (int i = 0; i < AltLength(e, e->alt_current) && p != nullptr; ++i, p = p->next) {
        const uint8_t c = GlyphCode(p) == kCodeSeeAlternates && page->alt_pool != nullptr
                              ? GlyphAltCode(page->alt_pool, p)
                              : GlyphCode(p);
        if (c == kCodeReject ||
            (!CodeIsAlnum(c) && !IsLetterClassCode(c) && !CodeIsAccentedLetter(c)) ||
            (before != 0 && CodePairPlausible(before, c) == kPairImplausible)) {
            return true;
        }
        strokes = strokes && CharShapeHas(c, kShapeVerticalBar);
        before = c;
    }
    return strokes;
}

void WordRecognizeCountsReset(RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return;
    }
    ctx->block_seg_tries = 0;
    ctx->block_seg_hard = 0;
    g_block_hard_glyphs = 0;
    ctx->doubtful_pair_samples = 0;
    ctx->split_glyph_count = 0;
}

uint16_t WordRecognizeBlockHardGlyphs() {
    return g_block_hard_glyphs;
}

void WordRecognizeBlockHardGlyphsSet(uint16_t glyphs) {
    g_block_hard_glyphs = glyphs;
}

uint32_t WordRecognizeBlocksGivenUp() {
    return g_blocks_given_up;
}

uint8_t WordRecognize(REPage* page, WordRecord* word, uint16_t mode) {
    RecognitionContext* ctx = Ctx();
    if (page == nullptr || word == nullptr || ctx == nullptr) {
        return 0;
    }
    int glyphs = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (++glyphs > kWordRecognizeGlyphsMax) {
            return 0;
        }
    }
    if (word->glyph_count > kWordRecognizeGlyphsMax || !FontSetReady(ctx)) {
        return 0;
    }
    // Letters of heavy print run together are cut by the segmenter before
    // the entries are made, so that each letter gets one.
    WordJob job = WordJobFill(ctx, page, word);
    GlyphRunTogetherCut(page, &job);
    uint16_t n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        ++n;
    }
    if (n == 0 || n > kWordRecognizeGlyphsMax) {
        return 0;
    }
    word->glyph_count = n;
    if ((mode & kOptionWordPass) != 0 && WordHoldsStemPieces(page, word)) {
        // Left as it came, suspect, for the page's re-segmentation.
        word->flags |= kWordSuspect;
        word->flags = HoldsReject(word) ? static_cast<uint16_t>(word->flags | kWordHoldsReject)
                                        : static_cast<uint16_t>(word->flags & ~kWordHoldsReject);
        return 0;
    }
    MemHandleId own = 0;
    Recognition r{page,
                  word,
                  mode,
                  ctx,
                  static_cast<PostProcContext*>(ctx->post_proc),
                  static_cast<RELine*>(ctx->cur_line)};
    r.e = EntriesPrepare(ctx, n, &own);
    if (r.e == nullptr) {
        return 0;
    }
    r.first_visit = (mode & kOptionWordPass) != 0;
    int rounds_max = kRounds;
    uint16_t unknown = 0;
    uint16_t open = 0;
    int l_position = -1;
    if (r.first_visit) {
        uint16_t l_at = 0;
        r.n = WordSegEntriesBuild(page, word, r.e, kSegConsultSamples, &unknown, &open, &l_at);
        // The build answers 0 for "no open 'L' at the word's end" as well as
        // for one at position 0: the last entry tells.
        const GlyphRecord* last = r.n != 0 ? r.e[r.n - 1].glyph : nullptr;
        const uint8_t last_code = last == nullptr ? 0
                                  : GlyphCode(last) == kCodeSeeAlternates
                                      ? GlyphAltCode(page->alt_pool, last)
                                      : GlyphCode(last);
        if (last_code == 'L' && r.e[r.n - 1].state == kEntryOpen) {
            l_position = r.n - 1;
        }
    } else {
        r.n = WordSegEntriesRebuild(page, word, r.e, 0, &unknown, &open);
    }
    auto* block = static_cast<REBlock*>(ctx->cur_block);
    if (ctx->degraded == 0 && ctx->block_seg_tries > kHardBlockTries) {
        const uint32_t hard = uint32_t{ctx->block_seg_hard} * 100 / ctx->block_seg_tries;
        if (hard > kHardPercentShorter && block != nullptr &&
            (block->flags & kBlockDoubtful) != 0) {
            rounds_max = kRoundsHardBlock;
            if (hard > kHardPercentGiveUp && (block->flags & kBlockGivenUp) == 0) {
                block->flags |= kBlockGivenUp;
                ++g_blocks_given_up;
            }
        }
    }
    if (mode != 0) {
        r.v0 = r.Verify(kVerifyCheck);
        if (r.v0 != 0 && r.v0 < kRankOne) {
            r.v0 = static_cast<uint16_t>(r.v0 + kRankOne);
        }
    }
    const uint16_t k =
        page->y_dpi / 10 != 0 ? static_cast<uint16_t>(page->y_dpi / 10) : kDefaultTenthsDivisor;
    const bool draft = (mode & kOptionDraft) != 0;
    bool accepted = false;
    bool stopped = false;
    bool box_changed = false;
    int searches = 0;
    for (int round = 0;
         r.n > 0 && open != 0 && round < rounds_max && !accepted && !stopped && !r.verified;
         ++round) {
        r.rounds = round;
        for (uint16_t i = 0; i < r.n && !accepted && !stopped; ++i) {
            WordSegEntry* s = &r.e[i];
            GlyphRecord* g = s->glyph;
            const int h = GlyphHeight(g);
            if (s->state != kEntryOpen || s->alt_count >= rounds_max ||
                !(h >= kSplitMinRows || h * 72 / k >= kSplitMinPoints)) {
                continue;
            }
            const bool narrow_only =
                draft || (block != nullptr && (block->flags & kBlockWideSplitsOnly) != 0);
            if (narrow_only && (block == nullptr || 2 * GlyphWidth(g) < 3 * block->pitch)) {
                continue;
            }
            if (PageStepSwitchesGet().touching_segmenter) {
                r.WholeRead(i);
            }
            ctx->classify_count = 0;
            WordChainRestore(word, r.e, r.n);
            job.split_flag = 0;
            // With the segmenter switched off every glyph takes the path of
            // a glyph the segmenter has no split for.
            GlyphRecord* pieces = PageStepSwitchesGet().touching_segmenter
                                      ? GlyphSplitNext(g, &s->seg_state, &job)
                                      : nullptr;
            if (pieces != nullptr && job.split_flag != 0) {
                box_changed = true;
            }
            const uint16_t hard_before = ctx->block_seg_hard;
            const uint8_t judged = SplitJudge(page, word, r.e, r.n, i, s->alt_count, pieces,
                                              l_position, job.split_flag);
            if (ctx->block_seg_hard != hard_before && !r.hard_counted[i]) {
                r.hard_counted[i] = true;
                g_block_hard_glyphs = Saturated(uint32_t{g_block_hard_glyphs} + 1);
            }
            if (judged == kSplitStop) {
                stopped = true;
                break;
            }
            if (pieces != nullptr && (judged & kSplitNoSearch) == 0 &&
                (round != 0 || l_position < 0 || l_position <= static_cast<int>(i))) {
                accepted = r.Search(i);
                ++searches;
            }
        }
    }
    if (r.n > 0 && (open == 0 || (searches == 0 && !stopped))) {
        accepted = r.Search(0);
    }
    uint8_t answer = 0;
    if (r.n > 0) {
        if (accepted) {
            answer = r.SettleVerified();
        } else if (!r.verified) {
            r.SettleUnverified();
        } else {
            r.Restore();
            r.Relink();
            answer = r.SettleBestVerified();
        }
    }
    if (r.n == 1) {
        for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
            if ((g->flags & kGlyphUnderlineCut) != 0) {
                word->flags |= kWordUnderlined;
                break;
            }
        }
    }
    if (box_changed) {
        WordBoundsUpdate(word);
    }
    r.Cleanup();
    MemHandleUnlockFree(own);
    return answer;
}

}  // namespace qel
