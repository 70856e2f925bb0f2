// Word respacing after recognition.
#include "analysis/word_respace.h"

#include <algorithm>

#include "analysis/dict_lookup_entry.h"
#include "analysis/scratch_pool.h"
#include "analysis/segment.h"
#include "analysis/segment_gaps.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

// Finds word spaces hidden inside recognized words and cuts the words there. LineRespace picks one
// of two routes by the line's italic and upright words. On the first, WordGapsMeasure lists a
// doubtful word's wide gaps, and the word is then cut at its marked glyph or, if its pieces pass
// the dictionary check, at its gaps. On the second, thresholds taken over the whole line drive
// WordRespaceSplit for flagged italic words. SpacingParams carries the thresholds and the running
// word count through both. New parts are linked right behind the word they come from, so loops
// over the line must fetch the next word before splitting.
constexpr uint16_t kWordItalic = 0x0002;
constexpr uint16_t kWordContinues = 0x0200;
// Set by recognition on a word it wants cut at a marked glyph.
constexpr uint16_t kWordCutMarked = 0x0400;
constexpr uint8_t kGlyphMarked = 0x08;
constexpr int kPieceLookupMax = 20;
constexpr int kMarkedWordGlyphsMin = 6;
constexpr int kSuspectWordGlyphsMin = 11;

uint8_t CodeOf(const GlyphRecord* g) {
    return static_cast<uint8_t>(g->code & 0xFF);
}

int GlyphsOf(const WordRecord* w) {
    int n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        ++n;
    }
    return n;
}

int WordsOf(const RELine* line) {
    int n = 0;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        ++n;
    }
    return n;
}

bool Italic(const WordRecord* w) {
    return (w->flags & kWordItalic) != 0;
}

// A part's baseline stays where the word's was; an offset that was never
// measured (255) stays unknown.
void PartBaselineSet(WordRecord* part, uint8_t offset, int old_top) {
    if (offset == 255) {
        part->baseline_offset = 255;
        return;
    }
    const int diff = part->rect.top - old_top;
    // With an old top of 96, an offset of 24 and a part top of 100, diff is 4 and the new offset
    // 20, so the baseline row stays 120. A part starting at or below the baseline gets 0 instead
    // of a wrapped value.
    part->baseline_offset = diff < offset ? static_cast<uint8_t>(offset - diff) : 0;
}

// Count, rectangle, back links and baseline of a part made of the glyph list
// from first; flag 0x0004 when it holds an underlined glyph.
void PartClose(WordRecord* part, GlyphRecord* first, uint8_t offset, int old_top) {
    part->first_glyph = first;
    WordBoundsFromGlyphs(part);
    // Needs the part's new rectangle, so it must follow the bounds call. The offset and old top
    // come in as arguments because closing the first part overwrites them in the word.
    PartBaselineSet(part, offset, old_top);
    for (const GlyphRecord* g = first; g != nullptr; g = g->next) {
        if ((g->flags & kGlyphUnderline) != 0) {
            part->flags |= kWordUnderline;
        }
    }
}

// A new word after `like` with its font, size, ink, heights and join field.
Status WordLike(REPage* page, const WordRecord* like, WordRecord** out) {
    Status st = MemHeapAllocRecord(static_cast<MemHeapId>(page->record_heap), out);
    if (st != kOk) {
        return st;
    }
    // Flags, blanks_before and the list links are not copied; the caller sets them before the word
    // is left in the line.
    WordRecord* w = *out;
    w->font_id = like->font_id;
    w->size = like->size;
    w->ink_density = like->ink_density;
    w->low_size = like->low_size;
    w->high_size = like->high_size;
    w->join_kind = like->join_kind;
    return kOk;
}

