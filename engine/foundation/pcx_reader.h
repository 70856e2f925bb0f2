// Reading the 128-byte header of a PCX page (a single PCX file, or one page of
// a DCX file's page table) into the StripState.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

constexpr uint32_t kDcxTableStart = 4;
constexpr uint32_t kDcxMaxPages = 1023;  // the table holds 1024 entries, the last one 0

// The page at the file's current page position; sets the next page position.
Status PcxHeaderRead(ImageFile* file);
// The DCX page table position after the given one, or 0 when that entry is
// the table's end.
Status DcxNextPageGet(ImageFile* file, uint32_t position, uint32_t* next);

}  // namespace qel
