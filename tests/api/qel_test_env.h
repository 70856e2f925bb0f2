// Helpers of the public-API tests: a program folder holding copies of the
// build's vq.db and dict/general.us, a temp folder, and small bilevel TIFF
// files written in code (uncompressed, Intel order, one strip per page).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qel_test {

namespace fs = std::filesystem;

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A program folder with the engine's data files and an empty temp folder.
struct EngineFolders {
    scrivix::testing::TempDir program;
    scrivix::testing::TempDir temp;
    EngineFolders() {
        fs::path data = SCRIVIX_DATA_DIR;
        fs::create_directories(program.path() / "dict");
        fs::copy_file(data / "vq.db", program.path() / "vq.db");
        fs::copy_file(data / "dict" / "general.us", program.path() / "dict" / "general.us");
    }
    std::string ProgramDir() const { return program.path().string(); }
    std::string TempDirPath() const { return temp.path().string(); }
    // Entries of the temp folder (the engine's private folder while it runs).
    size_t TempEntries() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
    }
};

struct TiffPage {
    uint16_t width;
    uint16_t height;
    uint16_t x_dpi;
    uint16_t y_dpi;
};

// The black pixel pattern of the test pages: a frame and a diagonal, so that
// turned and mirrored pages differ.
inline bool TiffPixel(const TiffPage& p, uint32_t x, uint32_t y) {
    return x < 2 || y < 2 || x == y || (x > p.width / 2 && y < p.height / 4);
}

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Multi-page uncompressed bilevel TIFF (WhiteIsZero) whose black pixels
// pixel(page, x, y) tells.
template <typename Pixel>
inline std::vector<uint8_t> BilevelTiffOf(const std::vector<TiffPage>& pages, Pixel pixel) {
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    Put32(b, 8);
    for (size_t n = 0; n < pages.size(); ++n) {
        const TiffPage& p = pages[n];
        uint32_t row_bytes = (p.width + 7u) / 8u;
        const uint16_t entries = 12;
        uint32_t ifd = static_cast<uint32_t>(b.size());
        uint32_t res = ifd + 2 + entries * 12 + 4;
        uint32_t data = res + 16;
        uint32_t next = n + 1 < pages.size() ? data + row_bytes * p.height : 0;
        Put16(b, entries);
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
            Put16(b, tag);
            Put16(b, type);
            Put32(b, count);
            Put32(b, value);
        };
        entry(254, 4, 1, 2);
        entry(256, 4, 1, p.width);
        entry(257, 4, 1, p.height);
        entry(258, 3, 1, 1);
        entry(259, 3, 1, 1);
        entry(262, 3, 1, 0);
        entry(273, 4, 1, data);
        entry(277, 3, 1, 1);
        entry(278, 4, 1, p.height);
        entry(279, 4, 1, row_bytes * p.height);
        entry(282, 5, 1, res);
        entry(283, 5, 1, res + 8);
        Put32(b, next);
        Put32(b, p.x_dpi);
        Put32(b, 1);
        Put32(b, p.y_dpi);
        Put32(b, 1);
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t xb = 0; xb < row_bytes; ++xb) {
                uint8_t v = 0;
                for (uint32_t bit = 0; bit < 8; ++bit) {
                    uint32_t x = xb * 8 + bit;
                    if (x < p.width && pixel(p, x, y)) {
                        v = static_cast<uint8_t>(v | (0x80 >> bit));
                    }
                }
                b.push_back(v);
            }
        }
    }
    return b;
}

// The same with the frame-and-diagonal pattern.
inline std::vector<uint8_t> BilevelTiff(const std::vector<TiffPage>& pages) {
    return BilevelTiffOf(pages, TiffPixel);
}

}  // namespace qel_test
