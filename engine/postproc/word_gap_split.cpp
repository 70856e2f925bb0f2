/*
 * Measures every glyph gap of one line into a single list in reading order, then moves word
 * boundaries where the widths call for it. WordGapSplit drives the work: one pass fills the table
 * and picks a mode, a second visits the words and splits some, and a last pass rejoins neighbours.
 * The passes share the table and never measure the list again, so each word's place in it comes
 * from glyph counts alone. Splitting has to come before rejoining, because it marks its parts so
 * that they are not merged straight back. Gaps are in whole pixels, while means and thresholds are
 * in tenths.
 */
#include "postproc/word_gap_split.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "foundation/mem_block.h"
#include "postproc/dict_main.h"
#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/word_merge.h"

namespace qel {
namespace {

constexpr uint16_t kWordFlaggedForGaps = kWordVerified | kWordSuspect;  // 0x0480
constexpr uint16_t kWordNotPlain = kWordVerified | kWordSuspect | kWordItalic;  // 0x0482
constexpr uint16_t kWordNoGapMeasure = kWordNoHeights | kWordNoHeights2;  // 0x0018
// Starting value for the running minima, and negated for the maxima. A least gap still at 3000
// means that nothing was counted.
constexpr int32_t kNone = 3000;

uint8_t Code(const GlyphRecord* g) {
    return GlyphCode(g);
}

// A glyph is thin when it is narrower than t; l and i count as thin at any width.
bool Thin(const GlyphRecord* g, int t) {
    const uint8_t c = Code(g);
    return GlyphWidth(g) < t || c == 'l' || c == 'i';
}

// Correction in pixels for letter shapes: a thin glyph on either side takes one off, an open right
// side (t, r, f) or an overhanging second letter adds one. With cap 20 the thin limit is 7, so
// "li" gives -2, and "rt" with both glyphs 7 or wider gives +2.
int LetterGapAdjust(const GlyphRecord* a, const GlyphRecord* b, int cap) {
    const int t = (cap + 1) / 3;
    const uint8_t ca = Code(a);
    const uint8_t cb = Code(b);
    int adj = 0;
    if (Thin(a, t)) {
        --adj;
    }
    if (Thin(b, t)) {
        --adj;
    }
    if (ca == 't' || ca == 'r' || ca == 'f') {
        ++adj;
    }
    if (cb == 'j' || cb == 'J' || cb == 'f' || (ca == 'r' && cb == 't')) {
        ++adj;
    }
    return adj;
}

bool Leader(const WordRecord* w) {
    return (w->flags & kWordLeader) != 0;
}

// Gaps outside this range stay in the list but out of the line's sums. For cap 20 the range is -7
// to 40, both ends included.
bool InRange(int gap, int cap) {
    return gap >= -(cap + 1) / 3 && gap <= 2 * cap;
}

// A full list drops the gap and raises the flag, so count never passes kLineGapsMax and the end
// mark still has its slot.
void Store(LineGapTable* t, int gap, bool* full) {
    if (t->count >= kLineGapsMax) {
        *full = true;
        return;
    }
    // The lower bound keeps a stored gap from ever equalling the end mark, -3000; the upper one
    // keeps it within 16 bits.
    t->gaps[t->count++] = static_cast<int16_t>(std::clamp(gap, -2999, 32767));
}

int32_t Div(int32_t a, int32_t b) {
    return b == 0 ? 0 : a / b;
}

}  // namespace

int GlyphGap(const PostProcContext* c, const GlyphRecord* a, const GlyphRecord* b, int cap) {
    // Two glyphs that share one bitmap have no measurable space between them.
    if (a->bitmap != nullptr && a->bitmap == b->bitmap) {
        return 0;
    }
    int d = b->rect.left - a->rect.right;
    // When the second glyph starts or ends left of the first, the distance means little and a
    // fixed -1 stands in for it.
    if (b->rect.left < a->rect.left || b->rect.right < a->rect.right) {
        d = -1;
    }
    const uint8_t ca = Code(a);
    const uint8_t cb = Code(b);
    // Next to a mark, a bracket or a weakly scored 1, a wide gap shrinks with the cap height and
    // skips the letter correction. With cap 20, a distance of 8 becomes 8 + (-25) / 10 = 6.
    if (d >= 5 && (MarkIs(cb, c, b) || cb == ')' || ca == '(' || (ca == '1' && a->score < 64))) {
        return d + (-5 - cap) / 10;
    }
    return d + LetterGapAdjust(a, b, cap);
}

int LineGapsCollect(PostProcContext* c, RELine* line, LineGapTable* t) {
    std::memset(t, 0, sizeof(*t));
    t->word_least = t->between_least = t->between_plain_least = kNone;
    t->word_most = -kNone;
    t->cap_least = kNone;
    t->gaps[0] = kLineGapsEnd;
    WordRecord* w = line->first_word;
    while (w != nullptr && Leader(w)) {
        w = w->next;
    }
    if (w == nullptr) {
        // Both thresholds are still zero here, so the caller leaves the line alone.
        return kGapModeLine;
    }
    int flag = (w->flags & kWordFlaggedForGaps) != 0 ? 1 : 0;
    bool full = false;
    const WordRecord* prev = nullptr;
    for (; w != nullptr; w = w->next) {
        // Skipped words add nothing to the list and leave prev as it is, so the next gap runs from
        // the last word that had glyphs. The later passes must skip the same words to stay in
        // step.
        if (Leader(w) || w->first_glyph == nullptr) {
            continue;
        }
        if ((w->flags & kWordFlaggedForGaps) != 0) {
            flag = 1;
        }
        const int cap = w->high_size;
        t->cap_most = std::max(t->cap_most, cap);
        t->cap_least = std::min(t->cap_least, cap);
        if (prev != nullptr) {
            const int gap = GlyphGap(c, WordLastGlyph(prev), w->first_glyph, cap);
            // Stored before the word's inner gaps, and even when the figures below ignore it,
            // since the later passes find gaps by position.
            Store(t, gap, &full);
            if ((w->flags & kWordNoGapMeasure) == 0) {
                if (InRange(gap, cap)) {
                    t->between_sum += gap;
                    ++t->between_count;
                    t->between_most = std::max(t->between_most, gap);
                    if (gap < t->between_least) {
                        t->between_least = gap;
                        t->between_least_cap = cap;
                    }
                    if ((w->flags & kWordNotPlain) == 0 && (prev->flags & kWordNotPlain) == 0) {
                        t->between_plain_least = std::min(t->between_plain_least, gap);
                    }
                } else if (gap > 2 * cap) {
                    ++t->between_out;
                }
            }
        }
        int n = 1;
        for (const GlyphRecord* g = w->first_glyph; g->next != nullptr; g = g->next, ++n) {
            const int gap = GlyphGap(c, g, g->next, cap);
            Store(t, gap, &full);
            if (InRange(gap, cap)) {
                t->in_sum += gap;
                ++t->in_count;
                t->in_most = std::max(t->in_most, gap);
            }
        }
        w->glyph_count = static_cast<uint16_t>(n);
        prev = w;
        if (full) {
            return kGapModeTooMany;
        }
    }
    t->gaps[t->count] = kLineGapsEnd;
    // The means, in tenths.
    if (t->between_count >= 3) {
        // With three or more gaps the narrowest is left out, as it may be a wrong word break. Gaps
        // of 4, 10 and 12 give (26 - 4) * 10 / 2 = 110.
        t->between_mean10 = (t->between_sum - t->between_least) * 10 / (t->between_count - 1);
    } else if (t->between_count == 2) {
        // Of two gaps, a least one under a fifth of its cap height is ignored. With cap 20, gaps 3
        // and 11 give 110, while 4 and 11 give 75.
        t->between_mean10 = 5 * t->between_least < t->between_least_cap ? t->between_most * 10
                                                                         : t->between_sum * 10 / 2;
    } else if (t->between_count == 1) {
        t->between_mean10 = t->between_sum * 10;
    }
    t->in_mean10 = Div(t->in_sum * 10, t->in_count);
    t->all_mean10 = Div((t->in_sum + t->between_sum) * 10, t->in_count + t->between_count);
    const int cap = t->cap_most;
    // Scales the size limits to the resolution; 300 dpi, like a line without a page, gives 3, so
    // caps of 18 to 45 pixels qualify below.
    const int h = std::max(1, (c->page != nullptr ? c->page->x_dpi + 50 : 350) / 100);
    const int dpi10 = (c->page != nullptr ? c->page->x_dpi + 50 : 350) / 10;
    // Means are in tenths but cap is in pixels, so 3 * cap here stands for three tenths of the cap
    // height.
    const bool wide = t->all_mean10 > 3 * cap || t->in_mean10 > 2 * cap + 2 ||
                      (t->all_mean10 >= 25 * h && cap < dpi10 && t->in_mean10 >= (4 * cap + 1) / 3) ||
                      (t->all_mean10 > 5 * cap / 2 && t->in_mean10 > (3 * cap + 3) / 2);
    // Line-wide thresholds need a flagged line with at least nine counted gaps, nearly equal cap
    // heights, a size within limits and wide spacing. Otherwise a flagged line gets per-word
    // thresholds and an unflagged one stays untouched.
    if (flag != 1 || t->in_count + t->between_count < 9 || cap > t->cap_least + 1 ||
        cap < 6 * h || cap > 15 * h || !wide) {
        return flag;
    }
    GapThresholds(cap, t);
    // A join threshold below the least counted word gap, or a split threshold above the widest
    // counted letter gap, would have nothing to act on, so each is dropped.
    if (t->join10 < 10 * t->between_least) {
        t->join10 = 0;
    }
    if (t->split10 > 10 * t->in_most) {
        t->split10 = 0;
    }
    return t->join10 != 0 || t->split10 != 0 ? kGapModeLine : flag;
}

// Derives both thresholds from the cap height c in pixels, then adjusts them by how the gaps are
// spread. The means must already be in the table.
void GapThresholds(int c, LineGapTable* t) {
    int small = 0;
    bool medium = false;
    bool inner_wide = false;
    for (int i = 0; i < t->count; ++i) {
        const int g = t->gaps[i];
        if (g > 2 * c) {
            continue;
        }
        if (g <= (c + 1) / 2) {
            ++small;
        } else if (g >= (2 * c + 1) / 3) {
            medium = true;
            // The three gaps at either end of the list do not count as evidence of wide spacing
            // inside the line.
            if (g >= c && i >= 3 && i < t->count - 3) {
                inner_wide = true;
            }
        }
    }
    t->split10 = 8 * c;
    // When hardly any gap is narrow, the letters themselves are spaced out, so the split threshold
    // rises with their mean. For c = 20 it goes from 160 to 200 at a mean of 150, and to 240 at a
    // mean of 200.
    if (t->in_count >= 9 && small < 2) {
        if (t->in_mean10 + 10 >= 8 * c) {
            t->split10 = 10 * c;
        }
        if (t->in_mean10 >= 10 * c) {
            t->split10 = 12 * c;
        }
    }
    t->join10 = 0;
    if (medium && (t->in_count < 2 * t->between_count || 6 * t->in_mean10 >= 10 * c)) {
        if (std::max(t->between_count, 5) >= t->in_count || inner_wide ||
            (10 * c + 2) / 4 <= t->in_mean10) {
            t->join10 = (20 * c + 1) / 3;
        } else {
            // Halfway between the two means, held between 4c + 9 and 5c - 1, with the floor
            // winning. For c = 20 and means of 110 and 50, the middle 80 is raised to 89.
            t->join10 = std::max(std::min((t->between_mean10 + t->in_mean10) / 2, 5 * c - 1),
                                 4 * c + 9);
        }
    }
}

// The table's index must stand at the word's first inner gap. A word with one glyph leaves
// word_most at -3000, which keeps any split threshold out of reach.
void WordGapStats(const WordRecord* w, LineGapTable* t) {
    const int cap = w->high_size;
    t->word_sum = 0;
    t->word_count = 0;
    t->word_least = kNone;
    t->word_most = -kNone;
    t->word_mean10 = 0;
    const int n = WordGlyphsCount(w);
    for (int i = 0; i + 1 < n; ++i) {
        const int at = t->index + i;
        if (at >= t->count) {
            break;
        }
        const int g = t->gaps[at];
        // Only the low limit applies here; very wide gaps stay in, because they are the ones a
        // split looks for.
        if (g < -(cap + 1) / 3) {
            continue;
        }
        t->word_sum += g;
        ++t->word_count;
        t->word_least = std::min(t->word_least, g);
        t->word_most = std::max(t->word_most, g);
    }
    // In a long word the widest gap is left out, so that a likely word space does not raise the
    // mean it is compared with.
    if (t->word_count >= 15) {
        t->word_mean10 = (t->word_sum - t->word_most) * 10 / (t->word_count - 1);
    } else {
        t->word_mean10 = Div(t->word_sum * 10, t->word_count);
    }
}

// Answers tenths, or 0 for no split. A candidate above x, the word's widest gap, could split
// nothing and is passed over.
int WordSplitThreshold(const WordRecord* w, const LineGapTable* t) {
    if ((w->flags & kWordItalic) != 0 || (w->flags & kWordFlaggedForGaps) == 0) {
        return 0;
    }
    int c = w->high_size;
    // Heights above 50 are reduced to a few steps: 55 counts as 50, 70 as 60 and 80 as 85.
    if (c > 100) {
        c = 100;
    } else if (c > 75) {
        c = 85;
    } else if (c > 60) {
        c = 60;
    } else if (c > 50) {
        c = 50;
    }
    const int m = t->word_mean10;
    const int x = 10 * t->word_most;
    int r = -1;
    if (t->word_count > 4) {
        // Too few or too narrow word gaps give no usable mean, so the word's own letter gaps set
        // the threshold. With c = 20, a mean of 30 and a widest gap of 9 pixels, it is 30 + 60 / 2
        // = 60, within 90.
        if (t->between_mean10 < 70 || t->between_count < 2) {
            if (WordGlyphsCount(w) > 20 && c + m <= x) {
                r = m + c;
            } else if (m + std::max(3 * c, m) / 2 <= x) {
                r = m + std::max(3 * c, m) / 2;
            }
        } else if ((t->between_mean10 + m) / 2 <= x) {
            r = (t->between_mean10 + m) / 2;
        }
    }
    if (t->between_count == 0 && WordGlyphsCount(w) < 11) {
        if (r < 0) {
            return 11 * c > x ? 0 : 11 * c;
        }
        r += c / 2;
        if (r > x) {
            r = -1;
        }
    }
    if (r >= 0) {
        return r;
    }
    return 11 * c > x ? 0 : 11 * c;
}

// The rules are tried in turn until one reaches m, the least word gap in tenths, since a lower
// threshold would join no counted gap. Answers 0 when none does.
int LineJoinThreshold(const LineGapTable* t, int flags) {
    if (t->between_count == 0) {
        return 0;
    }
    const int b = t->between_mean10;
    const int w = t->in_mean10;
    const int c = t->between_least_cap;
    const int m = 10 * t->between_least;
    if (t->between_count >= 3 && 30 * c / 8 <= b && 4 * c / 5 <= w) {
        const int r = std::min(b / 2, 4 * c + 4);
        if (r >= m) {
            return r;
        }
    }
    int r = std::min({(2 * w + b) / 3, b - 2 * c, 5 * c / 2});
    if (r >= m) {
        return r;
    }
    // A second try with looser bounds. For c = 20, b = 60, w = 30 and m = 30, the rule above
    // yields only 20, while this one yields min(45, 40, 38) = 38.
    r = std::min({(b + w) / 2, b - c, (5 * c + 15) / 3});
    if (r >= m) {
        return r;
    }
    if ((flags & kJoinLettersReachWords) != 0 && (flags & kJoinSomeSplit) == 0) {
        // One tenth under the least gap between plain words, so that no such counted gap is
        // closed.
        const int plain = 10 * std::min(t->between_plain_least, kNone) - 1;
        r = m > 2 * w ? std::min(plain, 10 * c / 6) : std::min(plain, 10 * c / 4);
        if (r >= m) {
            return r;
        }
    }
    return 0;
}

namespace {

// A failed lookup counts as not found, and glyphs beyond kWordTextBytes are not looked up.
bool PartFound(const WordRecord* w) {
    uint8_t codes[kWordTextBytes];
    size_t n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr && n < sizeof codes; g = g->next) {
        codes[n++] = Code(g);
    }
    uint32_t found = 0;
    if (DictWordLookupCodes(std::span<const uint8_t>(codes, n), &found) != 0) {
        return false;
    }
    return found != 0;
}

}  // namespace

