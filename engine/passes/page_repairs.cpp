// Page repairs of broken y, w, f, T and round letters (see page_repairs.h). A repair makes a
// merged glyph of the pieces (its links are the outer neighbours of what it
// covers, it is not in the word yet); the word then tries the merged reading
// in a copy and takes the merged glyph only when word verification (or one of
// three two-letter words) accepts it.
#include "passes/page_repairs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_geometry.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/word_verify_entry.h"
#include "passes/image_agreement.h"
#include "passes/seg_run_together.h"
#include "passes/word_reseg.h"

namespace qel {
namespace {

PageRepairObserver g_repair_observer = nullptr;

constexpr int kTopCodes = 3;
constexpr int kYPairCountMin = 5;      // y and v merges together above this
constexpr int kWTopCountMin = 3;       // w among the top codes above this
constexpr int kAllRepairsMerges = 64;  // merges above this may call for all four
constexpr int kManyMerges = 65;
constexpr int kSomeMerges = 10;
constexpr int kCountFew = 2;
constexpr int kCountMany = 10;
constexpr uint16_t kYPieceGlyphsMax = 7;  // words shorter than this may end in a y's tail
constexpr uint8_t kDoubtfulFrom = 48;     // a piece read at least this badly may be repaired
constexpr uint8_t kDoubtfulVFrom = 32;
constexpr uint8_t kPoorX = 76;
constexpr uint8_t kPoorThree = 97;
constexpr uint8_t kPoorCover = 96;
constexpr int kScoresSayPieces = 32;    // two scores adding up to this ...
constexpr int kOneScoreSaysPiece = 24;  // ... with one of them this bad
constexpr int16_t kVerifyWrite = 3;
constexpr int kWalkLimit = 4096;

struct RepairWork {
    REPage* page;
    WordRecord* word;
    int size;  // the word's high size
};

uint8_t Letter(const REPage* page, const GlyphRecord* g) {
    return ResegLetter(page, g);
}
bool Mark(uint8_t c) {
    return CharShapeHas(c, kShapeSmallMark);
}
bool MarkOrDash(uint8_t c) {
    return CharShapeHas(c, kShapeMarkOrDash);
}
bool Bar(uint8_t c) {
    return CharShapeHas(c, kShapeVerticalBar);
}
bool OnBaseline(uint8_t c) {
    return CharShapeHas(c, kShapeGroupB);
}
bool RejectOrMarkOrDash(uint8_t c) {
    return c == kCodeReject || MarkOrDash(c);
}

// The glyph and its next glyph are close enough to be one letter: pieces
// that read well on their own must be a bar or share an image; the two fit a
// box at most twice as wide as they are tall; the gap between them is at most
// a fifth of the word's height.
bool PairClose(const RepairWork& w, const GlyphRecord* g) {
    const GlyphRecord* n = g->next;
    if (n == nullptr) {
        return false;
    }
    const int gs = g->score;
    const int ns = n->score;
    const bool read_poorly = gs + ns >= kScoresSayPieces && std::max(gs, ns) >= kOneScoreSaysPiece;
    if (!read_poorly && !Bar(Letter(w.page, g)) && n->bitmap != g->bitmap) {
        return false;
    }
    const int tall = std::max(GlyphHeight(g), GlyphHeight(n));
    if (n->rect.right - g->rect.left > 2 * tall) {
        return false;
    }
    return n->rect.left - g->rect.right <= w.size / 5;
}

// A left neighbour overlaps the glyph's rows: the glyph is asked first, since
// the box test does not count a box that ends inside the other's right edge.
bool LeftOverlaps(const GlyphRecord* left, const GlyphRecord* g) {
    return BoxesOverlapVertically(g, left);
}

GlyphRecord* Merge(const RepairWork& w, GlyphRecord* first, GlyphRecord* last, uint8_t code) {
    GlyphRecord* m = GlyphsMerge(w.page, first, last);
    if (m == nullptr) {
        return nullptr;
    }
    m->prev = first->prev;
    m->next = last->next;
    m->code = code;
    m->font_id = first->font_id;
    return m;
}

GlyphRecord* YFromXMark(const RepairWork& w, GlyphRecord* g) {
    if (g->score < kDoubtfulFrom) {
        return nullptr;
    }
    GlyphRecord* p = g->prev;
    if (p != nullptr && MarkOrDash(Letter(w.page, p))) {
        return BoxBelowOverlapping(p, g) ? Merge(w, p, g, 'y') : nullptr;
    }
    GlyphRecord* n = g->next;
    if (n != nullptr && MarkOrDash(Letter(w.page, n)) && BoxRightDescending(n, g) &&
        PairClose(w, g)) {
        return Merge(w, g, n, 'y');
    }
    return nullptr;
}

GlyphRecord* YFrom3Mark(const RepairWork& w, GlyphRecord* g) {
    GlyphRecord* n = g->next;
    GlyphRecord* p = g->prev;
    if (g->score < kDoubtfulFrom || n == nullptr || p == nullptr) {
        return nullptr;
    }
    if (!Mark(Letter(w.page, n)) || !OnBaseline(Letter(w.page, p))) {
        return nullptr;
    }
    if (g->rect.bottom - p->rect.bottom < GlyphHeight(g) / 4) {
        return nullptr;
    }
    if (!LeftNeighbourDescends(n, g) || !PairClose(w, g)) {
        return nullptr;
    }
    return Merge(w, g, n, 'y');
}

// A copy of the glyph read as 'y' (a 'v' whose tail broke off). The copy
// needs a bitmap of its own; when none can be had there is none.
GlyphRecord* YCopyOf(const RepairWork& w, GlyphRecord* g) {
    GlyphRecord* copy = GlyphsMerge(w.page, g, g);
    if (copy == nullptr) {
        return nullptr;
    }
    uint8_t* bitmap = copy->bitmap;
    const uint8_t bytes = copy->bytes_per_row;
    *copy = *g;
    copy->bitmap = bitmap;
    copy->bytes_per_row = bytes;
    copy->alt_offset = 0;
    copy->code = 'y';
    return copy;
}

// A final 'v' after a letter that a 'y' often follows: the 'v' is a 'y' whose
// tail broke off too faintly to be kept.
GlyphRecord* YFromFinalV(const RepairWork& w, GlyphRecord* g) {
    GlyphRecord* p = g->prev;
    if (g->next != nullptr || p == nullptr) {
        return nullptr;
    }
    const uint8_t pl = Letter(w.page, p);
    const bool after =
        pl == 'r' || pl == 't' || Bar(pl) || ((pl == 'b' || pl == 'B') && p->prev == nullptr);
    if (!after) {
        return nullptr;
    }
    return YCopyOf(w, g);
}

GlyphRecord* RepairY(const RepairWork& w, GlyphRecord* g, uint8_t letter) {
    if (letter == 'x') {
        return YFromXMark(w, g);
    }
    if (letter == '3' || letter == '>') {
        return YFrom3Mark(w, g);
    }
    if (letter == 'v' || letter == 'V') {
        return YFromFinalV(w, g);
    }
    return nullptr;
}

// A 'v' or 'x' and a left neighbour that may be the rest of a 'w'.
bool LeftPieceJoins(const RepairWork& w, GlyphRecord* p, GlyphRecord* g) {
    return LeftOverlaps(p, g) && (p->prev == nullptr || g->next == nullptr) && PairClose(w, p);
}

GlyphRecord* WFromV(const RepairWork& w, GlyphRecord* g) {
    if (g->score < kDoubtfulVFrom) {
        return nullptr;
    }
    GlyphRecord* n = g->next;
    if (n != nullptr) {
        const uint8_t nl = Letter(w.page, n);
        if (nl == kCodeReject && (n->next == nullptr || g->prev == nullptr) &&
            BoxesOverlapVertically(n, g) && PairClose(w, g)) {
            return Merge(w, g, n, 'w');
        }
        GlyphRecord* nn = n->next;
        if (MarkOrDash(nl) && nn != nullptr && !(g->prev != nullptr && nn->next != nullptr) &&
            RejectOrMarkOrDash(Letter(w.page, nn)) && BoxesOverlapVertically(n, g) &&
            BoxesOverlapVertically(nn, g) && PairClose(w, g) && PairClose(w, n)) {
            return Merge(w, g, nn, 'w');
        }
    }
    GlyphRecord* p = g->prev;
    if (p == nullptr) {
        return nullptr;
    }
    const uint8_t pl = Letter(w.page, p);
    if ((pl == kCodeReject || pl == 'X' || pl == 'x') && LeftPieceJoins(w, p, g)) {
        return Merge(w, p, g, 'w');
    }
    GlyphRecord* pp = p->prev;
    if (MarkOrDash(pl) && pp != nullptr && !(g->next != nullptr && pp->prev != nullptr) &&
        RejectOrMarkOrDash(Letter(w.page, pp)) && LeftOverlaps(pp, g) && LeftOverlaps(p, g) &&
        PairClose(w, pp) && PairClose(w, p)) {
        return Merge(w, pp, g, 'w');
    }
    return nullptr;
}

GlyphRecord* WFromXReject(const RepairWork& w, GlyphRecord* g) {
    GlyphRecord* n = g->next;
    if (g->score < kDoubtfulFrom || n == nullptr || Letter(w.page, n) != kCodeReject) {
        return nullptr;
    }
    if ((n->next == nullptr || g->prev == nullptr) && BoxesOverlapVertically(n, g) &&
        PairClose(w, g)) {
        return Merge(w, g, n, 'w');
    }
    return nullptr;
}

GlyphRecord* RepairW(const RepairWork& w, GlyphRecord* g, uint8_t letter) {
    if (letter == 'v' || letter == 'V') {
        return WFromV(w, g);
    }
    if (letter == 'x') {
        return WFromXReject(w, g);
    }
    return nullptr;
}

// A stem read as 'r', 't' or a bar with its hook beside its top.
GlyphRecord* RepairF(const RepairWork& w, GlyphRecord* g, uint8_t letter) {
    if (!(letter == 'r' || letter == 't' || Bar(letter)) || g->score < kDoubtfulFrom) {
        return nullptr;
    }
    GlyphRecord* n = g->next;
    if (n == nullptr || !LeftNeighbourDescends(n, g) || !PairClose(w, g) ||
        !RejectOrMarkOrDash(Letter(w.page, n))) {
        return nullptr;
    }
    return Merge(w, g, n, 'f');
}

// A stem as tall as the word's capitals and at most half as wide as tall
// (a stem that kept one arm of its bar is still narrow).
bool TallStem(int size, const GlyphRecord* g, uint8_t letter) {
    const int tall = GlyphHeight(g);
    return !RejectOrMarkOrDash(letter) && 4 * tall >= 3 * size && 2 * GlyphWidth(g) <= tall;
}

// A piece of a T's bar broken off its stem: flat (no taller than wide), its
// top level with the stem's, all of it in the stem's upper third, and a gap
// of at most a third of the stem's height to it. Read on its own it is a
// quote or a dash; an opening quote is taller than wide.
bool BarPiece(const GlyphRecord* piece, const GlyphRecord* stem, int gap) {
    const int tall = GlyphHeight(stem);
    return GlyphHeight(piece) <= GlyphWidth(piece) &&
           8 * std::abs(piece->rect.top - stem->rect.top) <= tall &&
           3 * (piece->rect.bottom - stem->rect.top) <= tall && gap >= 0 && 3 * gap <= tall;
}

// The left arm of a 'T', read as a mark, apart from a stem that reads as
// anything but a mark.
bool LeftArmApart(int size, const GlyphRecord* p, uint8_t pl, const GlyphRecord* g, uint8_t gl) {
    return MarkOrDash(pl) && TallStem(size, g, gl) && BarPiece(p, g, g->rect.left - p->rect.right);
}

// The arms of a 'T' at the start of a word, apart from its stem.
GlyphRecord* RepairT(const RepairWork& w, GlyphRecord* g, uint8_t letter) {
    GlyphRecord* p = g->prev;
    if (p == nullptr || p->prev != nullptr) {
        return nullptr;
    }
    const uint8_t pl = Letter(w.page, p);
    if (letter == 'F') {
        if (MarkOrDash(pl) && RightNeighbourDescends(p, g) && PairClose(w, p)) {
            return Merge(w, p, g, 'T');
        }
        return nullptr;
    }
    GlyphRecord* n = g->next;
    if (Bar(letter) && n != nullptr && RejectOrMarkOrDash(pl) &&
        RejectOrMarkOrDash(Letter(w.page, n)) && RightNeighbourDescends(p, g) &&
        LeftNeighbourDescends(n, g) && PairClose(w, p) && PairClose(w, g)) {
        return Merge(w, p, n, 'T');
    }
    // The left arm broke off (the right one may have too) and reads as a
    // mark: "'[he", "'!he", "'T`he".
    if (LeftArmApart(w.size, p, pl, g, letter)) {
        const bool right_arm = n != nullptr && MarkOrDash(Letter(w.page, n)) &&
                               BarPiece(n, g, n->rect.left - g->rect.right);
        // A stem read as 'T' on its own keeps its reading unless its other
        // arm is off too.
        if (letter == 'T' && !right_arm) {
            return nullptr;
        }
        return Merge(w, p, right_arm ? n : g, 'T');
    }
    return nullptr;
}

// The glyphs of the word that the merged glyph covers.
void CoveredRun(WordRecord* word, const GlyphRecord* m, GlyphRecord** first, GlyphRecord** last) {
    *first = m->prev != nullptr ? m->prev->next : word->first_glyph;
    if (m->next != nullptr) {
        *last = m->next->prev;
        return;
    }
    GlyphRecord* g = *first;
    for (int i = 0; g != nullptr && g->next != nullptr && i < kWalkLimit; ++i) {
        g = g->next;
    }
    *last = g;
}

// "by", "of" and "we": words too short for the dictionary to judge.
bool TwoLetterWordTaken(const RepairWork& w, const GlyphRecord* m, const GlyphRecord* first,
                        const GlyphRecord* last) {
    const GlyphRecord* p = m->prev;
    const GlyphRecord* n = m->next;
    const uint8_t code = GlyphCode(m);
    if (code == 'y' && n == nullptr && p != nullptr && p->prev == nullptr &&
        Letter(w.page, p) == 'b') {
        for (const GlyphRecord* g = first; g != nullptr; g = g->next) {
            if (g->score > kPoorCover) {
                return true;
            }
            if (g == last) {
                break;
            }
        }
        return false;
    }
    if (code == 'f' && n == nullptr && p != nullptr && p->prev == nullptr) {
        return CharShapeHas(Letter(w.page, p), kShapeRound);
    }
    return code == 'w' && p == nullptr && n != nullptr && n->next == nullptr &&
           Letter(w.page, n) == 'e';
}

// The merged glyph takes the place of the run it covers. The run's glyphs
// are only unlinked: the page's glyph samples may still name them.
void MergedGlyphLink(WordRecord* word, GlyphRecord* m, GlyphRecord* first, GlyphRecord* last) {
    WordGlyphRunReplace(word, first, last, m, m);
    first->prev = nullptr;
    last->next = nullptr;
    WordBoundsUpdate(word);
}

bool RepairAccept(const RepairWork& w, GlyphRecord* m) {
    GlyphRecord* first = nullptr;
    GlyphRecord* last = nullptr;
    CoveredRun(w.word, m, &first, &last);
    if (first == nullptr || last == nullptr) {
        GlyphRecordFree(w.page, m);
        return false;
    }
    const uint16_t flags = w.word->flags;
    bool accepted = WordTakesReading(w.page, w.word, m, GlyphCode(m), first, last);
    if (!accepted) {
        w.word->flags = flags;
        accepted = TwoLetterWordTaken(w, m, first, last);
    }
    if (!accepted) {
        // Never linked anywhere: nothing can name it.
        GlyphRecordFree(w.page, m);
        return false;
    }
    MergedGlyphLink(w.word, m, first, last);
    return true;
}

bool StartsOneImage(const GlyphRecord* g) {
    return (g->flags & kGlyphContinues) != 0 && (g->flags & kGlyphPieceOfSplit) == 0;
}

// The last glyph of the one-image group that g starts.
GlyphRecord* OneImageEnd(GlyphRecord* g) {
    GlyphRecord* h = g->next;
    for (int i = 0; h != nullptr && i < kWalkLimit; ++i, h = h->next) {
        const bool ends_here =
            h->next == nullptr || h->prev == nullptr || h->prev->bitmap != h->next->bitmap;
        if (!StartsOneImage(h) && ends_here) {
            return h;
        }
    }
    return h;
}

}  // namespace

bool WordTakesReading(REPage* page, WordRecord* word, const GlyphRecord* model, uint8_t code,
                      GlyphRecord* first, GlyphRecord* last) {
    if (page == nullptr || word == nullptr || model == nullptr || first == nullptr ||
        last == nullptr) {
        return false;
    }
    WorkBlock block(static_cast<uint32_t>(kChainFromCodesMax * sizeof(GlyphRecord)));
    if (!block.ok()) {
        return false;
    }
    auto* copy = block.as<GlyphRecord>();
    const uint8_t codes[2] = {code, 0};
    GlyphChainFromCodes(copy, model, codes);
    return WordTakesRun(page, word, copy, copy, first, last);
}

bool WordTakesRun(REPage* page, WordRecord* word, GlyphRecord* new_first, GlyphRecord* new_last,
                  GlyphRecord* first, GlyphRecord* last) {
    if (page == nullptr || word == nullptr || new_first == nullptr || new_last == nullptr ||
        first == nullptr || last == nullptr) {
        return false;
    }
    GlyphRecord* before = first->prev;
    GlyphRecord* after = last->next;
    const uint16_t count = word->glyph_count;
    WordGlyphRunReplace(word, first, last, new_first, new_last);
    RecognitionContext* ctx = RecognizerContextGet();
    auto* verify = static_cast<PostProcContext*>(ctx != nullptr ? ctx->post_proc : nullptr);
    const uint16_t answer = WordVerify(verify, page, nullptr, word, kVerifyWrite);
    const bool accepted = answer != 0 || (word->flags & kWordSuspect) == 0;
    GlyphRunRelink(word, before, after, first, last);
    word->glyph_count = count;
    return accepted;
}

PageMergeCounts PageMergeCountsOf(const RecognitionContext* ctx) {
    PageMergeCounts c;
    if (ctx == nullptr) {
        return c;
    }
    c.codes = reinterpret_cast<const uint8_t*>(ctx->merge_code_counts);
    c.checked_non_rejects = ctx->checked_non_rejects;
    c.merges = ctx->merge_count;
    c.split_glyphs = ctx->split_glyph_count;
    c.other_font_glyphs = ctx->other_font_glyphs;
    return c;
}

uint16_t PageRepairFlags(const PageMergeCounts& counts) {
    if (counts.codes == nullptr) {
        return 0;
    }
    // The three codes merged most often; ties keep the lower code.
    int code[kTopCodes] = {-1, -1, -1};
    int count[kTopCodes] = {0, 0, 0};
    for (int c = 0; c < 256; ++c) {
        const int k = counts.codes[c];
        for (int i = 0; i < kTopCodes; ++i) {
            if (k > count[i]) {
                for (int j = kTopCodes - 1; j > i; --j) {
                    code[j] = code[j - 1];
                    count[j] = count[j - 1];
                }
                code[i] = c;
                count[i] = k;
                break;
            }
        }
    }
    uint16_t set = 0;
    constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pair : kPairs) {
        const int a = code[pair[0]];
        const int b = code[pair[1]];
        if ((a == 'y' && b == 'v') || (a == 'v' && b == 'y')) {
            if (count[pair[0]] + count[pair[1]] > kYPairCountMin) {
                set |= kRepairY;
            }
            break;
        }
    }
    for (int i = 0; i < kTopCodes; ++i) {
        if (code[i] == 'w' && count[i] > kWTopCountMin) {
            set |= kRepairW;
        }
    }
    // Products of 16-bit counters, taken wide.
    const int32_t g = counts.checked_non_rejects;
    const int32_t m = counts.merges;
    const int32_t j = counts.split_glyphs;
    const int32_t k = counts.other_font_glyphs;
    if (3 * k > g && 15 * m > g && m > kAllRepairsMerges) {
        return kRepairAll;
    }
    const uint8_t* n = counts.codes;
    if ((m > kSomeMerges && j < m) || m >= kManyMerges) {
        set |= n[uint8_t{'y'}] > kCountFew ? kRepairY : 0;
        set |= n[uint8_t{'w'}] > kCountFew ? kRepairW : 0;
        set |= n[uint8_t{'f'}] > kCountMany ? kRepairF : 0;
        set |= n[uint8_t{'T'}] > kCountFew ? kRepairT : 0;
    } else {
        set |= n[uint8_t{'y'}] > kCountMany ? kRepairY : 0;
        set |= n[uint8_t{'w'}] > kCountMany ? kRepairW : 0;
        set |= n[uint8_t{'f'}] > kCountMany ? kRepairF : 0;
        set |= n[uint8_t{'T'}] > kCountMany ? kRepairT : 0;
    }
    return set;
}

