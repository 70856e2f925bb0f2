// The five zoom levels of a shown page and the reduction that builds a
// level's 1-bit picture from the page's bands. Level i shows one image pixel
// in 2^(4 - i) along each axis; level 2 is the default ("1:1" in the status
// bar) and the level of mark coordinates kept in files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace markora {

inline constexpr int kFirstLevel = 0;
inline constexpr int kLastLevel = 4;
inline constexpr int kDefaultLevel = 2;

struct ZoomLevel {
    int index = -1;
    int end_marker = 2;  // 1 smallest level, 0 largest, 2 others
    int fits_screen = 0;
    int width = 1;  // a multiple of 16
    int height = 1;
    int ratio_num = 1;
    int ratio_den = 1;
};

// Level sizes of an image: level 4 is its width rounded to 16 and its
// height; each lower level half the next (height rounded down, width half
// rounded up to 16).
std::array<ZoomLevel, 5> MakeLevels(int image_width, int image_height, int screen_width,
                                    int screen_height);
inline int ReductionFactor(int level) { return 1 << (kLastLevel - level); }
// "1:4", "1:2", "1:1", "2:1", "4:1".
const char* ZoomText(int level);
// Default level to level (numerator, denominator) and back.
void ScaleFromDefault(int level, int* num, int* den);

// One band of a page: rows top..bottom (inclusive), stride bytes apart; the
// engine's 1 bits are black.
struct SourceBand {
    int top = 0;
    int bottom = -1;
    int stride = 0;
    const uint8_t* data = nullptr;
};

// The level's picture as rows of width / 8 bytes, most significant bit
// leftmost, 0 black (the rows of a Windows monochrome bitmap). One source row
// in `factor` is sampled (after a band change the band's first row), and a
// picture pixel is black when any image pixel it covers in that row is.
// Reads stay inside each row's source_row_bytes and the bands; rows stop at
// the level's height.
std::vector<uint8_t> ReduceLevel(const std::vector<SourceBand>& bands, int image_height,
                                 int source_row_bytes, const ZoomLevel& level, int factor);

}  // namespace markora
