#include "passes/seg_run_together.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "passes/font_width_stats.h"
#include "passes/seg_driver.h"
#include "passes/seg_pools.h"
#include "passes/seg_widths.h"
#include "passes/word_reseg.h"

namespace qel {
namespace {

// A letter or digit, or a look-alike class of them: a lone stem is read
// as l, I or 1 and a ring as o, O or 0 until the word settles which.
bool ReadsAlnum(uint8_t code) {
    return CodeIsAlnum(LookalikeMembers(code)[0]);
}

// Run-together letters. A reject of a letter's height clearly wider than the
// word's letters is most often two or three letters of heavy print touching
// ("tw" of "twelfth", "bod" of "Nobody"): it is cut at its thinnest columns,
// and a cut stays only when every piece reads as a letter or digit, and
// fairly (a piece of one unread letter reads as nothing or poorly).

// The cut of a column follows the white between letters that lean into one
// another or overlap ('f' over the next letter's shoulder, "Ty", "rv" of
// close-set print): from the glyph's top row to its bottom row it moves at
// most one column a row, stays within a reach of its column, and of such
// paths it takes the one through the least ink (a sidestep costs a little,
// so that a path through white stays straight). A column cut where no path
// crosses clearly less ink (at most half the straight cut's) stays the
// straight cut. A detour parting more than a quarter of that ink runs
// through strokes of letters that overlap, and the letter it leaves
// misshapen may read only when cut straight: a glyph that none of its cuts
// parts into letters is tried again with those cuts straight.
constexpr int kRunCutDetourStrict = 4;
constexpr int kRunCutDetourWide = 2;
constexpr int kCutPathInk = 16;  // the cost of an ink pixel against a sidestep

// The cut paths of a glyph: for each cut column, the column a row's pixels
// left of the cut end at (page columns, one per bitmap row).
struct RunCutPaths {
    int count;
    const int* columns;  // the cut columns, sorted
    int* const* rows;    // count paths of `height` columns
    int height;
};

}  // namespace

void RunCutPathTrace(const GlyphRecord* g, int column, int reach, int* path, int* cost,
                     uint8_t* step, int detour) {
    const int rows = GlyphHeight(g);
    column = std::clamp<int>(column, g->rect.left, g->rect.right);
    reach = std::max(reach, 0);
    const int lo = std::max<int>(g->rect.left, column - reach);
    const int hi = std::min<int>(g->rect.right, column + reach);  // a cut at hi leaves all left
    const int w = hi - lo + 1;
    // cost[x - lo]: the least cost of a path from the top row to row y
    // ending at x; step: the move into row y (0 left, 1 straight, 2 right).
    int* prev = cost;
    int* next = cost + w;
    for (int x = lo; x <= hi; ++x) {
        prev[x - lo] = std::abs(x - column);
    }
    auto ink = [&](int x, int y) {
        // The cut at x passes between columns x - 1 and x: it parts ink
        // where both hold some.
        const bool parts =
            x > g->rect.left && x < g->rect.right && GlyphInkAt(g, x - 1, y) && GlyphInkAt(g, x, y);
        return parts ? kCutPathInk : 0;
    };
    for (int x = lo; x <= hi; ++x) {
        prev[x - lo] += ink(x, 0);
    }
    for (int y = 1; y < rows; ++y) {
        for (int x = lo; x <= hi; ++x) {
            int best = prev[x - lo];
            uint8_t move = 1;
            if (x > lo && prev[x - lo - 1] + 1 < best) {
                best = prev[x - lo - 1] + 1;
                move = 0;
            }
            if (x < hi && prev[x - lo + 1] + 1 < best) {
                best = prev[x - lo + 1] + 1;
                move = 2;
            }
            next[x - lo] = best + ink(x, y);
            step[y * w + (x - lo)] = move;
        }
        std::swap(prev, next);
    }
    int end = column;
    for (int x = lo; x <= hi; ++x) {
        const int c = prev[x - lo];
        const int e = prev[end - lo];
        if (c < e || (c == e && std::abs(x - column) < std::abs(end - column))) {
            end = x;
        }
    }
    int parted = 0;
    int straight = 0;
    for (int y = rows - 1; y >= 0; --y) {
        path[y] = end;
        parted += ink(end, y) != 0 ? 1 : 0;
        straight += ink(column, y) != 0 ? 1 : 0;
        if (y > 0) {
            end += step[y * w + (end - lo)] - 1;
        }
    }
    // The cut goes round only where that parts clearly less ink, at most
    // 1/detour of the straight cut's: a letter's stroke is not worth a
    // detour.
    if (detour * parted > straight) {
        std::fill(path, path + rows, column);
    }
}

namespace {

bool RunCutPathStraight(const int* path, int rows) {
    for (int y = 1; y < rows; ++y) {
        if (path[y] != path[0]) {
            return false;
        }
    }
    return true;
}

// A new glyph of the ink between two cut paths (null for the glyph's left
// or right edge), its rows trimmed to that ink; null without room or ink.
GlyphRecord* RunPieceCopy(REPage* page, const GlyphRecord* g, const RunCutPaths* paths, int from,
                          int to) {
    const int* left = nullptr;
    const int* right = nullptr;
    if (paths != nullptr) {
        for (int i = 0; i < paths->count; ++i) {
            if (paths->columns[i] == from) {
                left = paths->rows[i];
            }
            if (paths->columns[i] == to) {
                right = paths->rows[i];
            }
        }
    }
    const int rows = GlyphHeight(g);
    int lo = from;
    int hi = to;
    for (int y = 0; y < rows; ++y) {
        lo = left != nullptr ? std::min(lo, left[y]) : lo;
        hi = right != nullptr ? std::max(hi, right[y]) : hi;
    }
    GlyphRecord* copy = GlyphColumnsCopy(page, g, lo, hi);
    if (copy == nullptr || (left == nullptr && right == nullptr)) {
        return copy;
    }
    // Clear what lies outside the paths, then trim the empty rows.
    const int bytes = copy->bytes_per_row;
    const int top = copy->rect.top - g->rect.top;
    const int n = copy->rect.bottom - copy->rect.top;
    int first = n;
    int last = -1;
    for (int r = 0; r < n; ++r) {
        const int y = r + top;
        const int a = left != nullptr ? left[y] : lo;
        const int b = right != nullptr ? right[y] : hi;
        bool any = false;
        for (int x = copy->rect.left; x < copy->rect.right; ++x) {
            const int col = x - (copy->rect.left & ~7);
            uint8_t& byte = copy->bitmap[r * bytes + (col >> 3)];
            const auto bit = static_cast<uint8_t>(0x80 >> (col & 7));
            if (x < a || x >= b) {
                byte = static_cast<uint8_t>(byte & ~bit);
            } else if ((byte & bit) != 0) {
                any = true;
            }
        }
        if (any) {
            first = std::min(first, r);
            last = r;
        }
    }
    if (last < 0) {
        GlyphRecordFree(page, copy);
        return nullptr;
    }
    if (first > 0) {
        std::memmove(copy->bitmap, copy->bitmap + first * bytes,
                     static_cast<size_t>(last - first + 1) * bytes);
    }
    copy->rect.top = static_cast<int16_t>(copy->rect.top + first);
    copy->rect.bottom = static_cast<int16_t>(copy->rect.top + (last - first + 1));
    // The piece's columns are those of its own ink: a path that leans
    // leaves the columns it passed empty on one side.
    int ink_lo = copy->rect.right;
    int ink_hi = copy->rect.left;
    for (int x = copy->rect.left; x < copy->rect.right; ++x) {
        if (GlyphColumnInk(copy, x) > 0) {
            ink_lo = std::min(ink_lo, x);
            ink_hi = x + 1;
        }
    }
    if (ink_lo == copy->rect.left && ink_hi == copy->rect.right) {
        return copy;
    }
    GlyphRecord* trimmed = GlyphColumnsCopy(page, copy, ink_lo, ink_hi);
    GlyphRecordFree(page, copy);
    return trimmed;
}

struct RunPiece {
    int from;
    int to;
    GlyphRecord* glyph;  // the read copy of the columns, null without one
    bool letter;         // it reads as a letter or digit, fairly
};

// The pieces of the glyph in work read so far (a record of the pool side).
struct RunPieces {
    REPage* page;
    const GlyphRecord* glyph;
    uint16_t size;
    RunPiece* pieces;  // room for `capacity` readings
    int capacity;
    int count;
    const RunCutPaths* paths;  // the cut paths of the glyph's cut columns
    int tall;                  // the word's tallest other glyph on its baseline
};

// The piece between the cuts at columns from and to, read once; null when
// there is no room left to read it.
const RunPiece* RunPieceReadFull(RunPieces& s, int from, int to) {
    for (int i = 0; i < s.count; ++i) {
        if (s.pieces[i].from == from && s.pieces[i].to == to) {
            return &s.pieces[i];
        }
    }
    if (s.count == s.capacity) {
        return nullptr;
    }
    RunPiece& p = s.pieces[s.count++];
    p = {from, to, RunPieceCopy(s.page, s.glyph, s.paths, from, to), false};
    if (p.glyph != nullptr) {
        GlyphRecognize(s.page, p.glyph, s.size);
        const uint8_t code = ResegLetter(s.page, p.glyph);
        p.letter = ReadsAlnum(code) && p.glyph->score <= kRunPieceScoreMax &&
                   !CapitalTooShort(s.tall, code, GlyphHeight(p.glyph));
    }
    return &p;
}

// The piece between the cuts at columns from and to, read once; null when
// it is no letter.
GlyphRecord* RunPieceRead(RunPieces& s, int from, int to) {
    const RunPiece* p = RunPieceReadFull(s, from, to);
    return p != nullptr && p->letter ? p->glyph : nullptr;
}

// Takes the piece from..to out of the pieces read; null when it is not
// among them.
GlyphRecord* RunPieceTake(RunPieces& s, int from, int to) {
    for (int i = 0; i < s.count; ++i) {
        RunPiece& p = s.pieces[i];
        if (p.from == from && p.to == to) {
            GlyphRecord* g = p.glyph;
            p.glyph = nullptr;
            return g;
        }
    }
    return nullptr;
}

// Gives the records of the pieces still held back to the page's heaps.
void RunPiecesFree(RunPieces& s) {
    for (int i = 0; i < s.count; ++i) {
        GlyphRecordFree(s.page, s.pieces[i].glyph);
        s.pieces[i].glyph = nullptr;
    }
}

// Forgets the pieces read that end at a cut whose path differs between
// `a` and `b` (paths of the same columns), giving their records back: the
// others read the same whichever paths are in use.
void RunPiecesForgetChanged(RunPieces& s, const RunCutPaths* a, const RunCutPaths* b) {
    auto changed = [&](int column) {
        for (int i = 0; i < a->count; ++i) {
            if (a->columns[i] == column) {
                return (a->rows[i] == nullptr) != (b->rows[i] == nullptr);
            }
        }
        return false;
    };
    int kept = 0;
    for (int i = 0; i < s.count; ++i) {
        RunPiece& p = s.pieces[i];
        if (changed(p.from) || changed(p.to)) {
            GlyphRecordFree(s.page, p.glyph);
            p.glyph = nullptr;
        } else {
            s.pieces[kept++] = p;
        }
    }
    s.count = kept;
}

// A glyph read as a ligature (fi, fl, ff, ffi, ffl) is as wide and as tall
// as two or three letters with ascenders run together ("th" of heavy print
// reads 'ffi' against a face that has the ligature): it is cut like a reject,
// and its letters are kept only when every piece reads better than it did.
bool ReadsLigature(const REPage* page, const GlyphRecord* g) {
    const uint8_t letter = ResegLetter(page, g);
    return letter >= kCodeLigatureFi && letter <= kCodeLigatureFfl;
}

// A glyph read as one letter or digit that is half as wide again as that
// character's mean width in the word's font on this page (the mean of at
// least kWideLetterSamplesMin of its glyphs) is most often two letters run
// together that the font reads as one plausible letter ("gh" as 'g', "cl"
// as 'd', "Th" as 'T'). It is cut like a ligature, but its letters are kept
// only when every piece reads clearly better than the glyph did (within
// three quarters of its score): a letter drawn wide by damaged print (a
// serifed 'E' of broken print) has pieces that read about as well as it.
constexpr int kWideLetterSamplesMin = 4;
bool WiderThanItsLetter(const REPage* page, const WordJob* job, const GlyphRecord* g) {
    const auto* stats = static_cast<const FontWidthStats*>(job->font_width_stats);
    if (stats == nullptr || job->high_size == 0 || g->score == 255) {
        return false;
    }
    const int k = FontWidthClass(ResegLetter(page, g), g->score);
    if (k < 0 || k == kWidthClassPeriod) {
        return false;
    }
    const bool italic = (job->word_flags & kWordItalic) != 0;
    const int count = italic ? stats->italic_counts[k] : stats->upright_counts[k];
    const int mean = italic ? stats->italic_widths[k] : stats->upright_widths[k];
    if (count < kWideLetterSamplesMin || mean == 0) {
        return false;
    }
    return 2 * (GlyphWidth(g) * 64 / job->high_size) >= 3 * mean;
}

// The font's trained width ratio `which` (kWidthRatio...) for the job's
// word, from its width record alone: the page's measured widths are left
// out, since on a page of letters run together they measure runs.
int TrainedWidthRatio(const WordJob* job, int which) {
    WordJob trained = *job;
    trained.font_width_stats = nullptr;
    return WidthRatio(&trained, WidthRecordOf(job->context, job->font_id), which);
}

// Whether the glyph is as wide as two of its font's narrow letters of the
// x-height ('t', 'r') by the font's trained widths, which need no letter of
// the page or the word to be measured.
bool AsWideAsTwoNarrowLetters(const WordJob* job, const GlyphRecord* g) {
    if (job->high_size == 0) {
        return false;
    }
    const int narrow = TrainedWidthRatio(job, kWidthRatioLowMin);
    return narrow > 0 && GlyphWidth(g) * 64 >= 2 * narrow * job->high_size;
}

// The typical width of the word's letters: the middle one of its read
// letters' (a word of narrow letters, "ill", counts five eighths of its x
// height at least), or its x height when it has fewer than two (`measured`
// says which). A reading wider than its font allows, or than any letter
// of its size, is letters run together and is not measured. `lower` is the lower middle one of an even
// count (the middle one of an odd count): a glyph of letters run together
// read as one letter is the wider of two.
int RunLetterWidth(const REPage* page, const WordJob* job, bool* measured, int* lower) {
    const WordRecord* word = job->word;
    constexpr int kWidthsMax = 16;
    int widths[kWidthsMax];
    int n = 0;
    bool chained = false;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n < kWidthsMax; g = g->next) {
        const bool in_chain = chained || (g->flags & kGlyphContinues) != 0;
        chained = (g->flags & kGlyphContinues) != 0;
        if (in_chain || g->score == 255) {
            continue;
        }
        const uint8_t code = ResegLetter(page, g);
        if (ReadsAlnum(code) && !XHeightLetterTooTall(page, word, g) &&
            !WiderThanItsFontAllows(job, code, GlyphWidth(g)) &&
            !WiderThanAnyLetterOfItsSize(word, code, GlyphWidth(g))) {
            widths[n++] = GlyphWidth(g);
        }
    }
    const int x_height = word->low_size != 0 ? word->low_size : 2 * word->high_size / 3;
    *measured = n >= 2;
    if (n < 2) {
        *lower = x_height;
        return x_height;
    }
    std::sort(widths, widths + n);
    *lower = std::max(widths[(n - 1) / 2], 5 * x_height / 8);
    return std::max(widths[n / 2], 5 * x_height / 8);
}

// The glyph's cut columns: up to `most` of its thinnest ones, none nearer
// than `narrow` to its edges nor than `apart` to another; sorted. `ink` has
// room for one count per column.
int RunCutColumns(const GlyphRecord* g, int narrow, int apart, int most, int* ink, int* cuts) {
    const int left = g->rect.left;
    for (int x = left; x < g->rect.right; ++x) {
        ink[x - left] = GlyphColumnInk(g, x);
    }
    int n = 0;
    while (n < most) {
        int best = -1;
        for (int x = left + narrow; x <= g->rect.right - narrow; ++x) {
            bool near = false;
            for (int i = 0; i < n && !near; ++i) {
                near = std::abs(cuts[i] - x) < apart;
            }
            if (!near && (best < 0 || ink[x - left] < ink[best - left])) {
                best = x;
            }
        }
        if (best < 0) {
            break;
        }
        cuts[n++] = best;
    }
    std::sort(cuts, cuts + n);
    return n;
}

// The widths of the page's letters in the word's font and style, in
// pixels at the word's size, that a piece of a glyph may have: of the
// classes measured on at least two glyphs, those no narrower than `narrow`
// and no wider than their font draws them (on a page of letters run
// together a class's mean may measure runs). Sorted, each once; answers
// how many.
int RunPageLetterWidths(const WordJob* job, int narrow, int* out) {
    const auto* stats = static_cast<const FontWidthStats*>(job->font_width_stats);
    if (stats == nullptr || job->high_size == 0) {
        return 0;
    }
    const bool italic = (job->word_flags & kWordItalic) != 0;
    int n = 0;
    for (int k = 0; k < 62 && n < kRunPageWidthsMax; ++k) {
        const int count = italic ? stats->italic_counts[k] : stats->upright_counts[k];
        const int mean = italic ? stats->italic_widths[k] : stats->upright_widths[k];
        const auto code = static_cast<uint8_t>(k < 10   ? '0' + k
                                               : k < 36 ? 'A' + k - 10
                                                        : 'a' + k - 36);
        const int px = (mean * job->high_size + 32) / 64;
        if (count < 2 || px < narrow || WiderThanItsFontAllows(job, code, px) ||
            std::find(out, out + n, px) != out + n) {
            continue;
        }
        out[n++] = px;
    }
    std::sort(out, out + n);
    return n;
}

// The cut paths of the glyph's n cut columns, reaching `reach` columns
// aside, on the pool side (a shortage abandons).
const RunCutPaths* RunCutPathsMake(uint16_t side, const GlyphRecord* g, const int* cuts, int n,
                                   int reach, int detour) {
    const int rows = GlyphHeight(g);
    const int w = 2 * reach + 1;
    auto* paths = SegPoolNew<RunCutPaths>(side);
    auto* rows_of = SegPoolNew<int*>(side, static_cast<uint32_t>(std::max(n, 1)));
    auto* cost = SegPoolNew<int>(side, static_cast<uint32_t>(2 * w));
    auto* step = SegPoolNew<uint8_t>(side, static_cast<uint32_t>(rows * w));
    for (int i = 0; i < n; ++i) {
        rows_of[i] = SegPoolNew<int>(side, static_cast<uint32_t>(rows));
        RunCutPathTrace(g, cuts[i], reach, rows_of[i], cost, step, detour);
        if (RunCutPathStraight(rows_of[i], rows)) {
            rows_of[i] = nullptr;  // the column cut
        }
    }
    *paths = RunCutPaths{n, cuts, rows_of, rows};
    return paths;
}

// Whether a cut goes round ink in `wide` but runs straight in `strict`
// (paths of the same columns).
bool RunCutPathsWidened(const RunCutPaths* strict, const RunCutPaths* wide) {
    for (int i = 0; i < wide->count; ++i) {
        if (wide->rows[i] != nullptr && strict->rows[i] == nullptr) {
            return true;
        }
    }
    return false;
}

// One call of the path over a word: the pool side it holds, the pieces of
// the glyph in work and what the recovery point needs to give back.
class RunTogetherCall {
  public:
    RunTogetherCall(REPage* page, WordJob* job, SegJump* jump)
        : page_(page), job_(job), word_(job->word), jump_(jump) {}
    ~RunTogetherCall() {
        if (state_ != nullptr) {
            SegWorkEnd();
            SegStateDrop(state_);
        }
    }
    RunTogetherCall(const RunTogetherCall&) = delete;
    RunTogetherCall& operator=(const RunTogetherCall&) = delete;