Status WordSplitAtGapsTenths(PostProcContext* c, int t, WordRecord* word, WordRecord** last) {
    *last = word;
    // Taken before the first split, because the loop changes flags on the parts while the original
    // ones decide how each part is treated.
    const uint16_t flags = word->flags;
    const int cap = word->high_size;
    WordRecord* w = word;
    for (GlyphRecord* g = w->first_glyph; g != nullptr && g->next != nullptr;) {
        int v = 10 * GlyphGap(c, g, g->next, cap);
        if (g->bitmap != nullptr && g->bitmap == g->next->bitmap) {
            v = 0;
        }
        // A poorly scored 1 has its gap reduced by up to two steps of cap / 2 tenths. With cap 20,
        // 35 becomes 25 and then 15.
        if (Code(g) == '1' && g->score < 48) {
            for (int k = 0; k < 2 && v - cap / 2 > cap / 2; ++k) {
                v -= cap / 2;
            }
        }
        if (v < t) {
            g = g->next;
            continue;
        }
        WordRecord* second = w;
        // A failure ends the walk; splits already made stay, and *last names the latest part.
        const Status st = WordSplit(g, &second, c);
        if (st != 0) {
            return st;
        }
        if (c->line != nullptr) {
            ++c->line->word_count;
        }
        if ((flags & (kWordVerified | kWordMultiDict)) != 0) {
            if (!PartFound(w)) {
                w->flags |= kWordSuspect;
                // A gap within one pixel of the threshold was a close call, so the unknown first
                // part is also marked as joinable.
                if (v < t + 10) {
                    w->flags |= kWordJoinable;
                }
            } else {
                w->flags &= static_cast<uint16_t>(~kWordSuspect);
            }
            if (PartFound(second)) {
                w->flags &= static_cast<uint16_t>(~(kWordJoinable | kWordSuspect));
            } else {
                second->flags |= kWordSuspect;
            }
        } else if ((flags & kWordSuspect) != 0) {
            w->flags |= kWordSuspect;
            second->flags |= kWordSuspect;
        }
        // Two neighbours that both carry this bit are not merged by LineWordsRejoin, which keeps
        // it from undoing the split.
        w->join_field = 1;
        second->join_field = 1;
        w = second;
        *last = w;
        g = w->first_glyph;
    }
    return 0;
}

