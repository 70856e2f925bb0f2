/*
 * Splits a glyph that holds several touching characters into a chain of result glyphs.
 * TouchingGlyphSegment vets the call, then a SegmentCall searches for splits and emits the first
 * one on the state's list. The SegState stays in the caller's slot between calls, so a later call
 * with the same slot goes on to another split. Set-up leads from a private bitmap copy through
 * runs, outlines and cuts to a first open path for the search. A step that cannot go on throws
 * SegAbandoned, which is caught for a limited number of retries. Job, mode, height and free lists
 * sit in one shared SegmenterState, so calls must not nest.
 */
#include "passes/seg_driver.h"

#include <algorithm>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "foundation/mem_heap.h"
#include "passes/seg_boundaries.h"
#include "passes/seg_cuts.h"
#include "passes/seg_glyphs.h"
#include "passes/seg_piece_hooks.h"
#include "passes/seg_pieces.h"
#include "passes/seg_pools.h"
#include "passes/seg_runs.h"
#include "passes/seg_widths.h"

namespace qel {
namespace {

constexpr uint16_t kFontSetsReserved = 3;  // shape-key sets and the symbol set
constexpr uint8_t kCodeHyphen = '-';
constexpr uint8_t kCodeT = 't';
// The three limits choose the working size in SegmentStart: full size below 32 bytes per row and
// 250 rows, half size below 63 bytes per row and 250 rows, quarter size for the rest.
constexpr int kCleanBytesPerRowBelow = 32;
constexpr int kCleanRowsBelow = 250;
constexpr int kHalfBytesPerRowBelow = 63;
// Lower scores are better here: a separate part that is too wide for one character still counts as
// one when it scores 100 or less.
constexpr uint8_t kSeparatePieceScore = 100;
constexpr int kAltCodesMax = 7;
// An abandoned call resumes at most this often before it gives up.
constexpr int kRecoveriesMax = 4;

const SegPieceHooks kHooks = {PieceMake, OnePieceSplitAdd};

REPage* PageOf(const WordJob* job) {
    return job != nullptr && job->context != nullptr ? static_cast<REPage*>(job->context->page)
                                                     : nullptr;
}

int Height(const GlyphRecord* g) {
    return g->rect.bottom - g->rect.top;
}

int Width(const GlyphRecord* g) {
    return g->rect.right - g->rect.left;
}

// The glyph record moved to its bitmap's coordinates: column 0 is the
// glyph's left rounded down to a byte, row 0 its top.
GlyphRecord BitmapCoordinatesCopy(const GlyphRecord* glyph) {
    GlyphRecord copy = *glyph;
    // A glyph from 21 to 40 has col0 16, so its copy runs from 5 to 24. The bitmap pointer is
    // shared with the glyph, not duplicated.
    const int16_t col0 = static_cast<int16_t>(glyph->rect.left & ~7);
    copy.rect.left = static_cast<int16_t>(glyph->rect.left - col0);
    copy.rect.right = static_cast<int16_t>(glyph->rect.right - col0);
    copy.rect.bottom = static_cast<int16_t>(glyph->rect.bottom - glyph->rect.top);
    copy.rect.top = 0;
    // The copy is no member of the word's chain, so its links must not lead back into it.
    copy.next = nullptr;
    copy.prev = nullptr;
    return copy;
}

// Gives a bitmap of the page's heap back when a scope ends, unless it is
// the glyph's own.
class HeapBitmapGuard {
  public:
    HeapBitmapGuard(MemHeapId heap, const uint8_t* own) : heap_(heap), own_(own) {}
    ~HeapBitmapGuard() {
        if (bitmap_ != nullptr && bitmap_ != own_) {
            MemHeapFree(heap_, bitmap_, bytes_);
        }
    }
    HeapBitmapGuard(const HeapBitmapGuard&) = delete;
    HeapBitmapGuard& operator=(const HeapBitmapGuard&) = delete;
    // The byte count is fixed now because the record may be overwritten before the scope ends, as
    // SegmentStart does with its copy.
    void Hold(const GlyphRecord& g) {
        bitmap_ = g.bitmap;
        bytes_ = static_cast<uint32_t>(std::max(Height(&g), 0) * g.bytes_per_row);
    }

