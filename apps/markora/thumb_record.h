// The data of a thumbnail side record: a 16-byte ThumbInfo (page width,
// height and resolutions) and a complete 1-bit BMP file. Decoding checks the
// BMP's headers, table and rows against the record.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace markora {

struct ThumbInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t x_dpi = 0;
    int32_t y_dpi = 0;
};

// A decoded thumbnail: rows top first, width/8 rounded up bytes each, MSB
// leftmost, 1 = black.
struct ThumbPicture {
    ThumbInfo info;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> black_rows;
};

// data: the record's bytes after its 8-byte header.
std::optional<ThumbPicture> DecodeThumbRecord(const uint8_t* data, size_t size);
// A whole kind-0 record (header included) for page from black_rows.
std::vector<uint8_t> EncodeThumbRecord(int page, const ThumbPicture& picture);

}  // namespace markora
