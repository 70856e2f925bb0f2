/*
 * Repairs word boundaries on a recognised page by merging word records that belong together and
 * cutting ones that ran together, relinking the glyph and word lists in place. WordMergeRulesApply
 * drives the order: apostrophe pairs become quotes, the votes on full stops and commas are
 * settled, each line then runs its join rules and late rules word by word, and suspect neighbours
 * are merged last. The nibbles of join_field, from low to high, hold a kind for the word's first
 * character, a kind for its last, flag bits and a one-glyph kind. Word joins go through WordsMerge
 * and cuts through WordSplit; neither changes the line's word count, so callers adjust it through
 * c->line, which must point at the line being worked on.
 */
#include "postproc/word_merge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/word_respace.h"
#include "postproc/dict_main.h"
#include "postproc/glyph_utils.h"
#include "postproc/word_heights.h"

namespace qel {
namespace {

// Stands in for the distance to a third apostrophe when there is none, so that the first two
// always count as the nearer pair.
constexpr int kFarAway = 30000;
// Largest distance, in image units, between the boxes of two suspect words that SuspectWordsMerge
// will still bridge.
constexpr int kSuspectMergeGap = 3;

// The kind is a number that selects a rule in WordJoinRulesApply; 0 means no rule. First and last
// kinds are numbered separately, so 6 means ZeroJoin at the front but TightJoin at the end.
int FirstKind(const WordRecord* w) {
    return w->join_field & kJoinFirstMask;
}
int LastKind(const WordRecord* w) {
    return (w->join_field & kJoinLastMask) >> 4;
}
void LastKindSet(WordRecord* w, int kind) {
    w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinLastMask) | ((kind & 15) << 4));
}
void FirstKindSet(WordRecord* w, int kind) {
    w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinFirstMask) | (kind & 15));
}

// Either flag is enough to bar a word. Most rules test the neighbour with this, while
// WordJoinRulesApply tests the word itself before any rule runs.
bool OutOfJoins(const WordRecord* w) {
    return (w->flags & (kWordNoHeights | kWordNoHeights2)) != 0;
}

bool Close(const WordRecord* w) {
    return w->blanks_before <= 1;
}

// Negative when the boxes overlap, which passes every "at most" test on a gap.
int Gap(const GlyphRecord* left, const GlyphRecord* right) {
    return right->rect.left - left->rect.right;
}

// Twice the horizontal centre, left undivided to avoid rounding. Boxes 10..20 and 26..36 give 30
// and 62, and half the difference, 16, is the distance between the centres.
int CentreSum(const GlyphRecord* g) {
    return g->rect.left + g->rect.right;
}

// A missing glyph reads as code 0, which equals none of the characters compared here, so callers
// can pass a next or prev pointer without checking it first.
uint8_t Code(const GlyphRecord* g) {
    return g != nullptr ? GlyphCode(g) : 0;
}

GlyphRecord* Second(const WordRecord* w) {
    return w->first_glyph != nullptr ? w->first_glyph->next : nullptr;
}

GlyphRecord* ButLast(const WordRecord* w) {
    GlyphRecord* l = WordLastGlyph(w);
    return l != nullptr ? l->prev : nullptr;
}

// Compares addresses, not codes: the question is whether this very glyph is still linked into the
// word after earlier merges and splits.
bool WordHasGlyph(const WordRecord* w, const GlyphRecord* g) {
    for (const GlyphRecord* x = w->first_glyph; x != nullptr; x = x->next) {
        if (x == g) {
            return true;
        }
    }
    return false;
}

// The count stops at 0 instead of wrapping round in its 16 bits. Without a current line nothing is
// counted.
void LineCountDown(PostProcContext* c, int n) {
    if (c->line != nullptr) {
        c->line->word_count = static_cast<uint16_t>(std::max(0, c->line->word_count - n));
    }
}
void LineCountUp(PostProcContext* c, int n) {
    if (c->line != nullptr) {
        c->line->word_count = static_cast<uint16_t>(c->line->word_count + n);
    }
}

// The means of the digit metrics of a font and size: width and pitch.
void DigitMeans(const PostProcContext* c, uint16_t font, uint8_t size, int* width, int* pitch) {
    *width = 0;
    *pitch = 0;
    // Fonts form one list and each font heads a list of its sizes. If nothing matches, or a
    // matching record has no samples, the mean stays 0, which callers take as "unknown".
    for (const DigitMetrics* f = c->digit_metrics; f != nullptr; f = f->next_font) {
        if (f->font != font) {
            continue;
        }
        for (const DigitMetrics* s = f; s != nullptr; s = s->next_size) {
            if (s->size == size) {
                *width = s->count != 0 ? static_cast<int>(s->width_sum / s->count) : 0;
                *pitch = s->pairs != 0 ? static_cast<int>(s->pitch_sum / s->pairs) : 0;
                return;
            }
        }
    }
}

// Assumes 300 dpi when there is no page to ask.
int GapLimitOf(const PostProcContext* c, const WordRecord* w) {
    return DigitGapLimit(c->page != nullptr ? c->page->x_dpi : 300, w->high_size);
}

int PitchOf(const PostProcContext* c, const WordRecord* w) {
    int width = 0;
    int pitch = 0;
    DigitMeans(c, w->font_id, w->size, &width, &pitch);
    return pitch;
}

// A join that keeps the survivor's first kind and takes the absorbed word's
// last kind.
void JoinInto(WordRecord* survivor, WordRecord* absorbed, bool carry) {
    // The absorbed word's end becomes the survivor's end, so its last kind must come along for the
    // chain in WordJoinRulesApply to go on. With carry false the kind is 0 and the chain stops.
    const int last = LastKind(absorbed);
    WordsMerge(survivor, absorbed);
    LastKindSet(survivor, carry ? last : 0);
}

// Tells a mark that opens a number part, as in ".5" or "-20", from one that merely stands at the
// start of a word.
bool MarkOrColonBeforeDigit(const GlyphRecord* g) {
    const uint8_t k = Code(g);
    return (k == '.' || k == ',' || k == '-' || k == ':') && g->next != nullptr &&
           IsDigit(Code(g->next));
}

// Word spacing runs again over a line once its words were merged and split;
// a line it cannot respace (memory) keeps the words it has, so its answer
// changes nothing here.
void LineRespaceAfterMerges(REPage* page, RELine* line) {
    (void)LineRespace(page, line);
}

}  // namespace

// Appends n's glyphs to w and takes n out of the word list. n must be the word directly after w,
// because w->next jumps straight to n->next and any word between them would be lost. n is emptied
// but not freed here, and its join_field can still be read afterwards.
void WordsMerge(WordRecord* w, WordRecord* n) {
    GlyphRecord* last = WordLastGlyph(w);
    if (last != nullptr) {
        last->next = n->first_glyph;
    } else {
        w->first_glyph = n->first_glyph;
    }
    if (n->first_glyph != nullptr) {
        n->first_glyph->prev = last;
    }
    w->glyph_count = static_cast<uint16_t>(w->glyph_count + n->glyph_count);
    w->next = n->next;
    // Read before the union below, which can move the top; WordBaselineKeep needs the value the
    // box had before.
    const int old_top = w->rect.top;
    w->rect = RectUnion(w->rect, n->rect);
    WordBaselineKeep(w, old_top);
    // kWordJoinable is read on the left word of a pair, so it speaks for the boundary on its
    // right. The merged word ends where n ended and must take n's flag, not keep its own.
    // kWordUnknown, in contrast, sticks if either part had it.
    w->flags = static_cast<uint16_t>((w->flags & ~kWordJoinable) | (n->flags & kWordJoinable));
    w->flags |= n->flags & kWordUnknown;
    n->first_glyph = nullptr;
    n->glyph_count = 0;
}

