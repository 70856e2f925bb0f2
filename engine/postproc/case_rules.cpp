// The case rules of the pass: the case of letters whose capital and small
// forms look alike (by the neighbouring glyphs' tops, the heights, the
// descender, the i-dot), the clean-up of isolated wrong-case letters, the
// small-mark rules, the join marks and the carrying of case decisions over
// the recognizer's glyph groups.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/shape_tests.h"
#include "postproc/word_heights.h"

namespace qel {
namespace {

constexpr int kNeighbourScore = 64;
constexpr int kBaselineScore = 80;
// The multiplication sign and the pilcrow in the glyph code table.
constexpr uint8_t kCodeTimes = 158;
constexpr uint8_t kCodePilcrow = 244;
constexpr uint8_t kCodeSection = 245;
constexpr uint8_t kCodeHalf = 171;
constexpr uint8_t kCodeCopyright = 184;
constexpr uint8_t kCodeDegree = 248;

uint8_t CodeOf(const GlyphRecord* g) {
    return g != nullptr ? GlyphCode(g) : ' ';
}

uint8_t TopClass(uint8_t letter) {
    return kLetterTopClass[ToSmall(letter) - 'a'];
}

struct Samples {
    long sum = 0;
    int n = 0;
    void Add(int v) {
        sum += v;
        ++n;
    }
    int Mean() const { return n > 0 ? static_cast<int>((sum + n / 2) / n) : 0; }
};

// An asterisk whose bottom stands clear above the word's baseline and that
// of a letter or digit beside it (the baseline of a word of marks can be
// wrong). An asterisk set apart from the word it follows as a word of its
// own is measured on that word's last glyph and baseline. Raised and as
// tall as three quarters of that neighbour, it is no superscript letter or
// degree sign: a heavy face's blunt spokes then do.
bool RaisedAsterisk(const PostProcContext* c, const GlyphRecord* g, const WordRecord* w,
                    const WordRecord* before = nullptr) {
    if (GlyphOwnsBitmap(g) == 0) {
        return false;
    }
    const int lift = std::max(2, GlyphHeight(g) / 4);
    bool tall = false;
    auto raised_over = [g, lift, &tall](const GlyphRecord* n) {
        const bool raised = n != nullptr && GlyphOwnsBitmap(n) != 0 && IsAlnum(GlyphCode(n)) &&
                            std::strchr("gjpqyJQ", GlyphCode(n)) == nullptr &&
                            n->rect.bottom - g->rect.bottom >= lift;
        tall = tall || (raised && 4 * GlyphHeight(g) >= 3 * GlyphHeight(n));
        return raised;
    };
    const bool alone = g->prev == nullptr && g->next == nullptr;
    if (alone && before != nullptr && before->baseline_offset != 255) {
        const GlyphRecord* last = WordLastGlyph(before);
        const bool close = last != nullptr && g->rect.left >= last->rect.right &&
                           g->rect.left - last->rect.right <= GlyphWidth(g);
        return close && raised_over(last) && WordBaselineY(before) - g->rect.bottom >= lift &&
               AsteriskShapeIs(GlyphBitsOf(c, g), tall);
    }
    if (w->baseline_offset == 255) {
        return false;
    }
    const bool before_raised = raised_over(g->prev);
    const bool after_raised = raised_over(g->next);
    const bool raised =
        (before_raised || after_raised) && WordBaselineY(w) - g->rect.bottom >= lift;
    return raised && AsteriskShapeIs(GlyphBitsOf(c, g), tall);
}

// A dash of a face the database never saw read as a letter (the long dash
// of "report—long" read 's'): a flat bar, four times as long as it is thick
// at least and no thicker than a third of the x-height, lying between the
// x-height and the baseline, clear of both. No letter is drawn so.
bool FlatBarInBody(const WordWorkBuffer* b, const GlyphRecord* g, const WordRecord* w) {
    const int x = b->x_height;
    if (x == 0 || !WordBaselineKnown(w)) {
        return false;
    }
    const int base = WordBaselineY(w);
    const int h = GlyphHeight(g);
    return 4 * h <= GlyphWidth(g) && 3 * h <= x + 3 && g->rect.top >= base - x &&
           g->rect.bottom <= base - x / 6;
}

// A multiplication sign of a face the database never saw is read as an x,
// a small round letter or nothing at all. It stands alone between figures,
// clear of their baseline and below their tops, where a letter x would sit
// on the baseline.
bool RaisedTimes(const PostProcContext* c, const GlyphRecord* g, const WordRecord* w,
                 const WordRecord* before) {
    if (GlyphOwnsBitmap(g) == 0 || w->first_glyph != g || g->next != nullptr) {
        return false;
    }
    const int lift = std::max(2, GlyphHeight(g) / 8);
    int figures = 0;
    for (const GlyphRecord* n : {before != nullptr ? WordLastGlyph(before) : nullptr,
                                 w->next != nullptr ? w->next->first_glyph : nullptr}) {
        if (n == nullptr || GlyphOwnsBitmap(n) == 0 || !IsDigit(GlyphCode(n))) {
            continue;
        }
        if (n->rect.bottom - g->rect.bottom < lift || g->rect.top - n->rect.top < lift) {
            return false;
        }
        ++figures;
    }
    return figures > 0 && CrossShapeIs(GlyphBitsOf(c, g));
}

// A pilcrow of a face the database never saw is rejected or read as a
// letter with a bowl or a stem; it stands as a word of its own.
bool LonePilcrow(const PostProcContext* c, const GlyphRecord* g, const WordRecord* w) {
    return GlyphOwnsBitmap(g) != 0 && w->first_glyph == g && g->next == nullptr &&
           PilcrowShapeIs(GlyphBitsOf(c, g));
}

// A section sign of a face the database never saw is rejected or read as
// an S, a g or a bar. It stands alone before a figure, as high as the
// figure's top and down to its baseline or below.
bool FourAmongFigures(const PostProcContext* c, const GlyphRecord* g);
bool LoneEqualsSign(const PostProcContext* c, const GlyphRecord* g);

bool LoneSection(const PostProcContext* c, const GlyphRecord* g, const WordRecord* w) {
    if (GlyphOwnsBitmap(g) == 0 || w->first_glyph != g || g->next != nullptr ||
        w->next == nullptr) {
        return false;
    }
    // The figure after it may be a 4 the rules have not read yet ("§ 4(b)").
    const GlyphRecord* n = w->next->first_glyph;
    if (n == nullptr || GlyphOwnsBitmap(n) == 0 ||
        !(IsDigit(GlyphCode(n)) || FourAmongFigures(c, n))) {
        return false;
    }
    const int reach = std::max(2, GlyphHeight(g) / 10);
    return g->rect.top <= n->rect.top + reach && g->rect.bottom >= n->rect.bottom - 1 &&
           SectionShapeIs(GlyphBitsOf(c, g));
}

// An at sign of a face the database never saw is read as a round letter, an
// s after a letter, or the copyright sign. Between small letters it rises above their
// x-height and reaches down to their baseline (a typewriter's ring may stop
// a sixth of the x-height short of it) or under it, about as wide as the
// x-height is high (a monospaced face's no wider); no small letter does
// unless accented. The x-height is the lower top of the two neighbours: the
// other may be a tall letter misread as a short one. Letters that touch or
// carry an accent hold no ring of one piece (the shape test).
bool AtSignPlace(const GlyphRecord* g) {
    int base = -1;
    int x_top = -1;
    for (const GlyphRecord* n : {g->prev, g->next}) {
        if (n == nullptr || GlyphOwnsBitmap(n) == 0 || !IsSmall(GlyphCode(n)) ||
            CharBaselineKind(GlyphCode(n)) != 1) {
            continue;
        }
        base = std::max(base, static_cast<int>(n->rect.bottom));
        if (std::strchr("acemnorsuvwxz", GlyphCode(n)) != nullptr) {
            x_top = std::max(x_top, static_cast<int>(n->rect.top));
        }
    }
    if (base < 0 || x_top < 0 || base - x_top < 4) {
        return false;
    }
    const int lift = std::max(2, GlyphHeight(g) / 10);
    const int foot = std::max(1, (base - x_top) / 6);
    return g->rect.top <= x_top - lift && g->rect.bottom >= base - foot &&
           4 * (g->rect.right - g->rect.left) >= 3 * (base - x_top);
}

// A per mille sign is cut as a percent sign and the third ring beside it,
// which reads as a degree sign or a small round letter: a small glyph close
// after the percent sign, standing on its foot.
bool PerMilleRing(const GlyphRecord* g) {
    const GlyphRecord* n = g->next;
    if (n == nullptr || GlyphOwnsBitmap(g) == 0 || GlyphOwnsBitmap(n) == 0) {
        return false;
    }
    const uint8_t code = GlyphCode(n);
    if (code != kCodeReject && code != kCodeDegree && std::strchr("o0sace", code) == nullptr) {
        return false;
    }
    if (n->next != nullptr && IsAlnum(GlyphCode(n->next))) {
        return false;
    }
    const int h = GlyphHeight(g);
    const int w = g->rect.right - g->rect.left;
    return h >= 8 && 3 * GlyphHeight(n) <= 2 * h && 4 * (n->rect.top - g->rect.top) >= h &&
           n->rect.bottom >= g->rect.bottom - std::max(2, h / 8) &&
           n->rect.left - g->rect.right <= std::max(3, w / 4);
}

// A glyph read as a letter or sign where a figure may stand: it owns its
// bitmap, no letter stands beside it, and a digit beside it is of its
// height, on its baseline.
bool FigurePlace(const GlyphRecord* g) {
    if (GlyphOwnsBitmap(g) == 0) {
        return false;
    }
    for (const GlyphRecord* d : {g->prev, g->next}) {
        if (d == nullptr) {
            continue;
        }
        if (IsLetter(GlyphCode(d))) {
            return false;
        }
        if (!IsDigit(GlyphCode(d)) || GlyphOwnsBitmap(d) == 0) {
            continue;
        }
        const int dh = GlyphHeight(d);
        const int slack = std::max(2, dh / 8);
        if (std::abs(d->rect.bottom - g->rect.bottom) > slack ||
            std::abs(GlyphHeight(g) - dh) > slack) {
            return false;
        }
    }
    return true;
}

// The bracket a glyph is, or 0: it reaches under the baseline of the glyph
// beside it, and its arms point one way.
uint8_t BracketOf(const PostProcContext* c, const GlyphRecord* g) {
    if (GlyphOwnsBitmap(g) == 0 || !ReachesUnderNeighbour(g)) {
        return 0;
    }
    return BracketShapeOf(GlyphBitsOf(c, g));
}

// A vulgar half of a face the database never saw is rejected or read as a
// percent sign after the figure it follows; its 2 stands on a flat foot.
bool HalfAfterFigure(const PostProcContext* c, const GlyphRecord* g) {
    return g->prev != nullptr && IsDigit(GlyphCode(g->prev)) && GlyphOwnsBitmap(g) != 0 &&
           HalfShapeIs(GlyphBitsOf(c, g));
}

// A reject taken for a half ends a word that is a whole number of one or
// two digits and the half ("1½", "12½"): inside a longer figure it is more
// likely a digit.
bool HalfEndsSmallFigure(const GlyphRecord* g) {
    if (g->next != nullptr) {
        return false;
    }
    int digits = 0;
    for (const GlyphRecord* p = g->prev; p != nullptr; p = p->prev) {
        if (!IsDigit(GlyphCode(p))) {
            return false;
        }
        ++digits;
    }
    return digits >= 1 && digits <= 2;
}

// The first and last rows holding ink (bottom < top when none).
void InkRowSpan(const GlyphBits& bits, int* top, int* bottom) {
    *top = 0;
    while (*top < bits.h && bits.RowCount(*top) == 0) {
        ++*top;
    }
    *bottom = bits.h - 1;
    while (*bottom > *top && bits.RowCount(*bottom) == 0) {
        --*bottom;
    }
}

// Whether a bracket drawn as a slanted stroke has square arms: its first
// and last rows of ink reach at least twice as wide as a row of its middle.
bool SquareArmsAre(const GlyphBits& bits) {
    if (bits.p == nullptr || bits.h < 8) {
        return false;
    }
    int top = 0;
    int bottom = 0;
    InkRowSpan(bits, &top, &bottom);
    if (bottom - top < 7) {
        return false;
    }
    auto span = [&](int r) {
        int f = 0;
        int l = 0;
        bits.RowEdges(r, &f, &l);
        return l >= f ? l - f + 1 : 0;
    };
    const int mid = std::max(1, span((top + bottom) / 2));
    return span(top) >= std::max(3, 2 * mid) && span(bottom) >= std::max(3, 2 * mid);
}

// A face may draw its brackets as the slanted stroke of its solidus, so that
// both read '/'. Two such strokes holding a run of letters or figures with
// no third between, the second ending the word but for closing signs
// ("(740)", "4(b),", "[ok]!"), are a bracket pair: a path, a date or a
// fraction goes on after its solidus. The kind is from the shape: square
// arms make square brackets.
void SlashBracketPair(const PostProcContext* c, WordRecord* w) {
    GlyphRecord* open = w->first_glyph;
    while (open != nullptr && GlyphCode(open) != '/') {
        open = open->next;
    }
    if (open == nullptr) {
        return;
    }
    GlyphRecord* close = open->next;
    int held = 0;
    while (close != nullptr && IsAlnum(GlyphCode(close))) {
        ++held;
        close = close->next;
    }
    if (held == 0 || close == nullptr || GlyphCode(close) != '/') {
        return;
    }
    for (const GlyphRecord* g = close->next; g != nullptr; g = g->next) {
        const uint8_t code = GlyphCode(g);
        if (code == '/' || code == kCodeReject || IsAlnum(code)) {
            return;
        }
    }
    const int h = GlyphHeight(open);
    if (std::abs(GlyphHeight(close) - h) > std::max(2, h / 8)) {
        return;
    }
    const bool square = GlyphOwnsBitmap(open) != 0 && GlyphOwnsBitmap(close) != 0 &&
                        SquareArmsAre(GlyphBitsOf(c, open)) && SquareArmsAre(GlyphBitsOf(c, close));
    GlyphCodeSet(open, square ? '[' : '(');
    GlyphCodeSet(close, square ? ']' : ')');
}

// The sign or figure a rejected glyph of a face the database never saw is,
// by its shape and place; 0 when none.
uint8_t RejectReadingOf(const PostProcContext* c, const WordWorkBuffer* b, const GlyphRecord* g,
                        const WordRecord* w) {
    if (RaisedAsterisk(c, g, w, b->prev_word)) {
        return '*';
    }
    if (RaisedTimes(c, g, w, b->prev_word)) {
        return kCodeTimes;
    }
    if (LonePilcrow(c, g, w)) {
        return kCodePilcrow;
    }
    if (LoneSection(c, g, w)) {
        return kCodeSection;
    }
    if (FourAmongFigures(c, g)) {
        return '4';
    }
    if (LoneEqualsSign(c, g)) {
        return '=';
    }
    if (const uint8_t bracket = BracketOf(c, g); bracket != 0) {
        return bracket;
    }
    return HalfEndsSmallFigure(g) && HalfAfterFigure(c, g) ? kCodeHalf : 0;
}

// A glyph that opens a figure, sticks out above and below the digit after
// it, and has a hash's two bars and two stems.
bool HashBeforeFigure(const PostProcContext* c, const GlyphRecord* g) {
    const GlyphRecord* n = g->next;
    if (g->prev != nullptr || n == nullptr || !IsDigit(GlyphCode(n)) || GlyphOwnsBitmap(g) == 0 ||
        GlyphOwnsBitmap(n) == 0) {
        return false;
    }
    const int out = std::max(2, GlyphHeight(n) / 10);
    return n->rect.top - g->rect.top >= out && g->rect.bottom - n->rect.bottom >= out &&
           HashShapeIs(GlyphBitsOf(c, g));
}

// Whether the glyph opens its word and nothing but a stop follows it.
bool StandsApart(const GlyphRecord* g) {
    const GlyphRecord* n = g->next;
    return g->prev == nullptr &&
           (n == nullptr || (GlyphCode(n) != 0 && std::strchr(".,;:!?", GlyphCode(n)) != nullptr));
}

// Whether the classifier had `code` among its readings of the glyph.
bool AltsOffer(const PostProcContext* c, const GlyphRecord* g, uint8_t code) {
    const uint8_t* alts = GlyphAlts(c, g);
    const int count = alts != nullptr ? GlyphAltsCount(c, g) : 0;
    for (int i = 0; i < count; ++i) {
        if (alts[i] == code) {
            return true;
        }
    }
    return false;
}

// A question mark read as a 7 after a figure ("1?" read "17"): it ends its
// word but for closing signs, the classifier had it among its readings,
// and its image has the question mark's separate dot and hook.
bool QuestionMarkAfterFigure(const PostProcContext* c, const GlyphRecord* g) {
    if (g->prev == nullptr || !IsDigit(GlyphCode(g->prev)) || GlyphOwnsBitmap(g) == 0) {
        return false;
    }
    for (const GlyphRecord* n = g->next; n != nullptr; n = n->next) {
        if (IsAlnum(GlyphCode(n))) {
            return false;
        }
    }
    return AltsOffer(c, g, '?') &&
           QuestionMarkShapeIs(GlyphBitsOf(c, g), g->rect.right - g->rect.left);
}

// An equals sign standing as a word of its own, read as a small round letter
// (a heavy face's two thick bars take the outline of a c or an a): two
// blocks of rows parted by blank rows, each but for its edge rows a bar
// across most of the glyph's width. No letter is drawn so.
bool LoneEqualsSign(const PostProcContext* c, const GlyphRecord* g) {
    if (g->prev != nullptr || g->next != nullptr || GlyphOwnsBitmap(g) == 0) {
        return false;
    }
    const GlyphBits bits = GlyphBitsOf(c, g);
    int upper_end = 0;
    int lower_start = 0;
    if (!TwoRowBlocksOf(bits, &upper_end, &lower_start)) {
        return false;
    }
    const int width = g->rect.right - g->rect.left;
    if (width < 6 || 3 * width < 2 * GlyphHeight(g)) {
        return false;
    }
    int top = 0;
    int bottom = 0;
    InkRowSpan(bits, &top, &bottom);
    auto bar = [&](int from, int to) {  // rows [from, to] of one block
        if (to - from < 2) {
            return false;
        }
        for (int r = from + 1; r < to; ++r) {
            if (3 * bits.RowCount(r) < 2 * width) {
                return false;
            }
        }
        return true;
    };
    return bar(top, upper_end - 1) && bar(lower_start, bottom);
}

// A 4 of a face the database never saw (Caladea's, open at its top) is
// rejected or read as a, d, q, 6 or % in a figure's place ("240", "4(b)") and
// has a 4's bar and stem.
bool FourAmongFigures(const PostProcContext* c, const GlyphRecord* g) {
    return FigurePlace(g) && FourShapeIs(GlyphBitsOf(c, g));
}

// A sign read as a small letter of the x-height beside a figure ('#' of
// "#14798" read 'e' before its '#'): as tall as the digit beside it and on
// its baseline (the word's own x-height is no measure here: the glyph is
// its only small letter), it is the first sign among its readings. 0 when
// the glyph is no such sign.
uint8_t SignOfTallSmallLetter(const PostProcContext* c, const GlyphRecord* g) {
    const uint8_t code = GlyphCode(g);
    if (!IsSmall(code) || (LetterHeightClass(c, code) & kHeightX) == 0 || !FigurePlace(g)) {
        return 0;
    }
    const bool digit_beside = (g->prev != nullptr && IsDigit(GlyphCode(g->prev))) ||
                              (g->next != nullptr && IsDigit(GlyphCode(g->next)));
    if (!digit_beside) {
        return 0;
    }
    const uint8_t* alts = GlyphAlts(c, g);
    for (int i = 0; alts != nullptr && i < GlyphAltsCount(c, g); ++i) {
        const uint8_t a = alts[i];
        if (a > ' ' && a < 127 && !IsAlnum(a)) {
            return a;
        }
    }
    return 0;
}

// A 3 of a face the database never saw (Caladea's, with a curled top) is
// read as an S in a figure's place ("= 3", "3/4"); a 3 standing alone
// follows a figure or a sign of arithmetic. An S has its spine where a 3 is
// open.
bool ThreeAmongFigures(const PostProcContext* c, const GlyphRecord* g, const WordWorkBuffer* b) {
    if (!FigurePlace(g)) {
        return false;
    }
    if (g->prev == nullptr && g->next == nullptr) {
        const GlyphRecord* before = b->prev_word != nullptr ? WordLastGlyph(b->prev_word) : nullptr;
        const uint8_t p = before != nullptr ? GlyphCode(before) : 0;
        if (!IsDigit(p) && p != '=' && p != '+' && p != kCodeTimes) {
            return false;
        }
    }
    return ThreeShapeIs(GlyphBitsOf(c, g));
}

// A semicolon of a face the database never saw, closing a figure, reads as
// a 4, a g or a j: two pieces, a dot low beside the figure's top and a comma
// that starts near the figure's baseline and hangs under it.
bool SemicolonAfterFigure(const PostProcContext* c, const GlyphRecord* g) {
    const GlyphRecord* d = g->prev;
    if (d == nullptr || !IsDigit(GlyphCode(d)) || GlyphOwnsBitmap(d) == 0 ||
        GlyphOwnsBitmap(g) == 0 || (g->next != nullptr && IsAlnum(GlyphCode(g->next)))) {
        return false;
    }
    int upper_end = 0;
    int lower_start = 0;
    if (!TwoRowBlocksOf(GlyphBitsOf(c, g), &upper_end, &lower_start)) {
        return false;
    }
    const int dh = GlyphHeight(d);
    const int base = d->rect.bottom;
    const int comma_top = g->rect.top + lower_start;
    return dh >= 8 && 3 * upper_end <= dh && 4 * (g->rect.top - d->rect.top) >= dh &&
           3 * (base - comma_top) <= dh && comma_top <= base + 1 &&
           g->rect.bottom >= base + std::max(2, dh / 10);
}

int BaselineFromNeighbours(const WordWorkBuffer* b, const GlyphRecord* g, const WordRecord* w) {
    const GlyphRecord* after = g->next;
    const GlyphRecord* before = g->prev;
    Samples base;
    Samples desc;
    for (int i = 0; i < 6 && base.n + desc.n < 2; ++i) {
        const GlyphRecord* x = nullptr;
        if (i % 2 == 0) {
            x = after;
            after = after != nullptr ? after->next : nullptr;
        } else {
            x = before;
            before = before != nullptr ? before->prev : nullptr;
        }
        if (x == nullptr || GlyphOwnsBitmap(x) == 0 || x->score >= kBaselineScore ||
            !IsLetter(GlyphCode(x))) {
            continue;
        }
        const int kind = CharBaselineKind(GlyphCode(x));
        if (kind == 1) {
            base.Add(x->rect.bottom);
        } else if (kind == -1) {
            desc.Add(x->rect.bottom);
        }
    }
    if (base.n >= 2) {
        return base.Mean();
    }
    if (base.n == 1 && desc.n == 1 &&
        base.Mean() <= desc.Mean() - b->cap_height / 5) {
        return base.Mean();
    }
    return WordBaselineY(w);
}

// Case of a letter whose capital and small forms differ only in size, from
// the neighbouring glyphs' tops.
int CaseFromLines(const WordWorkBuffer* b, const GlyphRecord* g) {
    const int A = b->cap_height;
    int k = (A + 2) / 5;
    k = k == 0 ? 4 : k;
    const int top = g->rect.top;
    Samples xs;
    Samples cs;
    int n = 0;
    for (const GlyphRecord* p = g->prev; p != nullptr && n < 3; p = p->prev) {
        if (GlyphOwnsBitmap(p) == 0 || p->score >= kNeighbourScore) {
            continue;
        }
        ++n;
        const uint8_t code = GlyphCode(p);
        if (IsSmall(code)) {
            const uint8_t tc = TopClass(code);
            if ((tc & 1) != 0) {
                xs.Add(p->rect.top);
            } else if ((tc & 4) != 0) {
                cs.Add(p->rect.top);
            } else if (p->rect.top + k <= top) {
                xs.Add(top);
            }
        } else if (IsCapital(code)) {
            cs.Add(p->rect.top);
        }
    }
    n = 0;
    for (const GlyphRecord* q = g->next; q != nullptr && n < 3; q = q->next) {
        if (GlyphOwnsBitmap(q) == 0 || q->score >= kNeighbourScore) {
            continue;
        }
        ++n;
        const uint8_t code = GlyphCode(q);
        if (!IsLetter(code)) {
            continue;
        }
        const uint8_t tc = TopClass(code);
        if ((tc & 1) != 0 && (tc & 2) == 0) {
            if (q->rect.top >= top + k) {
                xs.Add(q->rect.top);
            } else if (q->rect.top + k <= top) {
                cs.Add(q->rect.top);
            } else if (2 * std::abs(q->rect.top - top) < k && g->rect.bottom + k < q->rect.bottom) {
                xs.Add(q->rect.top);
            }
        } else if (IsSmall(code) && (tc & 2) != 0) {
            xs.Add(q->rect.top);
        } else if (IsSmall(code) && (tc & 4) != 0) {
            cs.Add(q->rect.top);
        } else if (IsSmall(code) && q->rect.top + k <= top) {
            xs.Add(top);
        } else if (IsCapital(code) && (tc & 8) != 0) {
            cs.Add(q->rect.top);
        }
    }
    const int X = xs.Mean();
    const int C = cs.Mean();
    if (xs.n > 0 && cs.n > 0) {
        if (C + A / 5 <= X) {
            const int m = (X - C + 1) / 3;
            if (top - C <= m) {
                return 1;
            }
            return X - top > m ? 0 : -1;
        }
        if (xs.n <= 2 * cs.n && cs.n <= 2 * xs.n) {
            return 0;
        }
    }
    const int u = std::max(1, (A + 7) / 15);
    if (xs.n > 0 && xs.n > 2 * cs.n) {
        if (X - top <= u) {
            return -1;
        }
        return X - top >= 3 * u ? 1 : 0;
    }
    if (cs.n > 0) {
        if (top - C <= u) {
            return 1;
        }
        return top - C < 3 * u ? 0 : -1;
    }
    return 0;
}

void ToCase(GlyphRecord* g, bool capital) {
    const uint8_t code = GlyphCode(g);
    GlyphCodeSet(g, capital ? ToCapital(code) : ToSmall(code));
}

// Small marks: the reading, doubled apostrophes, leading apostrophes, long
// hyphens cut in two and a "-x-" asterisk.
void MarkRulesApply(WordWorkBuffer* b, PostProcContext* c, GlyphRecord** gp, WordRecord* w) {
    GlyphRecord* g = *gp;
    const uint8_t m = MarkClassify(g, b, c);
    GlyphCodeSet(g, m);
    const int A = b->cap_height;
    const int B = b->x_height;
    const bool first = g == w->first_glyph && b->prev_word != nullptr && w->blanks_before <= 1;
    const bool last = g->next == nullptr && w->next != nullptr && w->next->blanks_before <= 1;
    if (m == '\'' && g->prev != nullptr && GlyphCode(g->prev) == '\'') {
        w->join_field |= kJoinApostrophes;
    }
    if (m == '\'' && first && g->next != nullptr && IsLetter(GlyphCode(g->next))) {
        w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinFirstMask) | 7);
    }
    const int width = GlyphWidth(g);
    if ((m == '-' && width >= A && A > 0) || (m == '_' && width >= 2 * B && B > 0)) {
        GlyphRecord* copy = GlyphCopyAfter(c, g);
        if (copy != nullptr) {
            g->flags |= kGlyphCut;
            ++w->glyph_count;
        }
    }
    if (m == '-' && width < B && g->next == nullptr && w->glyph_count == 3) {
        GlyphRecord* x = g->prev;
        GlyphRecord* h0 = x != nullptr ? x->prev : nullptr;
        const bool shape = h0 != nullptr && GlyphCode(h0) == '-' &&
                           (GlyphCode(x) == 'x' || GlyphCode(x) == 'X');
        const bool overlap = shape && x->rect.left < h0->rect.right && g->rect.left < x->rect.right;
        if (overlap && (w->rect.right - w->rect.left) * 5 <= 6 * A &&
            w->rect.bottom - w->rect.top <= A) {
            GlyphRecord* star = GlyphsMergeNew(c, h0, g);
            if (star != nullptr) {
                GlyphCodeSet(star, '*');
                w->first_glyph = star;
                w->glyph_count = 1;
                *gp = star;
                return;
            }
        }
    }
    if (GlyphCode(g) == '-') {
        if (first) {
            w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinFirstMask) | 8);
        }
        if (last) {
            w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinLastMask) | (6 << 4));
        }
    }
}