    // Takes a pool side for the call's records; false when none can be had.
    bool SideHold();
    // Cuts the glyph, measured against letters `letter` wide, into two
    // pieces, or three when it is wide enough for three letters, that each
    // read as a letter: of the cuts whose pieces all do, the one whose worst
    // piece reads best, and no worse than `worst_max`. The pieces take its
    // place and the last one is answered; null when the glyph stays as it
    // is. Throws SegAbandoned on a pool shortage.
    GlyphRecord* Cut(GlyphRecord* g, int letter, int worst_max);
    // A glyph of four letters and more: cut into as many letters as it
    // holds (same answer and throws). With `partial` a stretch that reads
    // as no letter may stay between letters (see RunCoverChoose).
    GlyphRecord* CutLong(GlyphRecord* g, int letter, int worst_max, bool partial);
    // After an abandoned cut: the pieces read so far and their alternates
    // go back.
    void Recover();
    int letters() const { return letters_; }

  private:
    // Starts the readings of the glyph's pieces, held in `held`.
    void ReadsBegin(RunPieces* s, const GlyphRecord* g, RunPiece* held, int capacity);
    // Puts the `count` pieces between the stops `at` (read before) in the
    // glyph's place and gives every other reading back; null when count is
    // 0 (the glyph stays), else the last piece.
    GlyphRecord* Keep(GlyphRecord* g, const int* at, int count);