// The table from before the splits still fits, because a split turns an inner gap into a word gap
// without moving it in the list.
void LineWordsRejoin(PostProcContext* c, int t, RELine* line, const LineGapTable* table) {
    (void)c;
    WordRecord* w = line->first_word;
    // A rejoin starts from a word with glyphs: the place of the gap after a
    // word is known only from its glyph count.
    while (w != nullptr && (Leader(w) || w->first_glyph == nullptr)) {
        w = w->next;
    }
    if (w == nullptr) {
        return;
    }
    int index = WordGlyphsCount(w) - 1;
    // Set when a dotted leader or an empty word lies between W and N: the
    // two are not merged then, which would unlink what lies between.
    bool across = false;
    for (WordRecord* n = w->next; n != nullptr;) {
        if (Leader(n) || n->first_glyph == nullptr) {
            across = true;
            n = n->next;
            continue;
        }
        if (index < 0 || index >= table->count) {
            return;
        }
        const int gap = table->gaps[index];
        // Steps over the inner gaps of n and lands on the gap after it. Words of 3 and 4 glyphs
        // put their shared gap at 2 and the following one at 6.
        index += WordGlyphsCount(n);
        // A raised or lowered word is joined to nothing, either way: the
        // comma after the raised 3 of "x3," is no part of the raised word.
        const bool joins = !across && ((w->flags | n->flags) & kWordNoGapMeasure) == 0 &&
                           !((w->join_field & 1) != 0 && (n->join_field & 1) != 0) &&
                           (table->join10 == 0 || (w->flags & kWordSuspect) != 0 ||
                            (n->flags & kWordSuspect) != 0) &&
                           10 * gap <= t;
        across = false;
        if (joins) {
            WordsMerge(w, n);
            // The mark also lets the merged word pass the suspect test for its next neighbour when
            // a line-wide join threshold is set.
            w->flags |= kWordSuspect;
            if (line->word_count > 0) {
                --line->word_count;
            }
            // Read again from w, since n has been merged away.
            n = w->next;
        } else {
            w = n;
            n = n->next;
        }
    }
}

