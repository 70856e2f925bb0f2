/*
 * Obtains and gives back the memory blocks a recognition pass works in, and resets the context
 * fields that point at pass state. A block is held as a handle plus its locked address, and a
 * handle of 0 means nothing is held. The release functions test for that and clear what they free,
 * so a pass that stopped partway through its allocations can still be wound up by PassWorkRelease.
 * The style heap, the cursor and the font set statistics are outside that call and have their own
 * functions.
 */
#include "passes/pass_blocks.h"

#include <iterator>

#include "analysis/scratch_pool.h"
#include "classifier/handle_blocks.h"
#include "classifier/recognizer.h"
#include "foundation/mem_block.h"
#include "foundation/mem_heap.h"

namespace qel {

Status PassBlockTake(uint32_t size, MemHandleId* handle, void** address) {
    *handle = 0;
    *address = nullptr;
    // Locals take the result, so the caller's fields stay 0 unless the allocation succeeds. The
    // old handle is overwritten unfreed: release a held block before taking another.
    MemHandleId h = 0;
    void* a = nullptr;
    Status st = MemHandleAllocLockedLarge(kMemZeroFill, size, &h, &a);
    if (st != kOk) {
        return st;
    }
    *handle = h;
    *address = a;
    return kOk;
}

void PassBlockRelease(MemHandleId* handle, void** address) {
    if (*handle != 0) {
        MemHandleUnlockFree(*handle);
    }
    *handle = 0;
    *address = nullptr;
}

Status LinkedFontBlockTake(RecognitionContext* ctx) {
    void* block = nullptr;
    Status st = PassBlockTake(kLinkedFontBlockBytes, &ctx->linked_font_handle, &block);
    if (st != kOk) {
        ctx->linked_font_blocks = nullptr;
        ctx->linked_font_slots = nullptr;
        return st;
    }
    ctx->linked_font_blocks = static_cast<void**>(block);
    // The slot indexes start right after the four addresses, at byte 32 of 40 with 8-byte
    // pointers. Putting the pointers first keeps both arrays aligned.
    ctx->linked_font_slots = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(block) +
                                                         kLinkedFonts * sizeof(void*));
    return kOk;
}

void LinkedFontBlockRelease(RecognitionContext* ctx) {
    // The release clears only this local copy of the address, so both context pointers into the
    // block are reset below.
    void* block = ctx->linked_font_blocks;
    PassBlockRelease(&ctx->linked_font_handle, &block);
    ctx->linked_font_blocks = nullptr;
    ctx->linked_font_slots = nullptr;
}

uint32_t FontVotesCount(const RecognitionContext* ctx) {
    // Widened first, so the sum is made in 32 bits; a set_count of 7 gives 8 votes, for ids 0 to
    // 7.
    return uint32_t{ctx->set_count} + 1;
}

void PassScratchRelease(RecognitionContext* ctx) {
    if (ctx->scratch != nullptr) {
        ScratchRelease(static_cast<ScratchFrame*>(ctx->scratch));
        ctx->scratch = nullptr;
    }
}

void PassWorkRelease(RecognitionContext* ctx) {
    PassScratchRelease(ctx);
    LinkedFontBlockRelease(ctx);
    PassBlockRelease(&ctx->line_stats_handle, &ctx->line_stats);
    PassBlockRelease(&ctx->feature_buf_handle, &ctx->feature_buf);
    PassBlockRelease(&ctx->candidates_handle, &ctx->candidates);
    PassBlockRelease(&ctx->candidates2_handle, &ctx->candidates2);
    PassBlockRelease(&ctx->seg_entries_handle, &ctx->seg_entries);
    PassBlockRelease(&ctx->font_votes_handle, &ctx->font_votes);
    RecognizerTablesUnlock(ctx);
}

void PassStyleHeapDestroy(RecognitionContext* ctx) {
    if (ctx->style_heap != 0) {
        MemHeapDestroy(ctx->style_heap);
        ctx->style_heap = 0;
    }
    ctx->line_styles = nullptr;
}

// Only drops the pointers; the records they point at are not freed.
void PassCursorClear(RecognitionContext* ctx) {
    ctx->page = nullptr;
    ctx->cur_block = nullptr;
    ctx->cur_line = nullptr;
    ctx->cur_word = nullptr;
    ctx->next_block = nullptr;
    ctx->next_line = nullptr;
    ctx->prev_group = nullptr;
}

void FontSetStatsClear(RecognitionContext* ctx) {
    ctx->font_set_stats = nullptr;
    // One index serves both arrays, so they must keep the same length.
    for (size_t i = 0; i < std::size(ctx->linked_font_stat_ids); ++i) {
        ctx->linked_font_stat_ids[i] = 0;
        ctx->linked_font_stats[i] = nullptr;
    }
}

}  // namespace qel
