/*
 * Lays the page's glyph samples out as one flat chain and, on adaptive pages, tries other readings
 * on images whose words mostly fail verification. SampleGroupsCompact has to run first, because
 * SampleIndexBuild reads ctx->sample_groups as a chain of samples, not as font groups.
 * AdaptiveRecognizePass then keeps a fixed order: the index takes the chain over, sampling and
 * clustering work on its lists, and flattening links them into one chain again. The recode step
 * walks that chain and still uses the index heads as entry points. Both layouts use the sample's
 * one next field, so building either relinks the samples.
 */
#include "classifier/adaptive_recognize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/word_verify_entry.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

constexpr uint8_t kMaxCount = 255;
constexpr uint16_t kMaxCluster = 0xFFFF;
constexpr uint8_t kSkipScoreBelow = 24;  // confident letters and digits need no second look
constexpr int kSameImageBelow = 5;       // page sampling: a place of a stored image
// SampleDistance also reports a size value; a distance counts as a match only when that value is
// below this limit, however small the distance is.
constexpr int kSizeComparedBelow = 10;
constexpr int kClusterDistanceBelow = 15;
constexpr uint8_t kRecodeScoreAtLeast = 48;
constexpr int16_t kVerifyTrial = -2;
constexpr int kEarlyVerified = 10;  // more than this many at 80 percent ends the trial
constexpr uint16_t kWordVerifiedAny = kWordVerified1 | kWordVerified2;

struct Confusion {
    uint8_t code;
    const char* alternatives;
};

// The readings an image of each code is tried with, in order of preference.
constexpr Confusion kConfusions[] = {
    {'1', "li"},    {'5', "S"},   {'8', "Sg"},  {'9', "gSy"}, {'B', "EDS"},  {'C', "G"},
    {'E', "f"},     {'F', "P"},   {'G', "C"},   {'H', "NM"},  {'I', "lT"},   {'M', "HN"},
    {'N', "HM"},    {'O', "QG"},  {'P', "rF"},  {'Q', "OG"},  {'a', "soue"}, {'b', "h"},
    {'c', "eoa"},   {'e', "coa"}, {'f', "tlr"}, {'g', "wy"},  {'h', "bk"},   {'i', "l"},
    {'l', "it"},    {'n', "um"},  {'o', "ae"},  {'s', "ar"},  {'t', "frli"}, {'u', "nvygw"},
    {'U', "nvygw"}, {'v', "yw"},  {'V', "yw"},  {'z', "il"},  {'Z', "il"},
};

// Evaluated at compile time, so a longer string in kConfusions stops the build instead of silently
// raising the number of word trials.
constexpr bool AlternativesFit() {
    for (const Confusion& c : kConfusions) {
        size_t n = 0;
        while (c.alternatives[n] != '\0') {
            ++n;
        }
        if (n > kRecodeAlternativesMax) {
            return false;
        }
    }
    return true;
}
static_assert(AlternativesFit(), "the bound of the recode step's word trials counts on it");

const char* AlternativesOf(uint8_t code) {
    for (const Confusion& c : kConfusions) {
        if (c.code == code) {
            return c.alternatives;
        }
    }
    return nullptr;
}

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

// Two-character images share list 255 whatever their first code is, so the lists below it hold a
// single code each when the index is built.
uint8_t ListKey(const GlyphSample* s) {
    return SampleTwoCodes(s->code2) ? kTwoCodeList : s->code;
}

bool WordSuspect(const WordRecord* w) {
    return (w->flags & kWordSuspect) != 0;
}

// Stops at 255, since a wrap to 0 would make a sample with many suspect places look like one with
// none.
void RaiseSaturated(uint8_t* v) {
    if (*v < kMaxCount) {
        ++*v;
    }
}

// Two null bitmaps do not count as shared, so glyphs without an image never look like a chain.
bool SharesBitmapWithNext(const GlyphRecord* g) {
    const GlyphRecord* n = g->next;
    return n != nullptr && g->bitmap != nullptr && n->bitmap == g->bitmap;
}

