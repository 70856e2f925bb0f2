// The skew histogram: voting by lines and boxes, trimming stray votes, and
// reading the peak with its tie and low-peak handling.
#include "analysis/skew_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/layout_memory.h"
#include "foundation/mem_handle.h"

namespace qel {
namespace {

constexpr int32_t kEdgeBin = 1023;
constexpr int32_t kFarLeft = -55;        // votes at or left of this weigh the left
constexpr int32_t kFarRight = 54;        // votes at or right of this weigh the right
constexpr int32_t kCentreBins = 4;       // a single peak within +-4 is never lowered
constexpr int32_t kStrongPeak = 10;      // a kept peak higher than this is trusted
constexpr int32_t kRefineKeptMax = 5;    // refinement only below this kept height
constexpr int32_t kRefineSmall = 21;     // and only for |s| above this
constexpr int32_t kRefineTotal = 25;     // and for fewer votes than this
constexpr int32_t kRefineReach = 17;     // neighbours looked at on each side
constexpr int32_t kLowPeakMinTotal = 8;  // a peak of single votes needs this many
constexpr int32_t kDenseBits = 6;        // a dense byte has at least 6 ink pixels
constexpr int32_t kDenseRunBytes = 6;    // runs longer than this contribute
constexpr uint16_t kBinMax = 0xFFFF;
constexpr int32_t kTieSumMax = 32767;
constexpr int32_t kBaselineRounds = 3;  // refits after leaving out stray blobs
constexpr int32_t kCentreRounds = 3;    // moves of the window round the centre

// Least-squares fit of y over x; the slope is scaled to 1/1024 per pixel.
struct Fit {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    void Add(double x, double y) {
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // Rows per byte column; false when x does not vary.
    bool Gradient(double* out) const {
        if (n < 1) {
            return false;
        }
        double v = sxx - sx * sx / n;
        if (v == 0) {
            return false;
        }
        *out = (sxy - sx / n * sy) / v;
        return true;
    }
    bool Slope(int32_t* out) const {
        double g = 0;
        if (!Gradient(&g)) {
            return false;
        }
        *out = static_cast<int32_t>(g * kSkewFitScale);
        return true;
    }
};

void Vote(SkewHistogram* h, int32_t slope, int32_t weight) {
    if (slope < -kSkewMaxVote || slope > kSkewMaxVote) {
        return;
    }
    h->votes[slope] = static_cast<uint16_t>(std::min<int32_t>(h->votes[slope] + weight, kBinMax));
}

// Lines vote; answers the mean blob height of the last line that was usable,
// or 0 when none was (then every grid box counts as long).
int32_t LinesVote(LayoutContext* c, SkewHistogram* h) {
    int32_t last_height = 0;
    for (const LayoutNode* line = c->finished_lines; line != nullptr; line = line->next) {
        int32_t height = 0;
        int32_t slope = 0;
        if ((line->flags & kNodePictureLine) != 0 || LineSkewUsable(line, &height) == 0) {
            continue;
        }
        last_height = height;
        if (LineOutsideSpeckArea(c->speck_area, line) == 1 &&
            LineSlopeFit(line, height, &slope) == 1) {
            Vote(h, slope, 1);
        }
    }
    return last_height;
}

void BoxesVote(LayoutContext* c, SkewHistogram* h, int32_t blob_height) {
    int32_t w = std::max<int32_t>(c->width, 1);
    for (const PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        for (const Blob* box = r->boxes; box != nullptr; box = box->next) {
            int32_t slope = 0;
            if (BlobWidth(box) * 8 > 5 * blob_height && BoxSlopeFit(c, box, &slope) == 1) {
                Vote(h, slope, 3 * BlobWidth(box) / w + 1);
            }
        }
    }
    for (const Blob* box = c->solid_boxes; box != nullptr; box = box->next) {
        int32_t slope = 0;
        if (BlobWidth(box) > w / 2 && BoxSlopeFit(c, box, &slope) == 1) {
            Vote(h, slope, 2 * BlobWidth(box) / w + 1);
        }
    }
}

// Peak height, its first and last bin and count over lo..hi.
void PeakFind(SkewHistogram* h, int32_t lo, int32_t hi, int32_t* runner_up) {
    int32_t m = 0;
    int32_t r = 0;
    int32_t total = 0;
    h->peak_count = 0;
    for (int32_t i = lo; i <= hi; ++i) {
        int32_t v = h->votes[i];
        total += v;
        if (v < m) {
            r = std::max(r, v);
        } else if (v > m) {
            m = v;
            h->first_peak = h->last_peak = static_cast<int16_t>(i);
            h->peak_count = 1;
        } else if (m > 0) {
            h->last_peak = static_cast<int16_t>(i);
            ++h->peak_count;
        }
    }
    h->peak_height = static_cast<int16_t>(std::min(m, kTieSumMax));
    h->total = static_cast<int16_t>(std::min(total, kTieSumMax));
    if (runner_up != nullptr) {
        *runner_up = r;
    }
}

void PeakRecount(SkewHistogram* h) {
    int32_t m = 0;
    int32_t first = h->first_peak;
    int32_t last = h->last_peak;
    int16_t count = 0;
    for (int32_t i = first; i <= last; ++i) {
        int32_t v = h->votes[i];
        if (v > m) {
            m = v;
            h->first_peak = h->last_peak = static_cast<int16_t>(i);
            count = 1;
        } else if (v == m && m > 0) {
            h->last_peak = static_cast<int16_t>(i);
            ++count;
        }
    }
    h->peak_height = static_cast<int16_t>(std::min(m, kTieSumMax));
    h->peak_count = count;
}

// Each tied bin takes its window's sum of the trimmed votes; answers false
// when the peak is no tie.
bool TiesResolve(SkewHistogram* h) {
    int32_t n = 0;
    for (int32_t i = h->first_peak; i <= h->last_peak; ++i) {
        if (h->votes[i] == h->peak_height) {
            h->ties[n++] = i;
        }
    }
    if (n == 0) {
        return false;
    }
    int32_t w = (h->last_peak - h->first_peak + 1) / h->peak_count;
    for (int32_t t = 0; t < n; ++t) {
        int32_t i = h->ties[t];
        int32_t sum = h->peak_height;
        for (int32_t j = std::max<int32_t>(h->low, i - w); j <= std::min<int32_t>(h->high, i + w);
             ++j) {
            sum += h->copy[j];
        }
        h->votes[i] = static_cast<uint16_t>(std::min(sum, kTieSumMax));
    }
    PeakRecount(h);
    return true;
}

// The middle vote of the refinement window around s (the copy's votes from
// s - reach to s + reach, s's own included), counted from the far side of a
// move: the nearer of the two middle votes when their number is even.
int32_t WindowMiddle(const SkewHistogram* h, int32_t s, bool rightwards) {
    int32_t from = std::max<int32_t>(h->low, s - kRefineReach);
    int32_t to = std::min<int32_t>(h->high, s + kRefineReach);
    int32_t n = 0;
    for (int32_t i = from; i <= to; ++i) {
        n += h->copy[i];
    }
    int32_t need = (n + 1) / 2;
    int32_t seen = 0;
    for (int32_t k = 0; k <= to - from; ++k) {
        int32_t i = rightwards ? from + k : to - k;
        seen += h->copy[i];
        if (need > 0 && seen >= need) {
            return i;
        }
    }
    return s;
}

// The refinement moves the peak towards the heavier side of its window, but
// never past the window's middle vote: a step of fixed size alone could
// carry it beyond every vote there.
int32_t RefineLimited(const SkewHistogram* h, int32_t s, int32_t d) {
    if (d > 0) {
        return s + std::min(d, std::max(0, WindowMiddle(h, s, true) - s));
    }
    if (d < 0) {
        return s + std::max(d, std::min(0, WindowMiddle(h, s, false) - s));
    }
    return s;
}

}  // namespace

int LineSkewUsable(const LayoutNode* line, int32_t* height) {
    int32_t n = 0;
    int32_t sum = 0;
    for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        for (const Blob* b = WordFirstBlob(w); b != nullptr; b = b->next) {
            ++n;
            sum += BlobHeight(b);
        }
    }
    if (n < kSkewMinLineBlobs || n > kSkewMaxLineBlobs) {
        return 0;
    }
    int32_t h = sum / n;
    if ((int32_t{line->right} - line->left) * 8 < 5 * h) {
        return 0;
    }
    int32_t crossings = 0;
    const Blob* prev = nullptr;
    for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        for (const Blob* b = WordFirstBlob(w); b != nullptr; b = b->next) {
            if (prev != nullptr && BlobHeight(prev) > h / 2 && BlobHeight(b) > h / 2 &&
                prev->right > b->left) {
                ++crossings;
            }
            prev = b;
        }
    }
    if (crossings > 3) {
        return 0;
    }
    *height = h;
    return 1;
}

