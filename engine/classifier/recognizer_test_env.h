// Test helpers of the classifier tests: the memory manager and file layer
// started and stopped around each test, fixture databases written by the
// shared writer, and counts of live blocks, handles and free file slots that
// show whether everything was released.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "classifier/recognizer.h"
#include "classifier/vqdb_fixture.h"
#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "support/temp_dir.h"

namespace qel::testing {

// Two snapshots from Live() are equal only when all three counts agree, so a leak of one kind is
// not hidden by the others.
struct LiveCounts {
    int blocks = 0;
    int handles = 0;
    int free_file_slots = 0;
    bool operator==(const LiveCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LiveCounts& c) {
    return os << "{blocks " << c.blocks << ", handles " << c.handles << ", free file slots "
              << c.free_file_slots << "}";
}

class RecognizerTest : public ::testing::Test {
  public:
    // A failed ASSERT_EQ leaves SetUp at once, so each step can rely on those before it. Live()
    // needs the probe file written at the end.
    void SetUp() override {
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), 0);
        ASSERT_EQ(MemHandleTableInit(), 0);
        ASSERT_EQ(FileLayerInit(nullptr), 0);
        std::ofstream(dir_.file("probe")) << "x";
    }
    // A context the test left current is closed while the memory tables still exist. The handle
    // table then goes before the heap table, the reverse of SetUp.
    void TearDown() override {
        if (RecognizerContextGet() != nullptr) {
            RecognizerClose(RecognizerContextGet());
        }
        MemHandleTableFree();
        MemHeapTableFree();
        MemStateReset();
    }

    LiveCounts Live() {
        LiveCounts c;
        const MemState& s = MemStateGet();
        // Both scans begin at entry 1, but this one stops before its limit while the handle scan
        // includes index kMemHandleCount.
        for (int i = 1; i < kMemBlockTableSlots; ++i) {
            c.blocks += s.blocks[i].address != nullptr ? 1 : 0;
        }
        for (int i = 1; i <= kMemHandleCount; ++i) {
            c.handles += s.handles[i].address != nullptr ? 1 : 0;
        }
        std::vector<FileSlot> slots;
        FileSlot slot = 0;
        // Free slots are counted by using them up: if five opens succeed before one fails, the
        // count is 5. Closing them afterwards gives the slots back, so the count does not disturb
        // the test.
        while (FileOpen(0, dir_.file("probe").c_str(), kFileModeRead, &slot) == 0) {
            slots.push_back(slot);
        }
        c.free_file_slots = static_cast<int>(slots.size());
        for (FileSlot s : slots) {
            FileClose(s);
        }
        return c;
    }

    static VqdbContents Contents(uint16_t fonts) {
        VqdbContents db;
        std::string error;
        // EXPECT is needed here because the ASSERT macros work only in functions returning void.
        EXPECT_TRUE(VqdbFixtureContents(fonts, &db, &error)) << error;
        return db;
    }
    static std::vector<uint8_t> Bytes(const VqdbContents& db) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(VqdbWrite(db, &bytes, &error)) << error;
        return bytes;
    }
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "vq.db") {
        std::string path = dir_.file(name);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. Writing the same name again replaces the contents.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Opens a fixture database and locks the pass tables, as a pass does.
    RecognitionContext* Open(const VqdbContents& db) {
        RecognitionContext* ctx = nullptr;
        EXPECT_EQ(RecognizerOpen(&ctx, Write(Bytes(db)).c_str()), 0);
        if (ctx != nullptr) {
            EXPECT_EQ(RecognizerTablesLock(ctx), 0);
        }
        return ctx;
    }

    scrivix::testing::TempDir dir_;
};

}  // namespace qel::testing
