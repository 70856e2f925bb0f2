// Layout inside caller regions on hand-made lines: a region drawn round a
// located zone takes the zone whole, blobs half inside a region are copied
// clipped or moved by their width, a line straddling a region's edge is cut,
// an empty region gets no zone, locating inside regions scans only them, and
// a blob clipped through the skew map stays inside the blob it was cut from.
#include "analysis/caller_regions.h"

#include <gtest/gtest.h>

#include "analysis/zone_test_support.h"

namespace qel {
namespace {

class CallerRegionsTest : public testing::ZoneTest {
  protected:
    // A located zone made from the finished lines.
    Zone* LocatedZone() {
        Zone* z = nullptr;
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                      ZoneListInsertAfter(ctx_, nullptr, z);
                  }),
                  kOk);
        return z;
    }
    static RegionZoneEntry Entry(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t flags = 0) {
        return RegionZoneEntry{flags, l, t, r, b, nullptr, 0};
    }
    SkewMap off_{};
};

TEST_F(CallerRegionsTest, RegionRoundALocatedZoneTakesItWhole) {
    Finished({{10, 100, 14, 120}, {17, 100, 30, 120}});
    Finished({{10, 130, 30, 150}});
    Zone* located = LocatedZone();
    ASSERT_NE(located, nullptr);
    // Pixels: left 80 -> column 10, right 248 -> column 30, rows 99..151.
    RegionZoneEntry e = Entry(80, 99, 248, 152);
    RegionBuild build{ctx_, &off_};
    Zone* zones = nullptr;
    ASSERT_EQ(Phase([&] { zones = RegionZonesBuild(&build, &e, 1); }), kOk);
    ASSERT_EQ(zones, located);
    EXPECT_EQ(zones->next, nullptr);
    EXPECT_EQ(zones->left, 10) << "x stays in byte columns";
    EXPECT_EQ(zones->right, 30);
    EXPECT_EQ(zones->state & kZoneCallerA, 0);
}

TEST_F(CallerRegionsTest, LineAcrossTheRegionEdgeIsCut) {
    Finished({{10, 100, 14, 120}, {40, 100, 44, 120}});
    LocatedZone();
    // Region over columns 36..50 (pixels 288..408), rows 90..130.
    RegionZoneEntry e = Entry(288, 90, 408, 131);
    RegionBuild build{ctx_, &off_};
    Zone* zones = nullptr;
    ASSERT_EQ(Phase([&] { zones = RegionZonesBuild(&build, &e, 1); }), kOk);
    ASSERT_NE(zones, nullptr);
    EXPECT_NE(zones->state & kZoneCallerA, 0);
    EXPECT_EQ(zones->left, 288) << "a caller zone holds its x in pixels";
    EXPECT_EQ(zones->right, 408);
    ASSERT_EQ(ZoneBlockCount(zones), 1);
    const LayoutNode* line = BlockFirstLine(zones->blocks);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->left, 40);
    EXPECT_EQ(line->right, 44);
    EXPECT_EQ(NodeListCount(LineFirstWord(line)), 1);
}

TEST_F(CallerRegionsTest, EmptyRegionGetsNoZone) {
    Finished({{10, 100, 14, 120}});
    LocatedZone();
    RegionZoneEntry e = Entry(800, 1000, 1600, 1400);
    RegionBuild build{ctx_, &off_};
    Zone* zones = nullptr;
    ASSERT_EQ(Phase([&] { zones = RegionZonesBuild(&build, &e, 1); }), kOk);
    EXPECT_EQ(zones, nullptr);
    EXPECT_NE(e.flags & kRegionFromGraphics, 0) << "nothing located: graphics were tried";
}

// With the map on, a blob half inside is copied clipped when it is more than
// two byte columns wide and moved whole when narrower.
TEST_F(CallerRegionsTest, HalfInsideBlobsAreCopiedOrMovedByWidth) {
    const int16_t values[5] = {1, 0, 0, 0, 3300};
    SkewMap map = SkewMapFromValues(values, 1);
    RegionBuild build{ctx_, &map};
    RegionEntry e{13, 0, 30, 40, nullptr, nullptr, nullptr};
    // Both blobs have 55 % of their (mapped) area inside the region.
    for (int width : {4, 2}) {
        LayoutNode* line = Line({{width == 4 ? 10 : 11, 0, width == 4 ? 14 : 13, 10}});
        LayoutNode* word = LineFirstWord(line);
        Blob* blob = WordFirstBlob(word);
        ASSERT_EQ(blob->right - blob->left, width);
        LayoutNode* part = nullptr;
        ASSERT_EQ(Phase([&] { part = WordRegionSplit(&build, word, &e); }), kOk);
        ASSERT_NE(part->first_child, nullptr) << width;
        const Blob* inside = WordFirstBlob(part);
        if (width > 2) {
            EXPECT_NE(inside, blob) << "copied";
            EXPECT_EQ(WordFirstBlob(word), blob) << "the blob stays";
            EXPECT_EQ(inside->left, 13);
            EXPECT_EQ(inside->right, blob->right);
        } else {
            EXPECT_EQ(inside, blob) << "moved whole";
            EXPECT_EQ(word->first_child, nullptr);
        }
    }
}

// The corrected corners of a clip through a skewed map may fall beside the
// blob (near the image edge they fell past it): the clipped copy must stay
// inside the original blob, whatever region cuts it.
TEST(BlobClipMappedTest, ClippedCopyStaysInsideTheBlob) {
    const int16_t values[5] = {40, 0, 0, 0, 600};
    SkewMap maps[2] = {SkewMap{}, SkewMapFromValues(values, 1)};
    const SkewRect owns[] = {{60, 200, 63, 230}, {0, 10, 1, 12}, {30, 300, 30, 300}};
    int checked = 0;
    for (const SkewMap& map : maps) {
        for (const SkewRect& own : owns) {
            SkewRect m = SkewRectRestore(&map, own);
            for (int32_t dx = -6; dx <= 6; dx += 2) {
                for (int32_t dy = -40; dy <= 40; dy += 8) {
                    RegionEntry e{static_cast<int16_t>(m.left + dx),
                                  static_cast<int16_t>(m.top + dy),
                                  static_cast<int16_t>(m.right + dx + 2),
                                  static_cast<int16_t>(m.bottom + dy + 20),
                                  nullptr,
                                  nullptr,
                                  nullptr};
                    Blob copy{};
                    copy.left = static_cast<int16_t>(own.left);
                    copy.top = static_cast<int16_t>(own.top);
                    copy.right = static_cast<int16_t>(own.right);
                    copy.bottom = static_cast<int16_t>(own.bottom);
                    BlobClipMapped(&map, &copy, &e, m);
                    EXPECT_GE(copy.left, own.left) << dx << " " << dy;
                    EXPECT_LE(copy.right, own.right) << dx << " " << dy;
                    EXPECT_GE(copy.top, own.top) << dx << " " << dy;
                    EXPECT_LE(copy.bottom, own.bottom) << dx << " " << dy;
                    EXPECT_LE(copy.left, copy.right);
                    EXPECT_LE(copy.top, copy.bottom);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace qel
