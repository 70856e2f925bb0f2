/*
 * Runs the split path search on small synthetic pages and checks the strips it returns, the target
 * zone and how many zones the context then holds. Each test lays down finished text lines first,
 * because the root zone is built from them, and then searches either the page's own white space or
 * a map of hand-made strips. The context is shared by the cases of one test, so looping tests
 * clear the finished lines before laying out the next case. Several tables put two cases on either
 * side of a limit to pin it exactly.
 */
#include "analysis/split_paths.h"

#include <gtest/gtest.h>

#include <vector>

#include "analysis/white_space.h"
#include "analysis/zone_test_support.h"

namespace qel::testing {
namespace {

class SplitPathsTest : public ZoneTest {
  protected:
    // Rows of text 30 rows high every 40 rows from top while below end, one
    // line per column span given.
    void Rows(int top, int end, std::initializer_list<std::pair<int, int>> spans, int height = 30) {
        // The limit applies to a row's top, so the last row may reach past end: top 100 and end
        // 400 give a last row at 380, covering 380..409.
        for (int y = top; y < end; y += 40) {
            for (const auto& [l, r] : spans) {
                Finished({{l, y, r, y + height - 1}});
            }
        }
    }
    // The root zone of the finished lines, the only zone of the context.
    Zone* RootZone(uint16_t budget = kZoneBudgetFull) {
        Zone* z = nullptr;
        // EXPECT rather than ASSERT, since the ASSERT macros need a function returning void. A
        // failed phase is therefore reported and the helper carries on.
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                  }),
                  kOk);
        ZoneBudgetSet(z, budget);
        // Replaces the whole zone list, so zones cut off in an earlier case are dropped and counts
        // start again at one.
        ctx_->zones = z;
        return z;
    }
    // The paths found from the page's own white space.
    LayoutNode* Paths(Zone* z, int mode, Zone** target) {
        LayoutNode* paths = nullptr;
        EXPECT_EQ(Phase([&] {
                      // The white rectangles go into the context before the map is built, because
                      // the map call is handed only the context and the zone.
                      ctx_->rule_pieces = PageWhiteRectsFind(ctx_, z);
                      paths = SplitPathsFind(ctx_, z, ZoneWhiteMap(ctx_, z), target, mode);
                  }),
                  kOk);
        return paths;
    }
    // Skips the page's white space, so a test decides the exact streams while the text only shapes
    // the zone. The mode is fixed at 0, and an empty strip list passes a null map.
    LayoutNode* PathsFromMap(Zone* z, std::initializer_list<TestRect> strips, Zone** target) {
        LayoutNode* paths = nullptr;
        EXPECT_EQ(Phase([&] {
                      Blob* map = nullptr;
                      for (const TestRect& r : strips) {
                          StripInsert(ctx_, &map, StripNew(ctx_, r.left, r.top, r.right, r.bottom));
                      }
                      paths = SplitPathsFind(ctx_, z, map, target, 0);
                  }),
                  kOk);
        return paths;
    }
    static std::vector<TestRect> PathStrips(const LayoutNode* path) {
        return BlobRects(static_cast<const Blob*>(path->first_child));
    }
    static int PathCount(const LayoutNode* paths) {
        int n = 0;
        for (; paths != nullptr; paths = paths->next) {
            ++n;
        }
        return n;
    }
};

// The last row starts at 460 and ends at 489, so the stream covers all the zone's rows, 100..489.
// That satisfies even mode 1, and no cut is needed.
TEST_F(SplitPathsTest, FullHeightChannelIsTheOnePathInEitherMode) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ctx_->finished_lines = nullptr;
        Rows(100, 500, {{10, 90}, {110, 200}});
        Zone* z = RootZone();
        Zone* target = nullptr;
        LayoutNode* paths = Paths(z, mode, &target);
        ASSERT_EQ(PathCount(paths), 1);
        EXPECT_EQ(PathStrips(paths), (std::vector<TestRect>{{91, 100, 98, 489}}));
        EXPECT_EQ(target, z);
        EXPECT_EQ(ZoneListCount(ctx_), 1);
    }
}

