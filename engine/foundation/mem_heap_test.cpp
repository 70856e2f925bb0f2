// Tests of sub-heaps: alignment and rounding, first fit from the tail, merging
// of neighbouring free blocks, segments, the descriptor table, sizes, sized
// blocks and invalid frees.
#include "foundation/mem_heap.h"

#include "foundation/mem_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "foundation/mem_poison.h"
#include "foundation/mem_test_fixture.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

using testing::FreeBlock;
using testing::HeapFreeBlocks;
using testing::HeapSegmentCount;
using testing::MemTest;

// Exercises sub-heaps through their public calls and checks the outcome in two ways: by the
// addresses handed out and by the free lists that HeapFreeBlocks reads straight from the
// descriptors, where index 0 is the newest segment. The base fixture resets the manager around
// each test, so a heap left undestroyed, a lowered ceiling or a set fail hook does not reach the
// next one. Heap and Alloc use EXPECT and carry on after a failure, so a test that needs the
// result asserts on it itself. MemHeapFree is told the block's size, so callers pass the size they
// allocated.
class MemHeapTest : public MemTest {
  protected:
    MemHeapId Heap(uint32_t initial, uint32_t grow, uint16_t flags = 0) {
        MemHeapId id = 0;
        EXPECT_EQ(MemHeapCreate(flags, initial, grow, &id), kOk);
        return id;
    }
    uint8_t* Alloc(MemHeapId id, uint32_t size) {
        void* p = nullptr;
        EXPECT_EQ(MemHeapAlloc(id, size, &p), kOk);
        return static_cast<uint8_t*>(p);
    }
};

// The requests round to 304 bytes in total and so stay in the one 4096-byte segment; the address
// differences mean nothing across segments. A size of 17 rounds to (17 + 15) / 16 * 16 = 32, and
// 16 stays 16.
TEST_F(MemHeapTest, EveryBlockIsAlignedAndOneByteTakesSixteen) {
    MemHeapId id = Heap(4096, 4096);
    uint8_t* previous = Alloc(id, 1);
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 4096 - 16}}));
    for (uint32_t size : {1u, 2u, 12u, 15u, 16u, 17u, 24u, 33u, 100u}) {
        uint8_t* p = Alloc(id, size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kMemHeapAlign, 0u) << size;
        uint32_t rounded = (size + 15) / 16 * 16;
        EXPECT_EQ(previous - p, static_cast<ptrdiff_t>(rounded)) << size;  // cut from the tail
        previous = p;
    }
}

// 1000 holds 62 whole units of 16, which is 992 bytes; the last 8 are not offered.
TEST_F(MemHeapTest, SegmentSizeIsRoundedDownToTheAlignment) {
    MemHeapId id = Heap(1000, 1000);
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 992}}));
}

TEST_F(MemHeapTest, NeighbouringFreesMerge) {
    MemHeapId id = Heap(256, 256);
    uint8_t* c = Alloc(id, 16);  // 240..255
    uint8_t* b = Alloc(id, 16);  // 224..239
    uint8_t* a = Alloc(id, 16);  // 208..223
    Alloc(id, 16);               // 192..207 stays allocated
    ASSERT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 192}}));

    // With b still allocated between them, a and c touch no free neighbour and must stay separate
    // entries, listed by rising offset.
    ASSERT_EQ(MemHeapFree(id, a, 16), kOk);
    ASSERT_EQ(MemHeapFree(id, c, 16), kOk);
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 192}, {208, 16}, {240, 16}}));
    ASSERT_EQ(MemHeapFree(id, b, 16), kOk);  // the middle joins both neighbours
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 192}, {208, 48}}));

    // Two cuts followed by their frees must restore the very same list, with no fragments left
    // behind.
    uint8_t* d = Alloc(id, 16);
    uint8_t* e = Alloc(id, 16);
    ASSERT_EQ(MemHeapFree(id, d, 16), kOk);
    ASSERT_EQ(MemHeapFree(id, e, 16), kOk);  // two adjacent 16-byte blocks make one of 32
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 192}, {208, 48}}));
}

