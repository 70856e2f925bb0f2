// Glyph features: the FeatureVector of one glyph bitmap (a 9 x 9 grid of zone
// values whose boundaries follow the glyph's ink, its height and width ratios
// and its ink density), the trimming of specks above and below it, and the
// 390 derived features (local means of zone values) that the prototype search
// computes on demand into the feature buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel.h"

namespace qel {

constexpr size_t kFeatureVectorBytes = 84;
constexpr size_t kFeatureBufBytes = 474;  // the vector, then derived features 85-474
constexpr size_t kZoneGrid = 9;
constexpr size_t kHeightRatioAt = 81;
constexpr size_t kWidthRatioAt = 82;
constexpr size_t kInkDensityAt = 83;
constexpr uint16_t kFirstDerivedFeature = 85;

// Results of feature extraction; callers test bit 0 for features made.
constexpr uint16_t kFeaturesNone = 0;     // too little ink, no size
constexpr uint16_t kFeaturesMade = 1;
constexpr uint16_t kFeaturesRefused = 2;  // too large or too complex
constexpr uint16_t kFeaturesTrimmed = 5;  // made, and rows were trimmed

// Rows of the unreduced bitmap cut off above and below the glyph.
struct FeatureTrim {
    uint16_t top;
    uint16_t bottom;
};

// Features of a plain bitmap: `rows` rows of `bytes_per_row` bytes, most
// significant bit first; `size` is the line's high character size in pixels
// (0 gives kFeaturesNone). Writes bytes 0-83 of feature_buf for results 1
// and 5 only; trim, when given, receives the rows to cut off.
uint16_t FeaturesExtractBitmap(const uint8_t* bitmap, uint16_t bytes_per_row, int32_t rows,
                               uint16_t size, uint8_t* feature_buf, FeatureTrim* trim);
// The same for a glyph; a trimmed glyph's rectangle and bitmap address are
// moved to the rows that stay.
uint16_t FeaturesExtract(GlyphRecord* glyph, uint16_t size, uint8_t* feature_buf);

// Starts a new classification call for the derived-feature cache: every
// derived feature is computed again when next asked for.
void FeatureStampNext();
// Feature `index` (1-474) of the buffer: 1-84 are vector bytes 0-83, 85-474
// derived features, computed into byte index - 1 when stale. Any other index
// names no feature and reads 0.
uint8_t FeatureValue(uint8_t* feature_buf, uint16_t index);
// Computes every derived feature into bytes 84-473 (for callers that read the
// buffer directly, such as the database builder).
void DerivedFeaturesCompute(uint8_t* feature_buf);

}  // namespace qel
