// Status codes of the engine's containers (0x37xx): the array lists and the
// task queue. Memory failures pass the sub-heap's own codes through.
#pragma once

#include "foundation/mem_status.h"

namespace qel {

constexpr Status kQueueEmpty = 0x3702;
// An index at or beyond the count where an existing item is required.
constexpr Status kContainerBadIndex = 0x3703;
// The container already holds 65535 items, the most a u16 count can name.
constexpr Status kContainerFull = 0x3704;
// A null container, an element size of 0 or an unknown queue placement.
constexpr Status kContainerBadArgument = 0x3705;

}  // namespace qel
