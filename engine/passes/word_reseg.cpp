// Word re-segmentation: page step 3 of the word pass (see word_reseg.h).
// Everything one word needs lives in a sub-heap made for the word; merged
// glyph records come from the page's heaps and go back when the word does
// not take them.
#include "passes/word_reseg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_samples.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/word_seg_entries.h"
#include "classifier/word_verify_entry.h"
#include "passes/alternate_words.h"
#include "passes/light_print.h"
#include "passes/page_repairs.h"
#include "passes/word_alternatives.h"
#include "passes/word_recognize.h"

namespace qel {
namespace {

constexpr int kLinesPerCall = 8;
constexpr uint32_t kWordHeapFirst = 16384;
constexpr uint32_t kWordHeapGrow = 8192;
// The counter table's block: the page's counts of clean merges per code,
// then the page's gap slack (PageGapSlack), found when step 3 starts on the
// page (four bytes, to keep the block a whole number of counters).
constexpr uint16_t kCounterBytes = 256;
constexpr uint16_t kCounterBlockBytes = kCounterBytes + 4;
constexpr int kJoinReach = 8;
constexpr int kMaxBranches = 3;
// Covers of a word tried cheapest first on a light page (one elsewhere).
constexpr int kCoverTries = 6;
// Merged runs read per word: printed words need at most about six a glyph;
// a long "word" of specks would otherwise have thousands of runs read.
constexpr int kClassifyPerGlyph = 8;
constexpr int kClassifyBase = 64;
constexpr int kClassifyMax = 512;
constexpr int16_t kVerifyTry = -3;
// On a page whose letters come apart the short words break as often as
// the long ones ("in" read "iri"): a reading of two glyphs is tried too,
// and one of fewer than four glyphs must look like a word.
constexpr int16_t kVerifyTryShort = -2;
constexpr int kShortWordGlyphs = 4;
constexpr int16_t kVerifyWrite = 3;
constexpr uint8_t kNoCode = 127;
constexpr uint8_t kConfidentMerge = 96;
constexpr uint8_t kCodeO = 217;  // the class of 0, O and o
constexpr uint8_t kCodePercentPart = 248;
// A gap between pieces of a light page counts from at most this width on:
// below the reach within which a glyph may join a run at all.
constexpr int kGapSlackMax = kJoinReach - 1;

// The pages now read are thickened copies of a light page's image.
bool g_thickened_read = false;

uint8_t SatScore(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

uint8_t* CounterTable(RecognitionContext* ctx) {
    return ctx != nullptr ? reinterpret_cast<uint8_t*>(ctx->merge_code_counts) : nullptr;
}

void CounterTableFree(RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return;
    }
    if (ctx->merge_code_counts_handle != 0) {
        MemHandleUnlockFree(ctx->merge_code_counts_handle);
    }
    ctx->merge_code_counts_handle = 0;
    ctx->merge_code_counts = nullptr;
}

void CounterTableMake(RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return;
    }
    CounterTableFree(ctx);
    void* address = nullptr;
    MemHandleId handle = 0;
    if (MemHandleAllocLocked(kMemZeroFill, kCounterBlockBytes, &handle, &address) != kOk ||
        address == nullptr) {
        return;
    }
    std::memset(address, 0, kCounterBlockBytes);
    ctx->merge_code_counts_handle = handle;
    ctx->merge_code_counts = static_cast<uint32_t*>(address);
}

// The page's gap slack, kept after the counts; 0 without a table.
uint8_t GapSlackGet(RecognitionContext* ctx) {
    const uint8_t* table = CounterTable(ctx);
    return table != nullptr ? table[kCounterBytes] : 0;
}

void GapSlackSet(RecognitionContext* ctx, uint8_t slack) {
    if (uint8_t* table = CounterTable(ctx)) {
        table[kCounterBytes] = slack;
    }
}

bool IsMark(uint8_t c) {
    return CharShapeHas(c, kShapeSmallMark);
}
bool IsBar(uint8_t c) {
    return CharShapeHas(c, kShapeVerticalBar);
}

// The positions that the word alternatives confirm by the word's structure
// (a prefix, a suffix, a doubled letter or a letter group). The record's
// marks are cleared first: a word too short to be tried leaves them as the
// last word left them. Marks that do not line up one to a glyph are not used.
// A doubtful glyph is confirmed only when the reading that showed the
// structure took the letter that re-segmentation reads it as: a piece of a
// broken 'm' read 'r' with 'i' among its alternates makes the prefix "in"
// of "rnaps", which vouches for an 'i' that no run here holds, and must not
// keep the piece from being merged.
void DictionaryMarksRead(const REPage* page, const WordRecord* word, uint8_t* marks, int count) {
    std::memset(marks, 0, static_cast<size_t>(count));
    WordAltRecord* record = WordAltRecordGet();
    if (record == nullptr || record->marks == nullptr) {
        return;
    }
    std::memset(record->marks, 0, kWordAltBytes);
    WordAlternativesRun(page, word);
    if (record->length != count || count > kWordAltBytes) {
        return;
    }
    std::memcpy(marks, record->marks, static_cast<size_t>(count));
    const GlyphRecord* g = word->first_glyph;
    for (int i = 0; i < count && g != nullptr; ++i, g = g->next) {
        if (marks[i] != 0 && GlyphCode(g) == kCodeSeeAlternates &&
            CodeToLower(record->codes[i]) != CodeToLower(ResegLetter(page, g))) {
            marks[i] = 0;
        }
    }
}

template <typename T>
T* HeapTake(ResegLattice* lat) {
    T* out = nullptr;
    MemHeapAllocRecord(lat->heap, &out);
    return out;
}

// A run's reading, kept so that a run reached again along another branch
// is not read again.
struct RunReading {
    uint8_t last;
    uint8_t code;
    uint8_t code2;
    GlyphRecord read;  // the merged record as classification left it
    RunReading* next;
};

struct Search {
    ResegLattice* lat = nullptr;
    RecognitionContext* ctx = nullptr;
    RunReading** readings = nullptr;  // per first glyph of a run; null when none could be had
    // Only the first node_count entries are ever read, so the table (20 kB)
    // is not cleared for every word.
    ResegNode* all_nodes[(kMaxBranches + kCoverTries + 1) * kResegMaxGlyphs + 2];
    int node_count = 0;
    int classify_budget = kClassifyMax;
};

// A copy of the glyph linked after it that reads `code`; the glyph becomes
// the first of the pair.
GlyphRecord* GlyphSplitAfter(REPage* page, GlyphRecord* glyph, uint8_t code) {
    void* mem = nullptr;
    if (MemHeapAlloc(static_cast<MemHeapId>(page->record_heap), sizeof(GlyphRecord), &mem) != 0 ||
        mem == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<GlyphRecord*>(mem);
    *copy = *glyph;
    copy->code = code;
    copy->alt_offset = 0;
    copy->next = nullptr;
    copy->prev = glyph;
    glyph->next = copy;
    glyph->flags = static_cast<uint8_t>(glyph->flags | kGlyphContinues);
    return copy;
}

bool SharesImageWithNext(const ResegLattice* lat, int j) {
    return j + 1 < lat->count && (lat->glyphs[j]->flags & kGlyphContinues) != 0 &&
           lat->glyphs[j + 1]->bitmap == lat->glyphs[j]->bitmap;
}

void MergedFree(REPage* page, GlyphRecord* glyph, GlyphRecord* second) {
    GlyphRecordFree(page, second);
    GlyphRecordFree(page, glyph);
}

bool GlyphJoinAllowed(const Search& s, int start, int j, int x) {
    const ResegLattice* lat = s.lat;
    if (lat->marks[j] != 0 || lat->marks[start] != 0) {
        return false;
    }
    const GlyphRecord* b = lat->glyphs[j];
    if (MarkEndsRaisedSign(lat->page, lat->glyphs[j - 1], b)) {
        return false;
    }
    if (j == start + 1) {
        const GlyphRecord* a = lat->glyphs[start];
        uint8_t ac = ResegLetter(lat->page, a);
        uint8_t bc = ResegLetter(lat->page, b);
        int gap = GapBeyondSlack(a, b, lat->gap_slack);
        if (ac == 'c' && (bc == 'l' || bc == 191 || bc == 193 || bc == 194)) {
            if (gap > 1 && b->score < 100 && a->score < 50) {
                return false;
            }
        } else if (ac == '4' && bc == '.') {
            if (gap > 1) {
                return false;
            }
        } else if ((ac == '1' || ac == 'l' || (ac >= 191 && ac <= 194)) && bc == '/') {
            if (b->rect.left <= a->rect.right && std::min(a->score, b->score) < 100) {
                return false;
            }
        } else if (ac == 'F' && IsBar(bc)) {
            if (a->score < 50) {
                return false;
            }
        } else if (ac == '/' && bc == '4') {
            if (b->rect.top > a->rect.top) {
                return false;
            }
        } else if ((ac == 'w' || ac == 'W') && IsMark(bc)) {
            return true;
        } else if (OpenBowlPieces(lat->page, lat->word, a, b)) {
            return true;
        }
        if (b->rect.left >= x + kJoinReach + lat->gap_slack) {
            return false;
        }
        // The halves of a 'w' whose middle strokes broke apart each read
        // well as a 'v' (the left one also as a 'y' with no tail: its
        // bottom is level); the pair stands level, as two letters 'v' do
        // too, and the merged reading and the word decide.
        const bool w_halves = (ac == 'v' || ac == 'y') && bc == 'v' &&
                              std::abs(a->rect.top - b->rect.top) <= 2 &&
                              std::abs(a->rect.bottom - b->rect.bottom) <= 2;
        // The end of a capital's arm or serif that broke off reads as a
        // speck beside the letter, level with its top and far smaller than
        // a quote; the capital reads well without it.
        const bool serif_end = IsMark(ac) && CodeIsUpper(bc) && GlyphHeight(b) > 0 &&
                               std::abs(a->rect.top - b->rect.top) <= 1 &&
                               6 * GlyphHeight(a) < GlyphHeight(b) &&
                               6 * GlyphWidth(a) < GlyphHeight(b);
        bool solid = (CodeIsAlnum(bc) && !IsBar(bc)) || CharShapeHas(bc, kShapeRound);
        if (solid && !w_halves && !serif_end && (s.ctx == nullptr || s.ctx->degraded == 0) &&
            b->score < 24) {
            return false;
        }
        return true;
    }
    return b->rect.left < x + kJoinReach + lat->gap_slack;
}

// The runs that may form the character starting at `start`, shortest first.
ResegCandidate* CandidatesFind(Search& s, int start, ResegCandidate** tail_out) {
    ResegLattice* lat = s.lat;
    ResegCandidate* head = nullptr;
    ResegCandidate* tail = nullptr;
    if (start >= lat->count) {
        return nullptr;
    }
    auto add = [&](int first, int last, bool pair) -> bool {
        ResegCandidate* c = HeapTake<ResegCandidate>(lat);
        if (c == nullptr) {
            return false;
        }
        c->first = static_cast<uint8_t>(first);
        c->last = static_cast<uint8_t>(last);
        c->own_pair = pair;
        if (tail != nullptr) {
            tail->next = c;
        } else {
            head = c;
        }
        tail = c;
        return true;
    };
    int j = start;
    bool pair = false;
    if (SharesImageWithNext(lat, j)) {
        ++j;
        pair = true;
    }
    if (!add(start, j, pair)) {
        return head;
    }
    const GlyphRecord* first = lat->glyphs[start];
    int limit = lat->word->high_size * 3 / 2;
    for (;;) {
        int nj = j + 1;
        if (nj >= lat->count) {
            break;
        }
        int x = lat->glyphs[j]->rect.right;
        if (!GlyphJoinAllowed(s, start, nj, x)) {
            break;
        }
        if (lat->glyphs[nj]->rect.right - first->rect.left > limit) {
            break;
        }
        j = nj;
        if (SharesImageWithNext(lat, j)) {
            ++j;
        }
        if (!add(start, j, false)) {
            break;
        }
    }
    if (tail_out != nullptr) {
        *tail_out = tail;
    }
    return head;
}

// Symbols read from a merged run are taken only where the run looks like
// the symbol's parts.
bool SymbolAccept(const ResegLattice* lat, const ResegCandidate* c, uint8_t code, uint8_t score) {
    switch (code) {
        case '%': {
            if (score < 48) {
                return true;
            }
            for (int i = c->last; i >= c->first; --i) {
                const GlyphRecord* g = lat->glyphs[i];
                uint8_t letter = ResegLetter(lat->page, g);
                bool reject = GlyphCode(g) == kNoCode || letter == kNoCode;
                if (reject || CharShapeHas(letter, kShapeRound) || letter == kCodePercentPart ||
                    letter == '/') {
                    return !reject || c->last + 1 >= lat->count;
                }
            }
            return false;
        }
        case '#':
        case 190:
            return score < 48 || c->last + 1 >= lat->count ||
                   CodeIsDigit(ResegLetter(lat->page, lat->glyphs[c->last + 1]));
        case '?':
            return score < 96;
        default:
            return false;
    }
}

// Reads a merged glyph: the page's own samples first, then the fonts, then
// the symbols. Answers the code; *code2 gets a second code (127 none).
uint8_t MergedGlyphClassify(const ResegLattice* lat, const ResegCandidate* c, GlyphRecord* m,
                            uint8_t* code2) {
    REPage* page = lat->page;
    WordRecord* word = lat->word;
    *code2 = kNoCode;
    if (GlyphSample* probe = SampleCreate(word, m); probe != nullptr) {
        uint8_t score = 255;
        uint8_t code = kNoCode;
        uint8_t second = kNoCode;
        GlyphSample* match = SampleBestMatch(page, probe, word->font_id, &score, &code, &second);
        SampleFree(probe);
        if (second == kCodeRejectedPiece) {
            second = kNoCode;
        }
        if (match != nullptr && code != kNoCode && code != kCodeRejectedPiece) {
            m->code = code;
            m->score = SatScore(score * 6);
            *code2 = second;
            return code;
        }
    }
    KeptFeatures features;
    uint8_t code = GlyphRecognize(page, m, word->high_size, &features);
    if (code == kCodeSeeAlternates) {
        uint8_t alt = GlyphAltCode(page->alt_pool, m);
        if (alt >= kCodeLigatureFi && alt <= kCodeLigatureFfl) {
            m->code = alt;
        }
        return alt;
    }
    if (code != kNoCode) {
        return code;
    }
    uint8_t score = 255;
    uint8_t symbol = SymbolClassify(page, m, &score, &features);
    if (symbol != kNoCode && SymbolAccept(lat, c, symbol, score)) {
        m->code = symbol;
        m->score = score;
        return symbol;
    }
    m->code = kNoCode;
    m->score = 255;
    return kNoCode;
}

uint8_t RunClassify(Search& s, const ResegCandidate* c, GlyphRecord* m, uint8_t* code2) {
    ResegLattice* lat = s.lat;
    RunReading** head = s.readings != nullptr ? &s.readings[c->first] : nullptr;
    if (head != nullptr) {
        for (const RunReading* r = *head; r != nullptr; r = r->next) {
            if (r->last == c->last) {
                m->code = r->read.code;
                m->score = r->read.score;
                m->flags = r->read.flags;
                m->font_id = r->read.font_id;
                m->extra = r->read.extra;
                m->alt_offset = r->read.alt_offset;
                *code2 = r->code2;
                return r->code;
            }
        }
    }
    uint8_t code = MergedGlyphClassify(lat, c, m, code2);
    if (head != nullptr) {
        if (RunReading* r = HeapTake<RunReading>(lat); r != nullptr) {
            r->last = c->last;
            r->code = code;
            r->code2 = *code2;
            r->read = *m;
            r->next = *head;
            *head = r;
        }
    }
    return code;
}

void CandidateGapPenalty(const ResegLattice* lat, ResegCandidate* c) {
    // The blank between the pieces of an open bowl is the bowl's inside.
    if (c->last == c->first + 1 &&
        OpenBowlPieces(lat->page, lat->word, lat->glyphs[c->first], lat->glyphs[c->last])) {
        return;
    }
    int widest = 0;
    for (int i = c->first; i < c->last; ++i) {
        widest =
            std::max(widest, GapBeyondSlack(lat->glyphs[i], lat->glyphs[i + 1], lat->gap_slack));
    }
    c->glyph->score = SatScore(c->glyph->score + widest * 10);
}

// The start of a known merge: "f" of a stem and a mark, "(;", a mark under
// a raised piece, bar-dash-bar.
bool GlyphStartsMerge(const ResegLattice* lat, int i) {
    if (i + 1 >= lat->count) {
        return false;
    }
    const REPage* page = lat->page;
    const GlyphRecord* g = lat->glyphs[i];
    const GlyphRecord* n = lat->glyphs[i + 1];
    uint8_t gc = ResegLetter(page, g);
    uint8_t nc = ResegLetter(page, n);
    if ((gc == 't' || gc == 'l' || gc == 'i') && IsMark(nc) &&
        ((n->flags & kGlyphContinues) != 0 ||
         (n->rect.bottom <= g->rect.top + 3 && GlyphWidth(n) * 3 > GlyphHeight(n) * 2))) {
        return true;
    }
    if (gc == '(' && (nc == ';' || nc == ':')) {
        return true;
    }
    if ((IsMark(gc) || gc == '-') && n->rect.bottom <= g->rect.top) {
        return true;
    }
    return IsBar(gc) && nc == '-' && i + 2 < lat->count &&
           IsBar(ResegLetter(page, lat->glyphs[i + 2]));
}

void CandidateSpecialMerge(Search& s, ResegCandidate* c) {
    ResegLattice* lat = s.lat;
    REPage* page = lat->page;
    GlyphRecord* m = c->glyph;
    int length = c->last - c->first + 1;
    if (length == 2) {
        GlyphRecord* a = lat->glyphs[c->first];
        GlyphRecord* b = lat->glyphs[c->last];
        uint8_t letter = ResegLetter(page, m);
        if (letter == 'f' && m->score < 100 &&
            2 * b->rect.bottom < a->rect.top + a->rect.bottom) {
            c->state = kResegPreferred;
        } else if (GlyphCode(a) == 'v' && GlyphCode(b) == kNoCode && b->rect.top >= a->rect.top &&
                   b->rect.bottom <= a->rect.bottom) {
            m->code = 'w';
            m->score = a->score;
            c->state = kResegPreferred;
        } else if (GlyphCode(b) == ')' && b->rect.left <= a->rect.right + 1 &&
                   (GlyphCode(a) == '(' || GlyphCode(a) == '[')) {
            m->code = GlyphCode(a) == '(' ? kCodeO : 'D';
            m->score = static_cast<uint8_t>(a->score / 2);
            c->state = kResegCertain;
        } else if (IsMark(letter)) {
            c->state = kResegOrdinary;
        }
        return;
    }
    if (length == 3 && GlyphCode(m) == kNoCode && c->second == nullptr) {
        const GlyphRecord* g1 = lat->glyphs[c->first];
        const GlyphRecord* g2 = lat->glyphs[c->first + 1];
        const GlyphRecord* g3 = lat->glyphs[c->last];
        uint8_t f = ResegLetter(page, g1);
        uint8_t mid = ResegLetter(page, g2);
        uint8_t l = ResegLetter(page, g3);
        if ((g2->flags & kGlyphContinues) != 0 && (f == 't' || f == 'i' || f == 'l') &&
            (mid == '\'' || mid == 177) && (l == 'e' || l == 'o')) {
            GlyphRecord* prev = m->prev;
            GlyphRecord* next = m->next;
            *m = *g1;
            m->prev = prev;
            m->next = next;
            m->code = 'f';
            m->score = g1->score;
            m->alt_offset = 0;
            c->second = GlyphSplitAfter(page, m, l);
            if (c->second == nullptr) {
                m->code = kNoCode;
                m->score = 255;
            } else {
                c->state = kResegPreferred;
            }
        }
    }
}

void CandidateCheck(Search& s, ResegCandidate* c) {
    if (c->state != kResegOrdinary) {
        return;
    }
    ResegLattice* lat = s.lat;
    const GlyphRecord* first = lat->glyphs[c->first];
    if (c->last > c->first && !c->own_pair) {
        int lo = 255;
        int hi = 0;
        for (int i = c->first; i <= c->last; ++i) {
            lo = std::min<int>(lo, lat->glyphs[i]->score);
            hi = std::max<int>(hi, lat->glyphs[i]->score);
        }
        int sc = c->glyph->score;
        if (sc < lo || (sc < hi && sc < 100)) {
            c->state = kResegPreferred;
        } else {
            CandidateSpecialMerge(s, c);
        }
        sc = c->glyph->score;
        if (c->state < kResegCertain && sc > 3 * first->score &&
            !IsMark(ResegLetter(lat->page, first))) {
            c->state = kResegOrdinary;
        }
        return;
    }
    if (c->glyph->score < 40 && !IsMark(ResegLetter(lat->page, c->glyph)) &&
        !GlyphStartsMerge(lat, c->first)) {
        c->state = kResegPreferred;
    }
}

bool OneGlyph(const ResegCandidate* c) {
    return c->last == c->first || c->own_pair;
}

// Higher state first, then lower score; a candidate that does not beat a
// head of its own state is dropped (answers false).
bool CandidateInsert(ResegCandidate** list, ResegCandidate* c) {
    c->next = nullptr;
    ResegCandidate* head = *list;
    if (head == nullptr || head->state < c->state) {
        c->next = head;
        *list = c;
        return true;
    }
    if (head->state == c->state) {
        if (c->glyph->score < head->glyph->score ||
            (c->glyph->score == 255 && head->glyph->score == 255 && OneGlyph(c))) {
            c->next = head;
            *list = c;
            return true;
        }
        return false;
    }
    ResegCandidate** at = list;
    while (*at != nullptr && ((*at)->state > c->state ||
                              ((*at)->state == c->state && (*at)->glyph->score < c->glyph->score))) {
        at = &(*at)->next;
    }
    c->next = *at;
    *at = c;
    return true;
}

void CandidateDrop(Search& s, ResegCandidate* c) {
    if (c->merged) {
        MergedFree(s.lat->page, c->glyph, c->second);
        c->glyph = nullptr;
        c->second = nullptr;
    }
}

// The run's glyphs merged into one record, linked to the run's outer
// neighbours but not into the word; it becomes the candidate's glyph.
GlyphRecord* RunMerge(ResegLattice* lat, ResegCandidate* c) {
    GlyphRecord* first = lat->glyphs[c->first];
    GlyphRecord* last = lat->glyphs[c->last];
    GlyphRecord* m = GlyphsMerge(lat->page, first, last);
    if (m == nullptr) {
        return nullptr;
    }
    m->prev = first->prev;
    m->next = last->next;
    m->font_id = first->font_id;
    c->glyph = m;
    c->merged = true;
    return m;
}

void NodeCandidatesClassify(Search& s, ResegNode* node, ResegCandidate* found) {
    ResegLattice* lat = s.lat;
    REPage* page = lat->page;
    uint8_t* counts = CounterTable(s.ctx);
    node->candidates = nullptr;
    ResegCandidate* c = found;
    while (c != nullptr) {
        ResegCandidate* next = c->next;
        if (c->own_pair) {
            c->glyph = lat->glyphs[c->first];
            if (!CandidateInsert(&node->candidates, c)) {
                CandidateDrop(s, c);
            }
        } else if (c->last > c->first) {
            if (s.classify_budget <= 0) {
                c = next;
                continue;
            }
            --s.classify_budget;
            GlyphRecord* m = RunMerge(lat, c);
            if (m == nullptr) {
                return;
            }
            uint8_t code2 = kNoCode;
            uint8_t code = RunClassify(s, c, m, &code2);
            if (code != kNoCode && code2 == kNoCode &&
                (code != 'm' || m->score < 49) && m->score < kConfidentMerge) {
                MergeCodeCountAdd(counts, code);
            }
            if (code != kNoCode) {
                if (code2 != kNoCode) {
                    c->second = GlyphSplitAfter(page, m, code2);
                    if (c->second == nullptr) {
                        CandidateDrop(s, c);
                        return;
                    }
                }
                CandidateGapPenalty(lat, c);
                ContextRulesApply(lat, node, c);
            }
            CandidateCheck(s, c);
            if (!CandidateInsert(&node->candidates, c)) {
                CandidateDrop(s, c);
            }
        } else {
            c->glyph = lat->glyphs[c->first];
            CandidateCheck(s, c);
            if (!CandidateInsert(&node->candidates, c)) {
                CandidateDrop(s, c);
            }
        }
        c = next;
    }
}

ResegNode* NodeNew(Search& s) {
    if (s.node_count >= static_cast<int>(sizeof(s.all_nodes) / sizeof(s.all_nodes[0]))) {
        return nullptr;
    }
    ResegNode* n = HeapTake<ResegNode>(s.lat);
    if (n != nullptr) {
        s.all_nodes[s.node_count++] = n;
    }
    return n;
}

ResegNode* NodeExtend(Search& s, ResegNode* node) {
    ResegLattice* lat = s.lat;
    ResegCandidate* c = node->candidates;
    if (c == nullptr || (node != lat->start && node->last + 1 >= lat->count)) {
        return nullptr;
    }
    ResegNode* child = NodeNew(s);
    if (child == nullptr) {
        return nullptr;
    }
    node->candidates = c->next;
    c->next = nullptr;
    child->first = c->first;
    child->last = c->last;
    child->glyph = c->glyph;
    child->second = c->second;
    child->merged = c->merged;
    child->own_pair = c->own_pair;
    child->parent = node;
    child->depth = static_cast<uint8_t>(node->depth + 1);
    int score = c->glyph->score;
    child->highest = static_cast<uint8_t>(std::max<int>(node->highest, score));
    child->mean = SatScore(node->mean + (score - node->mean) / child->depth);
    ResegCandidate* found = CandidatesFind(s, child->last + 1, nullptr);
    NodeCandidatesClassify(s, child, found);
    return child;
}

// The score of a run that joins the two arcs of a round letter: that of a
// certain merge, half its better piece's.
uint8_t ArcsScore(const ResegLattice* lat, const ResegCandidate* c) {
    return static_cast<uint8_t>(
        std::min(lat->glyphs[c->first]->score, lat->glyphs[c->last]->score) / 2);
}

// The reading of a run for the cheapest cover: its merged glyph is read (or
// its reading found again) and given back at once. Answers the run's cost.
int RunCost(Search& s, ResegCandidate* c) {
    ResegLattice* lat = s.lat;
    if (c->last == c->first || c->own_pair) {
        const GlyphRecord* g = lat->glyphs[c->first];
        // A stem read as an 'i' without its dot is no letter of its own: it
        // costs what a reject does, so that a cover joining it to the piece
        // beside it is tried first ("ori" of a broken "on").
        const bool stem =
            !c->own_pair && ResegLetter(lat->page, g) == 'i' && DotlessStem(lat->word, g);
        return GlyphCode(g) == kNoCode || stem ? 255 : g->score;
    }
    if (s.classify_budget <= 0) {
        return -1;
    }
    --s.classify_budget;
    GlyphRecord* m = RunMerge(lat, c);
    if (m == nullptr) {
        return -1;
    }
    uint8_t code2 = kNoCode;
    uint8_t code = RunClassify(s, c, m, &code2);
    // A run read as nothing costs what its glyphs would as rejects.
    int cost = 255 * (c->last - c->first + 1);
    if (code != kNoCode) {
        CandidateGapPenalty(lat, c);
        cost = m->score;
        if (code2 == kNoCode && RunArcsKind(lat, c) != kArcsNone) {
            cost = ArcsScore(lat, c);
        } else if (code2 != kNoCode && PairEndsInSideOfZero(lat, c, code, code2)) {
            // The figure and the left side of a 0 read as a pair leave the
            // 0's right side alone ("24()" of "240"): the figure is read on
            // its own, and the sides join.
            cost = 255 * (c->last - c->first + 1);
        }
    }
    CandidateDrop(s, c);
    return cost;
}

// The covers of the open positions by runs, cheapest first: a broken
// letter's pieces each read as some small letter or mark, but together they
// read better than the pieces did. covers[e][r] is the r-th cheapest way to
// cover the positions before e: its cost, the position its last run starts
// at, and the rank of the cover it extends there.
struct CoverStep {
    int cost;
    int16_t from;
    uint8_t rank;
};

struct Covers {
    CoverStep steps[kResegMaxGlyphs + 1][kCoverTries];
    uint8_t found[kResegMaxGlyphs + 1];
};

// Keeps `step` among the `keep` cheapest of position e; of two covers that
// cost the same the one found first stays ahead.
void CoverAdd(Covers& covers, int e, const CoverStep& step, int keep) {
    CoverStep* list = covers.steps[e];
    int n = covers.found[e];
    int at = n;
    while (at > 0 && step.cost < list[at - 1].cost) {
        --at;
    }
    if (at >= keep) {
        return;
    }
    for (int i = std::min(n, keep - 1); i > at; --i) {
        list[i] = list[i - 1];
    }
    list[at] = step;
    covers.found[e] = static_cast<uint8_t>(std::min(n + 1, keep));
}

// Fills `covers` with the `keep` cheapest covers of every position; false
// when the word's end cannot be reached.
bool CoversFind(Search& s, Covers& covers, int keep) {
    ResegLattice* lat = s.lat;
    const int open = lat->start->last;
    const int n = lat->count;
    if (open >= n) {
        return false;
    }
    std::memset(covers.found, 0, sizeof(covers.found));
    covers.steps[open][0] = CoverStep{0, -1, 0};
    covers.found[open] = 1;
    for (int i = open; i < n; ++i) {
        if (covers.found[i] == 0) {
            continue;
        }
        for (ResegCandidate* c = CandidatesFind(s, i, nullptr); c != nullptr; c = c->next) {
            int rc = RunCost(s, c);
            if (rc < 0) {
                continue;
            }
            // Doubled, plus one for a merge: of two covers that cost the
            // same, the one that merges less.
            rc = 2 * rc + (c->last > c->first && !c->own_pair ? 1 : 0);
            for (int r = 0; r < covers.found[i]; ++r) {
                CoverAdd(covers, c->last + 1,
                         CoverStep{covers.steps[i][r].cost + rc, static_cast<int16_t>(i),
                                   static_cast<uint8_t>(r)},
                         keep);
            }
        }
    }
    return covers.found[n] > 0;
}

// The path of the word's `rank`-th cheapest cover; null when that cover
// merges nothing (or there is none).
ResegPath* CoverPathBuild(Search& s, const Covers& covers, int rank) {
    ResegLattice* lat = s.lat;
    const int open = lat->start->last;
    const int n = lat->count;
    if (rank >= covers.found[n]) {
        return nullptr;
    }
    int starts[kResegMaxGlyphs + 1];
    int k = 0;
    bool merges = false;
    for (int e = n, r = rank; e > open;) {
        const CoverStep& step = covers.steps[e][r];
        starts[k++] = step.from;
        const int len = e - step.from;
        merges = merges || (len > 1 && !(len == 2 && SharesImageWithNext(lat, step.from)));
        e = step.from;
        r = step.rank;
    }
    if (!merges) {
        return nullptr;
    }
    ResegNode* node = lat->start;
    for (int r = k - 1; r >= 0; --r) {
        int first = starts[r];
        int last = (r > 0 ? starts[r - 1] : n) - 1;
        ResegNode* child = NodeNew(s);
        if (child == nullptr) {
            return nullptr;
        }
        child->first = static_cast<uint8_t>(first);
        child->last = static_cast<uint8_t>(last);
        child->parent = node;
        child->depth = static_cast<uint8_t>(node->depth + 1);
        if (last == first || (last == first + 1 && SharesImageWithNext(lat, first))) {
            child->glyph = lat->glyphs[first];
            child->own_pair = last != first;
        } else {
            ResegCandidate c{};
            c.first = child->first;
            c.last = child->last;
            GlyphRecord* m = RunMerge(lat, &c);
            if (m == nullptr) {
                return nullptr;
            }
            child->glyph = m;
            child->merged = true;
            uint8_t code2 = kNoCode;
            uint8_t code = RunClassify(s, &c, m, &code2);
            if (code != kNoCode && code2 != kNoCode) {
                child->second = GlyphSplitAfter(lat->page, m, code2);
                if (child->second == nullptr) {
                    return nullptr;
                }
            }
            if (code != kNoCode) {
                CandidateGapPenalty(lat, &c);
                // The sides of a round letter whose hairlines did not print
                // read as well as a certain merge does.
                if (ArcsKind kind = code2 == kNoCode ? RunArcsKind(lat, &c) : kArcsNone;
                    kind != kArcsNone) {
                    m->score = ArcsScore(lat, &c);
                    if (kind == kArcsZero) {
                        m->code = '0';
                    }
                }
            }
        }
        int score = child->glyph->score;
        child->highest = static_cast<uint8_t>(std::max<int>(node->highest, score));
        child->mean = SatScore(node->mean + (score - node->mean) / child->depth);
        node = child;
    }
    ResegPath* path = HeapTake<ResegPath>(lat);
    if (path != nullptr) {
        path->last_node = node;
    }
    return path;
}

void LatticeChainRestore(ResegLattice* lat) {
    for (int i = 0; i < lat->count; ++i) {
        lat->glyphs[i]->prev = i > 0 ? lat->glyphs[i - 1] : nullptr;
        lat->glyphs[i]->next = i + 1 < lat->count ? lat->glyphs[i + 1] : nullptr;
    }
    lat->word->first_glyph = lat->glyphs[0];
    lat->word->glyph_count = lat->count;
}

// A run of two glyphs a split cut apart (the left one a piece of the split)
// whose merged image reads as the same two characters (a page sample of the
// pair): the merge would change nothing of the word's reading and undo the
// cut between its letters, so the pieces stay.
bool MergeReadsAsItsPieces(const ResegLattice* lat, const ResegNode* n) {
    return n->second != nullptr && n->last == n->first + 1 && n->last < lat->count &&
           (lat->glyphs[n->first]->flags & kGlyphPieceOfSplit) != 0 &&
           ResegLetter(lat->page, n->glyph) == ResegLetter(lat->page, lat->glyphs[n->first]) &&
           ResegLetter(lat->page, n->second) == ResegLetter(lat->page, lat->glyphs[n->last]);
}

// The pieces a taken path left in place of a merge that reads as they do
// (MergeReadsAsItsPieces) score as that merged reading when it reads
// better: the pair it matched vouches for both.
void PiecesReadAsTheirMerge(ResegLattice* lat, const ResegPath* path) {
    for (ResegNode* n = path->last_node; n != nullptr && n != lat->start; n = n->parent) {
        if (!n->merged || !MergeReadsAsItsPieces(lat, n)) {
            continue;
        }
        GlyphRecord* a = lat->glyphs[n->first];
        GlyphRecord* b = lat->glyphs[n->last];
        a->score = std::min(a->score, n->glyph->score);
        b->score = std::min(b->score, n->second->score);
    }
}

// Puts the path's merged runs into the word's chain; answers their number.
int PathToWord(ResegLattice* lat, const ResegPath* path) {
    int merged = 0;
    for (ResegNode* n = path->last_node; n != nullptr && n != lat->start; n = n->parent) {
        if (!n->merged || MergeReadsAsItsPieces(lat, n)) {
            continue;
        }
        GlyphRecord* last = n->glyph;
        if (n->second != nullptr) {
            n->glyph->next = n->second;
            n->second->prev = n->glyph;
            last = n->second;
        }
        WordGlyphRunReplace(lat->word, lat->glyphs[n->first], lat->glyphs[n->last], n->glyph,
                            last);
        ++merged;
    }
    return merged;
}

bool PathLess(const ResegPath* a, const ResegPath* b) {
    return a->average < b->average || (a->average == b->average && a->rejects < b->rejects);
}

void PathInsert(ResegLattice* lat, ResegPath* path) {
    ResegPath* head = lat->paths;
    if (head == nullptr || PathLess(path, head)) {
        path->next = head;
        lat->paths = path;
        return;
    }
    ResegPath** at = &head->next;
    while (*at != nullptr && PathLess(*at, path)) {
        at = &(*at)->next;
    }
    path->next = *at;
    *at = path;
}

// Whether one of the path's merged runs that reads well holds a stem read
// as an 'i' without its dot.
bool PathJoinsStem(const ResegLattice* lat, const ResegPath* path) {
    for (const ResegNode* n = path->last_node; n != nullptr && n != lat->start; n = n->parent) {
        if (n->last == n->first || n->own_pair || n->glyph == nullptr ||
            n->glyph->score >= kConfidentMerge) {
            continue;
        }
        for (int i = n->first; i <= n->last && i < lat->count; ++i) {
            const GlyphRecord* g = lat->glyphs[i];
            if (ResegLetter(lat->page, g) == 'i' && DotlessStem(lat->word, g)) {
                return true;
            }
        }
    }
    return false;
}

bool PathVerify(Search& s, ResegPath* path, uint16_t word_flags) {
    ResegLattice* lat = s.lat;
    WordRecord* word = lat->word;
    int merged = PathToWord(lat, path);
    path->average = path->last_node->mean;
    path->highest = path->last_node->highest;
    // Each reading is judged on its own: an earlier try must not leave the
    // word's doubt cleared.
    word->flags = word_flags;
    auto* verify = static_cast<PostProcContext*>(s.ctx != nullptr ? s.ctx->post_proc : nullptr);
    // A path that joins a stem without its dot into a letter mends a letter
    // that came apart, as on a light page: a short word is tried too.
    const bool joins_stem = PathJoinsStem(lat, path);
    const bool light = lat->gap_slack > 0 || joins_stem;
    uint16_t answer =
        WordVerify(verify, lat->page, nullptr, word, light ? kVerifyTryShort : kVerifyTry);
    bool sure = answer != 0 || (word->flags & kWordSuspect) == 0;
    // The word is not written yet: a letter of broken print kept among its
    // alternates ('d' or 'l' of "and") counts as the one it reads first
    // when a stem joined, or the join would never be taken in a short word.
    const bool by_alternates = joins_stem;
    if (sure && light && word->glyph_count < kShortWordGlyphs &&
        !ShortWordPlausible(lat->page, word, by_alternates)) {
        sure = false;
    }
    if (sure && lat->highest * 3 > path->highest) {
        if (by_alternates && word->glyph_count == 2) {
            // Nothing later looks a word that short up again to settle
            // its letters: an undecided one would end as a reject ("~n"
            // of "in").
            TwoLetterReadingsSettle(lat->page, word);
        }
        PiecesReadAsTheirMerge(lat, path);
        path->accepted = static_cast<uint8_t>(1 + merged);
        path->next = lat->paths;
        lat->paths = path;
        return true;
    }
    int sum = 0;
    int n = 0;
    int rejects = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n < 2 * kResegMaxGlyphs;
         g = g->next) {
        sum += g->score;
        rejects += GlyphCode(g) == kNoCode ? 1 : 0;
        ++n;
    }
    path->average = SatScore(n > 0 ? sum / n : 255);
    path->rejects = SatScore(rejects);
    word->flags = word_flags;
    PathInsert(lat, path);
    LatticeChainRestore(lat);
    return false;
}

// Takes a path that did not verify off the lattice's list again.
void PathDrop(ResegLattice* lat, const ResegPath* path) {
    for (ResegPath** at = &lat->paths; *at != nullptr; at = &(*at)->next) {
        if (*at == path) {
            *at = path->next;
            return;
        }
    }
}

ResegNode* BranchNodeFind(ResegLattice* lat) {
    if (++lat->branches > kMaxBranches) {
        return nullptr;
    }
    const ResegPath* best_path = lat->paths;
    if (best_path == nullptr ||
        (best_path->highest < 100 && best_path->highest + 20 < lat->highest)) {
        return nullptr;
    }
    int best = 255;
    ResegNode* branch = nullptr;
    const ResegNode* examined = nullptr;
    for (const ResegPath* p = lat->paths; p != nullptr; p = p->next) {
        if (p->last_node == nullptr) {
            continue;
        }
        for (ResegNode* n = p->last_node->parent; n != nullptr && n != lat->start;
             n = n->parent) {
            const ResegCandidate* c = n->parent != nullptr ? n->parent->candidates : nullptr;
            if (c != nullptr && c->glyph->score < 200) {
                int d = c->glyph->score - n->glyph->score;
                if (d < best) {
                    branch = n->parent;
                    best = d;
                    if (examined != nullptr && examined->glyph != nullptr &&
                        examined->glyph->score > 200) {
                        best /= 2;
                    }
                }
            }
            examined = n;
        }
    }
    return branch;
}

bool PriorReadingKept(const ResegLattice* lat, const ResegPath* best, uint8_t word_rejects) {
    if (best->highest > lat->highest) {
        return true;
    }
    if (best->highest == kNoCode && lat->highest == kNoCode && best->rejects >= word_rejects) {
        return true;
    }
    return lat->average < best->average;
}

void LatticeGlyphsFree(Search& s) {
    ResegLattice* lat = s.lat;
    for (int i = 0; i < s.node_count; ++i) {
        ResegNode* n = s.all_nodes[i];
        if (n->merged && !WordHasGlyph(lat->word, n->glyph)) {
            MergedFree(lat->page, n->glyph, n->second);
        }
        for (ResegCandidate* c = n->candidates; c != nullptr; c = c->next) {
            CandidateDrop(s, c);
        }
        n->candidates = nullptr;
    }
}

// A glyph's score as a word's mean counts it: a full stop, which reads
// well from almost any speck, counts double.
int LatticeScore(const REPage* page, const GlyphRecord* g) {
    return ResegLetter(page, g) == '.' ? std::min(g->score * 2, 255) : g->score;
}

// The mean score of the word's glyphs as they now stand, as the lattice's
// average is counted.
uint8_t WordMeanScore(const ResegLattice* lat) {
    int sum = 0;
    int n = 0;
    for (const GlyphRecord* g = lat->word->first_glyph; g != nullptr && n < 2 * kResegMaxGlyphs;
         g = g->next) {
        sum += LatticeScore(lat->page, g);
        ++n;
    }
    return SatScore(n > 0 ? sum / n : 255);
}

bool LatticeBuild(ResegLattice* lat, WordRecord* word, int count) {
    void* mem = nullptr;
    if (MemHeapAlloc(lat->heap, static_cast<uint32_t>(count * sizeof(GlyphRecord*)), &mem) != 0 ||
        mem == nullptr) {
        return false;
    }
    lat->glyphs = static_cast<GlyphRecord**>(mem);
    mem = nullptr;
    if (MemHeapAlloc(lat->heap, static_cast<uint32_t>(count), &mem) != 0 || mem == nullptr) {
        return false;
    }
    lat->marks = static_cast<uint8_t*>(mem);
    int sum = 0;
    int highest = 0;
    int rejects = 0;
    int i = 0;
    for (GlyphRecord* g = word->first_glyph; g != nullptr && i < count; g = g->next, ++i) {
        lat->glyphs[i] = g;
        int score = LatticeScore(lat->page, g);
        sum += score;
        highest = std::max(highest, score);
        rejects += GlyphCode(g) == kNoCode ? 1 : 0;
    }
    lat->count = static_cast<uint8_t>(count);
    lat->average = SatScore(sum / count);
    lat->highest = static_cast<uint8_t>(highest);
    lat->rejects = static_cast<uint8_t>(rejects);
    lat->middle = static_cast<uint16_t>((word->high_size + word->low_size) / 2);
    return true;
}

// A mark stays only where the glyph is read well and is a letter that a
// dictionary can vouch for; an open position opens its neighbours too. An
// 'i' vouches for itself only with its dot: a stem no taller than the small
// letters is the first stroke of a broken 'm' or 'n' as often ("inade" of
// "made", where the prefix "in" would keep the pieces apart).
int PositionsUnconfirm(ResegLattice* lat) {
    for (int i = 0; i < lat->count; ++i) {
        const GlyphRecord* g = lat->glyphs[i];
        uint8_t letter = ResegLetter(lat->page, g);
        if (lat->marks[i] != 0 &&
            ((lat->marks[i] == 4 && g->score > 144) || letter == kNoCode || IsMark(letter) ||
             (IsBar(letter) && (letter != 'i' || DotlessStem(lat->word, g))))) {
            lat->marks[i] = 0;
        }
        if (lat->marks[i] == 0) {
            if (i > 0) {
                lat->marks[i - 1] = 0;
            }
            if (i + 1 < lat->count) {
                lat->marks[i + 1] = 0;
            }
        }
    }
    for (int i = 0; i < lat->count; ++i) {
        if (lat->marks[i] == 0) {
            return i;
        }
    }
    return lat->count;
}

int WordGlyphsCount(const WordRecord* word) {
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (++n > kResegMaxGlyphs) {
            break;
        }
    }
    return n;
}