int LineOutsideSpeckArea(const LayoutNode* speck_area, const LayoutNode* line) {
    for (const LayoutNode* a = speck_area; a != nullptr; a = a->next) {
        if (a->left <= line->left && a->top <= line->top && a->right >= line->right &&
            a->bottom >= line->bottom) {
            return 0;
        }
    }
    return 1;
}

namespace {

// A line through the centroid (cx, cy) with gradient g, in rows per byte
// column.
struct Baseline {
    double g, cx, cy;
};

// The baseline points of a line: every blob of about the line's height gives
// its bottom at its middle column. On a sloping line a blob's bottom is the
// low end of its base, so with a baseline known the bottom is moved back to
// the middle along it, and a point further than tolerance rows from that
// baseline is left out.
Fit BaselineFit(const LayoutNode* line, int32_t height, const Baseline* known, double tolerance) {
    Fit fit;
    for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        for (const Blob* b = WordFirstBlob(w); b != nullptr; b = b->next) {
            int32_t bh = BlobHeight(b);
            if (bh < (height >> 1) || bh > 2 * height) {
                continue;
            }
            int32_t width = BlobWidth(b);
            double x = width / 2 + b->left - line->left;
            double y = int32_t{b->bottom} - line->top;
            if (known != nullptr) {
                int32_t to_low_end = known->g < 0 ? width / 2 : width - 1 - width / 2;
                y -= std::abs(known->g) * to_low_end;
                double off = y - (known->cy + known->g * (x - known->cx));
                if (off > tolerance || off < -tolerance) {
                    continue;
                }
            }
            fit.Add(x, y);
        }
    }
    return fit;
}

}  // namespace

