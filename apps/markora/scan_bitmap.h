// The packed device-independent bitmap a scan hands over: a BITMAPINFOHEADER
// (or a larger header of the same start), a colour table and the rows. The
// parser checks every field against the block before a row is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace markora {

enum class ScanBitmapError {
    kNone,
    kInvalid,      // no usable header, or rows that do not lie in the block
    kNotBilevel,   // not 1 bit per pixel (or compressed)
};

struct ScanBitmap {
    int width = 0;
    int height = 0;         // always positive
    bool top_down = false;  // rows stored from the top (negative height)
    int x_dpi = 300;
    int y_dpi = 300;
    bool invert = false;  // colour entry 0 is black: the engine's 1 bits are black
    uint32_t row_stride = 0;
    uint32_t bits_offset = 0;
};

// Rounded dots per inch from pixels per metre; 0 or 2000 and more become 300.
int DpiFromPixelsPerMetre(int32_t ppm);

std::optional<ScanBitmap> ParseScanBitmap(const uint8_t* block, size_t size,
                                          ScanBitmapError* error);

// Image row y (0 at the top) of a parsed bitmap inside block.
const uint8_t* ScanBitmapRow(const ScanBitmap& bitmap, const uint8_t* block, int y);

// Writes a packed 1-bit DIB (the form a scan gives); rows are MSB-first with
// 1 = palette entry 1. Used by tests and by the scanning stand-in.
std::vector<uint8_t> MakePackedDib(int width, int height, bool top_down, bool white_first,
                                   int32_t ppm_x, int32_t ppm_y,
                                   const std::vector<uint8_t>& rows_top_first);

}  // namespace markora