DigitMetrics* DigitMetricsFor(PostProcContext* c, uint16_t font, uint8_t size) {
    DigitMetrics* f = c->digit_metrics;
    while (f != nullptr && f->font != font) {
        f = f->next_font;
    }
    DigitMetrics* s = f;
    while (s != nullptr && s->size != size) {
        s = s->next_size;
    }
    if (s != nullptr) {
        return s;
    }
    if (MemHeapAllocRecord(c->heap, &s) != 0) {
        return nullptr;
    }
    s->font = font;
    s->size = size;
    if (f == nullptr) {
        s->next_font = c->digit_metrics;
        c->digit_metrics = s;
    } else {
        s->next_size = f->next_size;
        f->next_size = s;
    }
    return s;
}

}  // namespace

bool AtSignGlyphIs(const PostProcContext* c, const GlyphRecord* g) {
    return GlyphOwnsBitmap(g) != 0 && AtSignPlace(g) && AtShapeIs(GlyphBitsOf(c, g));
}

int CaseByNeighbourLines(const WordWorkBuffer* b, const PostProcContext* c, const GlyphRecord* g,
                         const WordRecord* w) {
    (void)c;
    (void)w;
    return CaseFromLines(b, g);
}

int TopSpeckRows(const PostProcContext* c, const GlyphRecord* g) {
    const GlyphBits bits = GlyphBitsOf(c, g);
    if (bits.p == nullptr) {
        return 0;
    }
    int total = 0;
    for (int y = 0; y < bits.h; ++y) {
        total += bits.RowCount(y);
    }
    int y = 0;
    while (y < bits.h && bits.RowCount(y) == 0) {
        ++y;
    }
    int run_ink = 0;
    while (y < bits.h && bits.RowCount(y) != 0) {
        run_ink += bits.RowCount(y);
        ++y;
    }
    const int blank_from = y;
    while (y < bits.h && bits.RowCount(y) == 0) {
        ++y;
    }
    if (y == blank_from || y >= bits.h || 12 * run_ink >= total) {
        return 0;
    }
    return y;
}

