/*
 * Builds the engine's single recognition context from the database file, lends out its tables
 * under lock and takes it all down again. RecognizerOpen publishes the context and runs Load,
 * where the header comes first because later offsets and counts derive from it, and the font
 * directory must precede the sets found through it. Whatever step fails, RecognizerClose does the
 * cleaning up, skipping parts whose handle is still zero. The class table and font slots are
 * reached through handles; their pointers in the context are null whenever no one has them locked,
 * and the locking code relies on that.
 */
#include "classifier/recognizer.h"

#include <cstring>
#include <vector>

#include "classifier/font_slot_cache.h"
#include "classifier/handle_blocks.h"
#include "classifier/shape_key.h"
#include "classifier/vqdb_check.h"
#include "classifier/vqdb_file.h"
#include "foundation/byte_io.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

RecognitionContext* g_context = nullptr;
// Kept outside the context because it owns the memory the context itself lies in, and is needed to
// free it.
MemHandleId g_context_handle = 0;

// What the loaders need from the header: the file offsets of sections A and B, the number of sets
// n, and the real file size that ranges are tested against. Of the n sets, 1 to n - 3 are fonts, n
// - 2 and n - 1 the shape-key sets, and n the symbols.
struct DbFacts {
    uint32_t file_size = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint16_t n = 0;
};

bool Fits(uint64_t offset, uint64_t size, uint32_t file_size) {
    // The sum is made in 64 bits so that it cannot wrap. Offset 0xFFFFFFF0 with size 0x20 gives
    // 0x100000010 and is refused, where a 32-bit sum would be 0x10 and pass. A part ending exactly
    // at the end of the file fits.
    return offset + size <= file_size;
}

// Unlocks a handle as often as it is locked, then frees it.
Status HandleRelease(MemHandleId* handle) {
    // Zero means never allocated or already released, which lets RecognizerClose run over a
    // half-built context.
    if (*handle == 0) {
        return 0;
    }
    // The loop ends at the first non-zero answer, so it counts on unlock failing once no lock is
    // left.
    while (MemHandleUnlock(*handle) == 0) {
    }
    Status st = MemHandleFree(*handle);
    *handle = 0;
    return st;
}

Status ReadPart(RecognitionContext* ctx, uint32_t offset, std::vector<uint8_t>* out, size_t size) {
    out->assign(size, 0);
    return VqdbRead(ctx, offset, out->data(), static_cast<uint32_t>(size));
}

Status ReadHeader(RecognitionContext* ctx, DbFacts* f) {
    Status st = FileSizeGet(ctx->db_file, &f->file_size);
    if (st != 0) {
        return st;
    }
    // Tested before the read, so a file too short for a header is answered as a bad database and
    // not as a read error.
    if (f->file_size < kVqdbHeaderBytes) {
        return kVqdbBadFile;
    }
    std::vector<uint8_t> head;
    st = ReadPart(ctx, 0, &head, kVqdbHeaderBytes);
    if (st != 0) {
        return st;
    }
    ByteReader r(head, ByteOrder::kLittle);
    r.Seek(kVqdbOffsetAAt);
    f->a = r.U32();
    f->b = r.U32();
    f->n = r.U16();
    ctx->set_count = f->n;
    // The count is bounded before it is used to size the sections. Both sections are then known to
    // lie whole inside the file, so the loaders compute positions within them without testing
    // again.
    if (f->n < kVqdbMinSets || f->n > kVqdbMaxSets ||
        !Fits(f->a, SectionABytes(f->n), f->file_size) ||
        !Fits(f->b, SectionBBytes(f->n), f->file_size)) {
        return kVqdbBadFile;
    }
    return 0;
}

