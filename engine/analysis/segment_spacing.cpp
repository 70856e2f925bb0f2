// Character pitch and word spacing.
#include <algorithm>
#include <cstdlib>

#include "analysis/segment_gaps.h"
#include "analysis/segment_lines.h"
#include "analysis/segment_words.h"

namespace qel {
namespace {

// A block with a single countable line needs at least this many centre distances on it to be fixed
// pitch.
constexpr int32_t kLoneLineDistances = 7;
// Type this high is never taken as fixed pitch in a block of few lines.
constexpr int32_t kFixedPitchHighLimit = 46;

// Process-wide across the blocks of one page.
int32_t g_reference_pitch = 0;
// Set when a block is cut and read when the next one is decided, so a block's answer depends on
// the blocks before it.
bool g_previous_fixed = false;

bool OneOrEll(const GlyphRecord* g) {
    const int32_t c = g->code & 0xFF;
    return c == '1' || c == 'l';
}

// Twice the centre, so no half pixel is lost before two centres are subtracted; callers halve the
// difference. Edges 10..21 and 30..43 give 31 and 73, a distance of 21.
int32_t Centre2(const GlyphRecord* g) {
    return g->rect.left + g->rect.right;
}

// Gives w the glyphs first..last and measures it; one underlined glyph flags the whole word. The
// link after `last` is put back at the end, so a caller that wants the chain parted must cut it
// itself.
void WordClose(WordRecord* w, GlyphRecord* first, GlyphRecord* last) {
    GlyphRecord* after = last->next;
    // Bounds are taken along the chain, so the rest of the line must be out of reach while w is
    // measured.
    last->next = nullptr;
    w->first_glyph = first;
    first->prev = nullptr;
    WordBoundsFromGlyphs(w);
    for (GlyphRecord* g = first; g != nullptr; g = g->next) {
        if ((g->flags & kGlyphUnderline) != 0) {
            w->flags |= kWordUnderline;
        }
    }
    last->next = after;
}

// Splits one word at the pairs `cut` chooses: 0 no split, 1 doubtful join,
// 2 split (flag 0x0020), 3 split; blanks from `blanks`.
template <typename Decide>
Status WordSplit(WordRecord* word, SpacingParams* params, Decide&& decide) {
    WordRecord* after = word->next;
    WordRecord* current = word;
    GlyphRecord* start = word->first_glyph;
    if (start == nullptr) {
        return kOk;
    }
    for (GlyphRecord* g = start; g->next != nullptr;) {
        GlyphRecord* n = g->next;
        int32_t blanks = 0;
        int kind = decide(g, n, &blanks);
        if (kind == 1) {
            current->flags |= kWordDoubtfulJoin;
            n->flags |= kGlyphAfterGap;
        }
        if (kind < 2) {
            g = n;
            continue;
        }
        WordClose(current, start, g);
        if (kind == 2) {
            current->flags |= kWordDoubtfulSplit;
        }
        // WordClose restored this link; here the chain is really parted and n opens the next
        // record.
        g->next = nullptr;
        Status st = kOk;
        auto* w = SegRecordNew<WordRecord>(&st);
        if (w == nullptr) {
            // Without a record for n the chain is joined again and the following words hung back
            // on, so a failure loses no glyph from the line.
            g->next = n;
            current->next = after;
            return st;
        }
        w->blanks_before = static_cast<uint8_t>(blanks);
        current->next = w;
        current = w;
        start = n;
        n->prev = nullptr;
        ++params->word_count;
        g = n;
    }
    // The loop closes a word only at a cut, so the last piece, or a word that was never cut, is
    // closed here.
    GlyphRecord* last = start;
    while (last->next != nullptr) {
        last = last->next;
    }
    WordClose(current, start, last);
    current->next = after;
    return kOk;
}

// Cuts by gap width. With word_gap 6 and sure_gap 12 the mark m is 8: a gap of 5 joins, 7 joins
// doubtfully, 9 splits doubtfully, 12 splits. `mode` must be the one the thresholds were measured
// in, as box gaps and ink gaps differ in scale.
Status WordSplitAtGaps(WordRecord* word, SpacingParams* p, int32_t mode) {
    int32_t a = p->word_gap;
    int32_t b = p->sure_gap;
    int32_t m = a + (b - a) / 3;
    return WordSplit(word, p, [&](const GlyphRecord* g, const GlyphRecord* n, int32_t* blanks) {
        int32_t gap = mode == 1 ? BlobGapMeasure(g, n, p->high) : n->rect.left - g->rect.right;
        if (gap < a) {
            return 0;
        }
        if (gap < m) {
            return 1;
        }
        *blanks = Blanks(gap - p->least_gap, p->low);
        // Half the shortfall of narrow glyphs comes off before a split counts as sure. At high 30
        // a glyph 4 wide beside a wide one falls short by 6, so a gap of 13 counts as 10 and stays
        // doubtful under a sure_gap of 12.
        int32_t s = NarrowShortfall(g, n, p->high);
        return gap < b || gap - s / 2 < b ? 2 : 3;
    });
}

// Cuts by the distance between centres, which stays even in fixed pitch while gaps vary with
// letter width. With word_gap 40 and sure_gap 45, 39 joins, 40 joins doubtfully, 41 to 44 split
// doubtfully and 45 splits. A gap of at most a third of the height joins at any distance.
Status WordSplitFixedPitch(WordRecord* word, SpacingParams* p) {
    int32_t t = p->sure_gap;
    int32_t a = p->word_gap;
    int32_t h = p->high;
    return WordSplit(word, p, [&](const GlyphRecord* g, const GlyphRecord* n, int32_t* blanks) {
        int32_t d = (Centre2(n) - Centre2(g)) / 2;
        int32_t gap = n->rect.left - g->rect.right;
        if (d < a || gap <= h / 3) {
            return 0;
        }
        if (d < a + (t - a) / 3) {
            return 1;
        }
        // A glyph this wide pushes its own centre away, so the distance proves little; with
        // sure_gap 45 the gap must be over 30 to split.
        if ((RectWidth(g->rect) >= t || RectWidth(n->rect) >= t) && gap <= 2 * t / 3) {
            return 1;
        }
        int32_t b = d - (RectWidth(g->rect) + RectWidth(n->rect)) / 2;
        *blanks = Blanks(b, p->low);
        int32_t s = NarrowShortfall(g, n, h);
        return d < t || d - s < t ? 2 : 3;
    });
}

// The next word's glyphs join w (refused when w ends in a glyph at most k
// high while the next word is higher and its middle is at or above that
// glyph's bottom). Answers true when merged.
bool WordMergeNext(WordRecord* w, int32_t k) {
    WordRecord* n = w->next;
    if (n == nullptr || w->first_glyph == nullptr || n->first_glyph == nullptr) {
        return false;
    }
    GlyphRecord* last = w->first_glyph;
    while (last->next != nullptr) {
        last = last->next;
    }
    // With k 0 this test fails for any last glyph that has a height, so callers pass 0 to merge
    // without it.
    if (RectHeight(last->rect) <= k && RectHeight(n->rect) > k &&
        n->rect.top + RectHeight(n->rect) / 2 <= last->rect.bottom) {
        return false;
    }
    last->next = n->first_glyph;
    n->first_glyph->prev = last;
    n->first_glyph->flags |= kGlyphAfterGap;
    w->flags = static_cast<uint16_t>(w->flags | n->flags | kWordDoubtfulJoin);
    w->next = n->next;
    WordBoundsFromGlyphs(w);
    // The glyphs now belong to w and only the record goes. Callers must lower word_count and drop
    // their pointer to it.
    SegRecordFree(n, sizeof *n);
    return true;
}

// Looks at one-glyph words with `prev` one step behind. A thin one may join forward and then back,
// a wider one only back. The first word has no predecessor and is passed over.
void WordsMergeSmall(WordRecord* first, SpacingParams* p) {
    int32_t h = p->high;
    WordRecord* prev = nullptr;
    WordRecord* w = first;
    while (w != nullptr) {
        if (w->glyph_count != 1 || prev == nullptr) {
            prev = w;
            w = w->next;
            continue;
        }
        bool absorbed = false;
        if (RectWidth(w->rect) < h / 3) {
            // WordSplit sets the doubtful flag on the word before a cut, so the flag on w speaks
            // of the split after it. With the half-height limit a quote high on the line joins the
            // next word, a point at its foot does not.
            if ((w->flags & kWordDoubtfulSplit) != 0 && WordMergeNext(w, h / 2)) {
                --p->word_count;
            }
            // Back when that split was doubtful, or when the word is low and close: at high 30,
            // under 15 high and starting less than 15 after prev.
            if ((prev->flags & kWordDoubtfulSplit) != 0 ||
                (RectHeight(w->rect) < h / 2 && w->rect.left < prev->rect.right + h / 2)) {
                absorbed = WordMergeNext(prev, 0);
            }
        } else if ((prev->flags & kWordDoubtfulSplit) != 0) {
            GlyphRecord* last = prev->first_glyph;
            while (last->next != nullptr) {
                last = last->next;
            }
            // A last glyph that ends above the middle of either word, as an apostrophe does, draws
            // the next letter to it. In a word from 100 to 140, a bottom of 115 gives 230 < 240
            // and they merge.
            if (2 * last->rect.bottom < prev->rect.top + prev->rect.bottom ||
                2 * last->rect.bottom < w->rect.top + w->rect.bottom) {
                absorbed = WordMergeNext(prev, 0);
            }
        }
        if (absorbed) {
            --p->word_count;
            // The merge freed w; the word that now follows is tried against the longer prev.
            w = prev->next;
            continue;
        }
        prev = w;
        w = w->next;
    }
}

// Marks a word that begins with a large initial: a glyph flagged rebuilt or more than twice the
// high size. If it stands alone less than one high size from the next word, the two are merged
// unless WordMergeNext refuses.
void InitialWordCheck(WordRecord* first, SpacingParams* p) {
    GlyphRecord* g = first->first_glyph;
    if (g == nullptr) {
        return;
    }
    int32_t h = p->high;
    if ((g->flags & kGlyphRebuilt) == 0 && RectHeight(g->rect) <= 2 * h) {
        return;
    }
    if (first->glyph_count == 1 && first->next != nullptr &&
        first->next->rect.left - first->rect.right < h) {
        if (WordMergeNext(first, h / 2)) {
            --p->word_count;
        }
    }
    first->flags |= kWordInitial;
    g->flags &= static_cast<uint8_t>(~kGlyphRebuilt);
}

// Second try for words still over 100 glyphs, with letter_limit as the word gap. It runs only if
// that lowers the point where splits begin: word_gap 10, sure_gap 13 and limit 7 move it from 11
// to 9.
void WordsLongSplit(WordRecord* first, SpacingParams* p, int32_t mode, Status* st) {
    int32_t a = p->word_gap;
    int32_t b = p->sure_gap;
    int32_t limit = p->letter_limit;
    if (a + (b - a) / 3 <= limit + (b - limit) / 3) {
        return;
    }
    // Stays lowered even when no word is that long, so LineWordsSplitProportional stores this
    // value as cell_width.
    p->word_gap = p->letter_limit;
    for (WordRecord* w = first; w != nullptr; w = w->next) {
        if (w->glyph_count > 100) {
            WordRecord* after = w->next;
            *st = WordSplitAtGaps(w, p, mode);
            if (*st != kOk) {
                return;
            }
            // On to the last new piece, so the pieces are not cut again at the same threshold.
            while (w->next != after) {
                w = w->next;
            }
        }
    }
}

// The leader, split, merge and initial steps common to both kinds of line.
template <typename Split>
Status LineWordsCut(RELine* line, SpacingParams* p, Split&& split) {
    // The line has to arrive with its glyphs on this first record: what is linked after it is
    // unhooked below, and only this record is split.
    WordRecord* record = line->first_word;
    WordRecord* leaders = nullptr;
    Status st = DottedLeadersExtract(record, p->high, &leaders);
    if (st != kOk) {
        return st;
    }
    WordRecord* words = nullptr;
    uint16_t count = 0;
    if (record != nullptr && record->first_glyph != nullptr) {
        record->next = nullptr;
        record->first_glyph->prev = nullptr;
        WordBoundsFromGlyphs(record);
        p->word_count = 1;
        st = split(record);
        if (st != kOk) {
            return st;
        }
        // The merges rely on the doubtful flags the split has just set, and the initial check on
        // the first word as the merges leave it.
        WordsMergeSmall(record, p);
        InitialWordCheck(record, p);
        words = record;
        count = p->word_count;
    }
    // Leaders return by their left edge only now, so no split, merge or initial check touches
    // them.
    while (leaders != nullptr) {
        WordRecord* l = leaders;
        leaders = l->next;
        l->next = nullptr;
        words = WordRecordInsertByLeft(words, l);
        ++count;
    }
    if (words != nullptr) {
        words->blanks_before = 0;
    }
    line->first_word = words;
    line->word_count = 0;
    for (WordRecord* w = words; w != nullptr; w = w->next) {
        ++line->word_count;
    }
    (void)count;
    return kOk;
}

}  // namespace

int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Whole multiples of lo, at least 1 and at most 255 to fit a byte. With lo 8, a gap of 5 gives 1
// and 20 gives 2.
uint8_t Blanks(int32_t gap, int32_t lo) {
    if (lo <= 0) {
        lo = 1;
    }
    if (gap < lo) {
        return 1;
    }
    return static_cast<uint8_t>(std::min(gap / lo, 255));
}

// Adds up how far each glyph's width falls short of a third of h; a wider glyph adds nothing.
int32_t NarrowShortfall(const GlyphRecord* a, const GlyphRecord* b, int32_t h) {
    int32_t s = 0;
    for (const GlyphRecord* g : {a, b}) {
        int32_t w = RectWidth(g->rect);
        if (w < h / 3) {
            s += h / 3 - w;
        }
    }
    return s;
}


// --- gap statistics ---------------------------------------------------------------

bool GapHistMake(ScratchFrame* mark, int32_t last, GapHist* h) {
    // Bins run from -6 to last, hence last + 7 of them. They come from the frame of `mark` and
    // must not be used after it.
    h->last = last;
    h->bins = ScratchNew<uint16_t>(mark, static_cast<uint32_t>(last + 7));
    return h->bins != nullptr;
}

// Puts plain gap counts in a, and in b each gap spread over its neighbours too. Gaps of `end` or
// more go only into `wide`. `sum` leaves as a total; the caller must divide it before GapPeakFind,
// which reads it as the mean.
void GapHistogramFill(WordRecord* first, GapStats* s, int32_t h, int32_t mode, bool respace) {
    s->wide = s->count = s->sum = 0;
    if (first->first_glyph == nullptr || first->first_glyph->next == nullptr) {
        return;
    }
    // Not reset between words, so gaps between existing words are counted with those inside them.
    const GlyphRecord* prev = nullptr;
    for (WordRecord* w = first; w != nullptr; w = w->next) {
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (prev != nullptr && !(respace && (OneOrEll(prev) || OneOrEll(g)))) {
                int32_t gap = mode == 1 ? BlobGapMeasure(prev, g, h) : g->rect.left - prev->rect.right;
                if (gap < s->end) {
                    gap = std::max(gap, -6);
                    // Low marks on the right of a gap are left out: at h 30 the glyph must be more
                    // than 12 high.
                    if (5 * RectHeight(g->rect) > 2 * h) {
                        s->sum += gap;
                        ++s->count;
                        s->a.add(gap, 1);
                        s->b.add(gap - 1, 1);
                        s->b.add(gap, 1);
                        s->b.add(gap + 1, 1);
                    }
                } else if (respace || gap < 3 * s->end) {
                    ++s->wide;
                }
            }
            prev = g;
        }
    }
}

