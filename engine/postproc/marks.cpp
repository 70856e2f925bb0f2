/*
 * Settles small marks: dashes, underscores, quotes, commas, periods and bullets. MarkClassify
 * reads a mark from its height over the baseline and its proportions and, where votes are asked
 * for, files one for each comma or period. MarkVotePass has to come after that: it groups the
 * votes by font and size, learns from each group what sets its commas apart from its periods, and
 * rewrites the glyphs by it. The page checks at the end correct a mark from the words or digits
 * round it.
 */
#include "postproc/marks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/bit_tables.h"
#include "postproc/glyph_utils.h"
#include "postproc/shape_tests.h"

namespace qel {
namespace {

constexpr uint8_t kGrave = '`';

bool IsMarkClass176(uint8_t c) {
    return c >= 176 && c <= 179;
}

// The first test that fits decides: dash, raised quote, underscore, row of asterisks, then comma
// or period. Here d is how far the mark's middle lies above the baseline, R its width in percent
// of its height, and K a width limit that is larger for italics.
uint8_t LowMark(GlyphRecord* g, uint8_t code, WordWorkBuffer* b, PostProcContext* c, int base,
                int d, int R, int K, int Xe, int mid) {
    const bool asterisk = code == '*';
    // The wider the mark, the nearer to the baseline it may lie and still be a dash. With Xe 20
    // and K 140, d of 11 needs R above 100, d of 10 needs 120, d of 7 needs 160 and d of 5 needs
    // 180.
    if (g->rect.bottom < base - 1 &&
        (((Xe + 1) / 2 < d && R > K - 40) || (Xe / 2 <= d && R >= K - 20) ||
         ((Xe + 1) / 3 <= d && R >= K + 20) || ((Xe + 2) / 4 <= d && R >= K + 40))) {
        return asterisk ? code : '-';
    }
    if (base - 3 * Xe / 4 > mid && base - Xe / 2 > g->rect.bottom) {
        return code == '"' || asterisk ? code : '\'';
    }
    if (R >= K + 100 && (Xe + 2) / 5 > d) {
        return '_';
    }
    if (asterisk && ((g->prev != nullptr && GlyphCode(g->prev) == '*') ||
                     (g->next != nullptr && GlyphCode(g->next) == '*'))) {
        return code;
    }
    uint8_t reading = 0;
    // Shape decides only at the ends: a period from R 100 up, or from 110 for codes that look like
    // an apostrophe, and a comma below 60. Between them reading stays 0, and the neighbours and
    // the old code settle it.
    if (b->shape_switch != 0) {
        const bool apostrophe_like =
            code == '\'' || code == kGrave || code == ',' || IsMarkClass176(code);
        if (R >= 110 || (R >= 100 && !apostrophe_like)) {
            reading = '.';
        } else if (R < 60) {
            reading = ',';
        }
    }
    if (reading == 0) {
        const GlyphRecord* p = g->prev;
        const GlyphRecord* pp = p != nullptr ? p->prev : nullptr;
        if (pp != nullptr && IsLetter(GlyphCodeRead(c, pp)) && GlyphCodeRead(c, p) == '.' &&
            g->next == nullptr && 2 * GlyphHeight(p) <= GlyphHeight(g)) {
            reading = ',';
        } else if (code == 185 || code == 186 || code == 187 || code == '"' || code == '.') {
            reading = '.';
        } else {
            reading = ',';
        }
    }
    if ((b->flags & kWorkVotes) != 0) {
        MarkVoteAdd(reading, g, const_cast<WordRecord*>(MarkWordOf(b)), c);
    }
    return reading;
}

// Calls `fn(word, next)` for every word of the page that is no leader and
// has glyphs, with the word after it (the next line's first across a line
// end) when that has glyphs too.
template <typename Fn>
void WordsWithNextEach(REPage* page, Fn fn) {
    for (REBlock* blk = page->first_block; blk != nullptr; blk = blk->next) {
        for (RELine* line = blk->first_line; line != nullptr; line = line->next) {
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                // The look ahead goes one line on but not into the next block, and an empty line
                // ends it. The function is given the line of w even when the next word stands on
                // the line below.
                WordRecord* n = w->next;
                if (n == nullptr && line->next != nullptr) {
                    n = line->next->first_word;
                }
                if (n != nullptr && n->first_glyph != nullptr && w->first_glyph != nullptr &&
                    (w->flags & kWordLeader) == 0) {
                    fn(line, w, n);
                }
            }
        }
    }
}

}  // namespace