// The ClassFontMap: the font id of each prototype class, at its class number.
Status LoadClassFontMap(RecognitionContext* ctx, const DbFacts& f) {
    std::vector<uint8_t> raw;
    Status st = ReadPart(ctx, f.a, &raw, kClassFontMapBytes);
    if (st != 0) {
        return st;
    }
    void* address = nullptr;
    // One entry more than there are classes, so a class number is the index itself and entry 0
    // stays zero.
    st = MemHandleAllocLocked(kMemZeroFill, (kPrototypeClassCount + 1) * 2,
                              &ctx->class_font_map_handle, &address);
    if (st != 0) {
        return st;
    }
    auto* map = static_cast<uint16_t*>(address);
    ByteReader r(raw, ByteOrder::kLittle);
    for (uint16_t c = 1; c <= kPrototypeClassCount; ++c) {
        // Entries in the file are pairs of 16-bit words; the first is read only to step over it,
        // the second is the font id.
        r.U16();
        map[c] = r.U16();
        // The last three sets are not prototype fonts for classes: with 7 sets the highest font id
        // allowed is 4. The loop runs on after a bad id so that the unlock below is reached.
        if (map[c] > f.n - 3) {
            st = kVqdbBadFile;
        }
    }
    // The map stays allocated but unlocked. After a failure its handle is already in the context,
    // so RecognizerClose frees it.
    MemHandleUnlock(ctx->class_font_map_handle);
    return st;
}

Status LoadFontDirectory(RecognitionContext* ctx, const DbFacts& f) {
    std::vector<uint8_t> raw;
    // The set directory follows the class font map and one lead entry, which is stepped over.
    Status st = ReadPart(ctx, f.a + kClassFontMapBytes + kVqdbLeadEntryBytes, &raw,
                         f.n * kVqdbDirEntryBytes);
    if (st != 0) {
        return st;
    }
    void* address = nullptr;
    // The byte count is cast to 16 bits, so the table for the largest permitted set count must
    // stay below 65536 bytes.
    st = MemHandleAllocLocked(kMemZeroFill, static_cast<uint16_t>((f.n + 1) * sizeof(FontDirEntry)),
                              &ctx->font_dir_handle, &address);
    if (st != 0) {
        return st;
    }
    auto* dir = static_cast<FontDirEntry*>(address);
    ByteReader r(raw, ByteOrder::kLittle);
    for (uint16_t k = 0; k < f.n; ++k) {
        dir[k].offset = r.U32();
        dir[k].size = r.U16();
        // k counts from 0 and set numbers from 1. With 7 sets, sets 1 to 4 and set 7 must be at
        // least as long as a prototype block's head; sets 5 and 6, the shape-key sets, have
        // another layout and need only be non-empty.
        bool font = k + 1u <= f.n - 3u || k + 1u == f.n;
        size_t least = font ? kProtoBlockHeadBytes : 1;
        if (dir[k].size < least || !Fits(dir[k].offset, dir[k].size, f.file_size)) {
            st = kVqdbBadFile;
        }
    }
    MemHandleUnlock(ctx->font_dir_handle);
    return st;
}

// Reads one class tree into its block and checks it; low-priority trees are
// then dropped, to be read again on first use.
Status LoadClassTree(RecognitionContext* ctx, ClassTreeEntry* e) {
    Status st = MemBlockAlloc(0, e->size, &e->block);
    if (st != 0) {
        return st;
    }
    void* address = nullptr;
    st = MemBlockLock(e->block, e->size, &address);
    // A lock that succeeds without an address is counted as out of memory. The block stays
    // recorded in the entry, where FreeClassTrees finds it.
    if (st != 0 || address == nullptr) {
        return st != 0 ? st : kMemOutOfMemory;
    }
    st = VqdbRead(ctx, e->file_offset, address, e->size);
    // The check looks at the tree only after a complete read, and while the block is still locked.
    if (st == 0 && !VqdbClassTreeOk({static_cast<const uint8_t*>(address), e->size})) {
        st = kVqdbBadFile;
    }
    MemBlockUnlock(e->block);
    // Dropping waits until the lock is given back. Entry and block id are kept, with the offset
    // and size needed to read the tree again. Dropping only after the check means that even trees
    // not kept in memory have been verified once.
    if (st == 0 && e->priority <= kPreloadAbovePriority) {
        MemBlockDiscardableSet(e->block, kMemDiscardable);
        MemBlockDiscard(e->block);
    }
    return st;
}

