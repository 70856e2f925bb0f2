// The pieces of segmentation on drawn bitmaps and pages: component
// extraction and trimming, the save chain, bitmap merging, the component
// labelling's edge cases, the driver's batches and the allocation-failure
// sweep over a whole page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/segment_extract.h"
#include "analysis/segment_label.h"
#include "analysis/segment_lines.h"
#include "analysis/segment_test_support.h"
#include "analysis/segment_words.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

using testing::SegmentStageTest;

// The page is all black, so each zero bit in the glyph comes from masking. A glyph's rows keep the
// byte alignment of the page: columns 12 to 19 are 8 pixels wide but straddle bytes 1 and 2, which
// takes two bytes per row, 0x0F then 0xF0.
TEST_F(SegmentStageTest, ExtractMasksTheEdgeBytes) {
    testing::Page p = testing::BlankPage(64, 16);
    testing::FillRect(p, 0, 0, 64, 16);
    Start(p);
    GlyphRecord* g = Extract(12, 2, 20, 5);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->bytes_per_row, 2);
    EXPECT_EQ(g->bitmap[0], 0x0F);
    EXPECT_EQ(g->bitmap[1], 0xF0);
    GlyphRecord* one = Extract(9, 0, 11, 1);
    EXPECT_EQ(one->bytes_per_row, 1);
    // Columns 9 and 10 are the second and third bits of byte 1 counted from the high end, 0x40 |
    // 0x20.
    EXPECT_EQ(one->bitmap[0], 0x60);
}

// Two separate limits are met here. One more row makes 200 x 210 = 42,000 bytes, which is refused
// for its total. The 1608 wide box needs just 201 x 10 = 2,010 bytes and is refused for its row
// width.
TEST_F(SegmentStageTest, ExtractLimits) {
    testing::Page p = testing::BlankPage(1616, 220);
    Start(p);
    GlyphRecord* g = nullptr;
    EXPECT_EQ(ComponentExtract(SegBox{0, 0, 1600, 209}, &g), kOk);  // 200 x 209 = 41,800
    EXPECT_EQ(ComponentExtract(SegBox{0, 0, 1600, 210}, &g), kSegTooLarge);
    EXPECT_EQ(ComponentExtract(SegBox{0, 0, 1608, 10}, &g), kSegTooLarge);  // 201 per row
}

TEST_F(SegmentStageTest, CellTrimSkipsAThinStripeAboveTheBody) {
    // Rows: stripe at 1, blank 2, body 4..9.
    std::vector<uint8_t> rows(12, 0);
    rows[1] = 0xFF;
    for (int y = 4; y < 10; ++y) {
        rows[y] = 0x3C;
    }
    int32_t top = 0;
    int32_t bottom = 12;
    // Both trims narrow top and bottom in place, so the bounds are set anew before the second
    // call. Bottom is exclusive: the last inked row is 9 and the answer is 10.
    CellRowsTrim(rows.data(), 1, &top, &bottom);
    EXPECT_EQ(top, 4);
    EXPECT_EQ(bottom, 10);
    top = 0;
    bottom = 12;
    // The narrow variant stops at the first inked row and so keeps the stripe at row 1.
    CellRowsTrimNarrow(rows.data(), 1, &top, &bottom);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 10);
}

TEST_F(SegmentStageTest, MaskedInkComesBackAlsoForLongRecords) {
    // A tall part (more rows than a save block holds) with ink of a
    // neighbouring line above and below its one blob.
    testing::Page p = testing::BlankPage(64, 6000);
    testing::FillRect(p, 26, 0, 30, 6000);   // a long stroke through the part
    testing::FillRect(p, 24, 2900, 40, 3100);
    Start(p);
    uint64_t before = testing::ImageChecksum(image_);
    // Blob and part boxes count columns in bytes and include their last column and row. Bytes 3 to
    // 4 and rows 2900 to 3099 are thus the pixels 24..40 by 2900..3100 filled above. The stroke
    // lies in byte 3, so 2900 of its rows above the blob and 2900 below it have to be masked and
    // saved.
    Blob blob{3, 2900, 4, 3099, nullptr, 0};
    LayoutNode part{1, 0, 5, 5999, &blob, &blob, 0, nullptr, nullptr};
    NeighbourInkMask(&part);
    EXPECT_NE(testing::ImageChecksum(image_), before) << "the stroke outside the blob is erased";
    MaskedInkRestore(SegStageGet().save[0]);
    EXPECT_EQ(testing::ImageChecksum(image_), before);
    // After the restore the save chain is back to its head block alone.
    EXPECT_EQ(SegStageGet().save[0]->next, nullptr);
}

