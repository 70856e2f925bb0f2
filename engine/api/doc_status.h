// Status codes of the VQF/VQX documents and the page record files (0x68xx).
#pragma once

#include "foundation/mem_status.h"

namespace qel {

constexpr Status kDocNoPages = 0x680E;      // a client without pages to write
constexpr Status kDocNotTiff = 0x680F;      // not a TIFF-based document, or a zero denominator
constexpr Status kDocNotDocument = 0x6811;  // not a document of this engine
constexpr Status kDocBadMode = 0x6812;      // unknown write mode
// A count, size, index or offset of a record that does not fit its file.
constexpr Status kDocRecordsBad = 0x6813;

}  // namespace qel
