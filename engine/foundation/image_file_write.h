// Writing one image into a new file in a format chosen by a code: Group 4
// TIFF, BMP, RTF picture or GIF89a. A failed write leaves no file behind.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

struct ImageRecord;

// Format codes of ImageFileWrite.
constexpr uint16_t kWriteTiffNone = 0;
constexpr uint16_t kWriteTiffPackBits = 1;
constexpr uint16_t kWriteTiffG3 = 2;
constexpr uint16_t kWriteTiffMh = 3;
constexpr uint16_t kWriteTiffG4 = 4;
constexpr uint16_t kWritePcx = 5;
constexpr uint16_t kWriteBmp = 6;
constexpr uint16_t kWriteRtfPicture = 8;
constexpr uint16_t kWriteDcx = 9;
constexpr uint16_t kWriteGif = 11;

// Codes 0-5 and 9 write a single-page TIFF (only 4 is coded; the others answer
// 0x2414 and leave no file). Codes 6, 8 and 11 create the file (0x2106 when it
// exists) and write the whole image; a failed write or close deletes the file.
// Codes 7, 10 and 12 and above write nothing and answer 0. An image that held
// no pixels before the call gives back the pixels the write loaded.
Status ImageFileWrite(uint32_t reserved, const char* path, ImageRecord* image, uint16_t code);

}  // namespace qel
