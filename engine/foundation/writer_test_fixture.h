// Test fixture of the image writers: starts the memory manager, the image
// heap and the file layer from a clean state, makes images from synthetic
// pages and reads them back, and reads little-endian fields of written files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/file_state.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "foundation/writer_test_pages.h"
#include "support/temp_dir.h"

namespace qel::testing {

class WriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FileStateReset();
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), kOk);
        ASSERT_EQ(MemHandleTableInit(), kOk);
        ASSERT_EQ(ImageHeapInit(), kOk);
    }
    void TearDown() override {
        FileFaultClear();
        FileStateReset();
        ImageHeapTerm();
        MemHandleTableFree();
        MemHeapTableFree();
        MemStateReset();
    }

    // An image holding the page's pixels (the page's width must be a multiple of 16).
    ImageRecord* MakeImage(const testpages::Page& page, uint16_t dpi = 300) {
        ImageRecord* image = nullptr;
        EXPECT_EQ(ImageCreate(static_cast<uint16_t>(page.width), static_cast<uint16_t>(page.height),
                              dpi, dpi, &image),
                  kOk);
        if (image == nullptr) {
            return nullptr;
        }
        for (uint16_t b = 0; b < image->band_count; ++b) {
            EXPECT_EQ(ImageBandLock(image, b), kOk);
            const ImageBand* band = image->bands[b];
            for (uint16_t r = 0; r < ImageBandRows(image, b); ++r) {
                uint32_t y = band->first_row + r;
                std::memcpy(band->data + size_t{r} * image->bytes_per_row,
                            page.bits.data() + size_t{y} * page.row_bytes, page.row_bytes);
            }
            ImageBandUnlock(image, b);
        }
        image->state_flags |= kImageHoldsPixels;
        return image;
    }

    // The image's pixels as a page (locks and unlocks every band).
    testpages::Page PageOf(ImageRecord* image) {
        testpages::Page page = testpages::Blank(image->width, image->height);
        for (uint16_t b = 0; b < image->band_count; ++b) {
            EXPECT_EQ(ImageBandLock(image, b), kOk);
            const ImageBand* band = image->bands[b];
            for (uint16_t r = 0; r < ImageBandRows(image, b); ++r) {
                uint32_t y = band->first_row + r;
                std::memcpy(page.bits.data() + size_t{y} * page.row_bytes,
                            band->data + size_t{r} * image->bytes_per_row, page.row_bytes);
            }
            ImageBandUnlock(image, b);
        }
        return page;
    }

    scrivix::testing::TempDir dir_;
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 > b.size()
               ? 0xFFFFFFFF
               : b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

inline uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 > b.size() ? 0xFFFF : static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace qel::testing