// The gap chosen as the word's split threshold; the end when none.
int32_t WordSplitGapChoose(const GapStats& s, const WordRecord* w) {
    const int32_t x = w->low_size;
    int32_t z = s.peak + 1;
    while (z < s.end && s.b.at(z) != 0) {
        ++z;
    }
    // For a suspect word the answer is the first filled bin of b after the first empty stretch
    // past the peak. With peak 2, bin 3 filled, 4 to 8 empty and 9 filled, z stops at 4 and the
    // result is 9. If nothing more is filled, i reaches s.end, which means no threshold.
    if ((w->flags & kWordSuspect) != 0 && z < s.end) {
        int32_t i = z + 1;
        while (i < s.end && s.b.at(i) == 0) {
            ++i;
        }
        return i;
    }
    if (x > 40) {
        return s.end;
    }
    // Without the cut flag, two neighbouring empty bins of a are needed, the upper one at least
    // four past the peak. With peak 2, empty bins 5 and 6 give 6.
    if ((w->flags & kWordCutMarked) == 0) {
        if (s.end - 2 <= s.peak + 3) {
            return s.end;
        }
        for (int32_t i = s.peak + 4; i <= s.end - 2; ++i) {
            if (s.a.at(i) == 0 && s.a.at(i - 1) == 0) {
                return i;
            }
        }
        return s.end;
    }
    const GlyphRecord* g = w->first_glyph != nullptr ? w->first_glyph->next : nullptr;
    while (g != nullptr && (g->flags & kGlyphMarked) == 0) {
        g = g->next;
    }
    // The gap before the marked glyph must equal s.end - 2, with two empty bins just below it. The
    // threshold returned is two less than that gap, so the gap passes the strict comparison in
    // WideGapsList: for s.end 16 the gap is 14 and the threshold 12.
    if (g != nullptr && x < 4 * (s.end - 2) && s.peak + 2 < s.end - 2 &&
        g->rect.left - g->prev->rect.right == s.end - 2 && s.a.at(s.end - 3) == 0 &&
        s.a.at(s.end - 4) == 0 && s.a.at(s.end - 2) <= 2) {
        return s.end - 4;
    }
    return s.end;
}

void WideGapsList(WideGapList* list, const WordRecord* w, int32_t threshold, int32_t mode) {
    list->count = 0;
    list->threshold = Clamp16(threshold);
    uint16_t index = 1;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr && g->next != nullptr;
         g = g->next, ++index) {
        const GlyphRecord* n = g->next;
        const int32_t gap =
            mode == 1 ? BlobGapMeasure(g, n, w->low_size) : n->rect.left - g->rect.right;
        if (gap > threshold) {
            list->index[list->count++] = index;
            // A full list ends the walk. Gaps further right go unlisted, and the glyphs behind the
            // last listed gap form one piece.
            if (list->count == kWideGapsMax) {
                return;
            }
        }
    }
}

}  // namespace

Status WordGapsMeasure(WordRecord* w, WideGapList* list) {
    list->count = 0;
    const int32_t x = w->low_size;
    const int glyphs = GlyphsOf(w);
    // Words with a low size above 60 and fewer than 12 glyphs leave with the empty list set above.
    if (x > 60 && glyphs < 12) {
        return kOk;
    }
    ScratchFrame* mark = nullptr;
    Status st = ScratchMark(nullptr, &mark);
    if (st != kOk) {
        return st;
    }
    ScratchMarkGuard guard(mark);
    const int32_t e = 3 * x / 2;
    GapStats s{};
    if (!GapHistMake(mark, e, &s.a) || !GapHistMake(mark, e, &s.b)) {
        return kScratchNoRoom;
    }
    // The histogram and the gap list must use the same mode, or the threshold would be compared
    // with gaps measured another way.
    const int32_t mode = Italic(w) ? 1 : 0;
    s.end = e;
    WordRecord* after = w->next;
    // The word is cut off from its successor so that the fill sees this word alone. The link must
    // be restored before any return, or the rest of the line is lost.
    w->next = nullptr;
    GapHistogramFill(w, &s, x, mode, true);
    w->next = after;
    // Fewer than two counted gaps give no basis for a threshold, and leaving here also keeps the
    // division below away from zero.
    if (s.count < 2) {
        return kOk;
    }
    s.sum /= s.count;
    GapPeakFind(&s);
    const int32_t chosen = WordSplitGapChoose(s, w);
    if (chosen != s.end) {
        WideGapsList(list, w, chosen, mode);
    }
    return kOk;
}

