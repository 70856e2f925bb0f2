// Test support for segmentation: a page located the way the locate job does
// it (first pass, skew, locate), prepared and segmented the way the
// recognize job's segmentation tasks do it, and the invariants every
// recognition page keeps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analysis_entry.h"
#include "analysis/first_pass_test_support.h"
#include "analysis/layout_phases.h"
#include "analysis/locate_phases.h"
#include "analysis/segment_driver.h"
#include "analysis/segment_extract.h"
#include "analysis/skew_estimate.h"
#include "foundation/image_read.h"
#include "foundation/image_test_support.h"

namespace qel::testing {

// Pixel access to an image for the checks.
class ImagePixels {
  public:
    // Locks the whole image for the life of the object, so the row pointers fetched in Black are
    // read under that lock. The image must outlive the object. A failed lock is reported as a test
    // failure but does not stop the test.
    explicit ImagePixels(ImageRecord* image) : image_(image) {
        all_ = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
        EXPECT_EQ(ImageRectLock(image_, &all_), kOk);
    }
    // Unlocks with the same rectangle that was locked. Copying is deleted because a second copy
    // would unlock the image again.
    ~ImagePixels() { ImageRectUnlock(image_, &all_); }
    ImagePixels(const ImagePixels&) = delete;
    ImagePixels& operator=(const ImagePixels&) = delete;
    bool Black(int x, int y) const {
        // Coordinates off the page read as white, so callers can probe outside the image without
        // clamping first.
        if (x < 0 || y < 0 || x >= image_->width || y >= image_->height) {
            return false;
        }
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (ImageRowGet(image_, 0, static_cast<uint16_t>(y), &row, &first, &end) != kOk) {
            return false;
        }
        // The leftmost pixel of a byte is its highest bit: x = 10 reads byte 1 and shifts by 7 - 2
        // = 5.
        return ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
    }

  private:
    ImageRecord* image_;
    ImageRect all_;
};

// Reads a glyph's pixel at page coordinates; outside the glyph's rectangle the answer is false,
// whatever the padding bits hold.
inline bool GlyphBit(const GlyphRecord* g, int x, int y) {
    if (x < g->rect.left || x >= g->rect.right || y < g->rect.top || y >= g->rect.bottom) {
        return false;
    }
    // Bitmap rows start at the page byte that holds rect.left, not at rect.left itself. With left
    // = 10 the row begins at x = 8, so x = 13 gives bx = 5: byte 0, shifted by 2.
    int bx = x - g->rect.left / 8 * 8;
    const uint8_t* row = g->bitmap + (y - g->rect.top) * g->bytes_per_row;
    return ((row[bx / 8] >> (7 - bx % 8)) & 1) != 0;
}

inline bool Contains(const QelRect& outer, const QelRect& inner) {
    // Shared edges count as contained, so a box that is exactly as large as its contents passes.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The invariants of a finished recognition page over its image.
inline void ExpectPageInvariants(const REPage* page, ImageRecord* image) {
    // The assertion returns from this helper only; the calling test goes on after it.
    ASSERT_NE(page, nullptr);
    ImagePixels px(image);
    int blocks = 0;
    int stray_bits = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        ++blocks;
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            ++lines;
            EXPECT_TRUE(Contains(b->rect, l->rect)) << "block holds its lines";
            EXPECT_EQ(l->pitch, 0) << "every line leaves segmentation with pitch 0";
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ++words;
                EXPECT_TRUE(Contains(l->rect, w->rect)) << "line holds its words";
                if (w == l->first_word) {
                    EXPECT_EQ(w->blanks_before, 0) << "a line's first word has no blanks before it";
                }
                EXPECT_EQ(w->baseline_offset, kWordBaselineUnknown) << "no baseline measured yet";
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    ++glyphs;
                    EXPECT_EQ(g->prev, prev) << "previous links run back through the word";
                    prev = g;
                    EXPECT_TRUE(Contains(w->rect, g->rect)) << "word holds its glyphs";
                    EXPECT_EQ(g->code, 127);
                    ASSERT_NE(g->bitmap, nullptr);
                    // Counts the page bytes the glyph touches, with right exclusive: left 10 and
                    // right 60 give 59 / 8 - 10 / 8 + 1 = 7 - 1 + 1 = 7.
                    EXPECT_EQ(g->bytes_per_row, (g->rect.right - 1) / 8 - g->rect.left / 8 + 1);
                    for (int y = g->rect.top; y < g->rect.bottom; ++y) {
                        // Walks whole bytes, padding included. For left 10 and 7 bytes per row x
                        // runs from 8 to 63, so columns 8, 9 and 60 onward are tested too. The
                        // bits are read directly because GlyphBit would answer false for the
                        // padding.
                        for (int x = g->rect.left / 8 * 8; x < g->rect.left / 8 * 8 + 8 * g->bytes_per_row; ++x) {
                            int bx = x - g->rect.left / 8 * 8;
                            bool bit = ((g->bitmap[(y - g->rect.top) * g->bytes_per_row + bx / 8] >>
                                         (7 - bx % 8)) & 1) != 0;
                            // The test runs one way: a set bit must be black on the page and
                            // inside the glyph, but page ink that the bitmap lacks is not counted.
                            // Bad bits are summed and checked once at the end instead of failing
                            // pixel by pixel.
                            if (bit && (x < g->rect.left || x >= g->rect.right || !px.Black(x, y))) {
                                ++stray_bits;
                            }
                        }
                    }
                }
                EXPECT_EQ(glyphs, w->glyph_count);
                EXPECT_GT(glyphs, 0) << "no empty word";
            }
            EXPECT_EQ(words, l->word_count);
        }
        EXPECT_EQ(lines, b->line_count);
    }
    EXPECT_EQ(blocks, page->block_count);
    EXPECT_EQ(stray_bits, 0) << "glyph bitmap bits must be black on the page, inside the glyph";
}

