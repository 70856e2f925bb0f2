/*
 * Cuts the lines of a block into horizontal runs of words and chains the runs of each line into a
 * group. RunsFromBlock decides the cuts from gap widths and the lines below, while
 * RunsFromBlockByFlag follows flags already on the words. A gap accepted in one line flags words
 * in later lines, so lines have to be walked in chain order. A group's derived values hold once
 * RunGroupFinish has run over its complete chain. RunsResplitBySize works on such finished groups,
 * cutting at size jumps and then giving runs their final boxes and baselines.
 */
#include "api/result_runs.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "analysis/glyph_code_tables.h"

namespace qel {
namespace {

constexpr int32_t kMinLineWidth = 4;
constexpr int32_t kSpanMargin = 10;    // a line spans a gap reaching 10 pixels past it
constexpr int32_t kMarkGapMin = 12;    // narrowest gap the column mark takes
constexpr int32_t kEvenLinesEnd = 12;  // two-word lines ending together
constexpr int32_t kBaselineShortWord = 30;
constexpr int32_t kSizeJump = 4;         // point sizes that cut a run
// The scale divides this: at 300 dpi it is 10, so a point takes 4.2 pixels and a size of 12 comes
// to 50 after truncation.
constexpr int32_t kPointsToPixels = 42;  // pixels of a point size at scale 1

// The classes are bits that WordAlignKind ORs together over a word. Codes not listed, such as 'a'
// or 'i', give 0 and so add nothing to the mix.
constexpr uint8_t HeightClassOf(int c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == 15 || c == 20 || c == 21) {
        return kHeightTall;
    }
    switch (c) {
        case 'b':
        case 'd':
        case 'f':
        case 'h':
        case 'k':
        case 'l':
        case 't':
        case '!':
        case '"':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '/':
        case ':':
        case ';':
        case '<':
        case '>':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
        case '~':
        case '@':
            return kHeightTall;
        case 'g':
        case 'j':
        case 'p':
        case 'q':
        case 'y':
            return kHeightDescender;
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case '=':
        case '_':
            return kHeightMark;
        default:
            return 0;
    }
}

// The table ends at code 127, while a glyph's low byte can reach 255, so a reader has to check the
// code before indexing.
constexpr std::array<uint8_t, 128> HeightClasses() {
    std::array<uint8_t, 128> table{};
    for (int c = 0; c < 128; ++c) {
        table[static_cast<size_t>(c)] = HeightClassOf(c);
    }
    return table;
}

uint8_t CodeOf(const GlyphRecord* g) {
    return static_cast<uint8_t>(g->code & 0xFF);
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

Box BoxOf(const QelRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The edges come in as 32-bit values because callers add baseline shifts to them; the result is
// clamped back to the 16 bits of a Box.
void Widen(Box* box, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    box->left = Clamp16(std::min<int32_t>(box->left, left));
    box->top = Clamp16(std::min<int32_t>(box->top, top));
    box->right = Clamp16(std::max<int32_t>(box->right, right));
    box->bottom = Clamp16(std::max<int32_t>(box->bottom, bottom));
}

bool SuperOrSub(const WordRecord* w) {
    return (w->flags & (kWordSuperscript | kWordSubscript)) != 0;
}

// The overlap of the gap gl..gr with a..b (negative when apart).
int32_t GapOverlap(int32_t gl, int32_t gr, int32_t a, int32_t b) {
    // A gap of 100..140 against 120..200 gives 140 - 120 = 20.
    return std::min(gr, b) - std::max(gl, a);
}

// The tolerance after the n-th matching line.
int32_t WidthAfterMatch(int matches, int32_t t) {
    if (matches == 1) {
        return t * 2;
    }
    if (matches == 2) {
        return t * 3 / 2;
    }
    // The floor of 12 applies from the third match on: with t = 10 the tolerances are 20, 15 and
    // then 12.
    return std::max<int32_t>(t, 12);
}

bool WordHoldsDigit(const WordRecord* w) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (IsDigit(CodeOf(g))) {
            return true;
        }
    }
    return false;
}

bool EndsSentencePart(const WordRecord* w) {
    uint8_t c = WordLastCode(w);
    return c == '.' || c == ',' || c == ';' || c == ':';
}

// The first run of a line creates the group and later runs go to its end, so the caller passes a
// null group at the start of each line.
Status RunAppendNew(MemHeapId heap, WordRecord* first, WordRecord* last, RunGroup** group) {
    TextRun* run = nullptr;
    Status st = TextRunCreate(heap, first, last, &run);
    if (st != kOk) {
        return st;
    }
    if (*group == nullptr) {
        return RunGroupCreate(heap, run, group);
    }
    RunGroupAppend(run, *group);
    return kOk;
}

// The group must have all its runs by now, since finishing derives its box and the neighbour edges
// from the chain. The head is written for the first group alone, so a block without usable lines
// leaves it null.
void GroupChain(RunGroup* group, RunGroup** first, RunGroup** last) {
    RunGroupFinish(group);
    if (*last == nullptr) {
        *first = group;
    } else {
        (*last)->next = group;
    }
    *last = group;
}

bool BoxesOverlap(const Box& a, const Box& b) {
    // Right and bottom are exclusive, so boxes that merely touch do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Cuts the run after word w: the words after it become a new run behind it.
Status RunCutAfter(MemHeapId heap, TextRun* run, WordRecord* w) {
    // w must lie before the run's last word, so that w->next exists. The new run is made before
    // the old one is changed, and a failed allocation leaves the old run as it was.
    TextRun* rest = nullptr;
    Status st = TextRunCreate(heap, w->next, run->last_word, &rest);
    if (st != kOk) {
        return st;
    }
    // The rest inherits the line's flags except those tied to the old run's start or to its
    // leader; TextRunCreate has already set the leader bit if the rest ends in one.
    rest->flags = static_cast<uint16_t>(rest->flags |
                                        (run->flags & ~(kLineInitial | kLineAtTab | kLineLeader)));
    rest->tab_index = 0;
    rest->next = run->next;
    rest->group = run->group;
    run->next = rest;
    run->last_word = w;
    // Paragraph end and leader describe the end of a run, which now belongs to the rest.
    run->flags = static_cast<uint16_t>(run->flags & ~(kLineParagraphEnd | kLineLeader));
    if (run->group != nullptr && run->group->last_run == run) {
        run->group->last_run = rest;
    }
    // The old box still covers the words given away. The neighbour edges of both runs stay stale
    // until RunGroupFinish is called again.
    TextRunMeasure(run);
    return kOk;
}

}  // namespace

const std::array<uint8_t, 128> CharHeightClassTable = HeightClasses();

// When several bits are set, justified wins over right, and right over centred; with none of them
// the group counts as left.
uint16_t GroupAlignKind(uint16_t flags) {
    if ((flags & kLineJustified) != 0) {
        return kAlignJustified;
    }
    if ((flags & kLineRight) != 0) {
        return kAlignRight;
    }
    return (flags & kLineCentred) != 0 ? kAlignCentred : kAlignLeft;
}

// The initial, superscript and subscript flags settle the kind without looking at the glyphs.
// Otherwise it is the union of the glyphs' height classes, from which an underlined word loses the
// descender bit.
uint8_t WordAlignKind(const WordRecord* word) {
    if ((word->flags & kWordInitial) != 0) {
        return 3;
    }
    if ((word->flags & kWordSuperscript) != 0) {
        return 1;
    }
    if ((word->flags & kWordSubscript) != 0) {
        return 2;
    }
    uint8_t kind = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = CodeOf(g);
        if (c < 128) {
            kind = static_cast<uint8_t>(kind | CharHeightClassTable[c]);
        }
    }
    if ((word->flags & kWordUnderline) != 0) {
        kind = static_cast<uint8_t>(kind & ~kHeightDescender);
    }
    return kind;
}

