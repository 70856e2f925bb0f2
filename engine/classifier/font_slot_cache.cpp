/*
 * Caches the fonts' prototype blocks from vq.db in the context's slot table and hands them out
 * locked. A request searches the slots, reads the font into a free slot, or into its own slot
 * again when the block was dropped, and makes room by age, sparing pinned slots; FontUnlock gives
 * the lock back. Beside the slots stands a page table of statistics entries, filled without gaps,
 * which owns the fonts' confusion and width blocks. The link routines follow links between pinned
 * slots and hold those confusion blocks locked until the matching release.
 */
#include "classifier/font_slot_cache.h"

#include <algorithm>
#include <cstring>

#include "classifier/handle_blocks.h"
#include "classifier/recognizer.h"
#include "classifier/vqdb_check.h"
#include "classifier/vqdb_file.h"

namespace qel {
namespace {

constexpr uint16_t kEvictBatch = 20;
// Bounds the walk along links: a linked font without a confusion block is not recorded in ids, so
// two such fonts pointing at each other would otherwise be visited forever.
constexpr int kLinkWalkSteps = 16;
constexpr int kLinkedFontsKept = 8;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

bool HoldsFont(const FontSlot& s) {
    return s.font_id != 0;
}

// Smallest and largest age over the font slots that hold a font; false when none does.
bool AgeRange(const FontSlot* table, uint8_t* lo, uint8_t* hi) {
    bool any = false;
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        if (!HoldsFont(table[i])) {
            continue;
        }
        *lo = any ? std::min(*lo, table[i].age) : table[i].age;
        *hi = any ? std::max(*hi, table[i].age) : table[i].age;
        any = true;
    }
    return any;
}

// Stops at the first empty entry. That works because FontStatsEntryAdd fills the table from the
// front and FontStatsTableClear empties it whole.
FontStatsEntry* StatsEntryOf(FontStatsEntry* table, int16_t font) {
    for (size_t i = 0; i < kFontStatsEntries && table[i].font_id != 0; ++i) {
        if (table[i].font_id == static_cast<uint16_t>(font)) {
            return &table[i];
        }
    }
    return nullptr;
}

FontStatsEntry* LockStats() {
    void* address = nullptr;
    if (Ctx() == nullptr || MemHandleLock(Ctx()->font_stats_handle, 0, &address) != 0) {
        return nullptr;
    }
    return static_cast<FontStatsEntry*>(address);
}

void UnlockStats() {
    MemHandleUnlock(Ctx()->font_stats_handle);
}

// Locks a font's confusion block; null when the font has none.
void* LockConfusion(FontStatsEntry* table, int16_t font) {
    FontStatsEntry* e = StatsEntryOf(table, font);
    void* address = nullptr;
    if (e == nullptr || e->confusion_handle == 0 ||
        MemHandleLock(e->confusion_handle, 0, &address) != 0) {
        return nullptr;
    }
    return address;
}

bool InIds(const int16_t ids[8], int16_t font) {
    for (int i = 0; i < kLinkedFontsKept && ids[i] != 0; ++i) {
        if (ids[i] == font) {
            return true;
        }
    }
    return false;
}

// The first link of the font's slot that is not `origin`, not yet kept, and
// held by a pinned slot; 0 when there is none.
int16_t FontLinkNext(int16_t current, int16_t origin, const int16_t ids[8]) {
    uint16_t at = FontSlotFind(current);
    if (at == 0) {
        return 0;
    }
    for (uint16_t link : Ctx()->font_slots[at].links) {
        auto font = static_cast<int16_t>(link);
        if (font == 0 || font == origin || InIds(ids, font)) {
            continue;
        }
        uint16_t held = FontSlotFind(font);
        if (held != 0 && Ctx()->font_slots[held].pinned != 0) {
            return font;
        }
    }
    return 0;
}

// Reads the font's set into its slot's locked block and checks it.
Status FontRead(RecognitionContext* ctx, const FontDirEntry& e, void* block) {
    Status st = VqdbRead(ctx, e.offset, block, e.size);
    if (st == 0 && !VqdbPrototypeBlockOk({static_cast<const uint8_t*>(block), e.size})) {
        st = kVqdbBadFile;
    }
    return st;
}

// With reload 0 a block is allocated, and fonts are evicted if that fails. Otherwise the slot
// still owns its block, and fonts are evicted beforehand to make room for its contents. On success
// the block stays locked for the caller.
Status LoadInto(RecognitionContext* ctx, FontSlot* s, int16_t font, uint16_t reload,
                const FontDirEntry& e, void** block) {
    Status first = 0;
    if (reload == 0) {
        first = MemBlockAlloc(0, e.size, &s->block);
    }
    if (reload != 0 || first != 0) {
        // Naming the font as the one to keep protects the slot being reloaded, which still holds
        // it and may be the oldest.
        FontSlotsEvict(ctx->font_slots, font);
    }
    if (first != 0 && MemBlockAlloc(0, e.size, &s->block) != 0) {
        ++ctx->font_load_failed;
        return first;
    }
    void* address = nullptr;
    Status st = MemBlockLock(s->block, e.size, &address);
    if (address == nullptr) {
        return st != 0 ? st : kMemOutOfMemory;
    }
    s->font_id = font;
    st = FontRead(ctx, e, address);
    if (st != 0) {
        // A font that could not be read leaves its slot: a slot naming it
        // would hand out a block without the font's bytes.
        FontSlotFree(s);
        return st;
    }
    s->head_byte = static_cast<const uint8_t*>(address)[0];
    *block = address;
    return 0;
}

}  // namespace

