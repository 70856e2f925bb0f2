// The feature vector of a glyph bitmap as FeaturesExtractBitmap makes it,
// byte for byte, in fewer steps: the reduced rows are read in place when
// nothing is reduced, the column profile and the rows' runs are found a set
// bit at a time rather than pixel by pixel, and a run's share of each zone
// is taken without a branch per zone. The result, the trim and the vector
// are those of FeaturesExtractBitmap for every bitmap; the database's
// builder keeps using FeaturesExtractBitmap, and the tests hold the two
// equal.
#pragma once

#include <cstdint>

#include "classifier/glyph_features.h"

namespace qel {

uint16_t FeaturesExtractBitmapQuick(const uint8_t* bitmap, uint16_t bytes_per_row, int32_t rows,
                                    uint16_t size, uint8_t* feature_buf, FeatureTrim* trim);

}  // namespace qel