// Takes any written offset as it stands, without the plausibility check that WordBaseline makes
// for taller words.
int32_t WordBaselineRow(const WordRecord* word) {
    uint8_t b = word->baseline_offset;
    return b != 0 && b != 255 ? word->rect.top + b : WordBaseline(word);
}

// An offset of 0 or 255 is one the recognition passes have not written
// (records start zero-filled; 255 is their "unknown"): the baseline then
// follows the height class, as for an offset that is not plausible.
int32_t WordBaseline(const WordRecord* word) {
    int32_t top = word->rect.top;
    int32_t h = word->rect.bottom - word->rect.top;
    int32_t b = word->baseline_offset;
    bool known = b != 0 && b != 255;
    // A word 40 high accepts offsets 21 to 40; one up to 30 high accepts any written offset.
    if (known && (h <= kBaselineShortWord || (h / 2 < b && b <= h))) {
        return top + b;
    }
    uint8_t kind = WordAlignKind(word);
    // For a word 40 high the baseline falls 30 below the top for kind 3, 26 for kind 2 and 40 for
    // kind 1. With neither low bit set it is 30, or 40 when the word holds marks alone.
    switch (kind & 3) {
        case 3:
            return top + 3 * h / 4;
        case 2:
            return top + 2 * h / 3;
        case 1:
            return top + h;
        default:
            return kind == kHeightMark ? top + h : top + 3 * h / 4;
    }
}