// Every place of the sample, its own first; visit(word, glyph) for each
// filled slot.
template <typename Visit>
void PlacesVisit(const GlyphSample* s, Visit visit) {
    // The sample's own place is passed on unchecked and may hold null pointers, so a visitor that
    // reads the word or glyph has to test them first.
    visit(s->word, s->glyph);
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        // Filled slots stand at the front of a block, so the first null word ends that block; the
        // walk still goes on to the next one.
        for (int i = 0; i < kOccurrencesPerBlock && b->words[i] != nullptr; ++i) {
            visit(b->words[i], b->glyphs[i]);
        }
    }
}

bool PlaceValid(const WordRecord* w, const GlyphRecord* g) {
    return w != nullptr && g != nullptr && WordHasGlyph(w, g);
}

// A null list turns the test off and every word passes. A given list must be sorted by address, as
// LiveWords returns it, or the binary search misses words.
bool WordLive(const WordRecord* w, const WordRecord* const* live, size_t n) {
    return live == nullptr || std::binary_search(live, live + n, w);
}

// A place no longer holds the image as the sample reads it.
bool PlaceStale(const GlyphSample* s, const WordRecord* w, const GlyphRecord* g,
                const WordRecord* const* live, size_t n) {
    // This test comes first because the chain tests below read g, which may be null until
    // PlaceValid has passed it.
    if (!PlaceValid(w, g) || !WordLive(w, live, n)) {
        return true;
    }
    if (s->code2 == kSampleSingle) {
        return SharesBitmapWithNext(g);  // the image was cut into a chain
    }
    // What remains here is a reading of two characters, which needs its glyph and the next to
    // share one bitmap. A rejected piece is exempt and is kept with or without a chain.
    if (s->code2 != kCodeRejectedPiece) {
        return !SharesBitmapWithNext(g);  // the chain was taken apart
    }
    return false;
}

// The last filled slot of the list: its block, its predecessor and index.
struct LastSlot {
    SampleOccurrenceBlock* block = nullptr;
    SampleOccurrenceBlock* before = nullptr;
    int index = -1;
};

// With no filled slot the result keeps block null and index -1, which SlotRemove takes as nothing
// to do.
LastSlot LastFilled(GlyphSample* s) {
    LastSlot last;
    SampleOccurrenceBlock* before = nullptr;
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; before = b, b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock && b->words[i] != nullptr; ++i) {
            last = {b, before, i};
        }
    }
    return last;
}

// Moves the last filled slot into (block, i) and clears it; a block left
// empty is taken out of the list (it stays in the pool).
void SlotRemove(GlyphSample* s, SampleOccurrenceBlock* block, int i) {
    LastSlot last = LastFilled(s);
    if (last.block == nullptr) {
        return;
    }
    // Filling the gap from the end keeps the filled slots contiguous, which every walk over a
    // block relies on. Removing A from A, B, C leaves C, B. If the slot is itself the last one, it
    // is copied onto itself and then cleared.
    block->words[i] = last.block->words[last.index];
    block->glyphs[i] = last.block->glyphs[last.index];
    last.block->words[last.index] = nullptr;
    last.block->glyphs[last.index] = nullptr;
    // Index 0 means the block has just lost its only place. Its own next pointer is left alone, so
    // a caller standing on this block can still move on from it.
    if (last.index == 0) {
        (last.before != nullptr ? last.before->next : s->occurrences) = last.block->next;
    }
}

// The page's words, sorted by address, for the test that a place's word is
// still on the page.
std::vector<const WordRecord*> LiveWords(const REPage* page) {
    std::vector<const WordRecord*> words;
    if (page == nullptr) {
        return words;
    }
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                words.push_back(w);
            }
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

GlyphSample** IndexOf(RecognitionContext* ctx) {
    return ctx != nullptr ? static_cast<GlyphSample**>(ctx->sample_code_index) : nullptr;
}

