// Line metrics, the draft-quality word segmentation, flag propagation and the
// split of merged lines: the final passes of segmentation.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "analysis/segment_lines.h"
#include "analysis/segment_words.h"

namespace qel {
namespace {

constexpr int32_t kHeightBins = 302;  // one counter per pixel height 0..301

// Mean of the histogram over [from, to], 0 when it holds nothing there.
int32_t HistMean(const uint16_t* hist, int32_t from, int32_t to, bool* any) {
    int32_t sum = 0;
    int32_t n = 0;
    for (int32_t i = std::max(from, 0); i <= std::min(to, kHeightBins - 1); ++i) {
        sum += i * hist[i];
        n += hist[i];
    }
    *any = n > 0;
    return n > 0 ? sum / n : 0;
}

// Keeps top in descending order with 0 for a free slot. Equal heights each take a slot of their
// own: 20 put twice into an empty array gives {20, 20, 0, 0}. A height of 0 is never stored, so
// the caller can find the number of used slots by looking for the first 0.
void TopFourInsert(int32_t* top, int32_t h) {
    for (int32_t i = 0; i < 4; ++i) {
        if (h > top[i]) {
            for (int32_t k = 3; k > i; --k) {
                top[k] = top[k - 1];
            }
            top[i] = h;
            return;
        }
    }
}

}  // namespace

// Estimates two typical glyph heights of a line, high_size and low_size, from a histogram of glyph
// heights and the four greatest of them. The result is marked doubtful where it rests on too
// little or had to be derived; LineHeightsSmooth later compares such lines with their neighbours.
// Without scratch memory the height of the first glyph serves for both sizes.
void LineHeightsMeasure(RELine* line, bool first_of_block) {
    SegStage& s = SegStageGet();
    WordRecord* first_word = line->first_word;
    auto fallback = [&]() {
        int32_t h = first_word != nullptr && first_word->first_glyph != nullptr
                        ? RectHeight(first_word->first_glyph->rect)
                        : 0;
        h = std::min(h, 255);
        line->high_size = line->low_size = static_cast<uint8_t>(h);
        line->flags |= kRELineHeightsDoubtful;
    };
    ScratchFrame* mark = nullptr;
    if (ScratchMark(nullptr, &mark) != kOk) {
        fallback();
        return;
    }
    ScratchMarkGuard guard(mark);
    auto* hist = ScratchNew<uint16_t>(mark, kHeightBins);
    if (hist == nullptr) {
        fallback();
        return;
    }
    int32_t floor = s.min_char_height + 4;
    const WordRecord* tallest = nullptr;
    // With two or more words the tallest one is left out of the count, unless it is less than a
    // fifth taller than the shortest. With a shortest word of 30 rows, a tallest of 35 is counted
    // (25 < 30) and one of 36 is not (30 < 30 fails).
    if (first_word != nullptr && first_word->next != nullptr) {
        const WordRecord* shortest = first_word;
        tallest = first_word;
        for (const WordRecord* w = first_word; w != nullptr; w = w->next) {
            if (RectHeight(w->rect) > RectHeight(tallest->rect)) {
                tallest = w;
            }
            if (RectHeight(w->rect) < RectHeight(shortest->rect)) {
                shortest = w;
            }
        }
        int32_t hs = RectHeight(shortest->rect);
        if (5 * (RectHeight(tallest->rect) - hs) < hs) {
            tallest = nullptr;
        }
    }
    const GlyphRecord* skip = nullptr;
    // The leading glyph of a block's first line is not counted when its word has further glyphs,
    // so a large opening letter does not raise the heights. Standing alone in its word it is
    // counted.
    if (first_of_block && first_word != nullptr && first_word->first_glyph != nullptr &&
        first_word->first_glyph->next != nullptr) {
        skip = first_word->first_glyph;
    }
    int32_t top[4] = {0, 0, 0, 0};
    int32_t counted = 0;
    for (const WordRecord* w = first_word; w != nullptr; w = w->next) {
        if (w == tallest) {
            continue;
        }
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (g == skip || g->code == kGlyphStacked) {
                continue;
            }
            int32_t h = RectHeight(g->rect);
            ++counted;
            // Glyphs taller than the histogram count in its last bin.
            hist[std::clamp(h, 0, kHeightBins - 1)]++;
            TopFourInsert(top, h);
        }
    }
    // n is the number of used slots, less than 4 only when fewer than four glyphs of nonzero
    // height were counted. k starts as n and serves below as the measure of support for hi.
    int32_t n = 0;
    while (n < 4 && top[n] != 0) {
        ++n;
    }
    int32_t hi = 0;
    int32_t lo = 0;
    int32_t k = n;
    // Nothing on the line reaches the floor; hi stays below it here, which sends the line to the
    // first branch of the final checks, where both sizes become the floor.
    if (n > 0 && top[0] < floor) {
        hi = top[0];
        lo = 0;
    } else if (n == 4) {
        int32_t t0c = hist[std::min(top[0], kHeightBins - 1)];
        // A single glyph more than half as tall again as the next one is dropped as an outlier: 50
        // over 30 goes (100 > 90), 45 over 30 stays. The rest moves up and n becomes 3, while k
        // keeps 4.
        if (2 * top[0] > 3 * top[1] && t0c < 2) {
            for (int32_t i = 0; i < 3; ++i) {
                top[i] = top[i + 1];
            }
            top[3] = 0;
            n = 3;
        }
        int32_t sum = 0;
        int32_t cnt = 0;
        // m averages the slots after the first, each weighted by its histogram count. The
        // histogram from m/2 up is then cut at its own mean into an upper and a lower group. Five
        // glyphs of 30 rows and fifteen of 20 give m = 30, split = 450 / 20 = 22, hi = 30 from
        // 22..30 and lo = 20 from 15..21.
        for (int32_t i = 1; i < n; ++i) {
            int32_t c = hist[std::min(top[i], kHeightBins - 1)];
            sum += top[i] * c;
            cnt += c;
        }
        int32_t m = cnt > 0 ? sum / cnt : top[0];
        bool any = false;
        int32_t split = HistMean(hist, m / 2, top[0], &any);
        if (!any) {
            hi = lo = m;
        } else {
            bool up = false;
            hi = HistMean(hist, split, top[0], &up);
            if (!up) {
                hi = top[0];
            }
            bool down = false;
            // When no glyph lies between m/2 and split - 1 this gives 0, as on a line whose glyphs
            // are all equally tall; the final checks then derive lo from hi.
            lo = HistMean(hist, m / 2, split - 1, &down);
        }
    } else if (n == 3) {
        hi = (top[0] + top[1]) / 2;
        lo = (top[1] + top[2]) / 2;
    } else if (n == 2) {
        hi = top[0];
        lo = top[1];
    } else if (n == 1) {
        hi = lo = top[0];
    } else {
        hi = lo = floor;
    }
    // When hi is more than four times lo, hi has to be backed by at least a fifth of the counted
    // glyphs; otherwise a few tall shapes set it and it falls back to lo. If hi is kept, k holds
    // the number of glyphs at or above it, up to the last bin, for the k < 4 test below.
    if (lo > floor && lo * 4 < hi) {
        k = 0;
        for (int32_t hgt = hi; hgt <= std::min(top[0], kHeightBins - 1); ++hgt) {
            k += hist[hgt];
        }
        if (k * 5 < counted) {
            hi = lo;
        }
    }
    hi = std::min(hi, 255);
    lo = std::min(lo, 255);
    uint16_t flags = line->flags;
    // The tests run in this order because each relies on the one before: first hi must reach the
    // floor, then lo, and only then is the distance between them judged. Two sizes stand as
    // measured when they differ by at least a sixth of hi, as 30 and 20 do (20 + 5 <= 30). A lo
    // under the floor becomes seven tenths of hi, so hi = 30 gives 21.
    if (hi < floor) {
        hi = lo = floor;
        flags |= kRELineHeightsDoubtful;
    } else if (lo < floor) {
        lo = hi * 7 / 10;
        flags |= kRELineHeightsDoubtful;
    } else if (lo + hi / 6 <= hi) {
        if (k < 4) {
            flags |= kRELineHeightsDoubtful;
        }
    } else if (counted >= 12) {
        lo = hi * 7 / 20;
        flags |= kRELineLowDerived | kRELineHeightsDoubtful;
    } else {
        lo = hi;
        flags |= kRELineHeightsDoubtful;
    }
    line->high_size = static_cast<uint8_t>(std::min(hi, 255));
    line->low_size = static_cast<uint8_t>(std::min(lo, 255));
    line->flags = flags;
}

