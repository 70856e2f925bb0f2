// The reduction of a page image to its thumbnail at 8 pixels per inch: the
// thumbnail's size (at least 20 x 14, aspect kept), the rows sampled from
// the page's bands, and the column-dropping, inverting stretch to the
// thumbnail's width. The engine's set bits are ink; in the thumbnail a 0 bit
// is black.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "thumb_file.h"

namespace thumb {

inline constexpr int32_t kMinThumbWidth = 20;
inline constexpr int32_t kMinThumbHeight = 14;

struct ThumbSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The thumbnail size of a page of width x height pixels at x_dpi x y_dpi
// (both non-zero): each side at 8 pixels per inch, then at least 1, then
// widened to 20 and heightened to 14 with the aspect kept.
ThumbSize ThumbSizeOf(int32_t width, int32_t height, int32_t x_dpi, int32_t y_dpi);

// One band of the page image: its first and last row (inclusive) and the
// address of its top row; rows follow at the image's row length.
struct PageBand {
    int32_t top = 0;
    int32_t bottom = 0;
    const uint8_t* first = nullptr;
};

// A locked page image as the reduction reads it. width is a multiple of 8
// (row_bytes * 8).
struct PageView {
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_bytes = 0;
    std::vector<PageBand> bands;
};

// Collects `rows` rows of the page: with q = H / rows and r = H % rows the
// walk steps q + 1 rows while (y mod rows) <= r, else q. Each sampled row is
// row y of the band that holds it. When the walk yields fewer rows than
// asked, the last sampled row is repeated (white when none). progress, when
// given, is called with y before each sampled row.
std::vector<uint8_t> PageRowsSample(const PageView& page, int32_t rows,
                                    const std::function<void(int32_t y)>& progress);

// Draws the sampled rows (row_bytes each, engine bits: 1 = ink) into a
// size.width x rows.size()/row_bytes thumbnail: destination column x takes
// the source column at the centre of its share of the width (the other
// columns are dropped), inverted so that ink becomes a 0 (black) bit.
MonoBitmap RowsStretchInvert(const std::vector<uint8_t>& rows, int32_t source_width,
                             int32_t row_bytes, int32_t thumb_width);

}  // namespace thumb