Status LoadClassTable(RecognitionContext* ctx, const DbFacts& f) {
    std::vector<uint8_t> raw;
    // The tree directory is the last part of section A, so its start is found by counting back
    // from the section's end.
    Status st = ReadPart(
        ctx, static_cast<uint32_t>(f.a + SectionABytes(f.n) - kClassTreeCount * kVqdbDirEntryBytes),
        &raw, kClassTreeCount * kVqdbDirEntryBytes);
    if (st != 0) {
        return st;
    }
    void* address = nullptr;
    st = MemHandleAllocLocked(kMemZeroFill, kClassTableEntries * sizeof(ClassTreeEntry),
                              &ctx->class_table_handle, &address);
    if (st != 0) {
        return st;
    }
    auto* table = static_cast<ClassTreeEntry*>(address);
    ByteReader r(raw, ByteOrder::kLittle);
    // The file gives only offset and size; the character and priority come from kClassList, so the
    // two must be in the same order. After a failure the remaining entries keep block 0 from the
    // zero fill, which FreeClassTrees skips.
    for (size_t i = 0; i < kClassTreeCount && st == 0; ++i) {
        ClassTreeEntry& e = table[i];
        e.class_char = static_cast<uint8_t>(kClassList[i].class_char);
        e.priority = kClassList[i].priority;
        e.file_offset = r.U32();
        e.size = r.U16();
        if (e.size < kClassTreeHeadBytes || !Fits(e.file_offset, e.size, f.file_size)) {
            st = kVqdbBadFile;
        } else {
            st = LoadClassTree(ctx, &e);
        }
    }
    MemHandleUnlock(ctx->class_table_handle);
    return st;
}

// Sets N-2 and N-1 into the pinned slots 0 and 1. Their blocks are rounded
// up to 4 bytes and zero-filled; only the set's own bytes are read, and the
// two sets must keep their layout's rules.
Status LoadShapeKeySets(RecognitionContext* ctx) {
    void* address = nullptr;
    Status st = MemHandleLock(ctx->font_dir_handle, 0, &address);
    if (st != 0) {
        return st;
    }
    const auto* dir = static_cast<const FontDirEntry*>(address);
    const uint8_t* blocks[2] = {};
    for (uint16_t slot = kShapeKeyListsSlot; slot <= kShapeKeyIndexSlot && st == 0; ++slot) {
        // With 7 sets, slot 0 takes set 5 and slot 1 set 6. Set numbers count from 1, so their
        // directory entries are dir[4] and dir[5].
        uint16_t set = static_cast<uint16_t>(ctx->set_count - 2 + slot);
        FontDirEntry e = dir[set - 1];
        // A size of 13 becomes 16, and 16 stays 16. shape_key_sizes keeps the unrounded size, so
        // the check below does not take the padding for data.
        uint32_t rounded = (e.size + 3u) & ~3u;
        FontSlot& s = ctx->font_slots[slot];
        st = MemBlockAlloc(kMemZeroFill, rounded, &s.block);
        void* block = nullptr;
        if (st == 0) {
            st = MemBlockLock(s.block, rounded, &block);
        }
        if (st == 0) {
            s.font_id = static_cast<int16_t>(set);
            s.pinned = 1;
            ctx->shape_key_sizes[slot] = e.size;
            st = VqdbRead(ctx, e.offset, block, e.size);
        }
        blocks[slot] = static_cast<const uint8_t*>(block);
    }
    // Both blocks stay locked up to here because the two sets are checked together. If the loop
    // stopped early a pointer may be null, and testing st first keeps it from the check.
    if (st == 0 && !ShapeKeySetsOk({blocks[kShapeKeyListsSlot], ctx->shape_key_sizes[0]},
                                   {blocks[kShapeKeyIndexSlot], ctx->shape_key_sizes[1]})) {
        st = kVqdbBadFile;
    }
    // Runs after failures too; a slot the loop never reached has block 0 and is passed over.
    for (uint16_t slot = kShapeKeyListsSlot; slot <= kShapeKeyIndexSlot; ++slot) {
        if (ctx->font_slots[slot].block != 0) {
            MemBlockUnlock(ctx->font_slots[slot].block);
        }
    }
    MemHandleUnlock(ctx->font_dir_handle);
    return st;
}

