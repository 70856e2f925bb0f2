#include "passes/sample_relabel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_geometry.h"
#include "classifier/glyph_snapshot.h"
#include "classifier/page_records.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/sample_verify.h"
#include "classifier/word_verify_entry.h"
#include "foundation/mem_heap.h"
#include "passes/word_recognize.h"

namespace qel {
namespace {

constexpr int16_t kVerifyWrite = 2;
constexpr int16_t kVerifyWriteBack = 3;
constexpr uint16_t kWordDoubtful = kWordVerified1 | kWordVerified2;
constexpr uint8_t kWeakScore = 48;
constexpr uint8_t kDoubtfulScore = 96;
constexpr uint8_t kBothWeakScore = 128;
constexpr uint8_t kPoorScore = 144;
constexpr uint8_t kSimpleFScore = 97;
constexpr uint8_t kAppliedScoreAtLeast = 25;
constexpr uint8_t kPageMeanScoreBelow = 24;
constexpr uint8_t kCheckLast = 253;
constexpr uint8_t kChangedMark = 1;

bool SingleCode(const GlyphSample* s) {
    return s->code2 == kSampleSingle;
}

bool Continues(const GlyphRecord* g) {
    return (g->flags & kGlyphContinues) != 0;
}

bool TwoCodes(uint8_t c2) {
    return c2 != 0 && SampleTwoCodes(c2);
}

// A glyph score that may be read: the sample's own glyph while it is in its
// word, else none (255).
uint8_t OwnScore(const GlyphSample* s) {
    return SampleOwnPlaceValid(s) ? s->glyph->score : 255;
}

bool HasSuspectPlaces(GlyphSample* s) {
    bool any = false;
    SamplePlacesVisit(s, false, [&](WordRecord* w, GlyphRecord*) {
        any = any || (w->flags & kWordSuspect) != 0;
    });
    return any;
}

bool ReadingsEqual(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < kTallyReadingBytes; ++i) {
        if (CodeToLower(a[i]) != CodeToLower(b[i])) {
            return false;
        }
        if (a[i] == 0) {
            return true;
        }
    }
    return true;
}

int ReadingLength(const uint8_t* r) {
    int n = 0;
    while (n < kTallyReadingBytes && r[n] != 0) {
        ++n;
    }
    return n;
}

bool LookalikePair(const GlyphSample* a, const GlyphSample* b) {
    if (!SingleCode(a) || !SingleCode(b)) {
        return false;
    }
    static constexpr const char* kSets[] = {"0O", "1lI", "Y\xBE", "$S"};
    for (const char* set : kSets) {
        if (a->code != 0 && b->code != 0 && std::strchr(set, a->code) != nullptr &&
            std::strchr(set, b->code) != nullptr) {
            return true;
        }
    }
    return false;
}

// The sample's own reading as a string of codes.
void SampleReading(const GlyphSample* s, uint8_t* out) {
    std::memset(out, 0, kTallyReadingBytes);
    int n = 0;
    for (uint8_t c : {s->code, s->code2}) {
        if (c != kSampleSingle && c != kCodeRejectedPiece && c != 0) {
            out[n++] = c;
        }
    }
}

// One place read again: the slot (or the sample) takes the glyph now at the
// place; a changed word is marked and its reading tallied.
struct Reread {
    REPage* page;
    ReadingTally* tally;
    int tried = 0;
    int changed = 0;

