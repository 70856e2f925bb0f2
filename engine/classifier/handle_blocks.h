// Work blocks of the classifier and the passes: movable handles allocated and
// locked in one step, and unlocked and freed in one step.
#pragma once

#include <cstdint>

#include "foundation/mem_handle.h"

namespace qel {

// Allocates a handle in the engine's handle heap and locks it; when the lock
// fails the handle is freed and the lock's code returned.
Status MemHandleAllocLocked(uint32_t flags, uint16_t size, MemHandleId* handle, void** address);
Status MemHandleAllocLockedLarge(uint32_t flags, uint32_t size, MemHandleId* handle,
                                 void** address);
// Unlocks and, when that succeeds, frees; answers the first failing code.
// Handle 0 is ignored.
Status MemHandleUnlockFree(MemHandleId handle);

}  // namespace qel
