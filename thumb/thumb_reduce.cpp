/*
 * Finds a thumbnail's size and reduces a 1-bit page to it by dropping rows and columns, with no
 * averaging. ThumbSizeOf gives one pixel per 1/8 inch with a least width and height.
 * PageRowsSample copies the chosen rows out of the page's bands into one packed block, the form
 * RowsStretchInvert takes to pick the columns and turn 1-is-ink into 0-is-black. No state is kept
 * between calls.
 */
#include "thumb_reduce.h"

#include <algorithm>
#include <cstring>

namespace thumb {

ThumbSize ThumbSizeOf(int32_t width, int32_t height, int32_t x_dpi, int32_t y_dpi) {
    // Truncations toward zero as the thumbnail files have always been made.
    auto tw = static_cast<int32_t>(width / (x_dpi * 0.125));
    auto th = static_cast<int32_t>(height / (y_dpi * 0.125));
    // A page under 1/8 inch would give a side of 0 and a division by it.
    tw = std::max(tw, 1);
    th = std::max(th, 1);
    // Widen to 20 and heighten to 14 keeping the aspect, in whole numbers
    // (Th / (Tw / 20) as Th * 20 / Tw) so that no rounding of 1/20 or 1/14
    // takes a pixel off.
    if (tw < kMinThumbWidth) {
        // Uses the old tw, so it must come before tw is set: 10 by 30 becomes 20 by 60. The later
        // heightening only enlarges tw, so the least width still holds.
        th = static_cast<int32_t>(int64_t{th} * kMinThumbWidth / tw);
        tw = kMinThumbWidth;
    }
    if (th < kMinThumbHeight) {
        tw = static_cast<int32_t>(int64_t{tw} * kMinThumbHeight / th);
        th = kMinThumbHeight;
    }
    return {tw, th};
}

// Needs rows of at least 1, and bands in order from top to bottom with bottom as their last row,
// since the band index only moves forward.
std::vector<uint8_t> PageRowsSample(const PageView& page, int32_t rows,
                                    const std::function<void(int32_t y)>& progress) {
    const size_t row_bytes = static_cast<size_t>(page.row_bytes);
    std::vector<uint8_t> out(row_bytes * static_cast<size_t>(rows), 0);
    const int32_t q = page.height / rows;
    const int32_t r = page.height % rows;
    size_t band = 0;
    int32_t collected = 0;
    int32_t y = 0;
    while (y < page.height && collected < rows) {
        while (band < page.bands.size() && y > page.bands[band].bottom) {
            ++band;
        }
        if (band >= page.bands.size() || y < page.bands[band].top) {
            break;  // the bands do not cover row y
        }
        if (progress) {
            progress(y);
        }
        const PageBand& b = page.bands[band];
        const uint8_t* src = b.first + static_cast<size_t>(y - b.top) * row_bytes;
        std::memcpy(out.data() + static_cast<size_t>(collected) * row_bytes, src, row_bytes);
        ++collected;
        // The longer step can end the walk early: with height 4 and rows 4 it visits 0, 2 and 3.
        y += (y % rows) <= r ? q + 1 : q;
    }
    // Repeats the last row taken; if there was none, the rows stay 0, which is white here.
    for (int32_t k = collected; k < rows; ++k) {
        uint8_t* dst = out.data() + static_cast<size_t>(k) * row_bytes;
        if (collected > 0) {
            std::memcpy(dst, out.data() + static_cast<size_t>(collected - 1) * row_bytes,
                        row_bytes);
        }
    }
    return out;
}

MonoBitmap RowsStretchInvert(const std::vector<uint8_t>& rows, int32_t source_width,
                             int32_t row_bytes, int32_t thumb_width) {
    const int32_t height = row_bytes > 0 ? static_cast<int32_t>(rows.size() / row_bytes) : 0;
    MonoBitmap bitmap = MonoBitmap::White(thumb_width, height);
    std::vector<int32_t> column(static_cast<size_t>(thumb_width));
    for (int32_t x = 0; x < thumb_width; ++x) {
        // Takes the source column under the middle of each thumbnail pixel: from 2560 to 68, x = 0
        // gives 2560 / 136 = 18.
        const int64_t centre = (2 * static_cast<int64_t>(x) + 1) * source_width;
        column[static_cast<size_t>(x)] =
            static_cast<int32_t>(std::min<int64_t>(centre / (2 * thumb_width), source_width - 1));
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(row_bytes);
        uint8_t* dst = bitmap.Row(y);
        for (int32_t x = 0; x < thumb_width; ++x) {
            const int32_t sx = column[static_cast<size_t>(x)];
            const bool ink = (src[sx / 8] >> (7 - sx % 8)) & 1;
            if (ink) {
                dst[x / 8] = static_cast<uint8_t>(dst[x / 8] & ~(0x80 >> (x % 8)));
            }
        }
    }
    return bitmap;
}

}  // namespace thumb
