// The work blocks of the recognition passes: movable handles allocated,
// zero-filled and locked in one step, unlocked and freed in one step, each
// kept in the RecognitionContext as a handle and its address.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"

namespace qel {

// A zero-filled locked block of size bytes; 0, or the failing code with the
// handle and address left 0.
Status PassBlockTake(uint32_t size, MemHandleId* handle, void** address);
// Unlocks and frees a held block and clears both fields; nothing when none.
void PassBlockRelease(MemHandleId* handle, void** address);

template <typename T>
Status PassBlockTake(uint32_t size, MemHandleId* handle, T** address) {
    void* a = nullptr;
    Status st = PassBlockTake(size, handle, &a);
    *address = static_cast<T*>(a);
    return st;
}

template <typename T>
void PassBlockRelease(MemHandleId* handle, T** address) {
    void* a = *address;
    PassBlockRelease(handle, &a);
    *address = nullptr;
}

// The linked-font block: four prototype-block addresses of the current
// font's linked fonts, then their four slot indexes.
constexpr int kLinkedFonts = 4;
constexpr uint32_t kLinkedFontBlockBytes = kLinkedFonts * (sizeof(void*) + sizeof(uint16_t));
Status LinkedFontBlockTake(RecognitionContext* context);
void LinkedFontBlockRelease(RecognitionContext* context);

// The font votes of a block, one per font id 0..setCount.
uint32_t FontVotesCount(const RecognitionContext* context);

// Releases the pass's scratch mark when one is open.
void PassScratchRelease(RecognitionContext* context);

// Releases every work block a pass may hold (both passes' blocks), the
// scratch mark, and unlocks the class and font-slot tables.
void PassWorkRelease(RecognitionContext* context);
// Destroys the style vote's sub-heap with its line style records.
void PassStyleHeapDestroy(RecognitionContext* context);
// Forgets the pass cursor: page, blocks, lines, word, previous group.
void PassCursorClear(RecognitionContext* context);
// Forgets the font set's statistics block and its linked fonts' list.
void FontSetStatsClear(RecognitionContext* context);

}  // namespace qel