// Pulls `end` down to just past the last filled bin of b, finds the letter-gap peak and its left
// edge, and derives from the mean a first guess at the largest letter gap, `limit`.
void GapPeakFind(GapStats* s) {
    int32_t e = s->end;
    while (e > -6 && s->b.at(e - 1) == 0) {
        --e;
    }
    s->end = e;
    // Stops two above the mean, so a tall hill of word gaps further up is not taken for letter
    // gaps. Of equal bins the wider gap wins.
    int32_t top = std::min(s->sum + 2, s->b.last);
    s->peak = -6;
    s->peak_height = 0;
    for (int32_t i = -6; i <= top; ++i) {
        if (s->b.at(i) >= s->peak_height) {
            s->peak_height = s->b.at(i);
            s->peak = i;
        }
    }
    int32_t left = -6;
    for (int32_t i = s->peak - 1; i >= -6; --i) {
        if (s->b.at(i) <= 1) {
            left = i + 1;
            break;
        }
    }
    if (left >= 1) {
        left = 0;
    }
    s->left_edge = left;
    int32_t r = s->peak;
    while (r <= s->b.last && s->b.at(r) != 0) {
        ++r;
    }
    r += 1;
    int32_t mean = s->sum;
    int32_t b = left;
    // With mean 10 and left edge 0, limit is 20 when wide gaps were seen; 12 when 11 or more gaps
    // run on to the end with the peak beyond a third of the range; 15 otherwise.
    if (s->wide > 0) {
        s->limit = 2 * mean - left;
    } else if (s->count < 11 || r < s->end || 3 * (s->peak - b) <= s->end - b) {
        s->limit = 3 * (mean - b) / 2 + b;
    } else {
        s->limit = 6 * (mean - b) / 5 + b;
    }
}

