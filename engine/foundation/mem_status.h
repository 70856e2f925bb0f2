// Status codes of the memory manager: blocks and handles (0x20xx) and
// sub-heaps (0x22xx).
#pragma once

#include <cstdint>

namespace qel {

using Status = uint16_t;
constexpr Status kOk = 0;

// MemStatus
constexpr Status kMemOutOfMemory = 0x2001;
constexpr Status kMemHandleLockedOrEmpty =
    0x2002;  // free of a locked handle, or one holding nothing
constexpr Status kMemHandleNotLocked =
    0x2003;  // unlock of an unlocked handle; failed re-allocation
constexpr Status kMemDiscardRefused = 0x2005;
constexpr Status kMemDiscarded = 0x2006;  // contents were discarded, memory allocated again
constexpr Status kMemBlockNotAllocated = 0x2008;
constexpr Status kMemHandleBadId = 0x2007;

// HeapStatus
constexpr Status kHeapPoolOutOfMemory = 0x2202;  // pools built on sub-heaps
constexpr Status kHeapBad = 0x2204;
constexpr Status kHeapNoDescriptor = 0x2205;
constexpr Status kHeapBadSize = 0x2207;

}  // namespace qel
