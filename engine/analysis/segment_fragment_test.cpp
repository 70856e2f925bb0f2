// Text lines under construction on hand-made components: the typical
// height, the baseline model, the chain of fragments, nearest fragments,
// merging of one printed line's fragments, the split of pending components
// between two lines and the row lookups over the open list.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/segment_fragment.h"
#include "analysis/segment_test_support.h"

namespace qel {
namespace {

using Box = testing::TestRect;

// Fixture for tests that build components and fragments by hand on one scan. The tests skip the
// row walk and call the fragment functions directly, so the links, counts and spans which that
// walk would set are filled in here or in the test itself. Components are made through scan_ and
// are not freed by the tests; the mark is released once at the end.
class FragmentTest : public testing::LayoutTest {
  protected:
    void SetUp() override {
        testing::LayoutTest::SetUp();
        // A failed mark leaves SetUp at once, so the part is not started with a null mark, and the
        // test body is skipped.
        ASSERT_EQ(ScratchMark(&jump_, &mark_), kOk);
        // Expected values below rest on this minimum: with nothing else known the typical height
        // is twice it, 20.
        scan_.min_h = 10;
        // The part spans columns 0 to 800 and starts at row 0.
        LineScanPartStart(&scan_, mark_, 0, 800, 0);
    }
    // Undoes SetUp in reverse: the mark goes first, then whatever the base fixture set up.
    void TearDown() override {
        ScratchRelease(mark_);
        testing::LayoutTest::TearDown();
    }
    // Boxes have an exclusive bottom, as closed components do: top 70 and bottom 100 make 30 rows.
    // The spans are not set here; Open adds them for components that stand for open ones.
    RowComponent* Comp(const Box& b) {
        RowComponent* c = RowComponentNew(&scan_);
        c->left = static_cast<int16_t>(b.left);
        c->top = static_cast<int16_t>(b.top);
        c->right = static_cast<int16_t>(b.right);
        c->bottom = static_cast<int16_t>(b.bottom);
        return c;
    }
    // Keeps the order of the boxes by appending through a pointer to the last link. No boxes give
    // a null list, which the height cases use for "nothing listed".
    RowComponent* List(const std::vector<Box>& boxes) {
        RowComponent* head = nullptr;
        RowComponent** tail = &head;
        for (const Box& b : boxes) {
            *tail = Comp(b);
            tail = &(*tail)->next;
        }
        return head;
    }
    // A fragment holding one tall member filled in the way a first line is.
    LineFragment* Filled(const Box& b) {
        // Opening also makes the fragment the current one and the former current its older
        // neighbour, so a test with two lines has to open the upper line first.
        LineFragment* f = LineFragmentOpen(&scan_);
        // The false flag is what ComponentsAssignToLines passes for a first line. NewLineDetect
        // passes true, after marking the wanted components in span_start.
        LineFragmentFill(&scan_, f, Comp(b), false);
        return f;
    }
    // Puts components on the open list (left to right) as the row walk does.
    void Open(const std::vector<Box>& boxes) {
        // Insertion starts right behind the list head and moves along with the new component, so
        // the sentinel stays last. The boxes must be given from left to right, since the row
        // lookups depend on that order.
        RowComponent* prev = scan_.open_head;
        for (const Box& b : boxes) {
            RowComponent* c = Comp(b);
            c->span_start = static_cast<uint16_t>(b.left);
            c->span_end = static_cast<uint16_t>(b.right);
            c->next = prev->next;
            prev->next = c;
            prev = c;
        }
    }
    // Walks to a null link, so a count taken from the open list includes the sentinel.
    static int Count(const RowComponent* c) {
        int n = 0;
        for (; c != nullptr; c = c->next) {
            ++n;
        }
        return n;
    }
    ScratchJump jump_{kSegTooLarge};
    ScratchFrame* mark_ = nullptr;
    LineScan scan_{};
};

// Each row of the table lets one source of the height decide. A fragment with two tall members
// summing to 60 gives 30 whatever is listed; a line sum of 90 over 3 also gives 30; the listed
// heights 30, 8 and 26 give (30 + 26) / 2 = 28, because 8 is under the minimum of 10.
TEST_F(FragmentTest, TypicalHeightFallsBackInOrder) {
    struct Case {
        const char* name;
        int f_sum, f_tall, f_stroke_sum, f_stroke_count;  // f_tall < 0: no fragment
        int line_sum, line_count, part_stroke_sum, part_stroke_count;
        std::vector<int> heights;
        int expected;
        int mean;
    };
    const Case cases[] = {
        {"fragment mean", 60, 2, 0, 0, 0, 0, 0, 0, {50}, 30, 50},
        {"nothing known", 0, -1, 0, 0, 0, 0, 0, 0, {}, 20, 0},
        {"listed mean without line counts", 0, -1, 0, 0, 0, 0, 0, 0, {30, 8, 26}, 28, 28},
        {"line mean once counted", 0, -1, 0, 0, 90, 3, 0, 0, {40, 10}, 30, 40},
        {"run lengths, at least twice the minimum", 0, -1, 0, 0, 0, 0, 40, 10, {}, 20, 0},
        {"long runs divided by 4", 0, -1, 0, 0, 0, 0, 300, 10, {}, 35, 0},
        {"runs over 50 divided by 2", 0, -1, 0, 0, 0, 0, 150, 10, {}, 34, 0},
        {"fragment run lengths", 0, 0, 50, 5, 0, 0, 0, 0, {12}, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scan is shared by the cases, so all four line and run totals are set anew to keep
        // one case from leaking into the next.
        scan_.height_sum = c.line_sum;
        scan_.height_count = c.line_count;
        scan_.stroke_sum = static_cast<uint32_t>(c.part_stroke_sum);
        scan_.stroke_count = c.part_stroke_count;
        LineFragment f{};
        f.height_sum = c.f_sum;
        // The value -1 merely tells the call below to pass no fragment and must not end up as a
        // count.
        f.tall_count = std::max(c.f_tall, 0);
        f.stroke_sum = static_cast<uint32_t>(c.f_stroke_sum);
        f.stroke_count = c.f_stroke_count;
        std::vector<Box> boxes;
        for (int h : c.heights) {
            // Fixing the bottom at 100 and moving the top gives the box exactly h rows.
            boxes.push_back({0, 100 - h, 10, 100});
        }
        // Starts at a value no case expects, so a call that leaves the mean unwritten fails even
        // where the expected mean is 0.
        int32_t mean = -1;
        EXPECT_EQ(TypicalComponentHeightGet(&scan_, c.f_tall < 0 ? nullptr : &f, List(boxes), &mean),
                  c.expected);
        EXPECT_EQ(mean, c.mean);
    }
}

TEST_F(FragmentTest, HeightsAccumulateCountsOnlyTheTallerOnes) {
    // h = 30 / 2: 30 adds two thirds, 12 is too low, 50 adds two thirds.
    ComponentHeightsAccumulate(&scan_, List({{0, 70, 10, 100}, {20, 88, 30, 100}, {40, 50, 50, 100}}));
    EXPECT_EQ(scan_.height_count, 2);
    // Two thirds are taken in whole numbers: 30 gives 20, and 50 gives 33 with the remainder
    // dropped.
    EXPECT_EQ(scan_.height_sum, 20 + 33);
}

TEST_F(FragmentTest, SmallComponentsLeaveLeftToRight) {
    // Closed components arrive right to left.
    RowComponent* kept =
        SmallComponentsSplit(&scan_, List({{300, 70, 320, 100}, {200, 95, 205, 100}, {100, 70, 120, 100}}));
    // The two 30-row components come back reversed, from left to right, which is the order
    // fragment lists are walked in. The 5-row one moves to the scan's small list.
    ASSERT_EQ(Count(kept), 2);
    EXPECT_EQ(kept->left, 100);
    EXPECT_EQ(kept->next->left, 300);
    ASSERT_EQ(Count(scan_.small_first), 1);
    EXPECT_EQ(scan_.small_first->left, 200);
}

TEST_F(FragmentTest, FirstTallMemberMakesAFlatBaseline) {
    LineFragment* f = LineFragmentOpen(&scan_);
    LineAddComponents(&scan_, f, Comp({100, 70, 120, 100}));
    // One component gives no evidence of a slope, so both ends of the baseline take its bottom
    // row, 100, while the columns of the ends take its left and right edges.
    EXPECT_EQ(f->tall_count, 1);
    EXPECT_EQ(f->y0, 100);
    EXPECT_EQ(f->y1, 100);
    EXPECT_EQ(f->x0, 100);
    EXPECT_EQ(f->x1, 120);
    EXPECT_EQ(f->least_left, 100);
    EXPECT_EQ(f->greatest_right, 120);
}

TEST_F(FragmentTest, OnTheLineMeansStrictlyWithinAQuarterHeight) {
    // t = 30, q = 7.
    struct Case {
        int bottom;
        int on;
        int off;
        int right_row;  // the right end follows a component on the line
    };
    // The first member has its bottom at row 100. A bottom at 107 or 93 is 7 rows away and counts
    // as off the line; 106 or 94 is 6 away and counts as on it. Both sides of each limit are
    // tried.
    const Case cases[] = {{107, 1, 1, 100}, {106, 2, 0, 106}, {93, 1, 1, 100}, {94, 2, 0, 94}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bottom);
        LineFragment* f = Filled({100, 70, 120, 100});
        // The top moves along with the bottom, so the height stays 30 and the limit of 7 does not
        // change between cases.
        LineAddComponents(&scan_, f, Comp({130, c.bottom - 30, 150, c.bottom}));
        EXPECT_EQ(f->on_count, c.on);
        EXPECT_EQ(f->off_count, c.off);
        EXPECT_EQ(f->y1, c.right_row);
        EXPECT_EQ(f->y0, 100);
        // Drops the chain so the next case starts without an older fragment.
        scan_.current = nullptr;
    }
}

TEST_F(FragmentTest, AWideComponentOnTheLineFlattensAndRaisesTheTallCount) {
    LineFragment* f = Filled({100, 70, 120, 100});
    ASSERT_EQ(f->on_count, 1);
    LineAddComponents(&scan_, f, Comp({130, 72, 230, 102}));  // 100 wide: weight 3
    // The wide component counts three times: 1 + 3 members on the line, and a height sum of 30 + 3
    // * 30 = 120. The mean height therefore stays 120 / 4 = 30.
    EXPECT_EQ(f->on_count, 4);
    EXPECT_EQ(f->tall_count, 4);
    EXPECT_EQ(f->height_sum, 120);
    // Both ends move to row 102, the bottom of the wide component, which outweighs the single
    // narrow one before it.
    EXPECT_EQ(f->y0, 102);
    EXPECT_EQ(f->y1, 102);
}

TEST_F(FragmentTest, VeryBigComponentsNeverMoveAnEnd) {
    LineFragment* f = Filled({100, 70, 120, 100});
    // Its bottom is just one row off the baseline, so the height alone must keep it from moving
    // the right end.
    LineAddComponents(&scan_, f, Comp({300, 40, 320, 101}));  // 61 rows: very big
    EXPECT_EQ(f->x1, 120);
    EXPECT_EQ(f->y1, 100);
    // t is now (30 + 61) / 2 = 45: a 40-row component is ordinary.
    LineAddComponents(&scan_, f, Comp({40, 62, 60, 102}));
    // The left end moves to the centre of the new component, (40 + 60) / 2 = 50, and not to its
    // left edge.
    EXPECT_EQ(f->x0, 50);
    EXPECT_EQ(f->y0, 102);
}

TEST_F(FragmentTest, SmallMembersBeforeAnyTallOneSetTheBaseline) {
    LineFragment* f = LineFragmentOpen(&scan_);
    // The fragment has no tall member to measure by, so the line totals have to supply the typical
    // height: 90 / 3 = 30.
    scan_.height_sum = 90;
    scan_.height_count = 3;  // t = 30: 18 rows is small
    LineAddComponents(&scan_, f, Comp({100, 82, 110, 100}));
    EXPECT_EQ(f->tall_count, 0);
    EXPECT_EQ(f->small_count, 1);
    EXPECT_EQ(f->y0, 100);
    EXPECT_EQ(f->x1, 110);
}

TEST_F(FragmentTest, ChainStaysOrderedByBottomRow) {
    // The order of insertion covers the different places in the chain: 50 enters an empty chain,
    // 150 goes in front, 100 between two, 20 at the far end and 120 between two again.
    for (int y1 : {50, 150, 100, 20, 120}) {
        RowComponent* c = Comp({10, y1 - 5, 20, y1});
        LineFragmentChainInsert(&scan_, LineFragmentCreate(&scan_, c));
    }
    std::vector<int> rows;
    // The current fragment has no newer neighbour, so the walk starts by expecting a null link
    // there. The current fragment is the one lowest on the page.
    LineFragment* newer = nullptr;
    for (LineFragment* f = scan_.current; f != nullptr; f = f->older) {
        rows.push_back(f->y1);
        EXPECT_EQ(f->next, newer) << "newer links match the older ones";
        newer = f;
    }
    EXPECT_EQ(rows, (std::vector<int>{150, 120, 100, 50, 20}));
}

TEST_F(FragmentTest, CreatedFragmentHoldsItsComponent) {
    LineFragment* f = LineFragmentCreate(&scan_, Comp({40, 90, 46, 96}));
    EXPECT_EQ(f->tall_count, 1);
    EXPECT_EQ(f->on_count, 1);
    EXPECT_EQ(f->height_sum, 6);
    // The ends are kept apart even for a 6-column component: x1 is 56, beyond its right edge at
    // 46.
    EXPECT_EQ(f->x0, 40);
    EXPECT_EQ(f->x1, 56);
    // At this stage y0 holds the top and y1 the bottom of the component, not two ends of a
    // baseline. SmallComponentsPlace widens that range and flattens it to y1 before the fragment
    // is emitted.
    EXPECT_EQ(f->y0, 90);
    EXPECT_EQ(f->y1, 96);
}

TEST_F(FragmentTest, NearestByGapWithinTenRows) {
    LineFragmentChainInsert(&scan_, LineFragmentCreate(&scan_, Comp({10, 40, 20, 50})));
    LineFragmentChainInsert(&scan_, LineFragmentCreate(&scan_, Comp({10, 90, 20, 100})));
    struct Case {
        int top;
        int bottom;
        int expected_y1;  // 0: none
    };
    // The fragments cover rows 40 to 50 and 90 to 100. A top at 60 leaves a gap of 10 and is still
    // taken, 61 leaves 11 and is not. Rows 80 to 84 are 6 above the lower fragment, and rows 45 to
    // 48 lie inside the upper one.
    const Case cases[] = {{52, 56, 50}, {60, 64, 50}, {61, 65, 0}, {80, 84, 100}, {45, 48, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        LineFragment* f = LineFragmentNearestByGap(scan_.current, Comp({30, c.top, 34, c.bottom}));
        EXPECT_EQ(f != nullptr ? f->y1 : 0, c.expected_y1);
    }
}

TEST_F(FragmentTest, NearestFragmentOfASmallComponent) {
    LineFragment* upper = Filled({100, 70, 300, 100});
    LineFragment* lower = LineFragmentOpen(&scan_);
    LineFragmentFill(&scan_, lower, Comp({100, 130, 300, 160}), false);
    struct Case {
        Box box;
        LineFragment* expected;
    };
    // The baselines are at rows 100 and 160. Both lines span the same columns, so the rows alone
    // decide between them.
    const Case cases[] = {
        {{150, 96, 154, 100}, upper},  // a full stop on the upper line
        {{150, 156, 154, 160}, lower},
        {{150, 70, 154, 74}, upper},     // a dot above the upper line's letters
        {{150, 400, 154, 404}, nullptr},  // far from both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.top);
        EXPECT_EQ(LineFragmentNearest(&scan_, Comp(c.box)), c.expected);
    }
}

TEST_F(FragmentTest, OnePrintedLineMergesTwoLinesDoNot) {
    struct Case {
        const char* name;
        Box a;
        Box b;
        bool merged;
    };
    // In the first case the baselines differ by one row and the columns overlap from 150 to 200.
    // The second case keeps the overlap but lies 60 rows lower; the third keeps the rows but
    // leaves 200 empty columns between the pieces.
    const Case cases[] = {
        {"same baseline", {100, 70, 200, 100}, {150, 71, 260, 101}, true},
        {"next line", {100, 70, 200, 100}, {150, 130, 260, 160}, false},
        {"apart", {100, 70, 200, 100}, {400, 70, 500, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts an empty chain, so that a is b's direct older neighbour and the merge has no
        // other fragment to consider.
        scan_.current = nullptr;
        LineFragment* a = Filled(c.a);
        LineFragment* b = LineFragmentOpen(&scan_);
        LineFragmentFill(&scan_, b, Comp(c.b), false);
        EXPECT_EQ(LineFragmentsMerge(&scan_), c.merged);
        if (c.merged) {
            // The older fragment survives a merge: it becomes current, loses its link to the newer
            // one and holds both members.
            EXPECT_EQ(scan_.current, a);
            EXPECT_EQ(a->next, nullptr);
            EXPECT_EQ(Count(a->tall), 2);
        } else {
            EXPECT_EQ(scan_.current, b);
            EXPECT_EQ(b->older, a);
        }
    }
}

TEST_F(FragmentTest, PendingComponentsSplitBetweenTwoLines) {
    // With one fragment everything goes to it.
    LineFragment* only = Filled({100, 70, 300, 100});
    // One component lies far below the baseline at row 100 and the other far above it; with no
    // second line to choose from, both still join.
    scan_.pending = List({{120, 200, 140, 230}, {150, 10, 170, 40}});
    // The count is kept apart from the list, so a test that sets one by hand must set the other.
    scan_.pending_count = 2;
    PendingSplitBetweenLines(&scan_);
    EXPECT_EQ(scan_.pending, nullptr);
    EXPECT_EQ(Count(only->tall), 3);

    scan_.current = nullptr;
    LineFragment* g = Filled({100, 70, 300, 100});
    LineFragment* f = LineFragmentOpen(&scan_);
    LineFragmentFill(&scan_, f, Comp({100, 130, 300, 160}), false);
    struct Case {
        Box box;
        LineFragment* expected;
    };
    // Here g has its baseline at row 100 and f at row 160. The last box starts above row 100 but
    // has 40 of its 50 rows below it.
    const Case cases[] = {
        {{120, 75, 140, 95}, g},    // ends above the older baseline
        {{120, 105, 140, 150}, f},  // starts below it
        {{120, 90, 140, 140}, f},   // reaches well into the newer line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.top);
        // The fragments keep what earlier cases added, so the test compares growth. It sums both
        // lists because the choice of line matters here, not whether the component counts as
        // small.
        int before_g = Count(g->tall) + Count(g->small);
        int before_f = Count(f->tall) + Count(f->small);
        scan_.pending = Comp(c.box);
        scan_.pending_count = 1;
        PendingSplitBetweenLines(&scan_);
        EXPECT_EQ(Count(g->tall) + Count(g->small) - before_g, c.expected == g ? 1 : 0);
        EXPECT_EQ(Count(f->tall) + Count(f->small) - before_f, c.expected == f ? 1 : 0);
    }
}

TEST_F(FragmentTest, SmallComponentsTakenByTheirLine) {
    LineFragment* f = Filled({100, 70, 300, 100});
    *scan_.small_tail = Comp({150, 96, 154, 100});  // a full stop on the line
    // The tail must point at the last link after an append, or the next append would overwrite
    // this component.
    scan_.small_tail = &(*scan_.small_tail)->next;
    *scan_.small_tail = Comp({150, 130, 154, 134});  // below the line
    scan_.small_tail = &(*scan_.small_tail)->next;
    // Taking a component out of the middle or the end of the list has to leave small_tail on the
    // last remaining link; the append below checks this.
    LineFragmentTakeSmall(&scan_, f);
    EXPECT_EQ(Count(f->tall), 2);
    ASSERT_EQ(Count(scan_.small_first), 1);
    EXPECT_EQ(scan_.small_first->top, 130);
    // The tail still ends the list.
    *scan_.small_tail = Comp({400, 130, 404, 134});
    EXPECT_EQ(Count(scan_.small_first), 2);
}

TEST_F(FragmentTest, ReopenedMembersComeBack) {
    LineFragment* f = Filled({100, 70, 300, 100});
    Open({{50, 90, 60, 99}, {400, 90, 410, 99}});
    // The steps below do by hand what LineFragmentReopen does: they take the member off the
    // fragment, count its last row as inclusive and link it into the open list in order of left
    // edges.
    RowComponent* member = f->tall;
    f->tall = nullptr;
    member->bottom = 99;
    member->next = scan_.open_head->next->next;  // between the two open ones
    scan_.open_head->next->next = member;
    ReopenedMembersCollect(&scan_);
    EXPECT_EQ(f->tall, member);
    // Collecting turns the inclusive last row 99 back into the exclusive bottom 100.
    EXPECT_EQ(member->bottom, 100);
    EXPECT_EQ(Count(scan_.open_head->next), 3) << "the two open components and the sentinel";
}

TEST_F(FragmentTest, RowLookupsOverTheOpenList) {
    Open({{10, 50, 20, 79}, {40, 52, 50, 79}, {70, 60, 80, 79}, {100, 51, 110, 79}});
    // The tops to the left of u are 50 and 52, the one to its right is 51, so a result tells which
    // side and which component was found.
    const RowComponent* u = scan_.open_head->next->next->next;  // the one at 70
    // Tops projected straight (flat slope): 50 and 52 left of u, 51 right.
    EXPECT_EQ(SlopedTopFindLeft(&scan_, u, 53, 20, kNoRow), 52);
    EXPECT_EQ(SlopedTopFindRight(&scan_, u, 53, 20, kNoRow), 51);
    // With the expected row at 70, the tops on the left are 18 and 20 rows away and are not
    // accepted.
    EXPECT_EQ(SlopedTopFindLeft(&scan_, u, 70, 20, kNoRow), kNoRow);
    const RowComponent* last = u->next;
    EXPECT_EQ(SlopedTopFindRight(&scan_, last, 51, 20, kNoRow), kNoRow)
        << "nothing open right of the last component";
    // The search allows 5 rows around row 56: 52 is 4 away and fits, while 50 is 6 away.
    EXPECT_EQ(OpenTopFindLeft(&scan_, u, 56, 5, 0), 52);
    EXPECT_EQ(OpenTopFindLeft(&scan_, u, 56, 5, 51), 52);
    EXPECT_EQ(OpenTopFindRight(&scan_, u, 56, 5, 0), 51);
    // The last argument is the least row allowed. The top at 51 is near enough to 56 but lies
    // above row 52, so nothing is found.
    EXPECT_EQ(OpenTopFindRight(&scan_, u, 56, 5, 52), kNoRow);
    // Rows scanned: 80. Heights so far 30, 28, 20, 29: all at least 10.
    EXPECT_EQ(OpenComponentsTypicalTop(&scan_, 20), 80 - 26);
}

}  // namespace
}  // namespace qel
