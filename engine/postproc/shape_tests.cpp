#include "postproc/shape_tests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/bit_tables.h"
#include "classifier/word_verify_entry.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_state.h"

namespace qel {

int GlyphBits::RowCount(int r) const {
    int n = 0;
    for (int i = 0; i < bpr; ++i) {
        n += kBitCountTable[p[r * bpr + i]];
    }
    return n;
}

void GlyphBits::RowEdges(int r, int* first, int* last) const {
    *first = Cols();
    *last = Cols() - 1;
    for (int x = 0; x < Cols(); ++x) {
        if (Ink(x, r)) {
            *first = x;
            break;
        }
    }
    for (int x = Cols() - 1; x >= 0; --x) {
        if (Ink(x, r)) {
            *last = x;
            break;
        }
    }
}

bool GlyphBits::InkColumns(int from, int to, int* first, int* last) const {
    *first = Cols();
    *last = -1;
    for (int y = std::max(from, 0); y < to && y < h; ++y) {
        int f = 0;
        int l = 0;
        RowEdges(y, &f, &l);
        if (l >= f) {
            *first = std::min(*first, f);
            *last = std::max(*last, l);
        }
    }
    return *last >= 0;
}

namespace {

constexpr uint8_t kStemSlots[8] = {0, '!', '1', 'I', 'i', 'l', 'f', 't'};

std::vector<int> RowCounts(const GlyphBits& bits) {
    std::vector<int> r(static_cast<size_t>(bits.h));
    for (int y = 0; y < bits.h; ++y) {
        r[static_cast<size_t>(y)] = bits.RowCount(y);
    }
    return r;
}

// The first longest run of rows that are not ink between the first and the
// last ink row; 0 none, 1 upper third, 2 middle, 3 lower third.
int GapThirdOf(const std::vector<bool>& ink) {
    const int h = static_cast<int>(ink.size());
    int f = 0;
    while (f < h && !ink[static_cast<size_t>(f)]) {
        ++f;
    }
    int l = h - 1;
    while (l >= 0 && !ink[static_cast<size_t>(l)]) {
        --l;
    }
    if (f >= l) {
        return 0;
    }
    int best_len = 0;
    int best_mid = 0;
    for (int y = f; y <= l;) {
        if (ink[static_cast<size_t>(y)]) {
            ++y;
            continue;
        }
        int start = y;
        while (y <= l && !ink[static_cast<size_t>(y)]) {
            ++y;
        }
        if (y - start > best_len) {
            best_len = y - start;
            best_mid = (start + y) / 2;
        }
    }
    if (best_len == 0) {
        return 0;
    }
    if (best_mid < l / 3) {
        return 1;
    }
    return best_mid <= 2 * (l / 3) ? 2 : 3;
}

int GlyphGapThirdFind(const GlyphBits& bits) {
    std::vector<bool> ink(static_cast<size_t>(bits.h));
    for (int y = 0; y < bits.h; ++y) {
        ink[static_cast<size_t>(y)] = bits.RowCount(y) > 0;
    }
    return GapThirdOf(ink);
}

// The row profile: counts, then the largest, the smallest of the inner rows
// and four times the mean.
struct RowProfile {
    std::vector<int> count;
    int largest = 0;
    int smallest_inner = 0;
    int mean4 = 0;
    int w4 = 0;  // the stroke width estimate, four times
};

RowProfile ProfileOf(const GlyphBits& bits) {
    RowProfile p;
    p.count = RowCounts(bits);
    const int h = bits.h;
    int total = 0;
    for (int c : p.count) {
        total += c;
        p.largest = std::max(p.largest, c);
    }
    p.smallest_inner = h > 2 ? p.count[1] : 0;
    for (int y = 1; y + 1 < h; ++y) {
        p.smallest_inner = std::min(p.smallest_inner, p.count[static_cast<size_t>(y)]);
    }
    p.mean4 = h > 0 ? (h / 2 + 4 * total) / h : 0;
    int n = 0;
    int sum = 0;
    for (int y = 1; y + 1 < h; ++y) {
        const int c = p.count[static_cast<size_t>(y)];
        if (c * 4 < p.mean4 + 4) {
            sum += c;
            ++n;
        }
    }
    p.w4 = n > 0 ? (n / 2 + 4 * sum) / n : p.mean4;
    return p;
}

// Counts the runs of rows in which column x (or both its neighbours in the
// same byte) holds ink; firsts gets the first row of each run.
int StemRunCount(const GlyphBits& bits, int x, int from, int to, int stop_at, int* firsts) {
    int runs = 0;
    bool in_run = false;
    for (int y = from; y < to; ++y) {
        bool hit = bits.Ink(x, y) ||
                   (x % 8 != 0 && x % 8 != 7 && bits.Ink(x - 1, y) && bits.Ink(x + 1, y));
        if (hit && !in_run) {
            if (runs >= stop_at) {
                break;
            }
            if (firsts != nullptr) {
                firsts[runs] = y;
            }
            ++runs;
        }
        in_run = hit;
    }
    return runs;
}

int StemShapeClassify(const GlyphBits& bits) {
    const int h = bits.h;
    // Columns count from the glyph's first ink column, wherever its bitmap
    // starts within its first byte.
    int origin = 0;
    int last = 0;
    if (!bits.InkColumns(0, h, &origin, &last)) {
        return 0;
    }
    const int e = last - origin;
    std::vector<int> col(static_cast<size_t>(e + 1), 0);
    for (int x = 0; x <= e; ++x) {
        for (int y = 0; y < h; ++y) {
            col[static_cast<size_t>(x)] += bits.Ink(origin + x, y) ? 1 : 0;
        }
    }
    int a = 0;
    int best = 0;
    for (int x = 0; x <= e / 2; ++x) {
        if (col[static_cast<size_t>(x)] > best) {
            best = col[static_cast<size_t>(x)];
            a = x;
        }
    }
    int b = e / 2;
    best = 0;
    for (int x = e / 2 + 1; x <= e - 1; ++x) {
        if (col[static_cast<size_t>(x)] > best) {
            best = col[static_cast<size_t>(x)];
            b = x;
        }
    }
    const int x = origin + (a + b) / 2;
    const int cols = bits.Cols();
    int T = h;
    int B = 0;
    bool found_b = false;
    for (int y = 0; y < h && (T == h || !found_b); ++y) {
        for (int c = 0; c < cols; ++c) {
            if (!bits.Ink(c, y)) {
                continue;
            }
            if (c < x && T == h) {
                T = y;
            }
            if (c >= x && !found_b) {
                B = y;
                found_b = true;
            }
        }
    }
    int firsts[4] = {};
    const int n = StemRunCount(bits, x, 0, h / 2, 2, firsts);
    if (n == 0) {
        if (B < T) {
            return 1;
        }
        const int lower = StemRunCount(bits, x, h / 2, h, 2, nullptr);
        return lower == 0 ? 2 : lower == 1 ? 3 : 0;
    }
    if (n == 1) {
        return std::max(B, T) < firsts[0] ? 1 : 2;
    }
    return 2;
}

// Right-half gaps of a round letter: -1 when the right half does not reach
// over the height.
int RightHalfGapsCount(const GlyphBits& bits) {
    const int h = bits.h;
    int first = 0;
    int last = 0;
    if (!bits.InkColumns(0, h, &first, &last)) {
        return -1;
    }
    const int mid = (first + last) / 2;
    std::vector<int> cnt(static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = mid; x <= last; ++x) {
            cnt[static_cast<size_t>(y)] += bits.Ink(x, y) ? 1 : 0;
        }
    }
    auto at = [&](int y) { return y >= 0 && y < h ? cnt[static_cast<size_t>(y)] : 0; };
    int f = -1;
    for (int y = 0; y < h; ++y) {
        if (at(y) != 0 && at(y + 2) != 0) {
            f = y;
            break;
        }
    }
    int l = -1;
    for (int y = h - 1; y >= 0; --y) {
        if (at(y) != 0 && at(y - 2) != 0) {
            l = y;
            break;
        }
    }
    if (f < 0 || l < 0 || !(l > 2 * h / 3 && f < h / 3)) {
        return -1;
    }
    int gaps = 0;
    bool empty = false;
    for (int y = f; y <= l; ++y) {
        bool e = at(y) == 0;
        if (e && !empty) {
            ++gaps;
        }
        empty = e;
    }
    return gaps;
}

// The bowl row and column of an e or o; false when none.
bool BowlRowFind(const GlyphBits& bits, int* row, int* column) {
    const int h = bits.h;
    if (h / 2 + 2 < 3) {
        return false;
    }
    int first = 0;
    int last = 0;
    if (!bits.InkColumns(0, h, &first, &last)) {
        return false;
    }
    const int limit = (first + 2 * last) / 3;
    for (int y = 2; y <= h / 2 + 1 && y < h; ++y) {
        int runs = 0;
        int first_end = -1;
        int second_start = -1;
        bool in_run = false;
        for (int x = last; x >= first; --x) {
            bool ink = bits.Ink(x, y);
            if (ink && !in_run) {
                ++runs;
                if (runs == 2) {
                    second_start = x;
                }
            }
            if (!ink && in_run && runs == 1) {
                first_end = x + 1;
            }
            in_run = ink;
        }
        if (runs < 2 || second_start <= first) {
            continue;
        }
        if (second_start < limit || runs == 2) {
            *row = y;
            *column = (first_end + second_start + 1) / 2;
            return true;
        }
    }
    return false;
}

int BowlBarTest(const GlyphBits& bits) {
    int row = 0;
    int column = 0;
    if (!BowlRowFind(bits, &row, &column)) {
        return 0;
    }
    int firsts[4] = {};
    int k = StemRunCount(bits, column, 0, bits.h, 4, firsts);
    if (k == 2 && (firsts[1] <= bits.h / 2 || firsts[0] > row)) {
        k = 3;
    }
    return k;
}

struct Band {
    int start = 0;
    int end = 0;
    bool Exists() const { return end != 0; }
};

struct Bands {
    Band top, middle, bottom;
    int top_stop = 0;
    int bottom_stop = 0;
};

Bands GlyphStrokeBands(const RowProfile& p, int h) {
    Bands b;
    auto wide = [&](int y) {
        const int c = p.count[static_cast<size_t>(y)];
        return 8 * c >= 3 * p.w4 && c > p.w4 / 4 + 1;
    };
    bool open = false;
    int y = 0;
    b.top_stop = h;
    for (; y < h; ++y) {
        if (!open) {
            if (wide(y)) {
                open = true;
                b.top.start = y;
            }
            if (y >= h / 3) {
                b.top_stop = y;
                break;
            }
        } else if (!wide(y)) {
            b.top.end = y;
            b.top_stop = y;
            break;
        }
    }
    if (open && b.top.end == 0) {
        b.top = Band{};
    }
    open = false;
    b.bottom_stop = std::max(b.top_stop, 0);
    for (y = h - 1; y >= b.top_stop && y >= 0; --y) {
        if (!open) {
            if (wide(y)) {
                open = true;
                b.bottom.end = y + 1;
            }
            if (y <= 2 * h / 3) {
                b.bottom_stop = y;
                break;
            }
        } else if (!wide(y)) {
            b.bottom.start = y + 1;
            b.bottom_stop = y;
            break;
        }
    }
    bool middle_open = false;
    for (y = b.top_stop; y < b.bottom_stop; ++y) {
        if (!middle_open && wide(y)) {
            middle_open = true;
            b.middle.start = y;
        } else if (middle_open && !wide(y)) {
            b.middle.end = y;
            break;
        }
    }
    return b;
}

int BandCentre(const Band& b, bool top) {
    return top ? (b.start + b.end + 1) / 2 : (b.start + b.end) / 2;
}

bool StemLeanTest(const GlyphBits& bits, const Bands& bands, int w4) {
    const int h = bits.h;
    int s = bands.top.Exists() ? bands.top.end : 0;
    int e = bands.bottom.Exists() ? bands.bottom.start - 1 : h - 1;
    auto width4 = [&](int y) {
        int f = 0;
        int l = 0;
        bits.RowEdges(y, &f, &l);
        return 4 * (l - f + 1);
    };
    while (s <= e && width4(s) >= w4 + 8) {
        ++s;
    }
    while (e >= s && width4(e) >= w4 + 8) {
        --e;
    }
    if (s + 6 > e) {
        return false;
    }
    const int k = std::min(3, (e - s + 2) / 3);
    int upper = 0;
    int lower = 0;
    for (int i = 0; i < k; ++i) {
        int f = 0;
        int l = 0;
        bits.RowEdges(s + i, &f, &l);
        upper += f + l;
        bits.RowEdges(e - i, &f, &l);
        lower += f + l;
    }
    return (upper / 2 - lower / 2) * 4 >= (e - s - 3) * k;
}

struct SerifSides {
    int left = 0;
    int right = 0;
};

// The extensions of a band's rows beyond the stroke edges measured on the
// given reference rows, in quarter pixels.
SerifSides SerifsOf(const GlyphBits& bits, const Band& band, const std::vector<int>& ref_rows,
                    int lean_shift, bool lower, int w4, bool lean) {
    SerifSides out;
    if (ref_rows.empty()) {
        return out;
    }
    int largest_first = -1;
    int sum_first = 0;
    int smallest_last = bits.Cols();
    int sum_last = 0;
    for (int y : ref_rows) {
        int f = 0;
        int l = 0;
        bits.RowEdges(y, &f, &l);
        largest_first = std::max(largest_first, f);
        sum_first += f;
        smallest_last = std::min(smallest_last, l);
        sum_last += l;
    }
    const int den = static_cast<int>(ref_rows.size()) + 1;
    int left = (4 * (largest_first + sum_first) + den / 2) / den;
    int right = (4 * (smallest_last + sum_last) + den / 2) / den;
    if (lean) {
        if (!lower) {
            left += lean_shift;
            right += lean_shift;
        } else {
            if (left > 0) {
                left -= lean_shift;
            }
            if (right > 0) {
                right -= lean_shift;
            }
        }
    }
    if (left + w4 <= right + 2) {
        right -= 1;
        left += 1;
    }
    int smallest_first = bits.Cols();
    int largest_last = -1;
    int row_left = 0;
    int row_right = 0;
    for (int y = band.start; y < band.end && y < bits.h; ++y) {
        int f = 0;
        int l = 0;
        bits.RowEdges(y, &f, &l);
        if (l < f) {
            continue;
        }
        smallest_first = std::min(smallest_first, f);
        largest_last = std::max(largest_last, l);
        row_left += std::max(0, left - 4 * f);
        row_right += std::max(0, 4 * l - right);
    }
    if (largest_last < 0) {
        return out;
    }
    out.left = std::max(0, left - 4 * smallest_first);
    out.right = std::max(0, 4 * largest_last - right);
    const int l0 = out.left;
    const int r0 = out.right;
    if (3 * l0 < r0 || (w4 > 9 && row_left < 6 && !(lower && lean))) {
        out.left = 0;
    }
    if (3 * r0 < l0 || (w4 > 9 && row_right < 6)) {
        out.right = 0;
    }
    return out;
}

struct Serifs {
    int ul = 0, ur = 0, ll = 0, lr = 0;
};

int Percent(int ext, int w4) {
    return std::min(255, ext * (100 / w4));
}

Serifs GlyphSerifsMeasure(const GlyphBits& bits, const Bands& bands, int w4) {
    Serifs s;
    if (w4 == 0) {
        return s;
    }
    const int h = bits.h;
    const bool lean = StemLeanTest(bits, bands, w4);
    const int top_c = bands.top.Exists() ? BandCentre(bands.top, true) : 0;
    if (top_c != 0 && top_c < (h + 1) / 3) {
        std::vector<int> rows;
        int r = bands.top.end + (h > 25 ? 1 : 0);
        for (int i = 0; i < 3 && r + i < h - 1; ++i) {
            rows.push_back(r + i);
        }
        const int shift = bands.top.end - bands.top.start < 3 ? 4 : 6;
        SerifSides sides = SerifsOf(bits, bands.top, rows, shift, false, w4, lean);
        s.ul = Percent(sides.left, w4);
        s.ur = Percent(sides.right, w4);
    }
    const int bot_c = bands.bottom.Exists() ? BandCentre(bands.bottom, false) : 0;
    if (bot_c != 0 && bot_c >= 2 * h / 3) {
        int r = bands.bottom.start - 1;
        if (bands.top.Exists() && bands.bottom.start - bands.top.end >= 20) {
            --r;
            int f = 0;
            int l = 0;
            if (r >= 0) {
                bits.RowEdges(r, &f, &l);
                if (4 * (l - f + 1) > w4) {
                    --r;
                }
            }
        }
        std::vector<int> rows;
        for (int i = 0; i < 3 && r - i >= 0; ++i) {
            rows.push_back(r - i);
        }
        const int shift = bands.bottom.end - bands.bottom.start < 3 ? 4 : 6;
        SerifSides sides = SerifsOf(bits, bands.bottom, rows, shift, true, w4, lean);
        s.ll = Percent(sides.left, w4);
        s.lr = Percent(sides.right, w4);
    }
    return s;
}

void SlotsSet(ShapeResult* out, std::initializer_list<int> slots) {
    for (int s : slots) {
        out->b[s] = kStemSlots[s];
    }
}

PostProcContext* OpenRun() {
    return PostProcStateGet().run;
}

}  // namespace

