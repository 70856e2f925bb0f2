// 1-bit BMP output of a rectangle of a page image: file and info headers, a
// two-colour palette (0 white, 1 black) and the rows from the bottom up, each
// padded with zeros to a multiple of 4 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/mem_status.h"

namespace qel {

struct ImageRecord;
struct ImageRect;

constexpr uint32_t kBmpHeadersBytes = 62;  // file header, info header, palette

// The 62 bytes of headers and palette for a picture of width x height pixels.
std::vector<uint8_t> BmpHeadersMake(uint32_t width, uint32_t height);

// Writes the rectangle (right and bottom inclusive) of the image; with
// header_flag the headers and palette come first. Answers the row unlock's
// code, a file layer code (0x2107 disk full), or 0x240C for a rectangle that
// is empty or does not lie inside the image.
Status BmpWrite(FileSlot slot, ImageRecord* image, const ImageRect& rect, uint16_t header_flag);

}  // namespace qel