// Two 32-byte blocks fill a 64-byte segment, so eight blocks need four segments. Emptied segments
// go back to the block layer, except that the heap keeps one.
TEST_F(MemHeapTest, FreeingEverythingKeepsOneSegment) {
    MemHeapId id = Heap(64, 64);
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(Alloc(id, 32));
    }
    ASSERT_EQ(HeapSegmentCount(id), 4);
    // Read before the first free, because that free also adds the reserve to the held bytes.
    uint64_t held = MemHeldBytes();
    for (uint8_t* p : blocks) {
        ASSERT_EQ(MemHeapFree(id, p, 32), kOk);
    }
    EXPECT_EQ(HeapSegmentCount(id), 1);
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 64}}));
    EXPECT_EQ(MemHeldBytes(),
              held - 3 * 64 + kMemReserveBytes);  // the first free makes the reserve
    EXPECT_EQ(MemHeapDestroy(id), kOk);
}

// The request is far above the grow size of 1000, so the new segment is sized by the request
// instead. Filling all 50000 bytes shows that the whole range is usable.
TEST_F(MemHeapTest, LargeRequestGetsASegmentOfItsOwn) {
    MemHeapId id = Heap(64, 1000);
    uint8_t* p = Alloc(id, 50000);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 50000);
    EXPECT_EQ(HeapSegmentCount(id), 2);
    EXPECT_EQ(MemHeapFree(id, p, 50000), kOk);
    EXPECT_EQ(HeapSegmentCount(id), 1);
}

TEST_F(MemHeapTest, BadSizesAndIds) {
    // Preset to a non-zero value so that the check for 0 proves a failed create writes the id.
    MemHeapId id = 9;
    EXPECT_EQ(MemHeapCreate(0, 64, 65001, &id), kHeapBadSize);
    EXPECT_EQ(id, 0);
    // 15 bytes round down to no unit at all, so 16 is the smallest size that could hold a block.
    EXPECT_EQ(MemHeapCreate(0, 15, 64, &id), kHeapBadSize);
    EXPECT_EQ(MemHeapCreate(0, 64, 65000, &id), kOk);

    MemHeapId fixed = Heap(64, 0);  // cannot grow
    Alloc(fixed, 64);
    // Starts non-null to show that a failed allocation clears the caller's pointer.
    void* p = &id;
    EXPECT_EQ(MemHeapAlloc(fixed, 16, &p), kHeapBadSize);
    EXPECT_EQ(p, nullptr);

    EXPECT_EQ(MemHeapAlloc(0, 16, &p), kHeapBad);
    EXPECT_EQ(MemHeapFree(0, p, 16), kHeapBad);
    EXPECT_EQ(MemHeapDestroy(0), kHeapBad);
    // Relies on create taking the segment's descriptor just before the head's, so id - 1 is a live
    // descriptor with the wrong role.
    MemHeapId segment_not_head = static_cast<MemHeapId>(id - 1);
    EXPECT_EQ(MemHeapAlloc(segment_not_head, 16, &p), kHeapBad);
    EXPECT_EQ(MemHeapDestroy(id), kOk);
    // The first destroy ended the head role, so the same id is refused the second time.
    EXPECT_EQ(MemHeapDestroy(id), kHeapBad);
}

// An id is an index into the descriptor table, so it must survive the table's move to a larger
// block, and so must the contents of the heaps.
TEST_F(MemHeapTest, DescriptorTableGrowsAndIdsStayValid) {
    std::vector<MemHeapId> heaps;
    std::vector<uint8_t*> blocks;
    while (MemStateGet().descriptor_count == kMemHeapInitialDescriptors) {
        MemHeapId id = Heap(64, 64);
        ASSERT_NE(id, 0);
        heaps.push_back(id);
        uint8_t* p = Alloc(id, 16);
        // The heap was already pushed, so the fill is its index plus 1, which the check below
        // recomputes; both sides wrap at 256 alike.
        std::memset(p, static_cast<int>(heaps.size()), 16);
        blocks.push_back(p);
    }
    EXPECT_EQ(MemStateGet().descriptor_count,
              uint32_t{kMemHeapInitialDescriptors + kMemHeapDescriptorGrowth});
    for (size_t i = 0; i < heaps.size(); ++i) {
        EXPECT_EQ(blocks[i][15], static_cast<uint8_t>(i + 1));
        EXPECT_EQ(MemHeapFree(heaps[i], blocks[i], 16), kOk);
        EXPECT_EQ(HeapFreeBlocks(heaps[i])[0], (std::vector<FreeBlock>{{0, 64}}));
        EXPECT_EQ(MemHeapDestroy(heaps[i]), kOk);
    }
}