// The age is cleared with the rest because FontSlotAgesRebase counts an empty slot as age 0;
// font_id 0 is what marks the slot free.
void FontSlotFree(FontSlot* s) {
    if (s->block != 0) {
        MemBlockFree(s->block);
    }
    std::memset(s->links, 0, sizeof(s->links));
    s->block = 0;
    s->age = 0;
    s->pinned = 0;
    s->font_id = 0;
    s->score = 0;
    s->quality = 0;
    s->mean_score = 0;
    s->continuity = 0;
}

// Fonts are numbered from 1 up to and including set_count, the last being the symbol set, while
// the directory counts from 0: font 3 is entry 2. The context's font_dir is set just while the
// handle is locked, hence the reset to null.
Status FontLoad(uint16_t slot, int16_t font, uint16_t reload, void** block) {
    *block = nullptr;
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr || slot >= kFontSlotCount || font < 1 ||
        font > ctx->set_count) {
        return kVqdbBadFile;
    }
    void* address = nullptr;
    Status st = MemHandleLock(ctx->font_dir_handle, 0, &address);
    if (st != 0) {
        return st;
    }
    ctx->font_dir = static_cast<FontDirEntry*>(address);
    FontDirEntry e = ctx->font_dir[font - 1];
    st = LoadInto(ctx, &ctx->font_slots[slot], font, reload, e, block);
    MemHandleUnlock(ctx->font_dir_handle);
    ctx->font_dir = nullptr;
    return st;
}

// One pass looks for the font and remembers the first free slot. A new font takes that slot, or
// one won by evicting the oldest age; with the table full and a single age throughout there is
// none, and the answer is null. FontUnlock must follow each successful call.
void* FontGet(int16_t font, uint16_t* slot) {
    *slot = 0;
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return nullptr;
    }
    FontSlot* table = ctx->font_slots;
    uint16_t free_slot = 0;
    for (uint16_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        // Empty slots hold font 0, so without the second test a request for font 0 would match
        // one.
        if (table[i].font_id == font && font != 0) {
            *slot = i;
            void* address = nullptr;
            Status st = MemBlockLock(table[i].block, 0, &address);
            if (st == 0 && address != nullptr) {
                return address;
            }
            void* block = nullptr;
            // The reload argument must be nonzero, or FontLoad would allocate a new block over the
            // one the slot owns. kMemDiscarded is passed when the lock reported success but gave
            // no address.
            FontLoad(i, font, st != 0 ? st : kMemDiscarded, &block);
            return block;
        }
        if (free_slot == 0 && !HoldsFont(table[i])) {
            free_slot = i;
        }
    }
    if (free_slot == 0) {
        free_slot = FontSlotEvictOldest(table);
        if (free_slot == 0) {
            return nullptr;
        }
    }
    *slot = free_slot;
    void* block = nullptr;
    if (FontLoad(free_slot, font, 0, &block) != 0) {
        *slot = 0;
    }
    return block;
}