namespace {

// Rows [top, bottom) of the page stand where a quote does: the top clearly
// above the x-height line, the bottom above the middle of the x-height.
bool QuoteRows(const WordWorkBuffer* b, const WordRecord* w, int top, int bottom) {
    const int X = b->x_height;
    if (X <= 0 || w->baseline_offset == 255) {
        return false;
    }
    const int base = WordBaselineY(w);
    const int rise = std::max(1, (b->cap_height - X) / 3);
    return top <= base - X - rise && bottom <= base - X / 2;
}

// A letter that starts its word, stands beside a mark or beside another
// raised glyph (the other stroke of a quote): where a quote stands.
bool AtQuotePlace(const WordWorkBuffer* b, const WordRecord* w, const GlyphRecord* g) {
    if (g->prev == nullptr || !IsAlnum(GlyphCode(g->prev)) ||
        (g->next != nullptr && !IsAlnum(GlyphCode(g->next)))) {
        return true;
    }
    for (const GlyphRecord* n : {g->prev, g->next}) {
        if (n != nullptr && QuoteRows(b, w, n->rect.top, n->rect.bottom)) {
            return true;
        }
    }
    return false;
}

// A raised glyph of one or two solid blots: the quote it is (' or "), else 0.
uint8_t RaisedQuoteOf(const PostProcContext* c, const GlyphRecord* g, const WordWorkBuffer* b,
                      const WordRecord* w) {
    if (!QuoteRows(b, w, g->rect.top, g->rect.bottom)) {
        return 0;
    }
    const GlyphBits bits = GlyphBitsOf(c, g);
    switch (QuoteBlotsOf(bits, 0, bits.h)) {
        case 1:
            return '\'';
        case 2:
            return '"';
        default:
            return 0;
    }
}

void RowsKeep(GlyphRecord* g, int top, int from, int to) {
    if (g->bitmap != nullptr) {
        g->bitmap += from * g->bytes_per_row;
    }
    g->rect.top = static_cast<int16_t>(top + from);
    g->rect.bottom = static_cast<int16_t>(top + to);
}

// A quote and the comma under it cut as one glyph: split into the two, the
// comma first when it stands left of the quote. *gp becomes the second.
bool QuoteCommaSplit(WordWorkBuffer* b, PostProcContext* c, GlyphRecord** gp, WordRecord* w) {
    GlyphRecord* g = *gp;
    const GlyphBits bits = GlyphBitsOf(c, g);
    int upper_end = 0;
    int lower_start = 0;
    if (!TwoRowBlocksOf(bits, &upper_end, &lower_start)) {
        return false;
    }
    const int top = g->rect.top;
    const int base = WordBaselineY(w);
    const int X = b->x_height;
    const int lower_top = top + lower_start;
    // The comma hangs under the baseline, well apart from the quote.
    if (!QuoteRows(b, w, top, top + upper_end) || lower_top < base - X / 2 ||
        g->rect.bottom <= base || g->rect.bottom - lower_top > X ||
        4 * (lower_start - upper_end) < X) {
        return false;
    }
    const int quote = QuoteBlotsOf(bits, 0, upper_end);
    if (quote == 0 || QuoteBlotsOf(bits, lower_start, bits.h) != 1) {
        return false;
    }
    int qf = 0;
    int ql = 0;
    int cf = 0;
    int cl = 0;
    bits.InkColumns(0, upper_end, &qf, &ql);
    bits.InkColumns(lower_start, bits.h, &cf, &cl);
    const bool comma_first = cf + cl < 2 * qf;
    const int h = bits.h;
    GlyphRecord* fresh = GlyphCopyAfter(c, g);
    if (fresh == nullptr) {
        return false;
    }
    ++w->glyph_count;
    GlyphRecord* q = comma_first ? fresh : g;
    GlyphRecord* comma = comma_first ? g : fresh;
    RowsKeep(q, top, 0, upper_end);
    RowsKeep(comma, top, lower_start, h);
    GlyphCodeSet(q, quote == 2 ? '"' : '\'');
    GlyphCodeSet(comma, ',');
    if (quote == 1 && q->prev != nullptr && GlyphCode(q->prev) == '\'') {
        w->join_field |= kJoinApostrophes;
    }
    *gp = fresh;
    return true;
}

// Quotes of a face the database never saw: a raised quote read as a letter,
// a ring or a reject, and a quote cut together with the comma under it.
// True when the glyph was read as a mark (*gp the last glyph it became).
bool UnseenMarkRules(WordWorkBuffer* b, PostProcContext* c, GlyphRecord** gp, WordRecord* w) {
    GlyphRecord* g = *gp;
    const uint8_t code = GlyphCode(g);
    if (GlyphOwnsBitmap(g) == 0) {
        return false;
    }
    if (code != kCodeReject && code != 176 && code != 248 && !IsLetter(code)) {
        return false;
    }
    const bool placed = code == kCodeReject || AtQuotePlace(b, w, g);
    const uint8_t quote = placed ? RaisedQuoteOf(c, g, b, w) : 0;
    if (quote != 0) {
        GlyphCodeSet(g, quote);
        MarkRulesApply(b, c, gp, w);
        return true;
    }
    const bool ends = g->next == nullptr || !IsAlnum(GlyphCode(g->next));
    return ends && QuoteCommaSplit(b, c, gp, w);
}

// The accented letters of the glyph code table: base letter and accent.
struct AccentedLetter {
    uint8_t code;
    char base;
    AccentMark mark;
};
constexpr AccentedLetter kAccentedLetters[] = {
    {130, 'e', kAccentAcute},      {160, 'a', kAccentAcute},      {161, 'i', kAccentAcute},
    {162, 'o', kAccentAcute},      {163, 'u', kAccentAcute},      {236, 'y', kAccentAcute},
    {144, 'E', kAccentAcute},      {181, 'A', kAccentAcute},      {214, 'I', kAccentAcute},
    {224, 'O', kAccentAcute},      {233, 'U', kAccentAcute},      {237, 'Y', kAccentAcute},
    {133, 'a', kAccentGrave},      {138, 'e', kAccentGrave},      {141, 'i', kAccentGrave},
    {149, 'o', kAccentGrave},      {151, 'u', kAccentGrave},      {183, 'A', kAccentGrave},
    {212, 'E', kAccentGrave},      {222, 'I', kAccentGrave},      {227, 'O', kAccentGrave},
    {235, 'U', kAccentGrave},      {131, 'a', kAccentCircumflex}, {136, 'e', kAccentCircumflex},
    {140, 'i', kAccentCircumflex}, {147, 'o', kAccentCircumflex}, {150, 'u', kAccentCircumflex},
    {182, 'A', kAccentCircumflex}, {210, 'E', kAccentCircumflex}, {215, 'I', kAccentCircumflex},
    {226, 'O', kAccentCircumflex}, {234, 'U', kAccentCircumflex}, {132, 'a', kAccentDiaeresis},
    {137, 'e', kAccentDiaeresis},  {139, 'i', kAccentDiaeresis},  {148, 'o', kAccentDiaeresis},
    {129, 'u', kAccentDiaeresis},  {152, 'y', kAccentDiaeresis},  {142, 'A', kAccentDiaeresis},
    {211, 'E', kAccentDiaeresis},  {216, 'I', kAccentDiaeresis},  {153, 'O', kAccentDiaeresis},
    {154, 'U', kAccentDiaeresis},  {164, 'n', kAccentTilde},      {198, 'a', kAccentTilde},
    {228, 'o', kAccentTilde},      {165, 'N', kAccentTilde},      {199, 'A', kAccentTilde},
    {229, 'O', kAccentTilde},      {134, 'a', kAccentRing},       {143, 'A', kAccentRing},
};

const AccentedLetter* AccentedLetterOf(uint8_t code) {
    for (const AccentedLetter& a : kAccentedLetters) {
        if (a.code == code) {
            return &a;
        }
    }
    return nullptr;
}

uint8_t AccentedCodeOf(char base, AccentMark mark) {
    for (const AccentedLetter& a : kAccentedLetters) {
        if (a.base == base && a.mark == mark) {
            return a.code;
        }
    }
    return 0;
}

// Whether the accent drawn in rows [0, upper_end) of the glyph, read as the
// plain letter `base`, is a stroke (an acute, a grave or a circumflex) at
// least two rows high that stands over the body below lower_start: its
// inked columns inside the body's, the body's top on the word's line for
// that letter (the x-height line for a small letter, the capitals' for a
// capital, within a fifth of that height, at least 2 pixels) and the
// stroke wholly above it. The top of a letter that came apart inside its
// body (the arch of an 'a' over its bowl) stands below that line.
bool StrokeOverBody(const GlyphBits& bits, const GlyphRecord* g, char base, AccentMark drawn,
                    int upper_end, int lower_start, const WordWorkBuffer* b, const WordRecord* w) {
    if ((drawn != kAccentAcute && drawn != kAccentGrave && drawn != kAccentCircumflex) ||
        b == nullptr || !WordBaselineKnown(w)) {
        return false;
    }
    const int height = IsCapital(static_cast<uint8_t>(base)) ? b->cap_height : b->x_height;
    if (height <= 0) {
        return false;
    }
    const int line = WordBaselineY(w) - height;
    const int body_top = g->rect.top + lower_start;
    if (std::abs(body_top - line) > std::max(2, height / 5) || g->rect.top + upper_end > line) {
        return false;
    }
    int mark_left = 0;
    int mark_right = 0;
    int body_left = 0;
    int body_right = 0;
    int mark_rows = 0;
    for (int r = 0; r < upper_end; ++r) {
        mark_rows += bits.RowCount(r) > 0 ? 1 : 0;
    }
    return mark_rows >= 2 && bits.InkColumns(0, upper_end, &mark_left, &mark_right) &&
           bits.InkColumns(lower_start, bits.h, &body_left, &body_right) &&
           mark_left >= body_left && mark_right <= body_right;
}

}  // namespace