// The first glyph must be taller than 6.25 pixels per point of the word's size and its bottom must
// miss the neighbouring text by over a quarter of its height. At size 10 a glyph 80 high passes
// the first test, and then has to end more than 20 rows away from the next word's bottom.
bool InitialTest(const WordRecord* word) {
    const GlyphRecord* g = word->first_glyph;
    if (g == nullptr) {
        return false;
    }
    int32_t height = g->rect.bottom - g->rect.top;
    int32_t reference = word->next != nullptr ? word->next->rect.bottom : WordBaselineRow(word);
    return 4 * height > 25 * static_cast<int32_t>(word->size) &&
           4 * std::abs(g->rect.bottom - reference) > height;
}

bool WordMostlyDigits(const WordRecord* word) {
    int32_t digits = 0;
    int32_t total = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        ++total;
        digits += IsDigit(CodeOf(g)) ? 1 : 0;
    }
    // Exactly half is not enough: "1a" fails and "12a" passes. A word without glyphs fails too.
    return 2 * digits > total;
}

bool WordIsLoneDollar(const WordRecord* word) {
    return word->first_glyph != nullptr && word->first_glyph->next == nullptr &&
           CodeOf(word->first_glyph) == '$';
}

uint8_t WordFirstCode(const WordRecord* word) {
    return word->first_glyph == nullptr ? 0 : CodeOf(word->first_glyph);
}

uint8_t WordLastCode(const WordRecord* word) {
    const GlyphRecord* g = word->first_glyph;
    while (g != nullptr && g->next != nullptr) {
        g = g->next;
    }
    return g == nullptr ? 0 : CodeOf(g);
}

int32_t WordWidth(const WordRecord* word) {
    return word->rect.right - word->rect.left;
}

// The first word sets the baseline, and the others are shifted onto it before they widen the box,
// so a slanted line does not grow taller than its text. With the first baseline at 100, a word
// with baseline 104 and top 70 enters with top 66.
void TextRunMeasure(TextRun* run) {
    WordRecord* first = run->first_word;
    run->rect = BoxOf(first->rect);
    run->smallest_size = first->size;
    run->baseline = Clamp16(WordBaseline(first));
    for (WordRecord* w = first; w != run->last_word && w->next != nullptr;) {
        w = w->next;
        // Superscripts and subscripts after the first word are left out, as their small size says
        // nothing about the run's text.
        if (!SuperOrSub(w) && w->size < run->smallest_size) {
            run->smallest_size = w->size;
        }
        // A leader that closes the run stays out of the box, so the run's right edge is that of
        // its text.
        if (w == run->last_word && (w->flags & kWordLeader) != 0) {
            break;
        }
        int32_t shift = run->baseline - WordBaseline(w);
        Widen(&run->rect, w->rect.left, w->rect.top + shift, w->rect.right, w->rect.bottom + shift);
    }
}