// Puts s into the list of its key: sorted by code (two-character images also
// by their second code), the head staying first among equals.
void IndexInsert(GlyphSample** index, GlyphSample* s) {
    GlyphSample*& head = index[ListKey(s)];
    // An empty list or a smaller first code puts s in front. In a list of a single code this
    // happens only for the first sample.
    if (head == nullptr || s->code < head->code) {
        s->next = head;
        head = s;
        return;
    }
    // With a single code each newcomer goes right behind the head, so inserting A, B, C gives A,
    // C, B.
    GlyphSample* at = head;
    if (ListKey(s) == kTwoCodeList) {
        // The scan starts behind the head, so the head's second code is never compared: a sample
        // with the head's first code goes behind it even when its own second code is smaller.
        for (GlyphSample* x = head->next;
             x != nullptr && (x->code < s->code || (x->code == s->code && x->code2 < s->code2));
             x = x->next) {
            at = x;
        }
    }
    s->next = at->next;
    at->next = s;
}

bool PlaceRecorded(const GlyphSample* x, const WordRecord* w, const GlyphRecord* g) {
    bool found = false;
    PlacesVisit(x, [&](const WordRecord* pw, const GlyphRecord* pg) {
        found = found || (pw == w && pg == g);
    });
    return found;
}

// Whether page sampling passes the glyph by: an image shared with the next
// record or the previous one, a confident letter or digit, a mark or dash.
bool GlyphSampledByPage(const GlyphRecord* g, bool after_shared) {
    if (after_shared) {
        return false;
    }
    const uint8_t code = GlyphCode(g);
    // Lower scores are better here. A letter or digit at 23 is passed by and one at 24 is sampled,
    // but a code with the vertical bar shape is sampled even at a good score, unless it is also a
    // mark or dash.
    if (g->score < kSkipScoreBelow && CodeIsAlnum(code) && !CharShapeHas(code, kShapeVerticalBar)) {
        return false;
    }
    return !CharShapeHas(code, kShapeMarkOrDash);
}

// A piece of a split counts as chained by its flag alone, while the continues flag counts only if
// the bitmap really is shared with the next record.
bool ChainToNext(const GlyphRecord* g) {
    return (g->flags & kGlyphPieceOfSplit) != 0 ||
           ((g->flags & kGlyphContinues) != 0 && SharesBitmapWithNext(g));
}

void GlyphPageSample(WordRecord* w, GlyphRecord* g, GlyphSample** index) {
    // SampleDistance compares two samples, so one is made for the glyph before it is known whether
    // it will be kept; it is freed again when a stored image matches.
    GlyphSample* s = SampleCreate(w, g);
    if (s == nullptr) {
        return;
    }
    s->code = GlyphCode(g);
    s->code2 = kSampleSingle;
    s->style = 0;
    GlyphSample*& head = index[s->code];
    GlyphSample* best = nullptr;
    uint16_t best_d = 0;
    GlyphSample* last = nullptr;
    PageWorkSearch();
    // The whole list is searched for the nearest image rather than the first close one. The walk
    // also leaves its last element in `last`, so a new image can be appended at the end.
    for (GlyphSample* x = head; x != nullptr; x = x->next) {
        uint16_t size = 0;
        const uint16_t d = SampleDistance(x, s, &size);
        if (size < kSizeComparedBelow && (best == nullptr || d < best_d)) {
            best = x;
            best_d = d;
        }
        last = x;
    }
    if (best != nullptr && best_d < kSameImageBelow) {
        SampleFree(s);
        // A place already recorded is not added twice, and the suspect count rises only when the
        // new place was really stored, which a result of 0 reports.
        if (!PlaceRecorded(best, w, g) && SampleOccurrenceAdd(w, best, g) == 0 && WordSuspect(w)) {
            RaiseSaturated(&best->suspect_count);
        }
        return;
    }
    s->cluster = 0;
    s->suspect_count = WordSuspect(w) ? 1 : 0;
    s->next = nullptr;
    (last != nullptr ? last->next : head) = s;
}

// Moves b from behind `before` to right behind a.
void MoveBehind(GlyphSample* a, GlyphSample* before, GlyphSample* b) {
    before->next = b->next;
    b->next = a->next;
    a->next = b;
}