    REPage* page_;
    WordJob* job_;
    WordRecord* word_;
    SegJump* jump_;
    SegState* state_ = nullptr;
    RunPieces* pieces_ = nullptr;
    uint16_t pool_mark_ = 0;
    int letters_ = 0;
};

bool RunTogetherCall::SideHold() {
    if (state_ == nullptr) {
        state_ = SegStateCreate(jump_);
        if (state_ == nullptr) {
            return false;
        }
        SegWorkBegin(state_);
    }
    return true;
}

GlyphRecord* RunTogetherCall::Cut(GlyphRecord* g, int letter, int worst_max) {
    const int left = g->rect.left;
    const int right = g->rect.right;
    const int width = right - left;
    const int narrow = std::max(2, letter / 4);  // the narrowest letter ('i', 'l')
    if (width < 2 * narrow) {
        return nullptr;
    }
    // A glyph read as something (a ligature, a letter far too wide) is cut
    // only into letters that all read better than it did; a long run read
    // as nothing may keep a stretch unread between letters that read.
    if (2 * width >= 7 * letter && width <= kRunLongWidthMax) {
        return CutLong(g, letter, worst_max, worst_max >= 255);
    }
    if (width > kRunWidthMax) {
        return nullptr;
    }
    // The records of one glyph: given back to the side when it is done.
    SegCursorGuard trial(state_->side);
    auto* ink = SegPoolNew<int>(state_->side, static_cast<uint32_t>(width));
    auto* s = SegPoolNew<RunPieces>(state_->side);
    auto* held = SegPoolNew<RunPiece>(state_->side, kRunPieceReadsMax + 2 * kRunWidthCutsMax);
    int cuts[kRunCutsMax + kRunWidthCutsMax];
    int n = 0;
    const int all =
        RunGlyphCutColumns(job_, g, narrow, std::max(2, letter / 3), kRunCutsMax, ink, cuts, &n);
    const int extra = all - n;
    int columns[kRunCutsMax + kRunWidthCutsMax];
    std::copy(cuts, cuts + all, columns);
    std::sort(columns, columns + all);
    const bool three = 2 * width >= 5 * letter;
    ReadsBegin(s, g, held, kRunPieceReadsMax + 2 * kRunWidthCutsMax);
    s->paths = RunCutPathsMake(state_->side, g, columns, n + extra, narrow, kRunCutDetourWide);
    int best[kRunPiecesMax + 1] = {};
    int best_count = 0;
    int best_worst = std::min(256, worst_max + 1);
    auto consider = [&](const int* at, int count) {
        int worst = 0;
        for (int k = 0; k < count && worst < best_worst; ++k) {
            const GlyphRecord* p = RunPieceRead(*s, at[k], at[k + 1]);
            worst = p != nullptr ? std::max<int>(worst, p->score) : 256;
        }
        if (worst < best_worst) {
            best_worst = worst;
            best_count = count;
            std::copy(at, at + count + 1, best);
        }
    };
    for (int i = 0; i < n; ++i) {
        const int at[3] = {left, cuts[i], right};
        consider(at, 2);
        for (int j = i + 1; three && j < n; ++j) {
            if (cuts[j] - cuts[i] >= narrow) {
                const int at3[4] = {left, cuts[i], cuts[j], right};
                consider(at3, 3);
            }
        }
    }
    // The columns the widths place are tried when no thin column parts
    // the glyph into letters: where one does, it is the better boundary.
    for (int i = 0; i < n + extra && best_count == 0; ++i) {
        if (std::find(cuts, cuts + n, columns[i]) == cuts + n) {
            const int at[3] = {left, columns[i], right};
            consider(at, 2);
        }
    }
    // A glyph wide enough for three letters that no two cuts part into
    // letters may hold more: it is cut as a run of letters, of letters
    // alone (a glyph this narrow is the segmenter's to part where some
    // of it will not read).
    if (best_count == 0 && three && width <= kRunLongWidthMax) {
        Keep(g, nullptr, 0);
        return CutLong(g, letter, worst_max, false);
    }
    return Keep(g, best, best_count);
}

// A run of four letters and more (a whole word of close-set print comes out
// of the line pass as one glyph) is cut into as many letters as it holds:
// between its thinnest columns, every run no narrower than the narrowest
// letter and no wider than two letters ('m', 'W') is a possible letter, and
// of the ways to cover the glyph with letters that each read fairly the one
// whose readings add up least is kept (a piece holding two letters reads
// poorly or not at all, and a letter cut in two reads as two letters that
// add up worse than the whole).
GlyphRecord* RunTogetherCall::CutLong(GlyphRecord* g, int letter, int worst_max, bool partial) {
    letter = RunLongLetterWidth(letter, word_->low_size);
    const int left = g->rect.left;
    const int right = g->rect.right;
    const int width = right - left;
    const int narrow = std::max(2, letter / 4);
    const int widest = 2 * letter;
    SegCursorGuard trial(state_->side);
    const uint16_t side = state_->side;
    auto* ink = SegPoolNew<int>(side, static_cast<uint32_t>(width));
    auto* s = SegPoolNew<RunPieces>(side);
    auto* held = SegPoolNew<RunPiece>(side, kRunLongPieceReadsMax);
    // Stops: the glyph's left edge, its cut columns and its right edge.
    auto* at = SegPoolNew<int>(side, kRunLongCutsMax + 2);
    int thin = 0;
    const int n = RunGlyphCutColumns(job_, g, narrow, std::max(2, letter / 5),
                                     kRunLongCutsMax - kRunWidthCutsMax, ink, at + 1, &thin);
    std::sort(at + 1, at + 1 + n);
    const int stops = n + 2;
    at[0] = left;
    at[stops - 1] = right;
    ReadsBegin(s, g, held, kRunLongPieceReadsMax);
    const RunCutPaths* wide = RunCutPathsMake(side, g, at + 1, n, narrow, kRunCutDetourWide);
    s->paths = wide;
    struct Reader {
        RunPieces* s;
        const int* at;
        int most;
    } reader{s, at, std::min(255, worst_max)};
    auto score = [](void* context, int i, int k) {
        auto* r = static_cast<Reader*>(context);
        const RunPiece* p = RunPieceReadFull(*r->s, r->at[i], r->at[k]);
        if (p == nullptr || p->glyph == nullptr) {
            return kRunPieceNone;
        }
        return p->letter && p->glyph->score <= r->most ? int{p->glyph->score} : kRunPieceUnread;
    };
    int chosen[kRunLongPiecesMax + 1];
    // The columns a cover leaves unread (a stretch of no letter).
    auto unread_of = [&](const int* c, int k) {
        int cols = 0;
        for (int i = 0; i < k; ++i) {
            if (score(&reader, c[i], c[i + 1]) == kRunPieceUnread) {
                cols += at[c[i + 1]] - at[c[i]];
            }
        }
        return cols;
    };
    int count = RunCoverChoose(at, stops, narrow, widest, partial, score, &reader, chosen);
    // No cover, or one that leaves a stretch unread: the run is read again
    // with the cuts that went round ink straight (only the pieces at those
    // cuts are new). Its cover is kept where the first found none, or where
    // it is of letters alone; else the first cover's pieces at those cuts
    // are read again (a glyph reads at most twice kRunLongPieceReadsMax
    // pieces and one cover's).
    if (count == 0 || unread_of(chosen, count) > 0) {
        const RunCutPaths* strict =
            RunCutPathsMake(side, g, at + 1, n, narrow, kRunCutDetourStrict);
        if (RunCutPathsWidened(strict, wide)) {
            RunPiecesForgetChanged(*s, wide, strict);
            s->paths = strict;
            int again[kRunLongPiecesMax + 1];
            const int k = RunCoverChoose(at, stops, narrow, widest, partial, score, &reader, again);
            if (k > 0 && (count == 0 || unread_of(again, k) == 0)) {
                count = k;
                std::copy(again, again + k + 1, chosen);
            } else if (count > 0) {
                // The first cover stays: its pieces at the cuts made
                // straight are read again as they were.
                RunPiecesForgetChanged(*s, wide, strict);
                s->paths = wide;
                for (int i = 0; i < count; ++i) {
                    score(&reader, chosen[i], chosen[i + 1]);
                }
            } else {
                count = 0;
            }
        }
    }
    if (count == 0) {
        return Keep(g, nullptr, 0);
    }
    auto* path = SegPoolNew<int>(side, kRunLongPiecesMax + 1);
    for (int i = 0; i <= count; ++i) {
        path[i] = at[chosen[i]];
    }
    // A stretch left unread goes in as a reject, whatever it was read as,
    // so that the later steps take it up as one.
    for (int i = 0; i < count; ++i) {
        if (score(&reader, chosen[i], chosen[i + 1]) == kRunPieceUnread) {
            GlyphRecord* p = RunPieceReadFull(*s, path[i], path[i + 1])->glyph;
            p->code = kCodeReject;
            p->score = 255;
            p->alt_offset = 0;
        }
    }
    return Keep(g, path, count);
}

void RunTogetherCall::ReadsBegin(RunPieces* s, const GlyphRecord* g, RunPiece* held, int capacity) {
    RecognitionContext* ctx = job_->context;
    pool_mark_ = ctx != nullptr ? ctx->alt_pool_next : 0;
    // The word's tallest glyph but this one that stands on its baseline
    // (brackets and descenders reach below it).
    const int slack = std::max(2, GlyphHeight(g) / 8);
    int tall = 0;
    for (const GlyphRecord* o = word_->first_glyph; o != nullptr; o = o->next) {
        if (o != g && std::abs(o->rect.bottom - g->rect.bottom) <= slack) {
            tall = std::max(tall, GlyphHeight(o));
        }
    }
    *s = RunPieces{page_, g, word_->high_size, held, capacity, 0, nullptr, tall};
    pieces_ = s;
}

GlyphRecord* RunTogetherCall::Keep(GlyphRecord* g, const int* at, int count) {
    GlyphRecord* first = nullptr;
    GlyphRecord* last = nullptr;
    for (int k = 0; k < count; ++k) {
        GlyphRecord* p = RunPieceTake(*pieces_, at[k], at[k + 1]);
        p->prev = last;
        p->next = nullptr;
        (last != nullptr ? last->next : first) = p;
        last = p;
    }
    RunPiecesFree(*pieces_);
    pieces_ = nullptr;
    RecognitionContext* ctx = job_->context;
    ReadAltsCompact(page_, ctx, pool_mark_, first);
    if (first == nullptr) {
        return nullptr;
    }
    // The glyph leaves the word but its record stays: glyph samples may
    // list it among their places.
    WordGlyphRunReplace(word_, g, g, first, last);
    letters_ += count;
    ++SegmenterGet().counts.run_together_cut;
    if (ctx != nullptr) {
        ctx->run_together_letters =
            static_cast<uint16_t>(std::min<int>(ctx->run_together_letters + count, UINT16_MAX));
    }
    return last;
}

void RunTogetherCall::Recover() {
    if (pieces_ != nullptr) {
        RunPiecesFree(*pieces_);
        ReadAltsCompact(page_, job_->context, pool_mark_, nullptr);
        pieces_ = nullptr;
    }
}

// Holds the job and the degraded flag for one call of the path and clears
// them however it ends.
class RunCallScope {
  public:
    explicit RunCallScope(WordJob* job) {
        SegmenterState& seg = SegmenterGet();
        seg.job = job;
        seg.degraded = job->context != nullptr ? job->context->degraded : 0;
    }
    ~RunCallScope() {
        SegmenterState& seg = SegmenterGet();
        seg.job = nullptr;
        seg.degraded = 0;
    }
    RunCallScope(const RunCallScope&) = delete;
    RunCallScope& operator=(const RunCallScope&) = delete;
};

}  // namespace