int ShapeSlotOf(uint8_t code) {
    for (int s = 1; s < 8; ++s) {
        if (kStemSlots[s] == code) {
            return s;
        }
    }
    return 0;
}

bool ColonShapeIs(const GlyphBits& bits) {
    if (bits.p == nullptr || bits.h < 5) {
        return false;
    }
    struct Dot {
        int top = -1;
        int bottom = -1;  // inclusive
        int first = 0;
        int last = -1;
    };
    Dot dots[2];
    int n = 0;
    bool in = false;
    for (int r = 0; r < bits.h; ++r) {
        const bool ink = bits.RowCount(r) > 0;
        if (ink && !in) {
            if (n == 2) {
                return false;
            }
            dots[n++].top = r;
        }
        if (ink) {
            dots[n - 1].bottom = r;
        }
        in = ink;
    }
    if (n != 2) {
        return false;
    }
    for (Dot& d : dots) {
        if (!bits.InkColumns(d.top, d.bottom + 1, &d.first, &d.last)) {
            return false;
        }
    }
    // Two blots about as high as wide, alike and one above the other, with
    // at least a blot's height between them.
    for (const Dot& d : dots) {
        const int dh = d.bottom - d.top + 1;
        const int dw = d.last - d.first + 1;
        if (2 * dh > 3 * dw + 2 || 2 * dw > 3 * dh + 2) {
            return false;
        }
    }
    const int w0 = dots[0].last - dots[0].first + 1;
    const int w1 = dots[1].last - dots[1].first + 1;
    const int h0 = dots[0].bottom - dots[0].top + 1;
    const int h1 = dots[1].bottom - dots[1].top + 1;
    const int gap = dots[1].top - dots[0].bottom - 1;
    const int shift = std::abs((dots[0].first + dots[0].last) - (dots[1].first + dots[1].last));
    return 3 * std::min(w0, w1) >= 2 * std::max(w0, w1) &&
           3 * std::min(h0, h1) >= 2 * std::max(h0, h1) && gap >= std::max(h0, h1) &&
           shift <= std::max(w0, w1);
}