void RelabelAll(REPage* page, GlyphSample* s, uint8_t code) {
    SampleCodesPropagate(SampleVerifierGet(), page, s, nullptr, code, kSampleSingle);
}

// The 'F' rule: a capital F that mostly follows letters of x-height in
// words that read well is the small f.
bool CapitalFRelabelled(REPage* page, GlyphSample* s) {
    // Fewer than a quarter of the places may be suspect: of 12 places 2 may be, but with 3 the
    // test 12 <= 12 ends the rule.
    if (s->code != 'F' || s->count < 3 || s->count <= 4 * s->suspect_count) {
        return false;
    }
    const int n = SampleLowPrecededCount(s);
    // Either more than a third of the places or at least three of them must support the small
    // letter. With 5 places 2 are enough, since 2 > 5 / 3 = 1; with 6 places 2 are not, but 3 are.
    if (n <= s->count / 3 && n < 3) {
        return false;
    }
    RelabelAll(page, s, 'f');
    s->code = 'f';
    return true;
}

// One sample's turn of the recode step; true when readings were tried for it
// (it counts against the round's limit).
bool SampleRecode(REPage* page, GlyphSample* s, GlyphSample** index) {
    if (CapitalFRelabelled(page, s)) {
        return false;
    }
    if (s->code == kTwoCodeList ||
        (s->code2 != kSampleSingle && s->code2 != kCodeRejectedPiece && s->code2 != 0) ||
        s->glyph == nullptr) {
        return false;
    }
    // A score below 48 counts as good enough to leave alone. The see-alternates code is no reading
    // in itself, so it goes on whatever the score and is replaced by a code from the alternates
    // below.
    if (s->glyph->score < kRecodeScoreAtLeast && s->code != kCodeSeeAlternates) {
        return false;
    }
    const uint8_t code = s->code == kCodeSeeAlternates && page != nullptr
                             ? GlyphAltCode(page->alt_pool, s->glyph)
                             : s->code;
    const int count = s->count;
    const int suspect = s->suspect_count;
    // About four fifths of the places must be suspect. With 10 places 8 suspects pass, as 5 * 8 /
    // 4 = 10, while 7 give 8 and the sample is left alone. With 2 places both must be suspect.
    if (count < 2 || count > 5 * suspect / 4) {
        return false;
    }
    // Only an image whose readings are tried counts against the round's
    // limit: one of a code without look-alikes (marks, most digits) costs no
    // trial, and on a page of many doubtful numbers such images would use up
    // the round before any letter is looked at.
    const char* alternatives = AlternativesOf(code);
    if (alternatives == nullptr) {
        return false;
    }
    // Starting at -1 lets the first alternative win even when it verifies nothing, so `best` is a
    // real code when it indexes the lists below. The strict comparison keeps the earlier,
    // preferred reading on a tie.
    int best_v = -1;
    int best_longest = 0;
    uint8_t best = 0;
    for (const char* a = alternatives; *a != '\0'; ++a) {
        int longest = 0;
        const int v = SampleCodeTryWords(page, s, static_cast<uint8_t>(*a), &longest);
        if (v > best_v) {
            best_v = v;
            best_longest = longest;
            best = static_cast<uint8_t>(*a);
        }
    }
    // Support from exact copies is a second way in when fewer than half of the places verify. With
    // 10 places, 9 suspect and 4 verified, 10 <= 8 fails, but 1 * 2 < 4 holds and the copies in
    // the list of `best` decide.
    const bool supported = (count - suspect) * 2 < best_v && SampleExactSupport(index[best], s);
    // In either case two places must verify, and one of the verified words must have at least four
    // glyphs, so short words alone cannot change a reading.
    if (best_v >= 2 && best_longest > 3 && (count <= 2 * best_v || supported)) {
        RelabelAll(page, s, best);
        // The count stops at 255 while the verified places do not.
        s->suspect_count = static_cast<uint8_t>(count > best_v ? count - best_v : 0);
        s->code = best;
    }
    return true;
}

}  // namespace

