/*
 * Runs the recognizer's open, page release and close against small databases that the fixture
 * builds and writes to disk. The first test compares the loaded parts with the contents they came
 * from; later ones damage single values, cut the file short, leave it out or make allocations
 * fail, and expect the open to be refused. Live() is taken before an open and compared afterwards,
 * so anything left allocated or open shows as a difference. The fixture's Open hands back the
 * context with its tables locked, while RecognizerOpen called directly leaves them unlocked.
 */
#include "classifier/recognizer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "classifier/class_tree_cache.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/vqdb_check.h"
#include "foundation/byte_io.h"

namespace qel::testing {
namespace {

std::vector<uint8_t> Copy(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

std::vector<uint8_t> BlockBytes(MemSlot slot, size_t n) {
    void* p = nullptr;
    EXPECT_EQ(MemBlockLock(slot, 0, &p), 0);
    // A null address gives an empty vector, so the caller's comparison fails instead of the test
    // crashing.
    std::vector<uint8_t> out = p != nullptr ? Copy(p, n) : std::vector<uint8_t>{};
    MemBlockUnlock(slot);
    return out;
}

TEST_F(RecognizerTest, LoadsEveryResidentPartAsWritten) {
    VqdbContents db = Contents(4);
    LiveCounts before = Live();
    RecognitionContext* ctx = Open(db);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx, RecognizerContextGet());
    // Four fonts and the three special sets.
    EXPECT_EQ(ctx->set_count, 7);
    EXPECT_EQ(ctx->db_file, 0);  // closed after the load

    void* map = nullptr;
    ASSERT_EQ(MemHandleLock(ctx->class_font_map_handle, 0, &map), 0);
    for (uint16_t c = 1; c <= kPrototypeClassCount; ++c) {
        // The loaded map is indexed by class number from 1, the source list from 0.
        ASSERT_EQ(static_cast<uint16_t*>(map)[c], db.class_fonts[c - 1]) << c;
    }
    MemHandleUnlock(ctx->class_font_map_handle);

    for (size_t i = 0; i < kClassTreeCount; ++i) {
        const ClassTreeEntry& e = ctx->class_table[i];
        EXPECT_EQ(e.class_char, static_cast<uint8_t>(kClassList[i].class_char));
        EXPECT_EQ(e.size, db.class_trees[i].size());
        // Residence has to be looked at before ClassTreeLock below, which brings a dropped tree
        // back into memory.
        bool resident = kClassList[i].priority > kPreloadAbovePriority;
        EXPECT_EQ(MemStateGet().blocks[e.block].address != nullptr, resident) << i;
        // The first lock reads a dropped tree again.
        const uint8_t* tree = nullptr;
        ASSERT_EQ(ClassTreeLock(kClassList[i].class_char, &tree, kPrototypeClassCount), 0);
        EXPECT_EQ(Copy(tree, e.size), db.class_trees[i]) << i;
        ClassTreeUnlock(kClassList[i].class_char, kPrototypeClassCount);
    }

    const FontSlot* slots = ctx->font_slots;
    std::vector<uint8_t> lists = db.shape_key_lists;
    // If the lists happened to be a multiple of 4 long there would be no padding, and the
    // comparison below would prove nothing about it.
    ASSERT_NE(lists.size() % 4, 0u);
    // For example, 13 bytes become (13 + 3) / 4 * 4 = 16.
    lists.resize((lists.size() + 3) / 4 * 4, 0);  // rounded up to 4 bytes, zero-filled
    EXPECT_EQ(BlockBytes(slots[0].block, lists.size()), lists);
    EXPECT_EQ(ctx->shape_key_sizes[0], db.shape_key_lists.size());
    EXPECT_EQ(ctx->shape_key_sizes[1], db.shape_key_index.size());
    // With 7 sets the shape-key sets are numbers 5 and 6 and the symbol set is 7, held in slots 0,
    // 1 and 2.
    EXPECT_EQ(slots[0].font_id, 5);
    EXPECT_EQ(slots[1].font_id, 6);
    EXPECT_EQ(slots[2].font_id, 7);
    EXPECT_EQ(BlockBytes(slots[2].block, db.symbols.size()), db.symbols);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(slots[i].pinned, 1);
    }
    EXPECT_EQ(Copy(ctx->seg_table, kSegTableBytes), db.seg_table);
    EXPECT_EQ(Copy(ctx->seg_widths, db.char_widths.size()), db.char_widths);
    // The engine holds the morphology tables as one run of bytes, so the source tables are joined
    // in order before comparing.
    std::vector<uint8_t> morph;
    for (const auto& t : db.morph_tables) {
        morph.insert(morph.end(), t.begin(), t.end());
    }
    EXPECT_EQ(Copy(ctx->morph_tables, kMorphTablesBytes), morph);

