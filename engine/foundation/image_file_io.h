// Checked reads from an open image file: every read is tested against the
// file's size first, so a reader never asks the file layer for bytes the file
// does not hold.
#pragma once

#include <cstdint>

#include "foundation/file_layer.h"
#include "foundation/image_status.h"

namespace qel {

// Reads count bytes at an absolute offset; kImageBadFile when they lie past
// the end of a file of file_size bytes.
Status ImageFileReadAt(FileSlot slot, uint32_t file_size, uint32_t offset, void* buffer,
                       uint32_t count);

// True when offset + count lies within file_size (no wrap).
inline bool ImageFileRangeOk(uint32_t file_size, uint32_t offset, uint64_t count) {
    return offset <= file_size && count <= static_cast<uint64_t>(file_size - offset);
}

}  // namespace qel
