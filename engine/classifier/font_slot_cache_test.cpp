/*
 * Runs the font slot cache, and the class tree cache beside it, against vq.db files written for
 * the purpose. A test opens a context, often sets ages, pins, scores or links directly in the
 * slots, and then checks which slots still name which fonts, what the blocks contain and how many
 * locks are left. The tests on damaged data rewrite vq.db after the context was opened, because
 * fonts and dropped trees are read from it on demand.
 */
#include "classifier/font_slot_cache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "classifier/class_tree_cache.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

std::vector<uint8_t> Copy(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

uint16_t LockCount(MemSlot block) {
    return MemStateGet().blocks[block].lock_count;
}

// Loads fonts first..last, stamps each with age(font) and unlocks it.
template <typename Age>
void LoadFonts(RecognitionContext* ctx, int16_t first, int16_t last, Age age) {
    // The stamp is written into the slot directly, and a later FontGet of a cached font does not
    // change it, so a test's age function decides the eviction order.
    for (int16_t f = first; f <= last; ++f) {
        uint16_t slot = 0;
        ASSERT_NE(FontGet(f, &slot), nullptr) << f;
        ctx->font_slots[slot].age = static_cast<uint8_t>(age(f));
        FontUnlock(slot, f);
    }
}

TEST_F(RecognizerTest, FontGetLoadsOnceAndKeepsTheFontInItsSlot) {
    VqdbContents db = Contents(4);
    RecognitionContext* ctx = Open(db);
    ASSERT_NE(ctx, nullptr);
    uint16_t slot = 0;
    void* block = FontGet(2, &slot);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(slot, kFirstFontSlot);
    // Fonts count from 1 and the vector from 0, so font 2 is fonts[1].
    EXPECT_EQ(Copy(block, db.fonts[1].size()), db.fonts[1]);
    EXPECT_EQ(ctx->font_slots[slot].head_byte, db.fonts[1][0]);
    EXPECT_EQ(FontUnlock(slot, 3), 1);
    EXPECT_EQ(FontUnlock(slot, 2), 0);
    uint16_t again = 0;
    // The same address shows that the cached block was locked again and not read into a second
    // slot.
    EXPECT_EQ(FontGet(2, &again), block);
    EXPECT_EQ(again, slot);
    FontUnlock(again, 2);
    EXPECT_EQ(FontSlotFind(2), slot);
    EXPECT_EQ(FontSlotFind(3), 0);
    // A dropped block is read again whole, into the same slot.
    MemBlockDiscardableSet(ctx->font_slots[slot].block, kMemDiscardable);
    ASSERT_EQ(MemBlockDiscard(ctx->font_slots[slot].block), 0);
    block = FontGet(2, &again);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(Copy(block, db.fonts[1].size()), db.fonts[1]);
}

TEST_F(RecognizerTest, TheNinetyEighthFontTakesTheOldestSlot) {
    RecognitionContext* ctx = Open(Contents(100));
    ASSERT_NE(ctx, nullptr);
    // 97 fonts fill the slots 3 to 99 with ages 2 to 98. The lowest age belongs to font 1 alone,
    // so it is the one to make way for font 98.
    LoadFonts(ctx, 1, 97, [](int f) { return f + 1; });
    uint16_t slot = 0;
    ASSERT_NE(FontGet(98, &slot), nullptr);
    EXPECT_EQ(slot, kFirstFontSlot);
    EXPECT_EQ(FontSlotFind(1), 0);
    EXPECT_NE(FontSlotFind(2), 0);
}

TEST_F(RecognizerTest, NoFontCanBeEvictedWhenAllShareOneStamp) {
    RecognitionContext* ctx = Open(Contents(100));
    ASSERT_NE(ctx, nullptr);
    // With the lowest and highest age both 5 no font counts as older, so the full table yields no
    // slot.
    LoadFonts(ctx, 1, 97, [](int) { return 5; });
    uint16_t slot = 7;
    EXPECT_EQ(FontGet(98, &slot), nullptr);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(FontSlotFind(98), 0);
}

TEST_F(RecognizerTest, EvictionTestsItsCountBeforeEachAgeOnly) {
    RecognitionContext* ctx = Open(Contents(40));
    ASSERT_NE(ctx, nullptr);
    LoadFonts(ctx, 1, 40, [](int f) { return (f - 1) / 8 + 1; });  // ages 1-5, 8 fonts each
    // After ages 1 and 2 the count is 16, under the batch of 20, so age 3 goes as a whole and
    // makes it 24; fonts 25 to 40 remain. No font is numbered 0, so none is spared by name.
    EXPECT_EQ(FontSlotsEvict(ctx->font_slots, 0), 24);
    for (int16_t f = 1; f <= 40; ++f) {
        EXPECT_EQ(FontSlotFind(f) != 0, f > 24) << f;
    }
}

TEST_F(RecognizerTest, EvictionKeepsPinnedAndKeptFonts) {
    RecognitionContext* ctx = Open(Contents(10));
    ASSERT_NE(ctx, nullptr);
    // Ages 1 to 4 allow for three reasons to stay: font 1 is pinned, font 2 is named as the one to
    // keep, font 4 has the newest age.
    LoadFonts(ctx, 1, 4, [](int f) { return f; });
    ctx->font_slots[FontSlotFind(1)].pinned = 1;
    EXPECT_EQ(FontSlotsEvict(ctx->font_slots, 2), 1);  // only font 3; 4 is the newest
    EXPECT_NE(FontSlotFind(1), 0);
    EXPECT_NE(FontSlotFind(2), 0);
    EXPECT_EQ(FontSlotFind(3), 0);
    EXPECT_NE(FontSlotFind(4), 0);
}

TEST_F(RecognizerTest, AgesRebaseOnlyWhenEveryFontSlotIsTaken) {
    RecognitionContext* ctx = Open(Contents(100));
    ASSERT_NE(ctx, nullptr);
    LoadFonts(ctx, 1, 3, [](int f) { return f + 10; });
    // Lowest 0, highest 13, hence 13 - 0 + 1.
    EXPECT_EQ(FontSlotAgesRebase(), 14);  // a free slot counts as age 0: nothing shifts
    EXPECT_EQ(ctx->font_slots[FontSlotFind(1)].age, 11);
    LoadFonts(ctx, 4, 97, [](int f) { return f + 10; });
    // Now the slots hold ages 11 to 107, so the answer is 107 - 11 + 1 = 97, and subtracting 11
    // brings them to 0 to 96.
    EXPECT_EQ(FontSlotAgesRebase(), 97);
    EXPECT_EQ(ctx->font_slots[FontSlotFind(1)].age, 0);
    EXPECT_EQ(ctx->font_slots[FontSlotFind(97)].age, 96);
}

TEST_F(RecognizerTest, FontAcquireRegistersStatisticsAndRefusesNonFonts) {
    VqdbContents db = Contents(4);
    RecognitionContext* ctx = Open(db);
    ASSERT_NE(ctx, nullptr);
    uint16_t slot = 9;
    // Number 0 marks an empty slot and set_count is the symbol set's number, so neither is a font
    // to acquire.
    EXPECT_EQ(FontAcquire(0, &slot), nullptr);
    EXPECT_EQ(FontAcquire(static_cast<int16_t>(ctx->set_count), &slot), nullptr);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(FontSlotFind(0), 0);
    ctx->font_age = 42;
    ASSERT_NE(FontAcquire(3, &slot), nullptr);
    EXPECT_EQ(ctx->font_slots[slot].age, 42);
    void* address = nullptr;
    ASSERT_EQ(MemHandleLock(ctx->font_stats_handle, 0, &address), 0);
    const auto* stats = static_cast<const FontStatsEntry*>(address);
    EXPECT_EQ(stats[0].font_id, 3);
    EXPECT_EQ(stats[0].head_byte, db.fonts[2][0]);
    EXPECT_EQ(Copy(stats[0].description, 12), Copy(db.fonts[2].data() + 8, 12));
    EXPECT_NE(stats[0].confusion_handle, 0);
    EXPECT_EQ(stats[1].font_id, 0);
    MemHandleUnlock(ctx->font_stats_handle);
    FontUnlock(slot, 3);
    ASSERT_NE(FontAcquire(3, &slot), nullptr);  // already registered: one entry
    ASSERT_EQ(MemHandleLock(ctx->font_stats_handle, 0, &address), 0);
    EXPECT_EQ(static_cast<const FontStatsEntry*>(address)[1].font_id, 0);
    MemHandleUnlock(ctx->font_stats_handle);
}

TEST_F(RecognizerTest, LinkedFontsAreCollectedOnceAroundACycle) {
    RecognitionContext* ctx = Open(Contents(6));
    ASSERT_NE(ctx, nullptr);
    for (int16_t f : {2, 3, 4}) {
        uint16_t slot = 0;
        ASSERT_NE(FontAcquire(f, &slot), nullptr);
        // Links are followed to pinned slots alone, so the three fonts have to be pinned.
        ctx->font_slots[slot].pinned = 1;
        ctx->font_slots[slot].links[0] = static_cast<uint16_t>(f == 4 ? 2 : f + 1);
        FontUnlock(slot, f);
    }
    int16_t ids[8];
    void* blocks[8];
    EXPECT_NE(FontLinksCollect(2, ids, blocks), nullptr);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 4);
    // From 4 the link leads back to 2, the starting font, which is skipped, so the walk stops with
    // two fonts.
    EXPECT_EQ(ids[2], 0);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    FontLinksRelease(2, ids);
    void* address = nullptr;
    ASSERT_EQ(MemHandleLock(ctx->font_stats_handle, 0, &address), 0);
    const auto* stats = static_cast<const FontStatsEntry*>(address);
    // Three entries, because the starting font's own block was locked along with the two linked
    // ones, and one release must return the three locks.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(MemStateGet().handles[stats[i].confusion_handle].lock_count, 0) << i;
    }
    MemHandleUnlock(ctx->font_stats_handle);
}

