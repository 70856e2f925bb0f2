/*
 * Joins allocation with locking and unlocking with freeing for movable handles; the entry taking a
 * 16-bit size forwards to the 32-bit one.
 */
#include "classifier/handle_blocks.h"

namespace qel {

Status MemHandleAllocLockedLarge(uint32_t flags, uint32_t size, MemHandleId* handle,
                                 void** address) {
    *address = nullptr;
    Status st = MemHandleAlloc(0, static_cast<uint16_t>(flags), size, handle);
    if (st != 0) {
        return st;
    }
    st = MemHandleLock(*handle, 0, address);
    // A lock that reports 0 but yields a null address counts as out of memory, so a 0 result comes
    // with a non-null address.
    if (st != 0 || *address == nullptr) {
        MemHandleFree(*handle);
        *handle = 0;
        *address = nullptr;
        return st != 0 ? st : kMemOutOfMemory;
    }
    return 0;
}

Status MemHandleAllocLocked(uint32_t flags, uint16_t size, MemHandleId* handle, void** address) {
    return MemHandleAllocLockedLarge(flags, size, handle, address);
}

Status MemHandleUnlockFree(MemHandleId handle) {
    if (handle == 0) {
        return 0;
    }
    Status st = MemHandleUnlock(handle);
    if (st != 0) {
        return st;
    }
    return MemHandleFree(handle);
}

}  // namespace qel