// Walks the glyphs once, with g and at carried over from piece to piece; a list of n gaps gives n
// + 1 pieces. The answer is yes when more than half of them are found: of two pieces both must be,
// of three pieces two are enough.
Status WordPiecesDictCheck(const WordRecord* w, const WideGapList* list, bool* yes) {
    *yes = false;
    int found_count = 0;
    const GlyphRecord* g = w->first_glyph;
    int at = 0;
    for (int piece = 0; piece <= list->count; ++piece) {
        const bool last = piece == list->count;
        const int end = last ? 0x7FFFFFFF : list->index[piece];
        char text[kPieceLookupMax + 1] = {};
        int length = 0;
        bool too_long = false;
        for (; g != nullptr && at < end; g = g->next, ++at) {
            if (length == kPieceLookupMax) {
                too_long = true;
                continue;
            }
            // A code 0 would end the text early; no dictionary word holds it.
            const uint8_t c = CodeOf(g);
            text[length++] = static_cast<char>(c == 0 ? 127 : c);
        }
        // An over-long piece before the last is not looked up, yet it still counts in the total
        // and so weighs against the split.
        if (too_long && !last) {
            continue;
        }
        uint32_t found = 0;
        Status st = DictWordLookupText(text, &found);
        if (st != kOk) {
            return st;
        }
        if (found != 0 && length >= 2) {
            ++found_count;
        }
    }
    *yes = list->count + 1 < 2 * found_count;
    return kOk;
}

Status WordSplitAtMark(REPage* page, WordRecord* w, bool* split) {
    *split = false;
    // The search starts at the second glyph, so the first part is never empty.
    GlyphRecord* g = w->first_glyph != nullptr ? w->first_glyph->next : nullptr;
    while (g != nullptr && (g->flags & kGlyphMarked) == 0) {
        g = g->next;
    }
    if (g == nullptr) {
        return kOk;
    }
    WordRecord* n = nullptr;
    // Allocation comes before any link is changed; on failure the word is still whole.
    Status st = WordLike(page, w, &n);
    if (st != kOk) {
        return st;
    }
    n->flags = w->flags;
    n->blanks_before = 1;
    const int old_top = w->rect.top;
    const uint8_t offset = w->baseline_offset;
    // Both links across the cut are cleared before PartClose, which walks each part's glyphs up to
    // the null.
    g->prev->next = nullptr;
    g->prev = nullptr;
    n->next = w->next;
    w->next = n;
    PartClose(w, w->first_glyph, offset, old_top);
    PartClose(n, g, offset, old_top);
    *split = true;
    return kOk;
}

// Sorts each gap into letter gap, doubtful join or split, closing the current part at each split
// and carrying on in the new word. The caller's word stays the first part, so pointers to it
// remain valid.
Status WordRespaceSplit(REPage* page, WordRecord* w, SpacingParams* p, int32_t mode) {
    if (w->first_glyph == nullptr) {
        return kOk;
    }
    const int32_t a = p->word_gap;
    const int32_t b = p->sure_gap;
    // Word gap 5 and sure gap 10 give m = 5 + 5 / 3 = 6, so an ordinary pair splits from 6 on.
    const int32_t m = a + (b - a) / 3;
    const int32_t base = p->least_gap;
    const int32_t lo = p->low;
    const int32_t h = p->high;
    const int32_t k = lo - 3;
    const int old_top = w->rect.top;
    const uint8_t offset = w->baseline_offset;
    WordRecord* after = w->next;
    WordRecord* part = w;
    GlyphRecord* start = w->first_glyph;
    Status st = kOk;
    for (GlyphRecord* g = start; g->next != nullptr;) {
        GlyphRecord* n = g->next;
        const uint8_t pc = CodeOf(g);
        const uint8_t nc = CodeOf(n);
        const int32_t gap = mode == 1 ? BlobGapMeasure(g, n, h) : n->rect.left - g->rect.right;
        // Pairs that look wider apart than they are, a 'T' before a small letter or a glyph at
        // least 3 lower than the low size, split only above the sure gap.
        const bool tight = (pc == 'T' && nc >= 'a' && nc <= 'z') ||
                           RectHeight(g->rect) <= k || RectHeight(n->rect) <= k;
        if (gap < a || pc == '1' || nc == '1') {
            g = n;
            continue;
        }
        if ((!tight && gap < m) || (tight && gap <= b)) {
            part->flags |= kWordDoubtfulJoin;
            n->flags |= kGlyphAfterGap;
            g = n;
            continue;
        }
        WordRecord* fresh = nullptr;
        // A failure leaves the loop with the current part still joined, and the code after the
        // loop closes it.
        st = WordLike(page, part, &fresh);
        if (st != kOk) {
            break;
        }
        g->next = nullptr;
        n->prev = nullptr;
        PartClose(part, start, offset, old_top);
        if (gap < b || gap - NarrowShortfall(g, n, h) < b) {
            part->flags |= kWordDoubtfulSplit;
        }
        // Taken after the part is closed, so underline and doubtful flags set so far pass on to
        // the new word.
        fresh->flags = static_cast<uint16_t>(part->flags &
                                             ~(kWordContinues | kWordInitial | kWordNewColumn));
        fresh->blanks_before = Blanks(gap - base, lo);
        part->flags |= kWordSuspect;
        fresh->flags |= kWordSuspect;
        // The first part keeps the low four bits and the last part the next four. 0x0A5C cut twice
        // gives 0x000C, 0 and 0x0050.
        const uint16_t join = part->join_field;
        part->join_field = static_cast<uint16_t>(join & 0x000F);
        fresh->join_field = static_cast<uint16_t>(join & 0x00F0);
        part->next = fresh;
        part = fresh;
        start = n;
        ++p->word_count;
        g = n;
    }
    // Runs after a failed allocation too: the last part takes all remaining glyphs and is linked
    // to the rest of the line.
    PartClose(part, start, offset, old_top);
    part->next = after;
    return st;
}

