// Status codes of the page store (0x60xx) and of line texts (0x40xx).
#pragma once

#include "foundation/mem_status.h"

namespace qel {

constexpr Status kPageRegionNotFound = 0x6001;
constexpr Status kPageLineNotFound = 0x6002;
constexpr Status kPageListFull = 0x6003;     // a 1000th page
constexpr Status kRegionListFull = 0x6004;   // a 1001st region in one list
constexpr Status kRegionLinesFull = 0x6005;  // a 4097th line in one region
constexpr Status kPageNoSwapName = 0x6006;   // no free swap file name
constexpr Status kPageNoDocument = 0x6009;   // the page's document is not open

constexpr Status kLineTextTooLong = 0x400C;  // a text of more than 1023 characters

}  // namespace qel