uint16_t WordResegmentIn(Search& s, WordRecord* word) {
    ResegLattice* lat = s.lat;
    REPage* page = lat->page;
    int open = PositionsUnconfirm(lat);
    ResegNode* start = NodeNew(s);
    if (start == nullptr) {
        return 0;
    }
    start->first = start->last = static_cast<uint8_t>(std::min(open, kResegMaxGlyphs - 1));
    lat->start = start;
    NodeCandidatesClassify(s, start, CandidatesFind(s, open, nullptr));
    uint16_t word_flags = word->flags;
    ResegNode* from = start;
    // On a light page a letter's pieces may read cheaper apart than joined
    // ("tlmt" for "that"): the next cheapest covers that merge are tried
    // too, and one of them is taken only when it reads as a word.
    const int tries = lat->gap_slack > 0 ? kCoverTries : 1;
    Covers covers;
    if (CoversFind(s, covers, tries)) {
        for (int rank = 0; rank < tries && from != nullptr; ++rank) {
            ResegPath* path = CoverPathBuild(s, covers, rank);
            if (path == nullptr) {
                continue;
            }
            if (PathVerify(s, path, word_flags)) {
                from = nullptr;
            } else if (rank > 0) {
                PathDrop(lat, path);
            }
        }
    }
    while (from != nullptr) {
        ResegPath* path = HeapTake<ResegPath>(lat);
        if (path == nullptr) {
            break;
        }
        ResegNode* node = from;
        while (ResegNode* child = NodeExtend(s, node)) {
            node = child;
        }
        path->last_node = node;
        if (PathVerify(s, path, word_flags)) {
            break;
        }
        from = BranchNodeFind(lat);
    }
    ResegPath* best = lat->paths;
    if (best == nullptr) {
        return 0;
    }
    auto* verify = static_cast<PostProcContext*>(s.ctx != nullptr ? s.ctx->post_proc : nullptr);
    uint16_t merged = 0;
    // A word that read as a word takes only a reading that does too, joins
    // pieces and reads them better than the pieces read.
    const bool settled = (word_flags & (kWordSuspect | kWordVerified2)) == 0;
    if (settled && (best->accepted <= 1 || WordMeanScore(lat) >= lat->average)) {
        if (best->accepted != 0) {
            LatticeChainRestore(lat);
        }
        word->flags = word_flags;
        return 0;
    }
    if (best->accepted != 0) {
        merged = static_cast<uint16_t>(best->accepted - 1);
    } else if (PriorReadingKept(lat, best, lat->rejects)) {
        return 0;
    } else {
        merged = static_cast<uint16_t>(PathToWord(lat, best));
    }
    for (ResegNode* n = best->last_node; n != nullptr; n = n->parent) {
        n->used = 1;
    }
    WordBoundsUpdate(word);
    WordVerify(verify, page, nullptr, word, kVerifyWrite);
    if (best->accepted != 0) {
        word->flags = static_cast<uint16_t>(word->flags & ~kWordSuspect);
    }
    WordBoundsUpdate(word);
    return merged;
}

}  // namespace