int LineSlopeExact(const LayoutNode* line, int32_t height, double* slope, double* weight) {
    Fit fit = BaselineFit(line, height, nullptr, 0);
    // Blobs far off the fitted baseline are pieces of a neighbouring line (on
    // steep pages a first-pass blob can span several lines): they are left
    // out and the fit is repeated, while most of the points stay.
    double tolerance = height / 4.0;
    double all = fit.n;
    for (int32_t round = 0; round < kBaselineRounds; ++round) {
        Baseline known{0, 0, 0};
        if (!fit.Gradient(&known.g)) {
            break;
        }
        known.cx = fit.sx / fit.n;
        known.cy = fit.sy / fit.n;
        Fit next = BaselineFit(line, height, &known, tolerance);
        if (next.n < 2 || 2 * next.n < all) {
            break;
        }
        fit = next;
    }
    double g = 0;
    if (fit.n < 2 || !fit.Gradient(&g)) {
        return 0;
    }
    *slope = g * kSkewFitScale;
    if (weight != nullptr) {
        *weight = fit.sxx - fit.sx * fit.sx / fit.n;
    }
    return 1;
}

int LineSlopeFit(const LayoutNode* line, int32_t height, int32_t* slope) {
    double exact = 0;
    if (LineSlopeExact(line, height, &exact) == 0) {
        return 0;
    }
    *slope = static_cast<int32_t>(exact);
    return 1;
}

namespace {

// Calls fn(slope, weight) for the exact slope of every line that votes.
template <typename Fn>
void VotingLinesEach(LayoutContext* c, Fn&& fn) {
    for (const LayoutNode* line = c->finished_lines; line != nullptr; line = line->next) {
        int32_t height = 0;
        double slope = 0;
        double weight = 0;
        if ((line->flags & kNodePictureLine) == 0 && LineSkewUsable(line, &height) == 1 &&
            LineOutsideSpeckArea(c->speck_area, line) == 1 &&
            LineSlopeExact(line, height, &slope, &weight) == 1) {
            fn(slope, weight);
        }
    }
}

}  // namespace