// A small letter of the x-height whose capital has another shape (a e m n
// r), read from a glyph that stands at least halfway from the word's
// x-height to its ascenders, is no reading the glyph's geometry allows: most
// often a letter with an ascender run into its neighbour ("th" read 'm',
// "th" of "with" read 'r'). Such a reading counts as unread, like a reject.
// (Round and pointed small letters, c o s u v w x z, are left alone: their
// capitals have the same shape, and the word's case rules settle them.)
bool XHeightLetterTooTall(const REPage* page, const WordRecord* word, const GlyphRecord* g) {
    const int low = word->low_size;
    const int high = word->high_size;
    if (low == 0 || 4 * high < 5 * low || g->score == 255) {
        return false;
    }
    const uint8_t letter = ResegLetter(page, g);
    if (letter == 0 || std::strchr("aemnr", letter) == nullptr) {
        return false;
    }
    return 2 * GlyphHeight(g) >= high + low;
}

// A capital stands about as tall as the letters with ascenders: a piece
// of a cut read as a capital whose small letter has another shape, and
// clearly shorter than a letter of its word on the same baseline, is part
// of a small letter (the stem and shoulder of an 'm' cut at its counter
// read 'F' and 'H' beside an 'h' a half taller).
bool CapitalTooShort(int tall, uint8_t letter, int height) {
    if (!CodeIsUpper(letter) || std::strchr("COSUVWXZ", letter) != nullptr) {
        return false;
    }
    return 4 * tall >= 5 * height;
}