bool WordEndsInYPiece(const REPage* page, const WordRecord* word) {
    const GlyphRecord* last = word->first_glyph;
    for (int i = 0; last != nullptr && last->next != nullptr && i < kWalkLimit; ++i) {
        last = last->next;
    }
    if (last == nullptr || !MarkOrDash(GlyphCode(last)) || last->prev == nullptr) {
        return false;
    }
    const GlyphRecord* b = last->prev;
    const uint8_t bl = Letter(page, b);
    if (bl == 'x' && b->score > kPoorX) {
        return true;
    }
    return (bl == '3' || bl == '>') && b->score >= kPoorThree && b->prev != nullptr &&
           CodeIsLetter(Letter(page, b->prev));
}

bool WordStartsWithBarPiece(const REPage* page, const WordRecord* word) {
    if ((word->flags & (kWordNoReread | kWordDottedLeader)) != 0) {
        return false;
    }
    const GlyphRecord* p = word->first_glyph;
    const GlyphRecord* g = p != nullptr ? p->next : nullptr;
    return g != nullptr && LeftArmApart(word->high_size, p, Letter(page, p), g, Letter(page, g));
}

PageRepairObserver PageRepairObserverSet(PageRepairObserver observer) {
    const PageRepairObserver before = g_repair_observer;
    g_repair_observer = observer;
    return before;
}

