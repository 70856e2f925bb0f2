// libtiff on a memory buffer: writes a one-strip Group 4 page and reads one
// back, so that the benchmark times libtiff's coder without the disk.
#pragma once

#include <cstdint>
#include <vector>

namespace g4bench {

// A one-strip TIFF of the page coded by libtiff's Group 4 coder.
std::vector<uint8_t> LibtiffEncode(const uint8_t* bits, uint32_t width, uint32_t height);
// Decodes the first strip of a TIFF in memory into rows of (width + 7) / 8 bytes.
bool LibtiffDecode(const std::vector<uint8_t>& tiff, std::vector<uint8_t>& rows);

}  // namespace g4bench