namespace {

// The marks of a cluster above the peak: r1, r2, r3 and the cluster's end.
struct ClusterMarks {
    // 32767 means not found. r1 is the first rise, r2 the first rise by two or more, r3 the start
    // of three equal bins.
    int32_t r1 = 32767;
    int32_t r2 = 32767;
    int32_t r3 = 32767;
    int32_t end;
};

// Follows the filled bins just above the peak and notes where they stop falling, a sign that word
// gaps overlap the letter gaps. With need_high a mark counts only if the tallest bin from there on
// lies above `limit`.
ClusterMarks ClusterScan(const GapStats* s, bool need_high) {
    const GapHist& H = s->H();
    ClusterMarks m;
    int32_t e = s->peak + 1;
    while (e < s->end && H.at(e) != 0) {
        ++e;
    }
    m.end = e;
    auto high_ok = [&](int32_t from) {
        if (!need_high) {
            return true;
        }
        int32_t best = from;
        for (int32_t i = from; i < s->end; ++i) {
            if (H.at(i) >= H.at(best)) {
                best = i;
            }
        }
        return best > s->limit;
    };
    for (int32_t i = s->peak + 1; i < e; ++i) {
        if (m.r1 == 32767 && H.at(i + 1) > H.at(i) && high_ok(i)) {
            m.r1 = i;
        }
        if (m.r2 == 32767 && H.at(i + 1) >= H.at(i) + 2 && high_ok(i)) {
            m.r2 = i;
        }
        if (m.r3 == 32767 && H.at(i + 1) == H.at(i) && H.at(i + 2) == H.at(i) && high_ok(i)) {
            m.r3 = i;
        }
    }
    return m;
}

// A clear rise goes before a slight one, and either must come before the flat stretch or the end.
// r1 5, r2 8, no r3 and end 12 give 8.
int32_t ClusterPick(const ClusterMarks& m) {
    int32_t z = m.r3 + 3 <= m.end ? m.r3 : m.end;
    if (m.r2 < z) {
        return m.r2;
    }
    if (m.r1 < z) {
        return m.r1;
    }
    return z;
}

// From q up over empty runs and counted runs, each ending at or before t;
// the start of the empty run where the walk stops.
int32_t RunsWalk(const GapStats* s, int32_t q, int32_t t) {
    const GapHist& H = s->H();
    // With q 5, t 9, bins 7, 8 and 13 filled and the others empty, the first round moves to 9; the
    // next empty run ends at 12, past t, so the answer is 9.
    int32_t z = q;
    int32_t i = q;
    while (i < s->end) {
        int32_t e = i;
        while (e < s->end && H.at(e) == 0) {
            ++e;
        }
        int32_t c = e;
        while (c < s->end && H.at(c) != 0) {
            ++c;
        }
        if (e - 1 > t || c - 1 > t || c == e) {
            z = i;
            break;
        }
        i = c;
        z = c;
    }
    return z;
}

}  // namespace