// Two columns over a full-width part: the channel stops short of the bottom.
TEST_F(SplitPathsTest, ShortChannelIsNoPathInModeOneAndCutsTheZoneInModeZero) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        ctx_->finished_lines = nullptr;
        Rows(100, 700, {{10, 90}, {110, 200}});
        Rows(720, 1100, {{10, 200}});
        Zone* z = RootZone();
        Zone* target = nullptr;
        LayoutNode* paths = Paths(z, mode, &target);
        if (mode == 1) {
            EXPECT_EQ(paths, nullptr);
            EXPECT_EQ(ZoneListCount(ctx_), 1);
            continue;
        }
        ASSERT_EQ(PathCount(paths), 1);
        // The strip runs on to 719, the row just above the full-width text at 720, although the
        // zone itself is cut back to its last two-column row, 660..689.
        EXPECT_EQ(PathStrips(paths), (std::vector<TestRect>{{91, 100, 98, 719}}));
        // The original zone object keeps the upper part; the lower part is the new zone, linked
        // after it with a full budget.
        EXPECT_EQ(target, z);
        ASSERT_EQ(ZoneListCount(ctx_), 2);
        EXPECT_EQ(z->bottom, 689);
        EXPECT_EQ(z->next->top, 720);
        EXPECT_EQ(ZoneBudget(z->next), kZoneBudgetFull);
    }
}

TEST_F(SplitPathsTest, FlatRuleAcrossTheChannelRefusesItWhileTheBudgetIsHigh) {
    struct Case {
        uint16_t budget;
        int mode;
        bool path;
    };
    // The limit lies between budgets 3 and 2 and is the same in both modes, so mode 0 does not get
    // round the refusal by completing the stream.
    const Case cases[] = {
        {4, 1, false}, {3, 1, false}, {2, 1, true}, {4, 0, false}, {3, 0, false}, {2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget * 10 + c.mode);
        ctx_->finished_lines = nullptr;
        Rows(100, 500, {{10, 90}, {110, 200}});
        Zone* z = RootZone(c.budget);
        // The rule covers rows 332..334, in the gap between the text rows 300..329 and 340..369,
        // and columns 30..180, so it crosses the channel without touching text.
        Blob* rule = LayoutNew<Blob>(ctx_);
        *rule = Blob{30, 332, 180, 334, nullptr, 0};
        ctx_->horizontal_rules = rule;
        Zone* target = nullptr;
        LayoutNode* paths = Paths(z, c.mode, &target);
        EXPECT_EQ(paths != nullptr, c.path);
        EXPECT_EQ(ZoneListCount(ctx_), 1);
        // The same rule along a dense graphic refuses nothing.
        ctx_->finished_lines = nullptr;
        Rows(100, 500, {{10, 90}, {110, 200}});
        z = RootZone(c.budget);
        rule->flags = 0x0200;
        EXPECT_NE(Paths(z, c.mode, &target), nullptr);
        // The next case builds its zone before setting its own rule, so the old one must be gone
        // by then.
        ctx_->horizontal_rules = nullptr;
    }
}

// A side-bar beside the upper part of a column, text of the full width below:
// cut out along the zone's right edge when its mass is at most two thirds of
// the mass left of the channel (nine main rows 32 high against eight side-bar
// rows: 24 high is exactly two thirds).
TEST_F(SplitPathsTest, SideBarIsCutOutAlongTheRightEdge) {
    struct Case {
        int bar_height;
        bool right_edge;
    };
    // Mass here follows row heights, not areas: 9 * 32 = 288, two thirds of which is 192. Eight
    // bar rows give 8 * 24 = 192, just allowed, and 8 * 25 = 200, too much.
    const Case cases[] = {{24, true}, {25, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar_height);
        ctx_->finished_lines = nullptr;
        Rows(100, 460, {{10, 150}}, 32);
        Rows(100, 420, {{170, 240}}, c.bar_height);
        Rows(460, 820, {{10, 240}});
        Zone* z = RootZone();
        Zone* target = nullptr;
        LayoutNode* path = Paths(z, 0, &target);
        ASSERT_EQ(PathCount(path), 1);
        EXPECT_EQ(target, z);
        std::vector<TestRect> strips = PathStrips(path);
        ASSERT_FALSE(strips.empty());
        EXPECT_EQ(strips.front().left, 151);
        EXPECT_EQ(strips.front().top, 100);
        // With bar height 24 the last bar row covers 380..403, so the strip along the edge must
        // start between 405 and 459, before the full-width rows. Its left, 241, is the first
        // column past the text.
        if (c.right_edge) {
            EXPECT_EQ(ZoneListCount(ctx_), 1);
            EXPECT_EQ(strips.back().left, 241);
            EXPECT_EQ(strips.back().bottom, z->bottom);
            // The path leaves the channel below the last side-bar row.
            EXPECT_GT(strips.back().top, 100 + 7 * 40 + c.bar_height);
            EXPECT_LT(strips.back().top, 460);
        } else {
            // The heavier bar gets the horizontal cut instead: the upper zone ends with the last
            // main row, 420..451, and the path stays in the channel.
            ASSERT_EQ(ZoneListCount(ctx_), 2);
            EXPECT_EQ(strips.back().left, 151);
            EXPECT_EQ(z->bottom, 451);
            EXPECT_EQ(z->next->top, 460);
        }
    }
}