// Settles doubtful lines by a neighbour in the same block that is not doubtful. Flags are cleared
// in place, so a settled line can serve the following line in the same pass, while settling
// upwards moves one line per round. Every change clears one doubtful flag, so the rounds come to
// an end; 64 is the upper bound. A block with a single line is left as it is.
void LineHeightsSmooth(REBlock* block) {
    if (block->first_line == nullptr || block->first_line->next == nullptr) {
        return;
    }
    bool changed = true;
    int32_t rounds = 0;
    while (changed && rounds++ < 64) {
        changed = false;
        RELine* prev = nullptr;
        for (RELine* l = block->first_line; l != nullptr; prev = l, l = l->next) {
            if ((l->flags & kRELineHeightsDoubtful) == 0) {
                continue;
            }
            RELine* nb = nullptr;
            // The following line is preferred; the preceding one is used only if the following is
            // absent or itself doubtful.
            if (l->next != nullptr && (l->next->flags & kRELineHeightsDoubtful) == 0) {
                nb = l->next;
            } else if (prev != nullptr && (prev->flags & kRELineHeightsDoubtful) == 0) {
                nb = prev;
            }
            if (nb == nullptr) {
                continue;
            }
            int32_t dh = std::abs(nb->high_size - l->high_size);
            int32_t dl = std::abs(nb->low_size - l->low_size);
            bool take = false;
            // Both sizes within 3 rows of the neighbour's confirm the line: it keeps its own
            // values and only loses the doubt.
            if (dh < 4 && dl < 4) {
                l->flags &= static_cast<uint16_t>(~kRELineHeightsDoubtful);
                changed = true;
                continue;
            }
            // A line marked kRELineSmoothTested takes the neighbour's sizes at once. Otherwise
            // only a line with kRELineLowDerived can take them, and only if its high size is
            // within 3 of either size of the neighbour. With 20 against a neighbour of 30 and 20,
            // the line's high size matches the low one, and the line becomes 30 and 20. Lines that
            // fail stay doubtful.
            if ((l->flags & kRELineSmoothTested) != 0) {
                take = true;
            } else if ((l->flags & kRELineLowDerived) == 0) {
                take = false;
            } else if (std::abs(l->high_size - nb->low_size) > 3 && dh > 3) {
                take = false;
            } else {
                take = true;
            }
            if (take) {
                l->high_size = nb->high_size;
                l->low_size = nb->low_size;
                l->flags &= static_cast<uint16_t>(~kRELineHeightsDoubtful);
                changed = true;
            }
        }
    }
}