bool MarkEndsRaisedSign(const REPage* page, const GlyphRecord* before, const GlyphRecord* mark) {
    const uint8_t m = ResegLetter(page, mark);
    const uint8_t raised = ResegLetter(page, before);
    const int lift = mark->rect.top - before->rect.bottom;
    // A sign read as a letter or digit (the asterisk of a face the fonts
    // never saw) must stand a whole mark's height above it: the break in a
    // letter is narrower. A comma so far down may have read as a quote: it
    // is taller than wide, where a ring of a worn sign is round.
    const int needed = CodeIsAlnum(raised) ? GlyphHeight(mark) : (GlyphHeight(mark) + 1) / 2;
    const bool comma_quote =
        m == '\'' && !CodeIsAlnum(raised) && 3 * GlyphWidth(mark) <= 2 * GlyphHeight(mark);
    return (m == '.' || m == ',' || comma_quote) && lift > 1 && lift >= needed &&
           before->rect.right <= mark->rect.left && GlyphWidth(mark) <= GlyphWidth(before) &&
           GlyphHeight(mark) <= GlyphHeight(before) && raised != '.' && raised != ',';
}

bool DotlessStem(const WordRecord* word, const GlyphRecord* glyph) {
    if (word == nullptr || glyph == nullptr || word->low_size == 0 ||
        word->high_size <= word->low_size) {
        return false;
    }
    // The small letters' height: the word's, or its lowest letter of that
    // height where the word's measure ran high (a word of tall letters).
    int low = word->low_size;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCode(g);
        if (c != 0 && c < 0x80 && std::strchr("acemnorsuvwxz", c) != nullptr) {
            low = std::min(low, GlyphHeight(g));
        }
    }
    return GlyphHeight(glyph) * 5 < low * 6;
}