// Cuts the word after g, which must belong to *word. The left part stays in the old record, the
// rest goes to a new record linked behind it, and *word moves on to that right part. A null g or a
// last glyph gives kWordSplitNothing and changes nothing.
Status WordSplit(GlyphRecord* g, WordRecord** word, PostProcContext* c) {
    WordRecord* w = *word;
    if (g == nullptr || g->next == nullptr) {
        return kWordSplitNothing;
    }
    // The record is obtained before any link is touched, so running out of memory leaves the word
    // whole.
    WordRecord* fresh = WordRecordNew(c, w);
    if (fresh == nullptr) {
        return kMemOutOfMemory;
    }
    // Counts the glyphs up to and including g while the chain is still in one piece.
    int count = 0;
    for (GlyphRecord* x = w->first_glyph; x != nullptr && x != g->next; x = x->next) {
        ++count;
    }
    GlyphRecord* rest = g->next;
    g->next = nullptr;
    rest->prev = nullptr;
    const int old_top = w->rect.top;
    fresh->first_glyph = rest;
    fresh->glyph_count = static_cast<uint16_t>(WordGlyphsCount(fresh));
    w->glyph_count = static_cast<uint16_t>(count);
    fresh->next = w->next;
    w->next = fresh;
    // The left part no longer holds the old end of the word, so what kWordContinues says about
    // that end cannot stay with it.
    w->flags &= static_cast<uint16_t>(~kWordContinues);
    fresh->flags &= static_cast<uint16_t>(~(0x1000 | kWordNeverJoin));
    // One blank makes the new word count as close to its left part in the tests on blanks_before.
    fresh->blanks_before = 1;
    WordBoxUpdate(w);
    WordBaselineKeep(w, old_top);
    WordBoxUpdate(fresh);
    // Both halves are given the top of the undivided word, since each new box may start at a
    // different height.
    WordBaselineKeep(fresh, old_top);
    *word = fresh;
    return 0;
}

// Widest gap allowed between the parts of a number, for character height c. h is the resolution in
// hundreds of dpi, rounded, so 300 dpi gives 3. The fixed share shrinks as characters grow: at 300
// dpi a height of 15 gives 3 + 6 = 9, 20 gives 1 + 8 = 9, 40 gives 16 - 1 = 15 and 60 gives 20.
int DigitGapLimit(int x_dpi, int c) {
    const int h = std::max(1, (x_dpi + 50) / 100);
    if (c < 6 * h) {
        return h + 2 * c / 5;
    }
    if (c < 8 * h) {
        return h / 2 + 2 * c / 5;
    }
    if (c < 10 * h) {
        return h / 4 + 2 * c / 5;
    }
    if (c < 15 * h) {
        return 2 * c / 5 - 1;
    }
    return c / 3;
}

// Decides whether two digits stand as close as neighbours in one number. T is the gap limit, p the
// mean digit pitch (0 if unknown) and c the character height; d is the distance between the
// centres, which varies less with digit shape than the gap does.
bool DigitPairJoins(const GlyphRecord* L, const GlyphRecord* R, int T, int p, int c) {
    const int gap = R->rect.left - L->rect.right;
    const int d = (CentreSum(R) - CentreSum(L)) / 2;
    // With no pitch to compare against, either a centre distance within four fifths of the height
    // or a gap within the limit is enough.
    if (p == 0) {
        return 4 * c / 5 >= d || T >= gap;
    }
    // The further d runs past the pitch, the more extra proof is asked. With p = 20 and c = 30, d
    // up to 22 joins outright, 23 joins because it is below c, 24 needs a gap of at most 13, and
    // 25 to 27 need a gap within T. When the pitch exceeds the height, d up to p + 4 joins
    // outright.
    return (p > c && p + 5 > d) || p + 3 > d || (p + 4 > d && d < c) ||
           (p + 5 > d && c / 2 - 2 >= gap) || (p + 5 <= d && c / 4 >= d - p && T >= gap);
}

// Joins a word to a number beside it: direction 1 looks back from the first glyph, any other value
// looks forward from the last. Limits come from *word in both cases. On a backward join *word is
// set to the previous word, as the old one is now empty.
int NumberJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
               PostProcContext* c) {
    WordRecord* W = *word;
    const int T = GapLimitOf(c, W);
    const int p = PitchOf(c, W);
    const int cap = W->high_size;
    if (direction == 1) {
        if (prev == nullptr || OutOfJoins(prev)) {
            return kJoinNone;
        }
        GlyphRecord* L = WordLastGlyph(prev);
        GlyphRecord* f = glyph;
        if (L == nullptr || f == nullptr) {
            return kJoinNone;
        }
        const uint8_t k = Code(L);
        bool join = false;
        // Three endings of the previous word can take this one: a digit, tested by pitch; a mark
        // that itself follows a digit, tested by gap; and a dollar sign, which allows anything
        // under low_size.
        if (IsDigit(k)) {
            join = DigitPairJoins(L, f, T, p, cap);
        } else if ((k == '.' || k == ',' || k == '-' || k == ':') && L->prev != nullptr &&
                   IsDigit(Code(L->prev))) {
            join = Gap(L, f) <= T;
        } else if (k == '$') {
            join = Gap(L, f) < W->low_size;
        }
        if (!join) {
            return kJoinNone;
        }
        JoinInto(prev, W, true);
        *word = prev;
        return kJoinedToPrevious;
    }
    WordRecord* N = W->next;
    GlyphRecord* l = glyph;
    if (N == nullptr || N->first_glyph == nullptr || l == nullptr || OutOfJoins(N) ||
        (N->flags & kWordNeverJoin) != 0) {
        return kJoinNone;
    }
    GlyphRecord* nf = N->first_glyph;
    const uint8_t k = Code(nf);
    bool join = false;
    if (IsDigit(k)) {
        join = DigitPairJoins(l, nf, T, p, cap);
    } else if (MarkOrColonBeforeDigit(nf)) {
        // Marks are narrow and leave more white around them, hence two units more than the plain
        // limit.
        join = Gap(l, nf) <= T + 2;
    } else if (k == '%') {
        // A percent sign belongs to the number before it whatever the gap.
        join = true;
    } else if (IsCapital(k) && (N->glyph_count == 1 || (N->flags & kWordSuspect) != 0)) {
        // A capital after a digit may be a misread figure. It is considered only as a one-glyph or
        // suspect word, and only if the digit before it is narrower than the mean, as a "1" is,
        // since such a digit leaves a gap that looks too wide.
        int m = 0;
        int pitch = 0;
        DigitMeans(c, W->font_id, W->size, &m, &pitch);
        const int width = GlyphWidth(l);
        const int cell = c->line != nullptr ? c->line->cell_width : 0;
        // Half of the missing width is taken off the gap. With a mean width of 20, a digit 8 wide
        // and a gap of 14, the correction is -6 and 8 is compared with the cell width.
        if (m != 0 && width < m - 1 && nf->rect.left + (width - m) / 2 - l->rect.right <= cell) {
            join = true;
            // Only the leading run of look-alikes is turned into digits; the first other character
            // ends it, so a word starting with "B" is joined with its codes unchanged.
            for (GlyphRecord* g = nf; g != nullptr; g = g->next) {
                const uint8_t x = Code(g);
                if (x == 'O' || x == 'o') {
                    GlyphCodeSet(g, '0');
                } else if (x == 'I' || x == 'l') {
                    GlyphCodeSet(g, '1');
                } else {
                    break;
                }
            }
        }
    }
    if (!join) {
        return kJoinNone;
    }
    JoinInto(W, N, true);
    return kJoinedNext;
}