void SampleOccurrencesPrune(GlyphSample* s, const WordRecord* const* live, size_t live_count) {
    // Only the listed places can be removed; the sample's own place stays and is counted below
    // even when it is stale. SlotRemove may unlink the block this loop stands on, which is
    // harmless because its next pointer survives.
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock && b->words[i] != nullptr; ++i) {
            // The slot is looked at again once the last one has moved in.
            while (b->words[i] != nullptr &&
                   PlaceStale(s, b->words[i], b->glyphs[i], live, live_count)) {
                SlotRemove(s, b, i);
            }
        }
    }
    // Both counts are taken afresh, since places have gone and the suspect flags of the words may
    // have changed since they were counted.
    int places = 0;
    int suspect = 0;
    PlacesVisit(s, [&](const WordRecord* w, const GlyphRecord* /*g*/) {
        ++places;
        if (w != nullptr && WordSuspect(w)) {
            ++suspect;
        }
    });
    s->count = static_cast<uint8_t>(std::min<int>(places, kMaxCount));
    s->suspect_count = static_cast<uint8_t>(std::min<int>(suspect, kMaxCount));
    s->cluster = 0;
}

void SampleGroupsCompact() {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr) {
        return;
    }
    // Until SampleIndexBuild sets the index again, the sampling, clustering, flattening and recode
    // steps find null here and return without doing anything.
    ctx->sample_code_index = nullptr;
    const std::vector<const WordRecord*> live = LiveWords(static_cast<const REPage*>(ctx->page));
    // Without a page, null is passed and places are judged by their glyph and chain alone.
    const WordRecord* const* live_words = ctx->page != nullptr ? live.data() : nullptr;
    GlyphSample* first = nullptr;
    GlyphSample* last = nullptr;
    for (auto* g = static_cast<SampleGroup*>(ctx->sample_groups); g != nullptr; g = g->next) {
        if (g->font_id == 0 || g->first == nullptr) {
            continue;
        }
        // A sample is chained behind the one visited before it only when the
        // walk has read that one's `next` already.
        SampleTreeWalk(g->first, [&](GlyphSample* s) {
            SampleOccurrencesPrune(s, live_words, live.size());
            s->style = static_cast<uint8_t>(s->word != nullptr ? s->word->flags & 3 : 0);
            (last != nullptr ? last->next : first) = s;
            last = s;
        });
    }
    // The last sample's next may still hold a link from its tree, which would lead the flat chain
    // back into old nodes.
    if (last != nullptr) {
        last->next = nullptr;
    }
    // From here on the field holds samples instead of font groups, so running this function again
    // on its own result would misread them.
    ctx->sample_groups = first;
}

bool SampleIndexBuild() {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->sample_pool == 0) {
        return false;
    }
    void* mem = nullptr;
    const uint32_t bytes = kSampleCodeLists * sizeof(GlyphSample*);
    if (MemHeapAlloc(ctx->sample_pool, bytes, &mem) != 0 || mem == nullptr) {
        return false;
    }
    // IndexInsert recognises an empty list by its null head, so the memory has to be cleared
    // before the first insertion.
    std::memset(mem, 0, bytes);
    auto** index = static_cast<GlyphSample**>(mem);
    for (auto* s = static_cast<GlyphSample*>(ctx->sample_groups); s != nullptr;) {
        // IndexInsert overwrites s->next, so the rest of the flat chain has to be remembered
        // first.
        GlyphSample* next = s->next;
        IndexInsert(index, s);
        s = next;
    }
    // The samples now hang on the index alone; until SampleIndexFlatten has run, a walk from
    // sample_groups finds nothing.
    ctx->sample_groups = nullptr;
    ctx->sample_code_index = index;
    return true;
}

GlyphSample** SampleCodeIndex() {
    return IndexOf(Ctx());
}