uint8_t ResegLetter(const REPage* page, const GlyphRecord* glyph) {
    uint8_t code = GlyphCode(glyph);
    if (code == kCodeSeeAlternates && page != nullptr && page->alt_pool != nullptr) {
        return GlyphAltCode(page->alt_pool, glyph);
    }
    return code;
}

uint16_t WordResegment(REPage* page, WordRecord* word, uint8_t gap_slack) {
    if (page == nullptr || word == nullptr) {
        return 0;
    }
    int count = WordGlyphsCount(word);
    if (count < 2 || count > kResegMaxGlyphs) {
        return 0;
    }
    MemHeapId heap = 0;
    if (MemHeapCreate(kHeapZeroFill, kWordHeapFirst, kWordHeapGrow, &heap) != kOk) {
        return 0;
    }
    ResegLattice lattice{};
    lattice.heap = heap;
    lattice.page = page;
    lattice.word = word;
    lattice.gap_slack = gap_slack;
    uint16_t merged = 0;
    if (LatticeBuild(&lattice, word, count)) {
        DictionaryMarksRead(page, word, lattice.marks, count);
        Search s;
        s.lat = &lattice;
        void* readings = nullptr;
        if (MemHeapAlloc(heap, static_cast<uint32_t>(count * sizeof(RunReading*)), &readings) ==
                kOk &&
            readings != nullptr) {
            std::memset(readings, 0, count * sizeof(RunReading*));
            s.readings = static_cast<RunReading**>(readings);
        }
        s.ctx = RecognizerContextGet();
        s.classify_budget = std::min(kClassifyPerGlyph * count + kClassifyBase, kClassifyMax);
        merged = WordResegmentIn(s, word);
        LatticeGlyphsFree(s);
    }
    MemHeapDestroy(heap);
    return merged;
}