// An accented letter of a face the database never saw can carry the wrong
// accent: the accent drawn above the letter's body decides. The letter's
// alternates are tried first (a u with a diaeresis read as an n with a
// tilde), then the same letter with the accent drawn.
uint8_t AccentRead(const PostProcContext* c, const GlyphRecord* g, const WordWorkBuffer* b,
                   const WordRecord* w) {
    const uint8_t code = GlyphCode(g);
    const AccentedLetter* read = AccentedLetterOf(code);
    // A plain letter read on a drawing that holds an accent takes an
    // accented alternate of it (an e acute read as e). An i holds its dot:
    // only two dots side by side are an accent over it.
    bool plain = false;
    for (const AccentedLetter& a : kAccentedLetters) {
        plain = plain || (read == nullptr && a.base == static_cast<char>(code));
    }
    if ((read == nullptr && !plain) || GlyphOwnsBitmap(g) == 0) {
        return 0;
    }
    const GlyphBits bits = GlyphBitsOf(c, g);
    int upper_end = 0;
    int lower_start = 0;
    if (!TwoRowBlocksOf(bits, &upper_end, &lower_start) || upper_end >= lower_start) {
        return 0;
    }
    // The accent stands above a body at least as high as itself.
    if (upper_end > bits.h - lower_start) {
        return 0;
    }
    const AccentMark drawn = AccentMarkOf(bits, 0, upper_end);
    if (drawn == kAccentNone || (read != nullptr && drawn == read->mark) ||
        (code == 'i' && drawn != kAccentDiaeresis)) {
        return 0;
    }
    const uint8_t* alts = GlyphAlts(c, g);
    const int n = GlyphAltsCount(c, g);
    for (int k = 0; k < n; ++k) {
        const AccentedLetter* alt = AccentedLetterOf(alts[k]);
        if (alt != nullptr && alt->mark == drawn) {
            return alt->code;
        }
    }
    if (read != nullptr) {
        return AccentedCodeOf(read->base, drawn);
    }
    if (code == 'i') {
        return 0;
    }
    // Light print thins an accent and the letter's hairlines alike, and the
    // fonts may then not see the accented letter at all. A stroke drawn
    // over the body (no blots: specks of noise may pair so) is accent
    // enough when it stands over the body where an accent stands.
    return StrokeOverBody(bits, g, static_cast<char>(code), drawn, upper_end, lower_start, b, w)
               ? AccentedCodeOf(static_cast<char>(code), drawn)
               : 0;
}