void LineHeightsEstimate(REBlock* first) {
    for (REBlock* b = first; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            LineHeightsMeasure(l, l == b->first_line);
        }
    }
    // Smoothing reads the line after the current one, so it must wait until the lines of the block
    // have been measured.
    for (REBlock* b = first; b != nullptr; b = b->next) {
        LineHeightsSmooth(b);
    }
}

// Lifts marks from glyphs and blocks to the words. A mark that has been moved is erased from its
// glyph, so it is held in one place only. The column mark counts only on a word's first glyph, in
// nested or picture blocks; the caller mark counts on any glyph of the word, but in nested blocks
// only.
void BlockFlagsPropagate(REBlock* first) {
    for (REBlock* b = first; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if ((b->flags & (kREBlockNested | kREBlockPicture)) != 0 && w->first_glyph != nullptr &&
                    (w->first_glyph->flags & kGlyphColumnMark) != 0) {
                    w->flags |= kWordNewColumn;
                    w->first_glyph->flags &= static_cast<uint8_t>(~kGlyphColumnMark);
                }
                if ((b->flags & kREBlockNested) != 0) {
                    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        if ((g->flags & kGlyphCallerMark) != 0) {
                            w->flags |= kWordMarked;
                            g->flags &= static_cast<uint8_t>(~kGlyphCallerMark);
                        }
                    }
                }
                if ((b->flags & kREBlockMarked) != 0) {
                    w->flags |= kWordMarked;
                }
            }
        }
    }
}

// --- draft quality -------------------------------------------------------------