uint16_t WordRepair(REPage* page, WordRecord* word, uint16_t set) {
    if (page == nullptr || word == nullptr || (set & kRepairAll) == 0) {
        return 0;
    }
    const RepairWork w{page, word, word->high_size};
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i) {
        if (StartsOneImage(g)) {
            GlyphRecord* end = OneImageEnd(g);
            g = end != nullptr ? end->next : nullptr;
            continue;
        }
        const uint8_t letter = Letter(page, g);
        GlyphRecord* m = nullptr;
        uint16_t repair = 0;
        if ((set & kRepairY) != 0) {
            m = RepairY(w, g, letter);
            repair = kRepairY;
        }
        if (m == nullptr && (set & kRepairW) != 0) {
            m = RepairW(w, g, letter);
            repair = kRepairW;
        }
        if (m == nullptr && (set & kRepairF) != 0) {
            m = RepairF(w, g, letter);
            repair = kRepairF;
        }
        if (m == nullptr && (set & kRepairT) != 0) {
            m = RepairT(w, g, letter);
            repair = kRepairT;
        }
        if (m != nullptr && RepairAccept(w, m)) {
            if (g_repair_observer != nullptr) {
                g_repair_observer(repair, m);
            }
            return 1;
        }
        g = g->next;
    }
    return 0;
}