namespace {

bool IsSmallILetter(uint8_t code) {
    return code == 'i' || code == 139 || code == 140 || code == 141 || code == 161;
}

// A round dot cut off as a mark of its own: a period, an apostrophe or a
// grave, no taller than a little over its width.
bool IsDotPiece(const GlyphRecord* g) {
    const uint8_t code = g != nullptr ? GlyphCode(g) : 0;
    return (code == '\'' || code == '.' || code == '`') && GlyphOwnsBitmap(g) != 0 &&
           GlyphHeight(g) >= 2 && GlyphHeight(g) <= GlyphWidth(g) + 2;
}

// The dot piece stands on the same rows as the other dot.
bool SameDotRows(const GlyphRecord* piece, int top, int height) {
    return std::abs(piece->rect.top - top) <= 2 && std::abs(GlyphHeight(piece) - height) <= 2;
}

// The piece touches the i's box on its left (side -1) or right (side 1).
bool TouchesSide(const GlyphRecord* piece, const GlyphRecord* i, int side) {
    return side < 0 ? piece->rect.right + 2 >= i->rect.left && piece->rect.left < i->rect.left
                    : piece->rect.left <= i->rect.right + 2 && piece->rect.right > i->rect.right;
}

// The rows of the dot an i's own drawing holds above its stem: *top and
// *height in page rows; false when the drawing has no such dot.
bool OwnDotRows(const PostProcContext* c, const GlyphRecord* i, int* top, int* height) {
    int upper_end = 0;
    int lower_start = 0;
    if (!TwoRowBlocksOf(GlyphBitsOf(c, i), &upper_end, &lower_start)) {
        return false;
    }
    *top = i->rect.top;
    *height = upper_end;
    return upper_end <= lower_start;
}

}  // namespace

