// Skew readings on levelled copies of a page, and the choice between them.
#include "analysis/skew_levelled.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/layout_memory.h"
#include "analysis/layout_phases.h"
#include "analysis/skew_estimate.h"
#include "analysis/text_lines.h"
#include "foundation/image_lock.h"

namespace qel {
namespace {

constexpr int32_t kMaxColumns = kImageMaxSide / 8;
// A line agrees with an estimate when its slope lies this close to it.
constexpr double kSupportReach = 6;
// The lines this close to the estimate give its centre; the histogram's bin
// of a slope is the slope truncated toward zero, so the centre lies within
// one unit of the bin.
constexpr double kCentreReach = 3;
// Copies are levelled to leave this much of the slope over: a line exactly
// level often holds too few blobs to vote, its words merging in the first
// pass, while at a slope of a degree or two the histogram is at its best.
constexpr int32_t kSkewAim = 32;
// A copy is levelled again while what is left over misses the aim by more
// than this.
constexpr int32_t kLevelled = 3;
constexpr int32_t kLevelRounds = 2;
// Slopes a copy is levelled by stay well inside the histogram's range.
constexpr int32_t kLevelMax = 600;

// Rows byte column x moves up by.
int32_t ColumnLift(int32_t slope, int32_t x) {
    return static_cast<int32_t>(std::lround(static_cast<double>(slope) * (8 * x + 4) / 1024.0));
}

struct Candidate {
    int32_t offset;  // the slope the copy was levelled by; 0 for the page itself
    SkewReading reading;
};

// The candidate's skew in whole units: the lines' mean slope, kept within a
// unit of the histogram's bin.
int32_t Rounded(const Candidate& c) {
    double centre = std::clamp(c.reading.centre, c.reading.skew - 1.0, c.reading.skew + 1.0);
    if (c.reading.support == 0) {
        centre = c.reading.skew;
    }
    return c.offset + static_cast<int32_t>(std::lround(centre));
}

}  // namespace

SkewReading SkewReadingTake(LayoutContext* context) {
    SkewReading r{};
    r.skew = SkewHistogramBuild(context);
    SkewSupport support = SkewLinesNear(context, r.skew, kSupportReach, kCentreReach);
    r.support = support.lines;
    r.centre = support.centre;
    return r;
}

Status LevelledPageMake(ImageRecord* page, int32_t slope, ImageRecord** out) {
    *out = nullptr;
    int32_t columns = std::min<int32_t>(page->bytes_per_row, kMaxColumns);
    if (columns <= 0 || page->height == 0 || page->rows_per_band == 0) {
        return kQelBadImage;
    }
    int32_t lift[kMaxColumns];
    int32_t low = 0;
    int32_t high = 0;
    for (int32_t x = 0; x < columns; ++x) {
        lift[x] = ColumnLift(slope, x);
        low = std::min<int32_t>(low, lift[x]);
        high = std::max<int32_t>(high, lift[x]);
    }
    // Row y of byte column x goes to row y - lift + shift.
    int32_t full = page->height + high - low;
    int32_t height = std::min<int32_t>(full, kImageMaxSide);
    int32_t shift = high - (full - height) / 2;
    ImageRecord* copy = nullptr;
    Status st = ImageCreate(page->width, static_cast<uint16_t>(height), page->x_dpi, page->y_dpi,
                            &copy);
    if (st != kOk) {
        return st;
    }
    ImageRect whole = {0, 0, static_cast<int16_t>(copy->width), static_cast<int16_t>(copy->height)};
    st = ImageRectLock(copy, &whole);
    if (st != kOk) {
        ImageDestroy(copy);
        return st;
    }
    copy->state_flags |= kImageHoldsPixels;
    copy->releasable = 0;
    int32_t band = -1;
    for (int32_t y = 0; y < page->height; ++y) {
        int32_t want = y / page->rows_per_band;
        if (want != band) {
            if (band >= 0) {
                ImageBandUnlock(page, static_cast<uint16_t>(band));
            }
            band = want;
            st = ImageBandLock(page, static_cast<uint16_t>(band));
            if (st == kMemDiscarded) {
                st = kOk;  // a band that could not be reloaded reads white
            } else if (st != kOk) {
                band = -1;
                break;
            }
        }
        uint8_t* src = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (ImageRowGet(page, 0, static_cast<uint16_t>(y), &src, &first, &end) != kOk) {
            continue;
        }
        for (int32_t x = 0; x < columns; ++x) {
            if (src[x] == 0) {
                continue;
            }
            int32_t to = y - lift[x] + shift;
            uint8_t* dst = nullptr;
            if (to >= 0 && to < height &&
                ImageRowGet(copy, 0, static_cast<uint16_t>(to), &dst, &first, &end) == kOk) {
                dst[x] = src[x];
            }
        }
    }
    if (band >= 0) {
        ImageBandUnlock(page, static_cast<uint16_t>(band));
    }
    if (st != kOk) {
        LevelledPageFree(copy);
        return st;
    }
    *out = copy;
    return kOk;
}

void LevelledPageFree(ImageRecord* copy) {
    if (copy == nullptr) {
        return;
    }
    ImageRect whole = {0, 0, static_cast<int16_t>(copy->width), static_cast<int16_t>(copy->height)};
    ImageRectUnlock(copy, &whole);
    ImageDestroy(copy);
}

Status LevelledReading(ImageRecord* page, int32_t slope, SkewReading* out) {
    *out = SkewReading{};
    ImageRecord* copy = nullptr;
    Status st = LevelledPageMake(page, slope, &copy);
    if (st != kOk) {
        return st;
    }
    LayoutContext* context = nullptr;
    st = LayoutBegin(copy, &context);
    if (st == kOk) {
        st = LayoutFirstPassQuiet(context);
    }
    if (st == kOk) {
        st = LayoutPhaseRun(context, [context, out]() -> Status {
            TextLinesBuild(context);
            *out = SkewReadingTake(context);
            return kOk;
        });
    }
    LayoutContextFree(context);
    LevelledPageFree(copy);
    return st;
}

int32_t SkewPageEstimate(ImageRecord* page, const SkewReading& first) {
    Candidate best{0, first};
    bool steep = std::abs(first.skew) >= kSkewSteep;
    bool weak = first.support < kSkewWeakSupport;
    if (page == nullptr || (!steep && !weak)) {
        return Rounded(best);
    }
    // A copy that leaves the aim over replaces the best reading unless far
    // fewer lines agree there; a probe must find more agreeing lines than the
    // best so far.
    auto consider = [page, &best](int32_t offset, bool probe) {
        SkewReading r{};
        if (std::abs(offset) > kLevelMax || LevelledReading(page, offset, &r) != kOk ||
            r.support < kSkewMinSupport) {
            return false;
        }
        if (probe ? r.support <= best.reading.support : 2 * r.support < best.reading.support) {
            return false;
        }
        best = {offset, r};
        return true;
    };
    if (steep) {
        consider(first.skew - kSkewAim, false);
    }
    if (weak || best.offset == 0) {
        consider(kSkewProbe, true);
        consider(-kSkewProbe, true);
    }
    for (int32_t round = 0; round < kLevelRounds && best.offset != 0 &&
                            std::abs(best.reading.skew - kSkewAim) > kLevelled;
         ++round) {
        if (!consider(best.offset + best.reading.skew - kSkewAim, false)) {
            break;
        }
    }
    return Rounded(best);
}

}  // namespace qel