bool SemicolonShapeIs(const GlyphBits& bits) {
    int upper_end = 0;
    int lower_start = 0;
    if (!TwoRowBlocksOf(bits, &upper_end, &lower_start)) {
        return false;
    }
    int upper_top = 0;
    while (upper_top < upper_end && bits.RowCount(upper_top) == 0) {
        ++upper_top;
    }
    int lower_end = lower_start;
    while (lower_end < bits.h && bits.RowCount(lower_end) > 0) {
        ++lower_end;
    }
    int first = 0;
    int last = -1;
    if (!bits.InkColumns(lower_start, lower_end, &first, &last)) {
        return false;
    }
    const int upper = upper_end - upper_top;
    const int lower = lower_end - lower_start;
    return lower >= upper + 2 && 4 * lower >= 5 * upper && lower > last - first + 1;
}

namespace {

// The first and last rows holding ink (bottom < top when none).
void InkRowsOf(const GlyphBits& bits, int* top, int* bottom) {
    *top = 0;
    while (*top < bits.h && bits.RowCount(*top) == 0) {
        ++*top;
    }
    *bottom = bits.h - 1;
    while (*bottom > *top && bits.RowCount(*bottom) == 0) {
        --*bottom;
    }
}

// The box of a glyph's ink, rows and columns inclusive.
struct InkBox {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int Height() const { return bottom - top + 1; }
    int Width() const { return right - left + 1; }
};

// False when the glyph has no bitmap or no ink.
bool InkBoxOf(const GlyphBits& bits, InkBox* box) {
    if (bits.p == nullptr) {
        return false;
    }
    InkRowsOf(bits, &box->top, &box->bottom);
    return bits.InkColumns(box->top, box->bottom + 1, &box->left, &box->right);
}

// A white region of a glyph that no path of white leads out of to its ink
// box's edge: the counter of a bowl or ring.
struct InkHole {
    int size = 0;
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

// The glyph's enclosed white regions of three pixels or more (pinholes
// where strokes meet are none), at most `max` of them written to out in
// reading order; answers how many there are, or -1 when the glyph is too
// large to be read so.
int EnclosedWhitesOf(const GlyphBits& bits, const InkBox& box, InkHole* out, int max) {
    constexpr int kMaxSide = 96;
    constexpr int kHolePixels = 3;
    const int h = box.Height();
    const int w = box.Width();
    if (w > kMaxSide || h > kMaxSide) {
        return -1;
    }
    bool seen[kMaxSide][kMaxSide] = {};
    int stack[2 * kMaxSide * kMaxSide];
    int n = 0;
    auto push = [&](int x, int r) {
        if (x < box.left || x > box.right || r < box.top || r > box.bottom ||
            seen[r - box.top][x - box.left] || bits.Ink(x, r)) {
            return;
        }
        seen[r - box.top][x - box.left] = true;
        stack[n++] = x;
        stack[n++] = r;
    };
    for (int x = box.left; x <= box.right; ++x) {
        push(x, box.top);
        push(x, box.bottom);
    }
    for (int r = box.top; r <= box.bottom; ++r) {
        push(box.left, r);
        push(box.right, r);
    }
    auto fill = [&](InkHole* hole) {
        while (n > 0) {
            const int r = stack[--n];
            const int x = stack[--n];
            ++hole->size;
            hole->top = std::min(hole->top, r);
            hole->bottom = std::max(hole->bottom, r);
            hole->left = std::min(hole->left, x);
            hole->right = std::max(hole->right, x);
            push(x + 1, r);
            push(x - 1, r);
            push(x, r + 1);
            push(x, r - 1);
        }
    };
    InkHole outside{0, box.bottom, box.top, box.right, box.left};
    fill(&outside);
    int count = 0;
    for (int r = box.top; r <= box.bottom; ++r) {
        for (int x = box.left; x <= box.right; ++x) {
            push(x, r);
            InkHole hole{0, r, r, x, x};
            fill(&hole);
            if (hole.size >= kHolePixels) {
                if (count < max) {
                    out[count] = hole;
                }
                ++count;
            }
        }
    }
    return count;
}

// The times a column meets ink going down from top to bottom (inclusive).
int ColumnCrossings(const GlyphBits& bits, int x, int top, int bottom) {
    int crossings = 0;
    bool prev = false;
    for (int r = top; r <= bottom; ++r) {
        const bool ink = bits.Ink(x, r);
        crossings += ink && !prev ? 1 : 0;
        prev = ink;
    }
    return crossings;
}

}  // namespace

uint8_t BracketShapeOf(const GlyphBits& bits) {
    if (bits.p == nullptr) {
        return 0;
    }
    int top = 0;
    int bottom = 0;
    InkRowsOf(bits, &top, &bottom);
    const int h = bottom - top + 1;
    if (h < 12) {
        return 0;
    }
    // The stem: the ink of the middle half of the rows, one unbroken bar.
    int s0 = 0;
    int s1 = 0;
    if (!bits.InkColumns(top + h / 4, bottom - h / 4 + 1, &s0, &s1)) {
        return 0;
    }
    const int stem = s1 - s0 + 1;
    if (3 * stem > h) {
        return 0;
    }
    for (int r = top; r <= bottom; ++r) {
        int f = 0;
        int l = 0;
        bits.RowEdges(r, &f, &l);
        // A gap (a dotted letter) fails; so does ink beside the stem only,
        // but for a hook of a pixel or two at an arm's end on the first or
        // last row (a speck stuck to a letter is bigger).
        const bool hook = (r == top || r == bottom) && bits.RowCount(r) <= 2;
        if (l < f || (!hook && (f > s1 || l < s0))) {
            return 0;
        }
    }
    // Each end carries an arm; both arms point the same way and nothing
    // sticks out on the other side (serifs of I and l spread both ways).
    const int arm = std::max(3, (stem + 1) / 2);
    int left_arms = 0;
    int right_arms = 0;
    for (int r : {top, bottom}) {
        int f = 0;
        int l = 0;
        bits.InkColumns(r == top ? top : std::max(top, bottom - 1),
                        r == top ? std::min(bottom, top + 1) + 1 : bottom + 1, &f, &l);
        const bool left = s0 - f >= arm;
        const bool right = l - s1 >= arm;
        if (left == right || (left && l > s1 + 1) || (right && f < s0 - 1)) {
            return 0;
        }
        left_arms += left ? 1 : 0;
        right_arms += right ? 1 : 0;
    }
    if (left_arms == 2) {
        return ']';
    }
    return right_arms == 2 ? '[' : 0;
}

namespace {

// The mean of a profile over three rows around `i`, in quarters of a pixel.
int ProfileQuarters(const std::vector<int>& p, int i) {
    const int n = static_cast<int>(p.size());
    int sum = 0;
    int count = 0;
    for (int k = std::max(0, i - 1); k <= std::min(n - 1, i + 1); ++k) {
        sum += p[k];
        ++count;
    }
    return 4 * sum / count;
}

// Whether the rows' distances of their ink from one side of the box draw a
// point: the side touches the box on a few rows about halfway down (a heavy
// stroke blunts the point: `blunt` more rows may touch), and
// from there each arm leaves it at a steady slope (each third of the arm
// goes at least an eighth and at most half of the arm's way out).
bool ProfileIsPoint(const std::vector<int>& p, int blunt) {
    const int h = static_cast<int>(p.size());
    int first = h;
    int last = -1;
    for (int i = 0; i < h; ++i) {
        if (p[i] <= 1) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (last < 0 || 4 * (last - first + 1 - blunt) > h) {
        return false;
    }
    const int v = (first + last) / 2;
    if (std::abs(2 * v - (h - 1)) > h / 3) {
        return false;
    }
    for (const int end : {0, h - 1}) {
        const int n = std::abs(end - v);
        const int step = end > v ? 1 : -1;
        if (n < 6) {
            return false;
        }
        const int at[4] = {ProfileQuarters(p, v), ProfileQuarters(p, v + step * n / 3),
                           ProfileQuarters(p, v + step * (2 * n) / 3), ProfileQuarters(p, end)};
        const int way = at[3] - at[0];
        if (way < 4 * std::max(3, h / 6)) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            const int run = at[k + 1] - at[k];
            if (8 * run < way || 2 * run > way) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

uint8_t AngleShapeOf(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box) || box.Height() < 12 || box.Width() < 6) {
        return 0;
    }
    std::vector<int> from_left;
    std::vector<int> from_right;
    std::vector<int> widths;
    for (int r = box.top; r <= box.bottom; ++r) {
        int f = 0;
        int l = 0;
        bits.RowEdges(r, &f, &l);
        if (l < f) {
            return 0;
        }
        from_left.push_back(f - box.left);
        from_right.push_back(box.right - l);
        widths.push_back(l - f + 1);
    }
    // The stroke's width across a row (the median row, an arm's): at the
    // point the outer side stays on the box's edge for about that many rows.
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    const int stroke = widths[widths.size() / 2];
    const bool left_point = ProfileIsPoint(from_left, stroke);
    const bool right_point = ProfileIsPoint(from_right, stroke);
    if (left_point != right_point) {
        return left_point ? '<' : '>';
    }
    return 0;
}

bool CrossShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    if (h < 7 || w < 7 || 2 * w > 3 * h || 2 * h > 3 * w) {
        return false;
    }
    const int q = std::max(2, std::min(h, w) / 4);
    const int cx = (box.left + box.right) / 2;
    const int cy = (box.top + box.bottom) / 2;
    auto any = [&](int x0, int x1, int r0, int r1) {  // inclusive window
        for (int r = r0; r <= r1; ++r) {
            for (int x = x0; x <= x1; ++x) {
                if (bits.Ink(x, r)) {
                    return true;
                }
            }
        }
        return false;
    };
    // Ink in each corner and at the crossing; none in the middle of an edge
    // (a round letter's bowl runs along its edges, a plus's arms end there).
    const int hq = std::max(1, q / 2);
    const int l = box.left;
    const int r = box.right;
    const int t = box.top;
    const int b = box.bottom;
    return any(l, l + q - 1, t, t + q - 1) && any(r - q + 1, r, t, t + q - 1) &&
           any(l, l + q - 1, b - q + 1, b) && any(r - q + 1, r, b - q + 1, b) &&
           any(cx - hq, cx + hq, cy - hq, cy + hq) && !any(cx - hq, cx + hq, t, t + hq - 1) &&
           !any(cx - hq, cx + hq, b - hq + 1, b) && !any(l, l + hq - 1, cy - hq, cy + hq) &&
           !any(r - hq + 1, r, cy - hq, cy + hq);
}

bool PilcrowShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    if (h < 12 || w < 6 || 4 * h < 5 * w) {
        return false;
    }
    // The bowl: most rows of the upper part reach the left quarter.
    int rows = 0;
    int bowl = 0;
    for (int r = box.top + h / 8; r <= box.top + 3 * h / 8; ++r, ++rows) {
        int first = 0;
        int last = 0;
        bits.RowEdges(r, &first, &last);
        bowl += first <= box.left + w / 4 ? 1 : 0;
    }
    if (2 * bowl <= rows) {
        return false;
    }
    // The stems: from three fifths down to four fifths every row holds two
    // runs of ink, clear of the left third, each in the same columns.
    int stems[2] = {-1, -1};
    for (int r = box.top + 3 * h / 5; r <= box.top + 4 * h / 5; ++r) {
        int runs = 0;
        int starts[2] = {0, 0};
        bool prev = false;
        for (int x = box.left; x <= box.right; ++x) {
            const bool ink = bits.Ink(x, r);
            if (ink && !prev) {
                if (runs < 2) {
                    starts[runs] = x;
                }
                ++runs;
            }
            prev = ink;
        }
        if (runs != 2 || 3 * (starts[0] - box.left) < w) {
            return false;
        }
        if (stems[0] < 0) {
            stems[0] = starts[0];
            stems[1] = starts[1];
        } else if (std::abs(starts[0] - stems[0]) > 1 || std::abs(starts[1] - stems[1]) > 1) {
            return false;
        }
    }
    return true;
}

bool SectionShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    if (h < 14 || w < 5 || 10 * h < 17 * w) {
        return false;
    }
    for (const int x : {box.left + 2 * w / 5, box.left + w / 2}) {
        const int crossings = ColumnCrossings(bits, x, box.top, box.bottom);
        if (crossings < 4 || crossings > 5) {
            return false;
        }
    }
    return true;
}