// The two dots of an i's diaeresis stand wider than its stem in some faces:
// one or both are cut off as marks of their own (an apostrophe or a period
// beside an i or an i with one dot, "na'íve", "na'i've"). Dot pieces that
// touch the i's box on the dots' rows join the i into one i with a
// diaeresis. *gp becomes the joined glyph.
bool DiaeresisPiecesJoin(PostProcContext* c, GlyphRecord** gp, WordRecord* w) {
    GlyphRecord* g = *gp;
    GlyphRecord* first = nullptr;  // the run to join, first..last
    GlyphRecord* last = nullptr;
    if (IsDotPiece(g) && g->next != nullptr && IsSmallILetter(GlyphCode(g->next)) &&
        GlyphOwnsBitmap(g->next) != 0 && TouchesSide(g, g->next, -1)) {
        GlyphRecord* i = g->next;
        int top = 0;
        int height = 0;
        if (OwnDotRows(c, i, &top, &height)) {
            // Piece, then the i holding the other dot.
            if (SameDotRows(g, top, height)) {
                first = g;
                last = i;
            }
        } else if (GlyphCode(i) == 'i' && IsDotPiece(i->next) && TouchesSide(i->next, i, 1) &&
                   SameDotRows(i->next, g->rect.top, GlyphHeight(g))) {
            // Both dots cut off, over a dotless stem just under them.
            const int gap = i->rect.top - g->rect.bottom;
            if (gap >= 0 && gap <= std::max(3, 2 * GlyphHeight(g))) {
                first = g;
                last = i->next;
            }
        }
    } else if (IsSmallILetter(GlyphCode(g)) && GlyphOwnsBitmap(g) != 0 && IsDotPiece(g->next) &&
               TouchesSide(g->next, g, 1)) {
        // The i holding one dot, then the piece.
        int top = 0;
        int height = 0;
        if (OwnDotRows(c, g, &top, &height) && SameDotRows(g->next, top, height)) {
            first = g;
            last = g->next;
        }
    }
    if (first == nullptr) {
        return false;
    }
    const uint8_t score = (first == g && IsSmallILetter(GlyphCode(g))) ? g->score : g->next->score;
    GlyphRecord* joined = first;
    bool done = false;
    while (!done) {
        done = joined->next == last;
        GlyphRecord* fresh = WordGlyphPairJoin(c, w, joined);
        if (fresh == nullptr) {
            if (joined == first) {
                return false;
            }
            break;  // no record for the last piece: the dot joined so far stays
        }
        joined = fresh;
    }
    GlyphCodeSet(joined, 139);
    joined->score = score;
    *gp = joined;
    return true;
}