void MergeCodeCountAdd(uint8_t* counts, uint8_t code) {
    if (counts != nullptr && counts[code] < UINT8_MAX) {
        ++counts[code];
    }
}

void WordResegmentReset(RecognitionContext* ctx) {
    CounterTableFree(ctx);
    if (ctx != nullptr) {
        ctx->reseg_page = nullptr;
        ctx->reseg_block = nullptr;
        ctx->reseg_line = nullptr;
    }
}

namespace {

// The page's words of two or more glyphs: how many, how many of them are
// doubtful, their glyphs and how many of those are narrow pieces; with
// `gaps` (kGapSlackMax + 2 counters) also the gaps between neighbouring
// glyphs, the last counter for every wider gap.
struct PiecesTally {
    int words = 0;
    int doubtful = 0;
    int glyphs = 0;
    int narrow = 0;
    int gap_count = 0;
};

PiecesTally PiecesTallyOf(const REPage* page, int* gaps) {
    PiecesTally t;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if (w->glyph_count < 2) {
                    continue;
                }
                ++t.words;
                t.doubtful += (w->flags & kWordSuspect) != 0 ? 1 : 0;
                int n = 0;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr && n < kResegMaxGlyphs;
                     g = g->next, ++n) {
                    ++t.glyphs;
                    // A stem left of a letter whose hairlines are gone;
                    // points, commas and quotes are narrow but short.
                    const bool stem =
                        GlyphWidth(g) * 4 < w->high_size && GlyphHeight(g) * 2 >= w->high_size;
                    t.narrow += stem ? 1 : 0;
                    if (g->next != nullptr && gaps != nullptr) {
                        ++gaps[std::clamp(g->next->rect.left - g->rect.right, 0, kGapSlackMax + 1)];
                        ++t.gap_count;
                    }
                }
            }
        }
    }
    return t;
}

