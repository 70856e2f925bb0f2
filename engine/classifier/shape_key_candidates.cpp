// ShapeKeyCandidates over the recognizer's pinned shape-key sets; a key
// already looked up in them is answered from the kept answers.
#include "classifier/recognizer.h"
#include "classifier/shape_key.h"
#include "classifier/shape_key_memo.h"

namespace qel {

// The count is cleared first, so a path that leaves before the lookup, for want of a context,
// tables or a lock, reports no candidates and leaves codes untouched.
void ShapeKeyCandidates(const ShapeDescription* description, uint16_t* count, uint8_t* codes) {
    *count = 0;
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr) {
        return;
    }
    // Stays in scope to the end of the function, past both unlocks.
    RecognizerTablesScope tables;
    if (!tables.ok()) {
        return;
    }
    MemSlot lists_block = ctx->font_slots[kShapeKeyListsSlot].block;
    MemSlot index_block = ctx->font_slots[kShapeKeyIndexSlot].block;
    void* lists = nullptr;
    void* index = nullptr;
    if (MemBlockLock(lists_block, 0, &lists) == 0 && lists != nullptr) {
        if (MemBlockLock(index_block, 0, &index) == 0 && index != nullptr) {
            // Identity is taken from the block handles and sizes, not from the locked addresses.
            const ShapeKeySets sets{ctx, lists_block, index_block,
                                    ctx->shape_key_sizes[kShapeKeyListsSlot],
                                    ctx->shape_key_sizes[kShapeKeyIndexSlot]};
            // A hit fills count and codes itself; both blocks are locked by then even so, and are
            // released below either way.
            if (!ShapeKeyMemoFind(sets, description->key.data(), count, codes)) {
                *count = ShapeKeyLookup(
                    {static_cast<const uint8_t*>(lists), ctx->shape_key_sizes[kShapeKeyListsSlot]},
                    {static_cast<const uint8_t*>(index), ctx->shape_key_sizes[kShapeKeyIndexSlot]},
                    description->key.data(), codes);
                ShapeKeyMemoKeep(sets, description->key.data(), *count, codes);
            }
            MemBlockUnlock(index_block);
        }
        // Reached even when the index block fails to lock, so the lists block is not left locked.
        MemBlockUnlock(lists_block);
    }
}

}  // namespace qel