    RecognizerTablesUnlock(ctx);
    EXPECT_EQ(RecognizerClose(ctx), 0);
    EXPECT_EQ(RecognizerContextGet(), nullptr);
    // Equal counts mean that the close gave back what the open and the tree locks took.
    EXPECT_EQ(Live(), before);
}

TEST_F(RecognizerTest, RefusesAPathLongerThanItsBuffer) {
    // A made-up non-null value, never followed; it shows that a refused open really sets the
    // pointer to null.
    RecognitionContext* ctx = reinterpret_cast<RecognitionContext*>(1);
    // The path is kDbPathBytes + 7 characters long, so it is refused for its length before any
    // file is looked for.
    std::string path = "/" + std::string(kDbPathBytes, 'p') + "/vq.db";
    EXPECT_EQ(RecognizerOpen(&ctx, path.c_str()), kRecognizerPathTooLong);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(RecognizerContextGet(), nullptr);
}

// Damaged databases: each fails the open with a clear code and leaves no
// block, handle or open file behind; a good database opens afterwards.
TEST_F(RecognizerTest, BadDatabasesFailCleanly) {
    VqdbContents db = Contents(3);
    std::vector<uint8_t> good = Bytes(db);
    ByteReader head(good, ByteOrder::kLittle);
    head.Seek(kVqdbOffsetAAt);
    uint32_t a = head.U32();
    // Repeats the loader's arithmetic to find the set directory in the file. Three fonts make 6
    // sets, so the tree directory starts 6 entries further on.
    size_t set_dir = a + kClassFontMapBytes + kVqdbLeadEntryBytes;
    size_t tree_dir = set_dir + 6 * kVqdbDirEntryBytes;
    // Writes one little-endian value into a fresh copy, so each case has a single fault and the
    // good bytes stay as they are.
    auto patch16 = [&](size_t at, uint16_t v) {
        std::vector<uint8_t> b = good;
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
        return b;
    };
    auto at32 = [&](size_t at) {
        ByteReader r(good, ByteOrder::kLittle);
        r.Seek(at);
        return r.U32();
    };
    // Directory entries begin with the file offset, so these are where the first font and the
    // first class tree start.
    uint32_t font1 = at32(set_dir);
    uint32_t tree0 = at32(tree_dir);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"too few sets", patch16(kVqdbSetCountAt, 3)},
        {"too many sets", patch16(kVqdbSetCountAt, 9000)},
        {"set count past the directories", patch16(kVqdbSetCountAt, 4000)},
        {"offset A past the file", patch16(kVqdbOffsetAAt + 2, 0x100)},
        {"offset B past the file", patch16(kVqdbOffsetBAt + 2, 0x100)},
        {"class mapped to no font", patch16(a + 2, 4)},
        {"set past the file", patch16(set_dir + 2, 0x10)},
        {"font below its head", patch16(set_dir + 4, 10)},
        {"tree past the file", patch16(tree_dir + 4, 0xFFF0)},
        {"tree root inside its head", patch16(tree0 + kClassTreeRootAt, 4)},
        {"tree root pair past the tree", patch16(tree0 + kClassTreeRootAt, 0xFF00)},
        {"class number past 890", patch16(tree0 + 22 + 26 + kTreeNodeLeafAt, 0x1000 | 891)},
        {"class list past the tree", patch16(tree0 + 22 + kTreeNodeLeafAt, 0x2FFF)},
        {"child pair pointing back", patch16(tree0 + 22 + kTreeNodeChildrenAt, 22)},
        {"font table past the block", patch16(font1 + kProtoBlockTableAt, 0xFFF0)},
        {"font leaf list past the block", patch16(font1 + kProtoBlockIndexAt, 0xFFF0)},
        {"cluster feature above 474", patch16(font1 + 20 + 12 + 17, 0xFF)},
        {"feature term above 474",
         [&] {
             // The place to damage depends on the table offset stored in the font block itself,
             // low byte first: bytes 0x34 0x12 would mean 0x1234 from the start of the block.
             std::vector<uint8_t> b = good;
             uint32_t table = b[font1 + 6] | (b[font1 + 7] << 8);
             b[font1 + table + 2 + 30] = 0xFF;
             b[font1 + table + 2 + 31] = 0xFF;
             return b;
         }()},
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 256)},
    };
    LiveCounts before = Live();
    for (const Case& c : cases) {
        RecognitionContext* ctx = nullptr;
        Status st = RecognizerOpen(&ctx, Write(c.bytes, "bad.db").c_str());
        EXPECT_NE(st, 0) << c.name;
        EXPECT_EQ(ctx, nullptr) << c.name;
        EXPECT_EQ(RecognizerContextGet(), nullptr) << c.name;
        // Compared after each case, so a leak is reported under the name of the damage that caused
        // it.
        EXPECT_EQ(Live(), before) << c.name;
    }
    // Truncated anywhere: refused, nothing left behind.
    for (size_t len = 0; len < good.size(); len += 211) {
        // Lengths go 0, 211, 422 and so on, which puts the cuts in many different parts of the
        // file. The loop stops short of the full size, so some bytes are always missing.
        RecognitionContext* ctx = nullptr;
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
        EXPECT_NE(RecognizerOpen(&ctx, Write(cut, "cut.db").c_str()), 0) << len;
        EXPECT_EQ(Live(), before) << len;
    }
    RecognitionContext* ctx = nullptr;
    // A context left published by one of the failures would make this answer
    // kRecognizerAlreadyOpen.
    EXPECT_EQ(RecognizerOpen(&ctx, Write(good).c_str()), 0);
    EXPECT_EQ(RecognizerClose(ctx), 0);
    EXPECT_EQ(Live(), before);
}