TEST_F(RecognizerTest, NextBestOffersPinnedFontsByScoreThenVotes) {
    RecognitionContext* ctx = Open(Contents(6));
    ASSERT_NE(ctx, nullptr);
    LoadFonts(ctx, 1, 4, [](int) { return 1; });
    // Font 1 stays unpinned and must not turn up in the order below.
    for (int16_t f : {2, 3, 4}) {
        ctx->font_slots[FontSlotFind(f)].pinned = 1;
    }
    ctx->font_slots[FontSlotFind(2)].score = 5;
    ctx->font_slots[FontSlotFind(3)].score = 9;
    ctx->font_slots[FontSlotFind(4)].score = 9;  // equal scores: the later slot
    std::vector<int16_t> order;
    uint16_t slot = 0;
    int16_t font = 0;
    // The first call clears the tried marks; the later ones pass 0 and go on from there until the
    // pinned fonts are used up.
    for (uint16_t restart = 1; FontSlotNextBest(&slot, &font, restart) != nullptr; restart = 0) {
        order.push_back(font);
        FontUnlock(slot, font);
    }
    EXPECT_EQ(order, (std::vector<int16_t>{4, 3, 2}));
}

TEST_F(RecognizerTest, AFontThatCannotBeReadLeavesNoSlotNamingIt) {
    VqdbContents db = Contents(4);
    std::vector<uint8_t> bytes = Bytes(db);
    RecognitionContext* ctx = Open(db);
    ASSERT_NE(ctx, nullptr);
    // Counted before the failures; equality afterwards shows that a failed load gives back what it
    // took.
    LiveCounts before = Live();
    // The file changes under the engine: font 3's bytes are damaged.
    std::vector<uint8_t> damaged = bytes;
    // Font 3's place in the file is found by its bytes, so the test need not know the file's
    // layout.
    auto at = static_cast<size_t>(
        std::search(bytes.begin(), bytes.end(), db.fonts[2].begin(), db.fonts[2].end()) -
        bytes.begin());
    // The read still succeeds here, and it is the block check that refuses the changed byte; the
    // next case cuts the file four bytes into the font, so that the read comes up short.
    damaged[at + kProtoBlockTableAt + 1] = 0xFF;
    Write(damaged);
    uint16_t slot = 9;
    EXPECT_EQ(FontGet(3, &slot), nullptr);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(FontSlotFind(3), 0);
    EXPECT_EQ(Live(), before);
    // Cut short: the read itself fails.
    Write(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(at + 4)));
    EXPECT_EQ(FontGet(3, &slot), nullptr);
    EXPECT_EQ(FontSlotFind(3), 0);
    EXPECT_EQ(Live(), before);
    // Gone: the open fails.
    std::filesystem::remove(dir_.file("vq.db"));
    EXPECT_EQ(FontGet(3, &slot), nullptr);
    EXPECT_EQ(FontSlotFind(3), 0);
    EXPECT_EQ(Live(), before);
}

