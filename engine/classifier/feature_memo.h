// Feature vectors of glyph bitmaps, kept while the engine is open: a page
// asks for the features of the same glyph many times over (line font
// identification, the first and second rounds, the word pass, the symbol
// reader, the retries), and the vector depends only on the bitmap's bytes,
// its shape and the size asked for. A bitmap is kept whole next to its
// answer and compared byte for byte, so an answer given is always the one
// extraction would make. A bitmap may sit in either entry of its set; a new
// one replaces the entry used longest ago. Bitmaps larger than
// kFeatureMemoBitmapMax bytes are never kept. Closed, every call extracts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classifier/glyph_features.h"
#include "qel.h"

namespace qel {

constexpr size_t kFeatureMemoEntries = 1024;  // two per set
constexpr size_t kFeatureMemoBitmapMax = 256;

// Opens the memo empty; from now on answers are kept and given.
void FeatureMemoOpen();
// Drops every kept answer (and the memory holding them) and closes the memo.
void FeatureMemoClose();

// FeaturesExtractBitmap, answered from the memo when the same bitmap was
// asked for at the same size before.
uint16_t FeaturesExtractBitmapMemo(const uint8_t* bitmap, uint16_t bytes_per_row, int32_t rows,
                                   uint16_t size, uint8_t* feature_buf, FeatureTrim* trim);
// FeaturesExtract through the memo: a trimmed glyph's rectangle and bitmap
// address are moved as FeaturesExtract moves them.
uint16_t FeaturesExtractMemo(GlyphRecord* glyph, uint16_t size, uint8_t* feature_buf);

}  // namespace qel