    void Place(WordRecord* word, GlyphRecord** glyph) {
        uint8_t codes[kRereadCodesMax + 1] = {};
        Place(word, glyph, codes);
    }
    // As above; codes (kRereadCodesMax + 1 bytes) receives the new reading.
    void Place(WordRecord* word, GlyphRecord** glyph, uint8_t* codes) {
        uint8_t ch = 0;
        GlyphRecord* now = WordRerecognizeAtGlyph(page, word, *glyph, codes, &ch);
        if (now != nullptr) {
            *glyph = now;
        }
        ++tried;
        if (ch != 0 && codes[0] != 0) {
            word->ink_density = kChangedMark;
            ++changed;
            if (tally != nullptr) {
                tally->Add(codes);
            }
        }
    }
};

bool Eligible(const GlyphSample* s, const GlyphRecord* g) {
    return SingleCode(s) || Continues(g);
}

// Whether the sample's glyph is simple: no split or chain, or an 'f' piece
// that scores poorly before an i, l or f.
bool GlyphSimple(const GlyphRecord* g) {
    if (!Continues(g) && (g->flags & kGlyphPieceOfSplit) == 0) {
        return true;
    }
    if (Continues(g)) {
        return false;
    }
    const GlyphRecord* n = g->next;
    return GlyphCode(g) == 'f' && g->score >= kSimpleFScore && n != nullptr && !Continues(n) &&
           (GlyphCode(n) == 'i' || GlyphCode(n) == 'l' || GlyphCode(n) == 'f');
}

bool PageFewSegmentationProblems(const GlyphSample* s) {
    const RecognitionContext* ctx = RecognizerContextGet();
    return ctx != nullptr && uint32_t{ctx->split_glyph_count} * 30 < ctx->checked_glyphs &&
           uint32_t{ctx->page_seg_hard} * 8 < ctx->page_seg_tries &&
           ctx->mean_score_sum < kPageMeanScoreBelow && TwoCodes(s->code2) &&
           SampleOwnPlaceValid(s) && (s->glyph->flags & kGlyphPieceOfSplit) != 0;
}

uint16_t FilledSlots(const GlyphSample* s) {
    uint16_t n = 0;
    for (const SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            n = static_cast<uint16_t>(n + (b->words[i] != nullptr ? 1 : 0));
        }
    }
    return n;
}

// Visits every filled slot, with the slot's glyph to be replaced.
template <typename Visit>
void SlotsVisit(GlyphSample* s, Visit visit) {
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            if (b->words[i] != nullptr) {
                if (!visit(b->words[i], &b->glyphs[i])) {
                    return;
                }
            }
        }
    }
}

bool PlaceValid(WordRecord* w, GlyphRecord* g) {
    return w != nullptr && g != nullptr && WordHasGlyph(w, g);
}

// A sample whose own glyph left its word takes one of its places instead.
bool OwnPlaceReplace(GlyphSample* s) {
    if (SampleOwnPlaceValid(s)) {
        return true;
    }
    if (s->occurrences == nullptr || s->suspect_count == 0) {
        return false;
    }
    SampleOccurrenceBlock* chosen_block = nullptr;
    int chosen = -1;
    SampleOccurrenceBlock* last_block = nullptr;
    int last = -1;
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            if (b->words[i] == nullptr) {
                continue;
            }
            last_block = b;
            last = i;
            if (chosen < 0 && PlaceValid(b->words[i], b->glyphs[i]) &&
                (b->words[i]->flags & kWordSuspect) == 0) {
                chosen_block = b;
                chosen = i;
            }
        }
    }
    if (last < 0) {
        return false;
    }
    if (chosen < 0) {
        chosen_block = last_block;
        chosen = last;
    }
    s->word = chosen_block->words[chosen];
    s->glyph = chosen_block->glyphs[chosen];
    chosen_block->words[chosen] = last_block->words[last];
    chosen_block->glyphs[chosen] = last_block->glyphs[last];
    last_block->words[last] = nullptr;
    last_block->glyphs[last] = nullptr;
    return SampleOwnPlaceValid(s);
}

// Every glyph record of the word as it stood, their alternates strings and
// the word's own fields, to put a trial back: recognizing or verifying the
// word again rewrites glyphs other than the one tried (a glyph read through
// its alternates takes the letter the verifier chose), and a glyph read
// again writes its new candidates into the string it has, which glyphs of
// other words may share.
struct WordState {
    using AltString = std::array<uint8_t, kAltStringBytes>;
    REPage* page;
    WordRecord* word;
    GlyphRecord* first;
    uint16_t flags;
    uint16_t count;
    QelRect rect;
    std::vector<std::pair<GlyphRecord*, GlyphRecord>> records;
    std::vector<std::pair<uint16_t, AltString>> strings;

    WordState(REPage* p, WordRecord* w)
        : page(p),
          word(w),
          first(w->first_glyph),
          flags(w->flags),
          count(w->glyph_count),
          rect(w->rect) {
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            records.emplace_back(g, *g);
            const uint16_t at = g->alt_offset;
            if (page->alt_pool != nullptr && at >= kAltPoolFirst &&
                at <= kAltPoolBytes - kAltStringBytes) {
                AltString text{};
                std::memcpy(text.data(), page->alt_pool + at, kAltStringBytes);
                strings.emplace_back(at, text);
            }
        }
    }
    void Restore() const {
        for (const auto& [record, copy] : records) {
            *record = copy;
        }
        for (const auto& [at, text] : strings) {
            std::memcpy(page->alt_pool + at, text.data(), kAltStringBytes);
        }
        word->first_glyph = first;
        word->flags = flags;
        word->glyph_count = count;
        word->rect = rect;
    }
};

