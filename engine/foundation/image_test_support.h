// Test support for the image model and readers: an engine fixture (memory
// manager, file layer, image heap), bilevel pages drawn in code, a small TIFF
// builder for hand-made and damaged files, and comparison of an image with a
// page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/byte_io.h"
#include "foundation/file_state.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/mem_test_fixture.h"
#include "foundation/t4_tables.h"
#include "support/temp_dir.h"

namespace qel::testing {

using scrivix::testing::TempDir;

class ImageTest : public MemTest {
  protected:
    void SetUp() override {
        MemTest::SetUp();
        T4TablesInit();
        ASSERT_EQ(ImageHeapInit(), kOk);
    }
    void TearDown() override {
        while (ImageListHead() != nullptr) {
            ImageDestroy(ImageListHead());
        }
        ImageHeapTerm();
        FileStateReset();
        MemTest::TearDown();
    }
};

// A bilevel page: rows of (width + 7) / 8 bytes, leftmost pixel in the top
// bit, 1 black.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;
    int stride() const { return (width + 7) / 8; }
    bool Get(int x, int y) const { return (bits[y * stride() + x / 8] >> (7 - x % 8)) & 1; }
    void Set(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            bits[y * stride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    const uint8_t* Row(int y) const { return bits.data() + y * stride(); }
};

inline Page BlankPage(int width, int height) {
    Page p;
    p.width = width;
    p.height = height;
    p.bits.assign(static_cast<size_t>(p.stride()) * height, 0);
    return p;
}

// Text-like strokes (letters of bars and bowls in lines), rules and noise,
// from a fixed seed.
inline Page DrawPage(int width, int height, uint32_t seed) {
    Page p = BlankPage(width, height);
    uint32_t s = seed * 2654435761u + 12345;
    auto rnd = [&s](uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    };
    for (int line = 12; line + 30 < height; line += 36) {
        for (int x = 10 + static_cast<int>(rnd(8)); x + 20 < width;) {
            int w = 6 + static_cast<int>(rnd(12));
            int h = 14 + static_cast<int>(rnd(10));
            int thick = 1 + static_cast<int>(rnd(3));
            for (int y = line + 24 - h; y < line + 24; ++y) {
                for (int t = 0; t < thick; ++t) {
                    p.Set(x + t, y);
                    if (rnd(3) == 0) {
                        p.Set(x + w - t, y);
                    }
                }
            }
            for (int xx = x; xx <= x + w; ++xx) {
                for (int t = 0; t < thick; ++t) {
                    p.Set(xx, line + 24 - 1 - t);
                    if (rnd(2) == 0) {
                        p.Set(xx, line + 24 - h / 2 + t);
                    }
                }
            }
            x += w + 3 + static_cast<int>(rnd(4)) + (rnd(6) == 0 ? 14 : 0);
        }
    }
    for (int x = 0; x < width; ++x) {
        p.Set(x, height - 3);
    }
    for (int y = 0; y < height; ++y) {
        p.Set(width - 1, y);
        p.Set(0, y);
    }
    for (int n = 0; n < width * height / 300; ++n) {
        p.Set(static_cast<int>(rnd(width)), static_cast<int>(rnd(height)));
    }
    return p;
}

// A new image of the page's size (width rounded up to 16) holding its
// pixels (null when it cannot be made).
inline ImageRecord* PageImageMake(const Page& page, uint16_t x_dpi = 300, uint16_t y_dpi = 300) {
    ImageRecord* image = nullptr;
    EXPECT_EQ(ImageCreate(static_cast<uint16_t>(page.width), static_cast<uint16_t>(page.height),
                          x_dpi, y_dpi, &image),
              kOk);
    if (image == nullptr) {
        return nullptr;
    }
    ImageRect all = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    EXPECT_EQ(ImageRectLock(image, &all), kOk);
    for (int y = 0; y < page.height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        EXPECT_EQ(ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end), kOk);
        std::fill(row, row + image->bytes_per_row, 0);
        std::copy(page.Row(y), page.Row(y) + page.stride(), row);
    }
    ImageRectUnlock(image, &all);
    return image;
}

// Expects the image to hold the page pixel for pixel, with white padding.
inline void ExpectImageEquals(ImageRecord* image, const Page& page, int row_repeat = 1) {
    ASSERT_GE(image->width, page.width);
    ASSERT_EQ(image->height, page.height * row_repeat);
    ImageRect all = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    int mismatches = 0;
    for (int y = 0; y < image->height && mismatches < 5; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        ASSERT_EQ(ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end), kOk);
        std::vector<uint8_t> want(image->bytes_per_row, 0);
        std::copy(page.Row(y / row_repeat), page.Row(y / row_repeat) + page.stride(), want.begin());
        if (!std::equal(want.begin(), want.end(), row)) {
            ADD_FAILURE() << "row " << y << " differs";
            ++mismatches;
        }
    }
    ImageRectUnlock(image, &all);
}