namespace {

// Estimates the character pitch from the distances between the centres of adjacent glyphs in the
// line's first word record. Answers the line's high size (at least 1) when there is no record, no
// scratch memory or no usable distance.
int32_t DraftLinePitch(RELine* line) {
    int32_t h = std::max<int32_t>(line->high_size, 1);
    WordRecord* r = line->first_word;
    if (r == nullptr) {
        return h;
    }
    ScratchFrame* mark = nullptr;
    if (ScratchMark(nullptr, &mark) != kOk) {
        return h;
    }
    ScratchMarkGuard guard(mark);
    auto* bins = ScratchNew<uint16_t>(mark, static_cast<uint32_t>(2 * h + 2));
    if (bins == nullptr) {
        return h;
    }
    int32_t sum = 0;
    int32_t count = 0;
    for (const GlyphRecord* g = r->first_glyph; g != nullptr && g->next != nullptr; g = g->next) {
        const GlyphRecord* n = g->next;
        // The distance between the two box centres: a glyph at 10 with width 8 and the next at 24
        // with width 12 give 24 + 2 - 10 = 16, the way from centre 14 to centre 30.
        auto d = static_cast<int16_t>(n->rect.left + (RectWidth(n->rect) - RectWidth(g->rect)) / 2 -
                                      g->rect.left);
        // The limits keep d - 1 and d + 1 inside the 2h + 2 bins. Each distance votes for itself
        // and both neighbours, so distances that differ by a pixel or two support each other.
        if (d >= 2 && d <= 2 * h - 2) {
            bins[d - 1]++;
            bins[d]++;
            bins[d + 1]++;
            sum += d;
            ++count;
        }
    }
    if (count == 0) {
        return h;
    }
    int32_t best = 0;
    for (int32_t i = 0; i <= 2 * h; ++i) {
        if (bins[i] > bins[best]) {
            best = i;
        }
    }
    // A best bin of 1 means that no two distances were within two pixels of each other, so there
    // is no peak and the mean is used. Among equal peaks the smallest distance wins.
    return bins[best] == 1 ? sum / count : best;
}

// Joins neighbouring pieces of one character in the line's first word record. The joined box may
// be at most 7/5 of the pitch wide, 28 pixels at a pitch of 20, so line->pitch must have been set
// before. After a join g stays in place and is tried against the next piece too; if the merge is
// refused, both glyphs stay and the walk goes on.
void DraftPiecesMerge(RELine* line) {
    WordRecord* r = line->first_word;
    if (r == nullptr) {
        return;
    }
    int32_t limit = 7 * line->pitch / 5;
    GlyphRecord* g = r->first_glyph;
    while (g != nullptr && g->next != nullptr) {
        GlyphRecord* n = g->next;
        if (n->rect.left - g->rect.right <= SegStageGet().draft_merge_gap - 1 &&
            std::max(n->rect.right, g->rect.right) - g->rect.left <= limit) {
            GlyphRecord* after = n->next;
            if (GlyphBitmapsMerge(g, n)) {
                g->next = after;
                SegRecordFree(n, sizeof *n);
                continue;
            }
        }
        g = n;
    }
    WordBoundsFromGlyphs(r);
}

}  // namespace

// Finds pitches twice: DraftLinePitch gives the width limit that DraftPiecesMerge needs, and
// LinePitchDetect then starts afresh on the joined glyphs. A majority vote makes the whole list
// fixed or proportional before any line is split into words. The first line that fails ends the
// run with its code, leaving the lines before it already split.
Status DraftBlockWordsSegment(REBlock* first) {
    SegStage& s = SegStageGet();
    s.draft_fixed_count = 0;
    for (REBlock* b = first; b != nullptr; b = b->next) {
        int32_t sum = 0;
        int32_t lines = 0;
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            l->pitch = static_cast<uint16_t>(DraftLinePitch(l));
            sum += l->pitch;
            ++lines;
        }
        b->pitch = static_cast<uint16_t>(lines > 0 ? sum / lines : 0);
        if (s.split_flag == 0) {
            for (RELine* l = b->first_line; l != nullptr; l = l->next) {
                DraftPiecesMerge(l);
            }
        }
    }
    int32_t blocks = 0;
    int32_t fixed_blocks = 0;
    for (REBlock* b = first; b != nullptr; b = b->next) {
        int32_t lines = 0;
        int32_t fixed = 0;
        int32_t sum = 0;
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            l->flags &= static_cast<uint16_t>(~kRELineFixedPitch);
            l->pitch = 0;
            LinePitchDetect(l);
            sum += l->pitch;
            ++lines;
            fixed += (l->flags & kRELineFixedPitch) != 0 ? 1 : 0;
        }
        b->pitch = static_cast<uint16_t>(lines > 0 ? sum / lines : 0);
        ++blocks;
        // More than half is needed at both levels: a block with 2 fixed lines out of 4 is not
        // fixed, one with 3 is. Blocks weigh the same in the second vote however many lines they
        // have.
        if (2 * fixed > lines) {
            ++fixed_blocks;
        }
    }
    bool page_fixed = 2 * fixed_blocks > blocks;
    for (REBlock* b = first; b != nullptr; b = b->next) {
        if (page_fixed) {
            b->flags |= kREBlockFixedPitch;
        }
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            Status st = kOk;
            if (page_fixed) {
                // A line outvoted by the page has no fixed-pitch flag yet, so its threshold is set
                // here as 5/4 of its own pitch (24 gives 30), cut to 255 to fit the byte.
                if ((l->flags & kRELineFixedPitch) == 0) {
                    l->flags |= kRELineFixedPitch;
                    l->space_threshold = static_cast<uint8_t>(std::min(l->pitch * 5 / 4, 255));
                }
                st = LineWordsSplitFixed(l);
            } else {
                l->pitch = 0;
                st = LineWordsSplitProportional(l);
            }
            if (st != kOk) {
                return st;
            }
            LineRecordsReject(l->first_word);
        }
    }
    return kOk;
}

// --- merged lines ----------------------------------------------------------------