// Every font set is read once and checked, so that a damaged font refuses
// the database at start rather than in the middle of a page.
Status CheckFontSets(RecognitionContext* ctx) {
    void* address = nullptr;
    Status st = MemHandleLock(ctx->font_dir_handle, 0, &address);
    if (st != 0) {
        return st;
    }
    const auto* dir = static_cast<const FontDirEntry*>(address);
    // One buffer is used again for each font and nothing is kept: this pass only checks.
    std::vector<uint8_t> block;
    // Covers sets 1 to n - 3, so 1 to 4 of 7. The shape-key sets were checked in LoadShapeKeySets,
    // and the last set goes through SymbolSetLoad.
    for (uint16_t k = 1; k + 3u <= ctx->set_count && st == 0; ++k) {
        st = ReadPart(ctx, dir[k - 1].offset, &block, dir[k - 1].size);
        if (st == 0 && !VqdbPrototypeBlockOk(block)) {
            st = kVqdbBadFile;
        }
    }
    MemHandleUnlock(ctx->font_dir_handle);
    return st;
}

Status LoadTable(RecognitionContext* ctx, uint32_t offset, uint32_t size, MemHandleId* handle,
                 uint8_t** address) {
    void* p = nullptr;
    // The handle is stored in the context before the read, so a failed read still leaves it for
    // RecognizerClose. The lock is not given back here, which keeps the address valid until
    // HandleRelease undoes it.
    Status st = MemHandleAllocLockedLarge(0, size, handle, &p);
    if (st != 0) {
        return st;
    }
    *address = static_cast<uint8_t*>(p);
    return VqdbRead(ctx, offset, p, size);
}

// Section B: the segmenter's table, the per-font width records and the
// morphology tables, kept locked for the engine's life.
Status LoadSectionB(RecognitionContext* ctx, const DbFacts& f) {
    uint32_t at = f.b;
    Status st = LoadTable(ctx, at, kSegTableBytes, &ctx->seg_table_handle, &ctx->seg_table);
    at += kSegTableBytes;
    // One record for each font. With 7 sets there are 4, so the morphology tables start at b +
    // kSegTableBytes + 4 * kCharWidthRecordBytes.
    uint32_t widths = static_cast<uint32_t>((f.n - 3u) * kCharWidthRecordBytes);
    if (st == 0) {
        st = LoadTable(ctx, at, widths, &ctx->seg_widths_handle, &ctx->seg_widths);
    }
    at += widths;
    if (st == 0) {
        st = LoadTable(ctx, at, kMorphTablesBytes, &ctx->morph_tables_handle, &ctx->morph_tables);
    }
    return st;
}

Status CreateTables(RecognitionContext* ctx) {
    void* address = nullptr;
    Status st = MemHandleAllocLockedLarge(kMemZeroFill, kFontStatsEntries * sizeof(FontStatsEntry),
                                          &ctx->font_stats_handle, &address);
    if (st == 0) {
        MemHandleUnlock(ctx->font_stats_handle);
    }
    return st;
}

Status Load(RecognitionContext* ctx, const char* db_path) {
    Status st = CreateTables(ctx);
    if (st == 0) {
        st = FileOpen(0, db_path, kFileModeRead, &ctx->db_file);
    }
    // Nothing to close yet on this path: either the table could not be made or the file did not
    // open.
    if (st != 0) {
        return st;
    }
    // The copy includes the terminator; RecognizerOpen has already made sure that it fits. The
    // path stays in the context after the file is closed below.
    std::memcpy(ctx->db_path, db_path, std::strlen(db_path) + 1);
    DbFacts f;
    st = ReadHeader(ctx, &f);
    if (st == 0)
        st = LoadClassFontMap(ctx, f);
    if (st == 0)
        st = LoadFontDirectory(ctx, f);
    if (st == 0)
        st = LoadClassTable(ctx, f);
    void* slots = nullptr;
    if (st == 0) {
        st = MemHandleAllocLockedLarge(kMemZeroFill, kFontSlotCount * sizeof(FontSlot),
                                       &ctx->font_slots_handle, &slots);
        // The pointer is set just for the two slot loaders that follow.
        ctx->font_slots = static_cast<FontSlot*>(slots);
    }
    if (st == 0)
        st = LoadShapeKeySets(ctx);
    if (st == 0)
        st = SymbolSetLoad(ctx);
    if (ctx->font_slots_handle != 0 && slots != nullptr) {
        MemHandleUnlock(ctx->font_slots_handle);
        // Must go back to null with the unlock: RecognizerTablesScope takes a non-null pointer to
        // mean that the table is already locked.
        ctx->font_slots = nullptr;
    }
    if (st == 0)
        st = CheckFontSets(ctx);
    if (st == 0)
        st = LoadSectionB(ctx, f);
    // The file is closed on success and failure alike, and the zero keeps RecognizerClose from
    // closing it twice. A load error outranks a close error, but a close error alone still fails
    // the open.
    Status close_st = FileClose(ctx->db_file);
    ctx->db_file = 0;
    return st != 0 ? st : close_st;
}