bool ManyNarrowPieces(const PiecesTally& t) {
    return t.narrow * 10 > t.glyphs;
}

}  // namespace

uint8_t PageGapSlack(const REPage* page, bool thickened) {
    if (page == nullptr) {
        return 0;
    }
    int gaps[kGapSlackMax + 2] = {};
    const PiecesTally t = PiecesTallyOf(page, gaps);
    const bool light =
        thickened ? ManyNarrowPieces(t) : t.doubtful * 2 > t.words && t.narrow * 5 > t.glyphs;
    if (!light || t.gap_count == 0) {
        return 0;
    }
    int median = 0;
    for (int seen = gaps[0]; 2 * seen < t.gap_count; seen += gaps[++median]) {
    }
    return static_cast<uint8_t>(std::min(median, kGapSlackMax));
}

bool PageLettersInPieces(const REPage* page) {
    return page != nullptr && ManyNarrowPieces(PiecesTallyOf(page, nullptr));
}

int GapBeyondSlack(const GlyphRecord* a, const GlyphRecord* b, int slack) {
    const int gap = b->rect.left - a->rect.right;
    return gap > 0 ? std::max(0, gap - slack) : gap;
}

void WordResegmentThickenedSet(bool thickened) {
    g_thickened_read = thickened;
}

bool WordResegmentThickened() {
    return g_thickened_read;
}