namespace {

int32_t OverlapX(const QelRect& a, const QelRect& b) {
    return std::max(0, std::min(a.right, b.right) - std::max(a.left, b.left));
}
int32_t OverlapY(const QelRect& a, const QelRect& b) {
    return std::max(0, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
}

// Finds the usual line height of a block from bins of 4 rows, then averages the lines within a
// quarter of the peak. Heights 40, 42, 44 and 90 fill bins 10 and 11 equally, so t0 is 40; lines
// from 30 to 50 count and the answer is 42. It is 0 when no line is 11 to 99 rows high.
int32_t TypicalLineHeight(const REBlock* b) {
    int32_t bins[27] = {};
    for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
        int32_t h = RectHeight(l->rect);
        if (h < 11 || h > 99) {
            continue;
        }
        for (int32_t k = h / 4 - 1; k <= h / 4 + 1; ++k) {
            if (k >= 0 && k < 27) {
                ++bins[k];
            }
        }
    }
    int32_t first = 0;
    for (int32_t i = 1; i < 27; ++i) {
        if (bins[i] > bins[first]) {
            first = i;
        }
    }
    if (bins[first] == 0) {
        return 0;
    }
    // Equal bins following the peak form a plateau, and its middle is taken rather than its lower
    // end.
    int32_t last = first;
    while (last + 1 < 27 && bins[last + 1] == bins[first]) {
        ++last;
    }
    int32_t t0 = (first + last) / 2 * 4;
    int32_t sum = 0;
    int32_t n = 0;
    for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
        int32_t h = RectHeight(l->rect);
        if (4 * h >= 3 * t0 && 4 * h <= 5 * t0) {
            sum += h;
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

// Picks lines that may hold two text rows: at least one and a half times the typical height, with
// at least one tall word and three or more other words for each tall one. At a typical height of
// 40 a word counts as tall from 61 rows on, and two tall words need six others.
bool LineTallTest(const RELine* l, int32_t typical) {
    if (2 * RectHeight(l->rect) < 3 * typical) {
        return false;
    }
    int32_t tall = 0;
    int32_t shorter = 0;
    for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
        if (2 * RectHeight(w->rect) > 3 * typical) {
            ++tall;
        } else {
            ++shorter;
        }
    }
    return tall >= 1 && 3 * tall <= shorter;
}

// Word marks of the split, kept in the word's font id while a line is split.
constexpr uint16_t kSplitTall = 1;
constexpr uint16_t kSplitAbove = 2;   // a tall word reaching above the main group
constexpr uint16_t kSplitUpper = 4;   // a short word of the upper half
constexpr uint16_t kSplitLower = 8;   // a short word of the lower half
constexpr uint16_t kSplitBelow = 16;  // a tall word reaching below the main group

// Keeps the glyphs ordered by left edge, a new one going after those with the same left, and
// brings the word's box up to date.
void WordGlyphInsert(WordRecord* w, GlyphRecord* g) {
    GlyphRecord** link = &w->first_glyph;
    while (*link != nullptr && (*link)->rect.left <= g->rect.left) {
        link = &(*link)->next;
    }
    g->next = *link;
    *link = g;
    WordBoundsFromGlyphs(w);
}

// A new line holding one word (its heights those of its first glyph).
RELine* LineOfWord(WordRecord* w, Status* st) {
    auto* line = SegRecordNew<RELine>(st);
    if (line == nullptr) {
        return nullptr;
    }
    // The word is changed only once the line record exists, so after a failed allocation the
    // caller still has it as it was.
    w->next = nullptr;
    w->blanks_before = 0;
    line->first_word = w;
    line->word_count = 1;
    line->rect = w->rect;
    int32_t gh = w->first_glyph != nullptr ? RectHeight(w->first_glyph->rect) : 0;
    line->high_size = line->low_size = static_cast<uint8_t>(std::clamp(gh, 0, 255));
    line->flags = kRELineHeightsDoubtful;
    return line;
}

// Unlike OverlapY this goes negative when the spans are apart, by the size of the gap.
int32_t VerticalOverlap(const QelRect& a, int32_t top, int32_t bottom) {
    return std::min<int32_t>(a.bottom, bottom) - std::max<int32_t>(a.top, top);
}

}  // namespace

// Cuts the tall glyphs of a word at a row. With side 1 the part above the row goes to the returned
// word, otherwise the part below; the other part stays in word. The new word is not linked into
// any line. Answers null when nothing was cut. When memory runs out midway st holds the failure,
// yet a word with the pieces cut so far may still be returned.
WordRecord* WordCutAtRow(WordRecord* word, int32_t row, int32_t side, Status* st) {
    *st = kOk;
    if ((word->flags & kWordInitial) != 0 || row <= word->rect.top || row >= word->rect.bottom) {
        return nullptr;
    }
    int32_t wh = RectHeight(word->rect);
    // Tall means more than three fifths of the word's height. Lower glyphs are not cut and stay in
    // word whole, even if they lie beyond the row.
    auto tall = [wh](const GlyphRecord* g) { return 5 * RectHeight(g->rect) > 3 * wh; };
    int32_t count = 0;
    bool all_tall = true;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        ++count;
        all_tall = all_tall && tall(g);
    }
    // Three or more glyphs that are all tall are taken as a word that is really this high, not as
    // a few shapes reaching into another line.
    if (count >= 3 && all_tall) {
        return nullptr;
    }
    WordRecord* made = nullptr;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        // Each part must keep at least two rows, so a glyph that barely crosses the row is left
        // whole.
        if (!tall(g) || row - g->rect.top < 2 || g->rect.bottom - row < 2) {
            continue;
        }
        uint32_t n = g->bytes_per_row;
        auto upper_rows = static_cast<uint32_t>(row - g->rect.top);
        auto lower_rows = static_cast<uint32_t>(g->rect.bottom - row);
        if (made == nullptr) {
            made = SegRecordNew<WordRecord>(st);
            if (made == nullptr) {
                return nullptr;
            }
        }
        auto* piece = SegRecordNew<GlyphRecord>(st);
        uint8_t* upper = piece != nullptr ? SegBitmapAlloc(upper_rows * n, st) : nullptr;
        uint8_t* lower = upper != nullptr ? SegBitmapAlloc(lower_rows * n, st) : nullptr;
        if (lower == nullptr) {
            SegBitmapFree(upper, upper_rows * n);
            SegRecordFree(piece, sizeof(GlyphRecord));
            break;  // memory is short: what was cut stays cut
        }
        std::memcpy(upper, g->bitmap, upper_rows * n);
        std::memcpy(lower, g->bitmap + upper_rows * n, lower_rows * n);
        // Adjacent glyphs may point at the same bitmap, so it is not freed while a neighbour still
        // uses it. Once g has its own copy, a neighbour cut later no longer finds it shared and
        // frees it. The free has to follow both copies and precede the change of g's box, while g
        // still describes the old bitmap.
        bool shared = (g->next != nullptr && g->next->bitmap == g->bitmap) ||
                      (g->prev != nullptr && g->prev->bitmap == g->bitmap);
        if (!shared) {
            SegBitmapFree(g->bitmap, GlyphBitmapBytes(g));
        }
        *piece = *g;
        // The copy also brought g's links, which would tie the piece into the old word's list.
        piece->next = nullptr;
        piece->prev = nullptr;
        // The part beyond the row goes to the new glyph.
        GlyphRecord* beyond = piece;
        GlyphRecord* kept = g;
        kept->bitmap = side == 1 ? lower : upper;
        beyond->bitmap = side == 1 ? upper : lower;
        if (side == 1) {
            // The row itself belongs to the lower part: a glyph with rows 10 to 50 cut at 30 gives
            // boxes 10..30 and 30..50, matching the row counts copied above. Left and right stay
            // the same for both.
            beyond->rect.bottom = static_cast<int16_t>(row);
            kept->rect.top = static_cast<int16_t>(row);
        } else {
            beyond->rect.top = static_cast<int16_t>(row);
            kept->rect.bottom = static_cast<int16_t>(row);
        }
        WordGlyphInsert(made, beyond);
    }
    if (made == nullptr || made->first_glyph == nullptr) {
        return nullptr;  // a word record without glyphs stays unused in the heap
    }
    WordBoundsFromGlyphs(word);
    return made;
}