// The last word must be reachable from the first through next, or the first itself. On failure the
// output is null.
Status TextRunCreate(MemHeapId heap, WordRecord* first, WordRecord* last, TextRun** out) {
    TextRun* run = nullptr;
    Status st = ResultAlloc(heap, &run);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    run->first_word = first;
    run->last_word = last;
    run->tab_index = kNoTabIndex;
    run->prev_right = kNoRunRight;
    run->next_left = kNoRunLeft;
    TextRunMeasure(run);
    // The flag alone does not make an initial; the glyph's measurements have to agree.
    if ((first->flags & kWordInitial) != 0 && InitialTest(first)) {
        run->flags |= kLineInitial;
    }
    if ((last->flags & kWordLeader) != 0) {
        run->flags |= kLineLeader;
    }
    *out = run;
    return kOk;
}

Status RunGroupCreate(MemHeapId heap, TextRun* first, RunGroup** out) {
    RunGroup* group = nullptr;
    Status st = ResultAlloc(heap, &group);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    group->first_run = group->last_run = first;
    first->group = group;
    *out = group;
    return kOk;
}

// The group must already hold a run, because the new one is linked behind last_run.
void RunGroupAppend(TextRun* run, RunGroup* group) {
    group->last_run->next = run;
    group->last_run = run;
    run->next = nullptr;
    run->group = group;
}

// Everything here is derived afresh from the run chain, so it can be called again after runs were
// cut. Runs at 10..50 and 80..120 get a next_left of 80 and a prev_right of 50 towards each other,
// and the no-run values on their outer sides.
void RunGroupFinish(RunGroup* group) {
    TextRun* first = group->first_run;
    group->first_word = first->first_word;
    group->first_code = WordFirstCode(first->first_word);
    group->rect = first->rect;
    // Starting from the maximum also caps the result: a group whose runs are all larger than 72
    // gets 72.
    group->smallest_size = kGroupSizeMax;
    int16_t prev_right = kNoRunRight;
    for (TextRun* run = first; run != nullptr; run = run->next) {
        Widen(&group->rect, run->rect.left, run->rect.top, run->rect.right, run->rect.bottom);
        group->smallest_size = std::min(group->smallest_size, run->smallest_size);
        run->prev_right = prev_right;
        run->next_left = run->next != nullptr ? run->next->rect.left : kNoRunLeft;
        run->group = group;
        prev_right = run->rect.right;
        group->last_run = run;
    }
}