// The second glyph's ink is merged into the first, whose box grows to the union of both. Columns 3
// to 9 take two bytes per row, but 3 to 19 take three, so the rows of a have to be laid out again
// and not just extended downwards. The boxes also overlap at columns 7 to 9, rows 8 to 11.
TEST_F(SegmentStageTest, MergedBitmapsHoldBothGlyphsInk) {
    testing::Page p = testing::BlankPage(64, 32);
    testing::FillRect(p, 3, 2, 9, 12);
    testing::FillRect(p, 7, 8, 20, 20);
    Start(p);
    GlyphRecord* a = Extract(3, 2, 10, 12);
    GlyphRecord* b = Extract(7, 8, 20, 20);
    ASSERT_TRUE(GlyphBitmapsMerge(a, b));
    EXPECT_EQ(a->rect.left, 3);
    EXPECT_EQ(a->rect.right, 20);
    EXPECT_EQ(a->rect.bottom, 20);
    testing::ImagePixels px(image_);
    for (int y = 2; y < 20; ++y) {
        // Columns 0 to 23 are the three whole bytes of a merged row, so the padding bits beside
        // the box are checked as well.
        for (int x = 0; x < 24; ++x) {
            EXPECT_EQ(testing::GlyphBit(a, x, y), px.Black(x, y)) << x << "," << y;
        }
    }
}

// --- labelling -----------------------------------------------------------

class LabelTest : public SegmentStageTest {
  protected:
    // Takes the whole page as one glyph with its corner at 0,0, the input the labelling then
    // splits into components.
    GlyphRecord* GlyphOf(const testing::Page& p) {
        Start(p);
        return Extract(0, 0, p.width, p.height);
    }
};