void FirstFailure(Status* first, Status st) {
    // Answers 0, 5 and 7 in turn leave 5, so later errors never hide the first.
    if (*first == 0) {
        *first = st;
    }
}

Status FreeClassTrees(RecognitionContext* ctx) {
    void* address = nullptr;
    Status st = MemHandleLock(ctx->class_table_handle, 0, &address);
    if (st != 0) {
        return st;
    }
    // The table holds the ids of the tree blocks, so they must be freed before the table is.
    auto* table = static_cast<ClassTreeEntry*>(address);
    for (size_t i = 0; i < kClassTreeCount; ++i) {
        if (table[i].block != 0) {
            MemBlockFree(table[i].block);
            table[i].block = 0;
        }
    }
    ctx->class_table = nullptr;
    return HandleRelease(&ctx->class_table_handle);
}

Status FreeFontSlots(RecognitionContext* ctx) {
    void* address = nullptr;
    Status st = MemHandleLock(ctx->font_slots_handle, 0, &address);
    if (st != 0) {
        return st;
    }
    auto* slots = static_cast<FontSlot*>(address);
    for (size_t i = 0; i < kFontSlotCount; ++i) {
        // As with the trees, what the slots own goes before the table that records it.
        FontSlotFree(&slots[i]);
        HandleRelease(&slots[i].width_stats_handle);
    }
    ctx->font_slots = nullptr;
    return HandleRelease(&ctx->font_slots_handle);
}

}  // namespace

RecognitionContext* RecognizerContextGet() {
    return g_context;
}

Status RecognizerOpen(RecognitionContext** out, const char* db_path) {
    if (out == nullptr) {
        return kMemOutOfMemory;
    }
    *out = nullptr;
    // The terminator needs a byte of the buffer too, so the longest path accepted has kDbPathBytes
    // - 1 characters.
    if (db_path == nullptr || std::strlen(db_path) >= kDbPathBytes) {
        return kRecognizerPathTooLong;
    }
    if (g_context != nullptr) {
        return kRecognizerAlreadyOpen;
    }
    void* address = nullptr;
    Status st = MemHandleAllocLockedLarge(kMemZeroFill, sizeof(RecognitionContext),
                                          &g_context_handle, &address);
    if (st != 0) {
        return st;
    }
    auto* ctx = static_cast<RecognitionContext*>(address);
    std::memset(ctx, 0, sizeof(*ctx));
    // Must be set before Load, since RecognizerClose refuses a context other than g_context and
    // would leave a failed load uncleaned.
    g_context = ctx;
    *out = ctx;
    st = Load(ctx, db_path);
    if (st != 0) {
        // The answer of the close is dropped; the caller gets the code that made the load fail.
        RecognizerClose(ctx);
        *out = nullptr;
    }
    return st;
}