// Tells whether the gaps of a line look like stretched text, which ColumnGapTest takes as evidence
// against a column. The rule depends on the number of words, as few gaps give little to compare.
bool EvenSpacingTest(const RELine* line) {
    int32_t n = 0;
    int32_t gaps[3] = {0, 0, 0};
    int32_t gap_sum = 0;
    int32_t digit_words = 0;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (w->next != nullptr) {
            int32_t g = w->next->rect.left - w->rect.right;
            if (n < 3) {
                gaps[n] = g;
            }
            gap_sum += g;
        }
        digit_words += WordHoldsDigit(w) ? 1 : 0;
        ++n;
    }
    if (n == 2) {
        const RELine* next = line->next;
        if (next == nullptr || next->first_word == nullptr) {
            return false;
        }
        // With a single gap the next line has to help: its first word must be wider than two
        // thirds of the gap and both lines must end within 12 pixels of each other. A gap of 60
        // needs a word wider than 40.
        return 3 * WordWidth(next->first_word) > 2 * gaps[0] &&
               std::abs(line->rect.right - next->rect.right) <= kEvenLinesEnd;
    }
    if (n == 3) {
        // Two gaps may differ by a sixth of the larger: 30 and 36 count as even, 30 and 37 do not.
        return 6 * std::abs(gaps[0] - gaps[1]) <= std::max(gaps[0], gaps[1]);
    }
    if (n < 3) {
        return false;
    }
    // A line of four or more words, over half of them holding digits, counts as even whatever its
    // gaps are.
    if (2 * digit_words > n && digit_words >= 2) {
        return true;
    }
    int32_t mean = gap_sum / (n - 1);
    for (const WordRecord* w = line->first_word; w->next != nullptr; w = w->next) {
        int32_t g = w->next->rect.left - w->rect.right;
        if (8 * std::abs(g - mean) > mean) {
            // The first gap off the mean by over an eighth decides the result. With a mean of 48,
            // a difference of 6 passes, 7 or 8 passes only after punctuation, and 9 fails.
            return EndsSentencePart(w) && 6 * std::abs(g - mean) <= mean;
        }
    }
    return true;
}

// Decides whether the gap a..b separates columns by looking for gaps at the same place in the
// lines below. RunsFromBlock passes half its cutting threshold as t: at a low_size of 12 the
// threshold is 18, t is 9 and the first tolerance 21.
bool ColumnGapTest(const RELine* following, int32_t a, int32_t b, int32_t t) {
    int32_t w = t * 12 / 5;
    int matches = 0;
    int32_t misses = 0;
    bool miss_after_match = false;
    bool walked_all = true;
    const RELine* match_line = nullptr;
    int32_t match_gap = 0;
    for (const RELine* line = following; line != nullptr; line = line->next) {
        // A line lying on one side of the gap neither confirms nor refutes it and counts as a
        // miss. An edge close to the gap counts double, since a line starting or ending there
        // hints at a column.
        bool spans = line->rect.left <= b - kSpanMargin && line->rect.right >= a + kSpanMargin;
        if (!spans) {
            bool near = std::abs(line->rect.left - b) <= w || std::abs(line->rect.right - a) <= w;
            misses += near ? 2 : 1;
            w = std::max(w, t * 2);
            miss_after_match = matches > 0;
            continue;
        }
        bool matched = false;
        for (const WordRecord* x = line->first_word; x != nullptr && x->next != nullptr;
             x = x->next) {
            int32_t overlap = GapOverlap(x->rect.right, x->next->rect.left, a, b);
            if (overlap <= 0) {
                continue;
            }
            if (overlap > w) {
                matched = true;
                if (++matches == 1) {
                    match_line = line;
                    match_gap = x->next->rect.left - x->rect.right;
                }
                w = WidthAfterMatch(matches, t);
                miss_after_match = false;
            }
            // The first gap of the line that overlaps a..b decides, whether or not it overlaps
            // enough.
            break;
        }
        // Text running across the gap ends the search; the lines below it no longer count.
        if (!matched) {
            walked_all = false;
            break;
        }
    }
    int32_t g = b - a;
    // From here the narrower the evidence, the wider the gap must be. With t = 9, three matches
    // suffice alone, two need a gap over 18, and one needs over 27 with a matching gap over 45.
    // Without a match it takes over 27 and two miss points. Above 54 the gap passes unless a
    // crossing line came straight after one or two matches.
    if (matches > 2) {
        return true;
    }
    if (g > 6 * t && (matches == 0 || miss_after_match || walked_all)) {
        return true;
    }
    if (matches == 2 && 2 * t < g) {
        return true;
    }
    if (matches == 1 && g > 3 * t && match_gap > 5 * t) {
        return !EvenSpacingTest(match_line);
    }
    return matches == 0 && misses >= 2 && g > 3 * t;
}