// A heap whose head descriptor cannot be had gives its first segment back.
TEST_F(MemHeapTest, CreateWithoutAHeadDescriptorLeavesNothing) {
    // Stops when the first free descriptor has no successor. The next create then gets its
    // segment's descriptor from the list and has to enlarge the table for the head.
    while (MemStateGet().descriptors[MemStateGet().descriptor_free].next != 0) {
        ASSERT_NE(Heap(64, 64), 0);
    }
    uint64_t held = MemHeldBytes();
    MemFailAfterSet(2);  // the segment's block, then the larger descriptor table
    MemHeapId id = 5;
    EXPECT_EQ(MemHeapCreate(0, 64, 64, &id), kHeapNoDescriptor);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(MemHeldBytes(), held + kMemReserveBytes);  // the segment's free made the reserve
    // The hook must be off here, since the next create needs the table growth that was just
    // refused. It also shows that the failed attempt left the free list usable.
    MemFailAfterSet(0);
    EXPECT_NE(Heap(64, 64), 0);
    EXPECT_EQ(MemStateGet().descriptor_count,
              uint32_t{kMemHeapInitialDescriptors + kMemHeapDescriptorGrowth});
}

// A grow that cannot have its full size steps down until it fits.
TEST_F(MemHeapTest, GrowStepsDownUnderTheCeiling) {
    MemHeapId id = Heap(64, 40000);
    // Fills the first segment, so the next request can only be met by growing.
    Alloc(id, 64);
    // Set relative to what is held now, which leaves room for exactly 35000 more bytes: 40000 - 2
    // * 2048 = 35904 is still too much, 40000 - 3 * 2048 = 33856 is not.
    MemCeilingSet(MemHeldBytes() + 35000);
    uint8_t* p = Alloc(id, 100);
    ASSERT_NE(p, nullptr);
    auto blocks = HeapFreeBlocks(id);
    ASSERT_EQ(blocks.size(), 2u);
    // 40000 and its steps down by 2048 are refused until 33856 fits.
    EXPECT_EQ(blocks[0], (std::vector<FreeBlock>{{0, 33856 - 112}}));
}

TEST_F(MemHeapTest, SizedBlocksKeepTheirSizeAndAlignment) {
    MemHeapId id = Heap(1024, 1024);
    void* p = nullptr;
    ASSERT_EQ(MemHeapAllocSized(id, 1, &p), kOk);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kMemHeapAlign, 0u);
    void* q = nullptr;
    ASSERT_EQ(MemHeapAllocSized(id, 100, &q), kOk);
    // No size is passed, so the heap has to recover it from the block. One free block of 1024
    // afterwards proves that both sizes were right.
    EXPECT_EQ(MemHeapFreeSized(id, p), kOk);
    EXPECT_EQ(MemHeapFreeSized(id, q), kOk);
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 1024}}));
    EXPECT_EQ(MemHeapAddressResolve(id, q), q);
}

TEST_F(MemHeapTest, ZeroFilledHeapHandsOutZeros) {
    MemHeapId id = Heap(256, 256, kHeapZeroFill);
    uint8_t* p = Alloc(id, 256);  // the whole segment, header included
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(p[i], 0) << i;
    }
    // Dirties the memory so that the second allocation passes only if zeros are written again on
    // reuse, not just when the segment is made.
    std::memset(p, 0xFF, 256);
    ASSERT_EQ(MemHeapFree(id, p, 256), kOk);
    uint8_t* q = Alloc(id, 100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(q[i], 0) << i;
    }
}