// Whether a glyph read as `letter` is more than twice as wide as its font
// draws any character of that case: a small letter than the widest small
// letter ('m', 'w'), anything else than the widest capital ('W', 'M'), by
// the font's trained widths at the word's size. Such a reading is of
// letters run together (a word of close-set print read 'm').
bool WiderThanItsFontAllows(const WordJob* job, uint8_t letter, int width) {
    if (job->high_size == 0) {
        return false;
    }
    const int widest =
        TrainedWidthRatio(job, CodeIsLower(letter) ? kWidthRatioLowMax : kWidthRatioTallMax);
    return widest > 0 && width * 64 > 2 * widest * job->high_size;
}

int RunWidthColumns(const int* ink, int left, int right, const int* widths, int count, int narrow,
                    const int* taken, int taken_count, int most, int* out) {
    int n = 0;
    const int lo = left + narrow;
    const int hi = right - narrow;
    for (int i = 0; i < 2 * count && n < most; ++i) {
        const int at = i % 2 == 0 ? left + widths[i / 2] : right - widths[i / 2];
        if (at < lo || at > hi) {
            continue;
        }
        int best = at;
        for (int x = std::max(lo, at - kRunWidthSlack); x <= std::min(hi, at + kRunWidthSlack);
             ++x) {
            const int c = ink[x - left];
            const int b = ink[best - left];
            if (c < b || (c == b && std::abs(x - at) < std::abs(best - at))) {
                best = x;
            }
        }
        auto near = [best](const int* list, int k) {
            for (int j = 0; j < k; ++j) {
                if (std::abs(list[j] - best) <= 1) {
                    return true;
                }
            }
            return false;
        };
        if (!near(taken, taken_count) && !near(out, n)) {
            out[n++] = best;
        }
    }
    return n;
}

