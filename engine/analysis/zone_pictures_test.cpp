// Picture-region zones and the edge-noise drop.
#include "analysis/zone_pictures.h"

#include <gtest/gtest.h>

#include "analysis/zone_merge_test_support.h"
#include "analysis/zone_prepare.h"

namespace qel::testing {
namespace {

class ZonePicturesTest : public ZoneMergeTest {
  protected:
    PictureRegion* AddRegion(const TestRect& r, const std::vector<LineWords>& lines) {
        PictureRegion* region = LayoutNew<PictureRegion>(ctx_);
        region->left = static_cast<int16_t>(r.left);
        region->top = static_cast<int16_t>(r.top);
        region->right = static_cast<int16_t>(r.right);
        region->bottom = static_cast<int16_t>(r.bottom);
        for (const LineWords& words : lines) {
            ListAppend(&region->lines, LineOf(words));
        }
        ListAppend(&ctx_->picture_regions, region);
        return region;
    }
};

TEST_F(ZonePicturesTest, RegionInMidZoneSplitsItIntoFive) {
    // Row above, a row with text left and right of the region, row below.
    AddRegion({50, 200, 150, 240}, {{{60, 205, 80, 215}}, {{60, 225, 90, 235}}});
    AddRegion({10, 2000, 100, 2040}, {});  // no lines of its own: no placeholder
    for (const LineWords& l : std::vector<LineWords>{{{10, 100, 100, 130}},
                                                     {{10, 200, 40, 240}},
                                                     {{160, 200, 200, 240}},
                                                     {{10, 300, 200, 330}}}) {
        ListAppend(&ctx_->finished_lines, LineOf(l));
    }
    ASSERT_EQ(Phase([&] {
                  PictureRegionLinesAdd(ctx_);
                  Zone* z = ZoneNew(ctx_);
                  ZoneBlocksBuild(ctx_, z);
                  ctx_->zones = z;
                  ASSERT_EQ(ZoneBlockCount(z), 3);  // the placeholder joined the middle row
                  PictureRegionZonesSplit(ctx_);
              }),
              kOk);
    EXPECT_EQ(ZoneRects(), (std::vector<TestRect>{{10, 100, 100, 130},
                                                  {10, 200, 40, 240},
                                                  {60, 205, 90, 235},
                                                  {160, 200, 200, 240},
                                                  {10, 300, 200, 330}}));
    std::vector<uint16_t> states;
    for (const Zone* z = ctx_->zones; z != nullptr; z = z->next) {
        states.push_back(z->state);
    }
    EXPECT_EQ(states, (std::vector<uint16_t>{0, 0, kZonePictureRegion, 0, 0}));
    const Zone* region_zone = ctx_->zones->next->next;
    EXPECT_EQ(BlockRects(region_zone),
              (std::vector<TestRect>{{60, 205, 80, 215}, {60, 225, 90, 235}}));
    EXPECT_EQ(ctx_->finished_lines, nullptr);
}

TEST_F(ZonePicturesTest, RegionAtZoneTopKeepsTheRestTogether) {
    AddRegion({10, 100, 200, 140}, {{{20, 110, 60, 130}}});
    for (const LineWords& l :
         std::vector<LineWords>{{{10, 300, 200, 330}}, {{10, 400, 200, 430}}}) {
        ListAppend(&ctx_->finished_lines, LineOf(l));
    }
    ASSERT_EQ(Phase([&] {
                  PictureRegionLinesAdd(ctx_);
                  Zone* z = ZoneNew(ctx_);
                  ZoneBlocksBuild(ctx_, z);
                  ctx_->zones = z;
                  PictureRegionZonesSplit(ctx_);
              }),
              kOk);
    EXPECT_EQ(ZoneRects(), (std::vector<TestRect>{{20, 110, 60, 130}, {10, 300, 200, 430}}));
    EXPECT_EQ(ctx_->zones->state, kZonePictureRegion);
    EXPECT_EQ(ZoneBlockCount(ctx_->zones->next), 2);
}

TEST_F(ZonePicturesTest, StrokesAndBoxesMarkWordsAndBoxedLinesAreFlagged) {
    // Single-column page: the zone beside the region is marked. A stroke at
    // columns 50-51 and a solid box just above the second row.
    Zone* z = AddZone({{{10, 100, 40, 130}, {60, 100, 80, 130}, {90, 100, 110, 130}},
                       {{10, 200, 40, 230}, {60, 200, 80, 230}},
                       {{10, 300, 40, 330}}});
    PictureRegion* r = AddRegion({5, 90, 120, 340}, {});
    LayoutNode* stroke = NodeFromRect(ctx_, 50, 95, 51, 240);
    r->strokes = stroke;
    r->boxes = BlobOf({5, 180, 120, 185});
    ASSERT_EQ(Phase([&] { PictureRegionZonesMark(ctx_); }), kOk);
    EXPECT_EQ(z->state, kZonePictureRegion);
    std::vector<std::vector<uint16_t>> flags;
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        std::vector<uint16_t> row;
        for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
            for (const LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
                row.push_back(w->flags);
            }
        }
        flags.push_back(row);
    }
    // The stroke covers the first two rows; the box marks the second row only.
    EXPECT_EQ(
        flags,
        (std::vector<std::vector<uint16_t>>{
            {0, kWordAfterStroke, 0}, {kWordBelowBox, kWordAfterStroke | kWordBelowBox}, {0}}));
    ASSERT_EQ(Phase([&] {
                  BlockLinesMergeAll(ctx_);
                  ZoneBoxedLinesMark(ctx_);
              }),
              kOk);
    std::vector<uint16_t> boxed;
    for (const LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
        boxed.push_back(l->flags & kLineBoxed);
    }
    EXPECT_EQ(boxed, (std::vector<uint16_t>{0, kLineBoxed, 0}));
}