// While the buffer walks the next word, the baseline and flags to measure by are those of that
// word.
const WordRecord* MarkWordOf(const WordWorkBuffer* b) {
    if ((b->flags & kWorkWalkingNext) != 0 && b->next_word != nullptr) {
        return b->next_word;
    }
    return b->word;
}

bool MarkIs(uint8_t code, const PostProcContext* c, const GlyphRecord* g) {
    if ((kMarkProps[code] & kMarkPropSmall) != 0) {
        return true;
    }
    if (code != kCodeSeeAlts || g == nullptr) {
        return false;
    }
    const uint8_t* alts = GlyphAlts(c, g);
    if (alts == nullptr || alts[0] == 0) {
        return false;
    }
    // One alternate that is no small mark is enough to make the answer false; an empty list was
    // refused above.
    for (int i = 0; i < kAltsPerGlyph && alts[i] != 0; ++i) {
        if ((kMarkProps[alts[i]] & kMarkPropSmall) == 0) {
            return false;
        }
    }
    return true;
}

uint8_t MarkClassify(GlyphRecord* g, WordWorkBuffer* b, PostProcContext* c) {
    const uint8_t code = GlyphCodeRead(c, g);
    // A piece of a cut glyph, and the glyph right after one, keep their code, since their boxes
    // are not those of a whole mark.
    if ((g->flags & kGlyphSplitPiece) != 0 ||
        (g->prev != nullptr && (g->prev->flags & kGlyphSplitPiece) != 0)) {
        return code;
    }
    const WordRecord* w = MarkWordOf(b);
    const int hh = GlyphHeight(g);
    if (w == nullptr || hh <= 0) {
        return code;
    }
    const int base = WordBaselineY(w);
    const int C = b->cap_height;
    const int X = b->x_height;
    int L = 0;
    int Xe = 0;
    // The x-height is used only between half and four fifths of the capitals' height; else two
    // thirds of C stand in for it. C 30 and X 20 give Xe 20 and L 16 rows above the baseline,
    // while X 28 is too near C and gives Xe 20 and L 20 rows above.
    if (4 * C / 5 >= X && C / 2 <= X) {
        L = base - 5 * X / 6;
        Xe = X;
    } else {
        L = base - 2 * C / 3;
        Xe = 2 * C / 3;
    }
    const int mid = (g->rect.top + g->rect.bottom) / 2;
    const int R = GlyphWidth(g) * 100 / hh;
    const int d = base - mid;
    const int K = (w->flags & kWordItalic) != 0 ? 180 : 140;
    // So wide a mark is a line of some kind, and its height alone decides: with Xe 20 it is an
    // underscore for d below 5.
    if (R >= 250) {
        return Xe / 4 > d ? '_' : '-';
    }
    const bool low = mid >= L && !(code == '*' && L + 4 >= mid);
    if (low) {
        return LowMark(g, code, b, c, base, d, R, K, Xe, mid);
    }
    if (code == '"' || code == '*') {
        return code;
    }
    // Where small letters are low against the capitals, a dash may lie higher but has to be wider:
    // C 30 and X 16 raise Xh from 16 to 20 and t, upright, from 180 to 210. After a digit, two
    // thirds of that digit's height count as well.
    int t = K + 40;
    int Xh = Xe;
    if (Xe < 2 * C / 3) {
        Xh = 2 * C / 3;
        t += 30;
    }
    if (g->prev != nullptr && IsDigit(GlyphCodeRead(c, g->prev))) {
        Xh = std::max(Xh, 2 * GlyphHeight(g->prev) / 3);
    }
    return base - Xh <= mid && R >= t ? '-' : '\'';
}

Status MarkVoteAdd(uint8_t reading, GlyphRecord* g, WordRecord* w, PostProcContext* c) {
    MarkVote* v = nullptr;
    Status st = MemHeapAllocRecord(c->heap, &v);
    if (st != 0) {
        return st;
    }
    // A glyph that still has alternates votes kVoteAlternates when it reads '.' or has '.' among
    // them. Such votes count for neither commas nor periods, so the group's other marks decide on
    // it.
    if (GlyphCode(g) == kCodeSeeAlts) {
        bool period = reading == '.';
        const uint8_t* alts = GlyphAlts(c, g);
        for (int i = 0; !period && alts != nullptr && i < kAltsPerGlyph && alts[i] != 0; ++i) {
            period = alts[i] == '.';
        }
        v->kind = period ? kVoteAlternates : kVoteComma;
    } else {
        v->kind = reading == '.' ? kVotePeriod : kVoteComma;
    }
    v->glyph = g;
    v->word = w;
    v->line = c->line;
    if (c->votes_tail != nullptr) {
        c->votes_tail->next = v;
    } else {
        c->votes_head = v;
    }
    c->votes_tail = v;
    return 0;
}