void PageGlyphsSample(REPage* page) {
    GlyphSample** index = SampleCodeIndex();
    if (page == nullptr || index == nullptr) {
        return;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                bool after_shared = false;
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    // A chain is skipped as a whole: each glyph linked to its successor is shared,
                    // and the last one is caught by after_shared. In a chain of three, the first
                    // two fail on `shared` and the third on the flag left by the second.
                    const bool shared = ChainToNext(g);
                    if (!shared && GlyphSampledByPage(g, after_shared)) {
                        GlyphPageSample(w, g, index);
                    }
                    after_shared = shared;
                }
            }
        }
    }
}

void SampleClustersMark() {
    GlyphSample** index = SampleCodeIndex();
    if (index == nullptr) {
        return;
    }
    for (int code = 0; code < kSampleCodeLists; ++code) {
        if (code == kCodeReject || code == kTwoCodeList) {
            continue;
        }
        uint16_t n = 0;
        GlyphSample* a = index[code];
        while (a != nullptr) {
            // Taken before any sample moves. Samples joined below are put between a and this one
            // and already carry a number, so going on from here misses no unmarked sample.
            GlyphSample* former = a->next;
            if (a->cluster != 0 || former == nullptr) {
                a = former;
                continue;
            }
            // Numbers start again for each code. Stopping at the limit keeps n from wrapping to 0,
            // the value that marks a sample as not joined.
            if (n == kMaxCluster) {
                break;  // no number left: the rest of the list stays as it is
            }
            ++n;
            PageWorkSearch();
            GlyphSample* before = a;  // b's predecessor
            for (GlyphSample* b = a->next; b != nullptr;) {
                GlyphSample* after = b->next;
                uint16_t size = 0;
                bool joins = false;
                if (b->cluster == 0) {
                    const uint16_t d = SampleDistance(a, b, &size);
                    joins = size < kSizeComparedBelow && d < kClusterDistanceBelow &&
                            SampleShapeKeysClose(a, b);
                }
                // Only the samples that join get the number; the sample they are compared with
                // keeps cluster 0.
                if (joins) {
                    b->cluster = n;
                }
                // When b is moved away, `before` stays as it is, because it now precedes the
                // sample after b. The first sample to join directly behind a needs no move and
                // becomes `before` itself. If B and then C join A, the order ends as A, C, B.
                if (joins && before != a) {
                    MoveBehind(a, before, b);
                } else {
                    before = b;
                }
                b = after;
            }
            a = former;
        }
    }
}

void SampleIndexFlatten() {
    RecognitionContext* ctx = Ctx();
    GlyphSample** index = IndexOf(ctx);
    if (index == nullptr) {
        return;
    }
    GlyphSample* first = nullptr;
    GlyphSample* last = nullptr;
    for (int code = 0; code < kSampleCodeLists; ++code) {
        if (index[code] == nullptr) {
            continue;
        }
        (last != nullptr ? last->next : first) = index[code];
        // The heads in the index are not cleared, so each still points at its code's run within
        // the chain. A run no longer ends in null but leads on to the next code, which is why
        // SampleExactSupport also stops when the code changes.
        last = index[code];
        while (last->next != nullptr) {
            last = last->next;
        }
    }
    ctx->sample_groups = first;
}

void SampleClustersRecode(REPage* page) {
    RecognitionContext* ctx = Ctx();
    GlyphSample** index = IndexOf(ctx);
    if (index == nullptr) {
        return;
    }
    // Each round starts again at the head of the chain with a fresh limit. Two rounds of 20
    // samples with at most 5 readings bound the page to 200 calls of SampleCodeTryWords.
    for (int round = 0; round < kRecodeRounds; ++round) {
        int considered = 0;
        for (auto* s = static_cast<GlyphSample*>(ctx->sample_groups);
             s != nullptr && considered < kRecodeConsideredPerRound; s = s->next) {
            if (SampleRecode(page, s, index)) {
                ++considered;
            }
        }
    }
}

