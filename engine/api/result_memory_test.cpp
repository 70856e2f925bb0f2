// Allocation failures swept over result building (QelPageREGenerate on a
// page with text, a table, an initial and a junk block that becomes a
// picture): every run ends with success or a memory code, leaves no memory
// and no picture file behind, and the page image as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/result_test_support.h"
#include "foundation/image_lock.h"
#include "foundation/image_test_support.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

using testing::REPageBuilder;
using testing::WordOptions;

constexpr uint16_t kWidth = 1024;
constexpr uint16_t kHeight = 1200;
constexpr uint32_t kSweepLimit = 3000;

uint64_t HeldBytes() {
    return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
}

size_t FilesIn(const std::string& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                             std::filesystem::directory_iterator()));
}

REPage* SweepPage() {
    REPageBuilder b;
    REBlock* text = b.AddBlock();
    WordOptions initial;
    initial.flags = 0x1000;
    RELine* first = b.AddLine(text);
    WordRecord* w = b.AddWord(first, {100, 100, 200, 130}, "Once", initial);
    b.AddWord(first, {220, 100, 300, 130}, "upon");
    w->first_glyph->rect.bottom = 200;
    for (int i = 1; i < 6; ++i) {
        b.AddTextLine(text, 140, static_cast<int16_t>(100 + 40 * i),
                      "a time there were words, many words");
    }
    REBlock* table = b.AddBlock();
    for (int i = 0; i < 4; ++i) {
        RELine* line = b.AddLine(table);
        int16_t top = static_cast<int16_t>(500 + 40 * i);
        b.AddWord(line, {100, top, 300, static_cast<int16_t>(top + 30)}, "Apples");
        b.AddWord(line, {800, top, 900, static_cast<int16_t>(top + 30)}, "12,50");
    }
    REBlock* junk = b.AddBlock();
    b.AddTextLine(junk, 100, 900, std::string(30, '\x7F'));
    return b.Release();
}

class ResultMemoryTest : public testing::ResultTest {};

TEST_F(ResultMemoryTest, BuildUnderAllocationFailures) {
    std::string tiff = folders_.temp.file("page.tif");
    ASSERT_TRUE(qel_test::WriteBytes(
        tiff,
        testing::DrawnTiff(kWidth, kHeight, 300, [](int x, int y) { return (x ^ y) % 5 == 0; })));
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(Handle()), tiff.c_str(), 1, 0), 0);
    PageGeometryFromImage(page_, page_->image);
    EngineStateGet().settings->locate_pictures = 1;
    uint64_t image_sum = testing::ImageChecksum(page_->image);
    std::string temp = EngineStateGet().temp_dir;
    bool completed = false;
    for (uint32_t n = 1; n < kSweepLimit && !completed; ++n) {
        ASSERT_EQ(QelPageREPageReset(Handle(), SweepPage()), 0);
        page_->locate_state = 1;
        // Caches (the page's pixels among them) are dropped on both sides: a
        // failed allocation discards them, so they cannot be compared.
        MemBlockDiscardAll();
        uint64_t baseline = HeldBytes();
        size_t files = FilesIn(temp);
        MemFailAfterSet(n);
        QelStatus st = QelPageREGenerate(Handle());
        completed = st == 0 && MemRequestCountGet() < n;
        MemFailAfterSet(0);
        ASSERT_TRUE(st == 0 || st == kMemOutOfMemory || st == kHeapNoDescriptor ||
                    st == kHeapPoolOutOfMemory)
            << "request " << n << ": " << std::hex << st;
        if (st == 0) {
            EXPECT_EQ(QelPageRgnTotalGet(Handle()), 3) << "request " << n;
        }
        ASSERT_EQ(QelPageREPageReset(Handle(), nullptr), 0);
        MemBlockDiscardAll();
        EXPECT_EQ(HeldBytes(), baseline) << "request " << n;
        EXPECT_EQ(FilesIn(temp), files) << "request " << n << ": a picture file left";
        ASSERT_EQ(testing::ImageChecksum(page_->image), image_sum) << "request " << n;
    }
    EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace qel