// A place of an image whose word took a new reading when read again: the
// word as it stood, the slot and the glyph it named, and the reading.
struct ChangedPlace {
    WordState before;
    GlyphRecord** slot;
    GlyphRecord* glyph;
    std::array<uint8_t, kTallyReadingBytes> reading;
};
static_assert(kRereadCodesMax + 1 <= kTallyReadingBytes);

// Whether another changed place than p stands in p's word with a reading
// that stays: putting p's word back would undo it too.
bool WordSharedWithKept(const std::vector<ChangedPlace>& places, const ChangedPlace& p,
                        const uint8_t* reading) {
    for (const ChangedPlace& o : places) {
        if (&o != &p && o.glyph != nullptr && o.before.word == p.before.word &&
            !ReadingsEqual(o.reading.data(), reading)) {
            return true;
        }
    }
    return false;
}

// The places of one image read again must agree before one of them takes a
// reading the others do not: a word that verifies with the new letter speaks
// no louder than another place's word that verified again with the image's
// own reading ("A4" read "As" at two places where "464" and "4514" verify
// with the '4'). While the own reading was kept at least as often as a new
// one, the places that took the new one are put back as they stood, last
// first, and their readings leave the tally. Answers the places put back.
int DisagreeingPlacesRestore(const GlyphSample* s, ReadingTally* tally,
                             std::vector<ChangedPlace>* places) {
    uint8_t own[kTallyReadingBytes];
    SampleReading(s, own);
    int own_count = 0;
    for (int i = 0; i < kTallyEntries; ++i) {
        if (tally->counts[i] != 0 && own[0] != 0 && ReadingsEqual(tally->readings[i], own)) {
            own_count = tally->counts[i];
        }
    }
    if (own_count == 0) {
        return 0;
    }
    int restored = 0;
    for (int i = 0; i < kTallyEntries; ++i) {
        if (tally->counts[i] == 0 || ReadingsEqual(tally->readings[i], own) ||
            tally->counts[i] > own_count) {
            continue;
        }
        for (auto p = places->rbegin(); p != places->rend(); ++p) {
            if (p->glyph == nullptr || tally->counts[i] == 0 ||
                !ReadingsEqual(p->reading.data(), tally->readings[i]) ||
                WordSharedWithKept(*places, *p, tally->readings[i])) {
                continue;
            }
            p->before.Restore();
            p->before.word->ink_density = 0;
            *p->slot = p->glyph;
            p->glyph = nullptr;
            ++restored;
            tally->counts[i] = static_cast<uint8_t>(tally->counts[i] - 1);
        }
    }
    return restored;
}

GlyphRecord* RecordTake(REPage* page) {
    void* mem = nullptr;
    if (MemHeapAlloc(static_cast<MemHeapId>(page->record_heap), sizeof(GlyphRecord), &mem) != 0 ||
        mem == nullptr) {
        return nullptr;
    }
    return static_cast<GlyphRecord*>(mem);
}

int StateClass(uint16_t flags) {
    if ((flags & kWordSuspect) != 0) {
        return 3;
    }
    return (flags & kWordDoubtful) != 0 ? 2 : 1;
}

}  // namespace

void ReadingTally::Add(const uint8_t* codes) {
    int free_entry = -1;
    for (int i = 0; i < kTallyEntries; ++i) {
        if (counts[i] == 0) {
            if (free_entry < 0) {
                free_entry = i;
            }
            continue;
        }
        if (ReadingsEqual(readings[i], codes)) {
            counts[i] = static_cast<uint8_t>(std::min(counts[i] + 1, 255));
            return;
        }
    }
    if (free_entry >= 0) {
        std::memset(readings[free_entry], 0, kTallyReadingBytes);
        for (int k = 0; k < kTallyReadingBytes - 1 && codes[k] != 0; ++k) {
            readings[free_entry][k] = codes[k];
        }
        counts[free_entry] = 1;
    }
}

int ReadingTally::Best() const {
    int best = -1;
    for (int i = 0; i < kTallyEntries; ++i) {
        if (counts[i] != 0 && (best < 0 || counts[i] > counts[best])) {
            best = i;
        }
    }
    return best;
}

