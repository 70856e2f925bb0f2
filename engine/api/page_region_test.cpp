/*
 * Exercises a page region and its lines against a real heap: insertion order, the line limit, and
 * what destroying a region takes with it. The fixture makes a heap and then a region inside it for
 * each test, and tears them down in reverse. Lines built by the fixture carry a small tag in their
 * rectangle, so a test can read the region's order back as a string of digits.
 */
#include "api/page_region.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "api/page_store_status.h"
#include "foundation/test_memory.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

class PageRegionTest : public testing::MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 16384, kMemHeapMaxGrow, &heap_), kOk);
        ASSERT_EQ(RegionCreate(heap_, &region_), kOk);
    }
    void TearDown() override {
        RegionDestroy(region_);
        MemHeapDestroy(heap_);
        MemoryTest::TearDown();
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion can't be used in a function that
    // returns a value.
    PageLine* NewLine(int16_t tag) {
        PageLine* line = nullptr;
        EXPECT_EQ(LineCreate(heap_, region_->styles, &line), kOk);
        int16_t rect[4] = {tag, 0, 0, 0};
        LineRectSet(line, rect);
        return line;
    }
    // Tags are joined without a separator, so they must be single digits for the result to be
    // unambiguous. Line numbers start at 1.
    std::string Order() const {
        std::string out;
        for (uint16_t n = 1; n <= RegionLineCount(region_); ++n) {
            out += std::to_string(RegionLineGet(region_, n)->rect[0]);
        }
        return out;
    }
    MemHeapId heap_ = 0;
    PageRegion* region_ = nullptr;
};

TEST_F(PageRegionTest, NewRegionAndLineDefaults) {
    EXPECT_EQ(RegionStyleGet(region_), kRegionStyleNew);
    PageLine* line = NewLine(1);
    EXPECT_EQ(LineTextFormatGet(line->text, kLineTextFormatLow), kLineTextFormatLow);
    EXPECT_EQ(LineTextFormatGet(line->text, kLineTextFormatHigh), kLineTextFormatHigh);
    // Starts non-null so that the null found below must have been written by the call.
    const char* text = "x";
    EXPECT_EQ(LineStringGet(line, &text), kOk);
    EXPECT_EQ(text, nullptr) << "a text that never held a character";
    LineDestroy(line);
}

TEST_F(PageRegionTest, InsertPositionsFollowTheCurrentLine) {
    ASSERT_EQ(RegionLineInsert(region_, NewLine(1), kLineAfterCurrent), kOk)
        << "after the current line of an empty region: at the head";
    ASSERT_EQ(RegionLineInsert(region_, NewLine(2), kLineAtEnd), kOk);
    ASSERT_EQ(RegionLineInsert(region_, NewLine(3), kLineAtCurrent), kOk);
    EXPECT_EQ(Order(), "312");
    ASSERT_EQ(RegionLineInsert(region_, NewLine(4), kLineAfterCurrent), kOk);
    EXPECT_EQ(Order(), "3412");
    ASSERT_EQ(RegionLineInsert(region_, NewLine(5), kLineAtHead), kOk);
    // Position 9 is past the five lines present, so the line goes last.
    ASSERT_EQ(RegionLineInsert(region_, NewLine(6), 9), kOk);
    EXPECT_EQ(Order(), "534126");
    EXPECT_EQ(RegionLineGet(region_, 0), nullptr);
    EXPECT_EQ(RegionLineGet(region_, 7), nullptr);
    EXPECT_EQ(RegionLineRemove(region_, 7), kPageLineNotFound);
    ASSERT_EQ(RegionLineRemove(region_, 1), kOk);
    EXPECT_EQ(Order(), "34126");
}

// Run twice: the first fill grows the manager's sub-heap descriptor table,
// which stays grown; the second must give back every byte it took.
TEST_F(PageRegionTest, FourThousandNinetySixLinesFillARegion) {
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kRegionMaxLines; ++i) {
            ASSERT_EQ(RegionLineInsert(region_, NewLine(0), kLineAtEnd), kOk) << i;
        }
        PageLine* extra = NewLine(0);
        EXPECT_EQ(RegionLineInsert(region_, extra, kLineAtEnd), kRegionLinesFull);
        EXPECT_EQ(RegionLineCount(region_), kRegionMaxLines);
        // The full region refused this line, so it still belongs to the test.
        LineDestroy(extra);
        RegionDestroy(region_);
        MemHeapDestroy(heap_);
        if (round == 0) {
            // Measured while neither heap nor region exists, so the fixture's own memory is not
            // counted.
            baseline_ = HeldBytes();
        }
        // Leaves a live heap and region for the next round, and for TearDown after the last.
        ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 16384, kMemHeapMaxGrow, &heap_), kOk);
        ASSERT_EQ(RegionCreate(heap_, &region_), kOk);
    }
}

TEST_F(PageRegionTest, DestroyingAPictureRegionRemovesItsFile) {
    scrivix::testing::TempDir dir;
    std::string picture = dir.file("000001i.~~~");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // region is destroyed.
    std::ofstream(picture) << "bits";
    ASSERT_EQ(RegionPictureNameSet(region_, picture.c_str()), kOk);
    RegionStyleSet(region_, kRegionStylePicture);
    RegionDestroy(region_);
    // Keeps TearDown from destroying the same region again.
    region_ = nullptr;
    EXPECT_FALSE(std::filesystem::exists(picture));
}

TEST_F(PageRegionTest, RegionTreeIsDestroyedWithItsChildren) {
    FixedArray* children = nullptr;
    ASSERT_EQ(FixedArrayCreate(heap_, sizeof(RegionTreeItem), 2, &children), kOk);
    RegionTreeItem leaf{};
    ASSERT_EQ(FixedArrayInsert(children, 0, &leaf), kOk);
    ASSERT_EQ(FixedArrayCreate(heap_, sizeof(RegionTreeItem), 2, &region_->tree), kOk);
    RegionTreeItem parent{};
    parent.kind = kRegionStyleTree;
    // From here the child array is reached through the tree, and the test does not free it
    // separately.
    parent.children = children;
    ASSERT_EQ(FixedArrayInsert(region_->tree, 0, &parent), kOk);
    RegionDestroy(region_);
    region_ = nullptr;
}

}  // namespace
}  // namespace qel