  private:
    MemHeapId heap_;
    const uint8_t* own_;
    uint8_t* bitmap_ = nullptr;
    uint32_t bytes_ = 0;
};

// The copy reduced by 2^shift in the page's bitmap heap; throws when it
// cannot be had.
void CopyReduce(GlyphRecord* copy, int shift, HeapBitmapGuard* held) {
    const REPage* page = PageOf(SegmenterGet().job);
    if (page == nullptr || GlyphBitmapReduce(page->bitmap_heap, copy, shift) != kOk) {
        SegAbandon();
    }
    // Reached only after a successful reduction, so when SegAbandon throws above, the guard holds
    // nothing and frees nothing.
    held->Hold(*copy);
}

// Gives a chain of result glyphs back to the page's heaps (a bitmap shared
// by neighbours once).
void GlyphChainGiveBack(MemHeapId record_heap, MemHeapId bitmap_heap, GlyphRecord* first) {
    const uint8_t* freed = nullptr;
    while (first != nullptr) {
        GlyphRecord* next = first->next;
        // Only the last freed pointer is remembered, which is enough as long as records that share
        // a bitmap stand next to each other.
        if (first->bitmap != nullptr && first->bitmap != freed) {
            MemHeapFree(bitmap_heap, first->bitmap,
                        static_cast<uint32_t>(std::max(Height(first), 0) * first->bytes_per_row));
            freed = first->bitmap;
        }
        MemHeapFree(record_heap, first, sizeof(GlyphRecord));
        first = next;
    }
}

// SplitEmit later passes this mark to the caller through job->split_flag, so it must be set before
// the main search adds its own splits.
void SplitsMarkPreliminary(SegSplit* splits) {
    for (SegSplit* s = splits; s != nullptr; s = s->next) {
        s->preliminary = 1;
    }
}

int PieceCountOf(const SegSplit* split) {
    int n = 0;
    for (const SegPiece* p = split->pieces; p != nullptr; p = p->next) {
        ++n;
    }
    return n;
}

// Writes one glyph's or piece's codes: a 207 with its alternates (at most
// seven) and a 0, any other code alone. False when the room is short.
bool PieceCodesPut(const GlyphRecord* g, const uint8_t* alt_pool, uint8_t* codes, int* at) {
    // One test covers the longest entry, so kSegCodeRoom has to allow for the code, seven
    // alternates and the closing 0, nine bytes in all.
    if (*at + kSegCodeRoom > kWordAltBytes) {
        return false;
    }
    const uint8_t code = GlyphCode(g);
    codes[(*at)++] = code;
    if (code != kCodeSeeAlternates) {
        return true;
    }
    // Offset 0 means no alternates, and the upper limit keeps a whole alternate string inside the
    // pool. When either test fails, the code is followed directly by its 0.
    if (alt_pool != nullptr && g->alt_offset != 0 &&
        g->alt_offset <= kAltPoolBytes - kAltStringBytes) {
        const uint8_t* alts = alt_pool + g->alt_offset;
        for (int a = 0; a < kAltCodesMax && alts[a] != 0; ++a) {
            codes[(*at)++] = alts[a];
        }
    }
    codes[(*at)++] = 0;
    return true;
}

// The boundary of the ink patch whose x-range is the piece's, taken off the
// current list so that it outlives the list's reuse.
SegBoundary* BoundaryOfPieceTake(const SegPiece* piece) {
    SegmenterState& seg = SegmenterGet();
    // Walking by the address of the link lets the head be unlinked like any other entry. With
    // equal x-ranges the first match is taken.
    for (SegBoundary** at = &seg.boundaries; *at != nullptr; at = &(*at)->next) {
        SegBoundary* b = *at;
        if (b->left == piece->rect.left && b->right == piece->rect.right) {
            *at = b->next;
            b->next = nullptr;
            return b;
        }
    }
    return nullptr;
}

// The separate parts of a glyph as pieces; answers the piece that becomes
// the searched rectangle (null when none does).
SegPiece* SeparatePartsTake(SegState* state, SegPiece** pieces) {
    *pieces = PartsAsPieces(state);
    // Twice the middle is compared, which avoids halving odd sums. With the widest part at 10 to
    // 50 the sum is 60, and the first piece whose left plus right is at most 60 is chosen.
    const int widest_middle = state->widest->left + state->widest->right;
    for (SegPiece* p = *pieces; p != nullptr; p = p->next) {
        if (p->rect.left + p->rect.right <= widest_middle) {
            if (RectFitsOneChar(p->rect) != 0 || p->score <= kSeparatePieceScore) {
                OnePieceSplitAdd(state, *pieces);
            }
            return p;
        }
    }
    return nullptr;
}

// The call in work: the steps of one TouchingGlyphSegment call and what its
// recovery point needs.
class SegmentCall {
  public:
    SegmentCall(GlyphRecord* glyph, SegState** slot, WordJob* job, SegJump* jump)
        : glyph_(glyph), slot_(slot), job_(job), jump_(jump) {}