// Sets word_gap, where splits come into question. It starts from the first empty bin above the
// letter peak and corrects it when that bin lies beyond the expected limit or when the gaps show
// no hole.
void WordGapFind(GapStats* s, int32_t h, bool respace) {
    int32_t limit = s->limit;
    int32_t z = s->peak + 1;
    while (z < s->end && s->b.at(z) != 0) {
        ++z;
    }
    int32_t q = z;
    if (respace && s->b.at(z + 1) != 0 && 2 * z < s->end) {
        // A one-bin hole inside the letter gaps is not yet the word gap.
        int32_t z2 = z + 2;
        while (z2 < s->end && s->b.at(z2) != 0) {
            ++z2;
        }
        if (s->end - z2 > 5) {
            z = z2;
        }
    }
    int32_t t = limit + 2;
    if (z < s->end) {
        int32_t j = z;
        for (int32_t i = z; i < s->end; ++i) {
            if (s->b.at(i) > s->b.at(j)) {
                j = i;
            }
        }
        int32_t c = s->b.at(j);
        // One count near the letters is weak evidence, so the threshold goes about midway from
        // peak to end: end 16, peak 2 and z 5 give t 8 and z 7.
        if (c == 1 && 4 * j < h) {
            t = (s->end + s->peak - 2) / 2;
            limit = std::max(t - 1, z);
            z = limit;
        } else if (c != 0 && limit < 5) {
            // With so small a limit, t moves up towards the middle between letter peak and word
            // peak. Without respace, peak 1, j 15 and limit 4 give t 8 and limit 7.
            t = respace ? (s->peak + j) / 2 : std::max(limit + 2, (s->peak + j) / 2);
            limit = t - 1;
        }
    }
    s->limit = limit;
    // The letter gaps run on past the expected limit. If z jumped a hole that t reaches, the walk
    // restarts there; otherwise a bend in the run has to mark the word gap.
    if (t < z) {
        if (s->count >= 9 && s->wide == 0) {
            s->use_a = true;
        }
        if (t >= q) {
            z = RunsWalk(s, q, t);
        } else {
            z = ClusterPick(ClusterScan(s, true));
        }
    } else if (h >= 121) {
        t = std::min(t, 28);
        z = RunsWalk(s, z, t);
    }
    // At the end there is no hole to cut at. With 9 or more gaps and no wide one, a bend in the
    // cluster is taken without the height test; otherwise z stands.
    if (z < s->end || s->count < 9 || s->wide > 0) {
        s->word_gap = z;
    } else {
        s->word_gap = ClusterPick(ClusterScan(s, false));
    }
}

// Takes the emptiest bin between letter peak and word peak, the last one on a tie. Bins 2 to 9
// holding 8 3 0 0 1 0 2 5, with peak 2 and word_gap 4, give 7.
void GapValleyFind(GapStats* s) {
    const GapHist& H = s->H();
    int32_t j = s->word_gap;
    for (int32_t i = s->word_gap; i < s->end; ++i) {
        if (H.at(i) > H.at(j)) {
            j = i;
        }
    }
    if (j < s->peak) {
        s->valley = s->word_gap;
        return;
    }
    int32_t v = s->peak;
    for (int32_t i = s->peak; i <= j; ++i) {
        if (H.at(i) <= H.at(v)) {
            v = i;
        }
    }
    s->valley = v;
}

void GapHistClear(GapHist* h) {
    for (int32_t i = 0; i < h->last + 7; ++i) {
        h->bins[i] = 0;
    }
}