void* FontAcquire(int16_t font, uint16_t* slot) {
    *slot = 0;
    RecognitionContext* ctx = Ctx();
    // The number set_count itself is refused: it belongs to the symbol set, which has its own
    // slot.
    if (ctx == nullptr || font < 1 || font >= ctx->set_count) {
        return nullptr;
    }
    void* block = FontGet(font, slot);
    if (block != nullptr) {
        FontStatsEntryAdd(ctx->font_stats_handle, font, static_cast<const uint8_t*>(block));
        // This stamp is what eviction goes by; a font obtained through FontGet alone keeps the age
        // its slot had.
        ctx->font_slots[*slot].age = ctx->font_age;
    }
    return block;
}

uint16_t FontUnlock(uint16_t slot, int16_t font) {
    RecognitionContext* ctx = Ctx();
    // The slot may have been given to another font since; unlocking then would take a lock away
    // from that font's block.
    if (ctx == nullptr || ctx->font_slots == nullptr || slot >= kFontSlotCount ||
        ctx->font_slots[slot].font_id != font) {
        return 1;
    }
    MemBlockUnlock(ctx->font_slots[slot].block);
    return 0;
}

uint16_t FontSlotFind(int16_t font) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr || font == 0) {
        return 0;
    }
    for (uint16_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        if (ctx->font_slots[i].font_id == font) {
            return i;
        }
    }
    return 0;
}

// Frees whole ages from the oldest upwards, testing the count between ages, and stops before the
// newest. With 15 fonts at each of the ages 1, 2 and 3, age 1 gives 15, still under 20, so age 2
// goes too and 30 are freed; age 3 stays. A single age throughout frees nothing.
uint16_t FontSlotsEvict(FontSlot* table, int16_t keep) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    if (!AgeRange(table, &lo, &hi)) {
        return 0;
    }
    uint16_t freed = 0;
    for (uint32_t age = lo; age < hi && freed < kEvictBatch; ++age) {
        for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
            FontSlot& s = table[i];
            if (HoldsFont(s) && s.age == age && s.font_id != keep && s.pinned == 0) {
                FontSlotFree(&s);
                ++freed;
            }
        }
    }
    return freed;
}

// Frees the unpinned fonts of the lowest age and answers the first slot that became free, or 0
// when nothing could go. When the cached fonts share one age, none counts as oldest.
uint16_t FontSlotEvictOldest(FontSlot* table) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    if (!AgeRange(table, &lo, &hi) || lo >= hi) {
        return 0;
    }
    uint16_t first = 0;
    for (uint16_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        FontSlot& s = table[i];
        if (HoldsFont(s) && s.age == lo && s.pinned == 0) {
            FontSlotFree(&s);
            first = first == 0 ? i : first;
        }
    }
    return first;
}

// Shifts the ages down to regain the upper end of the one-byte range and answers a stamp above the
// highest, at most 255. Ages 11 to 107 in a full table become 0 to 96, and the answer is 97. A
// free slot takes part with age 0, and then nothing moves.
uint8_t FontSlotAgesRebase() {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return 1;
    }
    FontSlot* table = ctx->font_slots;
    uint8_t lo = 255;
    uint8_t hi = 0;
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        lo = std::min(lo, table[i].age);
        hi = std::max(hi, table[i].age);
    }
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        if (table[i].age != 0) {
            table[i].age = static_cast<uint8_t>(table[i].age - lo);
        }
    }
    return static_cast<uint8_t>(std::min(hi - lo + 1, 255));
}