namespace {

// A doubtful word the passes may read again (not a dotted leader).
bool WordOpenToRepair(const WordRecord* word) {
    return (word->flags & (kWordNoReread | kWordDottedLeader)) == 0 &&
           (word->flags & (kWordSuspect | kWordVerified1 | kWordVerified2)) != 0;
}

}  // namespace

uint16_t PageRepairPass(REPage* page, uint16_t set) {
    if (page == nullptr || (set & kRepairAll) == 0) {
        return 0;
    }
    uint32_t made = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* word = l->first_word; word != nullptr; word = word->next) {
                if (WordOpenToRepair(word)) {
                    made += WordRepair(page, word, set);
                } else if (word->glyph_count < kYPieceGlyphsMax && (set & kRepairY) != 0 &&
                           WordEndsInYPiece(page, word)) {
                    made += WordRepair(page, word, set);
                } else if ((set & kRepairT) != 0 && WordStartsWithBarPiece(page, word)) {
                    made += WordRepair(page, word, kRepairT);
                }
            }
        }
    }
    return static_cast<uint16_t>(std::min<uint32_t>(made, UINT16_MAX));
}

namespace {

// The copy of `g` read as 'y' that TaillessYPass tries in `word`, or null.
GlyphRecord* TaillessYOf(REPage* page, WordRecord* word, GlyphRecord* g) {
    const GlyphRecord* p = g->prev;
    const GlyphRecord* n = g->next;
    if (p == nullptr || Letter(page, g) != 'v' || !CodeIsLower(Letter(page, p))) {
        return nullptr;
    }
    if (n != nullptr && !CodeIsLower(Letter(page, n)) && CodeIsAlnum(Letter(page, n))) {
        return nullptr;
    }
    // The v stands on the baseline with the small letters, as high as they are.
    if (word->low_size == 0 || std::abs(GlyphHeight(g) - word->low_size) * 4 > word->low_size) {
        return nullptr;
    }
    return YCopyOf(RepairWork{page, word, word->high_size}, g);
}

}  // namespace