SkewSupport SkewLinesNear(LayoutContext* c, int32_t skew, double reach, double centre_reach) {
    SkewSupport out{0, static_cast<double>(skew)};
    VotingLinesEach(c, [&](double slope, double) {
        if (slope >= skew - reach && slope <= skew + reach) {
            ++out.lines;
        }
    });
    // A bin holds the slopes that truncate to it, so the search starts in
    // the bin's middle; the window then follows the mean, so that it does
    // not pull the mean towards where it started.
    double centre = skew + (skew > 0 ? 0.5 : skew < 0 ? -0.5 : 0.0);
    for (int32_t round = 0; round < kCentreRounds; ++round) {
        double sum = 0;
        double weights = 0;
        VotingLinesEach(c, [&](double slope, double weight) {
            if (slope >= centre - centre_reach && slope <= centre + centre_reach) {
                sum += slope * weight;
                weights += weight;
            }
        });
        if (weights <= 0) {
            break;
        }
        centre = sum / weights;
        out.centre = centre;
    }
    return out;
}

int BoxSlopeFit(LayoutContext* c, const Blob* box, int32_t* slope) {
    LayoutRowsGuard rows(c, box->top, box->bottom);
    Fit fit;
    int32_t left = std::max<int32_t>(box->left, 0);
    int32_t right = std::min<int32_t>(box->right, c->width - 1);
    for (int32_t y = box->top; y <= box->bottom; ++y) {
        const uint8_t* row = LayoutRow(c, y);
        if (row == nullptr) {
            continue;
        }
        int32_t run = 0;
        for (int32_t x = left; x <= right + 1; ++x) {
            if (x <= right && c->bit_counts[row[x]] >= kDenseBits) {
                ++run;
                continue;
            }
            if (run > kDenseRunBytes) {
                for (int32_t p = x - run; p < x; ++p) {
                    fit.Add(p - box->left, y - box->top);
                }
            }
            run = 0;
        }
    }
    return fit.Slope(slope) ? 1 : 0;
}

void SkewHistogramTrim(SkewHistogram* h) {
    int32_t lo = -kEdgeBin;
    while (lo < kEdgeBin && h->votes[lo] == 0) {
        ++lo;
    }
    int32_t hi = kEdgeBin;
    while (hi > -kEdgeBin && h->votes[hi] == 0) {
        --hi;
    }
    if (h->votes[lo] > 1) {
        --h->votes[lo];
    }
    if (h->votes[hi] > 1) {
        --h->votes[hi];
    }
    int32_t left = 0;
    for (int32_t i = lo; i <= kFarLeft; ++i) {
        left += h->votes[i];
    }
    int32_t right = 0;
    for (int32_t i = kFarRight; i <= hi - 1; ++i) {
        right += h->votes[i];
    }
    if (left > right + 2 && hi >= kFarRight) {
        hi = kFarRight;
    } else if (right > left + 2 && lo < kFarLeft + 2) {
        lo = kFarLeft + 1;
    }
    for (;;) {
        int32_t r = 0;
        PeakFind(h, lo, hi, &r);
        int32_t p = h->first_peak;
        if (h->peak_count != 1 || r != h->peak_height - 1 ||
            (p >= -kCentreBins && p <= kCentreBins)) {
            break;
        }
        --h->votes[p];
    }
    h->low = static_cast<int16_t>(lo);
    h->high = static_cast<int16_t>(hi);
    h->kept_height = h->peak_height;
}