TEST_F(LabelTest, OneBlobIsNotSplit) {
    testing::Page p = testing::BlankPage(40, 30);
    testing::FillRect(p, 5, 5, 30, 25);
    GlyphRecord* g = GlyphOf(p);
    GlyphRecord* out = nullptr;
    // kLabelNothing leaves no list in out and the glyph's code at 0, so the glyph stays as it was
    // given.
    EXPECT_EQ(RegionLabelComponents(g, records_, bitmaps_, &out), kLabelNothing);
    EXPECT_EQ(g->code, 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(LabelTest, TouchingLettersComeApartInCentreOrder) {
    testing::Page p = testing::BlankPage(80, 40);
    testing::FillRect(p, 2, 5, 20, 35);
    testing::FillRect(p, 30, 5, 45, 35);
    testing::FillRect(p, 55, 10, 75, 35);
    GlyphRecord* g = GlyphOf(p);
    GlyphRecord* out = nullptr;
    ASSERT_EQ(RegionLabelComponents(g, records_, bitmaps_, &out), kOk);
    // On success the input glyph's code holds the number of components put in the list.
    EXPECT_EQ(g->code, 3);
    std::vector<int> lefts;
    for (GlyphRecord* c = out; c != nullptr; c = c->next) {
        lefts.push_back(c->rect.left);
        // Each piece but the last carries kGlyphPiece, so the flag means that another piece of the
        // same split follows.
        EXPECT_EQ((c->flags & kGlyphPiece) != 0, c->next != nullptr);
        if (c->next != nullptr) {
            EXPECT_EQ(c->next->prev, c);
        }
        testing::ImagePixels px(image_);
        // The three boxes do not overlap, so the page ink inside a piece's box belongs to that
        // piece alone and can be compared pixel by pixel.
        for (int y = c->rect.top; y < c->rect.bottom; ++y) {
            for (int x = c->rect.left; x < c->rect.right; ++x) {
                EXPECT_EQ(testing::GlyphBit(c, x, y), px.Black(x, y));
            }
        }
    }
    EXPECT_EQ(lefts, (std::vector<int>{2, 30, 55}));
}

// Three components are drawn and two glyphs come out. The dot covers the same columns as the stem,
// 10 to 15, and ends at row 7 above the stem's first row 12. The joined glyph is first by centre,
// 13 against 32, and its top of 2 shows that its box took in the dot.
TEST_F(LabelTest, DotOverAStemStaysOneGlyph) {
    testing::Page p = testing::BlankPage(48, 40);
    testing::FillRect(p, 10, 2, 16, 8);   // the dot
    testing::FillRect(p, 10, 12, 16, 38);  // the stem
    testing::FillRect(p, 24, 12, 40, 38);
    GlyphRecord* g = GlyphOf(p);
    GlyphRecord* out = nullptr;
    ASSERT_EQ(RegionLabelComponents(g, records_, bitmaps_, &out), kOk);
    int n = 0;
    for (GlyphRecord* c = out; c != nullptr; c = c->next) {
        ++n;
    }
    EXPECT_EQ(n, 2) << "the dot lies wholly above the stem and joins it";
    EXPECT_EQ(out->rect.top, 2);
}

// The glyph is 40 rows high, so its lowest quarter starts at row 30 and the 3-row piece at 32 lies
// within it. With both pieces discounted the answer is kLabelTooMany although there are just two
// of them; thin is what tells this case apart.
TEST_F(LabelTest, OnlyDashesAndFlatPiecesIsNoise) {
    testing::Page p = testing::BlankPage(200, 40);
    testing::FillRect(p, 2, 5, 20, 6);     // 1 row high
    testing::FillRect(p, 30, 32, 190, 35);  // flat, in the lowest quarter
    GlyphRecord* g = GlyphOf(p);
    GlyphRecord* out = nullptr;
    bool thin = false;
    EXPECT_EQ(RegionLabelComponentsEx(g, records_, bitmaps_, &out, &thin), kLabelTooMany);
    EXPECT_TRUE(thin);
}

TEST_F(LabelTest, ARowOf200RunsIsRefused) {
    testing::Page p = testing::BlankPage(1600, 10);
    // A run of 4 pixels every 8 gives 1600 / 8 = 200 runs in each inked row. The refusal has its
    // own code and leaves thin false.
    for (int x = 0; x < 1600; x += 8) {
        testing::FillRect(p, x, 3, x + 4, 9);
    }
    GlyphRecord* g = GlyphOf(p);
    GlyphRecord* out = nullptr;
    bool thin = false;
    EXPECT_EQ(RegionLabelComponentsEx(g, records_, bitmaps_, &out, &thin), kLabelTooManyRuns);
    EXPECT_FALSE(thin);
}

TEST_F(LabelTest, DiagonalStrokeIsOneComponent) {
    testing::Page p = testing::BlankPage(64, 40);
    // Row y + 2 has ink at columns 2 + y and 3 + y, and the next row starts at 3 + y, so
    // neighbouring runs share one column. The label has to follow that overlap through all 30
    // rows. The box on the right gives a second component, since a lone one would answer
    // kLabelNothing.
    for (int y = 0; y < 30; ++y) {
        p.Set(2 + y, y + 2);
        p.Set(3 + y, y + 2);
    }
    testing::FillRect(p, 45, 5, 60, 30);
    GlyphRecord* g = GlyphOf(p);
    GlyphRecord* out = nullptr;
    ASSERT_EQ(RegionLabelComponents(g, records_, bitmaps_, &out), kOk);
    EXPECT_EQ(g->code, 2);
}

// Cleaning works within the glyph's own bitmap, so pointers to it stay good. The box shrinks to
// rows 10..36, and the bitmap has to match the page through that new box.
TEST_F(LabelTest, SpecksCleanKeepsTheBitmapAddress) {
    testing::Page p = testing::BlankPage(48, 40);
    testing::FillRect(p, 2, 1, 40, 2);    // a one-row line on top
    testing::FillRect(p, 10, 10, 30, 36);
    GlyphRecord* g = GlyphOf(p);
    uint8_t* bitmap = g->bitmap;
    ComponentSpecksClean(g, bitmaps_);
    EXPECT_EQ(g->bitmap, bitmap);
    EXPECT_EQ(g->rect.top, 10);
    EXPECT_EQ(g->rect.bottom, 36);
    testing::ImagePixels px(image_);
    for (int y = g->rect.top; y < g->rect.bottom; ++y) {
        for (int x = 0; x < 48; ++x) {
            EXPECT_EQ(testing::GlyphBit(g, x, y), px.Black(x, y));
        }
    }
}

// --- the driver --------------------------------------------------------------

// A page of n short text lines drawn in code, located and segmented.
testing::Page LinesPage(int lines) {
    // Line l covers rows 66 + 50 * l up to 90 + 50 * l, exclusive. For 31 lines the last one ends
    // at 1590 on a page 1610 high.
    testing::Page p = testing::BlankPage(1200, 60 + lines * 50);
    for (int l = 0; l < lines; ++l) {
        int base = 60 + l * 50 + 30;
        for (int x = 100; x < 1000; x += 26) {
            // 182 is seven steps of 26, so each seventh place is left empty, beginning with x =
            // 100. That makes words of six letters, with 10 white columns between letters and 36
            // between words.
            if (x % 182 == 100 % 182) {
                continue;  // a word space
            }
            testing::FillRect(p, x, base - 24, x + 16, base);
        }
    }
    return p;
}

class SegmentDriverTest : public testing::SegmentTest {
  protected:
    void LocateDrawn(const testing::Page& page) {
        image_ = ImageFromPage(page);
        ASSERT_EQ(Locate(), kOk);
    }
};

// A step handles a limited batch of lines and 31 exceed one batch. The count over all blocks shows
// that no line is lost or doubled where the batches meet.
TEST_F(SegmentDriverTest, ThirtyOneLinesTakeTwoSteps) {
    LocateDrawn(LinesPage(31));
    ASSERT_EQ(Segment(), kOk);
    EXPECT_EQ(steps_, 2);
    int lines = 0;
    for (REBlock* b = page_->first_block; b != nullptr; b = b->next) {
        lines += b->line_count;
    }
    EXPECT_EQ(lines, 31);
    testing::ExpectPageInvariants(page_, image_);
}

// A page without text is a success: the page record exists, with an empty block list.
TEST_F(SegmentDriverTest, PageWithoutTextHasNoBlock) {
    LocateDrawn(testing::BlankPage(800, 600));
    ASSERT_EQ(Segment(), kOk);
    EXPECT_EQ(page_->first_block, nullptr);
    EXPECT_EQ(page_->block_count, 0);
}

// A line record that caught a tall object and two glyphs of the row below
// is split on a straight page and kept whole at a skew of 18 either way.
TEST_F(SegmentDriverTest, SkewOf18LeavesMergedLinesUnsplit) {
    for (int16_t skew : {0, 17, 18, -18}) {
        // Each skew needs a fresh fixture, because the round before has used up its image, layout
        // and page.
        TearDown();
        SetUp();
        LocateDrawn(LinesPage(8));
        PageSegmentContext* c = nullptr;
        // The driver is run by hand here so that the records can be altered after the last step
        // and before PageSegmentEnd, which builds the page from them.
        ASSERT_EQ(LayoutRecognizePrepare(located_), kOk);
        ASSERT_EQ(PageSegmentBegin(located_, image_, 0, &c), kOk);
        while (PageSegmentStep(c) == kOk) {
        }
        ASSERT_NE(c->chains, nullptr);
        WordRecord* r1 = c->chains->records;
        ASSERT_NE(r1, nullptr);
        ASSERT_NE(r1->next, nullptr);
        int top = r1->rect.top;
        int below = r1->next->rect.top;
        int bottom = r1->next->rect.bottom;
        GlyphRecord* last = r1->first_glyph;
        while (last->next != nullptr) {
            last = last->next;
        }
        Status st = kOk;
        for (int k = 0; k < 3; ++k) {
            auto* g = SegRecordNew<GlyphRecord>(&st);
            // The new glyphs lie at 1050, 1100 and 1150, right of the text, which ends at 1000,
            // and within the page width of 1200. The first spans both rows and the other two just
            // the lower one.
            int left = 1050 + 50 * k;
            g->rect = {static_cast<int16_t>(left), static_cast<int16_t>(k == 0 ? top : below),
                       static_cast<int16_t>(left + 20), static_cast<int16_t>(bottom)};
            // The box and row width are set first, as GlyphBitmapBytes works out the size from the
            // record.
            g->bytes_per_row = BytesPerRow(g->rect.left, g->rect.right);
            g->bitmap = SegBitmapAlloc(GlyphBitmapBytes(g), &st);
            g->prev = last;
            last->next = g;
            last = g;
        }
        // The record's box must cover the added glyphs before the lines are assembled.
        WordBoundsFromGlyphs(r1);
        ASSERT_EQ(PageSegmentEnd(c, &page_, skew), kOk);
        int lines = 0;
        for (REBlock* b = page_->first_block; b != nullptr; b = b->next) {
            lines += b->line_count;
        }
        if (std::abs(skew) < 18) {
            EXPECT_GT(lines, 8) << "skew " << skew << ": the lower words leave the line";
        } else {
            EXPECT_EQ(lines, 8) << "skew " << skew;
        }
    }
}

// Every allocation of segmenting a page fails once in turn: segmentation
// answers 0 or a memory code, the image is as it was, and destroying what
// was made gives back every byte.
TEST_F(SegmentDriverTest, AllocationFailureSweep) {
    LocateDrawn(LinesPage(6));
    ASSERT_EQ(LayoutRecognizePrepare(located_), kOk);
    LayoutRecognizeRelease(located_);
    uint64_t before = testing::ImageChecksum(image_);
    // The baseline is read after one prepare and release, and each round must come back to it.
    uint64_t held = HeldBytes();
    int failures = 0;
    for (uint32_t n = 1; n < 4000; ++n) {
        MemFailAfterSet(n);
        PageSegmentContext* c = nullptr;
        Status st = PageSegmentBegin(located_, image_, 0, &c);
        while (st == kOk) {
            st = PageSegmentStep(c);
        }
        REPage* page = nullptr;
        // A context that reached kSegDone goes to PageSegmentEnd, and is not abandoned afterwards
        // even when that call fails. On an earlier failure it is abandoned instead, and no page
        // was made.
        if (st == kSegDone) {
            st = PageSegmentEnd(c, &page, 0);
            REPageDestroy(page);
        } else {
            PageSegmentAbandon(c);
        }
        // Read before the failure point is cleared. A count below n means that the run finished
        // without meeting the failing request, so the sweep has covered every request and ends.
        bool reached = MemRequestCountGet() >= n;
        MemFailAfterSet(0);
        EXPECT_TRUE(st == kOk || st == kMemOutOfMemory || st == kHeapNoDescriptor ||
                    st == kScratchNoChunk)
            << "request " << n << " answered " << st;
        failures += st != kOk ? 1 : 0;
        EXPECT_EQ(testing::ImageChecksum(image_), before) << n;
        EXPECT_EQ(HeldBytes(), held) << "request " << n;
        EXPECT_EQ(ScratchCurrentChunk(), nullptr) << n;
        if (!reached) {
            break;
        }
    }
    // Without this, a sweep in which no request failed would pass the checks above.
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace qel