// Joins on distance alone: the gap must be under a third of the two heights together, so under 20
// for two words of height 30. A one-glyph word is weak evidence and also needs kWordJoinable on
// the left word of the pair.
int CloseJoin(WordRecord** word, WordRecord* prev, int direction) {
    WordRecord* W = *word;
    if (direction == 1) {
        if (prev == nullptr || OutOfJoins(prev) || (W->glyph_count == 1 && (prev->flags & kWordJoinable) == 0)) {
            return kJoinNone;
        }
        GlyphRecord* L = WordLastGlyph(prev);
        if (L == nullptr || W->first_glyph == nullptr ||
            Gap(L, W->first_glyph) >= (prev->high_size + W->high_size) / 3) {
            return kJoinNone;
        }
        JoinInto(prev, W, true);
        *word = prev;
        return kJoinedToPrevious;
    }
    WordRecord* N = W->next;
    if (N == nullptr || N->first_glyph == nullptr || OutOfJoins(N) ||
        (W->glyph_count == 1 && (W->flags & kWordJoinable) == 0)) {
        return kJoinNone;
    }
    GlyphRecord* l = WordLastGlyph(W);
    if (l == nullptr || Gap(l, N->first_glyph) >= (N->high_size + W->high_size) / 3) {
        return kJoinNone;
    }
    JoinInto(W, N, true);
    return kJoinedNext;
}

// A colon between digits ("12:30") that segmentation cut off its number is
// joined back, but only across a gap a number can hold: a ratio or a
// reference followed by a spaced figure ("486-4726: 3/4") keeps its space.
int DigitsJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
               PostProcContext* c) {
    (void)glyph;
    WordRecord* W = *word;
    // One glyph would be the mark alone, with no digit of its own beside it.
    if (W->glyph_count < 2) {
        return kJoinNone;
    }
    const int T = GapLimitOf(c, W);
    if (direction == 1) {
        // Digits are required on both sides of the mark: the end of the previous word and the
        // second glyph of this one.
        if (prev == nullptr || OutOfJoins(prev) || !IsDigit(Code(WordLastGlyph(prev))) ||
            !IsDigit(Code(Second(W))) || Gap(WordLastGlyph(prev), W->first_glyph) > T + 2) {
            return kJoinNone;
        }
        JoinInto(prev, W, true);
        *word = prev;
        return kJoinedToPrevious;
    }
    WordRecord* N = W->next;
    if (N == nullptr || N->first_glyph == nullptr || OutOfJoins(N) ||
        !IsDigit(Code(ButLast(W))) || !IsDigit(Code(WordLastGlyph(N))) ||
        Gap(WordLastGlyph(W), N->first_glyph) > T + 2) {
        return kJoinNone;
    }
    JoinInto(W, N, true);
    return kJoinedNext;
}

// Closes up brackets with their contents. Despite its name, direction 1 joins forward here,
// because a word that opens with "(" belongs to what follows; the other direction handles a "("
// ending the previous word and a ")" ending this one.
int BracketJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction) {
    (void)glyph;
    WordRecord* W = *word;
    WordRecord* N = W->next;
    if (direction == 1) {
        if (Code(W->first_glyph) != '(' || N == nullptr || N->first_glyph == nullptr ||
            (N->flags & kWordNeverJoin) != 0 || OutOfJoins(N)) {
            return kJoinNone;
        }
        // A word that already holds text after its "(" takes only a following ")". A lone "("
        // takes the next word if its boundary is marked joinable.
        if (W->glyph_count > 1) {
            if (Code(N->first_glyph) != ')') {
                return kJoinNone;
            }
            JoinInto(W, N, true);
            return kJoinedNext;
        }
        if ((W->flags & kWordJoinable) == 0) {
            return kJoinNone;
        }
        JoinInto(W, N, true);
        // After the first join W->next is already the word behind the absorbed one, so "(", "a",
        // ")" becomes one word in a single call. The separate result tells the caller to lower the
        // count by two.
        WordRecord* after = W->next;
        if (after != nullptr && after->first_glyph != nullptr && Code(after->first_glyph) == ')' &&
            (after->flags & kWordNeverJoin) == 0 && !OutOfJoins(after)) {
            JoinInto(W, after, true);
            return kJoinedNextTwo;
        }
        return kJoinedNext;
    }
    if (prev == nullptr || (W->flags & kWordNeverJoin) != 0) {
        return kJoinNone;
    }
    if (Code(WordLastGlyph(prev)) == '(' && (W->glyph_count > 1 || (prev->flags & kWordJoinable) != 0) &&
        !OutOfJoins(prev)) {
        // The last kind is dropped, not carried, so the chain of last-character rules ends with
        // this join.
        JoinInto(prev, W, false);
        *word = prev;
        return kJoinedToPrevious;
    }
    if (Code(WordLastGlyph(W)) == ')' && (W->flags & kWordJoinable) != 0 && N != nullptr &&
        N->first_glyph != nullptr && !OutOfJoins(N)) {
        JoinInto(W, N, true);
        return kJoinedNext;
    }
    return kJoinNone;
}

// Joins a word to the number before it when its letters "O" are probably zeros. Works backward
// only, and needs the previous word to end in a digit.
int ZeroJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction) {
    (void)glyph;
    WordRecord* W = *word;
    if (direction != 1 || prev == nullptr || OutOfJoins(prev)) {
        return kJoinNone;
    }
    GlyphRecord* L = WordLastGlyph(prev);
    GlyphRecord* f = W->first_glyph;
    if (L == nullptr || f == nullptr || !IsDigit(Code(L))) {
        return kJoinNone;
    }
    bool join = false;
    // A mark followed by "O" after a digit, as in "3" and ".O5", is joined without measuring any
    // distance.
    if ((Code(f) == '.' || Code(f) == ',') && Code(f->next) == 'O') {
        join = true;
    } else {
        // q is a local pitch in doubled units, taken from the digit pair to the right or else from
        // the one to the left. If neither exists it stays 0 and nothing speaks against the join.
        // With q = 40 a doubled distance of 44 still joins and 45 does not, a tolerance of two
        // units.
        int q = 0;
        if (f->next != nullptr && IsDigit(Code(f->next))) {
            q = CentreSum(f->next) - CentreSum(f);
        } else if (L->prev != nullptr && IsDigit(Code(L->prev))) {
            q = CentreSum(L) - CentreSum(L->prev);
        }
        join = !(q != 0 && q + 4 < CentreSum(f) - CentreSum(L));
    }
    if (!join) {
        return kJoinNone;
    }
    // Codes are changed only once the join is certain, so a refused word keeps its letters. The
    // run of "O" ends at the first other character.
    if (Code(f) == 'O') {
        GlyphCodeSet(f, '0');
    }
    for (GlyphRecord* g = f->next; g != nullptr && Code(g) == 'O'; g = g->next) {
        GlyphCodeSet(g, '0');
    }
    JoinInto(prev, W, true);
    *word = prev;
    return kJoinedToPrevious;
}