// Compares the rows at equal distance from the middle and weighs each differing pixel by that
// distance, so 0 means that top and bottom mirror each other. Of 5 rows the pairs are 1 with 3 and
// 0 with 4, and the middle one is left out. A missing bitmap gives 0 too.
int MirrorSymmetryMeasure(const GlyphRecord* g, const PostProcContext* c) {
    const GlyphBits bits = GlyphBitsOf(c, g);
    const int w = GlyphWidth(g);
    const int h = bits.h;
    if (bits.p == nullptr || w <= 0 || h <= 0) {
        return 0;
    }
    long sum = 0;
    for (int k = 1; k <= h / 2; ++k) {
        const int up = h / 2 - k;
        const int down = (h + 1) / 2 - 1 + k;
        int diff = 0;
        for (int i = 0; i < bits.bpr; ++i) {
            diff += kBitCountTable[bits.p[up * bits.bpr + i] ^ bits.p[down * bits.bpr + i]];
        }
        sum += static_cast<long>(diff) * k;
    }
    return static_cast<int>(sum * 64 / (static_cast<long>(w) * h));
}

int FlipSymmetryMeasure(const GlyphRecord* g, const PostProcContext* c) {
    const GlyphBits bits = GlyphBitsOf(c, g);
    const int w = GlyphWidth(g);
    const int h = bits.h;
    if (bits.p == nullptr || w <= 0 || h <= 0) {
        return 0;
    }
    // The same measure for left against right. Bitmap columns start at a byte boundary, so a glyph
    // with left 13 begins at column 5.
    const int x0 = g->rect.left % 8;
    long sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int k = 1; k <= w / 2; ++k) {
            const int left = x0 + w / 2 - k;
            const int right = x0 + (w + 1) / 2 - 1 + k;
            if (bits.Ink(left, y) != bits.Ink(right, y)) {
                sum += k;
            }
        }
    }
    return static_cast<int>(sum * 64 / (static_cast<long>(w) * h));
}

// The measures are used as rising from period to comma: unevenness, height against width (32 for a
// square), share of blank pixels, and rows times 4, capped at 255. A box under 3 pixels either way
// gets only the first and the last and is marked unmeasured.
void MarkFeaturesMeasure(MarkFeatures* r, const GlyphRecord* g, const PostProcContext* c) {
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    std::memset(r->f, 0, sizeof(r->f));
    r->f[0] = static_cast<uint8_t>(
        std::min(255, MirrorSymmetryMeasure(g, c) + FlipSymmetryMeasure(g, c)));
    r->f[4] = static_cast<uint8_t>(std::clamp(h * 4, 0, 255));
    if (w < 3 || h < 3) {
        r->kind = kVoteUnmeasured;
        return;
    }
    r->f[2] = static_cast<uint8_t>(std::min(255, h * 32 / w));
    const GlyphBits bits = GlyphBitsOf(c, g);
    int ink = 0;
    for (int y = 0; bits.p != nullptr && y < h; ++y) {
        ink += bits.RowCount(y);
    }
    const int percent = ink * 100 / (w * h);
    r->f[3] = static_cast<uint8_t>(percent > 100 ? 0 : 100 - percent);
}