// A stage over a drawn page: the page's heaps and image, as the driver sets
// them, without a layout.
class SegmentStageTest : public LayoutTest {
  protected:
    // Both heaps must exist before the stage is filled, since the stage keeps their ids. The stage
    // is cleared first so nothing from an earlier run stays in it, and the save blocks are made
    // only after the reset.
    void Start(const Page& page) {
        image_ = ImageFromPage(page);
        ASSERT_EQ(MemHeapCreate(kHeapZeroFill, kSegHeapFirst, kSegHeapGrow, &records_), kOk);
        ASSERT_EQ(MemHeapCreate(kHeapZeroFill, kSegHeapFirst, kSegHeapGrow, &bitmaps_), kOk);
        SegStage& s = SegStageGet();
        s = SegStage{};
        s.image = image_;
        s.record_heap = records_;
        s.bitmap_heap = bitmaps_;
        SegStageReset(300);
        ASSERT_EQ(SaveBlockNew(&s.save[0]), kOk);
        ASSERT_EQ(SaveBlockNew(&s.save[1]), kOk);
    }
    // The save chains are reached through the stage, so they are freed before the stage is
    // cleared; the heaps go last. Setting the heap ids to 0 lets a test body call this between
    // cases, and also before Start has run, without destroying a heap twice.
    void TearDown() override {
        SegStage& s = SegStageGet();
        SegLineRowsUnlock();
        SaveChainFree(s.save[0]);
        SaveChainFree(s.save[1]);
        s = SegStage{};
        if (records_ != 0) {
            MemHeapDestroy(records_);
            MemHeapDestroy(bitmaps_);
            records_ = bitmaps_ = 0;
        }
        LayoutTest::TearDown();
    }
    GlyphRecord* Extract(int left, int top, int right, int bottom) {
        GlyphRecord* g = nullptr;
        // A failed extraction is reported, but the caller still receives whatever g holds.
        EXPECT_EQ(ComponentExtract(SegBox{left, top, right, bottom}, &g), kOk);
        return g;
    }
    ImageRecord* image_ = nullptr;
    MemHeapId records_ = 0;
    MemHeapId bitmaps_ = 0;
};

class SegmentTest : public LayoutTest {
  protected:
    void TearDown() override {
        REPageDestroy(page_);
        page_ = nullptr;
        LayoutContextFree(located_);
        located_ = nullptr;
        LayoutTest::TearDown();
    }
    // Renders and reads a page; false when the renderer failed.
    bool Render(const std::vector<std::string>& options) {
        std::string error;
        if (!RenderPage(dir_, options, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image_), kOk);
        EXPECT_EQ(ImageFileReadPage(0, dir_.file("page.tif").c_str(), image_, 0), kOk);
        return true;
    }
    // First pass, skew, locate; the located layout in located_.
    Status Locate(uint16_t mode = kLayoutModeColumns) {
        LayoutContext* first = nullptr;
        Status st = LayoutBegin(image_, &first);
        if (st == kOk) {
            st = LayoutScanBegin(first);
        }
        // A step answers kOk while there is more to scan. If one of the begin calls failed, the
        // loop is skipped and the check below returns that failure.
        while (st == kOk) {
            st = LayoutScanStep(first);
        }
        if (st != kLayoutPhaseDone) {
            LayoutContextFree(first);
            return st;
        }
        st = SkewEstimate(first, 0, &skew_);
        if (st == kOk) {
            void* located = nullptr;
            st = AnalysisLocate(image_, first, mode, &located);
            // Stored whatever the status, so that TearDown releases anything handed back.
            located_ = static_cast<LayoutContext*>(located);
        }
        // The first-pass context is freed only here, because both the skew estimate and the locate
        // step take it as input.
        LayoutContextFree(first);
        return st;
    }
    // Prepares the located layout and segments it; the page in page_.
    Status Segment(uint16_t mode = 0) {
        // Needs a successful Locate before it: located_ and skew_ are both taken from there.
        Status st = LayoutRecognizePrepare(located_);
        if (st != kOk) {
            return st;
        }
        PageSegmentContext* c = nullptr;
        st = PageSegmentBegin(located_, image_, mode, &c);
        if (st != kOk) {
            PageSegmentAbandon(c);
            return st;
        }
        steps_ = 0;
        do {
            st = PageSegmentStep(c);
            // The last step is counted too, the one that answers kSegDone or a failure, so steps_
            // is at least 1 once the loop has run.
            ++steps_;
        } while (st == kOk);
        // The context is given up exactly once: to PageSegmentAbandon on a failure, or to
        // PageSegmentEnd, which delivers the page.
        if (st != kSegDone) {
            PageSegmentAbandon(c);
            return st;
        }
        return PageSegmentEnd(c, &page_, skew_);
    }
    ImageRecord* image_ = nullptr;
    LayoutContext* located_ = nullptr;
    REPage* page_ = nullptr;
    int16_t skew_ = 0;
    int steps_ = 0;
    scrivix::testing::TempDir dir_;
};

}  // namespace qel::testing