void WordGapSplit(PostProcContext* c, RELine* line) {
    if (c == nullptr || line == nullptr) {
        return;
    }
    MemSlot slot = 0;
    if (MemBlockAlloc(0, sizeof(LineGapTable), &slot) != 0) {
        return;
    }
    void* mem = nullptr;
    if (MemBlockLock(slot, 0, &mem) != 0 || mem == nullptr) {
        MemBlockFree(slot);
        return;
    }
    auto* t = static_cast<LineGapTable*>(mem);
    const int mode = LineGapsCollect(c, line, t);
    if (mode == kGapModeTooMany || (mode == kGapModeLine && t->split10 == 0 && t->join10 == 0)) {
        MemBlockUnlock(slot);
        MemBlockFree(slot);
        return;
    }
    // When both bits are set, per-word splitting is off, though rejoining can still happen.
    const bool fixed = (line->flags & 1) != 0 && (c->block_flags & 1) != 0;
    int join_flags = 0;
    // Letter gaps come within a pixel of the narrowest word gap, which opens the last rule of
    // LineJoinThreshold.
    if (t->in_most + 1 >= t->between_least) {
        join_flags |= kJoinLettersReachWords;
    }
    bool first = true;
    t->index = 0;
    Status st = 0;
    for (WordRecord* w = line->first_word; w != nullptr && st == 0;) {
        // Read before any split, so that new parts are not visited and split again.
        WordRecord* after = w->next;
        if (Leader(w) || w->first_glyph == nullptr) {
            w = after;
            continue;
        }
        if (!first) {
            ++t->index;  // the gap before this word
        }
        first = false;
        // Cleared before splitting, so that a set bit can only come from this pass.
        w->join_field = 0;
        WordGapStats(w, t);
        // Counted before the split shortens the word, because the index has to advance by the
        // whole original word.
        const int glyphs = WordGlyphsCount(w);
        int split = 0;
        if (mode == kGapModeWords) {
            if (!fixed) {
                split = WordSplitThreshold(w, t);
                if (split != 0) {
                    join_flags |= kJoinSomeSplit;
                }
            }
        } else if (t->split10 != 0 &&
                   (t->split10 + 21 <= 10 * t->word_most ||
                    (t->split10 <= 10 * t->word_most && (w->flags & kWordSuspect) != 0))) {
            // An ordinary word needs a gap at least 2.1 pixels over the threshold; a suspect one
            // only has to reach it.
            split = t->split10;
        }
        t->index += glyphs - 1;
        if (split != 0) {
            WordRecord* last = nullptr;
            st = WordSplitAtGapsTenths(c, split, w, &last);
        }
        w = after;
    }
    // After a failed split the rejoin is skipped, and the splits already made remain.
    if (st == 0) {
        const int join = mode == kGapModeWords ? LineJoinThreshold(t, join_flags) : t->join10;
        if (join != 0) {
            LineWordsRejoin(c, join, line, t);
        }
    }
    MemBlockUnlock(slot);
    MemBlockFree(slot);
}

}  // namespace qel