void GlyphCaseRulesApply(WordWorkBuffer* b, PostProcContext* c, GlyphRecord** gp,
                         WordRecord* w) {
    if (UnseenMarkRules(b, c, gp, w)) {
        return;
    }
    if (DiaeresisPiecesJoin(c, gp, w)) {
        return;
    }
    GlyphRecord* g = *gp;
    const uint8_t code = GlyphCode(g);
    if (IsLetter(code) && FlatBarInBody(b, g, w)) {
        GlyphCodeSet(g, '-');
        return;
    }
    if (const uint8_t accented = AccentRead(c, g, b, w); accented != 0) {
        GlyphCodeSet(g, accented);
        return;
    }
    // The character table cannot write a per mille sign: its two pieces
    // become one glyph shown as illegible, not a percent and a degree sign.
    if (code == '%' && PerMilleRing(g)) {
        GlyphRecord* joined = WordGlyphPairJoin(c, w, g);
        if (joined != nullptr) {
            GlyphCodeSet(joined, kCodeReject);
            joined->score = 255;
            *gp = joined;
            return;
        }
    }
    if ((code == kCodeReject || (code != 0 && std::strchr("adq6A%", code) != nullptr)) &&
        FourAmongFigures(c, g)) {
        GlyphCodeSet(g, '4');
        return;
    }
    if (code == 'S' && ThreeAmongFigures(c, g, b)) {
        GlyphCodeSet(g, '3');
        return;
    }
    if (const uint8_t sign = SignOfTallSmallLetter(c, g); sign != 0) {
        GlyphCodeSet(g, sign);
        return;
    }
    if (IsLetter(code) && LoneEqualsSign(c, g)) {
        GlyphCodeSet(g, '=');
        return;
    }
    // A hash read as an 8 before figures: it reaches above their tops and
    // under their baseline, where an 8 stands level with them.
    if (code == '8' && HashBeforeFigure(c, g)) {
        GlyphCodeSet(g, '#');
        return;
    }
    // An 8 has no straight stem: a B read so beside figures ("B-220").
    if (code == '8' && GlyphOwnsBitmap(g) != 0 && LeftStemShapeIs(GlyphBitsOf(c, g))) {
        GlyphCodeSet(g, 'B');
        return;
    }
    if (code == '7' && QuestionMarkAfterFigure(c, g)) {
        GlyphCodeSet(g, '?');
        return;
    }
    if (code != 0 && std::strchr("4gj9i", code) != nullptr && SemicolonAfterFigure(c, g)) {
        GlyphCodeSet(g, ';');
        return;
    }
    // A semicolon whose tail printed thin reads as a colon (and its two
    // pieces pass for a colon's dots below): its comma stands taller than
    // its dot.
    if ((code == ':' || code == ';') && GlyphOwnsBitmap(g) != 0 &&
        SemicolonShapeIs(GlyphBitsOf(c, g))) {
        GlyphCodeSet(g, ';');
        return;
    }
    // A face the recognition database never saw can have its colon read as
    // a dotted letter, or after a figure as a d; two stacked round dots are
    // no i, j, r, l or d.
    const bool after_figure = g->prev != nullptr && IsDigit(GlyphCode(g->prev));
    if (code != 0 && (std::strchr("ijlrI1!;|", code) != nullptr || (code == 'd' && after_figure)) &&
        GlyphOwnsBitmap(g) != 0 && ColonShapeIs(GlyphBitsOf(c, g))) {
        GlyphCodeSet(g, ':');
        return;
    }
    // A bracket of a face the database never saw is read as the bar-like
    // letter nearest to it (or rejected, in the walk); unlike those it
    // reaches under the baseline of the glyph beside it, and its arms point
    // one way.
    if (code != 0 && std::strchr("lIi1|", code) != nullptr) {
        if (const uint8_t bracket = BracketOf(c, g); bracket != 0) {
            GlyphCodeSet(g, bracket);
            return;
        }
    }
    // An angle bracket of a face the database never saw is read as the
    // parenthesis or brace that opens or closes the same way; its sides are
    // straight strokes meeting at a point.
    if (code != 0 && std::strchr("(){}", code) != nullptr && GlyphOwnsBitmap(g) != 0) {
        const uint8_t angle = AngleShapeOf(GlyphBitsOf(c, g));
        if (angle != 0 && (angle == '<') == (code == '(' || code == '{')) {
            GlyphCodeSet(g, angle);
            return;
        }
    }
    // An asterisk of a face the database never saw is read as a small
    // letter or a ring; it stands well clear of the baseline.
    if (code != 0 && (std::strchr("aceno", code) != nullptr || code == 176 || code == 248) &&
        RaisedAsterisk(c, g, w)) {
        GlyphCodeSet(g, '*');
        return;
    }
    if (code != 0 && std::strchr("xXsSceo", code) != nullptr &&
        RaisedTimes(c, g, w, b->prev_word)) {
        GlyphCodeSet(g, kCodeTimes);
        return;
    }
    if (code != 0 && std::strchr("IlgqEPa9", code) != nullptr && LonePilcrow(c, g, w)) {
        GlyphCodeSet(g, kCodePilcrow);
        return;
    }
    if (code != 0 && std::strchr("SsgIl1|$58", code) != nullptr && LoneSection(c, g, w)) {
        GlyphCodeSet(g, kCodeSection);
        return;
    }
    // Read as an s, it follows a letter: a word's first letter S, broken,
    // may cross its middle four times.
    const bool at_reading =
        code != 0 && (std::strchr("eoOQ0GC", code) != nullptr || code == kCodeCopyright ||
                      (std::strchr("Ss", code) != nullptr && g->prev != nullptr &&
                       IsLetter(GlyphCode(g->prev))));
    if (at_reading && AtSignGlyphIs(c, g)) {
        GlyphCodeSet(g, '@');
        return;
    }
    // A copyright sign read as the ring it is drawn with: a word of its own
    // whose ring holds a letter.
    if (code != 0 && std::strchr("oOQ0", code) != nullptr && GlyphOwnsBitmap(g) != 0 &&
        w->first_glyph == g && g->next == nullptr && AtShapeIs(GlyphBitsOf(c, g))) {
        GlyphCodeSet(g, kCodeCopyright);
        return;
    }
    if ((code == '%' || code == '&' || code == 'b' || code == '@') && HalfAfterFigure(c, g)) {
        GlyphCodeSet(g, kCodeHalf);
        return;
    }
    // The grave accent of a face the database never saw is read as the
    // apostrophe beside it in the code table; their strokes lean apart. A
    // steep one is taken only opening its word with at most a stop after
    // it: a monospaced face's opening quote leans the same way, and a
    // broken comma or closing quote may lean too. A short grave may be read
    // as a comma first (its readings as the three strokes tie); standing
    // where a quote stands, it is no comma.
    const bool raised_comma = code == ',' && QuoteRows(b, w, g->rect.top, g->rect.bottom);
    if ((code == '\'' || code == '`' || raised_comma) && GlyphOwnsBitmap(g) != 0 &&
        GraveShapeIs(GlyphBitsOf(c, g), AltsOffer(c, g, '`') && StandsApart(g))) {
        GlyphCodeSet(g, '`');
        return;
    }
    const bool font_ok = c->confusion_levels[0] < 128 &&
                         (w->flags & (kWordNoHeights | kWordNoHeights2)) == 0;
    if (!IsLetter(code) || !font_ok) {
        if (GlyphOwnsBitmap(g) != 0 && MarkIs(code, c, g)) {
            MarkRulesApply(b, c, gp, w);
        }
        return;
    }
    const uint8_t kind = LetterCaseKind(c, code);
    if (kind == kCaseByCode) {
        return;
    }
    const uint8_t p = CodeOf(g->prev);
    const uint8_t n = CodeOf(g->next);
    const bool caps = (b->flags & kWorkCaps) != 0;
    const int A = b->cap_height;
    const int B = b->x_height;
    const bool is_first = g == w->first_glyph;
    const bool suspect = (w->flags & kWordSuspect) != 0;
    const bool marked_verified = (w->flags & kWordVerified) != 0 && (g->flags & kGlyphDoubt) != 0;
    if (GlyphOwnsBitmap(g) == 0) {
        if (!IsSmall(p)) {
            if (caps) {
                ToCase(g, true);
            } else if (!(is_first || (code == 'I' && p == 'I'))) {
                ToCase(g, false);
            }
        } else {
            ToCase(g, false);
        }
        return;
    }
    bool undecided = false;
    int h = GlyphHeight(g);
    switch (kind & 0x07) {
        case kCaseByHeight: {
            int r = CaseFromLines(b, g);
            if ((r == 1 || (r == 0 && w->glyph_count < 5)) && p != ' ') {
                const bool keep = !IsSmall(p) && caps && !IsSmall(n) &&
                                  (g->next == nullptr || g->rect.top + 5 >= g->next->rect.top);
                if (!keep) {
                    const int rows = TopSpeckRows(c, g);
                    if (rows > 0 && rows < h) {
                        g->rect.top = static_cast<int16_t>(g->rect.top + rows);
                        if (g->bitmap != nullptr) {
                            g->bitmap += rows * g->bytes_per_row;
                        }
                        h = GlyphHeight(g);
                        r = CaseFromLines(b, g);
                    }
                }
            }
            if (r == 1) {
                ToCase(g, true);
            } else if (r == -1) {
                ToCase(g, false);
            } else if (h >= A) {
                ToCase(g, true);
            } else if (h > B && A - B > 4) {
                ToCase(g, caps || 4 * (A - h) / 3 <= h - B);
            } else if (h > B) {
                undecided = true;
                if (caps) {
                    ToCase(g, true);
                } else if (!is_first) {
                    ToCase(g, false);
                }
            } else {
                ToCase(g, false);
            }
            break;
        }
        case kCaseByDescender: {
            const int base = BaselineFromNeighbours(b, g, w);
            const int d = g->rect.bottom - base;
            const int e = 4 * A / 5 <= B ? base - g->rect.top - 4 * A / 5 : base - g->rect.top - B;
            if (e == d) {
                undecided = true;
            } else if (d < h / 6 && (d <= h / 12 || (A - B) / 3 < e)) {
                if (!(2 * (A - B) / 3 > e)) {
                    ToCase(g, true);
                }
            } else {
                ToCase(g, false);
            }
            break;
        }
        case kCaseSmallIOnly: {
            if (!suspect && (w->flags & kWordVerified) == 0 && !caps && (IsSmall(p) || IsSmall(n))) {
                if (IsLetter(p) && (g->score > 64 || w->glyph_count < 6 || code == 'I')) {
                    ToCase(g, false);
                }
                break;
            }
            uint16_t measure = 0;
            if (ToSmall(code) == 'i') {
                undecided = true;
                if (code == 'i') {
                    break;
                }
                StemWaistRatio(g, w, b, c, &measure);
                if (measure < 3) {
                    ToCase(g, true);
                } else if (measure == 3) {
                    if (caps) {
                        ToCase(g, true);
                    }
                } else {
                    ToCase(g, false);
                }
                break;
            }
            const int base = BaselineFromNeighbours(b, g, w);
            if (g->rect.bottom < base - 2) {
                GlyphCodeSet(g, 'J');
            } else if (base - (A + 2 * B) / 3 >= g->rect.top) {
                StemWaistRatio(g, w, b, c, &measure);
                if (measure < 3 || (measure == 3 && caps)) {
                    ToCase(g, true);
                } else if (measure == 3) {
                    if (w->glyph_count == 2 && (n == '.' || n == ',')) {
                        GlyphCodeSet(g, 'J');
                    } else {
                        undecided = true;
                    }
                } else {
                    ToCase(g, false);
                }
            } else {
                ToCase(g, false);
            }
            break;
        }
        default:
            break;
    }
    if ((kind & kCaseFontConfused) != 0) {
        if (suspect || marked_verified || !IsSmall(p) || (IsAlnum(n) && !IsSmall(n) && caps)) {
            return;
        }
        ToCase(g, false);
        return;
    }
    if (undecided && !suspect && !marked_verified) {
        if (IsSmall(p) && (IsSmall(n) || !IsAlnum(n))) {
            ToCase(g, false);
        }
        if ((w->flags & kWordVerified) != 0 && (g->flags & kGlyphDoubt) == 0 && g->prev != nullptr &&
            IsLetter(p) && !caps && !(IsCapital(p) && IsCapital(n))) {
            ToCase(g, false);
        }
    }
}