TEST_F(ZonePicturesTest, SmallZonesAreDroppedOnlyAtTheEdge) {
    // Page of 320 x 3300 at 300 dpi: zones narrower than 10 columns or lower
    // than 15 rows are noise when within 5 columns or 40 rows of an edge.
    struct Case {
        TestRect r;
        bool dropped;
    };
    const Case cases[] = {
        {{0, 1000, 8, 1100}, true},       // 9 wide touching the left edge
        {{150, 1000, 158, 1100}, false},  // the same in mid-page
        {{0, 1000, 9, 1100}, false},      // 10 wide stays
        {{5, 1000, 13, 1100}, true},      // within 5 of the left edge
        {{6, 1000, 14, 1100}, false},     // 6 columns in
        {{311, 1000, 319, 1100}, true},   // right edge
        {{150, 40, 158, 100}, true},      // within 40 rows of the top
        {{150, 41, 158, 100}, false},     // just below that
        {{150, 3250, 158, 3299}, true},   // bottom
        {{150, 3000, 250, 3013}, false},  // low (14 rows) but mid-page
        {{150, 3255, 250, 3268}, true},   // low and near the bottom
        {{0, 0, 100, 13}, true},          // wide but 14 rows, at the corner
        {{0, 0, 100, 14}, false},         // 15 rows: big enough anywhere
    };
    for (const Case& c : cases) {
        Zone* z = ZoneNew(ctx_);
        z->left = static_cast<int16_t>(c.r.left);
        z->top = static_cast<int16_t>(c.r.top);
        z->right = static_cast<int16_t>(c.r.right);
        z->bottom = static_cast<int16_t>(c.r.bottom);
        ListAppend(&ctx_->zones, z);
    }
    ZonesDropNoise(ctx_);
    std::vector<TestRect> kept;
    for (const Case& c : cases) {
        if (!c.dropped) {
            kept.push_back(c.r);
        }
    }
    EXPECT_EQ(ZoneRects(), kept);
}

}  // namespace
}  // namespace qel::testing