uint16_t TaillessYPass(REPage* page) {
    if (page == nullptr) {
        return 0;
    }
    uint32_t made = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* word = l->first_word; word != nullptr; word = word->next) {
                if (!WordOpenToRepair(word) || word->glyph_count < 3) {
                    continue;
                }
                // A word that reads as a word with its 'v' keeps it ("cover" is
                // no "coyer"): asked once, at the first 'v' that may be a 'y'.
                int as_read = -1;
                GlyphRecord* g = word->first_glyph;
                for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
                    GlyphRecord* m = TaillessYOf(page, word, g);
                    if (m == nullptr) {
                        continue;
                    }
                    if (as_read < 0) {
                        const uint16_t flags = word->flags;
                        as_read = WordTakesReading(page, word, g, Letter(page, g), g, g) ? 1 : 0;
                        word->flags = flags;
                    }
                    if (as_read == 1) {
                        GlyphRecordFree(page, m);
                        break;
                    }
                    if (RepairAccept(RepairWork{page, word, word->high_size}, m)) {
                        ++made;
                        break;
                    }
                }
            }
        }
    }
    return static_cast<uint16_t>(std::min<uint32_t>(made, UINT16_MAX));
}

namespace {

// A letter or figure that ends on the baseline.
bool StandsOnBaseline(uint8_t c) {
    return CodeIsAlnum(c) && c != 'g' && c != 'j' && c != 'p' && c != 'q' && c != 'y' && c != 'Q' &&
           c != 'J';
}

// The joined sides read as a round letter or figure.
bool ReadsRound(uint8_t c) {
    return c == 'O' || c == 'o' || c == '0' || c == 'Q';
}

bool RoundSideLeft(uint8_t c) {
    return c == '(' || c == 'c' || c == 'C';
}

// Whether the middle third of the rows of the box from a's left to b's
// right holds no ink in the box's middle third of columns.
bool PaperInside(const GlyphRecord* a, const GlyphRecord* b) {
    const int left = a->rect.left;
    const int width = b->rect.right - left;
    const int top = std::min(a->rect.top, b->rect.top);
    const int height = std::max(a->rect.bottom, b->rect.bottom) - top;
    const int x0 = left + width / 3;
    const int x1 = left + width - width / 3;
    const int y0 = top + height / 3;
    const int y1 = top + height - height / 3;
    for (const GlyphRecord* g : {a, b}) {
        // A bitmap narrower than its box is not read.
        if (g->bitmap == nullptr || g->bytes_per_row < BytesPerRowOf(g->rect.left, g->rect.right)) {
            return false;
        }
        const int from = std::max(x0, int{g->rect.left});
        const int to = std::min(x1, int{g->rect.right});
        const int rows_from = std::max(y0, int{g->rect.top});
        const int rows_to = std::min(y1, int{g->rect.bottom});
        for (int y = rows_from; y < rows_to; ++y) {
            for (int x = from; x < to; ++x) {
                if (GlyphInkAt(g, x, y - g->rect.top)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool NextToFigure(const REPage* page, const GlyphRecord* a, const GlyphRecord* b) {
    return (a->prev != nullptr && CodeIsDigit(Letter(page, a->prev))) ||
           (b->next != nullptr && CodeIsDigit(Letter(page, b->next)));
}

}  // namespace

uint8_t RoundLetterSides(const REPage* page, const WordRecord* word, const GlyphRecord* a,
                         const GlyphRecord* b) {
    if (page == nullptr || word == nullptr || a == nullptr || b == nullptr || a->next != b ||
        !RoundSideLeft(Letter(page, a)) || Letter(page, b) != ')' || !GlyphStandsAlone(a) ||
        !GlyphStandsAlone(b)) {
        return 0;
    }
    const int h = std::max(GlyphHeight(a), GlyphHeight(b));
    const int level = std::max(2, h / 8);
    if (std::abs(a->rect.top - b->rect.top) > level ||
        std::abs(a->rect.bottom - b->rect.bottom) > level) {
        return 0;
    }
    const int gap = b->rect.left - a->rect.right;
    const int width = b->rect.right - a->rect.left;
    if (gap < 0 || 2 * gap > h || 2 * width < h || 4 * width > 5 * h) {
        return 0;
    }
    const int high = word->high_size;
    const int low = word->low_size;
    if (high == 0 || low == 0 || 4 * h > 5 * high + 8 || 5 * h < 4 * low) {
        return 0;
    }
    // A bracket hangs below the letters beside it.
    const int bottom = std::max(a->rect.bottom, b->rect.bottom);
    for (const GlyphRecord* n : {a->prev, b->next}) {
        if (n != nullptr && StandsOnBaseline(Letter(page, n)) && bottom > n->rect.bottom + level) {
            return 0;
        }
    }
    if (!PaperInside(a, b)) {
        return 0;
    }
    if (NextToFigure(page, a, b)) {
        return '0';
    }
    return std::abs(h - low) < std::abs(h - high) ? 'o' : 'O';
}

namespace {

// Joins the sides g and g->next read as `code` where the joined image reads
// as a round letter or figure and the word is then taken; answers whether
// it was. The joined glyph keeps the score its reading earned.
bool RoundLetterJoin(REPage* page, WordRecord* word, GlyphRecord* g, uint8_t code) {
    const RepairWork w{page, word, word->high_size};
    GlyphRecord* m = Merge(w, g, g->next, code);
    if (m == nullptr) {
        return false;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    const uint16_t pool_mark = ctx != nullptr ? ctx->alt_pool_next : 0;
    const uint8_t read = GlyphRecognize(page, m, word->high_size);
    ReadAltsCompact(page, ctx, pool_mark, nullptr);
    m->alt_offset = 0;
    if (!ReadsRound(read)) {
        GlyphRecordFree(page, m);
        return false;
    }
    m->code = code;
    return RepairAccept(w, m);
}

}  // namespace

uint16_t RoundLetterPass(REPage* page) {
    if (page == nullptr) {
        return 0;
    }
    uint32_t made = 0;
    PageWordsVisit(page, [&](WordRecord* word) {
        if ((word->flags & (kWordNoReread | kWordDottedLeader)) != 0) {
            return;
        }
        GlyphRecord* g = word->first_glyph;
        for (int i = 0; g != nullptr && g->next != nullptr && i < kWalkLimit; ++i, g = g->next) {
            if (const uint8_t code = RoundLetterSides(page, word, g, g->next); code != 0) {
                made += RoundLetterJoin(page, word, g, code) ? 1 : 0;
                return;
            }
        }
    });
    return static_cast<uint16_t>(std::min<uint32_t>(made, UINT16_MAX));
}

}  // namespace qel