Status LineRespace(REPage* page, RELine* line) {
    if (page == nullptr || line == nullptr || (line->flags & kRELineFixedPitch) != 0) {
        return kOk;
    }
    int italic = 0;
    int upright = 0;
    bool special = false;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (Italic(w)) {
            ++italic;
            special = special || (w->flags & (kWordCutMarked | kWordSuspect)) != 0;
        } else {
            ++upright;
        }
    }
    ScratchFrame* mark = nullptr;
    Status st = ScratchMark(nullptr, &mark);
    if (st != kOk) {
        return st;
    }
    ScratchMarkGuard guard(mark);
    auto* p = ScratchNew<SpacingParams>(mark);
    auto* list = ScratchNew<WideGapList>(mark);
    if (p == nullptr || list == nullptr) {
        return kScratchNoRoom;
    }
    p->high = line->high_size;
    p->low = line->low_size;
    // The count of the list itself, so that the line's count comes out right
    // whatever it held before.
    p->word_count = static_cast<uint16_t>(WordsOf(line));
    // The line-wide route needs a flagged italic word and at least as many italic as upright
    // words; a tie goes there too.
    if (!special || italic < upright) {
        for (WordRecord* w = line->first_word; w != nullptr && st == kOk;) {
            WordRecord* next = w->next;
            const int glyphs = GlyphsOf(w);
            const bool marked = (w->flags & kWordCutMarked) != 0;
            const bool looked = (marked && glyphs >= kMarkedWordGlyphsMin) ||
                                ((w->flags & kWordSuspect) != 0 && glyphs >= kSuspectWordGlyphsMin);
            if (looked) {
                st = WordGapsMeasure(w, list);
            }
            // For a marked word the list only decides whether to cut; the place comes from the
            // marked glyph.
            if (looked && st == kOk && list->count != 0) {
                if (marked) {
                    bool split = false;
                    st = WordSplitAtMark(page, w, &split);
                    if (split) {
                        ++p->word_count;
                    }
                } else {
                    bool yes = false;
                    st = WordPiecesDictCheck(w, list, &yes);
                    if (st == kOk && yes) {
                        p->least_gap = 0;
                        // Equal thresholds make m the same value, so ordinary pairs have no
                        // doubtful band here.
                        p->word_gap = p->sure_gap = list->threshold;
                        st = WordRespaceSplit(page, w, p, Italic(w) ? 1 : 0);
                    }
                }
            }
            w = next;
        }
    } else if (line->first_word != nullptr) {
        // Must see the line before any word is split, since its thresholds serve every flagged
        // italic word below.
        LineGapThresholdRun(line->first_word, p, 1, true);
        for (WordRecord* w = line->first_word; w != nullptr && st == kOk;) {
            WordRecord* next = w->next;
            if (Italic(w) && (w->flags & (kWordCutMarked | kWordSuspect)) != 0) {
                st = WordRespaceSplit(page, w, p, 1);
            }
            w = next;
        }
        if (st == kOk) {
            line->cell_width = static_cast<uint8_t>(p->word_gap & 0xFF);
            line->space_threshold = static_cast<uint8_t>(p->sure_gap & 0xFF);
        }
    }
    // Stored after a failure as well, because words split earlier stay in the list.
    line->word_count = p->word_count;
    return st;
}

}  // namespace qel