int RunGlyphCutColumns(const WordJob* job, const GlyphRecord* g, int narrow, int apart,
                       int most_thin, int* ink, int* out, int* thin) {
    *thin = RunCutColumns(g, narrow, apart, most_thin, ink, out);
    // Besides its thinnest columns the glyph is cut where the page's own
    // letters say its first or last letter ends: letters that overlap in
    // ink leave no thin column between them.
    int widths[kRunPageWidthsMax];
    const int widths_n = RunPageLetterWidths(job, narrow, widths);
    return *thin + RunWidthColumns(ink, g->rect.left, g->rect.right, widths, widths_n, narrow, out,
                                   *thin, kRunWidthCutsMax, out + *thin);
}

bool WiderThanAnyLetterOfItsSize(const WordRecord* word, uint8_t letter, int width) {
    return word->high_size > 0 && CodeIsAlnum(letter) && 2 * width > 3 * word->high_size;
}

int RunLongLetterWidth(int letter, int x_height) {
    return x_height > 0 ? std::min(letter, 5 * x_height / 4) : letter;
}

int RunCoverChoose(const int* at, int stops, int narrow, int widest, bool partial,
                   RunPieceScore piece, void* context, int* out) {
    if (stops < 2 || stops > kRunLongCutsMax + 2) {
        return 0;
    }
    // Best cover of stops 0..k whose last piece is a letter (state 0) or
    // reads as none (state 1): (columns unread, score), from which stop and
    // state. The first round takes letters alone; the second, run only
    // when the first finds no cover, lets unread pieces in.
    struct Best {
        int unread;
        int score;
        int from;
        int from_state;
    };
    Best best[kRunLongCutsMax + 2][2];
    const int rounds = partial ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < stops; ++k) {
            best[k][0] = best[k][1] = Best{-1, 0, 0, 0};
        }
        best[0][0] = Best{0, 0, -1, 0};
        for (int k = 1; k < stops; ++k) {
            for (int i = k - 1; i >= 0 && at[k] - at[i] <= widest; --i) {
                if (at[k] - at[i] < narrow || (best[i][0].unread < 0 && best[i][1].unread < 0)) {
                    continue;
                }
                const int sc = piece(context, i, k);
                // A stretch narrower than half a letter is a piece of a
                // letter cut apart, not letters that will not read.
                if (sc == kRunPieceNone ||
                    (sc == kRunPieceUnread && (round == 0 || at[k] - at[i] < 2 * narrow))) {
                    continue;
                }
                const bool unread = sc == kRunPieceUnread;
                for (int st = 0; st < 2; ++st) {
                    const Best& b = best[i][st];
                    if (b.unread < 0 || (unread && st == 1)) {
                        continue;
                    }
                    const Best c{b.unread + (unread ? at[k] - at[i] : 0),
                                 b.score + (unread ? 0 : sc), i, st};
                    Best& o = best[k][unread ? 1 : 0];
                    if (o.unread < 0 || c.unread < o.unread ||
                        (c.unread == o.unread && c.score < o.score)) {
                        o = c;
                    }
                }
            }
        }
        const Best& a = best[stops - 1][0];
        const Best& b = best[stops - 1][1];
        int state = -1;
        if (a.unread >= 0 &&
            (b.unread < 0 || a.unread < b.unread || (a.unread == b.unread && a.score <= b.score))) {
            state = 0;
        } else if (b.unread >= 0) {
            state = 1;
        }
        if (state < 0) {
            continue;
        }
        const Best& end = best[stops - 1][state];
        if (2 * end.unread > at[stops - 1] - at[0]) {
            return 0;
        }
        int count = 0;
        for (int k = stops - 1, st = state; k > 0;) {
            const Best& b2 = best[k][st];
            k = b2.from;
            st = b2.from_state;
            ++count;
        }
        if (count < 2 || count > kRunLongPiecesMax) {
            return 0;
        }
        for (int i = count, k = stops - 1, st = state; i >= 0; --i) {
            out[i] = k;
            if (k > 0) {
                const Best& b2 = best[k][st];
                k = b2.from;
                st = b2.from_state;
            }
        }
        return count;
    }
    return 0;
}