int SampleCodeTryWords(REPage* page, GlyphSample* s, uint8_t code, int* longest) {
    *longest = 0;
    // An invalid place of its own ends the trial with 0, even if listed places are still valid.
    if (!PlaceValid(s->word, s->glyph)) {
        return 0;
    }
    PostProcContext* verify = SampleVerifierGet();
    int tried = 0;
    int verified = 0;
    // One glyph is changed at a time, so a word recorded with two places of the image is tried
    // once for each, the other glyph keeping its old reading.
    auto attempt = [&](WordRecord* w, GlyphRecord* g) {
        const uint16_t code_was = g->code;
        const uint16_t alt_was = g->alt_offset;
        const uint16_t flags_was = w->flags;
        // Only the low byte is the reading; the high byte of the code is carried over unchanged.
        g->code = static_cast<uint16_t>((code_was & 0xFF00) | code);
        g->alt_offset = 0;
        const uint16_t r = WordVerify(verify, page, nullptr, w, kVerifyTrial);
        // The glyph and the word's flags are put back whatever the result, so one trial cannot
        // influence the next and a rejected reading leaves them as they were.
        g->code = code_was;
        g->alt_offset = alt_was;
        w->flags = flags_was;
        ++tried;
        PageWorkAdaptiveReread();
        if ((r >> 8) == 1) {
            ++verified;
            *longest = std::max<int>(*longest, w->glyph_count);
        }
    };
    attempt(s->word, s->glyph);
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock && b->words[i] != nullptr; ++i) {
            if (!PlaceValid(b->words[i], b->glyphs[i])) {
                continue;
            }
            attempt(b->words[i], b->glyphs[i]);
            // With 11 verified, 13 tried are enough, since 110 >= 104, but 14 are not, since 110 <
            // 112. The full count is then returned, although the places after this one were not
            // tried.
            if (verified > kEarlyVerified && verified * 10 >= tried * 8) {
                return s->count;
            }
        }
    }
    return verified;
}

bool SampleExactSupport(const GlyphSample* list, const GlyphSample* s) {
    if (list == nullptr) {
        return false;
    }
    int n = 0;
    int m = 0;
    PageWorkSearch();
    for (const GlyphSample* x = list; x != nullptr && x->code == list->code; x = x->next) {
        uint16_t size = 0;
        if (x != s && SampleDistance(x, s, &size) == 0) {
            n += x->count;
            m += x->suspect_count;
        }
    }
    // k is the number of places of exact copies that are not suspect. More than 20 settle it
    // whatever the share, and fewer than 3 never do. In between half must be good: 7 of 12 pass,
    // as 14 >= 12, while 10 of 30 fail.
    const int k = n - m;
    if (k > 20) {
        return true;
    }
    if (k < 3) {
        return false;
    }
    return 2 * k >= n;
}

int SampleLowPrecededCount(const GlyphSample* s) {
    if (!PlaceValid(s->word, s->glyph)) {
        return 0;
    }
    int n = 0;
    PlacesVisit(s, [&](const WordRecord* w, const GlyphRecord* g) {
        // A word whose two heights lie within 2 of each other cannot tell a small letter from a
        // capital, and a glyph at the start of its word has no neighbour to measure.
        if (!PlaceValid(w, g) || (w->flags & (kWordSuspect | kWordVerifiedAny)) != 0 ||
            g->prev == nullptr || w->low_size + 2 >= w->high_size) {
            return;
        }
        const int h = GlyphHeight(g->prev);
        // With sizes 20 and 30, a previous glyph of height 24 counts as low, since 4 < 6; one of
        // height 25 is a tie and does not count.
        if (std::abs(h - w->low_size) < std::abs(h - w->high_size)) {
            ++n;
        }
    });
    return n;
}

void AdaptiveRecognizePass(REPage* page) {
    RecognitionContext* ctx = Ctx();
    // SampleIndexBuild stands last because it empties the flat chain, which must not happen when
    // an earlier condition ends the pass.
    if (ctx == nullptr || ctx->adaptive == 0 || page == nullptr || !SampleIndexBuild()) {
        return;
    }
    PageGlyphsSample(page);
    SampleClustersMark();
    SampleIndexFlatten();
    SampleClustersRecode(page);
}

}  // namespace qel
