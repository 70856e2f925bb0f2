/*
 * Works out the sizes of the zoom levels and shrinks a page's 1-bit rows to one of them.
 * MakeLevels runs from the full-size level 4 downwards, each size coming from the one before.
 * ReduceLevel takes one of those levels with its reduction factor and samples the bands into a new
 * picture, keeping nothing between calls.
 */
#include "zoom_levels.h"

#include <algorithm>

namespace markora {

std::array<ZoomLevel, 5> MakeLevels(int image_width, int image_height, int screen_width,
                                    int screen_height) {
    std::array<ZoomLevel, 5> levels{};
    // Whole bytes are rounded to an even count: 1000 pixels are 125 bytes and give 1008, but 100
    // pixels are 12 bytes and give 96, narrower than the image.
    int width = ((image_width / 8) + 1) / 2 * 2 * 8;
    int height = image_height;
    for (int i = kLastLevel; i >= kFirstLevel; --i) {
        ZoomLevel& l = levels[static_cast<size_t>(i)];
        l.index = i;
        l.end_marker = i == kFirstLevel ? 1 : (i == kLastLevel ? 0 : 2);
        l.width = width;
        l.height = height;
        l.fits_screen = (width < screen_width && height < screen_height) ? 1 : 0;
        height /= 2;
        // A width of 1008 goes on to 512, 256, 128 and 64.
        width = ((width / 16) + 1) / 2 * 16;
    }
    return levels;
}

const char* ZoomText(int level) {
    static const char* const kTexts[] = {"1:4", "1:2", "1:1", "2:1", "4:1"};
    return level >= kFirstLevel && level <= kLastLevel ? kTexts[level] : "";
}

void ScaleFromDefault(int level, int* num, int* den) {
    *num = 1;
    *den = 1;
    // Level 4 gives 4/1 and level 0 gives 1/4; a level below the range, such as -1, stays at 1/1.
    if (level > kDefaultLevel) {
        *num = 1 << (level - kDefaultLevel);
    } else if (level < kDefaultLevel && level >= kFirstLevel) {
        *den = 1 << (kDefaultLevel - level);
    }
}

std::vector<uint8_t> ReduceLevel(const std::vector<SourceBand>& bands, int image_height,
                                 int source_row_bytes, const ZoomLevel& level, int factor) {
    const int dest_row = level.width / 8;
    // Starting all white means that pixels and rows the source does not reach need no further
    // work.
    std::vector<uint8_t> out(static_cast<size_t>(dest_row) * static_cast<size_t>(level.height),
                             0xFF);
    if (bands.empty() || factor < 1 || dest_row <= 0) {
        return out;
    }
    size_t band = 0;
    int source_row = bands[0].top;
    int dest_y = 0;
    for (int y = 0; y < image_height && dest_y < level.height; y += factor) {
        // y picks the band, source_row the row read in it. With bands 0..9 and 10..19 and factor
        // 4, rows 0, 4 and 8 are read, then y = 12 enters the second band and reads row 10, and y
        // = 16 reads row 14.
        while (band < bands.size() && y > bands[band].bottom) {
            ++band;
            if (band < bands.size()) {
                source_row = bands[band].top;
            }
        }
        if (band >= bands.size()) {
            break;
        }
        const SourceBand& b = bands[band];
        if (source_row < b.top || source_row > b.bottom) {
            break;
        }
        const uint8_t* src = b.data + static_cast<size_t>(source_row - b.top) *
                                          static_cast<size_t>(b.stride);
        const int src_bytes = std::min(source_row_bytes, b.stride);
        uint8_t* dst = out.data() + static_cast<size_t>(dest_y) * static_cast<size_t>(dest_row);
        if (factor == 1) {
            const int n = std::min(dest_row, src_bytes);
            for (int i = 0; i < n; ++i) {
                dst[i] = static_cast<uint8_t>(~src[i]);
            }
        } else {
            const int src_bits = src_bytes * 8;
            for (int x = 0; x < level.width; ++x) {
                const int first = x * factor;
                if (first >= src_bits) {
                    break;
                }
                const int last = std::min(first + factor, src_bits);
                bool black = false;
                // With factor 4, x = 3 tests source bits 12 to 15, and one set bit is enough to
                // clear mask 0x10 in the first output byte.
                for (int s = first; s < last && !black; ++s) {
                    black = (src[s >> 3] & (0x80 >> (s & 7))) != 0;
                }
                if (black) {
                    dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] & ~(0x80 >> (x & 7)));
                }
            }
        }
        ++dest_y;
        source_row += factor;
    }
    return out;
}

}  // namespace markora
