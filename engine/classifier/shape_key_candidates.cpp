// ShapeKeyCandidates over the recognizer's pinned shape-key sets.
#include "classifier/recognizer.h"
#include "classifier/shape_key.h"

namespace qel {

void ShapeKeyCandidates(const ShapeDescription* description, uint16_t* count, uint8_t* codes) {
    *count = 0;
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr) {
        return;
    }
    // Outside a pass the slot table is locked for the call alone.
    bool table_locked_here = false;
    if (ctx->font_slots == nullptr) {
        void* address = nullptr;
        if (MemHandleLock(ctx->font_slots_handle, 0, &address) != 0 || address == nullptr) {
            return;
        }
        ctx->font_slots = static_cast<FontSlot*>(address);
        table_locked_here = true;
    }
    MemSlot lists_block = ctx->font_slots[kShapeKeyListsSlot].block;
    MemSlot index_block = ctx->font_slots[kShapeKeyIndexSlot].block;
    void* lists = nullptr;
    void* index = nullptr;
    if (MemBlockLock(lists_block, 0, &lists) == 0 && lists != nullptr) {
        if (MemBlockLock(index_block, 0, &index) == 0 && index != nullptr) {
            *count = ShapeKeyLookup(
                {static_cast<const uint8_t*>(lists), ctx->shape_key_sizes[kShapeKeyListsSlot]},
                {static_cast<const uint8_t*>(index), ctx->shape_key_sizes[kShapeKeyIndexSlot]},
                description->key.data(), codes);
            MemBlockUnlock(index_block);
        }
        MemBlockUnlock(lists_block);
    }
    if (table_locked_here) {
        MemHandleUnlock(ctx->font_slots_handle);
        ctx->font_slots = nullptr;
    }
}

}  // namespace qel