bool RereadKept(const RereadOutcome& o) {
    const int s = o.old_score;
    const int m = o.new_score;
    const int before = StateClass(o.flags_before);
    const int after = StateClass(o.flags_after);
    // A word accepted only in doubt (run-together words, a part after a
    // boundary) is no proof of the new letter: there it must match better
    // too, as in a word whose state stays.
    const bool better = (after < before && (after == 1 || s > m)) || (after == before && s > m);
    // Pieces of a glyph cut apart score better than the whole nearly
    // always: scores alone keep a reading with more records than the
    // glyph had only when the word's state got better with it.
    const bool clearly =
        (s > 3 * m || (s > 2 * m && m < kWeakScore)) && (o.pieces <= o.records || after < before);
    // Fewer records than the glyph had: a letter of it is gone. The word
    // must get better with that, whatever the scores say.
    if (o.pieces < o.records && after >= before) {
        return false;
    }
    // A glyph cut into pieces that are mostly marks ("s" read "r''"): a
    // thin letter broken apart reads so, and the verifier takes the marks as
    // punctuation, so the word verifying says nothing for the cut; only the
    // scores may. Letters cut apart with a mark ("ff.") are read as words.
    if (o.pieces > o.records && o.marks * 2 > o.pieces) {
        return s > 3 * m || (s > 2 * m && m < kWeakScore);
    }
    return (o.recognized && better) || clearly;
}

GlyphRecord* WordRerecognizeAtGlyph(REPage* page, WordRecord* word, GlyphRecord* g, uint8_t* codes,
                                    uint8_t* changed) {
    *changed = 0;
    codes[0] = 0;
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || page == nullptr || word == nullptr || g == nullptr ||
        !WordHasGlyph(word, g)) {
        return nullptr;
    }
    GlyphRecord* prev = g->prev;
    GlyphRecord* next = g->next;
    for (const GlyphRecord* c = g; c != nullptr && Continues(c) && next != nullptr; c = c->next) {
        next = next->next;
    }
    if (prev != nullptr && GlyphCode(prev) == kCodeReject) {
        return nullptr;
    }
    const WordState as_was(page, word);
    GlyphSnapshot snap;
    if (!GlyphSnapshotTake(&snap, page, word, g)) {
        return nullptr;
    }
    void* const saved_word = ctx->cur_word;
    void* const saved_block = ctx->cur_block;
    void* const saved_line = ctx->cur_line;
    const uint16_t saved_font = ctx->cur_font_id;
    ctx->cur_word = word;
    if (word->font_id != 0) {
        ctx->cur_font_id = word->font_id;
    }
    WordBlockLineLocate(page, word);
    *changed = 1;
    g->code = kCodeReject;
    g->flags = 0;
    const uint8_t r = WordRecognize(page, word, ctx->options);
    GlyphRecord* first = nullptr;
    if (prev == nullptr || WordHasGlyph(word, prev)) {
        first = prev != nullptr ? prev->next : word->first_glyph;
    }
    bool keep = false;
    if (first != nullptr && first != g) {
        int sum = 0;
        int n = 0;
        for (const GlyphRecord* c = first; c != nullptr; c = c->next) {
            sum += c->score;
            ++n;
            if ((c->flags & kGlyphPieceOfSplit) == 0) {
                break;
            }
        }
        const int m = n > 0 ? sum / n : 255;
        int pieces = 0;
        int marks = 0;
        for (const GlyphRecord* c = first; c != nullptr && c != next; c = c->next) {
            ++pieces;
            marks += CharShapeHas(GlyphCharacter(page, c), kShapePunctuation) ? 1 : 0;
        }
        const int records = snap.detached != nullptr ? 2 : 1;
        keep = RereadKept(
            {snap.word_flags, word->flags, snap.score, m, pieces, records, r > 0, marks});
    }
    GlyphRecord* answer = first;
    if (keep) {
        int n = 0;
        bool ok = true;
        for (const GlyphRecord* c = first; c != nullptr && c != next; c = c->next) {
            if (n == kRereadCodesMax) {
                ok = false;
                break;
            }
            codes[n++] = GlyphCharacter(page, c);
        }
        codes[ok ? n : 0] = 0;
        std::memset(ctx->compare_buffer, 0, sizeof(ctx->compare_buffer));
    } else {
        *changed = 0;
        as_was.Restore();
        answer = g;
        std::memset(ctx->compare_buffer, 0, sizeof(ctx->compare_buffer));
    }
    ctx->cur_word = saved_word;
    ctx->cur_block = saved_block;
    ctx->cur_line = saved_line;
    ctx->cur_font_id = saved_font;
    return answer;
}