bool InkRowsUnbroken(const GlyphBits& bits) {
    if (bits.p == nullptr) {
        return false;
    }
    int top = 0;
    int bottom = 0;
    InkRowsOf(bits, &top, &bottom);
    if (top >= bits.h) {
        return false;
    }
    for (int r = top; r <= bottom; ++r) {
        if (bits.RowCount(r) == 0) {
            return false;
        }
    }
    return true;
}

bool AtShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box) || box.bottom - box.top < 8) {
        return false;
    }
    // One piece top to bottom: an accented letter has blank rows under its
    // accent.
    if (!InkRowsUnbroken(bits)) {
        return false;
    }
    return ColumnCrossings(bits, (box.left + box.right) / 2, box.top, box.bottom) >= 4;
}

// The ink box of a glyph big enough to tell figures apart by their strokes.
bool FigureBoxOf(const GlyphBits& bits, InkBox* box) {
    return InkBoxOf(bits, box) && box->Height() >= 12 && box->Width() >= 8;
}

bool FourShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!FigureBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    // Each row's runs of ink: their number, the first run's start and the
    // last run's middle.
    struct Row {
        int runs = 0;
        int ink = 0;
        int first = 0;
        int last_mid = 0;
    };
    auto row_of = [&](int r) {
        Row row;
        int start = -1;
        for (int x = box.left; x <= box.right + 1; ++x) {
            const bool ink = x <= box.right && bits.Ink(x, r);
            if (ink && start < 0) {
                start = x;
                if (row.runs == 0) {
                    row.first = x;
                }
                ++row.runs;
            } else if (!ink && start >= 0) {
                row.ink += x - start;
                row.last_mid = (start + x - 1) / 2;
                start = -1;
            }
        }
        return row;
    };
    // The bar: rows inked over three quarters of the width at least, in the
    // lower half of the glyph, above its last rows.
    int bar_top = -1;
    int bar_bottom = -1;
    for (int r = box.top + h / 2; r <= box.bottom - 2; ++r) {
        if (4 * row_of(r).ink >= 3 * w) {
            bar_top = bar_top < 0 ? r : bar_top;
            bar_bottom = r;
        } else if (bar_top >= 0) {
            break;
        }
    }
    if (bar_top < 0 || 5 * (bar_bottom - box.top) > 9 * h / 2 || bar_bottom - bar_top > h / 5) {
        return false;
    }
    // Under it one narrow run right of the middle on every row; a serif
    // face's foot may widen the lowest eighth of the rows.
    const int mid = box.left + w / 2;
    const int foot = box.bottom - h / 8;
    for (int r = bar_bottom + 1; r <= box.bottom; ++r) {
        const Row row = row_of(r);
        if (row.runs != 1 || (r <= foot && 5 * row.ink > 2 * w) || row.last_mid <= mid) {
            return false;
        }
    }
    if (box.bottom - bar_bottom < 2) {
        return false;
    }
    // Over it no row of three runs; a third of the rows or more hold the
    // slanting stroke beside the stem, which starts further right higher up.
    int pairs = 0;
    int high_first = -1;
    int low_first = -1;
    for (int r = box.top; r < bar_top; ++r) {
        const Row row = row_of(r);
        if (row.runs > 2 || row.runs == 0) {
            return false;
        }
        if (row.runs == 2) {
            if (row.last_mid <= mid) {
                return false;
            }
            ++pairs;
            high_first = high_first < 0 ? row.first : high_first;
            low_first = row.first;
        }
    }
    const int over = bar_top - box.top;
    return over >= 4 && 3 * pairs >= over && high_first - low_first >= std::max(2, w / 5) &&
           5 * (row_of(box.top).last_mid - box.left) >= 2 * w;
}