// Joins a tail of two or three glyphs to the word before it. Only the second glyph is tested for
// being a letter, so the first may be an apostrophe.
int ShortWordJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
                  PostProcContext* c) {
    (void)glyph;
    WordRecord* W = *word;
    if (direction != 1 || prev == nullptr || OutOfJoins(prev) || W->glyph_count >= 4 ||
        !IsLetter(Code(Second(W))) || !IsLetter(Code(WordLastGlyph(prev)))) {
        return kJoinNone;
    }
    // A two-glyph word ending in "s" joins without asking WordsJoinTest; other tails must pass it.
    const bool plural = W->glyph_count == 2 && Code(Second(W)) == 's';
    if (!plural && WordsJoinTest(prev, W, c) == 0) {
        return kJoinNone;
    }
    JoinInto(prev, W, true);
    *word = prev;
    return kJoinedToPrevious;
}

// Trusts the kWordJoinable flag of the left word entirely and measures no gap.
int TightJoin(WordRecord** word, WordRecord* prev, int direction) {
    WordRecord* W = *word;
    if (direction == 1) {
        if (prev == nullptr || (prev->flags & kWordJoinable) == 0 || OutOfJoins(prev)) {
            return kJoinNone;
        }
        JoinInto(prev, W, true);
        *word = prev;
        return kJoinedToPrevious;
    }
    WordRecord* N = W->next;
    if ((W->flags & kWordJoinable) == 0 || N == nullptr || N->first_glyph == nullptr ||
        OutOfJoins(N)) {
        return kJoinNone;
    }
    JoinInto(W, N, true);
    return kJoinedNext;
}

// Compares centres with the digit pitch of the previous word's font and size. With a pitch of 20 a
// distance of 23 joins and 24 does not; an unknown pitch refuses the join.
int DigitPitchJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
                   PostProcContext* c) {
    WordRecord* W = *word;
    if (direction != 1 || prev == nullptr || OutOfJoins(prev) || glyph == nullptr) {
        return kJoinNone;
    }
    GlyphRecord* L = WordLastGlyph(prev);
    const int p = PitchOf(c, prev);
    if (L == nullptr || !IsDigit(Code(L)) || p == 0 ||
        (CentreSum(glyph) - CentreSum(L)) / 2 >= p + 4) {
        return kJoinNone;
    }
    JoinInto(prev, W, true);
    *word = prev;
    return kJoinedToPrevious;
}

// Settles a doubtful last glyph as the digit "1" when a number follows closely. Works forward
// only, and the glyph keeps its code if no join is made.
int DigitOneJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
                 PostProcContext* c) {
    (void)prev;
    WordRecord* W = *word;
    WordRecord* N = W->next;
    if (direction != 2 || glyph == nullptr || N == nullptr || N->first_glyph == nullptr ||
        OutOfJoins(N)) {
        return kJoinNone;
    }
    GlyphRecord* nf = N->first_glyph;
    const int T = GapLimitOf(c, W);
    bool join = false;
    // Two digits in a row are asked for, since a single one is thin proof that the glyph before it
    // is a digit too.
    if (IsDigit(Code(nf)) && nf->next != nullptr && IsDigit(Code(nf->next))) {
        join = DigitPairJoins(glyph, nf, T, PitchOf(c, W), W->high_size);
    } else if (MarkOrColonBeforeDigit(nf)) {
        join = Gap(glyph, nf) <= T + 2;
    } else if (Code(nf) == '%') {
        // A letter in front of the doubtful glyph speaks for a word, not a number, so the percent
        // sign is then left apart.
        join = !(glyph->prev != nullptr && IsLetter(Code(glyph->prev)));
    }
    if (!join) {
        return kJoinNone;
    }
    GlyphCodeSet(glyph, '1');
    JoinInto(W, N, true);
    return kJoinedNext;
}

// Attaches a one-glyph word to whichever neighbour is close by blanks_before. If both are close,
// the smaller box distance decides and a tie goes to the previous word; if neither is, nothing is
// joined. A refusal on the chosen side does not fall back to the other.
int OneGlyphJoin(WordRecord** word, WordRecord* P) {
    WordRecord* W = *word;
    WordRecord* N = W->next != nullptr && W->next->first_glyph != nullptr ? W->next : nullptr;
    const bool w_close = Close(W);
    const bool n_close = N != nullptr && Close(N);
    int side = 0;
    if (P != nullptr && w_close && !n_close) {
        side = 1;
    } else if (n_close && (P == nullptr || !w_close)) {
        side = 2;
    } else if (P != nullptr && w_close && n_close) {
        GlyphRecord* wl = WordLastGlyph(W);
        const int to_next = N->rect.left - W->rect.right;
        const int to_prev = W->rect.left - P->rect.right;
        side = to_next >= to_prev ? 1 : 2;
        (void)wl;
    }
    if (side == 1) {
        if ((W->flags & kWordNeverJoin) != 0 || OutOfJoins(P)) {
            return kJoinNone;
        }
        WordsMerge(P, W);
        // Clears both kinds of the survivor, so no first- or last-character rule runs on it
        // afterwards.
        P->join_field = static_cast<uint16_t>(P->join_field & 0xFF00);
        *word = P;
        return kJoinedToPrevious;
    }
    if (side == 2) {
        if ((N->flags & kWordNeverJoin) != 0 || OutOfJoins(N)) {
            return kJoinNone;
        }
        const uint16_t njoin = N->join_field;
        WordsMerge(W, N);
        // The single glyph no longer decides either edge: W loses its own kinds and its quote
        // mark, then takes the next word's last kind and upper bits. The next word's first kind is
        // left out because that character now stands inside W.
        W->join_field = static_cast<uint16_t>((W->join_field & ~0x00FF & ~kJoinOneQuote) |
                                              (njoin & ~0x000F));
        return kJoinedNext;
    }
    return kJoinNone;
}