int SampleResegmentAll(REPage* page, GlyphSample* s) {
    ReadingTally tally{};
    Reread rr{page, &tally};
    if (SampleOwnPlaceValid(s) && Eligible(s, s->glyph)) {
        if ((s->word->flags & kWordNoReread) != 0) {
            return 0;
        }
        s->word->ink_density = 0;
        rr.Place(s->word, &s->glyph);
    }
    bool stop = false;
    SlotsVisit(s, [&](WordRecord* w, GlyphRecord** g) {
        w->ink_density = 0;
        if (!PlaceValid(w, *g) || !Eligible(s, *g)) {
            return true;
        }
        if ((w->flags & kWordNoReread) != 0) {
            stop = true;
            return false;
        }
        rr.Place(w, g);
        return true;
    });
    if (stop) {
        return 0;
    }
    const int best = tally.Best();
    if (rr.changed >= 2 && rr.changed <= rr.tried) {
        // The places that kept the image's reading vote for it: the changed
        // ones must all agree and be more than half of those read again.
        const bool most = rr.changed * 2 > rr.tried;
        if (best >= 0 && tally.counts[best] == rr.changed && most) {
            SampleReadingApply(page, s, tally.readings[best]);
        }
    } else if (rr.changed < 2 && (rr.changed * 2 > rr.tried || rr.tried == 1) && best >= 0) {
        const uint8_t* reading = tally.readings[best];
        const int n = ReadingLength(reading);
        if (n == 1 || n == 2) {
            s->code = reading[0];
            s->code2 = n == 2 ? reading[1] : kSampleSingle;
        }
    }
    return rr.changed;
}

void SampleResegmentSuspects(REPage* page, GlyphSample* s, int mode) {
    ReadingTally tally{};
    Reread rr{page, &tally};
    const uint16_t all = FilledSlots(s);
    std::vector<ChangedPlace> changed_places;
    SlotsVisit(s, [&](WordRecord* w, GlyphRecord** g) {
        if (!PlaceValid(w, *g)) {
            return true;
        }
        w->ink_density = 0;
        if ((w->flags & kWordSuspect) != 0 && (w->flags & kWordNoReread) == 0 && Eligible(s, *g)) {
            ChangedPlace place{WordState(page, w), g, *g, {}};
            const int changed = rr.changed;
            rr.Place(w, g, place.reading.data());
            if (rr.changed != changed) {
                changed_places.push_back(std::move(place));
            }
        }
        return true;
    });
    rr.changed -= DisagreeingPlacesRestore(s, &tally, &changed_places);
    const int best = tally.Best();
    if (rr.changed == 1 && rr.tried > 3 && SingleCode(s) && best >= 0 &&
        CharShapeHas(tally.readings[best][0], kShapePunctuation) &&
        CharShapeHas(tally.readings[best][1], kShapePunctuation)) {
        SampleRunsMerge(page, s, s->code);
        rr.changed = 0;
    }
    if (mode != 1 || rr.changed == 0) {
        return;
    }
    uint8_t own[kTallyReadingBytes];
    SampleReading(s, own);
    bool differs = false;
    for (int i = 0; i < kTallyEntries; ++i) {
        differs = differs || (tally.counts[i] != 0 && !ReadingsEqual(tally.readings[i], own));
    }
    if (!differs) {
        return;
    }
    if (PageFewSegmentationProblems(s)) {
        Reread more{page, nullptr};
        SlotsVisit(s, [&](WordRecord* w, GlyphRecord** g) {
            if (PlaceValid(w, *g) && w->ink_density != kChangedMark &&
                (w->flags & (kWordSuspect | kWordNoReread)) == 0) {
                more.Place(w, g);
            }
            return true;
        });
        return;
    }
    const int k = SampleReadingsTry(page, s, &tally);
    if (k >= 0) {
        if (s->word != nullptr) {
            s->word->ink_density = 0;
        }
        SampleReadingApply(page, s, tally.readings[k]);
        return;
    }
    if (!SampleOwnPlaceValid(s) || best < 0) {
        return;
    }
    // Applied without a trial only when the places read again agree on it:
    // two of them at least, and more than half of those read.
    const bool agreed = tally.counts[best] >= 2 && tally.counts[best] * 2 > rr.tried;
    if (GlyphSimple(s->glyph) && rr.tried * 2 > all && s->glyph->score >= kAppliedScoreAtLeast &&
        agreed) {
        s->word->ink_density = 0;
        SampleReadingApply(page, s, tally.readings[best]);
    } else if (rr.changed < all / 8) {
        s->word->ink_density = 0;
        if (s->code == 'm' && SingleCode(s) && tally.readings[best][0] == 'r' &&
            tally.readings[best][1] == 'n') {
            SampleRunsMerge(page, s, 'm');
        }
    }
}