namespace {

// The marks of one font, size and flag. At lo or below a feature votes for a period, at hi or
// above for a comma, and between them for neither. The three features in best do the voting; h_lo
// and h_hi are filled only when the height has to be brought in.
struct MarkGroup {
    MarkGroup* next;
    uint16_t font;
    uint8_t size;
    uint8_t flag1;
    MarkFeatures* list;
    int count;
    int commas;
    int periods;
    bool usable;
    int best[3];
    int lo[kMarkFeatures];
    int hi[kMarkFeatures];
    int h_lo;
    int h_hi;
};

MarkGroup* GroupFor(PostProcContext* c, MarkGroup** head, const WordRecord* w) {
    const auto flag1 = static_cast<uint8_t>(w->flags & 1);
    for (MarkGroup* g = *head; g != nullptr; g = g->next) {
        if (g->font == w->font_id && g->size == w->size && g->flag1 == flag1) {
            return g;
        }
    }
    MarkGroup* g = nullptr;
    if (MemHeapAllocRecord(c->heap, &g) != 0) {
        return nullptr;
    }
    // Only the key and the link are written here, so the list, the counts, the height bounds and
    // usable count on a zeroed record.
    g->font = w->font_id;
    g->size = w->size;
    g->flag1 = flag1;
    g->next = *head;
    *head = g;
    return g;
}

// Returns false when a record could not be had; the vote is then skipped.
bool MarkVoteGroupsBuild(PostProcContext* c, MarkGroup** head) {
    for (MarkVote* v = c->votes_head; v != nullptr; v = v->next) {
        MarkGroup* g = GroupFor(c, head, v->word);
        MarkFeatures* f = nullptr;
        if (g == nullptr || MemHeapAllocRecord(c->heap, &f) != 0) {
            return false;
        }
        f->glyph = v->glyph;
        f->word = v->word;
        f->kind = v->kind;
        MarkFeaturesMeasure(f, v->glyph, c);
        // Measuring may overwrite the kind, so the vote is put back with the unmeasured flag
        // beside it. The group's totals include such marks, while the averages in MarkVoteStats
        // compare the kind exactly and leave them out.
        if (f->kind != kVoteUnmeasured) {
            f->kind = v->kind;
        } else {
            f->kind = static_cast<uint8_t>(kVoteUnmeasured | v->kind);
        }
        f->next = g->list;
        g->list = f;
        ++g->count;
        g->commas += v->kind == kVoteComma ? 1 : 0;
        g->periods += v->kind == kVotePeriod ? 1 : 0;
    }
    return true;
}

// Splits the marks' heights at the valleys around their mean bin.
bool HeightSplitFind(const MarkGroup* g, int* low, int* high) {
    int bins[32] = {};
    for (const MarkFeatures* f = g->list; f != nullptr; f = f->next) {
        const int bin = f->f[4] / 4;
        if (bin < 32) {
            ++bins[bin];
        }
    }
    long sum = 0;
    long total = 0;
    for (int b = 1; b < 32; ++b) {
        sum += static_cast<long>(b) * bins[b];
        total += bins[b];
    }
    if (total == 0) {
        return false;
    }
    const int m = static_cast<int>((sum + total / 2) / total);
    // Looks outwards from the mean for the fullest bin that tops both neighbours, the nearer one
    // on a tie, and falls back on the mean. Five marks of 4 rows and five of 9 have the mean (65 +
    // 5) / 10 = 7, the peaks 4 and 9 and so the bounds 16 and 36.
    auto peak = [&](int from, int to, int step) {
        int best = -1;
        int best_count = -1;
        for (int b = from; step < 0 ? b >= to : b <= to; b += step) {
            const int left = bins[b - 1];
            const int right = b + 1 < 32 ? bins[b + 1] : 0;
            if (bins[b] > left && bins[b] > right && bins[b] > best_count) {
                best = b;
                best_count = bins[b];
            }
        }
        return best >= 0 ? best : m;
    };
    const int below = peak(m - 1, 2, -1);
    const int above = peak(m + 1, 31, 1);
    if (below == 0 || above == 0) {
        return false;
    }
    *low = 4 * below;
    *high = 4 * above;
    return true;
}

void MarkVoteStats(MarkGroup* g) {
    // With fewer than four marks, or with one kind missing, there is nothing to compare; usable
    // stays unset and the glyphs keep their codes.
    if (g->count < 4 || g->commas == 0 || g->periods == 0) {
        return;
    }
    int C[kMarkFeatures] = {};
    int P[kMarkFeatures] = {};
    int D[kMarkFeatures] = {};
    long S[kMarkFeatures] = {};
    int nc = 0;
    int np = 0;
    for (const MarkFeatures* f = g->list; f != nullptr; f = f->next) {
        nc += f->kind == kVoteComma ? 1 : 0;
        np += f->kind == kVotePeriod ? 1 : 0;
    }
    for (int k = 0; k < kMarkFeatures; ++k) {
        long cs = 0;
        long ps = 0;
        for (const MarkFeatures* f = g->list; f != nullptr; f = f->next) {
            cs += f->kind == kVoteComma ? f->f[k] : 0;
            ps += f->kind == kVotePeriod ? f->f[k] : 0;
        }
        C[k] = nc > 0 ? static_cast<int>(cs / nc) : 0;
        P[k] = np > 0 ? static_cast<int>(ps / np) : 0;
        long cd = 0;
        long pd = 0;
        for (const MarkFeatures* f = g->list; f != nullptr; f = f->next) {
            cd += f->kind == kVoteComma ? std::abs(f->f[k] - C[k]) : 0;
            pd += f->kind == kVotePeriod ? std::abs(f->f[k] - P[k]) : 0;
        }
        long cdev = nc > 0 ? cd * 10 / nc : 10;
        long pdev = np > 0 ? pd * 10 / np : 10;
        // Deviations are in tenths, and one of zero becomes 4 so that the division below holds.
        // Averages of 60 and 40 with deviations of 4.0 and 2.0 give S = 20 * 20 * 400 / (40 * 20)
        // = 200.
        cdev = cdev == 0 ? 4 : cdev;
        pdev = pdev == 0 ? 4 : pdev;
        const int margin = k <= 1 ? 16 : 7;
        D[k] = C[k] - P[k] > margin ? C[k] - P[k] : 0;
        S[k] = static_cast<long>(D[k]) * D[k] * 400 / (cdev * pdev);
    }
    if (C[0] < 108 && P[0] < 72) {
        S[0] *= 2;
    }
    int order[kMarkFeatures] = {0, 1, 2, 3, 4};
    std::stable_sort(order, order + kMarkFeatures, [&](int a, int b) { return S[a] > S[b]; });
    for (int k = 0; k < kMarkFeatures; ++k) {
        // Averages this close give no line to draw between them, so the band is opened to its full
        // width and only a value at its very end still votes.
        if (D[k] < 12) {
            g->lo[k] = 0;
            g->hi[k] = 255;
            continue;
        }
        int lo = 0;
        int hi = 0;
        // Few votes with close averages use the averages themselves as bounds; otherwise each
        // bound moves a third of the way in. For feature 2, averages of 30 and 60 give 40 and 50,
        // the fixed limits turn that into 39 and 50, and the last step pulls hi down to 139 / 3 =
        // 46.
        if (D[k] < 16 && k != 4 && (g->commas < 5 || g->periods < 5)) {
            lo = P[k];
            hi = C[k];
        } else {
            lo = P[k] + D[k] / 3;
            hi = C[k] - D[k] / 3;
        }
        if (k == 0 && !(C[0] >= 100 || P[0] >= 55)) {
            lo = std::min(lo, 40);
            hi = std::max(hi, 55);
        } else if (k == 2) {
            lo = std::min(lo, 39);
            hi = std::max(hi, 46);
        } else if (k == 3) {
            lo = std::min(lo, 25);
            hi = std::max(hi, 40);
        }
        if (k != 4) {
            hi = (2 * hi + lo) / 3;
            if (k == 0) {
                hi = std::max(hi, 50);
            }
        }
        g->lo[k] = lo;
        g->hi[k] = hi;
    }
    for (int i = 0; i < 3; ++i) {
        g->best[i] = order[i];
    }
    const int best = order[0];
    // Real bounds on the best feature are enough. Otherwise the height is called in, by its
    // averages or, where these do not differ enough, by the two peaks of the heights, which must
    // lie more than 8, that is two rows, apart.
    if (g->lo[best] > 0 && g->hi[best] <= 254) {
        g->usable = true;
        return;
    }
    int lo = 0;
    int hi = 0;
    if (D[4] < 8) {
        if (!HeightSplitFind(g, &lo, &hi) || lo + 8 >= hi) {
            return;
        }
    } else {
        lo = P[4];
        hi = C[4];
    }
    g->h_lo = lo;
    g->h_hi = hi;
    g->lo[4] = lo;
    g->hi[4] = hi;
    // The height takes the best place; the second and third stay as ordered.
    g->best[0] = 4;
    // If the height already stood second or third, the feature it pushes from the first place
    // takes its old slot, so none votes twice: 0, 4, 2 becomes 4, 0, 2.
    if (g->best[1] == 4) {
        g->best[1] = order[0];
    } else if (g->best[2] == 4) {
        g->best[2] = order[0];
    }
    g->usable = true;
}

int DigitsRun(const GlyphRecord* g, bool forward) {
    int n = 0;
    for (g = forward ? g->next : g->prev; g != nullptr && IsDigit(GlyphCode(g));
         g = forward ? g->next : g->prev) {
        ++n;
    }
    return n;
}

void MarkSet(GlyphRecord* g, uint8_t code, bool halve) {
    GlyphCodeSet(g, code);
    // A lower score is a better one, so a vote won by two or more makes the glyph surer.
    if (halve) {
        g->score = static_cast<uint8_t>(g->score / 2);
    }
}

void MarkVoteApply(const MarkGroup* grp) {
    for (MarkFeatures* f = grp->list; f != nullptr; f = f->next) {
        GlyphRecord* g = f->glyph;
        // A mark too small to measure goes by its own vote. One with alternates goes by its height
        // if the group has height bounds, and else keeps its code.
        if ((f->kind & kVoteUnmeasured) != 0) {
            const uint8_t kind = f->kind & ~kVoteUnmeasured;
            if (kind == kVoteComma) {
                MarkSet(g, ',', false);
            } else if (kind == kVotePeriod) {
                MarkSet(g, '.', false);
            } else if (grp->h_hi != 0 && f->f[4] >= grp->h_hi) {
                MarkSet(g, ',', false);
            } else if (grp->h_hi != 0 && f->f[4] <= grp->h_lo) {
                MarkSet(g, '.', false);
            }
            continue;
        }
        int commas = 0;
        int periods = 0;
        uint8_t tie = 0;
        // Runs from the third best feature to the best, so that at one vote against one the tie
        // keeps the word of the better feature.
        for (int i = 2; i >= 0; --i) {
            const int k = grp->best[i];
            if (f->f[k] >= grp->hi[k]) {
                ++commas;
                tie = ',';
            } else if (f->f[k] <= grp->lo[k]) {
                ++periods;
                tie = '.';
            }
        }
        if (commas > periods) {
            MarkSet(g, ',', commas - periods > 1);
        } else if (periods > commas) {
            MarkSet(g, '.', periods - commas > 1);
        } else if (commas > 0) {
            MarkSet(g, tie, false);
        } else {
            // No feature voted. One to three digits before and exactly three after make a
            // thousands separator, as in "12,345". A last mark after a letter and a period becomes
            // a comma if it is clearly taller: 6 rows against 4 will do, or 8 against 4 when it
            // reads '.' now.
            const bool between_digits = g->prev != nullptr && g->next != nullptr &&
                                        IsDigit(GlyphCode(g->prev)) &&
                                        IsDigit(GlyphCode(g->next)) && DigitsRun(g, true) == 3 &&
                                        DigitsRun(g, false) <= 3;
            bool after_period = false;
            const GlyphRecord* p = g->prev;
            if (g->next == nullptr && p != nullptr && GlyphCode(p) == '.' && p->prev != nullptr &&
                IsLetter(GlyphCode(p->prev))) {
                const int ph = GlyphHeight(p);
                const int mh = GlyphHeight(g);
                after_period = (3 * ph <= 2 * mh && GlyphCode(g) != '.') || 2 * ph <= mh;
            }
            if (between_digits || after_period) {
                MarkSet(g, ',', false);
            }
        }
    }
}

}  // namespace