TEST_F(RecognizerTest, ClassTreeUnlockTouchesOnlyALockedTreeOfItsClass) {
    RecognitionContext* ctx = Open(Contents(3));
    ASSERT_NE(ctx, nullptr);
    const uint8_t* tree = nullptr;
    ASSERT_EQ(ClassTreeLock('0', &tree, kPrototypeClassCount), 0);
    MemSlot zero = ctx->class_table[0].block;
    ASSERT_EQ(LockCount(zero), 1);
    ClassTreeUnlock('%', kPrototypeClassCount);  // no such class
    ClassTreeUnlock('e', kPrototypeClassCount);  // a class that is not locked
    EXPECT_EQ(LockCount(zero), 1);
    ClassTreeUnlock('0', kPrototypeClassCount);
    EXPECT_EQ(LockCount(zero), 0);
    ClassTreeUnlock('0', kPrototypeClassCount);
    EXPECT_EQ(LockCount(zero), 0);
    EXPECT_EQ(ClassTreeLock('%', &tree, kPrototypeClassCount), kClassTreeNoClass);
    EXPECT_EQ(tree, nullptr);
}

TEST_F(RecognizerTest, ADamagedTreeReadOnDemandIsRefused) {
    VqdbContents db = Contents(3);
    std::vector<uint8_t> bytes = Bytes(db);
    RecognitionContext* ctx = Open(db);
    ASSERT_NE(ctx, nullptr);
    size_t q = 25;  // class 'q', priority 0: dropped at start
    ASSERT_EQ(ctx->class_table[q].class_char, 'q');
    // Copied before the file is changed: the offset tells where the tree lies, and the block
    // number serves the lock check further down.
    ClassTreeEntry e = ctx->class_table[q];
    bytes[e.file_offset + kClassTreeRootAt] = 2;  // root pair inside the head
    Write(bytes);
    const uint8_t* tree = nullptr;
    EXPECT_EQ(ClassTreeLock('q', &tree, kPrototypeClassCount), kVqdbBadFile);
    EXPECT_EQ(tree, nullptr);
    // A failed lock must undo itself, both the block's lock and the table's depth.
    EXPECT_EQ(LockCount(e.block), 0);
    EXPECT_EQ(ctx->class_table[q].lock_depth, 0);
    // ClassTreesRelease drops low-priority trees and keeps the others.
    ASSERT_EQ(ClassTreeLock('e', &tree, kPrototypeClassCount), 0);
    ClassTreeUnlock('e', kPrototypeClassCount);
    EXPECT_EQ(ClassTreesRelease(), 0);
    EXPECT_NE(MemStateGet().blocks[ctx->class_table[13].block].address, nullptr);
    EXPECT_EQ(MemStateGet().blocks[ctx->class_table[10].block].address, nullptr);  // 'b'
}