// Hands out the pinned fonts one per call, best score first; restart clears the marks that keep a
// font from being offered twice.
void* FontSlotNextBest(uint16_t* slot, int16_t* font, uint16_t restart) {
    RecognitionContext* ctx = Ctx();
    *slot = 0;
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return nullptr;
    }
    FontSlot* table = ctx->font_slots;
    if (restart != 0) {
        for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
            table[i].tried = 0;
        }
    }
    auto votes = [&](const FontSlot& s) -> uint32_t {
        auto id = static_cast<uint16_t>(s.font_id);
        return ctx->font_votes != nullptr && id < ctx->set_count ? ctx->font_votes[id] : 0;
    };
    auto choose = [&](auto key) {
        uint16_t best = 0;
        for (uint16_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
            const FontSlot& s = table[i];
            if (s.pinned != 0 && s.tried == 0 && HoldsFont(s) &&
                (best == 0 || key(s) >= key(table[best]))) {
                best = i;
            }
        }
        return best;
    };
    uint16_t best = choose([](const FontSlot& s) -> uint32_t { return s.score; });
    // A best score of 0 means that no candidate has a score, so the votes choose instead.
    if (best != 0 && table[best].score == 0 && ctx->font_votes != nullptr) {
        best = choose(votes);
    }
    if (best == 0) {
        return nullptr;
    }
    FontSlot& s = table[best];
    // Marked before the lock, so that a font whose block cannot be had is not offered again.
    s.tried = 1;
    *font = s.font_id;
    if (s.block == 0) {
        return nullptr;
    }
    void* address = nullptr;
    Status st = MemBlockLock(s.block, 0, &address);
    if (st != 0 || address == nullptr) {
        FontLoad(best, s.font_id, st != 0 ? st : kMemDiscarded, &address);
    }
    *slot = address != nullptr ? best : 0;
    return address;
}

Status SymbolSetLoad(RecognitionContext* ctx) {
    void* dir_address = nullptr;
    Status st = MemHandleLock(ctx->font_dir_handle, 0, &dir_address);
    if (st != 0) {
        return st;
    }
    FontDirEntry e = static_cast<FontDirEntry*>(dir_address)[ctx->set_count - 1];
    FontSlot& s = ctx->font_slots[kSymbolSlot];
    st = MemBlockAlloc(0, e.size, &s.block);
    void* block = nullptr;
    if (st == 0) {
        st = MemBlockLock(s.block, e.size, &block);
        if (block == nullptr) {
            MemBlockFree(s.block);
            s.block = 0;
            st = st != 0 ? st : kMemOutOfMemory;
        }
    }
    if (st == 0) {
        s.font_id = static_cast<int16_t>(ctx->set_count);
        s.pinned = 1;
        st = FontRead(ctx, e, block);
        s.head_byte = static_cast<const uint8_t*>(block)[0];
        MemBlockUnlock(s.block);
        MemBlockDiscardableSet(s.block, kMemKeep);
    }
    MemHandleUnlock(ctx->font_dir_handle);
    return st;
}

// A font already listed changes nothing, and a full table leaves a new font out. The confusion
// block starts zero-filled; when it cannot be allocated, the font is listed all the same.
void FontStatsEntryAdd(MemHandleId table_handle, int16_t font, const uint8_t* block) {
    void* address = nullptr;
    if (MemHandleLock(table_handle, 0, &address) != 0) {
        return;
    }
    auto* table = static_cast<FontStatsEntry*>(address);
    for (size_t i = 0; i < kFontStatsEntries; ++i) {
        FontStatsEntry& e = table[i];
        if (e.font_id == static_cast<uint16_t>(font)) {
            break;
        }
        if (e.font_id == 0) {
            e.font_id = static_cast<uint16_t>(font);
            e.head_byte = block[0];
            std::memcpy(e.description, block + kProtoBlockDescriptionAt, kFontDescriptionBytes);
            void* confusion = nullptr;
            if (MemHandleAllocLocked(kMemZeroFill, kConfusionBlockBytes, &e.confusion_handle,
                                     &confusion) == 0) {
                MemHandleUnlock(e.confusion_handle);
            }
            break;
        }
    }
    MemHandleUnlock(table_handle);
}