int32_t GapHistFirstFilled(const GapHist& a, int32_t from) {
    int32_t i = from;
    while (i <= a.last && a.at(i) == 0) {
        ++i;
    }
    return i;
}

// Derives the thresholds from the gap histogram and answers the mode they were measured in, 0 for
// boxes and 1 for ink; the cut must use the same. Without memory, or with fewer than two gaps, the
// thresholds fall back to h.
int32_t LineGapThresholdRun(WordRecord* first, SpacingParams* p, int32_t mode, bool respace) {
    int32_t h = std::max<int32_t>(p->high, 1);
    auto defaults = [&]() {
        p->least_gap = 0;
        p->word_gap = p->sure_gap = p->letter_limit = Clamp16(h);
    };
    ScratchFrame* mark = nullptr;
    if (ScratchMark(nullptr, &mark) != kOk) {
        defaults();
        return mode;
    }
    ScratchMarkGuard guard(mark);
    int32_t e = 3 * h / 2;
    GapStats s{};
    if (!GapHistMake(mark, e, &s.a) || !GapHistMake(mark, e, &s.b)) {
        defaults();
        return mode;
    }
    if (h > 45 || respace) {
        mode = 1;
    }
    for (int pass = 0; pass < 2; ++pass) {
        s.end = e;
        s.use_a = false;
        GapHistogramFill(first, &s, h, mode, respace);
        if (s.count < 2) {
            defaults();
            return pass == 0 ? mode : 1;
        }
        s.sum /= s.count;
        GapPeakFind(&s);
        // No gap size repeats near or below the mean. If the gaps spread over more than a quarter
        // of h, the threshold is one and a half means plus 1, so mean 6 gives 10; otherwise it is
        // `end`, above the counted gaps.
        if (s.peak_height == 1) {
            int32_t i = GapHistFirstFilled(s.a, s.left_edge);
            if (s.end - (i + 2) > h / 4) {
                p->word_gap = p->sure_gap = Clamp16(std::max(3 * s.sum / 2, 3) + 1);
                p->letter_limit = p->word_gap;
            } else {
                p->letter_limit = Clamp16(s.limit);
                p->word_gap = p->sure_gap = Clamp16(s.end);
            }
            p->least_gap = Clamp16(pass == 0 ? s.left_edge : 0);
            return pass == 0 ? mode : 1;
        }
        p->least_gap = Clamp16(s.left_edge);
        WordGapFind(&s, h, respace);
        GapValleyFind(&s);
        int32_t n = 0;
        for (int32_t i = s.left_edge; i <= -1; ++i) {
            n += s.a.at(i);
        }
        // Box gaps are kept if the peak is at least 1 and fewer than 9 gaps, and at most two
        // fifths, are negative: 8 of 20 pass. Otherwise a second pass measures ink gaps, which are
        // not negative.
        if (pass == 0 && mode == 0 && !respace && !(s.peak >= 1 && n < 9 && s.count * 2 >= n * 5)) {
            GapHistClear(&s.a);
            GapHistClear(&s.b);
            mode = 1;
            continue;
        }
        break;
    }
    // Few gaps of nearly one size make one word: at h 40 and a spread of at most 10, the threshold
    // goes to `end` and no counted gap splits.
    if (s.count < 15) {
        int32_t i = GapHistFirstFilled(s.a, s.left_edge);
        if ((h < 140 && s.end - i <= h / 4) || (h >= 140 && s.end - i <= h / 6) ||
            (s.peak >= h / 5 && s.end - i <= (h + 2) / 3)) {
            p->letter_limit = Clamp16(s.limit);
            p->word_gap = p->sure_gap = Clamp16(s.end);
            return mode;
        }
    }
    p->letter_limit = Clamp16(s.limit);
    p->word_gap = Clamp16(s.word_gap);
    // Keeps sure_gap from falling below word_gap, which would turn the doubtful band negative.
    p->sure_gap = Clamp16(std::max(s.valley, s.word_gap));
    return mode;
}

int32_t LineGapThreshold(WordRecord* first, SpacingParams* p, int32_t mode) {
    return LineGapThresholdRun(first, p, mode, false);
}

namespace {

// Rightmost ink pixel of a glyph row (absolute x), or -1.
int32_t RowRightInk(const GlyphRecord* g, int32_t y) {
    // y must be a row of the glyph. Rows are byte-aligned to the page, leftmost pixel in the high
    // bit: with left 21, byte 1 and bit 3 are pixel 16 + 8 + 3 = 27.
    const uint8_t* row = g->bitmap + static_cast<uint32_t>(y - g->rect.top) * g->bytes_per_row;
    for (int32_t i = g->bytes_per_row - 1; i >= 0; --i) {
        if (row[i] != 0) {
            int32_t bit = 7;
            while (((row[i] >> (7 - bit)) & 1) == 0) {
                --bit;
            }
            return g->rect.left / 8 * 8 + i * 8 + bit;
        }
    }
    return -1;
}

int32_t RowLeftInk(const GlyphRecord* g, int32_t y) {
    const uint8_t* row = g->bitmap + static_cast<uint32_t>(y - g->rect.top) * g->bytes_per_row;
    for (int32_t i = 0; i < g->bytes_per_row; ++i) {
        if (row[i] != 0) {
            int32_t bit = 0;
            while (((row[i] >> (7 - bit)) & 1) == 0) {
                ++bit;
            }
            return g->rect.left / 8 * 8 + i * 8 + bit;
        }
    }
    return -1;
}

// The least blank run at a's right (which_a) or b's left over rows [y0, y1].
int32_t EdgeRunMin(const GlyphRecord* g, bool right, int32_t y0, int32_t y1) {
    // 127 stands for no measurement, for a band that leaves the glyph as well as for one without
    // ink.
    if (y0 < g->rect.top || y1 >= g->rect.bottom) {
        return 127;
    }
    int32_t best = 127;
    for (int32_t y = y0; y <= y1; ++y) {
        int32_t x = right ? RowRightInk(g, y) : RowLeftInk(g, y);
        if (x < 0) {
            continue;
        }
        best = std::min(best, right ? g->rect.right - 1 - x : x - g->rect.left);
    }
    return best;
}

}  // namespace

