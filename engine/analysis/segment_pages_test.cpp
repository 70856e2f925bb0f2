// Segmentation of rendered pages: the invariants of the recognition page and
// the page image as it was before preparing.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qel