// Cuts after the first ")" that has a letter or digit on both sides, as in "a)b". Returns 1 on a
// cut, with *word moved to the right part, and 0 if nothing was done, also when memory ran out.
int BracketSplit(PostProcContext* c, WordRecord** word) {
    WordRecord* W = *word;
    GlyphRecord* b = W->first_glyph;
    while (b != nullptr && Code(b) != ')') {
        b = b->next;
    }
    if (b == nullptr || b->prev == nullptr || b->next == nullptr || !IsAlnum(Code(b->prev)) ||
        !IsAlnum(Code(b->next))) {
        return 0;
    }
    const int gap = Gap(b, b->next);
    const int space = c->line != nullptr ? c->line->space_threshold : 0;
    const int cell = c->line != nullptr ? c->line->cell_width : 0;
    // The gap after the bracket must be over twice the gap before it and also wide in itself. With
    // a space threshold of 12 and a cell width of 6, more than 8 is wide enough; so is more than
    // two thirds of low_size.
    if (gap > 2 * Gap(b->prev, b) && (gap > (space + 2 * cell) / 3 || 3 * gap > 2 * W->low_size)) {
        return WordSplit(b, word, c) == 0 ? 1 : 0;
    }
    return 0;
}

// Runs the rules that join_field selects, in numbered order, and keeps the line's word count in
// step. On return *word is the survivor of a join or the right part of a cut, and the caller must
// continue from there. P is the word directly before *word, or null.
Status WordJoinRulesApply(WordRecord** word, WordRecord* P, PostProcContext* c) {
    WordRecord* W = *word;
    // A raised or lowered word joins no neighbour, as no rule joins a
    // neighbour into it: its text is set apart from the line's.
    if (OutOfJoins(W)) {
        return 0;
    }
    const int top = (W->join_field & kJoinOneMask) >> 12;
    // 1. A one-glyph colon or semicolon joins the word before it when close.
    if (top == 3) {
        // Close means up to four fifths of the previous word's height plus one, so 25 for a height
        // of 30. Joined or not, no later rule is tried on such a word.
        if ((W->flags & kWordNeverJoin) == 0 && P != nullptr && !OutOfJoins(P) &&
            W->rect.left - P->rect.right <= (4 * P->high_size) / 5 + 1) {
            WordsMerge(P, W);
            LineCountDown(c, 1);
            *word = P;
        }
        return 0;
    }
    if (top == 4 && (P != nullptr || W->next != nullptr)) {
        // Rule 2: a one-glyph word goes to its nearer neighbour.
        const int r = OneGlyphJoin(word, P);
        if (r != kJoinNone) {
            LineCountDown(c, 1);
        }
        if (r == kJoinedToPrevious) {
            // The survivor is now P itself. Keeping P would let a later rule merge the word into
            // itself and close its glyph list into a loop.
            P = nullptr;
        }
        W = *word;
    } else if (FirstKind(W) == 9) {
        // Rule 3: kind 9 cuts off the first character. The join field is saved before the cut
        // because W then gives up its last kind, which belongs to the right part along with the
        // rest of the word.
        WordRecord* second = W;
        const uint16_t field = W->join_field;
        if (WordSplit(W->first_glyph, &second, c) == 0) {
            LastKindSet(W, 0);
            second->join_field = static_cast<uint16_t>(field & ~kJoinFirstMask);
            LineCountUp(c, 1);
            // The rules below go on with the right part, and the cut-off character becomes its
            // previous word.
            P = W;
            W = second;
            *word = W;
        }
    }
    // 4. The rule of the first character.
    const int first = FirstKind(W);
    if (first != 0 && (W->flags & kWordNeverJoin) == 0) {
        int r = kJoinNone;
        GlyphRecord* g = W->first_glyph;
        switch (first) {
            case 1:
                r = NumberJoin(g, word, P, 1, c);
                break;
            case 2:
                r = CloseJoin(word, P, 1);
                break;
            case 3:
                r = DigitsJoin(g, word, P, 1, c);
                break;
            case 4:
                r = BracketJoin(g, word, P, 1);
                break;
            case 6:
                r = ZeroJoin(g, word, P, 1);
                break;
            case 7:
                r = ShortWordJoin(g, word, P, 1, c);
                break;
            case 8:
                r = TightJoin(word, P, 1);
                break;
            case 10:
                r = DigitPitchJoin(g, word, P, 1, c);
                break;
            default:
                break;
        }
        W = *word;
        if (r == kJoinedToPrevious) {
            P = nullptr;
        } else {
            // The rule for this edge has had its turn and must not fire again. After a backward
            // join the survivor is the previous word, whose first kind is not this rule's to
            // clear.
            FirstKindSet(W, 0);
        }
        if (r == kJoinedNextTwo) {
            LineCountDown(c, 2);
        } else if (r != kJoinNone) {
            LineCountDown(c, 1);
        }
    }
    // 5. The rule of the last character, a chain of words in turn.
    for (int guard = 0; LastKind(W) != 0 && guard < 1000; ++guard) {
        // The last kind changes with each forward join, because JoinInto brings over the absorbed
        // word's kind. So "1", ",", "234" can grow into one word here. The guard only bounds the
        // loop.
        WordRecord* N = W->next;
        if (N != nullptr && (N->flags & kWordNeverJoin) != 0) {
            break;
        }
        // Fetched anew on each round, since the last join gave W a new last glyph.
        GlyphRecord* l = WordLastGlyph(W);
        int r = kJoinNone;
        switch (LastKind(W)) {
            case 1:
                r = NumberJoin(l, word, P, 2, c);
                break;
            case 2:
                r = CloseJoin(word, P, 2);
                break;
            case 3:
                r = DigitsJoin(l, word, P, 2, c);
                break;
            case 4:
                r = BracketJoin(l, word, P, 2);
                break;
            case 5:
                r = DigitOneJoin(l, word, P, 2, c);
                break;
            case 6:
                r = TightJoin(word, P, 2);
                break;
            default:
                break;
        }
        W = *word;
        if (r != kJoinedNext) {
            // Only a forward join leaves a fresh last kind to act on; in the other cases the kind
            // is used up and the loop ends.
            LastKindSet(W, 0);
        }
        if (r != kJoinNone) {
            LineCountDown(c, 1);
        }
        if (r != kJoinedNext) {
            break;
        }
    }
    // 6. Bits 8-11.
    if ((W->join_field & kJoinBracketInside) != 0) {
        if (BracketSplit(c, word) != 0) {
            LineCountUp(c, 1);
        }
    } else if ((W->join_field & 0x0F00) != 0) {
        // Bit 11 is left as it is; bits 8 to 10 are cleared.
        W->join_field = static_cast<uint16_t>(W->join_field & ~0x0700);
    }
    return 0;
}