bool ThreeShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!FigureBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    auto ink_in = [&](int r, int from, int to) {
        for (int x = from; x <= to; ++x) {
            if (bits.Ink(x, r)) {
                return true;
            }
        }
        return false;
    };
    const int left_end = box.left + w / 4 - 1;
    const int right_start = box.right - w / 4 + 1;
    for (int r = box.top + h / 3; r <= box.top + 2 * h / 3; ++r) {
        if (ink_in(r, box.left, left_end)) {
            return false;
        }
    }
    bool upper_right = false;
    bool lower_right = false;
    for (int r = box.top + h / 5; r <= box.top + 2 * h / 5; ++r) {
        upper_right = upper_right || ink_in(r, right_start, box.right);
    }
    for (int r = box.top + 3 * h / 5; r <= box.top + 4 * h / 5; ++r) {
        lower_right = lower_right || ink_in(r, right_start, box.right);
    }
    // The arm: a row near the middle inked at 45 % of the width and in the
    // right half.
    bool arm = false;
    const int at = box.left + (9 * w) / 20;
    for (int r = box.top + 2 * h / 5; r <= box.top + 3 * h / 5 && !arm; ++r) {
        arm = bits.Ink(at, r) && ink_in(r, box.left + w / 2 + 1, box.right);
    }
    return upper_right && lower_right && arm;
}

bool HalfShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    if (h < 12 || w < 10) {
        return false;
    }
    // Strokes, not a blot: well under half the box is ink.
    int ink = 0;
    for (int r = box.top; r <= box.bottom; ++r) {
        ink += bits.RowCount(r);
    }
    if (2 * ink >= h * w) {
        return false;
    }
    // The lower right figure: the columns of the right half inked in the
    // lowest third.
    const int half = box.left + w / 2;
    int first = box.right + 1;
    int last = half - 1;
    for (int x = half; x <= box.right; ++x) {
        for (int r = box.top + 2 * h / 3; r <= box.bottom; ++r) {
            if (bits.Ink(x, r)) {
                first = std::min(first, x);
                last = std::max(last, x);
                break;
            }
        }
    }
    const int fw = last - first + 1;
    if (4 * fw < w) {
        return false;
    }
    auto row_ink = [&](int r, int* runs) {
        int n = 0;
        bool prev = false;
        *runs = 0;
        for (int x = first; x <= last; ++x) {
            const bool ink = bits.Ink(x, r);
            n += ink ? 1 : 0;
            *runs += ink && !prev ? 1 : 0;
            prev = ink;
        }
        return n;
    };
    // A flat foot across the whole figure ...
    int runs = 0;
    const int foot = std::max(row_ink(box.bottom, &runs), row_ink(box.bottom - 1, &runs));
    if (20 * foot < 17 * fw) {
        return false;
    }
    // ... and no ring above it: the rows just over the foot cross the
    // figure once (a 2's diagonal), not twice.
    int ringed = 0;
    int rows = 0;
    for (int r = box.bottom - h / 3 + 2; r <= box.bottom - h / 8 - 1; ++r, ++rows) {
        row_ink(r, &runs);
        ringed += runs >= 2 ? 1 : 0;
    }
    return 2 * ringed < rows || rows == 0;
}

namespace {

// Twice the area of the convex hull of the box's ink, its pixels taken as
// unit squares; 0 for a box too tall to hold.
long InkHullArea2(const GlyphBits& bits, const InkBox& box) {
    constexpr int kMaxRows = 96;
    struct Pt {
        long x;
        long y;
    };
    Pt pts[4 * kMaxRows];
    Pt hull[8 * kMaxRows + 2];
    if (box.Height() > kMaxRows) {
        return 0;
    }
    // The corners of each row's ink span, sorted for the monotone chain.
    int n = 0;
    for (int r = box.top; r <= box.bottom; ++r) {
        int first = 0;
        int last = 0;
        bits.RowEdges(r, &first, &last);
        if (last < first) {
            continue;
        }
        pts[n++] = {first, r};
        pts[n++] = {first, r + 1};
        pts[n++] = {last + 1L, r};
        pts[n++] = {last + 1L, r + 1};
    }
    std::sort(pts, pts + n,
              [](const Pt& a, const Pt& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    auto cross = [](const Pt& o, const Pt& a, const Pt& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) {
            --k;
        }
        hull[k++] = pts[i];
    }
    for (int i = n - 2, lower = k + 1; i >= 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) {
            --k;
        }
        hull[k++] = pts[i];
    }
    long area2 = 0;
    for (int i = 0; i + 1 < k; ++i) {
        area2 += hull[i].x * hull[i + 1].y - hull[i + 1].x * hull[i].y;
    }
    return std::labs(area2);
}

}  // namespace

bool StemBowlShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    if (h < 12 || w < 6 || h < w) {
        return false;
    }
    // One counter, low: its top under the upper third, its foot in the
    // lower half.
    InkHole hole;
    if (EnclosedWhitesOf(bits, box, &hole, 1) != 1 || 3 * (hole.top - box.top) < h ||
        2 * (hole.bottom - box.top) < h) {
        return false;
    }
    // Over the bowl only the stem: every row of the upper fifth holds ink,
    // all of it in the left half.
    for (int r = box.top; r <= box.top + h / 5; ++r) {
        int first = 0;
        int last = 0;
        bits.RowEdges(r, &first, &last);
        if (first > last || 2 * (last - box.left) > w) {
            return false;
        }
    }
    return true;
}

bool AsteriskShapeIs(const GlyphBits& bits, bool blunt) {
    InkBox box;
    if (!InkBoxOf(bits, &box)) {
        return false;
    }
    const int h = box.Height();
    const int w = box.Width();
    if (h < 7 || w < 7 || w > 2 * h || h > 2 * w) {
        return false;
    }
    // Spokes cross every column: two quotes side by side leave a gap.
    for (int x = box.left; x <= box.right; ++x) {
        bool ink = false;
        for (int r = box.top; r <= box.bottom && !ink; ++r) {
            ink = bits.Ink(x, r);
        }
        if (!ink) {
            return false;
        }
    }
    // The spokes end on the box's edges in five places or more (a ring, a
    // degree sign or a raised letter touches each edge once), and the side
    // spokes stand clear of the bottom (a caret's legs do not).
    int runs = 0;
    bool prev = false;
    auto step = [&](int x, int r) {
        const bool ink = bits.Ink(x, r);
        runs += ink && !prev ? 1 : 0;
        prev = ink;
    };
    for (int x = box.left; x <= box.right; ++x) {
        step(x, box.top);
    }
    for (int r = box.top + 1; r <= box.bottom; ++r) {
        step(box.right, r);
    }
    for (int x = box.right - 1; x >= box.left; --x) {
        step(x, box.bottom);
    }
    for (int r = box.bottom - 1; r > box.top; --r) {
        step(box.left, r);
    }
    if (prev && bits.Ink(box.left, box.top)) {
        --runs;  // the walk ended inside the run it started in
    }
    auto side_high = [&](int x) {
        for (int r = box.top; r < box.bottom - h / 4; ++r) {
            if (bits.Ink(x, r)) {
                return true;
            }
        }
        return false;
    };
    if (runs < (blunt ? 4 : 5) || !side_high(box.left) || !side_high(box.right)) {
        return false;
    }
    // Blunt spokes that meet at the box's corners still leave notches
    // between them: the ink fills well under its convex hull, where a
    // filled dot or a heavy ring fills nearly all of it.
    if (blunt && runs < 5) {
        int ink = 0;
        for (int r = box.top; r <= box.bottom; ++r) {
            ink += bits.RowCount(r);
        }
        const long hull2 = InkHullArea2(bits, box);
        if (hull2 == 0 || 100L * 2 * ink > 88L * hull2) {
            return false;
        }
    }
    // A spoke leaves the top edge near its middle (a multiplication sign
    // meets the edges at its corners only).
    bool middle = false;
    for (int x = box.left + w / 4; x <= box.right - w / 4 && !middle; ++x) {
        middle = bits.Ink(x, box.top);
    }
    if (!middle) {
        return false;
    }
    // No white enclosed but pinholes: the bowl of an e or o, the ring of a
    // degree sign.
    InkHole holes[1];
    return EnclosedWhitesOf(bits, box, holes, 1) == 0;
}