Status RecognizerClose(RecognitionContext* ctx) {
    // The pointer is compared, not followed, so closing the same context twice gives
    // kMemHandleBadId and frees nothing.
    if (ctx == nullptr || ctx != g_context) {
        return kMemHandleBadId;
    }
    // A failing step does not stop the others; the first code is kept for the answer.
    Status first = 0;
    FirstFailure(&first, HandleRelease(&ctx->seg_table_handle));
    FirstFailure(&first, HandleRelease(&ctx->seg_widths_handle));
    FirstFailure(&first, HandleRelease(&ctx->morph_tables_handle));
    if (ctx->sample_pool != 0) {
        FirstFailure(&first, MemHeapDestroy(ctx->sample_pool));
        ctx->sample_pool = 0;
    }
    FirstFailure(&first, HandleRelease(&ctx->font_dir_handle));
    FirstFailure(&first, HandleRelease(&ctx->class_font_map_handle));
    if (ctx->font_stats_handle != 0) {
        // The table is cleared while its handle is still live, then released.
        FontStatsTableClear(ctx->font_stats_handle);
        FirstFailure(&first, HandleRelease(&ctx->font_stats_handle));
    }
    if (ctx->class_table_handle != 0) {
        FirstFailure(&first, FreeClassTrees(ctx));
    }
    if (ctx->font_slots_handle != 0) {
        FirstFailure(&first, FreeFontSlots(ctx));
    }
    if (ctx->db_file != 0) {
        FirstFailure(&first, FileClose(ctx->db_file));
        ctx->db_file = 0;
    }
    g_context = nullptr;
    // This frees the memory ctx points to, so it comes last and nothing may use ctx after it.
    FirstFailure(&first, HandleRelease(&g_context_handle));
    return first;
}

// Drops what belongs to one page and keeps everything loaded from the database. The statistics
// table is emptied but stays allocated for the next page.
void RecognizerPageRelease(RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return;
    }
    if (ctx->sample_pool != 0) {
        MemHeapDestroy(ctx->sample_pool);
        ctx->sample_pool = 0;
        ctx->sample_groups = nullptr;
    }
    FontStatsTableClear(ctx->font_stats_handle);
}

void RecognizerDegradedSet(RecognitionContext* ctx, uint16_t flag) {
    if (ctx != nullptr) {
        ctx->degraded = flag;
    }
}

// Both tables or neither: the pointers are set after the second lock holds, and the first lock is
// undone if it does not. Pair each call with one RecognizerTablesUnlock, which gives back a single
// lock on each table.
Status RecognizerTablesLock(RecognitionContext* ctx) {
    void* table = nullptr;
    void* slots = nullptr;
    Status st = MemHandleLock(ctx->class_table_handle, 0, &table);
    if (st != 0) {
        return st;
    }
    st = MemHandleLock(ctx->font_slots_handle, 0, &slots);
    if (st != 0) {
        MemHandleUnlock(ctx->class_table_handle);
        return st;
    }
    ctx->class_table = static_cast<ClassTreeEntry*>(table);
    ctx->font_slots = static_cast<FontSlot*>(slots);
    return 0;
}

void RecognizerTablesUnlock(RecognitionContext* ctx) {
    // A null pointer means no lock to give back, so a second call does nothing.
    if (ctx->class_table != nullptr) {
        MemHandleUnlock(ctx->class_table_handle);
        ctx->class_table = nullptr;
    }
    if (ctx->font_slots != nullptr) {
        MemHandleUnlock(ctx->font_slots_handle);
        ctx->font_slots = nullptr;
    }
}

// Locks only a table whose pointer is null and notes it in a flag, so scopes may nest inside a
// pass or one another: the inner one finds the pointers set and takes nothing. If the second lock
// fails, ok_ stays false but the flag for the first is set, and the destructor still gives that
// lock back.
RecognizerTablesScope::RecognizerTablesScope() : ctx_(RecognizerContextGet()) {
    if (ctx_ == nullptr) {
        return;
    }
    void* address = nullptr;
    if (ctx_->class_table == nullptr) {
        if (MemHandleLock(ctx_->class_table_handle, 0, &address) != 0 || address == nullptr) {
            return;
        }
        ctx_->class_table = static_cast<ClassTreeEntry*>(address);
        class_table_ = true;
    }
    if (ctx_->font_slots == nullptr) {
        if (MemHandleLock(ctx_->font_slots_handle, 0, &address) != 0 || address == nullptr) {
            return;
        }
        ctx_->font_slots = static_cast<FontSlot*>(address);
        font_slots_ = true;
    }
    ok_ = true;
}

RecognizerTablesScope::~RecognizerTablesScope() {
    // Only locks taken by this scope are returned; those of an enclosing pass stay in force.
    if (class_table_) {
        MemHandleUnlock(ctx_->class_table_handle);
        ctx_->class_table = nullptr;
    }
    if (font_slots_) {
        MemHandleUnlock(ctx_->font_slots_handle);
        ctx_->font_slots = nullptr;
    }
}

}  // namespace qel