void MarkVotePass(PostProcContext* c) {
    if (c->votes_head == nullptr) {
        return;
    }
    MarkGroup* head = nullptr;
    if (!MarkVoteGroupsBuild(c, &head)) {
        return;
    }
    for (MarkGroup* g = head; g != nullptr; g = g->next) {
        MarkVoteStats(g);
    }
    for (MarkGroup* g = head; g != nullptr; g = g->next) {
        if (g->usable) {
            MarkVoteApply(g);
        }
    }
}

bool BulletShapeTest(const GlyphRecord* g, const WordRecord* word, const WordWorkBuffer* b,
                     const PostProcContext* c) {
    const GlyphBits bits = GlyphBitsOf(c, g);
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    if (bits.p == nullptr || w <= 0 || h <= 0) {
        return false;
    }
    const int mid_col = g->rect.left % 8 + w / 2;
    int mid_ink = 0;
    int ink = 0;
    for (int y = 0; y < h; ++y) {
        mid_ink += bits.Ink(mid_col, y) ? 1 : 0;
        ink += bits.RowCount(y);
    }
    const int a = w * 100 / h;
    // The width has to be within a fifth of both the height and the ink in the middle column: 10
    // wide, 10 high and 9 inked rows give 100 and 111. A hollow middle raises the second figure
    // and fails.
    const int bb = mid_ink > 0 ? w * 100 / mid_ink : 1000;
    const int percent = (w < 3 || h < 3) ? 0 : std::min(100, ink * 100 / (w * h));
    const int base = WordBaselineY(word);
    const int X = b->x_height;
    const int C = b->cap_height;
    const int mid = (g->rect.top + g->rect.bottom) / 2;
    if (a < 80 || a > 120 || bb < 80 || bb > 120 || X / 3 > base - mid) {
        return false;
    }
    // A mark that stands on the baseline has to be taller than half the x-height and may not reach
    // below the line, which keeps periods and commas out.
    if (g->rect.bottom >= base - 1 && (g->rect.bottom > base || X / 2 >= h)) {
        return false;
    }
    if (mid > base - X) {
        return true;
    }
    // X - C is negative, so the limit lies above the x-height: X 20 and C 29 put it 23 rows over
    // the baseline. A mark centred 20 to 22 rows up passes only if it is well filled and even on
    // both axes.
    if (mid <= base - X + (X - C) / 3) {
        return false;
    }
    return percent > 60 && MirrorSymmetryMeasure(g, c) < 10 && FlipSymmetryMeasure(g, c) < 10;
}

