// Test helpers of the classifier's kernels: feature buffers set zone by zone,
// prototypes whose signature mismatch against such a buffer is known, and
// prototype blocks and class trees written with the shared writer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "classifier/classifier_state.h"
#include "classifier/glyph_features.h"
#include "classifier/vqdb_writer.h"

namespace qel::testing {

using FeatureBuf = std::array<uint8_t, kFeatureBufBytes>;

// Every zone at `zone` (level zone / 64), with the given ratios.
inline FeatureBuf Features(uint8_t zone, uint8_t height_ratio, uint8_t width_ratio) {
    FeatureBuf b{};
    for (size_t i = 0; i < 81; ++i) {
        b[i] = zone;
    }
    b[kHeightRatioAt] = height_ratio;
    b[kWidthRatioAt] = width_ratio;
    b[kInkDensityAt] = 100;
    return b;
}

// A plane with bits 0..n-1 set (features 0..n-1), the rest as `rest`.
inline std::array<uint8_t, 10> PlaneFirst(int n, bool rest) {
    std::array<uint8_t, 10> p{};
    for (int j = 0; j < 80; ++j) {
        if ((j < n) != rest) {
            p[static_cast<size_t>(j / 8)] |= static_cast<uint8_t>(1u << (j % 8));
        }
    }
    return p;
}

// A prototype that a glyph of level-2 zones (Features(128, ...)) meets with
// `mismatch` mismatched features; its six feature terms name features 1-6
// with expected value `expected` and tolerance 10.
inline VqdbPrototype Proto(uint8_t code, uint8_t height, uint8_t width, int mismatch,
                           uint8_t expected = 128, uint8_t tolerance_nibble = 0) {
    VqdbPrototype p;
    p.code = code;
    p.size_tolerance = tolerance_nibble;
    p.height_ratio = height;
    p.width_ratio = width;
    p.value_plane = PlaneFirst(mismatch, true);  // level 0 where they differ
    p.certainty_plane = PlaneFirst(mismatch, false);
    for (uint16_t f = 1; f <= 6; ++f) {
        p.features.push_back(f);
        p.tolerances.push_back(10);
        p.expected.push_back(expected);
    }
    return p;
}

inline std::vector<uint16_t> Numbers(uint16_t first, uint16_t last) {
    std::vector<uint16_t> v;
    for (uint16_t k = first; k <= last; ++k) {
        v.push_back(k);
    }
    return v;
}

// A font of one top-level leaf holding every prototype in order.
inline std::vector<uint8_t> OneLeafFont(const std::vector<VqdbPrototype>& protos) {
    VqdbFont f;
    f.prototypes = protos;
    VqdbCluster leaf;
    leaf.prototypes = Numbers(1, static_cast<uint16_t>(protos.size()));
    f.top = {leaf};
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(VqdbWriteFont(f, &out, &error)) << error;
    return out;
}

inline std::vector<uint8_t> FontOf(const VqdbFont& f) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(VqdbWriteFont(f, &out, &error)) << error;
    return out;
}

}  // namespace qel::testing

namespace qel::testing {

// A prototype made from a glyph's own features: its ratios, its signature
// with `mismatch` features moved to the opposite level pair (one mismatch
// each), and six feature terms on features 1-6, the first `off` of them one
// tolerance (10) away.
inline VqdbPrototype ProtoFrom(uint8_t code, const uint8_t* fb, int mismatch = 0, int off = 0) {
    VqdbPrototype p;
    p.code = code;
    p.height_ratio = fb[kHeightRatioAt];
    p.width_ratio = fb[kWidthRatioAt];
    for (size_t j = 0; j < 80; ++j) {
        int level = fb[j] / 64;
        bool v = level >= 2;
        bool c = level == 0 || level == 3;
        if (static_cast<int>(j) < mismatch) {
            v = !v;
            c = !c;
        }
        auto bit = static_cast<uint8_t>(1u << (j % 8));
        p.value_plane[j / 8] |= v ? bit : 0;
        p.certainty_plane[j / 8] |= c ? bit : 0;
    }
    for (uint16_t f = 1; f <= 6; ++f) {
        int v = fb[f - 1];
        int e = f <= off ? (v + 10 <= 255 ? v + 10 : v - 10) : v;
        p.features.push_back(f);
        p.tolerances.push_back(10);
        p.expected.push_back(static_cast<uint8_t>(e));
    }
    return p;
}

}  // namespace qel::testing
