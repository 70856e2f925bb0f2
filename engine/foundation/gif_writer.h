// GIF89a output: the header with a global colour table and one image
// descriptor, and the LZW coder that packs pixel rows into data sub-blocks.
// The LZW state is process-wide: one GIF is written at a time.
#pragma once

#include <cstdint>

#include "foundation/file_layer.h"
#include "foundation/mem_status.h"

namespace qel {

struct ImageRecord;
struct ImageRect;

constexpr Status kGifFailed = 0xFFFF;  // any failure of GifWrite's parts

// GifHeaderWrite answers 1 when the signature, screen or colour table could
// not be written and 2 for the image descriptor.
constexpr Status kGifHeaderWriteFailed = 1;
constexpr Status kGifDescriptorWriteFailed = 2;

constexpr uint16_t kLzwMaxBits = 12;
constexpr uint16_t kLzwTableSize = 1 << kLzwMaxBits;

// Writes "GIF89a", the logical screen (background colour 1), the colour table
// of 2^bits entries of 3 bytes from `palette` and the image descriptor with
// the LZW minimum code size. Remembers the size for the LZW coder.
Status GifHeaderWrite(FileSlot slot, uint16_t width, uint16_t height, const uint8_t* palette,
                      uint16_t bits_per_pixel);

// LZW coding of rows of the width given to GifHeaderWrite; rows are `stride`
// bytes apart. LzwBegin emits the clear code; LzwEnd emits the last string,
// the end code, the last sub-block, the block terminator and the trailer.
Status LzwBegin(FileSlot slot, uint16_t stride);
Status LzwEncodeRow(FileSlot slot, const uint8_t* row, uint16_t row_count);
Status LzwEnd(FileSlot slot);

// Writes the rectangle (inclusive) of the image as a 1-bit GIF89a, white 0 and
// black 1; with header_flag the header comes first. Answers 0 or kGifFailed.
Status GifWrite(FileSlot slot, ImageRecord* image, const ImageRect& rect, uint16_t header_flag);

// Test hook: how often the code table was reset and the largest code size
// reached since the last LzwBegin.
struct LzwStats {
    uint32_t resets;
    uint16_t max_code_size;
};
LzwStats LzwStatsGet();

}  // namespace qel
