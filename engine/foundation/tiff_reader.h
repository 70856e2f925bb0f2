// Reading a TIFF page's IFD into the StripState: size, resolution, compression,
// photometric interpretation, fill order and the strip tables, every value and
// offset checked against the file.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

constexpr uint16_t kTiffMaxEntries = 4096;
constexpr uint32_t kTiffEntryBytes = 12;

// TIFF field types.
constexpr uint16_t kTiffByte = 1;
constexpr uint16_t kTiffAscii = 2;
constexpr uint16_t kTiffShort = 3;
constexpr uint16_t kTiffLong = 4;
constexpr uint16_t kTiffRational = 5;

// Reads the IFD at the file's current page position into its StripState; the
// page heap exists already. Sets the file's next page position.
Status TiffIfdRead(ImageFile* file);
// The next IFD offset after the IFD at a position.
Status TiffNextIfdGet(ImageFile* file, uint32_t ifd, uint32_t* next);
// Swaps raw 12-byte IFD entries of a Motorola-order file in place: tag, type,
// count, and the value field by type.
void TiffEntriesSwap(uint8_t* entries, uint16_t count);

}  // namespace qel
