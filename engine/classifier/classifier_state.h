// The working state that the classifier's kernels share between the calls of
// one classification: the prototype search's limit, list count, best index and
// best total, the glyph's aspect and signature, and the derived-feature cache
// with its stamps. All of it lives in one record that ClassifierStateReset
// clears, so a caller (the trainer, a test) gets the same answers for the
// same input whatever ran before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "classifier/vqdb_format.h"

namespace qel {

constexpr size_t kSignatureFeatures = 80;  // FeatureVector bytes 0-79
constexpr size_t kSignaturePlaneBytes = 10;

// Two planes of 80 bits, feature j at bit j of the little-endian plane (byte
// j / 8, bit j % 8), as stored in prototypes and class-tree nodes. Level 0
// sets only the certainty bit, 1 neither, 2 only the value bit, 3 both.
struct ShapeSignature {
    std::array<uint8_t, kSignaturePlaneBytes> value;
    std::array<uint8_t, kSignaturePlaneBytes> certainty;
};

// One reading of a candidate list; lower total is better. After
// CandidatesMerge the mismatch byte counts votes.
struct ClassCandidate {
    uint8_t code;
    uint8_t mismatch;
    uint8_t feature_distance;
    uint8_t height_term;
    uint8_t width_term;
    uint8_t proto_height;  // its two low bits are the prototype's style bits
    uint8_t proto_width;
    uint16_t total;
};
constexpr size_t kCandidateMax = 16;
constexpr size_t kCandidateListBytes = kCandidateMax * sizeof(ClassCandidate);
constexpr uint8_t kStyleBits = 0x03;  // 0x01 bold, 0x02 italic

struct SearchState {
    uint16_t limit;       // L
    uint16_t count;       // candidates in the list
    uint16_t best;        // index of the best candidate
    uint16_t best_total;  // 2L + 1 before the search
    int32_t ga;           // glyph aspect: height ratio x 32 / width ratio
    int32_t gmin;         // the glyph's smaller ratio
    ShapeSignature signature;
};

// Derived features 85-474 are computed at most once per classification call:
// a feature is fresh when its stamp equals `stamp`. Stamp 0 never counts as
// fresh, so a wrap of the counter clears every stamp.
struct FeatureCache {
    uint16_t stamp;
    std::array<uint16_t, kFeatureIndexMax + 1> stamps;
};

struct ClassifierState {
    SearchState search;
    FeatureCache features;
    // The drivers' buffers when the recognizer's pass has not made its own.
    std::array<uint8_t, kFeatureIndexMax> feature_buf;
    std::array<ClassCandidate, kCandidateMax> candidates;
    std::array<ClassCandidate, kCandidateMax> candidates2;
};

ClassifierState& ClassifierStateGet();
void ClassifierStateReset();

}  // namespace qel
