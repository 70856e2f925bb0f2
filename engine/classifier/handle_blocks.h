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

// A zero-filled work block held for one scope; get() is null when none could
// be had.
class WorkBlock {
  public:
    explicit WorkBlock(uint32_t size) {
        void* p = nullptr;
        if (size > 0 && MemHandleAllocLockedLarge(kMemZeroFill, size, &handle_, &p) == 0) {
            address_ = p;
        } else {
            handle_ = 0;
        }
    }
    ~WorkBlock() { MemHandleUnlockFree(handle_); }
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;
    template <typename T>
    T* as() const {
        return static_cast<T*>(address_);
    }
    bool ok() const { return address_ != nullptr; }

  private:
    MemHandleId handle_ = 0;
    void* address_ = nullptr;
};

}  // namespace qel
