// Recognition preparing: blocks to lines, overlapping lines, interlocking
// words and a drop cap with its small word.
#include "analysis/zone_prepare.h"

#include <gtest/gtest.h>

#include "analysis/zone_merge_test_support.h"

namespace qel::testing {
namespace {

using ZonePrepareTest = ZoneMergeTest;

std::vector<TestRect> WordRects(const LayoutNode* line) {
    std::vector<TestRect> out;
    for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        out.push_back({w->left, w->top, w->right, w->bottom});
    }
    return out;
}

TEST_F(ZonePrepareTest, EachBlockBecomesOneLineInBlockOrder) {
    // Upper row in three pieces (the middle one a picture line), lower row one.
    Zone* z = AddZone({{{10, 100, 30, 130}, {34, 100, 40, 130}},
                       {{60, 100, 80, 130}},
                       {{100, 102, 120, 131}},
                       {{10, 200, 120, 230}}});
    ASSERT_EQ(ZoneBlockCount(z), 2);
    BlockFirstLine(z->blocks)->next->flags |= kNodePictureLine;
    ASSERT_EQ(Phase([&] { BlockLinesMergeAll(ctx_); }), kOk);
    LayoutNode* first = z->blocks;
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_EQ(first->next->link, first);
    EXPECT_EQ(first->link, nullptr);
    EXPECT_EQ((TestRect{first->left, first->top, first->right, first->bottom}),
              (TestRect{10, 100, 120, 131}));
    EXPECT_EQ(
        WordRects(first),
        (std::vector<TestRect>{
            {10, 100, 30, 130}, {34, 100, 40, 130}, {60, 100, 80, 130}, {100, 102, 120, 131}}));
    EXPECT_EQ(LineLastWord(first)->left, 100);
    EXPECT_NE(first->flags & kNodePictureLine, 0);
    EXPECT_EQ(first->next->flags & kNodePictureLine, 0);
}

TEST_F(ZonePrepareTest, LinesOverlapMuchTable) {
    struct Case {
        TestRect a, b;
        bool much;
    };
    const Case cases[] = {
        {{10, 100, 50, 139}, {60, 110, 90, 139}, true},   // 30 of 30 rows
        {{10, 100, 50, 139}, {60, 118, 90, 147}, false},  // 22 of 30 rows, apart
        {{10, 100, 50, 139}, {20, 120, 45, 149}, true},   // 20 rows, 26 of 26 columns
        {{10, 100, 50, 139}, {20, 131, 45, 160}, false},  // 9 rows: under a third
        {{10, 100, 50, 139}, {40, 120, 80, 149}, false},  // 11 of 41 columns
    };
    for (const Case& c : cases) {
        LayoutNode* a = NodeFromRect(ctx_, c.a.left, c.a.top, c.a.right, c.a.bottom);
        LayoutNode* b = NodeFromRect(ctx_, c.b.left, c.b.top, c.b.right, c.b.bottom);
        EXPECT_EQ(LinesOverlapMuch(a, b), c.much) << c.b.left << "," << c.b.top;
        EXPECT_EQ(LinesOverlapMuch(b, a), c.much);
    }
}

TEST_F(ZonePrepareTest, OverlappingLinesMergeUntilNothingChanges) {
    // The lines of a prepared zone: three that overlap each other much, then
    // a clear one.
    Zone* z = ZoneNew(ctx_);
    ctx_->zones = z;
    LayoutNode* a = LineOf({{10, 100, 60, 129}});
    LayoutNode* b = LineOf({{20, 108, 50, 135}});
    LayoutNode* c = LineOf({{30, 110, 55, 140}});
    LayoutNode* d = LineOf({{10, 300, 60, 329}});
    a->next = b;
    b->next = c;
    c->next = d;
    b->link = a;
    c->link = b;
    d->link = c;
    z->blocks = a;
    ASSERT_EQ(Phase([&] { ZoneOverlappingLinesMerge(ctx_); }), kOk);
    ASSERT_EQ(a->next, d);
    EXPECT_EQ(d->link, a);
    EXPECT_NE(a->flags & kNodeMergedLine, 0);
    EXPECT_EQ(d->flags & kNodeMergedLine, 0);
    EXPECT_EQ((TestRect{a->left, a->top, a->right, a->bottom}), (TestRect{10, 100, 60, 140}));
    EXPECT_EQ(WordRects(a).size(), 3u);
}

TEST_F(ZonePrepareTest, DropCapTakesItsSmallWord) {
    // A drop cap of two blobs (rows 100-160) whose box overlaps the small word
    // beside it, though no blob does; a later word stays apart. A word half
    // as tall as the cap or more is no small word.
    struct Case {
        TestRect small;
        size_t words;
    };
    const Case cases[] = {{{20, 135, 40, 150}, 2}, {{20, 131, 40, 161}, 3}};
    for (const Case& c : cases) {
        LayoutNode* line = LineOf({{10, 100, 25, 130}, c.small, {50, 135, 70, 150}});
        WordBlobAdd(LineFirstWord(line), BlobOf({10, 131, 18, 160}));
        LineRefresh(line);
        LineFirstWord(line)->next->flags |= kWordAfterStroke;
        ctx_->zones = nullptr;
        ctx_->finished_lines = line;
        Zone* z = nullptr;
        ASSERT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                      ctx_->zones = z;
                      BlockLinesMergeAll(ctx_);
                      ZoneWordsMerge(ctx_);
                  }),
                  kOk);
        std::vector<TestRect> words = WordRects(z->blocks);
        ASSERT_EQ(words.size(), c.words);
        if (c.words == 2) {
            EXPECT_EQ(words[0], (TestRect{10, 100, 40, 160}));
            // the merged word's stroke mark passes to the word after it
            EXPECT_NE(LineFirstWord(z->blocks)->next->flags & kWordAfterStroke, 0);
        }
        EXPECT_EQ(LineLastWord(z->blocks)->left, 50);
    }
}

TEST_F(ZonePrepareTest, WordsInterlockTable) {
    struct Case {
        std::vector<TestRect> w, w2;
        bool interlock;
    };
    const Case cases[] = {
        // blobs overlapping in both directions
        {{{10, 100, 20, 130}}, {{18, 120, 30, 140}}, true},
        // a small blob inside the rows of w with ink of w above it and below
        {{{10, 100, 30, 105}, {10, 125, 30, 130}}, {{15, 110, 25, 120}}, true},
        // the same with w2 as the outer word
        {{{15, 110, 25, 120}}, {{10, 100, 30, 105}, {10, 125, 30, 130}}, true},
        // inside the rows but w has ink only above it
        {{{10, 100, 30, 105}, {40, 100, 50, 130}}, {{15, 110, 25, 120}}, false},
        // boxes overlap but no blobs do
        {{{10, 100, 20, 130}, {30, 100, 40, 105}}, {{22, 110, 28, 120}}, false},
    };
    for (const Case& c : cases) {
        auto word = [&](const std::vector<TestRect>& blobs) {
            LayoutNode* w = WordFromBlob(ctx_, BlobOf(blobs[0]));
            for (size_t i = 1; i < blobs.size(); ++i) {
                WordBlobAdd(w, BlobOf(blobs[i]));
            }
            return w;
        };
        EXPECT_EQ(WordsInterlock(word(c.w), word(c.w2)), c.interlock) << c.w2[0].left;
    }
}

}  // namespace
}  // namespace qel::testing