void SampleResegment(REPage* page, GlyphSample* s) {
    if (HasSuspectPlaces(s)) {
        SampleResegmentSuspects(page, s, 1);
    } else {
        SampleResegmentAll(page, s);
    }
}

int SampleReadingsTry(REPage* page, GlyphSample* s, ReadingTally* tally) {
    if (!SampleOwnPlaceValid(s)) {
        return -1;
    }
    WordRecord* word = s->word;
    GlyphRecord* run_first = s->glyph;
    GlyphRecord* run_last = run_first;
    if (TwoCodes(s->code2) && Continues(run_first) && run_first->next != nullptr) {
        run_last = run_first->next;
    }
    // The trial chains: one record per code, copies of the sample's glyph.
    std::array<GlyphRecord, kChainFromCodesMax> chain{};
    PostProcContext* verify = SampleVerifierGet();
    int found = -1;
    for (int i = 0; i < kTallyEntries && found < 0; ++i) {
        if (tally->counts[i] == 0 || tally->readings[i][0] == 0) {
            continue;
        }
        const WordState before(page, word);
        GlyphRecord* after = run_last->next;
        GlyphRecord* last = GlyphChainFromCodes(chain.data(), run_first, tally->readings[i]);
        if (last == nullptr) {
            continue;
        }
        for (GlyphRecord& c : chain) {
            c.flags = static_cast<uint8_t>(c.flags & ~kGlyphContinues);
        }
        WordGlyphRunReplace(word, run_first, run_last, chain.data(), last);
        for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
            if (g->alt_offset == 0) {
                continue;
            }
            const uint8_t a = page->alt_pool[g->alt_offset];
            if (a != 0 && (a < kCodeLigatureFi || a > kCodeLigatureFfl)) {
                g->code = kCodeSeeAlternates;
            }
        }
        // Seen before the verification writes its reading back.
        const bool letters_open = WordLettersOpenOutside(page, word, chain.data(), last);
        const uint16_t v = WordVerify(verify, page, nullptr, word, kVerifyWriteBack);
        // A word that verified with no doubt before says nothing for
        // another reading that verifies too; nor does one that verified by
        // choosing other glyphs' letters among their alternates or for their
        // rejects: that is another word than the reading would stand in.
        const bool accepted =
            StateClass(before.flags) > 1 && (v != 0 || (word->flags & kWordSuspect) == 0) &&
            ((v & kVerifiedThroughAlternates) == 0 || !letters_open) &&
            ((word->flags & kWordDoubtful) == 0 || (before.flags & kWordDoubtful) != 0);
        if (accepted) {
            uint8_t now[kTallyReadingBytes] = {};
            int n = 0;
            for (const GlyphRecord* c = word->first_glyph; c != nullptr; c = c->next) {
                if (c == &chain[0]) {
                    for (; c != nullptr && c != after && n < kTallyReadingBytes - 1; c = c->next) {
                        now[n++] = GlyphCharacter(page, c);
                    }
                    break;
                }
            }
            if (n > 0) {
                std::memcpy(tally->readings[i], now, kTallyReadingBytes);
            }
            found = i;
        }
        before.Restore();
    }
    WordVerify(verify, page, nullptr, word, kVerifyWriteBack);
    return found;
}

