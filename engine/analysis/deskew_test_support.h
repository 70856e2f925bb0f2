// Test support for skew estimation and rotation: the first-pass phases the
// way the deskew job steps them, the rotation run to its end, and the counts
// the tests compare (ink, line slopes) on pages from the page renderer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/deskew_rotate.h"
#include "analysis/first_pass_test_support.h"
#include "analysis/layout_phases.h"
#include "analysis/skew_estimate.h"
#include "foundation/image_lock.h"

namespace qel::testing {

// Runs begin, scan steps and the skew estimate; answers the first status that
// is neither 0 nor 0x1002 (or 0). *raw gets the histogram's own answer.
inline Status FirstPassPhases(ImageRecord* image, LayoutContext** ctx, int16_t* skew,
                              int32_t* raw = nullptr) {
    *skew = 0;
    Status st = LayoutBegin(image, ctx);
    if (st != kOk) {
        return st;
    }
    st = LayoutScanBegin(*ctx);
    while (st == kOk) {
        st = LayoutScanStep(*ctx);
    }
    if (st != kLayoutPhaseDone) {
        return st;
    }
    st = SkewEstimate(*ctx, 0, skew);
    if (st == kOk && raw != nullptr) {
        *raw = 0;
        LayoutPhaseRun(*ctx, [&] {
            *raw = SkewHistogramBuild(*ctx);
            return kOk;
        });
    }
    return st;
}

// Rotates the image to its end; answers the first failing status or 0.
inline Status RotateAll(ImageRecord* image, const LayoutContext* ctx, int16_t skew,
                        SkewMapParameters* map = nullptr) {
    RotationState* state = nullptr;
    Status st = DeskewRotateBegin(image, ctx, skew, &state, nullptr, 0);
    if (st != kOk) {
        return st;
    }
    while ((st = DeskewRotateStep(state)) == kOk) {
    }
    DeskewRotateEnd(state, map);
    return st == kRotateDone ? kOk : st;
}

inline uint64_t InkCount(ImageRecord* image) {
    ImageRect all{0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    if (ImageRectLock(image, &all) != kOk) {
        return 0;
    }
    uint64_t n = 0;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end) == kOk) {
            for (int x = 0; x < image->bytes_per_row; ++x) {
                n += static_cast<uint64_t>(__builtin_popcount(row[x]));
            }
        }
    }
    ImageRectUnlock(image, &all);
    return n;
}

// The skew the renderer's angle gives (the renderer turns positive angles
// counter-clockwise, so the text then rises to the right).
inline double ExpectedSkew(double degrees) {
    return -1024.0 * std::tan(degrees * M_PI / 180.0);
}

}  // namespace qel::testing