// Decides where one "." or "," belongs: with the word before, with the word after, or at the end
// of a word that must be cut behind it. The position of the mark in its word selects the tests.
// The result names the action, and the caller corrects the counts and kinds.
int PunctuationJoin(GlyphRecord* m, WordRecord** word, RELine* line, PostProcContext* c) {
    WordRecord* W = *word;
    // Earlier votes may have emptied this word or moved the mark to another one, so the vote is
    // ignored unless the mark is still here.
    if (!WordHasGlyph(W, m) || (Code(m) != '.' && Code(m) != ',')) {
        return kJoinNone;
    }
    WordRecord* P = nullptr;
    // Words have no back link, so the previous one is found by walking the line from its start.
    for (WordRecord* x = line != nullptr ? line->first_word : nullptr; x != nullptr && x != W;
         x = x->next) {
        P = x;
    }
    WordRecord* N = W->next != nullptr && W->next->first_glyph != nullptr ? W->next : nullptr;
    const int xh = W->low_size;
    // The two sides are tested differently: kWordNeverJoin bars a word from being absorbed, but
    // not from taking in the word after it.
    auto joinable = [](const WordRecord* survivor, const WordRecord* absorbed) {
        return !OutOfJoins(survivor) &&
               (absorbed->flags & (kWordNeverJoin | kWordNoHeights | kWordNoHeights2)) == 0;
    };
    auto join_prev = [&]() {
        if (P == nullptr || !joinable(P, W)) {
            return kJoinNone;
        }
        WordsMerge(P, W);
        *word = P;
        return kJoinedToPrevious;
    };
    auto join_next = [&]() {
        if (N == nullptr || !joinable(W, N)) {
            return kJoinNone;
        }
        WordsMerge(W, N);
        return kJoinedNext;
    };
    // The mark stays at the end of the left part, and *word moves to the right part.
    auto split = [&]() {
        WordRecord* w = W;
        if (WordSplit(m, &w, c) != 0) {
            return kJoinNone;
        }
        *word = w;
        return kSplitAfterMark;
    };
    const GlyphRecord* prev = m->prev;
    const GlyphRecord* next = m->next;
    if (prev == nullptr && next == nullptr) {
        // A mark standing alone prefers the previous word. If that one is close by blanks but too
        // far by distance, the next word is not tried.
        if (P != nullptr && Close(W)) {
            return W->rect.left - P->rect.right < xh ? join_prev() : kJoinNone;
        }
        if (N != nullptr && Close(N) && IsDigit(Code(N->first_glyph)) &&
            N->first_glyph->rect.left - m->rect.right < xh) {
            return join_next();
        }
        return kJoinNone;
    }
    if (prev == nullptr) {
        if (P == nullptr || !Close(W)) {
            return kJoinNone;
        }
        if (Code(m) == '.' && Code(next) == ',' && next->next == nullptr) {
            return join_prev();
        }
        // The mark leads the word: ".5" after "3" joins when the gap is under a third of the two
        // heights together.
        const GlyphRecord* pl = WordLastGlyph(P);
        if (pl != nullptr && IsDigit(Code(pl)) && IsDigit(Code(next)) &&
            3 * (m->rect.left - pl->rect.right) < P->high_size + W->high_size) {
            return join_prev();
        }
        return kJoinNone;
    }
    if (next != nullptr) {
        // Inside a word the white space before the mark is compared with that after it: a mark
        // ending a word sits close to its left neighbour and leaves more room on its right.
        const int gp = m->rect.left - prev->rect.right;
        const int gn = next->rect.left - m->rect.right;
        const uint8_t pc = Code(prev);
        const uint8_t nc = Code(next);
        // A mark between two digits is part of a number and is never cut here.
        if (IsDigit(pc) && IsDigit(nc)) {
            return kJoinNone;
        }
        if (IsDigit(pc) && IsLetter(nc)) {
            return 2 * gn / 3 > gp && gn > xh / 5 ? split() : kJoinNone;
        }
        if (IsLetter(pc) && IsDigit(nc)) {
            // k is the length of the letter run before the mark. A short run may be an
            // abbreviation tied to its number, so it needs a wider gap: with 5 before the mark and
            // 9 after it, three letters pass (6 > 5) but two do not (4 <= 5).
            int k = 0;
            for (const GlyphRecord* g = prev; g != nullptr && IsLetter(Code(g)); g = g->prev) {
                ++k;
            }
            if (k > 2 && 2 * gn / 3 <= gp && gn / 2 <= gp) {
                return kJoinNone;
            }
            if (k <= 2 && gn / 2 <= gp) {
                return kJoinNone;
            }
            return gn > xh / 5 ? split() : kJoinNone;
        }
        if (!IsLetter(pc) || !IsLetter(nc)) {
            return kJoinNone;
        }
        if (Code(m) == ',') {
            // A comma with a single letter on each side and nothing alphanumeric beyond them is
            // left alone.
            const bool ok = (prev->prev != nullptr && IsAlnum(Code(prev->prev))) ||
                            (next->next != nullptr && IsAlnum(Code(next->next)));
            return ok && 2 * gn / 3 > gp ? split() : kJoinNone;
        }
        // a and bcount measure the runs on both sides of a full stop. Short ones such as "a.m"
        // look like an abbreviation and stay whole, unless the single letter after the stop is
        // followed by a digit.
        int a = 0;
        for (const GlyphRecord* g = prev; g != nullptr && IsAlnum(Code(g)); g = g->prev) {
            ++a;
        }
        int bcount = 0;
        const GlyphRecord* after = next;
        for (; after != nullptr && IsLetter(Code(after)); after = after->next) {
            ++bcount;
        }
        if (a <= 2 && bcount < 2 && !(bcount == 1 && after != nullptr && IsDigit(Code(after)))) {
            return kJoinNone;
        }
        // A small letter before the stop and a capital after it suggest a new sentence, so there
        // the gap after need only equal the gap before.
        if (2 * gn / 3 > gp || (IsSmall(pc) && IsCapital(nc) && gn >= gp)) {
            return split();
        }
        return kJoinNone;
    }
    // The mark ends W.
    if (N == nullptr || !Close(N)) {
        return kJoinNone;
    }
    const GlyphRecord* f = N->first_glyph;
    const int gp = m->rect.left - prev->rect.right;
    const int gn = f->rect.left - m->rect.right;
    if (Code(m) == '.' && Code(f) == '.') {
        // Two full stops in a row are joined whatever the distance between them.
        return join_next();
    }
    if (IsDigit(Code(prev)) && IsDigit(Code(f)) && 3 * gn < N->high_size + W->high_size) {
        const uint8_t w0 = Code(W->first_glyph);
        // The gap after the mark may be larger than the one before, more so for a full stop than
        // for a comma. With 3 before the mark, a stop allows up to 11 after it and a comma up to
        // 5. Certain first characters of the word open a further test against low_size.
        bool join = (Code(m) == '.' && gn / 4 < gp) || (Code(m) == ',' && 2 * gn / 3 < gp) ||
                    ((w0 == '$' || w0 == 156 || w0 == 190) &&
                     ((3 * gp > gn && xh > gp) || xh > 2 * gn));
        if (join && Code(m) == '.') {
            int digits = 0;
            for (const GlyphRecord* g = f; g != nullptr && IsDigit(Code(g)); g = g->next) {
                ++digits;
            }
            // Three or more digits after a stop make a separate number more likely, so a wide gap
            // overrules the join. With low_size 20, a gap of 3 before and 10 after passes the test
            // above (2 < 3) but is refused here, while two digits would be joined.
            if (digits >= 3 && ((gn / 3 >= gp && xh / 2 <= gn) ||
                                (gn / 3 < gp && xh / 3 <= gp && xh / 2 <= gn))) {
                join = false;
            }
        }
        if (join) {
            return join_next();
        }
        if (Code(m) == ',') {
            int before = 0;
            for (const GlyphRecord* g = prev; g != nullptr && IsAlnum(Code(g)); g = g->prev) {
                ++before;
            }
            int digits = 0;
            for (const GlyphRecord* g = f; g != nullptr && IsDigit(Code(g)); g = g->next) {
                ++digits;
            }
            // A second chance for a thousands group: at most three characters, a comma and exactly
            // three digits. Gaps of 4 and 9 fail the comma test above (6 is not below 4) but pass
            // here, since 12 > 9.
            if (before <= 3 && digits == 3 && 3 * gp > gn && xh > gp) {
                return join_next();
            }
        }
        return kJoinNone;
    }
    if (!IsLetter(Code(prev)) || !IsLetter(Code(f)) || Code(m) != '.') {
        return kJoinNone;
    }
    // The mean of the spaces around W and N serves as the line's usual word space for judging
    // initials.
    int gaps = 0;
    int sum = 0;
    if (P != nullptr) {
        sum += W->rect.left - P->rect.right;
        ++gaps;
    }
    if (N->next != nullptr) {
        sum += N->next->rect.left - N->rect.right;
        ++gaps;
    }
    // Without a gap to take the mean of, the rule of the mean gap says nothing.
    const int A = gaps > 0 ? sum / gaps : 0;
    // The word looks like an abbreviation if an earlier stop stands two places back, as in "U.S.",
    // or if it is one letter and a stop with at most two thirds of the mean space after it: 8 for
    // a mean of 12.
    const bool abbrev_before = (prev->prev != nullptr && Code(prev->prev) == '.') ||
                               (prev->prev == nullptr && gaps > 0 && 3 * gn <= 2 * A);
    if (abbrev_before && f->next != nullptr && Code(f->next) == '.') {
        return join_next();
    }
    return kJoinNone;
}