// The alternates of the readings made and dropped are given back to the
// page's pool: those of the kept ones (`first` on) move down to `mark`,
// where the readings began.
void ReadAltsCompact(REPage* page, RecognitionContext* ctx, uint16_t mark, GlyphRecord* first) {
    if (ctx == nullptr || page->alt_pool == nullptr || mark < kAltPoolFirst ||
        ctx->alt_pool_next < mark) {
        return;
    }
    GlyphRecord* kept[kRunLongPiecesMax];
    int n = 0;
    for (GlyphRecord* p = first; p != nullptr && n < kRunLongPiecesMax; p = p->next) {
        if (p->alt_offset >= mark && p->alt_offset < ctx->alt_pool_next) {
            kept[n++] = p;
        }
    }
    // Lowest first: each string moves down over ground already passed.
    std::sort(kept, kept + n, [](const GlyphRecord* a, const GlyphRecord* b) {
        return a->alt_offset < b->alt_offset;
    });
    uint16_t next = mark;
    for (int i = 0; i < n; ++i) {
        std::memmove(page->alt_pool + next, page->alt_pool + kept[i]->alt_offset, kAltStringBytes);
        kept[i]->alt_offset = next;
        next = static_cast<uint16_t>(next + kAltStringBytes);
    }
    ctx->alt_pool_next = next;
}