void GlyphSplitByCodes(REPage* page, WordRecord* word, GlyphRecord* g, const uint8_t* codes) {
    if (!PlaceValid(word, g) || codes[0] == 0) {
        return;
    }
    g->code = codes[0];
    GlyphRecord* last = g;
    int i = 1;
    if (codes[1] != 0 && Continues(g) && g->next != nullptr) {
        g->next->code = codes[1];
        last = g->next;
        i = 2;
    }
    for (; i < kTallyReadingBytes && codes[i] != 0; ++i) {
        GlyphRecord* r = RecordTake(page);
        if (r == nullptr) {
            return;
        }
        *r = *last;
        r->code = codes[i];
        r->flags = static_cast<uint8_t>(r->flags & ~(kGlyphPieceOfSplit | kGlyphContinues));
        r->alt_offset = 0;
        r->prev = last;
        r->next = last->next;
        if (last->next != nullptr) {
            last->next->prev = r;
        }
        last->next = r;
        last->flags |= kGlyphPieceOfSplit;
        ++word->glyph_count;
        last = r;
    }
    WordVerify(SampleVerifierGet(), page, nullptr, word, kVerifyWrite);
}

void SampleReadingApply(REPage* page, GlyphSample* s, const uint8_t* reading) {
    PostProcContext* verify = SampleVerifierGet();
    auto apply = [&](WordRecord* w, GlyphRecord* g) {
        GlyphSplitByCodes(page, w, g, reading);
        WordVerify(verify, page, nullptr, w, kVerifyWriteBack);
    };
    if (s->word != nullptr && s->word->ink_density != kChangedMark && SampleOwnPlaceValid(s)) {
        apply(s->word, s->glyph);
    }
    SlotsVisit(s, [&](WordRecord* w, GlyphRecord** g) {
        if (w->ink_density != kChangedMark && (w->flags & kWordNoReread) == 0 &&
            PlaceValid(w, *g)) {
            apply(w, *g);
        }
        return true;
    });
    const int n = ReadingLength(reading);
    if (n == 1 || n == 2) {
        s->code = reading[0];
        s->code2 = n == 2 ? reading[1] : kSampleSingle;
    }
}

void SampleRunsMerge(REPage* page, GlyphSample* s, uint8_t code) {
    PostProcContext* verify = SampleVerifierGet();
    SlotsVisit(s, [&](WordRecord* w, GlyphRecord** slot) {
        GlyphRecord* g = *slot;
        if (w->ink_density != kChangedMark || !PlaceValid(w, g) ||
            (g->flags & kGlyphPieceOfSplit) == 0) {
            return true;
        }
        if (g->next != nullptr) {
            GlyphRecord* m = GlyphPairMerge(page, g);
            if (m != nullptr) {
                m->code = code;
                m->font_id = g->font_id;
                m->flags = static_cast<uint8_t>(g->flags & (kGlyphBold | kGlyphItalic));
                // The two records are only unlinked: samples may name them.
                WordGlyphRunReplace(w, g, g->next, m, m);
                *slot = m;
            }
        }
        WordVerify(verify, page, nullptr, w, kVerifyWrite);
        return true;
    });
}

void SampleAgree(REPage* page, GlyphSample* x, GlyphSample* s, uint8_t c1, uint8_t c2) {
    if (x == nullptr) {
        SampleMarkSettled(s);
        return;
    }
    const uint8_t ss = OwnScore(s);
    const uint8_t xs = OwnScore(x);
    const bool suspects = HasSuspectPlaces(s) || HasSuspectPlaces(x);
    const bool mnw = c1 == 'm' || c1 == 'n' || c1 == 'w';
    if (c2 == kSampleSingle && x->check != kSampleCrossMatched &&
        ((mnw && ss > kWeakScore && xs > kWeakScore && suspects) ||
         (ss > kBothWeakScore && xs > kBothWeakScore))) {
        const uint8_t code = s->code;
        const uint8_t code2 = s->code2;
        SampleResegment(page, s);
        if (s->code != code || s->code2 != code2) {
            SampleResegment(page, x);
            x->check = kSampleCrossMatched;
        }
        return;
    }
    auto stem = [](uint8_t c) { return c == 'i' || c == 'l' || c == 'I'; };
    if ((stem(c1) && c2 != kSampleSingle) || stem(c2)) {
        if (HasSuspectPlaces(s)) {
            SampleResegment(page, s);
        }
        return;
    }
    if (!HasSuspectPlaces(s) || c2 == kSampleSingle || c2 == kCodeRejectedPiece) {
        if (SampleOwnPlaceValid(s) && SampleContextDiffers(x, s->glyph)) {
            SampleMarkSettled(s);
            SampleMarkSettled(x);
        }
        return;
    }
    SampleResegmentSuspects(page, s, 0);
}

