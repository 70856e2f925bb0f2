// Allocation and row locks inside the page-analysis phases. A failure does not
// return: it throws LayoutOutOfMemory, which LayoutPhaseRun catches at the
// phase boundary and answers 0x1001; whatever the phase allocated stays in the
// context's sub-heap until the context is freed, and row locks are released on
// the way out by LayoutRowsGuard. The exception never leaves a phase.
#pragma once

#include <cstdint>
#include <exception>

#include "analysis/layout_context.h"
#include "analysis/layout_status.h"

namespace qel {

// Thrown by the layout allocator and the row locks; private to page analysis.
class LayoutOutOfMemory : public std::exception {
  public:
    const char* what() const noexcept override { return "layout out of memory"; }
};

[[noreturn]] void LayoutAbandon();

// size bytes from the context's sub-heap (zero-filled); throws on failure.
void* LayoutAlloc(LayoutContext* context, uint32_t size);
// Allocates and zero-initialises one record of type T.
template <typename T>
T* LayoutNew(LayoutContext* context) {
    return static_cast<T*>(LayoutAlloc(context, static_cast<uint32_t>(sizeof(T))));
}
// n bytes of the context's scratch arena; throws when the arena cannot supply
// them (the pass is abandoned like any other allocation failure).
void* LayoutScratchTake(LayoutContext* context, uint32_t n);

// Locks rows top..bottom (inclusive, clamped to the image); throws on failure.
void LayoutRowsLock(LayoutContext* context, int32_t top, int32_t bottom);
Status LayoutRowsUnlock(LayoutContext* context, int32_t top, int32_t bottom);

// Holds rows top..bottom locked for its lifetime.
class LayoutRowsGuard {
  public:
    LayoutRowsGuard(LayoutContext* context, int32_t top, int32_t bottom);
    ~LayoutRowsGuard();
    LayoutRowsGuard(const LayoutRowsGuard&) = delete;
    LayoutRowsGuard& operator=(const LayoutRowsGuard&) = delete;

  private:
    LayoutContext* context_;
    int32_t top_;
    int32_t bottom_;
};

// Rewinds the context's scratch arena when it leaves scope.
class LayoutScratchRewinder {
  public:
    explicit LayoutScratchRewinder(LayoutContext* context) : context_(context) {}
    ~LayoutScratchRewinder() { LayoutScratchRewind(&context_->scratch); }
    LayoutScratchRewinder(const LayoutScratchRewinder&) = delete;
    LayoutScratchRewinder& operator=(const LayoutScratchRewinder&) = delete;

  private:
    LayoutContext* context_;
};

// Address of byte column 0 of a locked row, or null for a row outside the
// image or one whose band holds no memory.
uint8_t* LayoutRow(LayoutContext* context, int32_t row);
// The byte at (row, column), 0 outside the image.
uint8_t LayoutByteAt(LayoutContext* context, int32_t row, int32_t column);

// Runs one phase: answers fn()'s status, or 0x1001 when the phase was
// abandoned for lack of memory.
template <typename Fn>
Status LayoutPhaseRun(LayoutContext* /*context*/, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const LayoutOutOfMemory&) {
        return kLayoutOutOfMemory;
    }
}

}  // namespace qel