bool WordHoldsRunTogetherReading(const REPage* page, const WordRecord* word) {
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (ReadsLigature(page, g) || XHeightLetterTooTall(page, word, g)) {
            return true;
        }
    }
    return false;
}

// The word's rejects, ligatures and letters read against their glyph's
// height, of a letter's height and at least about 1.4 letters wide (not
// records of a chain), are cut into the letters they hold. In a word with
// fewer than two read letters to measure ("the" whose "th" is one unread
// glyph) a reject, ligature or too tall small letter needs only the width of
// two of its font's narrow letters.
int TouchingRunTogetherSegment(REPage* page, WordJob* job) {
    SegmenterState& seg = SegmenterGet();
    ++seg.counts.run_together_calls;
    if (page == nullptr || job == nullptr || job->word == nullptr) {
        return 0;
    }
    if (seg.job != nullptr) {
        ++seg.counts.refused;
        return 0;  // not re-entrant
    }
    WordRecord* word = job->word;
    bool measured = false;
    int lower = 0;
    const int letter = RunLetterWidth(page, job, &measured, &lower);
    const int high = word->high_size;
    if (letter <= 0 || high == 0) {
        return 0;
    }
    RunCallScope scope(job);
    SegJump jump{};
    SegJumpScope recovery(&jump);
    RunTogetherCall call(page, job, &jump);
    int tried = 0;
    bool chained = false;
    for (GlyphRecord* g = word->first_glyph; g != nullptr && tried < kRunGlyphsPerWordMax;
         g = g->next) {
        const bool in_chain = chained || (g->flags & kGlyphContinues) != 0;
        chained = (g->flags & kGlyphContinues) != 0;
        const int height = GlyphHeight(g);
        const bool reject = GlyphCode(g) == kCodeReject;
        const bool too_tall = !reject && XHeightLetterTooTall(page, word, g);
        const bool ligature = !reject && ReadsLigature(page, g);
        const bool wide = !reject && !too_tall && !ligature && WiderThanItsLetter(page, job, g);
        // No one character is three and a half letters wide, nor twice as
        // wide as its font draws any of its case: such a glyph is a stretch
        // of letters of close-set print whatever it reads as, and it may
        // hold an ascender and a descender both.
        const bool long_run = 2 * GlyphWidth(g) >= 7 * letter;
        const bool many =
            !reject && !too_tall && !ligature && !wide &&
            (long_run || WiderThanItsFontAllows(job, ResegLetter(page, g), GlyphWidth(g)) ||
             WiderThanAnyLetterOfItsSize(word, ResegLetter(page, g), GlyphWidth(g)));
        // A glyph whose reading says it holds more than one letter is
        // measured against the x-height too: a word of wide letters ("w" of
        // "with") would otherwise hide it.
        const int own =
            reject || word->low_size == 0 ? letter : std::min<int>(letter, word->low_size);
        // Whether it is wide enough to hold two letters the lower middle
        // width says; how it is cut, the middle one.
        const int own_lower =
            reject || word->low_size == 0 ? lower : std::min<int>(lower, word->low_size);
        if (in_chain || !(reject || too_tall || ligature || wide || many) || g->bitmap == nullptr ||
            (5 * GlyphWidth(g) < 7 * own_lower && !((reject || ligature || too_tall) && !measured &&
                                                    AsWideAsTwoNarrowLetters(job, g))) ||
            2 * height < high || 4 * height > (long_run ? 7 : 5) * high + 8) {
            continue;
        }
        if (!call.SideHold()) {
            ++seg.counts.refused;
            break;
        }
        ++tried;
        ++seg.counts.run_together_tried;
        const int worst_max = ligature || many ? g->score - 1 : wide ? 3 * g->score / 4 : 255;
        try {
            if (GlyphRecord* last = call.Cut(g, own, worst_max); last != nullptr) {
                g = last;
            }
        } catch (const SegAbandoned&) {
            call.Recover();
            break;
        }
    }
    return call.letters();
}

}  // namespace qel
