// An RTF document holding one monochrome Windows bitmap picture of a
// rectangle of a page image: the picture header with its size in pixels and
// twips, then the rows from the top as hexadecimal digits of the inverted
// bytes (white is 1 in the bitmap), each row padded to an even byte count.
#pragma once

#include <cstdint>

#include "foundation/file_layer.h"
#include "foundation/mem_status.h"

namespace qel {

struct ImageRecord;
struct ImageRect;

constexpr Status kImagePictureTooLarge = 0x2416;  // twip sizes must fit in 16 bits
constexpr uint32_t kRtfPictureMaxInches = 44;

// Writes the rectangle (right and bottom inclusive); the flag is not used.
// Answers kImagePictureTooLarge when the picture exceeds 44 whole inches in
// either direction (or its resolution is 0), 0x240C for a bad rectangle, a
// file layer code, or the row unlock's code.
Status RtfPictureWrite(FileSlot slot, ImageRecord* image, const ImageRect& rect, uint32_t flag);

}  // namespace qel