// Flags the word behind the same gap in the lines below, so that RunsFromBlock cuts there when it
// reaches them, even where the gap would be too narrow on its own.
void ColumnGapMark(RELine* following, int32_t a, int32_t b, int32_t t) {
    int32_t w = t * 12 / 5;
    int matches = 0;
    for (RELine* line = following; line != nullptr; line = line->next) {
        if (line->rect.left > b + kSpanMargin || line->rect.right < a - kSpanMargin) {
            w = std::max(w, t * 2);
            continue;
        }
        WordRecord* after = nullptr;
        int32_t overlap = 0;
        for (WordRecord* x = line->first_word; x != nullptr && x->next != nullptr; x = x->next) {
            // A currency sign set apart from its amount must not be taken for a column edge.
            if (WordIsLoneDollar(x) && WordMostlyDigits(x->next)) {
                continue;
            }
            int32_t gap = x->next->rect.left - x->rect.right;
            int32_t o = GapOverlap(x->rect.right, x->next->rect.left, a, b);
            // The line's gap must be more than a fifth of the one being followed: for a gap of 100
            // it has to reach 21.
            if (o > 0 && gap >= kMarkGapMin && b - a < 5 * gap) {
                after = x->next;
                overlap = o;
                break;
            }
        }
        if (after == nullptr) {
            break;
        }
        // Too small an overlap leaves the line unflagged, but the walk goes on with the same
        // tolerance.
        if (overlap > w) {
            after->flags |= kWordNewColumn;
            w = WidthAfterMatch(++matches, t);
        }
    }
}

Status RunsFromBlock(MemHeapId heap, REBlock* block, RunGroup** out) {
    *out = nullptr;
    RunGroup* last = nullptr;
    for (RELine* line = block->first_line; line != nullptr; line = line->next) {
        if (line->rect.right - line->rect.left < kMinLineWidth || line->first_word == nullptr) {
            continue;
        }
        // A low_size of 12 makes gaps over 18 pixels candidates, or over 36 in fixed-pitch text,
        // where ordinary spaces are wide.
        int32_t threshold = line->low_size * 3 / 2;
        if ((line->flags & kRELineFixedPitch) != 0 ||
            FontFamilyOf(line->first_word->font_id) == kFontFamilyMono) {
            threshold *= 2;
        }
        for (WordRecord* w = line->first_word; w->next != nullptr; w = w->next) {
            w->flags = static_cast<uint16_t>(w->flags & ~kWordMarked);
        }
        RunGroup* group = nullptr;
        WordRecord* start = line->first_word;
        WordRecord* w = start;
        while (w != nullptr) {
            WordRecord* next = w->next;
            WordRecord* end = w;
            bool cut = next == nullptr;
            // Leader words belong to the run before them, so the cut comes after the last leader
            // in a row.
            if (!cut && (next->flags & kWordLeader) != 0) {
                end = next;
                while (end->next != nullptr && (end->next->flags & kWordLeader) != 0) {
                    end = end->next;
                }
                cut = true;
            } else if (!cut && (next->flags & kWordNewColumn) != 0) {
                // The cheap checks come first, as ColumnGapTest walks the following lines. A lone
                // dollar sign stays with its number however wide the gap.
                cut = true;
            } else if (!cut && next->rect.left - w->rect.right > threshold &&
                       !(WordIsLoneDollar(w) && WordMostlyDigits(next)) &&
                       ColumnGapTest(line->next, w->rect.right, next->rect.left, threshold / 2)) {
                // The tested gap is passed on with the same bounds and t, so the lines below are
                // judged by the tolerances that accepted it.
                ColumnGapMark(line->next, w->rect.right, next->rect.left, threshold / 2);
                cut = true;
            }
            if (!cut) {
                w = next;
                continue;
            }
            Status st = RunAppendNew(heap, start, end, &group);
            if (st != kOk) {
                return st;
            }
            start = w = end->next;
        }
        // The group cannot be null here: the line has a word, and its last word forces a cut.
        GroupChain(group, out, &last);
    }
    return kOk;
}