// Parts whose values the searches divide by, index with or follow: each is
// refused with the bad-file code and nothing is left behind.
TEST_F(RecognizerTest, UnsoundSearchDataIsRefusedAtLoad) {
    VqdbContents db = Contents(3);
    std::vector<uint8_t> good = Bytes(db);
    auto at32 = [&](size_t at) {
        ByteReader r(good, ByteOrder::kLittle);
        r.Seek(at);
        return r.U32();
    };
    auto at16 = [&](size_t at) { return static_cast<uint16_t>(good[at] | (good[at + 1] << 8)); };
    size_t set_dir = at32(kVqdbOffsetAAt) + kClassFontMapBytes + kVqdbLeadEntryBytes;
    size_t tree_dir = set_dir + 6 * kVqdbDirEntryBytes;
    uint32_t font1 = at32(set_dir);
    uint32_t font2 = at32(set_dir + kVqdbDirEntryBytes);
    // With three fonts, directory entries 3 and 4 are sets 4 and 5, the shape-key lists and their
    // index.
    uint32_t lists = at32(set_dir + 3 * kVqdbDirEntryBytes);
    uint32_t index = at32(set_dir + 4 * kVqdbDirEntryBytes);
    uint32_t tree = at32(tree_dir);
    // The table offset counts from the start of the font block, and the first prototype comes 2
    // bytes into the table.
    size_t proto1 = font1 + at16(font1 + kProtoBlockTableAt) + 2;
    size_t inner = font1 + kProtoBlockHeadBytes + kClusterLeafBytes;  // second top cluster
    size_t tree_inner = tree + kClassTreeHeadBytes;
    // Bytes are given in file order, low byte first: {0x7B, 0x13} is 0x137B, which is 0x1000 |
    // 891, a leaf with class number 891.
    auto patch = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        for (uint8_t v : bytes) {
            b[at++] = v;
        }
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"feature term index 0", patch(proto1 + 30, {0x05, 0x00})},
        {"feature term tolerance 0", patch(proto1 + 30, {0x80, 0x00})},
        {"probe index 0", patch(inner + 10, {0})},
        {"prototype width ratio 0", patch(proto1 + kPrototypeWidthRatioAt, {0})},
        {"prototype number past the table",
         patch(font2 + at16(font2 + kProtoBlockIndexAt), {200})},
        {"cluster children pointing back", patch(inner + 18, {10, 0})},
        {"cluster children outside the block", patch(inner + 18, {0xF0, 0xFF})},
        {"tree leaf class 0", patch(tree_inner + 26 + kTreeNodeLeafAt, {0x00, 0x10})},
        {"tree leaf class 891", patch(tree_inner + 26 + kTreeNodeLeafAt, {0x7B, 0x13})},
        {"inner tree node without children", patch(tree_inner + kTreeNodeChildrenAt, {0, 0})},
        {"tree children outside the tree", patch(tree_inner + kTreeNodeChildrenAt, {0xF0, 0xFF})},
        {"shape-key groups out of order", patch(index + 9, {0x01})},
        {"shape-key entry number outside the index", patch(index + 14, {9})},
        {"shape-key offset outside the lists", patch(index + 30, {200})},
        {"shape-key list index above 52", patch(lists + 2, {53})},
    };
    LiveCounts before = Live();
    for (const Case& c : cases) {
        RecognitionContext* ctx = nullptr;
        // The exact code matters here: it shows that a check refused the data, not that a read or
        // an allocation went wrong.
        EXPECT_EQ(RecognizerOpen(&ctx, Write(c.bytes, "bad.db").c_str()), kVqdbBadFile) << c.name;
        EXPECT_EQ(ctx, nullptr) << c.name;
        EXPECT_EQ(Live(), before) << c.name;
    }
}

