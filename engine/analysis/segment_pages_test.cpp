// Segmentation of rendered pages: the invariants of the recognition page and
// the page image as it was before preparing.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/segment_test_support.h"

namespace qel {
namespace {

class SegmentPagesTest : public testing::SegmentTest {};

TEST_F(SegmentPagesTest, OneColumnPageKeepsItsInvariants) {
    ASSERT_TRUE(Render({"--layout", "one-column", "--seed", "3"}));
    ASSERT_EQ(Locate(), kOk);
    uint64_t before = testing::ImageChecksum(image_);
    ASSERT_EQ(Segment(), kOk);
    EXPECT_EQ(testing::ImageChecksum(image_), before) << "the page image as before preparing";
    testing::ExpectPageInvariants(page_, image_);
    int lines = 0;
    int words = 0;
    int glyphs = 0;
    for (REBlock* b = page_->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            ++lines;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ++words;
                glyphs += w->glyph_count;
            }
        }
    }
    std::printf("blocks %d lines %d words %d glyphs %d\n", page_->block_count, lines, words, glyphs);
}

// The boxes of a recognition page, block by block down to its glyphs.
std::vector<QelRect> PageBoxes(const REPage* page) {
    std::vector<QelRect> boxes;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        boxes.push_back(b->rect);
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            boxes.push_back(l->rect);
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                boxes.push_back(w->rect);
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    boxes.push_back(g->rect);
                }
            }
        }
    }
    return boxes;
}

bool SameBoxes(const std::vector<QelRect>& a, const std::vector<QelRect>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
            a[i].bottom != b[i].bottom) {
            return false;
        }
    }
    return true;
}

// A copy of a located layout segments into the very page the layout itself
// does, rules, pictures and specks included, the layout left as it was:
// a page read again from reweighed copies of its image is located once.
TEST_F(SegmentPagesTest, LocatedCopySegmentsLikeTheLayoutItself) {
    const char* layouts[] = {"one-column",  "two-column", "ruled-table", "picture",
                             "column-rule", "underline",  "specks"};
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(Render({"--layout", layout, "--seed", "5"}));
        ASSERT_EQ(Locate(), kOk);
        void* copy = nullptr;
        ASSERT_EQ(AnalysisLayoutCopy(located_, &copy), kOk);
        ASSERT_NE(copy, nullptr);
        const uint64_t before = testing::ImageChecksum(image_);
        ASSERT_EQ(Segment(), kOk);
        const std::vector<QelRect> original = PageBoxes(page_);
        EXPECT_GT(original.size(), 1u);
        REPageDestroy(page_);
        page_ = nullptr;
        LayoutContextFree(located_);
        located_ = static_cast<LayoutContext*>(copy);
        ASSERT_EQ(Segment(), kOk);
        EXPECT_TRUE(SameBoxes(PageBoxes(page_), original));
        EXPECT_EQ(testing::ImageChecksum(image_), before);
        REPageDestroy(page_);
        page_ = nullptr;
        LayoutContextFree(located_);
        located_ = nullptr;
        ImageDestroy(image_);
        image_ = nullptr;
    }
}

// Only a located layout not yet prepared is copied.
TEST_F(SegmentPagesTest, PreparedOrMissingLayoutIsNotCopied) {
    void* copy = &copy;
    EXPECT_EQ(AnalysisLayoutCopy(nullptr, &copy), kLayoutNotLocated);
    EXPECT_EQ(copy, nullptr);
    ASSERT_TRUE(Render({"--layout", "one-column", "--seed", "3"}));
    ASSERT_EQ(Locate(), kOk);
    ASSERT_EQ(Segment(), kOk);
    copy = &copy;
    EXPECT_EQ(AnalysisLayoutCopy(located_, &copy), kLayoutNotLocated);
    EXPECT_EQ(copy, nullptr);
}

}  // namespace
}  // namespace qel