// Cuts solely before words that carry the new-column flag; gap widths and leaders play no part,
// and narrow lines are kept.
Status RunsFromBlockByFlag(MemHeapId heap, REBlock* block, RunGroup** out) {
    *out = nullptr;
    RunGroup* last = nullptr;
    for (RELine* line = block->first_line; line != nullptr; line = line->next) {
        if (line->first_word == nullptr) {
            continue;
        }
        RunGroup* group = nullptr;
        WordRecord* start = line->first_word;
        for (WordRecord* w = start; w != nullptr; w = w->next) {
            if (w->next != nullptr && (w->next->flags & kWordNewColumn) == 0) {
                continue;
            }
            Status st = RunAppendNew(heap, start, w, &group);
            if (st != kOk) {
                return st;
            }
            start = w->next;
        }
        for (TextRun* run = group->first_run; run != nullptr; run = run->next) {
            if (run->next != nullptr) {
                run->flags |= kLineContinued;
            }
            // This bit has the same value as kLineListItem, so a reader has to know which of the
            // two meanings applies.
            if ((line->flags & kRELineBoxed) != 0) {
                run->flags |= kRunMarkedLine;
            }
        }
        GroupChain(group, out, &last);
    }
    return kOk;
}

// Picks the words nearest the edge that the alignment holds fixed: the last one for right, the
// mean of all for centred, the first for left and justified. Superscripts and subscripts are
// passed over for right and centred unless there is nothing else.
int32_t RunBaseline(const TextRun* run, uint16_t alignment) {
    const WordRecord* first = run->first_word;
    if (alignment == kAlignRight) {
        const WordRecord* pick = nullptr;
        for (const WordRecord* w = first;; w = w->next) {
            if (!SuperOrSub(w)) {
                pick = w;
            }
            if (w == run->last_word || w->next == nullptr) {
                return WordBaseline(pick != nullptr ? pick : w);
            }
        }
    }
    if (alignment == kAlignCentred) {
        int32_t sum = 0;
        int32_t n = 0;
        for (const WordRecord* w = first;; w = w->next) {
            if (!SuperOrSub(w)) {
                sum += WordBaseline(w);
                ++n;
            }
            if (w == run->last_word || w->next == nullptr) {
                break;
            }
        }
        return n > 0 ? sum / n : WordBaseline(first);
    }
    // A large initial sits on another row than the text, so the word after it gives the baseline.
    if ((run->flags & kLineInitial) != 0 && first != run->last_word && first->next != nullptr) {
        return WordBaseline(first->next);
    }
    return WordBaseline(first);
}