TEST_F(RecognizerTest, MissingDatabaseAnswersTheFileLayersCode) {
    RecognitionContext* ctx = nullptr;
    LiveCounts before = Live();
    EXPECT_EQ(RecognizerOpen(&ctx, dir_.file("none.db").c_str()), kFileNotFound);
    // The font statistics table is made before the file is opened, so even this early failure has
    // something to release.
    EXPECT_EQ(Live(), before);
}

// Every allocation of the open failing in turn: each run ends with a code and
// leaves nothing allocated; the run past the last allocation succeeds.
TEST_F(RecognizerTest, EveryAllocationFailureReleasesWhatWasBuilt) {
    std::string path = Write(Bytes(Contents(3)));
    LiveCounts before = Live();
    // There is no fixed end: n grows until an open needs fewer allocations than it takes to reach
    // the failing one, and so succeeds.
    for (uint32_t n = 1;; ++n) {
        MemFailAfterSet(n);
        RecognitionContext* ctx = nullptr;
        Status st = RecognizerOpen(&ctx, path.c_str());
        // Switched off at once, so that the close and the checks below run with normal allocation.
        MemFailAfterSet(0);
        if (st == 0) {
            // Guards the test itself: if the open succeeded within the first few rounds, the
            // forced failures would hardly have been exercised.
            EXPECT_GT(n, 10u);
            EXPECT_EQ(RecognizerClose(ctx), 0);
            EXPECT_EQ(Live(), before);
            break;
        }
        EXPECT_EQ(ctx, nullptr) << n;
        // An ASSERT, because a leak in one round would upset the counts of all later rounds.
        ASSERT_EQ(Live(), before) << n;
        // Stops the loop if the open never succeeds.
        ASSERT_LT(n, 1000u);
    }
}

TEST_F(RecognizerTest, PageReleaseDropsTheSamplePoolAndTheFontStatistics) {
    RecognitionContext* ctx = Open(Contents(3));
    ASSERT_NE(ctx, nullptr);
    // Opening makes no sample pool, so the test puts one in by hand.
    ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 4096, 4096, &ctx->sample_pool), 0);
    void* stats = nullptr;
    ASSERT_EQ(MemHandleLock(ctx->font_stats_handle, 0, &stats), 0);
    // Marks an entry, so that the zero read after the page release can only come from clearing.
    static_cast<FontStatsEntry*>(stats)[0].font_id = 2;
    MemHandleUnlock(ctx->font_stats_handle);
    RecognizerDegradedSet(ctx, 1);
    EXPECT_EQ(ctx->degraded, 1);
    RecognizerPageRelease(ctx);
    EXPECT_EQ(ctx->sample_pool, 0);
    // The same handle still locks, which shows that the table was emptied and not freed.
    ASSERT_EQ(MemHandleLock(ctx->font_stats_handle, 0, &stats), 0);
    EXPECT_EQ(static_cast<FontStatsEntry*>(stats)[0].font_id, 0);
    MemHandleUnlock(ctx->font_stats_handle);
    // Closing with a pool alive destroys it too.
    ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 4096, 4096, &ctx->sample_pool), 0);
    RecognizerTablesUnlock(ctx);
    EXPECT_EQ(RecognizerClose(ctx), 0);
}

TEST_F(RecognizerTest, TheBuildsDatabaseLoads) {
    RecognitionContext* ctx = nullptr;
    // The data directory is a string literal set by the build, joined to the file name by the
    // compiler. The contents are not known here, so only the lower limit of the set count is
    // checked.
    ASSERT_EQ(RecognizerOpen(&ctx, SCRIVIX_DATA_DIR "/vq.db"), 0);
    EXPECT_GE(ctx->set_count, kVqdbMinSets);
    // No unlock is needed first, as the tables were not locked after this open.
    EXPECT_EQ(RecognizerClose(ctx), 0);
}

}  // namespace
}  // namespace qel::testing