uint8_t BulletCheck(uint8_t code, WordRecord* word, WordWorkBuffer* b, PostProcContext* c) {
    const bool one = word->glyph_count == 1;
    const bool may = code == kCodeReject || code == '.' || code == ',' || code == '-' ||
                     code == '\'' || code == '"' || code == '*' ||
                     (one && (code == '0' || code == 'o' || code == 'O' || code == 'e'));
    if (!may || word->first_glyph == nullptr) {
        return code;
    }
    if (code != '*' && !BulletShapeTest(word->first_glyph, word, b, c)) {
        return code;
    }
    const bool line_start = (b->flags & kWorkLineFirst) != 0;
    // The first bullet found fixes the sign that later line starts get from this buffer. Away from
    // a line start an asterisk stays an asterisk.
    if (b->bullet == 0) {
        b->bullet = code == '*' && line_start ? '*' : kCodeBullet;
    }
    if (line_start) {
        return b->bullet;
    }
    return code == '*' ? code : kCodeBullet;
}

// A comma closing a word before a capital that does not reach below the
// word's baseline and is no taller than round is a full stop read as a comma:
// a comma's tail hangs below the line.
void StopBeforeCapitalCheck(REPage* page) {
    WordsWithNextEach(page, [](const RELine* line, WordRecord* w, const WordRecord* n) {
        if (w->first_glyph->next == nullptr || !WordBaselineKnown(w)) {
            return;
        }
        GlyphRecord* last = WordLastGlyph(w);
        const GlyphRecord* before = last->prev;
        const GlyphRecord* head = n->first_glyph;
        if (GlyphCode(last) != ',' || before == nullptr || !IsAlnum(GlyphCode(before)) ||
            !IsCapital(GlyphCode(head)) || head->next == nullptr ||
            !IsSmall(GlyphCode(head->next))) {
            return;
        }
        const int w_px = GlyphWidth(last);
        const int h_px = GlyphHeight(last);
        // The slack is a twelfth of the small letters' height but at least one row: 20 gives 1 and
        // 36 gives 3. The mark may be half as tall again as it is wide, so 10 wide allows 15 high.
        const int slack = std::max(1, line->low_size / 12);
        if (w_px > 0 && 2 * h_px <= 3 * w_px && last->rect.bottom <= WordBaselineY(w) + slack) {
            GlyphCodeSet(last, '.');
        }
    });
}