// Runs PunctuationJoin for each vote and does the bookkeeping it leaves open. c->line is switched
// to the vote's line for the counts and restored afterwards.
void PunctuationJoinsApply(PostProcContext* c) {
    for (MarkVote* v = c->votes_head; v != nullptr; v = v->next) {
        if (v->word == nullptr || v->glyph == nullptr) {
            continue;
        }
        // The second round is for a mark that just joined the previous word and now ends it: "3"
        // and "." become "3.", which can then be tried against "5".
        for (int again = 0; again < 2; ++again) {
            WordRecord* before = v->word;
            WordRecord* w = before;
            RELine* saved = c->line;
            c->line = v->line;
            const int r = PunctuationJoin(v->glyph, &w, v->line, c);
            if (r == kJoinedToPrevious || r == kJoinedNext) {
                LineCountDown(c, 1);
                WordRecord* absorbed = r == kJoinedToPrevious ? before : before->next;
                (void)absorbed;
                LastKindSet(w, r == kJoinedNext ? LastKind(w) : 0);
            } else if (r == kSplitAfterMark) {
                LineCountUp(c, 1);
                // The cut makes two new edges, and the kinds stored for the old word do not
                // describe them. A part left with one glyph also loses kind 3, because DigitsJoin
                // needs at least two.
                LastKindSet(before, 0);
                FirstKindSet(w, 0);
                if (before->glyph_count == 1 && FirstKind(before) == 3) {
                    FirstKindSet(before, 0);
                }
                if (w->glyph_count == 1 && LastKind(w) == 3) {
                    LastKindSet(w, 0);
                }
            }
            c->line = saved;
            if (r != kJoinNone) {
                // Later votes on the same word must follow it to its new record, or their marks
                // would not be found. Only the unbroken run behind v is updated, so votes on one
                // word have to be adjacent in the list.
                for (MarkVote* x = v->next; x != nullptr && x->word == before; x = x->next) {
                    x->word = w;
                }
                v->word = w;
            }
            if (!(r == kJoinedToPrevious && v->glyph->next == nullptr)) {
                break;
            }
        }
    }
}

// Turns pairs of apostrophes into double quotes. In a longer run each apostrophe pairs with its
// nearer neighbour, judged by the distance between centres.
void ApostrophePairsMerge(PostProcContext* c, WordRecord* w, REBlock* block) {
    const int cap = w->high_size;
    GlyphRecord* g = w->first_glyph;
    while (g != nullptr && g->next != nullptr) {
        GlyphRecord* prev = g;
        GlyphRecord* cur = g->next;
        if (Code(prev) != '\'' || Code(cur) != '\'') {
            g = g->next;
            continue;
        }
        const int d1 = (CentreSum(cur) - CentreSum(prev)) / 2;
        const int d2 = cur->next != nullptr && Code(cur->next) == '\''
                           ? (CentreSum(cur->next) - CentreSum(cur)) / 2
                           : kFarAway;
        GlyphRecord* joined = nullptr;
        // With a height of 30, the first pair joins at a distance below 24; a second pair that is
        // as near or nearer joins up to 18. GlyphPairJoin may still return null, and the walk then
        // moves on by one glyph.
        if (d2 > d1 && 4 * cap > 5 * d1) {
            joined = GlyphPairJoin(c, prev);
        } else if (d2 <= d1 && 3 * cap >= 5 * d2) {
            joined = GlyphPairJoin(c, cur);
            prev = cur;
        }
        if (joined == nullptr) {
            g = g->next;
            continue;
        }
        GlyphCodeSet(joined, '"');
        if (w->glyph_count > 0) {
            --w->glyph_count;
        }
        BlockMarkCount(block);
        // The joined glyph may now head the list, in which case the word's first pointer has to
        // follow it.
        if (joined->prev == nullptr) {
            w->first_glyph = joined;
        }
        g = joined;
    }
    // A word reduced to one glyph, with a close neighbour on either side, gets a new one-glyph
    // kind that replaces the old top nibble, for the join rules to act on later.
    if (w->glyph_count == 1 &&
        (w->blanks_before < 2 || (w->next != nullptr && w->next->blanks_before < 2))) {
        w->join_field = static_cast<uint16_t>((w->join_field & 0x0FFF) | kJoinOneQuote);
    }
    // The request is done; clearing the bit stops it from being acted on again.
    w->join_field = static_cast<uint16_t>(w->join_field & ~kJoinApostrophes);
}