// Measures the blank between the ink of two neighbours on each shared row, so slanted or
// overhanging shapes are not judged by their boxes. The least row gap weighs two thirds and the
// mean one third: 3 and 9 give 5. Without shared rows or bitmaps the box gap serves.
int32_t BlobGapMeasure(const GlyphRecord* a, const GlyphRecord* b, int32_t h) {
    int32_t top = std::max(a->rect.top, b->rect.top);
    int32_t bottom = std::min(a->rect.bottom, b->rect.bottom);
    int32_t g0 = b->rect.left - a->rect.right;
    if (bottom <= top || a->bitmap == nullptr || b->bitmap == nullptr) {
        return std::max(g0, 0);
    }
    // Limits how much blank inside a glyph's box counts on a row, so an open shape is not taken
    // for space: h 25 gives 5, h 31 gives 6, a low right-hand glyph 0.
    int32_t v = 3 * RectHeight(b->rect) >= h ? (h < 31 ? h / 5 : 6) : 0;
    int32_t va = (a->code & 0xFF) == 'f' ? RectWidth(a->rect) / 2 : v;
    int32_t bc = b->code & 0xFF;
    int32_t vb = bc == 'f' || bc == 'y' || bc == 'g' ? RectWidth(b->rect) / 2 : v;
    int32_t tb = 32767;
    int32_t bb = 32767;
    // Where the tops differ, each glyph is also measured from its own top to three rows below the
    // shared top, which catches a part reaching over its neighbour.
    if (std::abs(a->rect.top - b->rect.top) > 2) {
        int32_t band_end = top + 3;
        int32_t ra = EdgeRunMin(a, true, a->rect.top, band_end);
        int32_t rb = EdgeRunMin(b, false, b->rect.top, band_end);
        tb = ra == 127 || rb == 127 ? 127 + g0 : ra + rb + g0;
    }
    int32_t dbot = std::abs(a->rect.bottom - b->rect.bottom);
    if (5 * RectHeight(a->rect) < 2 * h || 5 * RectHeight(b->rect) < 2 * h || dbot == 2 || dbot == 3) {
        int32_t band_start = bottom - 1 - 3;
        int32_t ra = EdgeRunMin(a, true, band_start, a->rect.bottom - 1);
        int32_t rb = EdgeRunMin(b, false, band_start, b->rect.bottom - 1);
        bb = ra == 127 || rb == 127 ? 127 + g0 : ra + rb + g0;
    }
    int32_t least = 32767;
    int32_t sum = 0;
    int32_t rows = 0;
    for (int32_t y = top; y < bottom; ++y) {
        int32_t xa = RowRightInk(a, y);
        int32_t xb = RowLeftInk(b, y);
        int32_t ga = xa < 0 ? va : std::min(a->rect.right - 1 - xa, va);
        int32_t gb = xb < 0 ? vb : std::min(xb - b->rect.left, vb);
        int32_t gap = g0 + ga + gb;
        least = std::min(least, gap);
        sum += gap;
        ++rows;
    }
    int32_t mean = sum / rows;
    int32_t e = (2 * least + mean) / 3;
    int32_t band = std::min(tb, bb);
    // A narrower band pulls the result a quarter of the way down: 8 with a band of 4 gives 7.
    // After an f the band is ignored.
    int32_t out = e <= band || (a->code & 0xFF) == 'f' ? e : (3 * e + band) / 4;
    return std::max(out, 0);
}

namespace {

// Centre distances measured on the line's first word; *peak gets their most
// frequent value. Only when `decide` is set is the line marked fixed pitch
// when the distances say so.
int32_t LinePitchMeasure(RELine* line, bool decide, int32_t* peak_out) {
    *peak_out = 0;
    // Only the first record is read, so the line must not have been cut yet.
    WordRecord* w = line->first_word;
    if (w == nullptr) {
        return 0;
    }
    int32_t h = line->high_size;
    int32_t d_max = 2 * std::max(h, 30);
    int32_t small = (2 * h + 3) / 5;
    ScratchFrame* mark = nullptr;
    if (ScratchMark(nullptr, &mark) != kOk) {
        return 0;
    }
    ScratchMarkGuard guard(mark);
    GapHist a;
    GapHist b;
    if (!GapHistMake(mark, d_max, &a) || !GapHistMake(mark, d_max, &b)) {
        return 0;
    }
    int32_t count = 0;
    const GlyphRecord* prev = nullptr;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        // Low marks are passed over and `prev` stays on the last tall glyph, so the distance
        // across a point spans two cells.
        if (RectHeight(g->rect) <= small) {
            continue;
        }
        if (prev != nullptr) {
            int32_t d = (g->rect.left - prev->rect.left) + (RectWidth(g->rect) - RectWidth(prev->rect)) / 2;
            if (d >= -4 && d < d_max) {
                ++count;
                a.add(d, 1);
                b.add(d - 1, 1);
                b.add(d, 2);
                b.add(d + 1, 1);
            }
        }
        prev = g;
    }
    if (count == 0) {
        return 0;
    }
    const GapHist& H = count < 7 ? a : b;
    int32_t peak = 0;
    for (int32_t i = 0; i < d_max; ++i) {
        if (H.at(i) > H.at(peak)) {
            peak = i;
        }
    }
    int32_t lb = -6;
    for (int32_t i = peak; i >= -6; --i) {
        if (H.at(i) == 0) {
            lb = i;
            break;
        }
    }
    int32_t rb = d_max - 1;
    for (int32_t i = peak; i < d_max; ++i) {
        if (H.at(i) == 0) {
            rb = i;
            break;
        }
    }
    if (rb - lb > 5) {
        rb -= 2;
        lb += 2;
    }
    int32_t ls = 0;
    int32_t lc = 0;
    // Mean deviation on each side of the peak, in tenths of a pixel. Both together may reach 35,
    // or 3.5 pixels, before the line is refused.
    for (int32_t i = lb; i < peak; ++i) {
        ls += (peak - i) * a.at(i) * 10;
        lc += a.at(i);
    }
    int32_t rs = 0;
    int32_t rc = 0;
    for (int32_t i = peak + 1; i <= rb; ++i) {
        rs += (i - peak) * a.at(i) * 10;
        rc += a.at(i);
    }
    int32_t left_spread = lc > 0 ? ls / lc : 0;
    int32_t right_spread = rc > 0 ? rs / rc : 0;
    *peak_out = peak;
    if (!decide || left_spread + right_spread > 35 || peak == 0) {
        return count;
    }
    int32_t sl = (left_spread + 5) / 10;
    int32_t sr = (right_spread + 5) / 10;
    // A blank cell makes a distance of two pitches, so multiples of the peak, up to the fourth,
    // count as hits as far as the histogram reaches.
    int32_t k = std::min((d_max - sr) / peak, 4);
    int32_t hits = 0;
    for (int32_t p = peak - sl; p <= peak + sr; ++p) {
        for (int32_t j = 1; j <= k; ++j) {
            hits += a.at(j * p);
        }
    }
    // Hits must make up 68 % of the distances, or 50 % when the peak is within one pixel of the
    // last fixed block's pitch: 28 or 20 of 40.
    if (count * 68 > hits * 100 &&
        (count * 50 > hits * 100 || std::abs(peak - g_reference_pitch) > 1)) {
        return count;
    }
    line->pitch = static_cast<uint16_t>(peak);
    line->flags |= kRELineFixedPitch;
    // One and a half pitches lies between adjoining cells and cells with a blank between: peak 30
    // and rb 33 give 45. From a filled bin it moves down, no lower than rb + 2.
    int32_t t = std::max(3 * peak / 2, rb + 4);
    while (t < d_max && H.at(t) != 0 && t > rb + 2) {
        --t;
    }
    line->space_threshold = static_cast<uint8_t>(std::min(t, 255));
    return count;
}

}  // namespace

