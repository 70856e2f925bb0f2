// File helpers of the page record files and documents: reading a checked byte
// range of an open file into memory, writing a whole buffer, copying a range
// between files in small pieces, exclusive creation, and reads that leave a
// shared stream's position where they found it.
#pragma once

#include <cstdint>
#include <vector>

#include "api/doc_status.h"
#include "foundation/file_layer.h"

namespace qel {

// Largest block that one record read takes into memory; a damaged file that
// names more is refused before anything is allocated.
constexpr uint32_t kFileRangeMaxBytes = 64u * 1024u * 1024u;
constexpr uint16_t kFileCopyPiece = 8192;

constexpr Status kFileRangeBad = kDocRecordsBad;  // a range outside the file, or too large

// Reads count bytes at position into out; kFileRangeBad when the range does
// not lie inside file_size or passes kFileRangeMaxBytes.
Status FileRangeRead(FileSlot slot, uint32_t file_size, uint32_t position, uint32_t count,
                     std::vector<uint8_t>& out);
// The same on a stream that others read too: its position is put back.
Status FileRangeReadShared(FileSlot slot, uint32_t position, uint32_t count,
                           std::vector<uint8_t>& out);
// Writes the whole buffer at the current position.
Status FileBytesWrite(FileSlot slot, const uint8_t* data, uint32_t count);
// Copies count bytes from position in one file to the current position of
// another through a buffer of piece bytes; the source's position is put back.
Status FileRangeCopy(FileSlot from, uint32_t position, uint32_t count, FileSlot to, uint16_t piece);

}  // namespace qel