// A number whose separators are all one mark, groups of three between them
// and one or two digits after the last, cannot be read so: the last is the
// decimal point and the others separate thousands ("71.620.80" is 71,620.80).
void NumberSeparatorsCheck(REPage* page) {
    for (REBlock* blk = page->first_block; blk != nullptr; blk = blk->next) {
        for (RELine* line = blk->first_line; line != nullptr; line = line->next) {
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                GlyphRecord* first = w->first_glyph;
                while (first != nullptr && !IsDigit(GlyphCode(first))) {
                    first = first->next;
                }
                if (first == nullptr ||
                    (first->prev != nullptr && IsLetter(GlyphCode(first->prev)))) {
                    continue;
                }
                GlyphRecord* seps[16];
                int groups[17] = {};
                int count = 0;
                uint8_t mark = 0;
                bool number = true;
                GlyphRecord* g = first;
                for (; g != nullptr; g = g->next) {
                    const uint8_t c = GlyphCode(g);
                    if (IsDigit(c)) {
                        ++groups[count];
                        continue;
                    }
                    if ((c != '.' && c != ',') || g->next == nullptr ||
                        !IsDigit(GlyphCode(g->next))) {
                        break;
                    }
                    if (count == 16 || (mark != 0 && c != mark)) {
                        number = false;
                        break;
                    }
                    mark = c;
                    seps[count++] = g;
                }
                // "71.620.80" gives the groups 2, 3 and 2 and goes on. "1.234.567" ends in a group
                // of three and stays as it is, as does a number with one separator; "12.05.80"
                // falls out below, at its middle group of two.
                if (!number || count < 2 || (g != nullptr && IsAlnum(GlyphCode(g))) ||
                    groups[0] > 3 || groups[count] > 2) {
                    continue;
                }
                bool thousands = true;
                for (int i = 1; i < count; ++i) {
                    thousands = thousands && groups[i] == 3;
                }
                if (!thousands) {
                    continue;
                }
                for (int i = 0; i + 1 < count; ++i) {
                    GlyphCodeSet(seps[i], ',');
                }
                GlyphCodeSet(seps[count - 1], '.');
            }
        }
    }
}