// Sets the fixed flag and pitch but does not clear them; the caller does that first.
int32_t LinePitchDetect(RELine* line) {
    int32_t peak = 0;
    return LinePitchMeasure(line, true, &peak);
}

Status LineWordsSplitFixed(RELine* line) {
    // Must be set beforehand, by the measurement or from the block's pitch. The lower threshold is
    // an eighth less: 45 gives 40. The pitch is cleared below, so a caller that needs it must read
    // it first.
    int32_t t = line->space_threshold;
    SpacingParams p{static_cast<int16_t>(line->high_size), static_cast<int16_t>(line->low_size),
                    Clamp16(t - t / 8), Clamp16(t - t / 8), Clamp16(t), 0, 0};
    line->pitch = 0;
    Status st = LineWordsCut(line, &p, [&](WordRecord* w) {
        Status s = WordSplitFixedPitch(w, &p);
        if (s == kOk) {
            WordsLongSplit(w, &p, 0, &s);
        }
        return s;
    });
    line->cell_width = static_cast<uint8_t>(std::clamp(t - t / 8, 0, 255));
    line->space_threshold = static_cast<uint8_t>(std::clamp(t, 0, 255));
    return st;
}

Status LineWordsSplitProportional(RELine* line) {
    SpacingParams p{static_cast<int16_t>(line->high_size), static_cast<int16_t>(line->low_size),
                    0, 0, 0, 0, 0};
    int32_t mode = 0;
    if (line->first_word != nullptr) {
        // Measured before the leaders are taken out, so their gaps are in the histogram too.
        mode = LineGapThreshold(line->first_word, &p, 0);
    }
    Status st = LineWordsCut(line, &p, [&](WordRecord* w) {
        Status s = WordSplitAtGaps(w, &p, mode);
        if (s == kOk) {
            WordsLongSplit(w, &p, mode, &s);
        }
        return s;
    });
    line->cell_width = static_cast<uint8_t>(std::clamp<int32_t>(p.word_gap, 0, 255));
    line->space_threshold = static_cast<uint8_t>(std::clamp<int32_t>(p.sure_gap, 0, 255));
    return st;
}

