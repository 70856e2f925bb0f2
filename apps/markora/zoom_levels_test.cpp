#include "zoom_levels.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace markora {
namespace {

TEST(ZoomLevels, SizesOfALetterPage) {
    const auto levels = MakeLevels(2480, 3508, 1024, 768);
    const int expected[5][2] = {{160, 219}, {320, 438}, {624, 877}, {1248, 1754}, {2480, 3508}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(levels[i].width, expected[i][0]) << i;
        EXPECT_EQ(levels[i].height, expected[i][1]) << i;
        EXPECT_EQ(levels[i].width % 16, 0);
    }
    EXPECT_EQ(levels[0].end_marker, 1);
    EXPECT_EQ(levels[4].end_marker, 0);
    EXPECT_EQ(levels[2].end_marker, 2);
    EXPECT_EQ(levels[4].fits_screen, 0);
    EXPECT_EQ(levels[0].fits_screen, 1);
    int num = 0, den = 0;
    ScaleFromDefault(4, &num, &den);
    EXPECT_EQ(num * 10 + den, 41);
    ScaleFromDefault(0, &num, &den);
    EXPECT_EQ(num * 10 + den, 14);
    EXPECT_EQ(ReductionFactor(0), 16);
    EXPECT_STREQ(ZoomText(2), "1:1");
}

// The sampling rule written out plainly: group k of `factor` rows is shown
// by one row (the next source row, which restarts at a band's top after a
// band change), and a pixel is black when any covered pixel of it is.
std::vector<uint8_t> Oracle(const std::vector<std::vector<bool>>& page,
                            const std::vector<std::pair<int, int>>& bands, const ZoomLevel& level,
                            int factor) {
    std::vector<uint8_t> out(static_cast<size_t>(level.width / 8) * level.height, 0xFF);
    const int width = static_cast<int>(page[0].size());
    size_t band = 0;
    int row = bands[0].first;
    int k = 0;
    for (int y = 0; y < static_cast<int>(page.size()) && k < level.height; y += factor, ++k) {
        while (band < bands.size() && y > bands[band].second) {
            ++band;
            if (band < bands.size()) row = bands[band].first;
        }
        for (int x = 0; x < level.width; ++x) {
            bool black = false;
            for (int s = x * factor; s < x * factor + factor && s < width; ++s) {
                black = black || page[static_cast<size_t>(row)][static_cast<size_t>(s)];
            }
            if (black) {
                out[static_cast<size_t>(k) * (level.width / 8) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
            }
        }
        row += factor;
    }
    return out;
}

TEST(ZoomLevels, ReductionMatchesTheSamplingRule) {
    // Widths whose level rounding reaches past the row, heights not divisible
    // by the factor, bands that do not fall on a group boundary. Each row is
    // its own exact-size allocation so that a read past it is caught.
    struct Case {
        int width, height, band_rows;
    } cases[] = {{2480, 33, 33}, {2480, 70, 25}, {100, 37, 10}, {31, 40, 16}, {16, 15, 7}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        std::vector<std::vector<bool>> page(static_cast<size_t>(c.height),
                                            std::vector<bool>(static_cast<size_t>(c.width)));
        for (auto& r : page) {
            for (size_t x = 0; x < r.size(); ++x) r[x] = rng() % 13 == 0;
        }
        const int row_bytes = (c.width + 7) / 8;
        std::vector<std::unique_ptr<uint8_t[]>> storage;
        std::vector<SourceBand> bands;
        std::vector<std::pair<int, int>> spans;
        for (int top = 0; top < c.height; top += c.band_rows) {
            const int bottom = std::min(c.height, top + c.band_rows) - 1;
            const int rows = bottom - top + 1;
            storage.emplace_back(new uint8_t[static_cast<size_t>(rows * row_bytes)]());
            uint8_t* d = storage.back().get();
            for (int y = top; y <= bottom; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    if (page[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
                        d[(y - top) * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    }
                }
            }
            bands.push_back({top, bottom, row_bytes, d});
            spans.emplace_back(top, bottom);
        }
        const auto levels = MakeLevels(c.width, c.height, 1024, 768);
        for (int i = 0; i < 5; ++i) {
            const int f = ReductionFactor(i);
            const auto got = ReduceLevel(bands, c.height, row_bytes, levels[i], f);
            EXPECT_EQ(got, Oracle(page, spans, levels[i], f)) << c.width << "x" << c.height << " level " << i;
            EXPECT_EQ(got.size(), static_cast<size_t>(levels[i].width / 8) * levels[i].height);
        }
    }
}

}  // namespace
}  // namespace markora