    GlyphRecord* Run();
    // Puts the state back in shape after an abandoned step.
    void Recover();

  private:
    bool StateMake();
    void FallbackStart();
    void CheckAndRefine(SegState* st);

    GlyphRecord* glyph_;
    SegState** slot_;
    WordJob* job_;
    SegJump* jump_;
    // True only while the attempt that made the state runs. Recover clears it, so a retry carries
    // on with the state unless Run has to start over at half size.
    bool first_ = false;
    SegSplit* recovery_ = nullptr;
    // Needed beside recovery_ because the saved list may itself be null, which differs from
    // nothing having been saved.
    bool recovery_saved_ = false;
};

bool SegmentCall::StateMake() {
    // The slot is written even when creation fails, so it then holds null and a later attempt
    // begins from scratch.
    SegState* st = SegStateCreate(jump_);
    *slot_ = st;
    if (st == nullptr) {
        return false;
    }
    SegWorkBegin(st);
    WidthModelBuild(st);
    return true;
}

void SegmentCall::FallbackStart() {
    SegState* st = *slot_;
    st->mode = kSegModeHalf;
    SegmenterGet().mode = kSegModeHalf;
    const REPage* page = PageOf(job_);
    // The halved bitmap has to live only until SegStateInit has copied it into the state's pool;
    // the guard then gives it back to the page's heap.
    HeapBitmapGuard held(page != nullptr ? page->bitmap_heap : 0, glyph_->bitmap);
    GlyphRecord copy = BitmapCoordinatesCopy(glyph_);
    CopyReduce(&copy, 1, &held);
    SegStateInit(st, &copy);
}

void SegmentCall::CheckAndRefine(SegState* st) {
    // A first call judges the best split just found; a later call judges the one at the head of
    // those already handed out.
    SegSplit* best = first_ ? st->splits : st->returned;
    if (best == nullptr) {
        return;
    }
    auto* check = SegPoolNew<SegCheck>(st->side);
    check->piece_count = static_cast<uint16_t>(PieceCountOf(best));
    check->threshold = kSegThresholdStrict;
    check->first_call = first_ ? 1 : 0;
    WordAltRecord* record = WordAltRecordGet();
    if (record != nullptr) {
        check->marks = record->marks;
        // The word's alternatives are tried only when all its codes fit the record; the refinement
        // below goes ahead either way.
        if (SplitWordCodesBuild(check, best, glyph_, job_->word, job_->alt_pool, record)) {
            WordAlternativesTry(record);
        }
    }
    // SplitRefine gets a split of its own, since best is still linked into one of the state's
    // lists.
    SegSplit* copy = SplitCopy(best, st->side);
    // Saved before the refinement so that Recover can put the split list back if SplitRefine is
    // abandoned midway.
    recovery_ = st->splits;
    recovery_saved_ = true;
    if (SplitRefine(first_, check, st, copy) == 0) {
        // The saved list is dropped before the plain search, so an abandoned search keeps the
        // splits it had already added.
        recovery_ = nullptr;
        recovery_saved_ = false;
        SegSearch(st, kSegThresholdStrict);
    }
}

// There are three ways in: an empty slot makes a state and starts it, a state in fallback mode
// without splits is replaced by a new one at half size, and any other state is resumed. A null
// answer means that no split is left or that no state could be made.
GlyphRecord* SegmentCall::Run() {
    SegState* st = *slot_;
    if (st == nullptr) {
        if (!StateMake()) {
            return nullptr;
        }
        st = *slot_;
        st->piece_free = nullptr;
        st->mode = kSegModeNormal;
        first_ = true;
        SegmentStart(st, glyph_, kSegThresholdStrict);
    } else if (st->mode == kSegModeFallback && st->splits == nullptr) {
        SegStateRelease(st);
        if (!StateMake()) {
            return nullptr;
        }
        st = *slot_;
        first_ = true;
        FallbackStart();
    } else {
        SegWorkBegin(st);
    }
    // A glyph less than twice as wide as high gets a plain strict search on each call. At 40 wide
    // and 20 high it takes the other branch, where refinement is tried only while paths are open
    // and the best split is not confident.
    if (Width(glyph_) < 2 * Height(glyph_)) {
        SegSearch(st, kSegThresholdStrict);
    } else {
        if (first_) {
            SegSearch(st, kSegThresholdFirst);
            if (st->splits == nullptr) {
                return nullptr;
            }
        }
        if (st->open_paths != nullptr && !SplitConfident(st->splits, kSegThresholdStrict)) {
            CheckAndRefine(st);
        }
    }
    return st->splits != nullptr ? SplitEmit(glyph_, st, job_) : nullptr;
}

void SegmentCall::Recover() {
    SegWorkEnd();
    first_ = false;
    SegState* st = *slot_;
    if (st == nullptr) {
        return;
    }
    // The interrupted step may have left the paths half worked, so they are dropped. With none
    // open, Run also skips the refinement for a wide glyph on the retry.
    st->open_paths = nullptr;
    st->bytes_per_row = 0;
    if (recovery_saved_) {
        st->splits = recovery_;
        recovery_saved_ = false;
    }
    // A tall glyph abandoned at full size is marked for a restart. Run makes it at half size once
    // no splits are left, and as the new state is in half mode, it is not marked again.
    if (Height(glyph_) > kSegFallbackRowsMax && st->mode == kSegModeNormal) {
        st->mode = kSegModeFallback;
    }
}

// Holds the job, the degraded flag and the piece hooks for one call and
// clears them however it ends.
class CallScope {
  public:
    // Writes the state's free lists back (SegWorkEnd) whenever the call ends.
    explicit CallScope(WordJob* job) : hooks_(SegPieceHooksSet(&kHooks)) {
        SegmenterState& seg = SegmenterGet();
        // A job that is set also marks the segmenter as busy: TouchingGlyphSegment refuses a
        // nested call while it is not null.
        seg.job = job;
        seg.degraded = job->context != nullptr ? job->context->degraded : 0;
    }
    ~CallScope() {
        SegWorkEnd();
        SegmenterState& seg = SegmenterGet();
        seg.job = nullptr;
        seg.degraded = 0;
        SegPieceHooksSet(hooks_);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    const SegPieceHooks* hooks_;
};

}  // namespace

// Normal and fallback modes give 0, so only a piece cut from a reduced bitmap carries its mode.
uint8_t SegPieceExtra(uint16_t mode) {
    return mode == kSegModeHalf || mode == kSegModeQuarter ? static_cast<uint8_t>(mode) : 0;
}

bool SegPoolsHeld() {
    for (const SegPool& pool : SegmenterGet().pools) {
        if (pool.block != 0 && (pool.front != nullptr || pool.back != nullptr)) {
            return true;
        }
    }
    return false;
}

void SegStateDrop(SegState* state) {
    if (state == nullptr) {
        return;
    }
    SegStateRelease(state);
    // The pools are shared between states, so their memory goes only when no pool has a front or
    // back side in use.
    if (!SegPoolsHeld()) {
        SegPoolsFree();
    }
}

Status SegmenterOpen(const RecognitionContext* ctx) {
    SegmenterState& seg = SegmenterGet();
    SegPoolsReset();
    seg.serial = 0;
    seg.font_set_count = 0;
    // With 5 sets the count becomes 2; with 3 or fewer, or no context, it stays 0 and the
    // subtraction cannot go below zero.
    if (ctx != nullptr && ctx->set_count > kFontSetsReserved) {
        seg.font_set_count = static_cast<uint16_t>(ctx->set_count - kFontSetsReserved);
    }
    return kOk;
}

Status SegmenterClose(const RecognitionContext* /*ctx*/) {
    SegPoolsFree();
    SegPoolsReset();
    return kOk;
}

SegState* SegStateCreate(SegJump* jump) {
    SegmenterState& seg = SegmenterGet();
    uint16_t side = kSegNoSide;
    SegState* state = nullptr;
    if (SegPoolSideOpen(jump, &side, &state) != kOk) {
        return nullptr;
    }
    state->splits = nullptr;
    state->returned = nullptr;
    state->window_calls = 0;
    state->serial = seg.serial++;
    return state;
}

// Fills a new state for its first search. A small glyph is first tried with altered copies, whose
// splits are marked preliminary, and then set up again from its own ink for the search in Run. A
// large one is set up once from a reduced copy.
void SegmentStart(SegState* state, const GlyphRecord* glyph, uint8_t threshold) {
    SegmenterState& seg = SegmenterGet();
    GlyphRecord copy = BitmapCoordinatesCopy(glyph);
    const REPage* page = PageOf(seg.job);
    const MemHeapId heap = page != nullptr ? page->bitmap_heap : 0;
    const int rows = Height(glyph);
    if (glyph->bytes_per_row < kCleanBytesPerRowBelow && rows < kCleanRowsBelow) {
        seg.height = static_cast<uint16_t>(rows);
        {
            HeapBitmapGuard held(heap, glyph->bitmap);
            // The range from before the trim is kept because GlyphColumnsRecut is given it
            // together with the trimmed record.
            const int16_t left = copy.rect.left;
            const int16_t right = copy.rect.right;
            if (UnderlineRemove(&copy) != 0) {
                if (InkColumnsTrim(&copy) != 0 && page != nullptr &&
                    GlyphColumnsRecut(heap, &copy, left, right) == kOk) {
                    held.Hold(copy);
                }
                if (RectFitsOneChar(copy.rect) != 0) {
                    OnePieceSplitFromGlyph(state, &copy);
                }
                SegStateInit(state, &copy);
                SegSearch(state, threshold);
                // The record goes back to the glyph's own rectangle and bitmap before the guard
                // frees a recut one; otherwise the steps below would use freed memory.
                copy = BitmapCoordinatesCopy(glyph);
            }
        }
        if (seg.degraded != 0) {
            BlankBandTrim(&copy);
            seg.height = static_cast<uint16_t>(Height(&copy));
            if (RectFitsOneChar(copy.rect) != 0) {
                OnePieceSplitFromGlyph(state, &copy);
            }
        }
        SplitsMarkPreliminary(state->splits);
        // A second set-up on the same state is possible because SegStateInit leaves state->splits
        // alone, so the preliminary splits survive it.
        SegStateInit(state, glyph);
        return;
    }
    // At 40 bytes per row, 200 rows give half size, but 250 rows give quarter size, as does any
    // glyph of 63 bytes per row or more.
    const bool half = glyph->bytes_per_row < kHalfBytesPerRowBelow && rows < kCleanRowsBelow;
    state->mode = half ? kSegModeHalf : kSegModeQuarter;
    seg.mode = state->mode;
    HeapBitmapGuard held(heap, glyph->bitmap);
    CopyReduce(&copy, half ? 1 : 2, &held);
    SegStateInit(state, &copy);
}

// Rebuilds all that depends on the bitmap, up to the first open path. The state's mode must be set
// beforehand, since it is copied to the shared state here. Splits, returned splits and the window
// count carry over from an earlier set-up.
void SegStateInit(SegState* state, const GlyphRecord* glyph) {
    SegmenterState& seg = SegmenterGet();
    seg.mode = state->mode;
    state->several_parts = 0;
    const int height = Height(glyph);
    seg.boundary_free = nullptr;
    seg.piece_free = nullptr;
    seg.boundaries = nullptr;
    state->boundary_free = nullptr;
    state->piece_free = nullptr;
    if (height < kSegRowsMin || glyph->bitmap == nullptr || glyph->bytes_per_row == 0) {
        SegAbandon();
    }
    state->height = static_cast<uint16_t>(height);
    seg.height = state->height;
    const uint32_t bytes = static_cast<uint32_t>(height) * glyph->bytes_per_row;
    // The pool block is rounded up to an even size, so 15 bytes take 16, while only the real bytes
    // are copied. With its own copy the state does not depend on the caller's bitmap.
    auto* bitmap = SegPoolNew<uint8_t>(state->side, bytes + (bytes & 1));
    std::memcpy(bitmap, glyph->bitmap, bytes);
    state->bitmap = bitmap;
    state->bytes_per_row = glyph->bytes_per_row;
    state->glyph_flags = glyph->flags;
    uint32_t runs = 0;
    state->run_rows = RunRowsBuild(bitmap, state->bytes_per_row, state->height, &runs);
    RunRowsDiagonalJoin(state->run_rows, state->height);
    const auto width = static_cast<uint16_t>(state->bytes_per_row * 8);
    PartOutline* outlines = OutlinesTrace(state->run_rows, state->height, width, runs);
    if (outlines == nullptr) {
        SegAbandon();
    }
    // The rows are inverted in place, so this must follow the outline tracing, which works on the
    // ink runs.
    RunRowsInvert(state->run_rows, state->height, width);
    int count = 0;
    state->widest = nullptr;
    for (PartOutline* o = outlines; o != nullptr; o = o->next, ++count) {
        if (state->widest == nullptr ||
            o->right - o->left > state->widest->right - state->widest->left) {
            state->widest = o;
        }
    }
    // Only the offset within the first byte is kept, which suits page and bitmap coordinates
    // alike: left 21 and left 5 both give 5.
    const int16_t left = static_cast<int16_t>(glyph->rect.left & 7);
    state->rect =
        QelRect{left, 0, static_cast<int16_t>(left + Width(glyph)), static_cast<int16_t>(height)};
    SegPiece* chosen = nullptr;
    SegPiece* pieces = nullptr;
    // Separate parts become pieces, and one of them may become the rectangle to search. Exactly
    // two parts that do not count as separate go to StrokePartCut instead.
    if (count >= 2) {
        if (PartsSeparate(outlines, count) != 0) {
            state->several_parts = 1;
            chosen = SeparatePartsTake(state, &pieces);
        } else if (count == 2) {
            StrokePartCut(state, outlines);
        }
    }
    SegBoundary* chosen_boundary = nullptr;
    if (chosen != nullptr) {
        chosen_boundary = BoundaryOfPieceTake(chosen);
        state->rect =
            QelRect{chosen->rect.left, 0, chosen->rect.right, static_cast<int16_t>(height)};
    }
    CutCandidatesFind(state);
    if (state->window == nullptr) {
        state->window = SegPoolNew<SegPath>(state->side);
    }
    state->open_paths = nullptr;
    state->closed_paths = nullptr;
    state->separate_parts = nullptr;
    // Without cuts, or in a rectangle too narrow for two characters, no path is opened, and splits
    // found so far stay the only ones.
    if (state->cuts == nullptr || RectHoldsTwoChars(state->rect) == 0) {
        return;
    }
    auto* path = SegPoolNew<SegPath>(state->side);
    path->rect = state->rect;
    PathCutsFind(path, state);
    if (chosen != nullptr) {
        // The parts listed after the chosen one hang on the path. The list from its head goes into
        // separate_parts, unless the chosen piece is that head and nothing comes before it.
        path->last_piece = chosen->next;
        state->separate_parts = chosen == pieces ? nullptr : pieces;
        path->left_rows = chosen_boundary != nullptr ? chosen_boundary->rows : nullptr;
    }
    state->open_paths = path;
}

void CutCandidatesFind(SegState* state) {
    SegmenterState& seg = SegmenterGet();
    state->cuts = nullptr;
    const PartOutline* widest = state->widest;
    if (widest == nullptr) {
        return;
    }
    // The least character width, never under 2, is kept free at both ends. With a width of 5 and a
    // part from 10 to 50, cuts lie from 15 to 44. Above 7 the margin is loosened: a width of 10
    // and a part from 10 to 60 give 18 to 52.
    const int a = std::max(WidthRange(state->height).min, 2);
    int lo = widest->left + a;
    int hi = widest->right - a - 1;
    if (a > 7) {
        lo = widest->left + a - 2;
        hi = widest->right - a + 2;
    }
    if (lo > hi) {
        return;
    }
    state->cut_range_end = static_cast<uint16_t>(std::max(hi, 0));
    OutlinePath* paths = ContourSpanTrace(state, lo, hi);
    if (paths == nullptr) {
        return;
    }
    const int h = state->height;
    SpanTurnsCompute(paths, widest, h / 5);
    SpanBendsFind(paths);
    SegCut* cuts = CutsFromBends(paths);
    CutsAddPlumb(cuts);
    CutsRefine(cuts, h);
    ColumnProfileBuild(state);
    ValleysSuppress(state, lo, hi);
    cuts = ValleyCutsAdd(cuts, state, paths, lo, hi);
    const WordJob* job = seg.job;
    const bool low_cuts = job != nullptr && (job->font_head_byte & kSegFontFlagLowCuts) != 0;
    // Degraded print gets extra cuts from the column profile. A low-cuts font adds the minimum
    // cuts only then, but has its costs adjusted further down in either case.
    if (seg.degraded != 0) {
        cuts = ProfileMassCuts(cuts, state, paths, lo, hi);
        if (low_cuts) {
            cuts = ProfileMinimumCuts(cuts, state, paths, lo, hi);
        }
    }
    // For this font midpoints are inserted twice. The second round works on the merged and sorted
    // list, so it also sees the midpoints of the first.
    if (job != nullptr && job->font_id == kSegFontMidpoints) {
        CutsInsertMidpoints(cuts);
        CutsMergeClose(cuts, h);
        cuts = CutsSortByX(cuts);
        CutsInsertMidpoints(cuts);
    } else {
        CutsMergeClose(cuts, h);
    }
    if (low_cuts) {
        CutsCostByHeight(cuts, state);
    }
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        c->first_boundary = nullptr;
        c->second_boundary = nullptr;
        c->continuing = nullptr;
    }
    state->cuts = cuts;
}

void PathCutsFind(SegPath* path, SegState* state) {
    // The count covers all paths of a state and is zeroed only in SegStateCreate, so it bounds the
    // total work. Once over the limit, each further call on that state abandons too.
    if (++state->window_calls > kSegWindowCallsMax) {
        SegAbandon();
    }
    path->choices = nullptr;
    const WidthBounds range = WidthRange(path->rect.bottom - path->rect.top);
    int a = std::max(range.min, 2);
    int b = range.max;
    // The upper bound is widened before a is reduced, since both tests use the original minimum. A
    // range of 13 to 30 becomes 11 to 32, and 8 to 20 becomes 6 to 20.
    if (a >= 13) {
        b += 2;
    }
    if (a >= 8) {
        a -= 2;
    }
    const PartOutline* widest = state->widest;
    const int lo =
        widest != nullptr ? std::max<int>(path->rect.left, widest->left) : path->rect.left;
    const int hi =
        widest != nullptr ? std::min<int>(path->rect.right, widest->right) : path->rect.right;
    if (lo + a + 1 > hi) {
        return;
    }
    int start = lo + a;
    int end = std::min(lo + b, hi - a - 1);
    if (start > end) {
        return;
    }
    SegCutChoice* choices = CutChoicesCollect(state, start, end);
    // An empty window moves right by the least width until it finds cuts or runs out of room. With
    // a of 6, b of 20 and a path from 0 to 40, it tries 6 to 20, 12 to 26 and 18 to 32.
    while (choices == nullptr && end + a <= path->rect.right - a - 1) {
        start += a;
        end += a;
        choices = CutChoicesCollect(state, start, end);
    }
    path->choices = choices;
    path->tries = 0;
}

SegPiece* PieceMake(SegBoundary* boundaries, SegState* state) {
    if (boundaries == nullptr) {
        return nullptr;
    }
    SegPiece* piece = PieceFromBoundary(boundaries, state);
    piece->extra = SegPieceExtra(state->mode);
    PieceClassify(piece);
    return piece;
}

bool SplitConfident(const SegSplit* split, uint8_t threshold) {
    if (split == nullptr) {
        return false;
    }
    for (const SegPiece* p = split->pieces; p != nullptr; p = p->next) {
        const uint8_t code = GlyphCode(p);
        if (code == kCodeHyphen) {
            return false;
        }
        // Anything but a letter, and the letter t as well, must score twice as well. At a
        // threshold of 100 a letter with 60 passes, while a digit with 60 counts as 120 and fails.
        const int score = CodeIsLetter(code) && code != kCodeT ? p->score : 2 * p->score;
        if (score > threshold) {
            return false;
        }
    }
    return true;
}

// Writes the codes of the whole word with the glyph replaced by the split's pieces. False means
// that the record ran out of room, and its length and the check's position are then not set.
bool SplitWordCodesBuild(SegCheck* check, const SegSplit* split, const GlyphRecord* glyph,
                         const WordRecord* word, const uint8_t* alt_pool, WordAltRecord* record) {
    std::memset(record->marks, 0, kSegMarksCleared);
    int at = 0;
    int position = -1;
    const GlyphRecord* g = word != nullptr ? word->first_glyph : nullptr;
    for (uint16_t k = 0; word != nullptr && k < word->glyph_count && g != nullptr;
         ++k, g = g->next) {
        if (g != glyph) {
            if (!PieceCodesPut(g, alt_pool, record->codes, &at)) {
                return false;
            }
            continue;
        }
        // This is a byte offset, not a glyph index: after one plain code and a 207 with two
        // alternates and its 0, it is 5.
        position = at;
        const SegPiece* pieces[kWordAltBytes];
        int n = 0;
        for (const SegPiece* p = split->pieces; p != nullptr && n < kWordAltBytes; p = p->next) {
            pieces[n++] = p;
        }
        // The piece list runs against the word's order, so the pieces are collected first and
        // written from last to first.
        for (int i = n - 1; i >= 0; --i) {
            if (!PieceCodesPut(pieces[i], alt_pool, record->codes, &at)) {
                return false;
            }
        }
    }
    record->length = static_cast<uint16_t>(at);
    if (position >= 0) {
        check->position = static_cast<uint16_t>(position);
    }
    return true;
}

SegSplit* SplitCopy(const SegSplit* split, uint16_t side) {
    auto* copy = SegPoolNew<SegSplit>(side);
    *copy = *split;
    copy->next = nullptr;
    copy->pieces = nullptr;
    SegPiece* tail = nullptr;
    for (const SegPiece* p = split->pieces; p != nullptr; p = p->next) {
        SegPiece* c = SegPieceTake();
        *c = *p;
        // The structure copy brings the source's links along, so they are cleared before the piece
        // joins the new chain. Only next is linked again; prev stays null.
        c->next = nullptr;
        c->prev = nullptr;
        if (tail != nullptr) {
            tail->next = c;
        } else {
            copy->pieces = c;
        }
        tail = c;
    }
    return copy;
}

GlyphRecord* SplitEmit(GlyphRecord* glyph, SegState* state, WordJob* job) {
    SegSplit* split = state->splits;
    if (split == nullptr) {
        return nullptr;
    }
    // In fallback mode the rest of the list is dropped, so that the next call finds no splits and
    // starts over at half size.
    state->splits = state->mode == kSegModeFallback ? nullptr : split->next;
    split->next = nullptr;
    job->split_flag = split->preliminary;
    const REPage* page = PageOf(job);
    GlyphRecord* chain = nullptr;
    if (page != nullptr && split->pieces != nullptr) {
        chain = PiecesToGlyphs(page->record_heap, page->bitmap_heap, split->pieces, glyph);
        // Pieces cut from a reduced bitmap are brought back to the glyph's scale. If that fails,
        // the whole chain is given back and the answer is null.
        if (chain != nullptr && (state->mode == kSegModeHalf || state->mode == kSegModeQuarter) &&
            PiecesEnlarge(page->bitmap_heap, chain, glyph, state->mode) != kOk) {
            GlyphChainGiveBack(page->record_heap, page->bitmap_heap, chain);
            chain = nullptr;
        }
    }
    // The split moves to the returned list even when no chain could be built, so the next call
    // goes on to another one.
    state->returned = SplitsInsertByRank(split, state->returned);
    return chain;
}

GlyphRecord* TouchingGlyphSegment(GlyphRecord* glyph, SegState** slot, WordJob* job) {
    SegmenterState& seg = SegmenterGet();
    ++seg.counts.calls;
    if (glyph == nullptr || slot == nullptr || job == nullptr) {
        ++seg.counts.refused;
        return nullptr;
    }
    if (glyph->bytes_per_row >= kSegBytesPerRowLimit) {
        ++seg.counts.refused;
        return nullptr;
    }
    // A glyph the segmenter cannot cut (no rows to speak of, no ink, solid
    // black) is left as it stands.
    if (*slot == nullptr && !SegGlyphUsable(glyph)) {
        ++seg.counts.refused;
        return nullptr;
    }
    if (seg.job != nullptr) {
        ++seg.counts.refused;
        return nullptr;  // not re-entrant
    }
    CallScope scope(job);
    seg.counts.call_classifications = 0;
    SegJump jump{};
    SegJumpScope recovery(&jump);
    SegmentCall call(glyph, slot, job, &jump);
    GlyphRecord* answer = nullptr;
    for (int attempt = 0; attempt < kRecoveriesMax; ++attempt) {
        // An abandoned run is repaired by Recover and repeated on whatever the slot then holds. If
        // no attempt gets through, the answer stays null.
        try {
            answer = call.Run();
            break;
        } catch (const SegAbandoned&) {
            call.Recover();
        }
    }
    seg.counts.call_classifications_max =
        std::max(seg.counts.call_classifications_max, seg.counts.call_classifications);
    return answer;
}

}  // namespace qel