void SampleDisagree(REPage* page, GlyphSample* x, GlyphSample* s, uint8_t c1, uint8_t c2) {
    if (LookalikePair(x, s)) {
        return;
    }
    const uint8_t ss = OwnScore(s);
    if (SingleCode(s) && SampleOwnPlaceValid(s) && ss > kPoorScore) {
        SampleResegment(page, s);
        return;
    }
    bool acted = false;
    if (x->word != s->word) {
        GlyphSample* r = SingleCode(x) && !SingleCode(s)
                             ? SampleReadingsReconcile(SampleVerifierGet(), page, x, s)
                             : SampleReadingsReconcile(SampleVerifierGet(), page, s, x);
        acted = r != nullptr;
        if (r == nullptr && HasSuspectPlaces(s) && SampleOwnPlaceValid(s) &&
            Eligible(s, s->glyph)) {
            SampleResegment(page, s);
            acted = true;
        }
    }
    // A settled look-alike's reading is given without a trial, but never to
    // an image read as two codes: merging away a letter at every place of
    // the image needs the words to verify with it, and the trial above did
    // not; and a two-letter image matches its look-alike on the part they
    // share (a ligature), so the match says nothing for the letter after it
    // ("ffl" given "ffi").
    if (!acted && !TwoCodes(s->code2) && x->check == kSampleSettled && s->check != kSampleSettled &&
        SampleOwnPlaceValid(s) && s->glyph->score > kDoubtfulScore) {
        SampleCodesPropagate(SampleVerifierGet(), page, s, nullptr, c1, c2);
        s->code = c1;
        s->code2 = c2;
        SampleMarkSettled(s);
    }
}

int SampleCrossMatch(REPage* page, GlyphSample* s) {
    if (!OwnPlaceReplace(s)) {
        return 0;
    }
    WordRecord* word = s->word;
    GlyphRecord* g = s->glyph;
    const uint8_t c = GlyphCharacter(page, g);
    if ((!Continues(g) && g->score < kWeakScore) || s->code == kCodeBullet ||
        s->code == kCodeOutlinedSquare || GlyphHeight(g) <= word->high_size / 2 ||
        CharShapeHas(c, kShapePunctuation) || c == '%' ||
        (CharShapeHas(c, kShapeVerticalBar) && SingleCode(s) &&
         GlyphWidth(g) * 3 > GlyphHeight(g))) {
        return 0;
    }
    if (CodeIsDigit(c) && s->check == kSampleSettled && g->score < kDoubtfulScore) {
        uint16_t good = 0;
        const uint16_t total = SampleOccurrencesCount(s, &good);
        if (total >= 3 && good * 2 > total) {
            return 0;
        }
    }
    uint8_t score = 255;
    uint8_t c1 = kCodeReject;
    uint8_t c2 = kCodeReject;
    GlyphSample* x = SampleBestMatch(page, s, word->font_id, &score, &c1, &c2);
    if (c1 == kCodeRejectedPiece) {
        return 0;
    }
    if (c1 == kCodeReject || s->code == kCodeRejectedPiece || x == nullptr) {
        if (Eligible(s, g)) {
            SampleResegment(page, s);
        }
        return 1;
    }
    if (s->code == c1 && s->code2 == c2) {
        SampleAgree(page, x, s, c1, c2);
    } else {
        SampleDisagree(page, x, s, c1, c2);
    }
    return 1;
}

void SampleRelabelPass(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || page == nullptr) {
        return;
    }
    for (auto* grp = static_cast<SampleGroup*>(ctx->sample_groups); grp != nullptr;
         grp = grp->next) {
        if (grp->font_id == 0 || grp->first == nullptr) {
            continue;
        }
        size_t samples = 0;
        SampleTreeWalk(grp->first, [&](GlyphSample*) { ++samples; });
        std::unordered_set<const GlyphSample*> handled;
        for (size_t walks = 0; walks < samples + kRelabelExtraWalks; ++walks) {
            GlyphSample* chosen = nullptr;
            PageWorkRelabelWalk();
            SampleTreeWalk(grp->first, [&](GlyphSample* s) {
                if (chosen == nullptr && handled.count(s) == 0 &&
                    ((s->check >= 1 && s->check <= kCheckLast) || s->suspect_count != 0)) {
                    chosen = s;
                }
            });
            if (chosen == nullptr) {
                break;
            }
            handled.insert(chosen);
            SampleCrossMatch(page, chosen);
            chosen->suspect_count = 0;
            if (chosen->check != kSampleSettled) {
                chosen->check = kSampleCrossMatched;
            }
        }
    }
}

}  // namespace qel
