// Status codes of page analysis (0x10xx) answered by the layout phases and
// turned into public codes by the job exports.
#pragma once

#include "foundation/mem_status.h"

namespace qel {

constexpr Status kLayoutOutOfMemory = 0x1001;  // a phase ran out of memory and was abandoned
constexpr Status kLayoutPhaseDone = 0x1002;    // a stepped phase has finished
constexpr Status kLayoutTooLarge = 0x1003;     // image too large for page analysis
constexpr Status kLayoutTooNarrow = 0x1004;    // fewer than 5 byte columns
constexpr Status kLayoutTooShort = 0x1005;     // fewer than 33 rows
constexpr Status kLayoutNotLocated = 0x1006;   // no located layout, or one already prepared

}  // namespace qel
