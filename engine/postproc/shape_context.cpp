// The shape tests that read a glyph together with its word and neighbours:
// the i-dot test, the stem context class, the number context tests, the stem
// run after a glyph, the round class and the dollar test.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/shape_tests.h"

namespace qel {
namespace {

// The zero test is needed because strchr matches the string's terminator; without it a missing
// neighbour, code 0, would count as punctuation. IsOpening has the same guard.
bool IsClosing(uint8_t c) {
    return c != 0 && std::strchr(" )]}-,.;/", c) != nullptr;
}
bool IsOpening(uint8_t c) {
    return c != 0 && std::strchr(" ([{-,.;/", c) != nullptr;
}

// Near/far rule of a digit n after a letter p.
int DigitAfterLetter(bool n_far, bool p_far, int both, int far_near, int other) {
    // Far means the character was found by looking past a punctuation mark. A digit past a mark
    // after a near letter gives far_near, equal distances give both, and a near digit after a far
    // letter gives other. With 8, 1 and 5 as passed for capitals, a capital directly before and a
    // digit directly after give 8.
    if (n_far && !p_far) {
        return far_near;
    }
    return n_far == p_far ? both : other;
}

}  // namespace

// Compares the narrowest row near the glyph's top with its commonest row width and leaves the
// result in measure; the status is 0 on every path. The tests run in order and the first that
// applies decides.
Status StemWaistRatio(const GlyphRecord* g, const WordRecord* word, const WordWorkBuffer* b,
                      const PostProcContext* c, uint16_t* measure) {
    *measure = 0;
    if (b != nullptr && b->shape_switch == 0) {
        return 0;
    }
    const GlyphBits bits = GlyphBitsOf(c, g);
    const int h = bits.h;
    if (bits.p == nullptr || h < 2) {
        return 0;
    }
    std::vector<int> r(static_cast<size_t>(h));
    std::map<int, int> freq;
    int largest = 0;
    for (int y = 0; y < h; ++y) {
        r[static_cast<size_t>(y)] = bits.RowCount(y);
        largest = std::max(largest, r[static_cast<size_t>(y)]);
        ++freq[r[static_cast<size_t>(y)]];
    }
    int M = 0;
    int M_freq = 0;
    // Finds the commonest nonblank row count. The map runs upwards and the comparison is strict,
    // so on a tie the smaller count wins.
    for (const auto& [count, n] : freq) {
        if (count != 0 && n > M_freq) {
            M = count;
            M_freq = n;
        }
    }
    // Skips the rows at the top that keep getting wider. Counts 2, 4, 6, 3, 3 stop at row 3, the
    // first not wider than the one above.
    int i = 1;
    while (i < h && r[static_cast<size_t>(i - 1)] < r[static_cast<size_t>(i)]) {
        ++i;
    }
    const int half = h / 2;
    int w_row = i;
    // A glyph that widens all the way down leaves i at h, past the last row; w is then 0 and the
    // upper-third test below returns.
    int w = i < h ? r[static_cast<size_t>(i)] : 0;
    int U = 0;
    for (int y = 0; y < half; ++y) {
        U = std::max(U, r[static_cast<size_t>(y)]);
    }
    // Looks for a narrower row down to the middle of the glyph; among equals the topmost stays.
    for (int y = i; y < half; ++y) {
        if (r[static_cast<size_t>(y)] < w) {
            w = r[static_cast<size_t>(y)];
            w_row = y;
        }
    }
    // A waist below the upper third does not count: with h 30, row 11 is already too low.
    if (w_row > h / 3) {
        *measure = 0;
        return 0;
    }
    // A blank row in the upper third separates the top from the rest. Returning here also keeps w
    // from being a zero divisor below.
    if (w == 0) {
        *measure = 20;
        return 0;
    }
    // A waist at most a quarter of the usual width gives the plain ratio, so 12 against 2 yields
    // 6.
    if (4 * w <= M) {
        *measure = static_cast<uint16_t>(M / w);
        return 0;
    }
    const uint8_t code = GlyphCode(g);
    if ((code == 'j' || code == 'J') && word != nullptr && word->first_glyph == g &&
        g->rect.bottom < WordBaselineY(word) + 2) {
        *measure = 1;
        return 0;
    }
    // Takes a glyph whose upper half has a row at least twice the common width and whose widest
    // row goes at least twice as far beyond it. M 4, U 10 and largest 16 just pass, as 12 >= 12.
    if (2 * M <= U && largest - M >= 2 * (U - M)) {
        *measure = 4;
        return 0;
    }
    const int x_line = word != nullptr && b != nullptr ? WordBaselineY(word) - b->x_height : 0;
    if (word != nullptr && b != nullptr && g->rect.top < x_line) {
        // The ratio is graded in sixteenths to keep its fraction without floating point: equal
        // widths give 16 and measure 1, 6 against 5 gives 19 and measure 2, 10 against 6 gives 26
        // and measure 3.
        const int q = 16 * M / w;
        *measure = static_cast<uint16_t>(q < 19 ? 1 : q < 25 ? 2 : q < 64 ? 3 : q / 16);
        return 0;
    }
    *measure = 4;
    return 0;
}

// Classifies a stem-like glyph's surroundings by the characters on both sides, p before and n
// after. Each side may be looked up one step past a mark, which sets its far flag; the left side
// is then tried as digit, capital, small letter and opening punctuation in that order.
int StemContextKind(const WordWorkBuffer* b, const PostProcContext* c) {
    uint8_t p = b->prev_char;
    bool p_far = false;
    // The index checks ensure that a character two places back exists in the text buffer.
    if ((p == '.' || p == ',' || p == '-') && b->pos >= 2 && b->text_at >= 2) {
        p = b->text[b->text_at - 2];
        p_far = true;
    }
    uint8_t n = b->next_char;
    bool n_far = false;
    const GlyphRecord* g = b->glyph;
    const GlyphRecord* ng = g != nullptr ? g->next : nullptr;
    if (ng != nullptr && MarkIs(GlyphCode(ng), c, ng)) {
        n = MarkClassify(const_cast<GlyphRecord*>(ng), const_cast<WordWorkBuffer*>(b),
                         const_cast<PostProcContext*>(c));
        // A mark at the end of the word stays as n itself, since there is nothing beyond it to
        // read.
        if ((n == '.' || n == ',' || n == '-') && ng->next != nullptr) {
            ng = ng->next;
            n = GlyphCodeRead(c, ng);
            n_far = true;
        }
    }
    // A round neighbour is settled as a digit, small or capital letter by its shape before n is
    // tested; the other classes leave its code alone. ng may already be the glyph past the mark.
    if (IsRoundLikeCode(n) && ng != nullptr) {
        switch (RoundClassOf(c, b->word, ng)) {
            case 2:
                n = '0';
                break;
            case 3:
                n = 'o';
                break;
            case 4:
                n = 'O';
                break;
            default:
                break;
        }
    }
    // A stem-like right neighbour is kept out of the capital, digit and small letter tests below,
    // as its code is no firm evidence.
    const bool n_stem = IsStemLikeCode(n) != 0;
    if ((IsDigit(p) || p == '$' || p == 190 || p == 156) && !p_far) {
        return 5;
    }
    if (p == '#' && !p_far && g != nullptr && g->prev != nullptr && g->prev->score < 64) {
        return 5;
    }
    // A digit past a mark gives 5 unless the right side is also past a mark and holds a letter,
    // which gives 8.
    if (IsDigit(p) && p_far) {
        return (IsDigit(n) || !n_far || !IsAlnum(n)) ? 5 : 8;
    }
    if (IsCapital(p)) {
        if (!n_stem && IsCapital(n)) {
            return 1;
        }
        if (!n_stem && IsDigit(n)) {
            return DigitAfterLetter(n_far, p_far, 8, 1, 5);
        }
        if (!n_stem && IsSmall(n)) {
            return 7;
        }
        if (n_stem && !n_far) {
            return p_far ? 8 : 7;
        }
        return IsClosing(n) ? 8 : 0;
    }
    if (IsSmall(p)) {
        if (!n_stem && IsCapital(n)) {
            return 7;
        }
        if (!n_stem && IsDigit(n)) {
            return DigitAfterLetter(n_far, p_far, 9, 3, 5);
        }
        if (!n_stem && IsSmall(n)) {
            return 3;
        }
        if (!n_stem) {
            return IsClosing(n) ? (p_far ? 8 : 3) : 0;
        }
        // A stem-like glyph that ends the word follows the small letter: 3 when that letter is
        // adjacent, 7 when a mark lies between.
        const bool last = ng != nullptr && ng->next == nullptr;
        if (!n_far && last) {
            return p_far ? 7 : 3;
        }
        return IsClosing(n) ? (p_far ? 8 : 3) : 0;
    }
    if (!IsOpening(p)) {
        return 0;
    }
    if (n_far) {
        return 8;
    }
    if (!n_stem && IsCapital(n)) {
        return 1;
    }
    if (!n_stem && IsDigit(n)) {
        return 5;
    }
    if (!n_stem && IsSmall(n)) {
        return 7;
    }
    return IsClosing(n) ? 8 : 0;
}

// A position strictly between the word's first and last letter is no digit place; first_letter 255
// means that no letter was noted. Otherwise a digit before counts unless a letter follows, and a
// digit after counts unless a letter precedes.
int DigitSpanContext(const WordWorkBuffer* b) {
    if (b->first_letter != 255 && b->first_letter < b->pos && b->pos < b->last_letter) {
        return 0;
    }
    if (IsDigit(b->prev_char) && !IsLetter(b->next_char)) {
        return 1;
    }
    if (IsLetter(b->prev_char)) {
        return 0;
    }
    return IsDigit(b->next_char) ? 1 : 0;
}

// Looser than DigitSpanContext: one digit neighbour is enough, so a glyph between '3' and 'a'
// gives 1 here and 0 there. At a word edge a space replaces the buffer's character.
int NumberContext(const WordWorkBuffer* b, const PostProcContext* c) {
    const GlyphRecord* g = b->glyph;
    const uint8_t p = g != nullptr && g->prev != nullptr ? b->prev_char : ' ';
    const uint8_t n = g != nullptr && g->next != nullptr ? b->next_char : ' ';
    if (b->first_letter != 255 && b->first_letter < b->pos && b->pos < b->last_letter) {
        return 0;
    }
    if (IsDigit(p) || IsDigit(n)) {
        return 1;
    }
    const uint8_t* props = c->char_props;
    if ((props[p] & kPropDigit) != 0 && (props[n] & kPropLetter) == 0) {
        return 1;
    }
    // Requiring a previous glyph keeps the property table alone from making a number of a word's
    // first glyph.
    if ((props[n] & kPropDigit) != 0 && (props[p] & kPropLetter) == 0 && g != nullptr &&
        g->prev != nullptr) {
        return 1;
    }
    // Looks across a separator, so a glyph after "1." or "$." gives 1. Once this side has a glyph
    // beyond the mark its answer is final and the right side is not tried.
    if ((p == '.' || p == ',' || p == ':') && g != nullptr && g->prev != nullptr &&
        g->prev->prev != nullptr) {
        const uint8_t pp = GlyphCodeRead(c, g->prev->prev);
        return IsDigit(pp) || pp == '$' ? 1 : 0;
    }
    if ((n == '.' || n == ',' || n == ':') && g != nullptr && g->next != nullptr &&
        g->next->next != nullptr && !IsLetter(p)) {
        return IsDigit(GlyphCodeRead(c, g->next->next)) ? 1 : 0;
    }
    return 0;
}

// The count includes g itself, so two stem-like glyphs and then 'e' give 3 and 'e'. Marks in
// between are passed over without ending the run, and code stays a space if no other letter or
// digit follows.
void StemRunAfter(const PostProcContext* c, const GlyphRecord* g, uint8_t* count, uint8_t* code) {
    *count = 1;
    *code = ' ';
    for (const GlyphRecord* x = g->next; x != nullptr; x = x->next) {
        const uint8_t k = GlyphCodeRead(c, x);
        if (IsStemLikeCode(k)) {
            if (*count < 255) {
                ++*count;
            }
            continue;
        }
        if (IsAlnum(k)) {
            *code = k;
            return;
        }
    }
}

// Sorts a round glyph by height first, then by its width in 64ths of its height against the font's
// statistics. A height up to the mean of high_size and low_size takes the small branch: 25 for
// sizes 30 and 20.
int RoundClassOf(const PostProcContext* c, const WordRecord* w, const GlyphRecord* g) {
    const int h = GlyphHeight(g);
    if (h <= 0 || w == nullptr) {
        return 0;
    }
    const int A = w->high_size;
    const int B = w->low_size;
    const int mid = (g->rect.top + g->rect.bottom) / 2;
    const int y0 = WordBaselineY(w);
    const int aspect = (GlyphWidth(g) * 64 / h) & 0xFF;
    const FontAspectStats* rec = c != nullptr ? c->font_aspect : nullptr;
    const bool italic = (w->flags & kWordItalic) != 0;
    const bool shares = GlyphOwnsBitmap(g) == 0;
    if (h <= (A + B) / 2) {
        // Catches a small ring high above the line. With baseline 100 and low_size 20 its middle
        // must lie above y 84 and its bottom above y 90.
        if (mid < y0 - 5 * B / 6 && g->rect.bottom < y0 - B / 2) {
            return 1;
        }
        // Needs at least two measured digits and more than eight ninths of their average height:
        // with average 27, a height of 25 passes as 225 > 216.
        if (c != nullptr && c->digit_height_count >= 2 && 9 * h > 8 * c->digit_height_avg) {
            return 6;
        }
        const int round_mean = rec != nullptr ? rec->groups[kAspectGroupRound].mean : 0;
        // Slanted words, glyphs without their own bitmap and missing statistics make the aspect
        // unusable, so height alone decides. The tall branch answers 5 in such cases.
        if (italic || rec == nullptr || round_mean == 0 || shares) {
            return 3;
        }
        // With a round mean of 60, an aspect of 48 is still 3 and 47 is 2.
        return aspect >= round_mean - 12 ? 3 : 2;
    }
    if (italic || rec == nullptr || rec->low_limit == 0 || shares) {
        return 5;
    }
    if (aspect <= rec->low_limit) {
        return 2;
    }
    if (aspect > rec->high_limit) {
        return 4;
    }
    // Between the two limits the digits' mean decides, but only when at least two digits were
    // measured.
    if (rec->groups[kAspectGroupDigits].count < 2) {
        return 5;
    }
    return aspect >= rec->groups[kAspectGroupDigits].mean + 16 ? 4 : 5;
}

// Looks for traces of a vertical stroke through the glyph: a narrow tail in the bottom rows, an
// almost unbroken column, or three strokes side by side lower down. One trace suffices; under 10
// rows the answer is 0.
int DollarShapeTest(const PostProcContext* c, const GlyphRecord* g) {
    const GlyphBits bits = GlyphBitsOf(c, g);
    const int w = GlyphWidth(g);
    const int h = bits.h;
    if (bits.p == nullptr || h < 10) {
        return 0;
    }
    // Measures from the first to the last ink of a row, so gaps inside count as width.
    auto span = [&](int y) {
        int f = 0;
        int l = 0;
        bits.RowEdges(y, &f, &l);
        return l >= f ? l - f + 1 : 0;
    };
    const int s0 = span(h - 1);
    const int s1 = span(h - 2);
    const int s2 = span(h - 3);
    // The two lowest rows are narrow and nearly equal: at width 16, spans of 3 and 3 pass, as 6 <
    // 8.
    if (s1 + s0 < w / 2 && std::abs(s0 - s1) < 2) {
        return 1;
    }
    // Allows for a last row that is thinner than the tail above it, such as spans 1, 3, 3 from the
    // bottom up.
    if (s1 + s2 < w / 2 && s1 > s0 && std::abs(s1 - s2) < 2) {
        return 1;
    }
    if (s1 < s0) {
        if (std::abs(s0 - s1) < 2 && s1 <= s2 && s2 <= w / 3) {
            return 1;
        }
    } else if (s1 <= s2 && s2 <= w / 3) {
        return 1;
    }
    int ink = 0;
    for (int y = 0; y < h; ++y) {
        ink += bits.RowCount(y);
    }
    for (int x = 0; x < bits.Cols(); ++x) {
        int n = 0;
        for (int y = 0; y < h; ++y) {
            n += bits.Ink(x, y) ? 1 : 0;
        }
        // The column may miss one row at most, and the ink limit of half the box keeps solid
        // shapes from passing.
        if (n > h - 2 && ink <= w * h / 2) {
            return 1;
        }
    }
    // Counts strokes three quarters of the way down, rows 22 and 23 at height 30. A column must be
    // inked in both rows, so a speck in one of them adds no stroke.
    const int y = 3 * h / 4;
    if (y + 1 < h) {
        int runs = 0;
        bool in = false;
        for (int x = 0; x < bits.Cols(); ++x) {
            bool both = bits.Ink(x, y) && bits.Ink(x, y + 1);
            if (both && !in) {
                ++runs;
            }
            in = both;
        }
        if (runs >= 3) {
            return 1;
        }
    }
    return 0;
}

}  // namespace qel
