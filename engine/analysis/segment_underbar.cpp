// A short underline under a word of one or two letters is too short to be
// taken as a rule when the page is located, so it stays in the line and the
// projection cells (and the grouping of overlapping components) put the
// letter and the bar under it into one cell, which then reads as another
// letter ("a" over a bar as e). Such a cell loses its bar here and is marked
// underlined.
#include <algorithm>
#include <cstdint>

#include "analysis/segment.h"
#include "analysis/segment_lines.h"

namespace qel {
namespace {

constexpr int32_t kBarMaxRows = 6;         // a bar is at most this thick
constexpr int32_t kBarMinGapRows = 2;      // white rows between the letter and the bar
constexpr int32_t kBarBelowBaseline = 2;   // the bar starts this far under the baseline
constexpr int32_t kRestMinRows = 5;        // the letter above is at least this high
constexpr int32_t kRestMinColumns = 8;     // and this wide (no stroke of a broken letter)
constexpr int32_t kRestBelowBaseline = 2;  // and ends at most this far under the baseline
constexpr int32_t kLineMinGlyphs = 4;      // fewer glyphs give no baseline
constexpr int32_t kBarFillPercent = 75;    // of a bar row's span that is ink

struct RowInk {
    int32_t left = -1;  // page columns, inclusive; -1 for a white row
    int32_t right = -1;
    int32_t count = 0;
};

bool GlyphPixel(const GlyphRecord* g, int32_t x, int32_t y) {
    int32_t bx = x - g->rect.left / 8 * 8;
    const uint8_t* row = g->bitmap + static_cast<uint32_t>(y - g->rect.top) * g->bytes_per_row;
    return ((row[bx / 8] >> (7 - bx % 8)) & 1) != 0;
}

RowInk RowInkOf(const GlyphRecord* g, int32_t y) {
    RowInk r;
    for (int32_t x = g->rect.left; x < g->rect.right; ++x) {
        if (GlyphPixel(g, x, y)) {
            if (r.left < 0) {
                r.left = x;
            }
            r.right = x;
            ++r.count;
        }
    }
    return r;
}

bool BarRow(const RowInk& r) {
    return r.count > 0 && r.count * 100 >= (r.right - r.left + 1) * kBarFillPercent;
}

// Calls fn for every glyph of the line's records.
template <typename Fn>
void LineGlyphsEach(const WordRecord* records, Fn&& fn) {
    for (const WordRecord* r = records; r != nullptr; r = r->next) {
        for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
            fn(g);
        }
    }
}

// The bottom edge (exclusive) most glyphs of the line stand on: the median of
// the glyph bottoms; -1 when the line has too few glyphs to tell. (Counted
// without a copy of the bottoms: no memory is taken here.)
int32_t LineBaseline(const WordRecord* records) {
    int32_t n = 0;
    LineGlyphsEach(records, [&](const GlyphRecord*) { ++n; });
    if (n < kLineMinGlyphs) {
        return -1;
    }
    // The lowest bottom with more than half of the glyphs at or above it.
    int32_t best = -1;
    LineGlyphsEach(records, [&](const GlyphRecord* g) {
        const int32_t b = g->rect.bottom;
        if (best >= 0 && b >= best) {
            return;
        }
        int32_t at_or_above = 0;
        LineGlyphsEach(records, [&](const GlyphRecord* h) { at_or_above += h->rect.bottom <= b; });
        if (2 * at_or_above > n) {
            best = b;
        }
    });
    return best;
}

// The longest run of the columns [from, to) that no other glyph of the line
// standing above row `bar_top` covers.
int32_t UncoveredRun(const WordRecord* records, const GlyphRecord* g, int32_t from, int32_t to,
                     int32_t bar_top) {
    int32_t longest = 0;
    int32_t run = 0;
    for (int32_t x = from; x < to; ++x) {
        bool covered = false;
        LineGlyphsEach(records, [&](const GlyphRecord* h) {
            covered = covered || (h != g && x >= h->rect.left && x < h->rect.right &&
                                  h->rect.bottom <= bar_top);
        });
        run = covered ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// The box of the ink above the bar when g is ink over a flat bar lying under
// the line's baseline; false otherwise.
bool UnderbarFind(const GlyphRecord* g, int32_t baseline, const WordRecord* line, QelRect* rest) {
    if (g->bitmap == nullptr || g->code == kGlyphStacked) {
        return false;
    }
    const int32_t top = g->rect.top;
    const int32_t bottom = g->rect.bottom;
    if (bottom - top < kRestMinRows + kBarMinGapRows + 1) {
        return false;
    }
    // The bar: the bar-like rows at the bottom.
    int32_t y = bottom - 1;
    RowInk bar;
    while (y >= top && y > bottom - 1 - kBarMaxRows) {
        RowInk r = RowInkOf(g, y);
        if (!BarRow(r)) {
            break;
        }
        bar.left = bar.left < 0 ? r.left : std::min(bar.left, r.left);
        bar.right = std::max(bar.right, r.right);
        --y;
    }
    const int32_t bar_top = y + 1;
    const int32_t bar_rows = bottom - bar_top;
    if (bar_rows == 0 || bar_top < baseline + kBarBelowBaseline) {
        return false;
    }
    // White rows over it.
    int32_t gap = 0;
    while (y >= top && RowInkOf(g, y).count == 0) {
        ++gap;
        --y;
    }
    if (gap < kBarMinGapRows || y < top) {
        return false;
    }
    // The ink above: taller than a bar, and the bar reaches under all of it.
    const int32_t rest_bottom = y + 1;
    int32_t left = g->rect.right;
    int32_t right = -1;
    int32_t rest_top = -1;
    for (int32_t ry = top; ry < rest_bottom; ++ry) {
        RowInk r = RowInkOf(g, ry);
        if (r.count == 0) {
            continue;
        }
        if (rest_top < 0) {
            rest_top = ry;
        }
        left = std::min(left, r.left);
        right = std::max(right, r.right);
    }
    const int32_t rest_rows = rest_bottom - rest_top;
    if (rest_top < 0 || rest_rows < kRestMinRows || rest_rows < 2 * bar_rows ||
        right - left + 1 < kRestMinColumns || rest_bottom > baseline + kRestBelowBaseline) {
        return false;
    }
    // The bar reaches under all of the ink, and farther than half the ink's
    // width on either side only under the other letters of its word (the
    // hook of a J broken off its stem reaches out under nothing).
    const int32_t width = right - left + 1;
    const int32_t slack = std::max<int32_t>(2, width / 4);
    const int32_t reach = std::max<int32_t>(3, width / 2);
    if (bar.left > left + slack || bar.right < right - slack ||
        UncoveredRun(line, g, bar.left, left, bar_top) > reach ||
        UncoveredRun(line, g, right + 1, bar.right + 1, bar_top) > reach) {
        return false;
    }
    *rest = QelRect{static_cast<int16_t>(left), static_cast<int16_t>(rest_top),
                    static_cast<int16_t>(right + 1), static_cast<int16_t>(rest_bottom)};
    return true;
}

// g keeps only the pixels inside `box`, in a bitmap of its own; false when
// memory is short (g is then left alone).
bool GlyphCrop(GlyphRecord* g, const QelRect& box, bool shared) {
    const uint32_t n = BytesPerRow(box.left, box.right);
    const auto h = static_cast<uint32_t>(box.bottom - box.top);
    Status st = kOk;
    uint8_t* bits = SegBitmapAlloc(n * h, &st);
    if (bits == nullptr) {
        return false;
    }
    const int32_t base = box.left / 8 * 8;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        uint8_t* dst = bits + static_cast<uint32_t>(y - box.top) * n;
        for (int32_t x = box.left; x < box.right; ++x) {
            if (GlyphPixel(g, x, y)) {
                int32_t bx = x - base;
                dst[bx / 8] = static_cast<uint8_t>(dst[bx / 8] | (0x80 >> (bx % 8)));
            }
        }
    }
    if (!shared) {
        SegBitmapFree(g->bitmap, GlyphBitmapBytes(g));
    }
    g->bitmap = bits;
    g->rect = box;
    g->bytes_per_row = static_cast<uint8_t>(n);
    return true;
}

}  // namespace

void LineUnderbarsStrip(WordRecord* records) {
    const int32_t baseline = LineBaseline(records);
    if (baseline < 0) {
        return;
    }
    for (WordRecord* r = records; r != nullptr; r = r->next) {
        bool changed = false;
        const GlyphRecord* prev = nullptr;
        for (GlyphRecord* g = r->first_glyph; g != nullptr; prev = g, g = g->next) {
            QelRect rest{};
            if (!UnderbarFind(g, baseline, records, &rest)) {
                continue;
            }
            bool shared = (prev != nullptr && prev->bitmap == g->bitmap) ||
                          (g->next != nullptr && g->next->bitmap == g->bitmap);
            if (GlyphCrop(g, rest, shared)) {
                g->flags |= kGlyphUnderline;
                changed = true;
            }
        }
        if (changed) {
            GlyphListBox(&r->rect, r->first_glyph);
        }
    }
}

}  // namespace qel