namespace {

// Moves the minority side's short words of a line that holds two text rows
// into new lines and cuts the tall words that reach beyond the main group at
// the rows between the lines; answers the new lines (linked by next).
RELine* LineSplit(RELine* line, const RELine* previous, int32_t typical, Status* st) {
    int32_t mid = (line->rect.top + line->rect.bottom) / 2;
    int32_t upper = 0;
    int32_t lower = 0;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (2 * RectHeight(w->rect) > 3 * typical) {
            w->font_id = kSplitTall;
            continue;
        }
        // A short word belongs to the half of the line that holds more of its height. In a line
        // from 100 to 200 a word from 110 to 160 has 40 rows above the middle and 10 below, so it
        // is upper; equal shares also count as upper.
        int32_t up = std::max(0, std::min<int32_t>(w->rect.bottom, mid) - w->rect.top);
        int32_t down = std::max(0, w->rect.bottom - std::max<int32_t>(w->rect.top, mid));
        w->font_id = up >= down ? kSplitUpper : kSplitLower;
        ++(up >= down ? upper : lower);
    }
    // Only the minority side keeps its marks (on a tie the upper side).
    uint16_t majority = upper > lower ? kSplitUpper : kSplitLower;
    int32_t gtop = 32767;
    int32_t gbottom = -32768;
    int32_t gsum = 0;
    int32_t gcount = 0;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (w->font_id == majority) {
            w->font_id = 0;
        }
        if (w->font_id == 0) {
            gtop = std::min<int32_t>(gtop, w->rect.top);
            gbottom = std::max<int32_t>(gbottom, w->rect.bottom);
            gsum += RectHeight(w->rect);
            ++gcount;
        }
    }
    auto clear_marks = [line]() {
        for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            w->font_id = 0;
        }
    };
    // When the main group already fills two thirds of the line's height there are no two separate
    // rows to part. The marks are wiped first, as font_id is only borrowed for them.
    if (gcount == 0 || 3 * (gbottom - gtop) >= 2 * RectHeight(line->rect)) {
        clear_marks();
        return nullptr;
    }
    int32_t h = gsum / gcount;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (w->font_id != kSplitTall) {
            continue;
        }
        // kSplitTall gives way to the direction bits. A tall word can get both and be cut twice,
        // or neither, in which case it stays whole; it must reach out by more than half the main
        // group's mean word height.
        w->font_id = 0;
        if (gtop - w->rect.top > h / 2) {
            w->font_id |= kSplitAbove;
        }
        if (w->rect.bottom - gbottom > h / 2) {
            w->font_id |= kSplitBelow;
        }
    }
    // The cuts lie halfway between the main group and the adjoining lines: a previous line ending
    // at 90 and a group starting at 110 give 100. Without such a line the edge of the group itself
    // is the cut. Below, the first later line counts that starts under gtop and overlaps the group
    // by less than a fifth.
    int32_t upper_cut = previous != nullptr ? (previous->rect.bottom + gtop) / 2 : gtop;
    int32_t lower_cut = gbottom;
    for (const RELine* l = line->next; l != nullptr; l = l->next) {
        if (l->rect.top > gtop && 5 * VerticalOverlap(l->rect, gtop, gbottom) < gbottom - gtop) {
            lower_cut = (gbottom + l->rect.top) / 2;
            break;
        }
    }
    RELine* made = nullptr;
    bool changed = false;
    auto push = [&](WordRecord* w) {
        RELine* nl = LineOfWord(w, st);
        if (nl != nullptr) {
            nl->next = made;
            made = nl;
        }
        return nl != nullptr;
    };
    WordRecord** link = &line->first_word;
    while (*link != nullptr) {
        WordRecord* w = *link;
        uint16_t mark = w->font_id;
        w->font_id = 0;
        for (auto [bit, row, side] : {std::tuple{kSplitAbove, upper_cut, 1}, std::tuple{kSplitBelow, lower_cut, 2}}) {
            if ((mark & bit) == 0) {
                continue;
            }
            WordRecord* piece = WordCutAtRow(w, row, side, st);
            if (piece != nullptr) {
                changed = true;
                push(piece);
            }
        }
        // The word must leave the list before push, because a successful push clears its next.
        // link does not move on here, since it already leads to the following word.
        if ((mark & (kSplitUpper | kSplitLower)) != 0) {
            *link = w->next;
            WordRecord* keep_next = w->next;
            if (!push(w)) {
                w->next = keep_next;  // no line record: the word stays
                *link = w;
                link = &w->next;
                continue;
            }
            changed = true;
            continue;
        }
        link = &w->next;
    }
    if (changed) {
        LineBoundsFromWords(line);
        if (line->first_word != nullptr) {
            line->first_word->blanks_before = 0;
        }
    }
    return made;
}