TEST_F(SplitPathsTest, PartialPathMustBeTallerThanY270) {
    struct Case {
        int height;
        bool path;
    };
    const Case cases[] = {{270, false}, {271, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        ctx_->finished_lines = nullptr;
        Rows(100, 500, {{10, 90}, {110, 200}});
        Rows(500, 900, {{10, 200}});
        Zone* z = RootZone();
        Zone* target = nullptr;
        // Bottoms are inclusive, so height 270 ends at row 369 and 271 at row 370. The text is the
        // same in both cases, leaving the strip's height alone to decide.
        LayoutNode* paths = PathsFromMap(z, {{91, 100, 98, 100 + c.height - 1}}, &target);
        EXPECT_EQ(paths != nullptr, c.path);
        EXPECT_EQ(ZoneListCount(ctx_), c.path ? 2 : 1);
    }
}

TEST_F(SplitPathsTest, StreamsTooFarApartToJoinAreChainedIntoAPath) {
    Rows(100, 400, {{10, 75}, {92, 200}});
    Rows(420, 780, {{10, 95}, {112, 200}});
    Zone* z = RootZone();
    Zone* target = nullptr;
    LayoutNode* paths = PathsFromMap(z, {{80, 100, 87, 400}, {100, 395, 107, 800}}, &target);
    ASSERT_EQ(PathCount(paths), 1);
    // The strips share rows 395..400. The join falls in the middle, (395 + 400) / 2 = 397 rounded
    // down, so the upper strip ends at 397 and the lower starts at 398, with no row covered twice.
    EXPECT_EQ(PathStrips(paths), (std::vector<TestRect>{{80, 100, 87, 397}, {100, 398, 107, 800}}));
    EXPECT_EQ(ZoneListCount(ctx_), 1);
    // In mode 1 they are not chained.
    ctx_->finished_lines = nullptr;
    Rows(100, 400, {{10, 75}, {92, 200}});
    Rows(420, 780, {{10, 95}, {112, 200}});
    z = RootZone();
    LayoutNode* none = nullptr;
    // The map is built again because the search consumes it, and by hand because the helper always
    // searches in mode 0.
    ASSERT_EQ(Phase([&] {
                  Blob* map = nullptr;
                  StripInsert(ctx_, &map, StripNew(ctx_, 80, 100, 87, 400));
                  StripInsert(ctx_, &map, StripNew(ctx_, 100, 395, 107, 800));
                  none = SplitPathsFind(ctx_, z, map, &target, 1);
              }),
              kOk);
    EXPECT_EQ(none, nullptr);
}

TEST_F(SplitPathsTest, RuleSeparatesTextTable) {
    struct Case {
        const char* name;
        std::vector<TestRect> lines;
        bool separates;
    };
    // The rule's one box: column 100, rows 100..500.
    const Case cases[] = {
        {"one row with text on both sides", {{10, 200, 90, 229}, {110, 200, 190, 229}}, true},
        {"text only on the left", {{10, 200, 90, 229}, {10, 300, 90, 329}}, false},
        {"right line touching the rule", {{10, 200, 90, 229}, {101, 200, 102, 229}}, false},
        {"blocks left and right", {{10, 200, 90, 229}, {110, 250, 190, 279}}, true},
        {"text below the rule", {{10, 520, 90, 549}, {110, 520, 190, 549}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_->finished_lines = nullptr;
        for (const TestRect& r : c.lines) {
            Finished({r});
        }
        Zone* z = RootZone();
        Blob box{100, 100, 100, 500, nullptr, 0};
        // Both box pointers name the same single box, which is where the function reads the rule's
        // extent.
        LayoutNode rule{100, 100, 100, 500, &box, &box, 0, nullptr, nullptr};
        EXPECT_EQ(RuleSeparatesText(z, &rule), c.separates);
    }
}

TEST_F(SplitPathsTest, EmptyMapGivesNoPathAndLeavesTheTarget) {
    Rows(100, 500, {{10, 200}});
    Zone* z = RootZone();
    Zone* target = nullptr;
    EXPECT_EQ(PathsFromMap(z, {}, &target), nullptr);
    // The target starts as null, so this proves that the search fills it in even when it returns
    // no path.
    EXPECT_EQ(target, z);
    EXPECT_EQ(ZoneListCount(ctx_), 1);
}

}  // namespace
}  // namespace qel::testing