int32_t SkewRefine(const SkewHistogram* h, int32_t s) {
    if (h->kept_height > kRefineKeptMax || (s >= -kRefineSmall && s <= kRefineSmall) ||
        h->total >= kRefineTotal) {
        return s;
    }
    int32_t left = 0;
    int32_t right = 0;
    int32_t moment = 0;
    for (int32_t i = std::max<int32_t>(h->low, s - kRefineReach); i <= s - 1; ++i) {
        left += h->copy[i];
        moment += (s - i - 18) * h->copy[i];
    }
    for (int32_t i = s + 1; i <= std::min<int32_t>(h->high, s + kRefineReach); ++i) {
        right += h->copy[i];
        moment += (s - i + 18) * h->copy[i];
    }
    int32_t d = 0;
    if (right > left) {
        if (left + 2 > right) {
            return s;
        }
        int32_t cap = 5 * left / 3 <= right ? 9 : 5;
        d = std::min(5 * left / 3 <= right ? std::max(moment / 2, -9) : std::max(moment / 4, -5),
                     cap);
    } else {
        if (right + 2 > left) {
            return s;
        }
        d = 5 * right / 3 <= left ? std::clamp(moment / 2, -5, 9)
                                  : std::min(std::max(moment / 4, -5), 5);
    }
    return RefineLimited(h, s, d);
}

int32_t SkewPeakCenter(SkewHistogram* h) {
    int32_t a = h->first_peak;
    int32_t b = h->last_peak;
    if (h->kept_height == 1) {
        a = std::max<int32_t>(a, h->low + 1);
        b = std::min<int32_t>(b, h->high - 1);
        if (h->total < kLowPeakMinTotal) {
            return 0;
        }
    }
    int32_t sum = 0;
    int32_t k = 0;
    for (int32_t i = a; i <= b; ++i) {
        if (h->votes[i] == h->peak_height) {
            sum += i;
            ++k;
        }
    }
    // A peak of single votes at both ends of the range leaves nothing to centre.
    if (k == 0) {
        return 0;
    }
    // Rounded half away from zero, so that ties left and right of 0 give
    // mirrored answers.
    int32_t m = (sum + (sum < 0 ? -(k / 2) : k / 2)) / k;
    return k > 2 || h->kept_height > kStrongPeak ? m : SkewRefine(h, m);
}

int32_t SkewFromHistogram(SkewHistogram* h) {
    for (;;) {
        if (h->peak_count == 1) {
            return SkewRefine(h, h->first_peak);
        }
        if (h->kept_height > kStrongPeak) {
            return SkewPeakCenter(h);
        }
        int16_t count = h->peak_count;
        if (!TiesResolve(h) || h->peak_count == count) {
            return SkewPeakCenter(h);
        }
    }
}

int16_t SkewHistogramBuild(LayoutContext* c) {
    constexpr uint32_t kBinBytes = kSkewBins * sizeof(uint16_t);
    constexpr uint32_t kSize = 2 * kBinBytes + kSkewBins * sizeof(int32_t);
    // Without memory for the votes there is no reading: the phase is
    // abandoned rather than the page taken for level.
    MemHandleId id = 0;
    if (MemHandleAlloc(0, kMemZeroFill, kSize, &id) != kOk) {
        LayoutAbandon();
    }
    void* space = nullptr;
    if (MemHandleLock(id, kSize, &space) != kOk || space == nullptr) {
        MemHandleFree(id);
        LayoutAbandon();
    }
    // The handle goes on every way out, a row-lock failure's long jump too.
    struct HandleRelease {
        MemHandleId id;
        ~HandleRelease() {
            MemHandleUnlock(id);
            MemHandleFree(id);
        }
    } release{id};
    auto* bytes = static_cast<uint8_t*>(space);
    std::memset(bytes, 0, kSize);
    SkewHistogram h{};
    h.votes = reinterpret_cast<uint16_t*>(bytes) + kSkewBins / 2;
    h.copy = reinterpret_cast<uint16_t*>(bytes + kBinBytes) + kSkewBins / 2;
    h.ties = reinterpret_cast<int32_t*>(bytes + 2 * kBinBytes);
    int32_t blob_height = LinesVote(c, &h);
    BoxesVote(c, &h, blob_height);
    SkewHistogramTrim(&h);
    std::memcpy(h.copy - kSkewBins / 2, h.votes - kSkewBins / 2, kBinBytes);
    if (h.total <= kSkewMinTotal) {
        return 0;
    }
    return static_cast<int16_t>(SkewFromHistogram(&h));
}

}  // namespace qel
