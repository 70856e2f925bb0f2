// MemHeap: sub-heaps of MemBlock segments with first-fit, address-ordered
// free lists per segment, and the descriptor table they are named by.
#include "foundation/mem_heap.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/mem_block.h"
#include "foundation/mem_heap_internal.h"
#include "foundation/mem_poison.h"
#include "foundation/mem_state.h"

namespace qel {

namespace {

// A descriptor's role; 0 is a free descriptor.
constexpr uint16_t kRoleHead = 1;
constexpr uint16_t kRoleSegment = 2;
// Upper limit for how much MemHeapGrow lowers its request after a refusal.
constexpr uint32_t kMemHeapMaxStep = 2048;
constexpr const char* kSwapFileName = "vlheap.tmp";

// Blocks are placed at multiples of 16 from the segment base, so their addresses are 16-aligned
// only if the base is.
static_assert(alignof(std::max_align_t) >= kMemHeapAlign,
              "segment bases must come aligned from the runtime heap");

// The reference points into the table and dies when DescriptorTake grows it. Fetch it again after
// such a call. The index is not checked, so the chain end mark must be ruled out first.
MemHeapDescriptor& D(uint16_t index) {
    return MemStateGet().descriptors[index];
}

// Clears the low four bits, so 1000 becomes 992; the last 8 bytes of such a segment stay unused.
uint32_t RoundDown(uint32_t size) {
    return size & ~(kMemHeapAlign - 1);
}

// Wipes a header that is about to vanish inside a larger free block or a block being handed out.
// Zero-filled heaps rely on this, because MemHeapTake does not clear what it returns.
void ClearHeader(const MemHeapDescriptor& seg, uint32_t offset) {
    MemUnpoison(seg.base + offset, sizeof(MemFreeHeader));
    std::memset(seg.base + offset, 0, sizeof(MemFreeHeader));
    MemPoison(seg.base + offset, kMemHeapMinBlock);
}

// A free block, header included, is off limits to the sanitizer; the header
// functions open it only for their own access.
void PoisonBlock(const MemHeapDescriptor& seg, uint32_t offset, uint32_t size) {
    MemPoison(seg.base + offset, size);
}

// Chains the descriptors from up to to - 1 and ends in tail. For 1, 120 and 0 that gives 1, 2 and
// so on to 119, then 0. The range must not be empty, since from becomes the new list head.
void DescriptorsLink(MemState& s, uint32_t from, uint32_t to, uint16_t tail) {
    for (uint32_t i = from; i < to; ++i) {
        s.descriptors[i].next = static_cast<uint16_t>(i + 1 < to ? i + 1 : tail);
    }
    s.descriptor_free = static_cast<uint16_t>(from);
}

// Adds kMemHeapDescriptorGrowth descriptors; the table moves, so callers keep
// descriptor indexes, never addresses, across this.
Status DescriptorsGrow(MemState& s) {
    // The limit keeps the highest index below kMemHeapChainEnd, so no real descriptor can be
    // mistaken for the end of a chain.
    uint32_t count = s.descriptor_count + kMemHeapDescriptorGrowth;
    if (s.descriptors == nullptr || count > kMemHeapChainEnd) {
        return kHeapNoDescriptor;
    }
    MemSlot slot = 0;
    if (MemBlockAlloc(kMemZeroFill, count * sizeof(MemHeapDescriptor), &slot) != kOk) {
        return kHeapNoDescriptor;
    }
    void* p = nullptr;
    if (MemBlockLock(slot, 0, &p) != kOk || p == nullptr) {
        MemBlockFree(slot);
        return kHeapNoDescriptor;
    }
    // The allocation may have released segments, so the free list is read
    // only now and kept behind the new descriptors.
    std::memcpy(p, s.descriptors, s.descriptor_count * sizeof(MemHeapDescriptor));
    MemSlot old = s.descriptor_slot;
    s.descriptors = static_cast<MemHeapDescriptor*>(p);
    s.descriptor_slot = slot;
    // The old table goes only after its contents were copied and the state points at the new one.
    // It was locked since it was made, hence the unlock before the free.
    MemBlockUnlock(old);
    MemBlockFree(old);
    uint32_t from = s.descriptor_count;
    s.descriptor_count = count;
    DescriptorsLink(s, from, count, s.descriptor_free);
    return kOk;
}

Status DescriptorTake(uint16_t* index) {
    MemState& s = MemStateGet();
    if (s.descriptors == nullptr) {
        return kHeapNoDescriptor;
    }
    // Index 0 is never put on the free list, so 0 can stand for an empty one.
    if (s.descriptor_free == 0) {
        Status st = DescriptorsGrow(s);
        if (st != kOk) {
            return st;
        }
    }
    *index = s.descriptor_free;
    // Goes through s.descriptors again, because growing may just have replaced the table.
    s.descriptor_free = s.descriptors[*index].next;
    s.descriptors[*index] = MemHeapDescriptor{};
    return kOk;
}

// Clearing the record sets its role to 0, so MemHeapHeadValid refuses the id from then on. The
// link has to be written after the clearing, which would wipe it.
void DescriptorGive(uint16_t index) {
    MemState& s = MemStateGet();
    s.descriptors[index] = MemHeapDescriptor{};
    s.descriptors[index].next = s.descriptor_free;
    s.descriptor_free = index;
}

// Makes a segment descriptor of a locked block with one free block over its
// usable (aligned) size.
void SegmentSetUp(uint16_t index, MemSlot slot, void* address, uint32_t size) {
    MemHeapDescriptor& seg = D(index);
    seg.role = kRoleSegment;
    seg.next = kMemHeapChainEnd;
    seg.slot = slot;
    seg.base = static_cast<uint8_t*>(address);
    seg.real = seg.base;
    // Both the free block and the range check in SegmentOf use this rounded size, which keeps
    // block sizes and offsets multiples of 16.
    seg.size = RoundDown(size);
    seg.swap_offset = kMemHeapInMemory;
    // Offset 0 is a real block at the segment's start; an empty list is marked by kMemHeapNoBlock
    // instead.
    seg.free_list = 0;
    MemFreeHeaderWrite(seg, 0, MemFreeHeader{kMemHeapNoBlock, seg.size, seg.size});
    PoisonBlock(seg, 0, seg.size);
}

// A locked segment block: the heap's segments are discardable blocks that
// stay locked for their whole life, so discarding never reaches them.
Status SegmentBlock(uint16_t heap_flags, uint32_t size, MemSlot* slot, void** address) {
    uint16_t request = kMemDiscardable | ((heap_flags & kHeapZeroFill) ? kMemZeroFill : 0);
    Status st = MemBlockAlloc(request, size, slot);
    if (st != kOk) {
        return st;
    }
    st = MemBlockLock(*slot, 0, address);
    if (st != kOk || *address == nullptr) {
        // On failure nothing stays allocated and the slot is reset to 0. A lock that succeeds but
        // yields null is reported as kMemOutOfMemory.
        MemBlockFree(*slot);
        *slot = 0;
        return st != kOk ? st : kMemOutOfMemory;
    }
    return kOk;
}

void SegmentRelease(uint16_t index) {
    // The slot must be read before DescriptorGive clears the record. The caller takes care of the
    // chain: this does not unlink the segment.
    MemSlot slot = D(index).slot;
    DescriptorGive(index);
    MemBlockUnlock(slot);
    MemBlockFree(slot);
}

bool SegmentEmpty(const MemHeapDescriptor& seg) {
    // The test for offset 0 comes first because the header there may be read only when a free
    // block starts there; otherwise those bytes belong to a live block.
    return seg.free_list == 0 && MemFreeHeaderRead(seg, 0).size == seg.size;
}

// Empty segments go back to the block level, except the heap's last one.
void ReleaseEmptySegments(MemHeapId id) {
    uint16_t prev = 0;
    uint16_t seg = D(id).first;
    while (seg != kMemHeapChainEnd) {
        uint16_t next = D(seg).next;
        // With prev still 0, nothing before this segment was kept, and with no next nothing
        // follows. Of two empty segments the first is therefore released and the second stays.
        bool last_remaining = prev == 0 && next == kMemHeapChainEnd;
        if (SegmentEmpty(D(seg)) && !last_remaining) {
            if (prev == 0) {
                D(id).first = next;
            } else {
                D(prev).next = next;
            }
            SegmentRelease(seg);
        } else {
            prev = seg;
        }
        seg = next;
    }
}

uint16_t SegmentOf(MemHeapId id, const uint8_t* address) {
    for (uint16_t seg = D(id).first; seg != kMemHeapChainEnd; seg = D(seg).next) {
        const MemHeapDescriptor& d = D(seg);
        if (address >= d.base && address < d.base + d.size) {
            return seg;
        }
    }
    return kMemHeapChainEnd;
}

// Redirects whatever pointed past prev: the list head if there is no previous block, otherwise the
// link in prev's header, whose size and end are preserved.
void LinkSet(MemHeapDescriptor& seg, uint32_t prev, uint32_t target) {
    if (prev == kMemHeapNoBlock) {
        seg.free_list = target;
    } else {
        MemFreeHeader h = MemFreeHeaderRead(seg, prev);
        h.next = target;
        MemFreeHeaderWrite(seg, prev, h);
    }
}

// Puts [offset, offset + size) back into a segment's free list, merging it
// with its neighbours; answers the offset of the free block that holds it.
uint32_t FreeInto(MemHeapDescriptor& seg, uint32_t offset, uint32_t size, bool zero) {
    uint32_t prev = kMemHeapNoBlock;
    uint32_t next = seg.free_list;
    MemFreeHeader next_h{};
    // Stops at the first free block that ends beyond offset. As the list is in address order, prev
    // is then the last free block ending at or before it.
    while (next != kMemHeapNoBlock) {
        next_h = MemFreeHeaderRead(seg, next);
        if (next_h.end > offset) {
            break;
        }
        prev = next;
        next = next_h.next;
    }
    uint32_t limit = next != kMemHeapNoBlock ? next : seg.size;
    if (offset >= limit) {
        return kMemHeapNoBlock;  // inside a free block: already free
    }
    // Cuts the size at the next free block or the segment's end, so an overlarge size cannot run
    // into either.
    if (size > limit - offset) {
        size = limit - offset;
    }
    // Done after the size is cut and before a header is written here, which the clearing would
    // otherwise destroy.
    if (zero) {
        std::memset(seg.base + offset, 0, size);
    }
    uint32_t end = offset + size;
    if (prev != kMemHeapNoBlock) {
        MemFreeHeader prev_h = MemFreeHeaderRead(seg, prev);
        // Sizes and offsets are multiples of 16, so a gap under 16 means that the blocks touch.
        // With [0, 64) and [96, 160) free, freeing 32 bytes at 64 extends the first to 96, and
        // then takes in the second for one block of 160.
        if (prev_h.end + kMemHeapMinBlock > offset) {
            prev_h.end = end;
            if (next != kMemHeapNoBlock && next < prev_h.end + kMemHeapMinBlock) {
                prev_h.end = next_h.end;
                prev_h.next = next_h.next;
                ClearHeader(seg, next);
            }
            prev_h.size = prev_h.end - prev;
            MemFreeHeaderWrite(seg, prev, prev_h);
            return prev;
        }
    }
    if (size < kMemHeapMinBlock) {
        return kMemHeapNoBlock;
    }
    MemFreeHeader h{next, size, end};
    if (next != kMemHeapNoBlock && next < end + kMemHeapMinBlock) {
        // Freeing 32 bytes at 32 in front of a free block [64, 128) gives a block at 32 with size
        // 96 and end 128, which takes over the follower's link.
        h = MemFreeHeader{next_h.next, next_h.end - offset, next_h.end};
        ClearHeader(seg, next);
    }
    MemFreeHeaderWrite(seg, offset, h);
    LinkSet(seg, prev, offset);
    return offset;
}

}  // namespace

// Returns a copy, so changes need a MemFreeHeaderWrite. The offset must be that of a free block:
// afterwards its first 16 bytes are poisoned, which would close off a live one.
MemFreeHeader MemFreeHeaderRead(const MemHeapDescriptor& segment, uint32_t offset) {
    MemFreeHeader h;
    MemUnpoison(segment.base + offset, sizeof h);
    std::memcpy(&h, segment.base + offset, sizeof h);
    MemPoison(segment.base + offset, kMemHeapMinBlock);
    return h;
}

void MemFreeHeaderWrite(const MemHeapDescriptor& segment, uint32_t offset, const MemFreeHeader& h) {
    MemUnpoison(segment.base + offset, sizeof h);
    std::memcpy(segment.base + offset, &h, sizeof h);
    MemPoison(segment.base + offset, kMemHeapMinBlock);
}

bool MemHeapRound(uint32_t size, uint32_t* rounded) {
    // Refuses sizes so close to the 32-bit limit that adding 15 could wrap round to a tiny block.
    if (size > UINT32_MAX - kMemHeapAlign) {
        return false;
    }
    // Here 250 becomes 256 and 17 becomes 32, while 0 stays 0 and is raised to the 16-byte minimum
    // below.
    uint32_t r = (size + kMemHeapAlign - 1) & ~(kMemHeapAlign - 1);
    *rounded = r < kMemHeapMinBlock ? kMemHeapMinBlock : r;
    return true;
}

bool MemHeapHeadValid(MemHeapId id) {
    const MemState& s = MemStateGet();
    // The range is tested before the table is read. The role test also turns away free descriptors
    // and the indexes of segments.
    return s.descriptors != nullptr && id > 0 && id < s.descriptor_count &&
           s.descriptors[id].role == kRoleHead;
}

// The size must already have gone through MemHeapRound. Segments are searched in chain order and
// the first block large enough is used, so a miss leaves the heap unchanged.
bool MemHeapTake(MemHeapId id, uint32_t size, void** address) {
    for (uint16_t index = D(id).first; index != kMemHeapChainEnd; index = D(index).next) {
        MemHeapDescriptor& seg = D(index);
        uint32_t prev = kMemHeapNoBlock;
        for (uint32_t off = seg.free_list; off != kMemHeapNoBlock;) {
            MemFreeHeader h = MemFreeHeaderRead(seg, off);
            if (h.size >= size) {
                // The tail is handed out, so the header stays where it is.
                h.size -= size;
                // From a free block of 1024 bytes at offset 0, a request for 256 leaves size and
                // end at 768, and the caller gets the bytes from 768 on.
                h.end -= size;
                if (h.size >= kMemHeapMinBlock) {
                    MemFreeHeaderWrite(seg, off, h);
                } else {
                    // Sizes being multiples of 16, a rest below 16 is 0: the block is used up and
                    // leaves the list.
                    LinkSet(seg, prev, h.next);
                    ClearHeader(seg, off);
                }
                uint8_t* p = seg.base + h.end;
                // Has to follow ClearHeader: on an exact fit the header lies at the start of the
                // returned block and was just poisoned.
                MemUnpoison(p, size);
                *address = p;
                return true;
            }
            prev = off;
            off = h.next;
        }
    }
    return false;
}

void MemHeapTempFolderSet(const char* folder) {
    char* kept = MemStateGet().temp_folder;
    // Cleared first, so a null or overlong folder also drops the one set before.
    kept[0] = '\0';
    if (folder != nullptr && std::strlen(folder) <= kMemTempFolderMax) {
        std::memcpy(kept, folder, std::strlen(folder) + 1);
    }
}

Status MemHeapTableInit() {
    MemState& s = MemStateGet();
    if (s.descriptors != nullptr) {
        return kOk;
    }
    MemSlot slot = 0;
    Status st =
        MemBlockAlloc(kMemZeroFill, kMemHeapInitialDescriptors * sizeof(MemHeapDescriptor), &slot);
    if (st != kOk) {
        return st;
    }
    void* p = nullptr;
    st = MemBlockLock(slot, 0, &p);
    if (st != kOk || p == nullptr) {
        MemBlockFree(slot);
        return st != kOk ? st : kMemOutOfMemory;
    }
    s.descriptor_slot = slot;
    s.descriptors = static_cast<MemHeapDescriptor*>(p);
    s.descriptor_count = kMemHeapInitialDescriptors;
    // Starts at 1 to leave descriptor 0 out for good, since 0 marks the empty free list and an
    // invalid heap id.
    DescriptorsLink(s, 1, kMemHeapInitialDescriptors, 0);
    return kOk;
}

// Frees just the table. Segments are found through it, so heaps have to be destroyed before this
// if MemHeapDestroy is to release them.
Status MemHeapTableFree() {
    MemState& s = MemStateGet();
    if (s.temp_folder[0] != '\0') {
        std::string path = s.temp_folder;
        if (path.back() != '/') {
            path += '/';
        }
        path += kSwapFileName;
        // The result is ignored because the file need not exist.
        std::remove(path.c_str());
    }
    if (s.descriptors == nullptr) {
        return kOk;
    }
    Status st = MemBlockUnlock(s.descriptor_slot);
    Status freed = MemBlockFree(s.descriptor_slot);
    s.descriptors = nullptr;
    s.descriptor_slot = 0;
    s.descriptor_count = 0;
    s.descriptor_free = 0;
    // The state is reset even if a call failed; the unlock's error takes precedence over the
    // free's.
    return st != kOk ? st : freed;
}

Status MemHeapCreate(uint16_t flags, uint32_t initial_size, uint32_t grow_size, MemHeapId* id) {
    if (id == nullptr) {
        return kHeapBad;
    }
    *id = 0;
    // A grow size below 16 is accepted here. It makes a heap of fixed size, because MemHeapGrow
    // refuses it later.
    if (initial_size < kMemHeapMinBlock || grow_size > kMemHeapMaxGrow) {
        return kHeapBadSize;
    }
    uint16_t seg = 0;
    Status st = DescriptorTake(&seg);
    if (st != kOk) {
        return st;
    }
    MemSlot slot = 0;
    void* p = nullptr;
    st = SegmentBlock(flags, initial_size, &slot, &p);
    if (st != kOk) {
        DescriptorGive(seg);
        return st;
    }
    SegmentSetUp(seg, slot, p, initial_size);
    uint16_t head = 0;
    // This second take may move the table, so the head's reference is fetched only after it. On
    // failure the finished segment is released again.
    st = DescriptorTake(&head);
    if (st != kOk) {
        SegmentRelease(seg);
        return st;
    }
    MemHeapDescriptor& h = D(head);
    h.role = kRoleHead;
    h.next = kMemHeapChainEnd;
    h.first = seg;
    h.flags = flags;
    h.swap_state = 0;
    // In a head descriptor this field holds the grow size for MemHeapGrow, not a byte count of the
    // heap.
    h.size = grow_size;
    h.swap_offset = kMemHeapInMemory;
    *id = head;
    return kOk;
}

Status MemHeapAlloc(MemHeapId id, uint32_t size, void** address) {
    if (address == nullptr) {
        return kHeapBad;
    }
    *address = nullptr;
    if (MemRequestFails()) {
        return kMemOutOfMemory;
    }
    if (!MemHeapHeadValid(id)) {
        return kHeapBad;
    }
    uint32_t need = 0;
    if (!MemHeapRound(size, &need)) {
        return kMemOutOfMemory;
    }
    if (MemHeapTake(id, need, address)) {
        return kOk;
    }
    Status st = MemHeapGrow(id, need);
    if (st != kOk) {
        return st;
    }
    // The new segment has at least the needed bytes and stands first in the chain, so the second
    // search starts with it.
    return MemHeapTake(id, need, address) ? kOk : kMemOutOfMemory;
}

Status MemHeapFree(MemHeapId id, void* address, uint32_t size) {
    if (!MemHeapHeadValid(id)) {
        return kHeapBad;
    }
    auto* p = static_cast<uint8_t*>(address);
    uint32_t need = 0;
    // The size must be the one asked for at allocation, as rounding it again gives the block's
    // true extent. A smaller one could leave the rest out of the free list.
    if (p == nullptr || !MemHeapRound(size, &need)) {
        return kOk;
    }
    uint16_t index = SegmentOf(id, p);
    if (index == kMemHeapChainEnd) {
        return kOk;
    }
    MemHeapDescriptor& seg = D(index);
    auto offset = static_cast<uint32_t>(p - seg.base);
    if (offset % kMemHeapAlign != 0) {
        return kOk;
    }
    uint32_t block = FreeInto(seg, offset, need, (D(id).flags & kHeapZeroFill) != 0);
    if (block != kMemHeapNoBlock) {
        // Poisons the merged block as a whole, since writing the header covered just its first 16
        // bytes. This must precede the release, which may give the segment away.
        PoisonBlock(seg, block, MemFreeHeaderRead(seg, block).size);
        ReleaseEmptySegments(id);
    }
    return kOk;
}

Status MemHeapGrow(MemHeapId id, uint32_t request) {
    if (!MemHeapHeadValid(id)) {
        return kHeapBad;
    }
    uint32_t grow = D(id).size;
    if (grow < kMemHeapMinBlock) {
        return kHeapBadSize;
    }
    uint32_t need = 0;
    if (!MemHeapRound(request, &need)) {
        return kMemOutOfMemory;
    }
    // With grow 3000 and a need of 304, step and floor are both 750, so 3000, 2250, 1500 and 750
    // are tried in turn. A need above the grow size becomes both size and floor and gets a single
    // try.
    uint32_t step = grow / 4 < kMemHeapMaxStep ? grow / 4 : kMemHeapMaxStep;
    uint32_t floor = need < grow / 4 ? grow / 4 : need;
    uint32_t size = grow > floor ? grow : floor;
    uint16_t seg = 0;
    Status st = DescriptorTake(&seg);
    if (st != kOk) {
        return st;
    }
    for (;;) {
        MemSlot slot = 0;
        void* p = nullptr;
        st = SegmentBlock(D(id).flags, size, &slot, &p);
        if (st == kOk) {
            // The newest segment goes first, so it is searched first.
            SegmentSetUp(seg, slot, p, size);
            D(seg).next = D(id).first;
            D(id).first = seg;
            return kOk;
        }
        // The size never drops below floor, so the subtraction cannot wrap, and grow being at
        // least 16 makes the step at least 4, so the loop ends.
        if (size - floor < step) {
            break;
        }
        size -= step;
    }
    DescriptorGive(seg);
    return st;
}

Status MemHeapDestroy(MemHeapId id) {
    if (!MemHeapHeadValid(id)) {
        return kHeapBad;
    }
    uint16_t seg = D(id).first;
    while (seg != kMemHeapChainEnd) {
        // Read before SegmentRelease clears the link. Blocks still in use go with their segments,
        // so their addresses are dead after this.
        uint16_t next = D(seg).next;
        SegmentRelease(seg);
        seg = next;
    }
    DescriptorGive(id);
    return kOk;
}

Status MemHeapAllocSized(MemHeapId id, uint32_t size, void** address) {
    if (address == nullptr) {
        return kHeapBad;
    }
    *address = nullptr;
    // Leaves room for both the 16-byte prefix and the later rounding. For size 100 the total is
    // 116, which MemHeapAlloc rounds to 128.
    if (size > UINT32_MAX - 2 * kMemHeapAlign) {
        return kMemOutOfMemory;
    }
    uint32_t total = size + kMemHeapAlign;
    void* p = nullptr;
    Status st = MemHeapAlloc(id, total, &p);
    if (st != kOk) {
        return st;
    }
    // The stored total includes the prefix, so MemHeapFreeSized can pass it on as it is.
    std::memcpy(p, &total, sizeof total);
    *address = static_cast<uint8_t*>(p) + kMemHeapAlign;
    return kOk;
}

Status MemHeapFreeSized(MemHeapId id, void* address) {
    if (address == nullptr) {
        return MemHeapHeadValid(id) ? kOk : kHeapBad;
    }
    // The address must come from MemHeapAllocSized: the 16 bytes in front are read as its prefix
    // before MemHeapFree checks the heap or the range.
    uint8_t* p = static_cast<uint8_t*>(address) - kMemHeapAlign;
    uint32_t total = 0;
    std::memcpy(&total, p, sizeof total);
    return MemHeapFree(id, p, total);
}

void* MemHeapAddressResolve(MemHeapId /*id*/, void* address) {
    return address;
}

}  // namespace qel