namespace {

// The number of ink runs of row r between columns x0 and x1 (inclusive).
int RowRuns(const GlyphBits& bits, int r, int x0, int x1) {
    int runs = 0;
    bool in = false;
    for (int x = x0; x <= x1; ++x) {
        const bool ink = bits.Ink(x, r);
        runs += ink && !in ? 1 : 0;
        in = ink;
    }
    return runs;
}

}  // namespace

bool LeftStemShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box) || box.Height() < 9 || box.Width() < 5) {
        return false;
    }
    const int end = std::max(1, box.Height() / 6);
    const int slack = std::max(1, box.Width() / 16);
    const int middle = (box.top + box.bottom) / 2;
    int lo = box.right;
    int hi = box.left;
    bool upper_bowl = false;
    bool lower_bowl = false;
    for (int r = box.top + end; r <= box.bottom - end; ++r) {
        int first = 0;
        int last = 0;
        bits.RowEdges(r, &first, &last);
        if (first > box.right) {
            return false;
        }
        lo = std::min(lo, first);
        hi = std::max(hi, first);
        const bool crossed = RowRuns(bits, r, box.left, box.right) >= 2;
        upper_bowl = upper_bowl || (crossed && r < middle);
        lower_bowl = lower_bowl || (crossed && r > middle);
    }
    return hi - lo <= slack && 4 * (lo - box.left) <= box.Width() && upper_bowl && lower_bowl;
}

bool HashShapeIs(const GlyphBits& bits) {
    InkBox box;
    if (!InkBoxOf(bits, &box) || box.Height() < 9 || box.Width() < 7) {
        return false;
    }
    const int h = box.Height();
    const int end = std::max(1, h / 8);
    // Down a column of the middle third (the gap between the stems may be
    // narrow and slanted): two short runs, the bars, blank above, between
    // and below them.
    auto bars_down = [&](int x, int* top, int* bottom) {
        int runs = 0;
        bool in = false;
        for (int r = box.top; r <= box.bottom; ++r) {
            const bool ink = bits.Ink(x, r);
            if (ink && !in) {
                if (runs == 2) {
                    return false;
                }
                top[runs++] = r;
            }
            if (ink) {
                bottom[runs - 1] = r;
            }
            in = ink;
        }
        return runs == 2 && top[0] - box.top >= end && box.bottom - bottom[1] >= end &&
               4 * (bottom[0] - top[0] + 1) <= h && 4 * (bottom[1] - top[1] + 1) <= h;
    };
    int bar_top[2] = {0, 0};
    int bar_bottom[2] = {0, 0};
    bool found = false;
    for (int x = box.left + box.Width() / 3; x <= box.right - box.Width() / 3 && !found; ++x) {
        found = bars_down(x, bar_top, bar_bottom);
    }
    if (!found) {
        return false;
    }
    // Above, between and below the bars the two stems stand apart: a row
    // in the middle of each of those spans holds two runs.
    const int rows[3] = {(box.top + bar_top[0]) / 2, (bar_bottom[0] + bar_top[1]) / 2,
                         (bar_bottom[1] + box.bottom) / 2};
    for (const int r : rows) {
        if (RowRuns(bits, r, box.left, box.right) != 2) {
            return false;
        }
    }
    return true;
}

int QuoteBlotsOf(const GlyphBits& bits, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, bits.h);
    if (bits.p == nullptr || to - from < 3) {
        return 0;
    }
    // Runs of inked columns: the blots side by side.
    int spans[2][2] = {{0, 0}, {0, 0}};
    int n = 0;
    bool in = false;
    for (int x = 0; x < bits.Cols(); ++x) {
        bool ink = false;
        for (int r = from; r < to && !ink; ++r) {
            ink = bits.Ink(x, r);
        }
        if (ink && !in) {
            if (n == 2) {
                return 0;
            }
            spans[n][0] = x;
            ++n;
        }
        if (ink) {
            spans[n - 1][1] = x;
        }
        in = ink;
    }
    if (n == 0) {
        return 0;
    }
    int heights[2] = {0, 0};
    int widths[2] = {0, 0};
    for (int k = 0; k < n; ++k) {
        const int x0 = spans[k][0];
        const int x1 = spans[k][1];
        int top = -1;
        int bottom = -1;
        int ink = 0;
        for (int r = from; r < to; ++r) {
            const int runs = RowRuns(bits, r, x0, x1);
            if (runs > 1) {
                return 0;
            }
            if (runs == 1) {
                if (bottom >= 0 && bottom != r - 1) {
                    return 0;  // two blots one above the other
                }
                top = top < 0 ? r : top;
                bottom = r;
                for (int x = x0; x <= x1; ++x) {
                    ink += bits.Ink(x, r) ? 1 : 0;
                }
            }
        }
        const int h = bottom - top + 1;
        const int w = x1 - x0 + 1;
        if (h < 3 || 4 * h < 3 * w || 20 * ink < 9 * h * w) {
            return 0;
        }
        heights[k] = h;
        widths[k] = w;
    }
    if (n == 2) {
        const int gap = spans[1][0] - spans[0][1] - 1;
        if (3 * std::min(heights[0], heights[1]) < 2 * std::max(heights[0], heights[1]) ||
            gap > 2 * std::max(widths[0], widths[1])) {
            return 0;
        }
    }
    return n;
}

bool TwoRowBlocksOf(const GlyphBits& bits, int* upper_end, int* lower_start) {
    if (bits.p == nullptr) {
        return false;
    }
    int blocks = 0;
    bool in = false;
    for (int r = 0; r < bits.h; ++r) {
        const bool ink = bits.RowCount(r) > 0;
        if (ink && !in) {
            if (++blocks > 2) {
                return false;
            }
            if (blocks == 2) {
                *lower_start = r;
            }
        }
        if (!ink && in && blocks == 1) {
            *upper_end = r;
        }
        in = ink;
    }
    return blocks == 2;
}

bool QuestionMarkShapeIs(const GlyphBits& bits, int width) {
    int upper_end = 0;
    int lower_start = 0;
    if (!TwoRowBlocksOf(bits, &upper_end, &lower_start)) {
        return false;
    }
    const int h = bits.h;
    int bottom = h - 1;
    while (bottom > lower_start && bits.RowCount(bottom) == 0) {
        --bottom;
    }
    int f = 0;
    int l = 0;
    if (h < 8 || 2 * lower_start < h || 3 * (h - lower_start) > h || lower_start - upper_end < 2 ||
        !bits.InkColumns(lower_start, bottom + 1, &f, &l)) {
        return false;
    }
    const int dot_w = l - f + 1;
    const int dot_h = bottom - lower_start + 1;
    if (dot_h < 2 || dot_w > 2 * dot_h || dot_h > 2 * dot_w || 2 * dot_w > width) {
        return false;
    }
    for (int r = 1; r < upper_end / 2; ++r) {
        int runs = 0;
        for (int x = 0; x < bits.Cols(); ++x) {
            runs += bits.Ink(x, r) && !bits.Ink(x - 1, r) ? 1 : 0;
        }
        if (runs >= 2) {
            return true;
        }
    }
    return false;
}

bool GraveShapeIs(const GlyphBits& bits, bool steep) {
    if (bits.p == nullptr) {
        return false;
    }
    // Twice the middle of each inked row, top to bottom.
    int rows = 0;
    int first_mid = 0;
    int prev_mid = 0;
    for (int r = 0; r < bits.h; ++r) {
        int first = 0;
        int last = 0;
        bits.RowEdges(r, &first, &last);
        if (last < first) {
            if (rows > 0) {
                return false;  // one stroke, no gap
            }
            continue;
        }
        const int mid = first + last;
        if (rows == 0) {
            first_mid = mid;
        } else if (mid + 1 < prev_mid) {
            return false;  // turns back to the left
        }
        prev_mid = mid;
        ++rows;
    }
    // A straight or italic apostrophe keeps its middle or moves left going
    // down; a grave accent moves right by at least half its height, a
    // steep one by a third.
    const int lean = prev_mid - first_mid;
    return rows >= 4 && (steep ? 3 * lean >= 2 * rows : lean >= rows);
}