// A hash of every pixel of the image (0 when it cannot be locked): equal
// sums mean the image came out as it went in.
inline uint64_t ImageChecksum(ImageRecord* image) {
    ImageRect all{0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    if (ImageRectLock(image, &all) != kOk) {
        return 0;
    }
    uint64_t sum = 1469598103934665603ull;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end) == kOk) {
            for (int x = 0; x < image->bytes_per_row; ++x) {
                sum = (sum ^ row[x]) * 1099511628211ull;
            }
        }
    }
    ImageRectUnlock(image, &all);
    return sum;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One IFD entry for the builder. Values of SHORT and LONG entries; RATIONAL
// entries take numerator and denominator pairs. Entries whose values do not fit
// the value field are written out of line.
struct TestTag {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
    int32_t count_override = -1;  // a count that disagrees with the values
};

struct TestIfd {
    std::vector<TestTag> tags;                 // written in this order
    std::vector<std::vector<uint8_t>> strips;  // StripOffsets / StripByteCounts
                                               // entries with no values get these
};

// Builds a TIFF of the given pages; next_override replaces the last page's
// next-IFD offset (for loops).
inline std::vector<uint8_t> BuildTiff(ByteOrder order, const std::vector<TestIfd>& ifds,
                                      int64_t next_override = -1) {
    ByteWriter w(order);
    w.Bytes(order == ByteOrder::kLittle ? "II" : "MM", 2);
    w.U16(42);
    w.U32(0);
    size_t next_field = 4;
    for (const TestIfd& ifd : ifds) {
        std::vector<uint32_t> offsets;
        std::vector<uint32_t> counts;
        for (const auto& strip : ifd.strips) {
            offsets.push_back(static_cast<uint32_t>(w.size()));
            counts.push_back(static_cast<uint32_t>(strip.size()));
            w.Bytes(strip.data(), strip.size());
        }
        std::vector<TestTag> tags = ifd.tags;
        std::vector<uint32_t> out_of_line(tags.size(), 0);
        for (size_t i = 0; i < tags.size(); ++i) {
            TestTag& t = tags[i];
            if (t.values.empty() && t.tag == 273) {
                t.values = offsets;
            }
            if (t.values.empty() && t.tag == 279) {
                t.values = counts;
            }
            size_t unit = t.type == 3 ? 2 : (t.type == 5 ? 8 : 4);
            size_t n = t.type == 5 ? t.values.size() / 2 : t.values.size();
            if (unit * n > 4) {
                if (w.size() % 2) {
                    w.U8(0);
                }
                out_of_line[i] = static_cast<uint32_t>(w.size());
                for (uint32_t v : t.values) {
                    t.type == 3 ? w.U16(static_cast<uint16_t>(v)) : w.U32(v);
                }
            }
        }
        if (w.size() % 2) {
            w.U8(0);
        }
        w.PutU32(next_field, static_cast<uint32_t>(w.size()));
        w.U16(static_cast<uint16_t>(tags.size()));
        for (size_t i = 0; i < tags.size(); ++i) {
            const TestTag& t = tags[i];
            size_t n = t.type == 5 ? t.values.size() / 2 : t.values.size();
            w.U16(t.tag);
            w.U16(t.type);
            w.U32(t.count_override >= 0 ? static_cast<uint32_t>(t.count_override)
                                        : static_cast<uint32_t>(n));
            if (out_of_line[i] != 0) {
                w.U32(out_of_line[i]);
            } else if (t.type == 3) {
                w.U16(static_cast<uint16_t>(t.values.size() > 0 ? t.values[0] : 0));
                w.U16(static_cast<uint16_t>(t.values.size() > 1 ? t.values[1] : 0));
            } else {
                w.U32(t.values.empty() ? 0 : t.values[0]);
            }
        }
        next_field = w.size();
        w.U32(0);
    }
    if (next_override >= 0) {
        w.PutU32(next_field, static_cast<uint32_t>(next_override));
    }
    return w.bytes();
}

// The usual tags of an uncompressed or coded bilevel page, one strip per
// strips entry.
inline TestIfd BilevelIfd(int width, int height, uint16_t compression,
                          std::vector<std::vector<uint8_t>> strips, int rows_per_strip,
                          uint32_t dpi = 300) {
    TestIfd ifd;
    ifd.tags = {{256, 4, {static_cast<uint32_t>(width)}},
                {257, 4, {static_cast<uint32_t>(height)}},
                {258, 3, {1}},
                {259, 3, {compression}},
                {262, 3, {0}},
                {273, 4, {}},
                {277, 3, {1}},
                {278, 4, {static_cast<uint32_t>(rows_per_strip)}},
                {279, 4, {}},
                {282, 5, {dpi, 1}},
                {283, 5, {dpi, 1}},
                {296, 3, {2}}};
    ifd.strips = std::move(strips);
    return ifd;
}

// Uncompressed strips of a page.
inline std::vector<std::vector<uint8_t>> RawStrips(const Page& page, int rows_per_strip) {
    std::vector<std::vector<uint8_t>> strips;
    for (int y = 0; y < page.height; y += rows_per_strip) {
        int rows = std::min(rows_per_strip, page.height - y);
        strips.emplace_back(page.Row(y), page.Row(y) + rows * page.stride());
    }
    return strips;
}

inline TestTag* FindTag(TestIfd& ifd, uint16_t tag) {
    for (auto& t : ifd.tags) {
        if (t.tag == tag) {
            return &t;
        }
    }
    return nullptr;
}

}  // namespace qel::testing