void RunBoundsUpdate(TextRun* run, int32_t baseline, double scale) {
    Box box = {32767, 32767, -32768, -32768};
    uint8_t kind = 0;
    int words = 0;
    for (WordRecord* w = run->first_word;; w = w->next) {
        int32_t h = w->rect.bottom - w->rect.top;
        int32_t shift = baseline - WordBaseline(w);
        // A shift of over half the word's height points to a misjudged baseline, and the word
        // keeps its place: at height 20 a shift of 10 is applied, 11 is not.
        if (2 * std::abs(shift) > h) {
            shift = 0;
        }
        Widen(&box, w->rect.left, w->rect.top + shift, w->rect.right, w->rect.bottom + shift);
        kind = static_cast<uint8_t>(kind | WordAlignKind(w));
        ++words;
        if (w == run->last_word || w->next == nullptr) {
            break;
        }
    }
    // A lone word of one or two glyphs gets a quarter of its width on each side: 20 wide and 30
    // high becomes 30 wide.
    if (words == 1 && run->first_word->glyph_count < 3 && 2 * box.Width() < 3 * box.Height()) {
        int32_t grow = box.Width() / 4;
        box.left = Clamp16(box.left - grow);
        box.right = Clamp16(box.right + grow);
    }
    // The box is completed to the height of a full line, so that runs with and without tall
    // letters or descenders compare alike. At h = 30 and baseline 200, tall letters alone put the
    // bottom at 210; a run with both kinds stays as it is.
    int32_t h = box.Height();
    if ((kind & 3) == kHeightTall) {
        box.bottom = Clamp16(baseline + h / 3);
    } else if ((kind & 3) == kHeightDescender) {
        box.top = Clamp16(box.top - h / 4);
    } else if (kind == kHeightMark && run->smallest_size > 0) {
        // Marks alone take the height of their point size; a run whose size
        // the recognition passes never wrote keeps its own.
        int32_t t = static_cast<int32_t>(run->smallest_size / scale * kPointsToPixels);
        // A size of 12 at scale 10 gives t = 50, hence 37 rows above the baseline and 12 below.
        box.top = Clamp16(baseline - 3 * t / 4);
        box.bottom = Clamp16(baseline + t / 4);
    } else if (kind == 0) {
        box.top = Clamp16(box.top - h / 2);
        box.bottom = Clamp16(box.bottom + h / 2);
    }
    run->rect = box;
    int32_t height = box.Height();
    // The part below the baseline may take a third of the height. In a box 30 high ending at 210,
    // a baseline of 200 stays, while 195 is moved to 200.
    run->baseline = 3 * (box.bottom - baseline) <= height ? Clamp16(baseline)
                                                          : Clamp16(box.bottom - height / 3);
}

// Works in two passes, because the cuts have to be settled before each run gets its final box.
Status RunsResplitBySize(RunGroup* first, MemHeapId heap, const ResultPageValues& values) {
    for (RunGroup* g = first; g != nullptr; g = g->next) {
        if ((g->first_run->flags & kLineInitial) != 0) {
            continue;
        }
        bool overlaps = false;
        // A group is cut only if its box runs into another group's, which words of a much larger
        // size can cause.
        for (RunGroup* h = first; h != nullptr && !overlaps; h = h->next) {
            overlaps = h != g && BoxesOverlap(g->rect, h->rect);
        }
        if (!overlaps) {
            continue;
        }
        bool cut = false;
        for (TextRun* run = g->first_run; run != nullptr; run = run->next) {
            for (WordRecord* w = run->first_word; w != run->last_word && w->next != nullptr;
                 w = w->next) {
                // Sizes 10 and 14 stay together, 10 and 15 are cut. The outer loop then goes on
                // with the new run, so further jumps in the same line are found too.
                if (std::abs(w->size - w->next->size) > kSizeJump) {
                    Status st = RunCutAfter(heap, run, w);
                    if (st != kOk) {
                        return st;
                    }
                    cut = true;
                    break;
                }
            }
        }
        if (cut) {
            // Renews the box and neighbour edges at once, so the groups after this one are
            // compared with the new box.
            RunGroupFinish(g);
        }
    }
    // The alignment is read from a paragraph's first group and kept for all its lines; it changes
    // after a group that carries the paragraph-end flag.
    uint16_t alignment = first != nullptr ? GroupAlignKind(first->flags) : kAlignLeft;
    for (RunGroup* g = first; g != nullptr; g = g->next) {
        for (TextRun* run = g->first_run; run != nullptr; run = run->next) {
            // A run with an initial keeps its measured box, since fitting it to line height would
            // distort the large letter.
            if ((run->flags & kLineInitial) == 0) {
                RunBoundsUpdate(run, RunBaseline(run, alignment), values.scale);
            }
        }
        if ((g->flags & kLineParagraphEnd) != 0 && g->next != nullptr) {
            alignment = GroupAlignKind(g->next->flags);
        }
    }
    return kOk;
}

}  // namespace qel