bool WordHoldsDotlessStem(const REPage* page, const WordRecord* word) {
    if (word == nullptr) {
        return false;
    }
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n < kResegMaxGlyphs;
         g = g->next, ++n) {
        if (ResegLetter(page, g) == 'i' && DotlessStem(word, g)) {
            return true;
        }
    }
    return false;
}

bool WordHoldsCapitalStemInside(const REPage* page, const WordRecord* word) {
    if (word == nullptr) {
        return false;
    }
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n < kResegMaxGlyphs;
         g = g->next, ++n) {
        if (ResegLetter(page, g) == 'I' &&
            ((g->prev != nullptr && CodeIsLower(ResegLetter(page, g->prev))) ||
             (g->next != nullptr && CodeIsLower(ResegLetter(page, g->next))))) {
            return true;
        }
    }
    return false;
}

namespace {

// Whether two neighbouring glyphs of the word are the pieces of a bowl whose
// hairlines did not print (OpenBowlPieces): the word may pass as a word so
// ("anti" of a broken "and").
bool WordHoldsOpenBowl(const REPage* page, const WordRecord* word) {
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph;
         g != nullptr && g->next != nullptr && n < kResegMaxGlyphs; g = g->next, ++n) {
        if (OpenBowlPieces(page, word, g, g->next)) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint16_t WordResegmentPass(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (page == nullptr || ctx == nullptr) {
        return 0;
    }
    if (ctx->reseg_page != page) {
        WordResegmentReset(ctx);
        ctx->reseg_page = page;
        ctx->reseg_block = page->first_block;
        ctx->reseg_line = page->first_block != nullptr ? page->first_block->first_line : nullptr;
        CounterTableMake(ctx);
        GapSlackSet(ctx, PageGapSlack(page, g_thickened_read));
    }
    auto* block = static_cast<REBlock*>(ctx->reseg_block);
    auto* line = static_cast<RELine*>(ctx->reseg_line);
    int lines = 0;
    while (block != nullptr) {
        while (line != nullptr) {
            if (lines == kLinesPerCall) {
                ctx->reseg_block = block;
                ctx->reseg_line = line;
                return 1;
            }
            const uint8_t slack = GapSlackGet(ctx);
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                // On a light page a word may read as a word from pieces
                // ("tire" for "the"): every word is looked at. So is a word
                // that holds a stem read as an 'i' without its dot ("arid"
                // of a broken "and") or as a capital I among small letters
                // ("tIre" of a broken "the"), or the two sides of an open
                // bowl ("anti" of a broken "and").
                if ((w->flags & (kWordNoReread | kWordDottedLeader)) == 0 &&
                    ((w->flags & (kWordSuspect | kWordVerified2)) != 0 || slack > 0 ||
                     WordHoldsDotlessStem(page, w) || WordHoldsCapitalStemInside(page, w) ||
                     WordHoldsOpenBowl(page, w)) &&
                    w->glyph_count > 1) {
                    uint16_t merged = WordResegment(page, w, slack);
                    ctx->merge_count = static_cast<uint16_t>(
                        std::min<uint32_t>(uint32_t{ctx->merge_count} + merged, UINT16_MAX));
                }
            }
            line = line->next;
            ++lines;
        }
        block = block->next;
        line = block != nullptr ? block->first_line : nullptr;
    }
    if (CounterTable(ctx) != nullptr) {
        if (uint16_t set = PageRepairFlags(PageMergeCountsOf(ctx)); set != 0) {
            uint16_t repairs = PageRepairPass(page, set);
            ctx->merge_count = static_cast<uint16_t>(
                std::min<uint32_t>(uint32_t{ctx->merge_count} + repairs, UINT16_MAX));
        }
    }
    // A relabelled 'v' merges nothing: the page's merge count stays.
    TaillessYPass(page);
    RoundLetterPass(page);
    LightPrintPass(page, GapSlackGet(ctx) > 0);
    WordResegmentReset(ctx);
    return 0;
}

}  // namespace qel