// Applies at most one of four repairs per call and returns as soon as one has been made. After a
// cut *word is the right part. A failed cut is returned as an error, unlike in WordJoinRulesApply.
Status WordLateRules(PostProcContext* c, WordRecord** word) {
    WordRecord* W = *word;
    WordRecord* N = W->next != nullptr && W->next->first_glyph != nullptr ? W->next : nullptr;
    // 1. A suspect word with a gap inside: cut at the gap when both parts read.
    if ((W->flags & kWordSuspect) != 0 && (W->flags & kWordGap) != 0) {
        GlyphRecord* g = W->first_glyph;
        while (g != nullptr && (g->flags & kGlyphGapBefore) == 0) {
            g = g->next;
        }
        // Only the first flagged gap is tried, and only if it does not lie before the first glyph,
        // where there is nothing to cut off.
        if (g != nullptr && g->prev != nullptr && WordSplitTest(g->prev, W, c) != 0) {
            W->flags &= static_cast<uint16_t>(~kWordSuspect);
            Status st = WordSplit(g->prev, word, c);
            if (st != 0) {
                return st;
            }
            LineCountUp(c, 1);
            return 0;
        }
    }
    // 2. Two doubtful neighbours that spell one word.
    if (((W->flags & kWordSuspect) != 0 || W->glyph_count == 1) && N != nullptr &&
        N->blanks_before < 2 && (N->flags & kWordNeverJoin) == 0 &&
        ((N->flags & kWordSuspect) != 0 || N->glyph_count == 1)) {
        // A small letter followed by a capital marks the start of a new word, so such a pair is
        // not tested at all.
        const bool case_break = IsSmall(Code(WordLastGlyph(W))) && IsCapital(Code(N->first_glyph));
        if (!case_break && WordsJoinTest(W, N, c) != 0) {
            WordsMerge(W, N);
            W->flags &= static_cast<uint16_t>(~kWordSuspect);
            LastKindSet(W, 0);
            LineCountDown(c, 1);
            return 0;
        }
    }
    // 3. "of" run into the word after it.
    GlyphRecord* f = W->first_glyph;
    if ((W->flags & kWordVerified) == 0 && W->glyph_count >= 3 && f != nullptr &&
        (Code(f) == 'o' || Code(f) == 'O') && Code(f->next) == 'f' && f->next->next != nullptr) {
        GlyphRecord* third = f->next->next;
        const uint8_t t = Code(third);
        // A cut needs support from the third character: a digit, a dollar sign, a capital in a
        // suspect word, or an "a" that ends the word, as in "ofa". Otherwise words like "offer"
        // would be broken.
        const bool cut = IsDigit(t) || t == '$' ||
                         (IsCapital(t) && (W->flags & kWordSuspect) != 0) ||
                         (t == 'a' && third->next == nullptr);
        if (cut) {
            WordRecord* rest = W;
            Status st = WordSplit(f->next, &rest, c);
            if (st != 0) {
                return st;
            }
            LineCountUp(c, 1);
            uint8_t codes[kWordCodeBufferBytes];
            int n = 0;
            // At most 40 codes are copied, so the buffer must hold at least that many. If the
            // dictionary knows the right part, it is no longer suspect.
            for (GlyphRecord* g = rest->first_glyph; g != nullptr && n < 40; g = g->next) {
                codes[n++] = Code(g);
            }
            uint32_t found = 0;
            if (DictWordLookupCodes(std::span<const uint8_t>(codes, static_cast<size_t>(n)),
                                    &found) == 0 &&
                found != 0) {
                rest->flags &= static_cast<uint16_t>(~kWordSuspect);
            }
            *word = rest;
            return 0;
        }
    }
    // 4. A verified word whose marked split point stands at a wide gap.
    if ((W->flags & kWordVerified) != 0) {
        // Mean and largest of the ordinary gaps, leaving out overlaps and the doubtful points
        // themselves, so that a wide doubtful gap does not raise its own threshold.
        long sum = 0;
        int count = 0;
        int largest = 0;
        for (GlyphRecord* g = W->first_glyph; g != nullptr && g->next != nullptr; g = g->next) {
            const int gap = Gap(g, g->next);
            if ((g->next->flags & kGlyphDoubt) == 0 && gap > 0) {
                sum += gap;
                ++count;
                largest = std::max(largest, gap);
            }
        }
        // Rounded up: gaps of 2, 3, 2 and 3 give (10 + 3) / 4 = 3.
        const int M = count > 0 ? static_cast<int>((sum + count - 1) / count) : 0;
        const int cell = c->line != nullptr ? c->line->cell_width : 0;
        int index = 0;
        int start = 0;
        const int total = WordGlyphsCount(W);
        for (GlyphRecord* g = W->first_glyph; g != nullptr; g = g->next, ++index) {
            if ((g->flags & kGlyphDoubt) == 0 || g->prev == nullptr) {
                continue;
            }
            int G = Gap(g->prev, g);
            auto stem = [](uint8_t k) { return k == 'I' || k == 'i' || k == 'l'; };
            if (stem(Code(g)) || stem(Code(g->prev))) {
                // Thin letters leave more white beside them, so only half the gap is counted.
                G /= 2;
            }
            // n2 counts the glyphs from g to the end, n1 those since the last doubtful point; both
            // parts must have at least three.
            const int n2 = total - index;
            const int n1 = index - start;
            // The gap has to beat all three measures. With a mean of 3, a largest gap of 3 and a
            // cell width of 9, it must be at least 7.
            if (2 * M < G && largest + 1 < G && 2 * cell / 3 < G && n1 > 2 && n2 > 2) {
                W->flags &= static_cast<uint16_t>(~kWordVerified);
                Status st = WordSplit(g->prev, word, c);
                if (st != 0) {
                    return st;
                }
                LineCountUp(c, 1);
                return 0;
            }
            start = index;
        }
    }
    return 0;
}

// Last pass over the page, joining suspect neighbours that almost touch and together pass
// WordsJoinTest.
void SuspectWordsMerge(REPage* page, PostProcContext* c) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* line = b->first_line; line != nullptr; line = line->next) {
            RELine* saved = c->line;
            c->line = line;
            for (WordRecord* w = line->first_word; w != nullptr && w->next != nullptr;) {
                WordRecord* n = w->next;
                if ((w->flags & kWordSuspect) != 0 && (n->flags & kWordSuspect) != 0 &&
                    n->first_glyph != nullptr && w->first_glyph != nullptr &&
                    n->rect.left - w->rect.right <= kSuspectMergeGap &&
                    WordsJoinTest(w, n, c) != 0) {
                    WordsMerge(w, n);
                    // The merged word is no longer suspect, so the next round of the loop fails on
                    // the flag and moves on. A word therefore takes in one neighbour at most.
                    w->flags &= static_cast<uint16_t>(~kWordSuspect);
                    LineCountDown(c, 1);
                    continue;
                }
                w = n;
            }
            c->line = saved;
        }
    }
}

Status WordMergeRulesApply(REPage* page, PostProcContext* c) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* line = b->first_line; line != nullptr; line = line->next) {
            // Quotes are paired on the whole page first, because this can set the one-glyph kind
            // that the line pass below reads.
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                if ((w->join_field & kJoinApostrophes) != 0) {
                    ApostrophePairsMerge(c, w, b);
                }
            }
        }
    }
    PunctuationJoinsApply(c);
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* line = b->first_line; line != nullptr; line = line->next) {
            RELine* saved = c->line;
            c->line = line;
            WordRecord* prev = nullptr;
            for (WordRecord* w = line->first_word; w != nullptr;) {
                // The count from before the rules shows whether the line lost a word. Late rules
                // are skipped then, so a word just joined is not at once cut again.
                const uint16_t before = line->word_count;
                WordRecord* cur = w;
                if (w->join_field != 0) {
                    WordJoinRulesApply(&cur, prev, c);
                }
                if (line->word_count >= before) {
                    Status st = WordLateRules(c, &cur);
                    if (st != 0) {
                        // The current line is restored on the error path too. Lines already
                        // handled keep their changes.
                        c->line = saved;
                        return st;
                    }
                }
                // cur is the survivor of a join or the right part of a cut, so it is still linked
                // into the line. Stepping on from w could follow an emptied record.
                prev = cur;
                w = cur->next;
            }
            LineRespaceAfterMerges(page, line);
            c->line = saved;
        }
    }
    SuspectWordsMerge(page, c);
    return 0;
}

}  // namespace qel
