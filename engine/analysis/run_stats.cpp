// Run statistics of boxes and the tests built on them.
#include "analysis/run_stats.h"

#include <algorithm>
#include <cstring>

#include "analysis/bit_tables.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/layout_thresholds.h"
#include "foundation/column_counts.h"
#include "foundation/image.h"

namespace qel {
namespace {

// Judges from the black runs in a box's rows whether it looks like text, a picture or neither.
// BlockRunStatsGet clips the box and sorts its runs into short, middle and long; MeansOf turns the
// sums into averages, which RunStatsClassify and WordRunsMediumTest compare with limits scaled to
// the page's x resolution. LineTextTest combines the answers for a line's words. RowProfileTest
// works apart from these statistics: it reduces each row to one byte of run density and judges the
// resulting profile.
constexpr uint16_t kShortRun = 2;
constexpr uint16_t kT10Base = 10;
constexpr uint16_t kT56Base = 56;
constexpr uint32_t kCounterFoldRows = 255;  // byte counters are folded before they wrap
constexpr uint32_t kIrregularMean = 5;
constexpr int32_t kNarrowProfile = 4;
constexpr int32_t kInkBandRows = 6;
constexpr uint8_t kNoInk = 255;

// The part of a box that lies on the page, edges inclusive; the edges mean nothing when empty is
// set.
struct Clamped {
    int32_t left, top, right, bottom;
    bool empty;
};

Clamped Clamp(const LayoutContext* c, int32_t l, int32_t t, int32_t r, int32_t b) {
    Clamped k{std::max(l, 0), std::max(t, 0), std::min<int32_t>(r, c->width - 1),
              std::min<int32_t>(b, c->height - 1), false};
    // A box wholly off the page ends up with crossed edges: left 12 on a page 10 bytes wide gives
    // right 9.
    k.empty = k.right < k.left || k.bottom < k.top;
    return k;
}

// Room for the run positions of one row of n bytes: at most 4 runs a byte
// and one left open, two u16 values each.
uint32_t RunRoom(uint32_t n) {
    // Alternating pixels give the 4 runs a byte; for n = 2 this is 2 * 9 values, or 36 bytes.
    return 2 * (4 * n + 1) * sizeof(uint16_t);
}

// The 16-bit truncation the means are kept in.
uint16_t Wrap16(uint32_t v) {
    return static_cast<uint16_t>(v & 0xFFFF);
}

struct Means {
    uint32_t middle_runs;
    uint16_t mean;
    uint16_t mean_middle;
};

// Short and long runs together must not exceed run_count, or the unsigned subtraction wraps. With
// no runs to divide by, the total itself serves as the mean.
Means MeansOf(const RunStats& s) {
    Means m{};
    m.middle_runs = s.run_count - s.short_runs - s.long_runs;
    m.mean_middle = Wrap16(m.middle_runs == 0 ? s.middle_total : s.middle_total / m.middle_runs);
    m.mean = Wrap16(s.run_count == 0 ? s.length_total : s.length_total / s.run_count);
    return m;
}

}  // namespace

// Leaves all statistics zero when the box misses the page; RunStatsClassify answers kRunsText for
// those, as it does for a blank box.
void BlockRunStatsGet(LayoutContext* c, int32_t l, int32_t t, int32_t r, int32_t b, RunStats* out) {
    *out = RunStats{};
    Clamped k = Clamp(c, l, t, r, b);
    if (k.empty) {
        return;
    }
    uint32_t n = static_cast<uint32_t>(k.right - k.left + 1);
    uint32_t h = static_cast<uint32_t>(k.bottom - k.top + 1);
    uint16_t t56 = LayoutScaledUp(kT56Base, c->image->x_dpi);
    LayoutScratchRewinder rewind(c);
    auto* counts = static_cast<uint8_t*>(LayoutScratchTake(c, 8 * n));
    auto* totals = static_cast<uint16_t*>(LayoutScratchTake(c, 8 * n * sizeof(uint16_t)));
    auto* runs = static_cast<uint16_t*>(LayoutScratchTake(c, RunRoom(n)));
    std::memset(counts, 0, 8 * n);
    std::memset(totals, 0, 8 * n * sizeof(uint16_t));
    auto fold = [&] {
        for (uint32_t i = 0; i < 8 * n; ++i) {
            totals[i] = static_cast<uint16_t>(totals[i] + counts[i]);
        }
        std::memset(counts, 0, 8 * n);
    };
    {
        LayoutRowsGuard rows(c, k.top, k.bottom);
        for (int32_t y = k.top; y <= k.bottom; ++y) {
            const uint8_t* row = LayoutRow(c, y);
            if (row == nullptr) {
                continue;
            }
            // From here on positions count from the box's left edge, so the 8 * n pixel counters
            // need no offset.
            row += k.left;
            uint16_t count = LayoutRowToRuns(runs, row, 0, static_cast<uint16_t>(n));
            ColumnCountsAddRow(counts, row, static_cast<uint16_t>(n));
            if ((y - k.top + 1) % kCounterFoldRows == 0) {
                fold();
            }
            for (uint16_t i = 0; i < count; ++i) {
                uint32_t len = uint32_t{runs[2 * i + 1]} - runs[2 * i] + 1;
                if (len <= kShortRun) {
                    ++out->short_runs;
                } else if (len >= t56) {
                    ++out->long_runs;
                    // A long run weighs by its length: with T56 at 60, a run of 150 adds one long
                    // run but two units.
                    out->long_units += len / t56;
                } else {
                    out->middle_total += len;
                }
                out->length_total += len;
                ++out->run_count;
            }
        }
    }
    // Rows since the last fold are still in the byte counters; without this a box of fewer than
    // 255 rows would show no ink in totals.
    fold();
    // A single upright line through the box is not short-run noise.
    uint32_t half = h >> 1;
    // In a box 100 rows high with 130 short runs, a pixel column inked in 90 rows leaves 40 short
    // runs. run_count and middle_total stay as they are, so MeansOf counts the 90 removed runs as
    // middle ones.
    if (out->short_runs > half) {
        uint32_t top_count = *std::max_element(totals, totals + 8 * n);  // at most the height
        if (top_count > half) {
            out->short_runs = out->short_runs > top_count ? out->short_runs - top_count : 0;
        }
    }
}

// The irregular tests come first, so the text and picture limits only see boxes whose two means
// roughly agree. mean may be null.
int RunStatsClassify(const RunStats& s, uint16_t x_dpi, uint16_t* mean) {
    uint32_t t10 = LayoutScaledUp(kT10Base, x_dpi);
    uint32_t t56 = LayoutScaledUp(kT56Base, x_dpi);
    Means m = MeansOf(s);
    if (mean != nullptr) {
        *mean = m.mean;
    }
    // The halved and doubled comparisons keep the middle mean within about a factor of two of the
    // overall mean: for a mean of 10, middle means 5 to 21 pass, while 4 and 22 are irregular.
    if (s.short_runs + s.long_units > m.middle_runs || 2 * t56 < m.mean ||
        m.mean_middle / 2 > m.mean || 2u * m.mean_middle < m.mean ||
        (3 * s.short_runs > m.middle_runs && std::max(m.mean, m.mean_middle) > kIrregularMean)) {
        return kRunsIrregular;
    }
    // With T10 at 12 and T56 at 60, a middle mean up to 12 or from 90 is text, and 13 to 89 is a
    // picture.
    if (m.mean_middle <= t10 || m.mean_middle >= 3 * t56 / 2) {
        return kRunsText;
    }
    return kRunsPicture;
}

int BlockRunsClassifyRect(LayoutContext* c, int32_t l, int32_t t, int32_t r, int32_t b,
                          uint16_t* mean) {
    RunStats s{};
    BlockRunStatsGet(c, l, t, r, b, &s);
    return RunStatsClassify(s, c->image->x_dpi, mean);
}

int BlockRunsClassify(LayoutContext* c, const LayoutNode* box, uint16_t* mean) {
    return BlockRunsClassifyRect(c, box->left, box->top, box->right, box->bottom, mean);
}

// Returns 1 for medium runs, the picture-like case, so the result must not be read as kRunsText.
// Unlike RunStatsClassify it has no separate limit for short runs above a third of the middle
// ones, and its upper bound is T56 itself. mean must not be null and is set even when the answer
// is 0.
int WordRunsMediumTest(LayoutContext* c, const LayoutNode* box, uint16_t* mean) {
    RunStats s{};
    BlockRunStatsGet(c, box->left, box->top, box->right, box->bottom, &s);
    uint32_t t10 = LayoutScaledUp(kT10Base, c->image->x_dpi);
    uint32_t t56 = LayoutScaledUp(kT56Base, c->image->x_dpi);
    Means m = MeansOf(s);
    *mean = m.mean;
    bool irregular = s.short_runs + s.long_units > m.middle_runs || m.mean_middle / 2 > m.mean ||
                     2u * m.mean_middle < m.mean || 2 * t56 < m.mean;
    if (irregular || m.mean_middle <= t10 || m.mean_middle >= t56) {
        return 0;
    }
    return 1;
}

// A line without words counts as text. A single word gets the full classification and may come
// back irregular; several words yield only picture or text.
int LineTextTest(LayoutContext* c, const LayoutNode* line, int /*mode*/) {
    const LayoutNode* first = LineFirstWord(line);
    if (first == nullptr) {
        return kRunsText;
    }
    if (first->next == nullptr) {
        return BlockRunsClassify(c, first, nullptr);
    }
    uint32_t k = 0;
    uint32_t n = 0;
    uint32_t sum = 0;
    for (const LayoutNode* w = first; w != nullptr; w = w->next) {
        uint16_t mean = 0;
        k += static_cast<uint32_t>(WordRunsMediumTest(c, w, &mean));
        sum += mean;
        ++n;
    }
    // Each word weighs the same here, however many runs it has.
    uint32_t a = sum / n;
    uint32_t t10 = LayoutScaledUp(kT10Base, c->image->x_dpi);
    uint32_t t56 = LayoutScaledUp(kT56Base, c->image->x_dpi);
    // One medium word is enough at any word count; from two on they must reach half the words,
    // rounded down, so 2 of 5 pass and 2 of 6 do not.
    bool enough = k >= 1 && (k < 2 || k >= n / 2);
    return enough && t10 < a && a < t56 ? kRunsPicture : kRunsText;
}

namespace {

// Returns 2 when at least two separate bands of 7 or more inked rows exist, otherwise 0.
int ProfileInkBandsTest(const uint8_t* profile, uint32_t h) {
    int bands = 0;
    uint32_t run = 0;
    // The extra step at i == h closes a band that reaches the last row.
    for (uint32_t i = 0; i <= h; ++i) {
        if (i < h && profile[i] != kNoInk) {
            ++run;
            continue;
        }
        if (run > kInkBandRows) {
            ++bands;
        }
        run = 0;
    }
    return bands >= 2 ? 2 : 0;
}

// Returns 1 when at most an eighth of the rows are out of range: 10 of 80, but none when h is
// below 8. Blank rows are never out of range yet still count in h.
int ProfileRunsTest(const uint8_t* profile, uint32_t h, int mode) {
    uint8_t low = mode != 0 ? 8 : 1;
    uint32_t count = 0;
    for (uint32_t i = 0; i < h; ++i) {
        uint8_t e = profile[i];
        // In units of 1/32 run per inked byte, above 32 means more than one run a byte, and 8
        // means one run in four bytes.
        if (e != kNoInk && (e <= low || e > 32)) {
            ++count;
        }
    }
    return count <= h / 8 ? 1 : 0;
}

}  // namespace

// The result depends on the clipped width: boxes under 4 byte columns give 0 or 2 and ignore mode,
// wider ones give 0 or 1. A box off the page gives 0.
int RowProfileTest(LayoutContext* c, int32_t l, int32_t t, int32_t r, int32_t b, int mode) {
    Clamped k = Clamp(c, l, t, r, b);
    if (k.empty) {
        return 0;
    }
    uint32_t w = static_cast<uint32_t>(k.right - k.left + 1);
    uint32_t h = static_cast<uint32_t>(k.bottom - k.top + 1);
    LayoutScratchRewinder rewind(c);
    auto* framed = static_cast<uint8_t*>(LayoutScratchTake(c, h + 2));
    auto* runs = static_cast<uint16_t*>(LayoutScratchTake(c, RunRoom(w)));
    framed[0] = 0;
    framed[h + 1] = 0;
    uint8_t* profile = framed + 1;
    {
        LayoutRowsGuard rows(c, k.top, k.bottom);
        for (uint32_t i = 0; i < h; ++i) {
            const uint8_t* row = LayoutRow(c, k.top + static_cast<int32_t>(i));
            uint32_t inked = 0;
            uint32_t count = 0;
            if (row != nullptr) {
                row += k.left;
                count = LayoutRowToRuns(runs, row, 0, static_cast<uint16_t>(w));
                for (uint32_t x = 0; x < w; ++x) {
                    inked += row[x] != 0 ? 1 : 0;
                }
            }
            // Three runs over four inked bytes give 24. At most 4 runs fit in a byte, so a value
            // stays within 128 and cannot be mistaken for kNoInk.
            profile[i] = inked == 0 ? kNoInk : static_cast<uint8_t>(count * 32 / inked);
        }
    }
    if (w < static_cast<uint32_t>(kNarrowProfile)) {
        return ProfileInkBandsTest(profile, h);
    }
    return ProfileRunsTest(profile, h, mode);
}

}  // namespace qel