// Ignored frees still answer kOk, so the status tells nothing and the free list is compared
// instead.
TEST_F(MemHeapTest, InvalidFreesAreIgnored) {
    MemHeapId id = Heap(256, 256);
    uint8_t* p = Alloc(id, 32);
    auto before = HeapFreeBlocks(id);
    uint8_t outside[32];
    EXPECT_EQ(MemHeapFree(id, outside, 32), kOk);
    EXPECT_EQ(MemHeapFree(id, p + 4, 16), kOk);   // misaligned
    // p lies at offset 224, so this address is offset 160, within the free range 0..223.
    EXPECT_EQ(MemHeapFree(id, p - 64, 16), kOk);  // inside the free block
    EXPECT_EQ(MemHeapFree(id, nullptr, 16), kOk);
    EXPECT_EQ(HeapFreeBlocks(id), before);
    EXPECT_EQ(MemHeapFree(id, p, 32), kOk);
    EXPECT_EQ(MemHeapFree(id, p, 32), kOk);  // a second free changes nothing
    EXPECT_EQ(HeapFreeBlocks(id)[0], (std::vector<FreeBlock>{{0, 256}}));
}

// Random allocations and frees against a record of what each block holds:
// no block is ever overwritten, and freeing everything leaves one free segment.
TEST_F(MemHeapTest, RandomWorkloadKeepsContents) {
    MemHeapId id = Heap(2000, 3000);
    struct Live {
        uint8_t* p;
        uint32_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    for (int step = 0; step < 3000; ++step) {
        // The empty test comes first because the other branch takes a remainder by live.size().
        // About two steps in three allocate, so the heap keeps growing while holes open up in it.
        if (live.empty() || rng() % 3 != 0) {
            uint32_t size = 1 + rng() % 700;
            auto fill = static_cast<uint8_t>(rng());
            uint8_t* p = Alloc(id, size);
            ASSERT_NE(p, nullptr);
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            size_t i = rng() % live.size();
            // Checked just before the free, while the block still belongs to the test; a changed
            // byte means another block or a free header overlapped it.
            for (uint32_t k = 0; k < live[i].size; ++k) {
                ASSERT_EQ(live[i].p[k], live[i].fill);
            }
            ASSERT_EQ(MemHeapFree(id, live[i].p, live[i].size), kOk);
            live.erase(live.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    for (const Live& l : live) {
        ASSERT_EQ(MemHeapFree(id, l.p, l.size), kOk);
    }
    ASSERT_EQ(HeapSegmentCount(id), 1);
    auto blocks = HeapFreeBlocks(id)[0];
    ASSERT_EQ(blocks.size(), 1u);
    // Only the offset is checked, since the segment that remains may be the initial one or a grown
    // one of another size.
    EXPECT_EQ(blocks[0].first, 0u);
}

#if defined(QEL_MEM_POISONING)
// Asks the sanitizer about the addresses instead of reading them, because a real access to
// poisoned memory would end the test run.
TEST_F(MemHeapTest, FreedBlocksArePoisoned) {
    MemHeapId id = Heap(256, 256);
    uint8_t* p = Alloc(id, 64);
    EXPECT_FALSE(__asan_address_is_poisoned(p + 32));
    ASSERT_EQ(MemHeapFree(id, p, 64), kOk);
    EXPECT_TRUE(__asan_address_is_poisoned(p));  // the free-block header too
    EXPECT_TRUE(__asan_address_is_poisoned(p + 32));
}
#endif

TEST_F(MemHeapTest, TableFreeDeletesTheSwapFile) {
    scrivix::testing::TempDir dir;
    std::string path = dir.file("vlheap.tmp");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The file is found through this folder, so it must be set before the table is freed. TearDown
    // calls MemHeapTableFree once more afterwards.
    MemHeapTempFolderSet(dir.path().c_str());
    EXPECT_EQ(MemHeapTableFree(), kOk);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qel