namespace {

// Rows (top to bottom) of the ink of column x within rows [from, to): the
// middle, twice over; -1 for a blank column.
int ColumnMid2(const GlyphBits& bits, int x, int from, int to) {
    int top = -1;
    int bottom = -1;
    for (int r = from; r < to; ++r) {
        if (bits.Ink(x, r)) {
            if (top < 0) {
                top = r;
            }
            bottom = r;
        }
    }
    return top < 0 ? -1 : top + bottom;
}

}  // namespace

AccentMark AccentMarkOf(const GlyphBits& bits, int from, int to) {
    if (bits.p == nullptr) {
        return kAccentNone;
    }
    from = std::max(from, 0);
    to = std::min(to, bits.h);
    int x0 = 0;
    int x1 = 0;
    if (!bits.InkColumns(from, to, &x0, &x1)) {
        return kAccentNone;
    }
    // Trim blank rows.
    while (from < to && bits.RowCount(from) == 0) {
        ++from;
    }
    while (to > from && bits.RowCount(to - 1) == 0) {
        --to;
    }
    const int rows = to - from;
    const int width = x1 - x0 + 1;
    if (rows < 2 || width < 3) {
        return kAccentNone;
    }
    // Runs of inked columns.
    int col_runs = 0;
    int run_start[3] = {0, 0, 0};
    int run_end[3] = {0, 0, 0};
    bool in = false;
    for (int x = x0; x <= x1; ++x) {
        const bool ink = ColumnMid2(bits, x, from, to) >= 0;
        if (ink && !in) {
            if (col_runs == 3) {
                return kAccentNone;
            }
            run_start[col_runs++] = x;
        }
        if (ink) {
            run_end[col_runs - 1] = x;
        }
        in = ink;
    }
    if (col_runs == 2) {
        // Two blots: each at least two columns wide and two rows high, and
        // they share rows.
        int tops[2];
        int bottoms[2];
        for (int k = 0; k < 2; ++k) {
            tops[k] = to;
            bottoms[k] = from - 1;
            for (int r = from; r < to; ++r) {
                if (RowRuns(bits, r, run_start[k], run_end[k]) > 0) {
                    tops[k] = std::min(tops[k], r);
                    bottoms[k] = std::max(bottoms[k], r);
                }
            }
            if (run_end[k] - run_start[k] < 1 || bottoms[k] - tops[k] < 1) {
                return kAccentNone;
            }
        }
        const bool share = tops[0] <= bottoms[1] && tops[1] <= bottoms[0];
        return share ? kAccentDiaeresis : kAccentNone;
    }
    if (col_runs != 1) {
        return kAccentNone;
    }
    // A wave: the column middles rise from the left end to the first
    // quarter and from the third quarter to the right end, and the first
    // quarter stands higher than the third.
    const int q1 = ColumnMid2(bits, x0 + width / 4, from, to);
    const int q3 = ColumnMid2(bits, x0 + (3 * width) / 4, from, to);
    const int left = ColumnMid2(bits, x0, from, to);
    const int right = ColumnMid2(bits, x1, from, to);
    if (width >= 2 * rows && q1 + 2 <= q3 && left >= q1 && right <= q3) {
        return kAccentTilde;
    }
    const int first_runs = RowRuns(bits, from, x0, x1);
    const int last_runs = RowRuns(bits, to - 1, x0, x1);
    int two_run_rows = 0;
    for (int r = from; r < to; ++r) {
        const int n = RowRuns(bits, r, x0, x1);
        if (n > 2) {
            return kAccentNone;
        }
        two_run_rows += n == 2 ? 1 : 0;
    }
    if (first_runs == 1 && last_runs == 2) {
        return kAccentCircumflex;
    }
    if (two_run_rows > 0 && first_runs == 1 && last_runs == 1 && rows >= 4) {
        return kAccentRing;
    }
    // A stroke may fork at one end (a flag on an acute's head).
    if (two_run_rows > 1 || (two_run_rows == 1 && first_runs == 1 && last_runs == 1)) {
        return kAccentNone;
    }
    // One stroke: its row middles move steadily one way going down.
    int first_mid = 0;
    int prev_mid = 0;
    int left_steps = 0;
    int right_steps = 0;
    for (int r = from; r < to; ++r) {
        int f = 0;
        int l = 0;
        bits.RowEdges(r, &f, &l);
        const int mid = f + l;
        if (r == from) {
            first_mid = mid;
        } else {
            left_steps += mid + 1 < prev_mid ? 1 : 0;
            right_steps += mid > prev_mid + 1 ? 1 : 0;
        }
        prev_mid = mid;
    }
    // A steep stroke leans by a quarter of its height at least.
    const int lean = std::max(3, rows / 2);
    if (prev_mid - first_mid <= -lean && right_steps == 0) {
        return kAccentAcute;
    }
    if (prev_mid - first_mid >= lean && left_steps == 0) {
        return kAccentGrave;
    }
    return kAccentNone;
}

GlyphBits GlyphBitsOf(const PostProcContext* c, const GlyphRecord* g) {
    GlyphBits bits;
    const uint8_t* p = GlyphBitmap(c, g);
    const int h = GlyphHeight(g);
    if (p == nullptr || h <= 0 || g->bytes_per_row == 0) {
        return bits;
    }
    bits.p = p;
    bits.bpr = g->bytes_per_row;
    bits.h = h;
    return bits;
}

int IsStemLikeCode(uint8_t code) {
    return code == '1' || code == 'I' || code == 'l' || (code >= 191 && code <= 194) ? 1 : 0;
}

int IsRoundLikeCode(uint8_t code) {
    return code == '0' || code == 'O' || code == 'o' || (code >= 217 && code <= 220) ? 1 : 0;
}

uint8_t ShapeDotStemOf(const GlyphBits& bits, uint8_t glyph_flags) {
    if (bits.p == nullptr || bits.h <= 0) {
        return kShapeUndecided;
    }
    switch (GlyphGapThirdFind(bits)) {
        case 1:
            return 'i';
        case 2:
            return kShapeUndecided;
        case 3:
            return '!';
        default:
            break;
    }
    if ((glyph_flags & kGlyphFlag1) != 0) {
        return kShapeUndecided;
    }
    const int h = bits.h;
    const int m = h / 2;
    int fm = 0;
    int lm = 0;
    bits.RowEdges(m, &fm, &lm);
    int left = 0;
    int right = 0;
    if (lm >= fm) {
        const int wm = lm - fm + 1;
        int L = -1;
        int L_row = 0;
        int R = -1;
        int R_row = 0;
        for (int r = 0; r < m; ++r) {
            int f = 0;
            int l = 0;
            bits.RowEdges(r, &f, &l);
            if (l < f) {
                continue;
            }
            if (fm - f > L) {
                L = fm - f;
                L_row = r;
            }
            if (l - lm > R) {
                R = l - lm;
                R_row = r;
            }
        }
        L = std::max(L, 0);
        R = std::max(R, 0);
        left = (L < 3 && L_row > h / 8) ? 0 : L * 100 / wm;
        right = (R > 2 || R_row <= h / 8) ? R * 100 / wm : 0;
    }
    if (right > 45) {
        return 'I';
    }
    if (right < 30) {
        return left >= 46 ? '1' : kShapeUndecided;
    }
    return left / 2 >= right ? '1' : 'I';
}

uint8_t ShapeRtflOf(const GlyphBits& bits) {
    if (bits.p == nullptr || bits.h <= 0) {
        return kShapeUndecided;
    }
    if (GlyphGapThirdFind(bits) == 1) {
        return 'r';
    }
    switch (StemShapeClassify(bits)) {
        case 1:
            return 't';
        case 2:
            return 'f';
        case 3:
            return 'l';
        default:
            return kShapeUndecided;
    }
}

void ShapeDecideCeo(const GlyphBits& bits, ShapeResult* out) {
    std::memset(out->b, kShapeSilent, sizeof(out->b));
    out->b[0] = 0;
    if (bits.p == nullptr || bits.h <= 0) {
        return;
    }
    const int g = RightHalfGapsCount(bits);
    if (g != 0) {
        const int k = BowlBarTest(bits);
        out->b[0] = k == 3 ? 'e' : k == 2 ? 'c' : 0;
        return;
    }
    int row = 0;
    int column = 0;
    if (!BowlRowFind(bits, &row, &column)) {
        out->b[0] = kShapeUndecided;
        std::memset(out->b + 1, 0, 7);
        return;
    }
    const int k = BowlBarTest(bits);
    out->b[0] = k == 3 ? 'e' : k == 2 ? 'o' : 0;
}