// Moves the words of one line into another, ordered by left edge. A word that now follows a moved
// one with more than 5 pixels between them gets a blank if it had none. The emptied line record is
// left for the caller to unlink and free.
void LinesMerge(RELine* into, RELine* from) {
    WordRecord* w = from->first_word;
    while (w != nullptr) {
        WordRecord* next = w->next;
        WordRecord** link = &into->first_word;
        while (*link != nullptr && (*link)->rect.left <= w->rect.left) {
            link = &(*link)->next;
        }
        w->next = *link;
        *link = w;
        if (w->next != nullptr && w->next->blanks_before == 0 && w->next->rect.left > w->rect.right + 5) {
            w->next->blanks_before = 1;
        }
        w = next;
    }
    from->first_word = nullptr;
    LineBoundsFromWords(into);
    if (into->first_word != nullptr) {
        into->first_word->blanks_before = 0;
    }
}

bool FirstWordInitial(const RELine* l) {
    return l->first_word != nullptr && (l->first_word->flags & kWordInitial) != 0;
}

int32_t GlyphTotal(const RELine* l) {
    int32_t n = 0;
    for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
        n += w->glyph_count;
    }
    return n;
}

// Lets a line absorb its direct successor when it has more than twice as many glyphs and the boxes
// either nearly coincide or the successor lies wholly inside. After a merge the test is repeated
// with the next successor against the grown line. Lines opening with an initial are left alone.
void BlockLinesTidy(REBlock* b) {
    for (RELine* a = b->first_line; a != nullptr; a = a->next) {
        while (a->next != nullptr) {
            RELine* n = a->next;
            if (FirstWordInitial(a) || FirstWordInitial(n) || GlyphTotal(a) <= 2 * GlyphTotal(n)) {
                break;
            }
            int32_t w = std::min(RectWidth(a->rect), RectWidth(n->rect));
            int32_t h = std::min(RectHeight(a->rect), RectHeight(n->rect));
            int32_t hh = std::max(RectHeight(a->rect), RectHeight(n->rect));
            bool coincide = 2 * hh <= 3 * h && 3 * OverlapY(a->rect, n->rect) >= 2 * h &&
                            3 * OverlapX(a->rect, n->rect) >= 2 * w;
            bool inside = n->rect.left >= a->rect.left && n->rect.right <= a->rect.right &&
                          n->rect.top >= a->rect.top && n->rect.bottom <= a->rect.bottom;
            if (!coincide && !inside) {
                break;
            }
            LinesMerge(a, n);
            a->next = n->next;
            SegRecordFree(n, sizeof *n);
            if (b->line_count > 0) {
                --b->line_count;
            }
        }
    }
}