void WordJoinMarksSet(WordWorkBuffer* b, PostProcContext* c, GlyphRecord* g, WordRecord* w) {
    const uint8_t code = GlyphCode(g);
    const bool first = g == w->first_glyph && b->prev_word != nullptr && w->blanks_before <= 1;
    const bool last = g->next == nullptr && w->next != nullptr && w->next->blanks_before <= 1;
    const bool one = w->glyph_count == 1;
    auto set_first = [&](int kind) {
        if (first) {
            w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinFirstMask) | kind);
        }
    };
    auto set_last = [&](int kind) {
        if (last) {
            w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinLastMask) | (kind << 4));
        }
    };
    auto set_one = [&](uint16_t bits) {
        w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinOneMask) | bits);
    };
    const bool close = w->blanks_before <= 1;
    switch (code) {
        case '"':
            if (one && (close || (w->next != nullptr && w->next->blanks_before <= 1))) {
                set_one(kJoinOneQuote);
            }
            return;
        case '(':
            set_first(4);
            return;
        case ')': {
            const GlyphRecord* after = g->next;
            const bool ends = after == nullptr || (after->next == nullptr &&
                                                   (GlyphCode(after) == '.' || GlyphCode(after) == ','));
            if (ends && b->prev_word != nullptr && close) {
                w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinLastMask) | (4 << 4));
            } else if (g->prev != nullptr && after != nullptr && IsAlnum(GlyphCode(after))) {
                w->join_field |= kJoinBracketInside;
            }
            return;
        }
        case '/':
            set_first(2);
            set_last(2);
            return;
        case '1':
            set_first(1);
            set_last(1);
            return;
        case ':':
            if (one && close) {
                set_one(kJoinOneColon);
            } else if (!one) {
                set_first(3);
                set_last(3);
            }
            return;
        case ';':
            if (one && close) {
                set_one(kJoinOneColon);
            }
            return;
        default:
            break;
    }
    if (IsDigit(code)) {
        set_first(10);
        set_last(7);
        DigitMetrics* m = DigitMetricsFor(c, w->font_id, w->size);
        if (m != nullptr) {
            ++m->count;
            m->width_sum += static_cast<uint32_t>(std::max(0, GlyphWidth(g)));
            if (g->next != nullptr && IsDigit(GlyphCode(g->next))) {
                ++m->pairs;
                m->pitch_sum += static_cast<uint32_t>(std::max(
                    0, ((g->next->rect.left + g->next->rect.right) - (g->rect.left + g->rect.right)) / 2));
            }
        }
        return;
    }
    const bool doubtful = (w->flags & kWordSuspect) != 0 || one;
    if ((code == 'I' || code == 'l') && doubtful) {
        set_first(5);
        set_last(5);
        return;
    }
    if (code == 'O' && doubtful) {
        auto zero_like = [](uint8_t x) { return x >= 217 && x <= 220; };
        const bool starts = g == w->first_glyph && zero_like(b->profile[0]);
        const bool after_mark = g->prev != nullptr && g->prev == w->first_glyph &&
                                (GlyphCode(g->prev) == '.' || GlyphCode(g->prev) == ',') &&
                                zero_like(b->profile[1]);
        if (starts || after_mark) {
            w->join_field = static_cast<uint16_t>((w->join_field & ~kJoinFirstMask) | 6);
        }
    }
}

void WordCharRulesApply(WordWorkBuffer* b, PostProcContext* c, WordRecord* word) {
    b->flags &= static_cast<uint16_t>(~kWorkWalkingNext);
    int smalls = 0;
    int capitals = 0;
    int scs = 0;
    int csc = 0;
    WordRecord* w = word;
    auto walk = [&](WordRecord* wr) {
        smalls = capitals = scs = csc = 0;
        uint8_t p1 = ' ';
        uint8_t p2 = ' ';
        for (GlyphRecord* g = wr->first_glyph; g != nullptr; g = g->next) {
            if (GlyphCode(g) == kCodeReject) {
                if (const uint8_t read = RejectReadingOf(c, b, g, wr); read != 0) {
                    GlyphCodeSet(g, read);
                } else if (UnseenMarkRules(b, c, &g, wr)) {
                    WordJoinMarksSet(b, c, g, wr);
                } else {
                    g->score = 255;
                }
            } else if (!(g->next == nullptr && (wr->flags & kWordContinues) != 0 &&
                         (b->flags & kWorkWalkingNext) == 0)) {
                GlyphCaseRulesApply(b, c, &g, wr);
                WordJoinMarksSet(b, c, g, wr);
            }
            const uint8_t code = GlyphCode(g);
            smalls += IsSmall(code) ? 1 : 0;
            capitals += IsCapital(code) ? 1 : 0;
            if (IsSmall(code) && IsCapital(p1) && IsSmall(p2)) {
                ++scs;
            }
            if (IsCapital(code) && IsSmall(p1) && IsCapital(p2)) {
                ++csc;
            }
            p2 = p1;
            p1 = code;
        }
        SlashBracketPair(c, wr);
        const GlyphRecord* l = WordLastGlyph(wr);
        if (l != nullptr && l->prev != nullptr && l->prev->prev != nullptr &&
            IsCapital(GlyphCode(l)) && IsSmall(GlyphCode(l->prev)) &&
            IsSmall(GlyphCode(l->prev->prev))) {
            ++scs;
        }
    };
    walk(w);
    if ((w->flags & kWordContinues) != 0 && b->next_word != nullptr) {
        b->flags |= kWorkWalkingNext;
        WordRecord* n = b->next_word;
        n->font_id = b->measured_font;
        n->size = b->measured_size;
        n->high_size = b->cap_height;
        n->low_size = b->x_height;
        w = n;
        walk(w);
    }
    if ((w->flags & (kWordMultiDict | kWordVerified | kWordContinues | kWordSuspect)) != 0) {
        return;
    }
    const int count = WordGlyphsCount(w);
    if (count >= 3 && smalls >= capitals && csc == 0 && scs == 1 && capitals <= 2) {
        GlyphRecord* f = w->first_glyph;
        if (IsSmall(GlyphCode(f))) {
            for (GlyphRecord* g = f->next; g != nullptr; g = g->next) {
                if (IsCapital(GlyphCode(g))) {
                    ToCase(g, false);
                    break;
                }
            }
        } else {
            GlyphRecord* l = WordLastGlyph(w);
            if (IsCapital(GlyphCode(l))) {
                ToCase(l, false);
            }
        }
        return;
    }
    if (count < 5) {
        return;
    }
    if (smalls < capitals && smalls == 1 && csc == 1 && scs == 0) {
        for (GlyphRecord* g = w->first_glyph->next; g != nullptr; g = g->next) {
            if (IsSmall(GlyphCode(g))) {
                if (!(GlyphCode(g) == 'c' && GlyphCode(g->prev) == 'M')) {
                    ToCase(g, true);
                }
                break;
            }
        }
    }
}

void GlyphGroupsCaseApply(PostProcContext* c) {
    WordWorkBuffer* b = c->wbuf;
    for (GlyphGroup* grp = c->glyph_groups; grp != nullptr; grp = grp->next) {
        WordRecord* w = grp->word;
        GlyphRecord* g = grp->glyph;
        if (w == nullptr || g == nullptr || (g->flags & kGlyphSplitPiece) == 0) {
            continue;
        }
        bool held = false;
        for (GlyphRecord* x = w->first_glyph; x != nullptr; x = x->next) {
            held = held || x == g;
        }
        if (!held || (g->next != nullptr && g->next->bitmap == g->bitmap)) {
            continue;
        }
        g->flags &= static_cast<uint8_t>(~kGlyphSplitPiece);
        std::memset(b, 0, sizeof(*b));
        b->shape_switch = 1;
        b->word = w;
        b->cap_height = w->high_size;
        b->x_height = w->low_size;
        int capitals = 0;
        int smalls = 0;
        WordCaseVote(c, b, &capitals, &smalls);
        if (capitals > smalls) {
            b->flags |= kWorkCaps;
        }
        const uint8_t before = GlyphCode(g);
        GlyphRecord* next = g->next;
        const uint8_t next_before = next != nullptr ? GlyphCode(next) : 0;
        auto eligible = [&](const GlyphRecord* x) {
            return x != nullptr && (IsLetter(GlyphCode(x)) || MarkIs(GlyphCode(x), c, x));
        };
        GlyphRecord* gg = g;
        if (eligible(g) || !eligible(next)) {
            GlyphCaseRulesApply(b, c, &gg, w);
        }
        const bool split = (gg->flags & kGlyphCut) != 0 && GlyphCode(gg) == '-';
        if (eligible(next)) {
            GlyphRecord* nn = next;
            GlyphCaseRulesApply(b, c, &nn, w);
        }
        const uint8_t after = GlyphCode(gg);
        const uint8_t next_after = next != nullptr ? GlyphCode(next) : 0;
        for (GlyphGroupPlaces* pl = grp->places; pl != nullptr; pl = pl->next) {
            for (int i = 0; i < 5; ++i) {
                WordRecord* pw = pl->words[i];
                GlyphRecord* pg = pl->glyphs[i];
                if (pw == nullptr || pg == nullptr) {
                    continue;
                }
                bool in = false;
                for (GlyphRecord* x = pw->first_glyph; x != nullptr; x = x->next) {
                    in = in || x == pg;
                }
                if (!in) {
                    continue;
                }
                if (after != before && ToSmall(GlyphCode(pg)) == ToSmall(before)) {
                    GlyphCodeSet(pg, after);
                    if (split && GlyphCopyAfter(c, pg) != nullptr) {
                        ++pw->glyph_count;
                    }
                }
                GlyphRecord* pn = pg->next;
                if (pn == nullptr || next == nullptr) {
                    continue;
                }
                if (ToSmall(GlyphCode(pn)) == ToSmall(next_before)) {
                    if (next_after != next_before) {
                        GlyphCodeSet(pn, next_after);
                    }
                } else if (IsLetter(GlyphCode(pn))) {
                    b->word = pw;
                    GlyphCaseRulesApply(b, c, &pn, pw);
                    b->word = w;
                }
            }
        }
    }
}

}  // namespace qel