int ShapeDecideStem(const WordRecord* word, const GlyphRecord* glyph, const GlyphBits& bits,
                    ShapeResult* out, const PostProcContext* c) {
    std::memset(out->b, kShapeSilent, sizeof(out->b));
    out->b[0] = kShapeUndecided;
    const int h = bits.h;
    if (bits.p == nullptr || h < 5) {
        out->b[0] = 0;
        return 0;
    }
    const RowProfile p = ProfileOf(bits);
    // A gap across the stroke: the dot of an i or of an exclamation mark.
    const int t = p.smallest_inner == 0 ? 0 : p.mean4 >= 32 ? 2 : p.mean4 >= 20 ? 1 : 0;
    std::vector<bool> ink(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        ink[static_cast<size_t>(y)] = p.count[static_cast<size_t>(y)] > t;
    }
    switch (GapThirdOf(ink)) {
        case 1:
            out->b[0] = 'i';
            return 0;
        case 2:
            out->b[0] = 0;
            return 0;
        case 3:
            out->b[0] = '!';
            return 0;
        default:
            break;
    }
    if (c != nullptr && (c->font_kept_field & 0x18) != 0) {
        out->b[0] = 0;
        return 0;
    }
    const Bands bands = GlyphStrokeBands(p, h);
    for (const Band* b : {&bands.top, &bands.middle, &bands.bottom}) {
        if (b->Exists() && b->end - b->start > h / 3) {
            out->b[0] = 0;
            return 0;
        }
    }
    const int w4 = p.w4;
    const int thin = p.smallest_inner;
    const int thick = p.largest;
    if (!bands.top.Exists() && !bands.middle.Exists() && !bands.bottom.Exists()) {
        int kind = 1;
        SlotsSet(out, {2, 3, 5});
        if ((w4 > 30 && thin + 4 <= thick) || (w4 > 18 && thin + 3 <= thick) ||
            (w4 > 10 && thin < 2)) {
            for (int y = h / 5; y <= h / 3; ++y) {
                if (p.count[static_cast<size_t>(y)] == thin) {
                    kind = 17;
                    SlotsSet(out, {4});
                    break;
                }
            }
            for (int y = 2 * h / 3; y <= 4 * h / 5 && y < h; ++y) {
                if (p.count[static_cast<size_t>(y)] == thin) {
                    kind = 33;
                    SlotsSet(out, {1});
                    break;
                }
            }
        }
        if (word == nullptr || (word->flags & kWordItalic) == 0) {
            const int w = GlyphWidth(glyph) & 0xFF;
            if (8 * w >= 5 * w4 || (thin + 1 >= thick && 2 * w4 + 3 < 4 * w)) {
                kind = '/';
            }
        }
        return kind;
    }
    const Serifs s = GlyphSerifsMeasure(bits, bands, w4);
    int bar = 0;
    if (bands.top.Exists()) {
        bar = BandCentre(bands.top, true);
    }
    if (!(bar > h / 3 && bar <= 2 * h / 3) && bands.middle.Exists()) {
        bar = BandCentre(bands.middle, false);
    }
    if (bar > h / 3 && bar <= 2 * h / 3) {
        if (s.ur > 45) {
            if (s.ul < 10 && 5 * bar <= 3 * h) {
                out->b[0] = 'f';
            }
        } else if (s.lr < 10 && 2 * bar >= h) {
            out->b[0] = 't';
        }
        if (s.ur < 10 && s.lr > 45 && s.ll > 45) {
            SlotsSet(out, {4});
        }
        SlotsSet(out, {6, 7});
        return 6;
    }
    if (s.ur <= 45 && (w4 <= 18 || s.ur <= 30)) {
        if (s.ur >= 10) {
            out->b[0] = 0;
            return 0;
        }
        if (s.lr > 64 && s.ll < 10 && (s.ul > 45 || s.ul < 10)) {
            SlotsSet(out, {5});
            return 5;
        }
        if (s.ul <= 45 && (w4 <= 4 || s.ul <= 30)) {
            SlotsSet(out, {2, 3, 5});
            return 0;
        }
        SlotsSet(out, {2, 5});
        if (s.ll < 10 && s.lr < 10) {
            return 3;
        }
        return s.ll > 30 && s.lr > 30 ? 4 : 0;
    }
    if (s.ll > 30 && s.lr > 30 && s.ul > 30) {
        out->b[0] = 'I';
        return 2;
    }
    if (s.ll < 10) {
        if (s.lr < 10 && s.ul > 45) {
            SlotsSet(out, {2, 5, 7});
            return 0;
        }
        if (s.lr > 30 && s.ul > 30) {
            const int cap = word != nullptr ? word->high_size : 0;
            const int xh = word != nullptr ? word->low_size : 0;
            out->b[0] = (bands.top.start > 1 || h <= (cap + xh) / 2) ? 't' : 'I';
            return 7;
        }
    }
    SlotsSet(out, {3, 7});
    return 0;
}

int8_t ShapeTestDispatch(uint8_t code, const GlyphRecord* g, const WordRecord* word,
                         ShapeResult* out, const PostProcContext* c) {
    std::memset(out->b, kShapeSilent, sizeof(out->b));
    out->b[0] = 0;
    const GlyphBits bits = GlyphBitsOf(c, g);
    if (bits.p == nullptr) {
        return 0;
    }
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    const bool stem = std::strchr("1Ifilt", code) != nullptr || (code >= 191 && code <= 194);
    if (code != 0 && stem) {
        const int s = g->score;
        const bool wide = code < 127 && ((2 * w > h && s < 64) || (2 * w + 2 > h && s < 32) ||
                                         (5 * w > 2 * h && s < 20));
        if (wide) {
            std::memset(out->b, kShapeSilent, sizeof(out->b));
            if (code == 'l' || code == '1') {
                out->b[0] = kShapeUndecided;
                SlotsSet(out, {2, 5});
                return -1;
            }
            out->b[0] = code;
            return 0;
        }
        return static_cast<int8_t>(ShapeDecideStem(word, g, bits, out, c));
    }
    if (code == 'c' || code == 'e' || code == 'o' || (code >= 217 && code <= 220)) {
        ShapeDecideCeo(bits, out);
        return 0;
    }
    return 0;
}

int ShapeResultAllows(uint8_t code, const ShapeResult& r) {
    if (r.b[0] == 0) {
        return 1;
    }
    if (code == 'c' || code == 'e' || code == 'o') {
        return r.b[0] == code ? 1 : 0;
    }
    const int slot = ShapeSlotOf(code);
    if (slot == 0) {
        return 1;
    }
    if (r.b[0] != kShapeUndecided) {
        return r.b[0] == code ? 1 : 0;
    }
    return r.b[slot] != 0 && r.b[slot] != kShapeSilent ? 1 : 0;
}

int ShapeResultIs(uint8_t code, const ShapeResult& r) {
    if (r.b[0] == 0) {
        return 0;
    }
    if (r.b[0] != kShapeUndecided) {
        return r.b[0] == code ? 1 : 0;
    }
    for (int slot : {2, 3, 4, 5}) {
        if (r.b[slot] == code && kStemSlots[slot] == code) {
            return 1;
        }
    }
    return 0;
}

uint8_t ShapeDecideDotStem(const GlyphRecord* glyph, uint16_t bytes_per_row, uint16_t rows) {
    const PostProcContext* c = OpenRun();
    if (c == nullptr || glyph == nullptr || c->bitmap_heap == 0) {
        return kShapeUndecided;
    }
    GlyphBits bits;
    bits.p = GlyphBitmap(c, glyph);
    bits.bpr = bytes_per_row;
    bits.h = rows;
    if (bits.p == nullptr || bits.bpr == 0) {
        return kShapeUndecided;
    }
    return ShapeDotStemOf(bits, glyph->flags);
}

uint8_t ShapeDecideRtfl(const uint8_t* bitmap, int16_t bytes_per_row, int16_t rows) {
    const PostProcContext* c = OpenRun();
    if (c == nullptr || c->bitmap_heap == 0 || bitmap == nullptr || bytes_per_row <= 0 ||
        rows <= 0) {
        return kShapeUndecided;
    }
    GlyphBits bits;
    bits.p = static_cast<const uint8_t*>(
        MemHeapAddressResolve(static_cast<MemHeapId>(c->bitmap_heap), const_cast<uint8_t*>(bitmap)));
    bits.bpr = bytes_per_row;
    bits.h = rows;
    return ShapeRtflOf(bits);
}

}  // namespace qel