// Takes over a new line: either its words join an existing line and its record is freed, or it is
// linked into the block, whose box and count then grow. The caller must not use n afterwards.
void LineInsertInBlock(REBlock* b, RELine* n, int32_t typical) {
    for (RELine* l = b->first_line; l != nullptr; l = l->next) {
        if (FirstWordInitial(l) || FirstWordInitial(n)) {
            continue;
        }
        int32_t w = std::min(RectWidth(l->rect), RectWidth(n->rect));
        int32_t h = std::min(RectHeight(l->rect), RectHeight(n->rect));
        int32_t hh = std::max(RectHeight(l->rect), RectHeight(n->rect));
        int32_t ho = OverlapX(l->rect, n->rect);
        int32_t vo = OverlapY(l->rect, n->rect);
        // Three ways to belong together: similar heights with over two thirds overlap both ways;
        // the narrower box fully within the other's width and over half overlapped in height; or
        // the lower box fully within the other's height and over half overlapped in width.
        if ((3 * vo > 2 * h && 3 * ho > 2 * w && 3 * h >= 2 * hh) || (2 * vo > h && ho == w) ||
            (vo == h && 2 * ho > w)) {
            LinesMerge(l, n);
            SegRecordFree(n, sizeof *n);
            return;
        }
    }
    RELine** link = &b->first_line;
    while (*link != nullptr) {
        RELine* l = *link;
        // Tops within a quarter of the typical height count as one row, ordered by left edge. At a
        // typical height of 40, a new line at top 100 goes before a line at 111, and before one at
        // 108 only if that one starts further right.
        if (4 * (l->rect.top - n->rect.top) > typical) {
            break;
        }
        if (4 * std::abs(l->rect.top - n->rect.top) <= typical && l->rect.left > n->rect.left) {
            break;
        }
        link = &l->next;
    }
    n->next = *link;
    *link = n;
    b->rect.left = std::min(b->rect.left, n->rect.left);
    b->rect.top = std::min(b->rect.top, n->rect.top);
    b->rect.right = std::max(b->rect.right, n->rect.right);
    b->rect.bottom = std::max(b->rect.bottom, n->rect.bottom);
    ++b->line_count;
}

}  // namespace

// Parts lines that hold two text rows, block by block. Blocks without a typical height are passed
// over entirely. A failed allocation is not reported; the line then keeps whatever was not moved
// out.
void SplitMergedLines(REPage* page) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        int32_t typical = TypicalLineHeight(b);
        if (typical == 0) {
            continue;
        }
        RELine* made = nullptr;
        RELine* previous = nullptr;
        for (RELine* l = b->first_line; l != nullptr; previous = l, l = l->next) {
            if (!LineTallTest(l, typical)) {
                continue;
            }
            Status st = kOk;
            RELine* parts = LineSplit(l, previous, typical, &st);
            // New lines are gathered aside until the walk is over, so they are neither tested
            // themselves nor taken as previous for a cut. Relinking turns LineSplit's reversed
            // list round again.
            while (parts != nullptr) {
                RELine* next = parts->next;
                parts->next = made;
                made = parts;
                parts = next;
            }
        }
        // Tidying runs before the new lines go in, so it compares only lines the block already
        // had; LineInsertInBlock applies its own merge tests to the new ones.
        BlockLinesTidy(b);
        while (made != nullptr) {
            RELine* next = made->next;
            made->next = nullptr;
            LineInsertInBlock(b, made, typical);
            made = next;
        }
    }
}

}  // namespace qel