namespace {

// A stop after five or more glyphs ends no short abbreviation ("etc.",
// "vs."); after exactly four only when they are small letters (a comma whose
// tail was too light to print after "year" or "maps"), not a figure or a
// mark's pieces.
constexpr int kSentenceStopAfter = 5;
constexpr int kSentenceStopAfterSmall = 4;

bool ClosingQuote(uint8_t c) {
    return c == '"' || c == '\'';
}

// The word's stop that may stand for a comma: its last glyph but closing
// quotes ("think." said), read '.', after enough glyphs; else null.
GlyphRecord* SentenceStop(const WordRecord* w) {
    GlyphRecord* stop = nullptr;
    int before = 0;
    int count = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++count) {
        if (!ClosingQuote(GlyphCode(g))) {
            stop = g;
            before = count;
        }
    }
    if (stop == nullptr || GlyphCode(stop) != '.' || before < kSentenceStopAfterSmall) {
        return nullptr;
    }
    // "think." has five glyphs before its stop and passes here. "year." has four and passes below
    // because all are small letters, where "1990." fails.
    if (before >= kSentenceStopAfter) {
        return stop;
    }
    for (const GlyphRecord* g = w->first_glyph; g != stop; g = g->next) {
        if (!IsSmall(GlyphCode(g))) {
            return nullptr;
        }
    }
    return stop;
}

// Whether the glyph has ink in its right third in the top half of the
// `above` rows it rises above the small letters: the second stem of an
// 'H', the bowl of a 'B' and the arm of a 'K' reach the top there, where
// the ascender of an 'h', 'b' or 'k' is the stem at its left alone.
bool InkTopRight(const PostProcContext* context, const GlyphRecord* g, int above) {
    const GlyphBits bits = GlyphBitsOf(context, g);
    // Half the rise, and no more rows than the bitmap has. A glyph that hardly rises above the
    // small letters leaves fewer than two rows and gives false.
    const int rows = std::min(above / 2, bits.h);
    if (bits.p == nullptr || rows < 2) {
        return false;
    }
    // Bitmap columns start at the byte boundary left of the glyph.
    const int from = g->rect.left - (g->rect.left & ~7) + 2 * GlyphWidth(g) / 3;
    const int to = g->rect.right - (g->rect.left & ~7);
    for (int row = 0; row < rows; ++row) {
        for (int x = from; x < to; ++x) {
            if (bits.Ink(x, row)) {
                return true;
            }
        }
    }
    return false;
}

// Whether the word's first glyph, read as a small letter, is a capital
// read small ("mrs", "a", "his" of "Mrs", "A", "His"), and the word may
// start a sentence: one that keeps to the small letters' height rises more
// than a quarter above the line's small letters; an 'h', 'b' or 'k' has a
// capital's ink at its top right. Unmeasured heights tell nothing.
bool CapitalReadSmall(const PostProcContext* context, const RELine* line,
                      const WordRecord* word) {
    const GlyphRecord* g = word->first_glyph;
    const uint8_t c = GlyphCode(g);
    // The line's height: the word's own is measured on letters that may be
    // capitals read small.
    const int low = line->low_size != 0 ? line->low_size : word->low_size;
    if (!IsSmall(c) || !WordBaselineKnown(word) || low <= 0) {
        return false;
    }
    const int rise = WordBaselineY(word) - g->rect.top;
    if (c == 'b' || c == 'h' || c == 'k') {
        return InkTopRight(context, g, rise - low);
    }
    // Letters with an ascender or a dot rise above the others anyway and tell nothing. For the
    // rest, small letters of 20 rows make a rise of 26 a capital and one of 25 not.
    return std::strchr("dfijlt", c) == nullptr && 4 * rise > 5 * low;
}

// Whether the word starts with a small letter and holds no capital (a word
// of mixed case is no sure continuation of a sentence).
bool SmallWord(const WordRecord* word) {
    if (!IsSmall(GlyphCode(word->first_glyph))) {
        return false;
    }
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (IsCapital(GlyphCode(g))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void SentencePeriodCheck(REPage* page, const PostProcContext* context) {
    WordsWithNextEach(page, [context](const RELine* line, WordRecord* w, const WordRecord* n) {
        GlyphRecord* stop = SentenceStop(w);
        // Both words have to start small: "year." before "maps" becomes "year,". A next word that
        // looks like a capital read small keeps the period, since a new sentence may start there.
        if (stop != nullptr && IsSmall(GlyphCode(w->first_glyph)) &&
            SmallWord(n) && !CapitalReadSmall(context, line, n)) {
            GlyphCodeSet(stop, ',');
        }
    });
}

}  // namespace qel
