#include "postproc/figure_format.h"

#include <algorithm>
#include <array>

namespace qel {

namespace {

constexpr int kSignsMax = 16;
constexpr int kDigitsMax = 64;
// A page's format is told by this many sure figures, and by far more of
// them than of figures that say otherwise.
constexpr int kSureFiguresFrom = 2;
constexpr int kSureOverOther = 4;

bool IsFigureSign(uint8_t c) {
    return c == '.' || c == ',';
}

// A mark between digits the classifier could not name as a sign: a reject,
// or a low rule that a broken point becomes.
bool IsUnnamedMark(uint8_t c) {
    return c == kCodeReject || c == '_';
}

uint8_t OtherSign(uint8_t c) {
    return c == '.' ? ',' : '.';
}

// The figure of a word: its first run of digits and of signs between digits,
// which no letter touches.
struct Figure {
    std::array<GlyphRecord*, kSignsMax> signs{};
    std::array<int, kSignsMax + 1> groups{};  // digits before, between, after the signs
    std::array<const GlyphRecord*, kDigitsMax> digits{};
    int sign_count = 0;
    int digit_count = 0;
    bool unnamed = false;  // a sign is an unnamed mark

    uint8_t Sign(int i) const { return GlyphCode(signs[static_cast<size_t>(i)]); }
    int Group(int i) const { return groups[static_cast<size_t>(i)]; }
    int LastGroup() const { return Group(sign_count); }
    // Whether the groups between the signs are all of three digits and the
    // first of one to three (a figure written in thousands).
    bool ThousandsGroups(int up_to) const {
        if (Group(0) < 1 || Group(0) > 3) {
            return false;
        }
        for (int i = 1; i < up_to; ++i) {
            if (Group(i) != 3) {
                return false;
            }
        }
        return true;
    }
    // Whether the signs from..to-1 are all `sign`.
    bool SignsAre(int from, int to, uint8_t sign) const {
        for (int i = from; i < to; ++i) {
            if (Sign(i) != sign) {
                return false;
            }
        }
        return true;
    }
};

bool FigureOf(WordRecord* w, Figure* f) {
    GlyphRecord* g = w->first_glyph;
    while (g != nullptr && !IsDigit(GlyphCode(g))) {
        g = g->next;
    }
    if (g == nullptr || (g->prev != nullptr && IsLetter(GlyphCode(g->prev)))) {
        return false;
    }
    for (; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCode(g);
        if (IsDigit(c)) {
            if (f->digit_count == kDigitsMax) {
                return false;
            }
            f->digits[static_cast<size_t>(f->digit_count++)] = g;
            ++f->groups[static_cast<size_t>(f->sign_count)];
            continue;
        }
        if (!(IsFigureSign(c) || IsUnnamedMark(c)) || g->next == nullptr ||
            !IsDigit(GlyphCode(g->next))) {
            break;
        }
        f->unnamed = f->unnamed || IsUnnamedMark(c);
        if (f->sign_count == kSignsMax) {
            return false;
        }
        f->signs[static_cast<size_t>(f->sign_count++)] = g;
    }
    return g == nullptr || !IsAlnum(GlyphCode(g));
}

// The decimal sign a sure figure shows, 0 when it shows none: a figure in
// thousands with a last sign of the other kind and one or two digits after
// it, or one sign only between groups of three.
uint8_t SureDecimalSign(const Figure& f) {
    const int n = f.sign_count;
    if (n < 2 || f.unnamed || !f.ThousandsGroups(n)) {
        return 0;
    }
    const uint8_t thousands = f.Sign(0);
    if (f.SignsAre(0, n, thousands) && f.LastGroup() == 3) {
        return OtherSign(thousands);
    }
    if (f.SignsAre(0, n - 1, thousands) && f.Sign(n - 1) != thousands && f.LastGroup() >= 1 &&
        f.LastGroup() <= 2) {
        return f.Sign(n - 1);
    }
    return 0;
}

template <typename Fn>
void PageWordsEach(const REPage* page, Fn fn) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                fn(w);
            }
        }
    }
}

// The figure's baseline: the middle of its digits' bottoms (a figure in
// old-style digits has some below the line, most on it).
int FigureBaseline(const Figure& f) {
    std::array<int, kDigitsMax> bottoms{};
    for (int i = 0; i < f.digit_count; ++i) {
        bottoms[static_cast<size_t>(i)] = f.digits[static_cast<size_t>(i)]->rect.bottom;
    }
    const auto mid = bottoms.begin() + f.digit_count / 2;
    std::nth_element(bottoms.begin(), mid, bottoms.begin() + f.digit_count);
    return *mid;
}

int FigureDigitHeight(const Figure& f) {
    int h = 0;
    for (int i = 0; i < f.digit_count; ++i) {
        h = std::max(h, GlyphHeight(f.digits[static_cast<size_t>(i)]));
    }
    return h;
}

// Whether the sign's image may be `sign`: a period ends on the baseline, a
// comma's tail reaches below it; an unnamed mark must be a small one, at
// most two fifths as high as the digits, in their lower half.
bool ShapeMayBe(const Figure& f, const GlyphRecord* g, uint8_t sign) {
    const int digit_height = FigureDigitHeight(f);
    const int baseline = FigureBaseline(f);
    const int slack = std::max(1, digit_height / 10);
    if (IsUnnamedMark(GlyphCode(g)) &&
        (5 * GlyphHeight(g) > 2 * digit_height || g->rect.top < baseline - digit_height / 2)) {
        return false;
    }
    const bool below = g->rect.bottom > baseline + slack;
    return sign == ',' ? below : !below;
}

}  // namespace

uint8_t PageDecimalSign(const REPage* page) {
    int periods = 0;
    int commas = 0;
    if (page == nullptr) {
        return 0;
    }
    PageWordsEach(page, [&](WordRecord* w) {
        Figure f;
        if (!FigureOf(w, &f)) {
            return;
        }
        const uint8_t sign = SureDecimalSign(f);
        periods += sign == '.' ? 1 : 0;
        commas += sign == ',' ? 1 : 0;
    });
    const int most = std::max(periods, commas);
    const int least = std::min(periods, commas);
    if (most < kSureFiguresFrom || least * kSureOverOther >= most) {
        return 0;
    }
    return periods > commas ? '.' : ',';
}

int PageNumberFormatApply(REPage* page) {
    const uint8_t decimal = PageDecimalSign(page);
    if (decimal == 0) {
        return 0;
    }
    const uint8_t thousands = OtherSign(decimal);
    int changed = 0;
    PageWordsEach(page, [&](WordRecord* w) {
        Figure f;
        if (!FigureOf(w, &f) || f.sign_count == 0) {
            return;
        }
        // The last sign is the thousands sign or a mark not named, yet one or
        // two digits follow: it can only be the decimal sign. The signs
        // before it must be the page's thousands between groups of three.
        const int n = f.sign_count;
        GlyphRecord* last = f.signs[static_cast<size_t>(n - 1)];
        const bool misread = f.Sign(n - 1) == thousands || IsUnnamedMark(f.Sign(n - 1));
        if (!misread || f.LastGroup() < 1 || f.LastGroup() > 2 ||
            !f.SignsAre(0, n - 1, thousands) || (n >= 2 && !f.ThousandsGroups(n))) {
            return;
        }
        if (ShapeMayBe(f, last, decimal)) {
            GlyphCodeSet(last, decimal);
            ++changed;
        }
    });
    return changed;
}

}  // namespace qel