namespace {

// An unfixed line in a fixed-pitch block is taken at the block's pitch only
// when its own glyph distances do not speak against it: a line whose
// distances cluster far from the pitch (proportional text next to a table of
// equal-width digits) would lose every word space to a threshold of 1.5
// pitch. Lines with too few distances to tell, or none measured for want of
// memory, still follow the block.
bool LineFitsBlockPitch(RELine* line, int32_t pitch) {
    int32_t peak = 0;
    int32_t n = LinePitchMeasure(line, false, &peak);
    // The peak may be off by an eighth of the pitch: up to 4 pixels at 32.
    return n <= 2 || peak == 0 || 8 * std::abs(peak - pitch) <= pitch;
}

// A line its own distances call fixed pitch, measured on enough glyphs to
// count in the block's decision.
bool LineMeasuredFixed(RELine* line) {
    if (line == nullptr || (line->flags & kRELineFixedPitch) == 0) {
        return false;
    }
    int32_t peak = 0;
    return LinePitchMeasure(line, false, &peak) > 2;
}

// Measures the lines and lets those with more than two distances vote. Flags and pitches stay on
// the lines even when the answer is no; BlockWordsCut builds on them.
bool BlockPitchDecide(REBlock* b) {
    int32_t m = 0;
    int32_t f = 0;
    int32_t first_pitch = -1;
    int32_t first_fixed_pitch = -1;
    bool spread_ok = true;
    int32_t line_pitches[2] = {0, 0};
    int32_t seen = 0;
    int32_t max_distances = 0;
    for (RELine* l = b->first_line; l != nullptr; l = l->next) {
        l->flags &= static_cast<uint16_t>(~kRELineFixedPitch);
        l->pitch = 0;
        int32_t n = LinePitchDetect(l);
        max_distances = std::max(max_distances, n);
        if (seen < 2) {
            line_pitches[seen++] = l->pitch;
        }
        if (first_pitch < 0) {
            first_pitch = l->pitch;
        }
        if (n <= 2) {
            continue;
        }
        ++m;
        if ((l->flags & kRELineFixedPitch) != 0) {
            ++f;
            if (first_fixed_pitch < 0) {
                first_fixed_pitch = l->pitch;
            } else if (std::abs(l->pitch - first_fixed_pitch) > 3) {
                spread_ok = false;
            }
        }
    }
    if (m == 0) {
        return false;
    }
    if (m == 1) {
        // A lone short line (a page number, a heading) too easily measures as
        // evenly spaced: one line needs a few more distances to count.
        return f == 1 && max_distances >= kLoneLineDistances &&
               (g_reference_pitch == 0 || std::abs(first_pitch - g_reference_pitch) <= 2);
    }
    if (m == 2 && !g_previous_fixed) {
        return f == 2 && std::abs(line_pitches[0] - line_pitches[1]) <= 3;
    }
    // From six voting lines up about two thirds must be fixed: 4 of 6 give 66 and pass.
    if (m >= 6 && !g_previous_fixed) {
        return f * 100 / m >= 66;
    }
    // Otherwise half is enough, provided the voting fixed lines stay within 3 pixels of the first
    // of them: 2 of 4 pass, 2 of 5 do not.
    return spread_ok && f * 10 / m >= 5;
}

Status BlockWordsCut(REBlock* b, bool fixed) {
    int32_t lines = 0;
    int32_t max_high = 0;
    int32_t fixed_lines = 0;
    int32_t pitch_sum = 0;
    int32_t high_sum = 0;
    for (RELine* l = b->first_line; l != nullptr; l = l->next) {
        ++lines;
        max_high = std::max<int32_t>(max_high, l->high_size);
        if ((l->flags & kRELineFixedPitch) != 0) {
            ++fixed_lines;
            pitch_sum += l->pitch;
            high_sum += l->high_size;
        }
    }
    bool allowed = fixed && fixed_lines > 0 && (lines > 5 || max_high < kFixedPitchHighLimit);
    if (allowed) {
        g_previous_fixed = true;
        int32_t p = pitch_sum / fixed_lines;
        int32_t hm = high_sum / fixed_lines;
        g_reference_pitch = p;
        b->pitch = static_cast<uint16_t>(p);
        b->flags |= kREBlockFixedPitch;
        int32_t run = 0;
        bool in_run = false;
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            Status st = kOk;
            if ((l->flags & kRELineFixedPitch) != 0) {
                in_run = false;
                st = LineWordsSplitFixed(l);
            } else {
                if (!in_run) {
                    // A run of unfixed lines counts from its first line.
                    run = 0;
                    for (RELine* r = l; r != nullptr && (r->flags & kRELineFixedPitch) == 0;
                         r = r->next) {
                        ++run;
                    }
                    in_run = true;
                }
                // One or two unfixed lines in a row may follow the block if their height is near
                // the mean of the fixed ones: at hm 30 a difference of 5 passes, 6 does not.
                if (std::abs(l->high_size - hm) * 5 < hm && run < 3 && LineFitsBlockPitch(l, p)) {
                    l->pitch = static_cast<uint16_t>(p);
                    l->flags |= kRELineFixedPitch;
                    // LineWordsSplitFixed takes its threshold from the line, so it is stored
                    // first: pitch 30 gives 45.
                    l->space_threshold = static_cast<uint8_t>(std::min(3 * p / 2, 255));
                    st = LineWordsSplitFixed(l);
                } else {
                    l->pitch = 0;
                    st = LineWordsSplitProportional(l);
                }
            }
            if (st != kOk) {
                return st;
            }
            LineRecordsReject(l->first_word);
        }
        return kOk;
    }
    // The reference pitch is kept, so later lines near it still need fewer hits.
    g_previous_fixed = false;
    b->flags &= static_cast<uint16_t>(~kREBlockFixedPitch);
    // A block of prose often takes in a small table set in a typewriter face:
    // too few of its lines to make the block fixed pitch, yet the gap
    // histogram of such a line is no guide (a hyphen or a point stands in a
    // whole cell, so its gaps are twice a letter gap) and proportional
    // thresholds cut "A-101" after the hyphen. Two or more neighbouring lines
    // that each measured the same pitch are cut at that pitch. Large type
    // stays proportional, as in a block that is refused fixed pitch.
    bool own_pitch = !fixed;
    // The line before keeps its measured pitch here once it has been cut.
    int32_t prev_pitch = 0;
    bool next_fixed = own_pitch && LineMeasuredFixed(b->first_line);
    for (RELine* l = b->first_line; l != nullptr; l = l->next) {
        Status st = kOk;
        bool fixed_line = next_fixed && l->high_size < kFixedPitchHighLimit;
        int32_t pitch = fixed_line ? l->pitch : 0;
        // Measured while the next line is still whole; the result is carried into that line's own
        // round.
        next_fixed = own_pitch && LineMeasuredFixed(l->next);
        // With measured pitches 30, 31 and 40 the first two lines back each other; the third has
        // no neighbour within 2 and is cut proportionally.
        bool in_run = fixed_line &&
                      ((prev_pitch != 0 && std::abs(pitch - prev_pitch) <= 2) ||
                       (next_fixed && std::abs(pitch - l->next->pitch) <= 2));
        prev_pitch = pitch;
        if (in_run) {
            st = LineWordsSplitFixed(l);
        } else {
            l->pitch = 0;
            l->flags &= static_cast<uint16_t>(~kRELineFixedPitch);
            st = LineWordsSplitProportional(l);
        }
        if (st != kOk) {
            return st;
        }
        LineRecordsReject(l->first_word);
    }
    return kOk;
}

}  // namespace

// Takes the block chain of one page. Deciding and cutting alternate, because each cut updates the
// shared state the next decision reads. The first failure ends the run and leaves later blocks
// uncut.
Status BlockWordsSegment(REBlock* first) {
    g_reference_pitch = 0;
    g_previous_fixed = false;
    for (REBlock* b = first; b != nullptr; b = b->next) {
        bool fixed = BlockPitchDecide(b);
        Status st = BlockWordsCut(b, fixed);
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

}  // namespace qel