uint16_t PageFontsList(int16_t* fonts, uint16_t max) {
    const FontStatsEntry* stats = LockStats();
    if (stats == nullptr) {
        return 0;
    }
    uint16_t n = 0;
    for (size_t i = 0; i < kFontStatsEntries && n < max; ++i) {
        if (stats[i].font_id != 0) {
            fonts[n++] = static_cast<int16_t>(stats[i].font_id);
        }
    }
    UnlockStats();
    return n;
}

void FontStatsTableClear(MemHandleId table_handle) {
    void* address = nullptr;
    if (table_handle == 0 || MemHandleLock(table_handle, 0, &address) != 0) {
        return;
    }
    auto* table = static_cast<FontStatsEntry*>(address);
    for (size_t i = 0; i < kFontStatsEntries; ++i) {
        for (MemHandleId* h : {&table[i].confusion_handle, &table[i].width_stats_handle}) {
            if (*h != 0) {
                // Locks taken by FontLinksCollect may still be held, so the handle is unlocked
                // until it refuses, and then freed.
                while (MemHandleUnlock(*h) == 0) {
                }
                MemHandleFree(*h);
                *h = 0;
            }
        }
        table[i].font_id = 0;
    }
    MemHandleUnlock(table_handle);
}

// Moves the width statistics of pinned fonts to their entries in the page table. Handle and
// pointer in the slot are cleared whether the block was moved or freed, so it does not end up with
// two owners.
void FontSlotStatsHandOver() {
    RecognitionContext* ctx = Ctx();
    FontStatsEntry* stats = ctx != nullptr && ctx->font_slots != nullptr ? LockStats() : nullptr;
    if (stats == nullptr) {
        return;
    }
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        FontSlot& s = ctx->font_slots[i];
        if (s.pinned == 0 || !HoldsFont(s) || s.width_stats_handle == 0) {
            continue;
        }
        MemHandleUnlock(s.width_stats_handle);
        FontStatsEntry* e = StatsEntryOf(stats, s.font_id);
        if (e != nullptr && e->width_stats_handle == 0) {
            e->width_stats_handle = s.width_stats_handle;
        } else {
            MemHandleFree(s.width_stats_handle);  // nowhere to keep it: do not lose it
        }
        s.width_stats_handle = 0;
        s.width_stats = nullptr;
    }
    UnlockStats();
}

// Walks from slot to slot along the links and keeps up to eight fonts whose confusion blocks could
// be locked. The return value is the font's own block, locked too, or null when it has none. A
// cycle such as 2, 3, 4, 2 ends at 4, since the starting font and those already kept are skipped.
// FontLinksRelease needs the same ids to undo the locks.
void* FontLinksCollect(int16_t font, int16_t ids[8], void* blocks[8]) {
    std::fill(ids, ids + kLinkedFontsKept, int16_t{0});
    std::fill(blocks, blocks + kLinkedFontsKept, nullptr);
    FontStatsEntry* stats = LockStats();
    if (stats == nullptr) {
        return nullptr;
    }
    void* own = LockConfusion(stats, font);
    int kept = 0;
    int16_t current = font;
    for (int step = 0; step < kLinkWalkSteps && kept < kLinkedFontsKept; ++step) {
        int16_t next = Ctx()->font_slots != nullptr ? FontLinkNext(current, font, ids) : 0;
        if (next == 0) {
            break;
        }
        void* block = LockConfusion(stats, next);
        if (block != nullptr) {
            ids[kept] = next;
            blocks[kept] = block;
            ++kept;
        }
        // A font without a confusion block is not kept, but the walk still goes on through it.
        current = next;
    }
    UnlockStats();
    return own;
}

void FontLinksRelease(int16_t font, const int16_t ids[8]) {
    FontStatsEntry* stats = LockStats();
    if (stats == nullptr) {
        return;
    }
    for (size_t i = 0; i < kFontStatsEntries && stats[i].font_id != 0; ++i) {
        auto id = static_cast<int16_t>(stats[i].font_id);
        if ((id == font || InIds(ids, id)) && stats[i].confusion_handle != 0) {
            MemHandleUnlock(stats[i].confusion_handle);
        }
    }
    UnlockStats();
}

}  // namespace qel