TEST_F(RecognizerTest, WidthStatisticsPassToTheFontsStatisticsEntry) {
    RecognitionContext* ctx = Open(Contents(4));
    ASSERT_NE(ctx, nullptr);
    uint16_t with_entry = 0;
    uint16_t without = 0;
    // FontAcquire registers font 2 in the statistics table. FontGet does not register font 3, so
    // its width block has no entry to move to and is freed by the hand-over.
    ASSERT_NE(FontAcquire(2, &with_entry), nullptr);
    ASSERT_NE(FontGet(3, &without), nullptr);  // no statistics entry
    for (uint16_t slot : {with_entry, without}) {
        FontSlot& s = ctx->font_slots[slot];
        s.pinned = 1;
        ASSERT_EQ(MemHandleAlloc(0, kMemZeroFill, 408, &s.width_stats_handle), 0);
        // Left locked, as the hand-over gives this lock back itself.
        ASSERT_EQ(MemHandleLock(s.width_stats_handle, 0, &s.width_stats), 0);
    }
    MemHandleId handed = ctx->font_slots[with_entry].width_stats_handle;
    FontSlotStatsHandOver();
    EXPECT_EQ(ctx->font_slots[with_entry].width_stats_handle, 0);
    EXPECT_EQ(ctx->font_slots[without].width_stats_handle, 0);
    void* address = nullptr;
    ASSERT_EQ(MemHandleLock(ctx->font_stats_handle, 0, &address), 0);
    EXPECT_EQ(static_cast<const FontStatsEntry*>(address)[0].width_stats_handle, handed);
    MemHandleUnlock(ctx->font_stats_handle);
    EXPECT_EQ(MemStateGet().handles[handed].lock_count, 0);
    RecognizerPageRelease(ctx);  // frees the handed-over block with the entry
    EXPECT_EQ(MemStateGet().handles[handed].address, nullptr);
}

}  // namespace
}  // namespace qel::testing
