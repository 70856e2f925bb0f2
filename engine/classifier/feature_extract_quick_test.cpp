/*
 * Holds the quick feature extraction equal to the plain one by running both on the same bitmaps.
 * The first test sweeps heights, widths, ink patterns and line sizes around the extraction's
 * limits; the second pins the limit on runs in a row. Both go through ExpectSame, which shows only
 * that the two agree, so each test also checks that features are really made.
 */
#include "classifier/feature_extract_quick.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "classifier/feature_extract_test_support.h"

namespace qel::testing {
namespace {

using Outcome = ExtractOutcome;

// Compares the whole feature buffer along with the result and the trim, so a stray write on a
// refused bitmap would show as well, not just a wrong feature.
void ExpectSame(const std::vector<uint8_t>& bits, int bpr, int rows, uint16_t size) {
    const Outcome quick = Extracted(FeaturesExtractBitmapQuick, bits, bpr, rows, size);
    const Outcome plain = Extracted(FeaturesExtractBitmap, bits, bpr, rows, size);
    EXPECT_EQ(quick.result, plain.result);
    EXPECT_EQ(quick.trim_top, plain.trim_top);
    EXPECT_EQ(quick.trim_bottom, plain.trim_bottom);
    EXPECT_EQ(quick.buf, plain.buf);
}

// Glyph-like bitmaps: blobs and strokes of ink, specks above and below,
// every reduction and the limits of each, at line sizes below, at and above
// the glyph's height.
TEST(FeatureExtractQuick, EveryBitmapReadsAsPlainExtractionReadsIt) {
    // One generator feeds the cases in turn, so the fixed seed repeats a run, but a new height or
    // width shifts the random bitmaps of the cases after it.
    std::mt19937 rng(20261218);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Rows are halved from 80, quartered from 160 and refused above 320, so the heights sit on
    // both sides of each step.
    const int heights[] = {1, 2, 3, 8, 24, 45, 79, 80, 81, 120, 159, 160, 161, 250, 320, 321};
    // A reduced row may hold 20 bytes, so 20, 40 and 80 are the widest that pass at reductions of
    // 1, 2 and 4. One byte more is refused: 41 bytes halved round up to 21.
    const int widths[] = {1, 2, 3, 5, 8, 20, 21, 39, 40, 41, 60, 80, 81, 84};
    int cases = 0;
    int made = 0;
    for (int rows : heights) {
        for (int bpr : widths) {
            for (int variant = 0; variant < 6; ++variant) {
                std::vector<uint8_t> bits(static_cast<size_t>(rows * bpr), 0);
                auto set = [&](int x, int y) {
                    // Strokes may run off the right or bottom edge; without this test their pixels
                    // would land in the next row or past the buffer.
                    if (x >= 0 && y >= 0 && x < 8 * bpr && y < rows) {
                        // The leftmost pixel is the top bit: x = 10 sets 0x20 in the row's second
                        // byte.
                        bits[static_cast<size_t>(y * bpr + x / 8)] |=
                            static_cast<uint8_t>(0x80 >> (x % 8));
                    }
                };
                const int w = 8 * bpr;
                switch (variant) {
                    case 0:  // noise of every density
                        for (uint8_t& b : bits) {
                            // ANDing two draws leaves each bit set with a chance of one in four.
                            b = static_cast<uint8_t>(pick(0, 255) & pick(0, 255));
                        }
                        break;
                    case 1:  // a ring
                        for (int y = 0; y < rows; ++y)
                            for (int x = 0; x < w; ++x) {
                                // Doubled coordinates keep the centre exact for odd sizes. With w
                                // and rows both 8, r is 8, so r2 must lie from 20 to 64: on the
                                // middle row x = 1 (r2 = 36) is ink and x = 2 (r2 = 16) is not.
                                const int dx = 2 * x - w, dy = 2 * y - rows;
                                const int r2 = dx * dx + dy * dy, r = std::min(w, rows);
                                if (r2 <= r * r && 16 * r2 >= 5 * r * r) set(x, y);
                            }
                        break;
                    case 2:  // strokes and specks
                        for (int s = 0; s < 4; ++s) {
                            const int x0 = pick(0, w - 1), y0 = pick(0, rows - 1);
                            const int len = pick(1, rows), thick = pick(1, 4);
                            for (int i = 0; i < len; ++i)
                                for (int t = 0; t < thick; ++t) set(x0 + i / 3 + t, y0 + i);
                        }
                        set(pick(0, w - 1), 0);
                        set(pick(0, w - 1), rows - 1);
                        break;
                    case 3:  // many thin runs in a row
                        // Alternate pixels make about four runs a byte, so an unreduced row of 8
                        // bytes holds 31 or 32, over the limit of 29.
                        for (int y = 0; y < rows; ++y)
                            for (int x = y % 3; x < w; x += 2) set(x, y);
                        break;
                    case 4:  // a solid block with blank margins
                        // The margins are uneven: 8 rows leave two blank above and one below.
                        for (int y = rows / 4; y < rows - rows / 5; ++y)
                            for (int x = w / 5; x < w - w / 4; ++x) set(x, y);
                        break;
                    default:  // a few pixels only
                        // Can leave fewer than the four ink pixels that extraction needs, which
                        // covers the kFeaturesNone result.
                        for (int i = 0; i < pick(0, 6); ++i) set(pick(0, w - 1), pick(0, rows - 1));
                        break;
                }
                // Size 0 yields no features; size 1 drives the ratio bytes to their clamp at 255
                // on all but the thinnest glyphs.
                for (uint16_t size : {uint16_t{0}, uint16_t{1}, static_cast<uint16_t>(rows),
                                      static_cast<uint16_t>(pick(2, 400))}) {
                    SCOPED_TRACE(::testing::Message() << rows << " rows, " << bpr << " bytes, variant "
                                                      << variant << ", size " << size);
                    ExpectSame(bits, bpr, rows, size);
                    made += (Extracted(FeaturesExtractBitmap, bits, bpr, rows, size).result & 1) != 0;
                    ++cases;
                }
            }
        }
    }
    // The table reaches made features often, not only refusals.
    EXPECT_GT(made, cases / 4);
}

// With 12 rows nothing is reduced, so the one-pixel runs at even columns reach the run count
// intact.
TEST(FeatureExtractQuick, RowsOfTwentyNineAndThirtyRuns) {
    for (int runs : {29, 30}) {
        SCOPED_TRACE(runs);
        const int bpr = 8;
        const int rows = 12;
        std::vector<uint8_t> bits(static_cast<size_t>(bpr * rows), 0);
        for (int y = 0; y < rows; ++y)
            for (int r = 0; r < runs; ++r)
                bits[static_cast<size_t>(y * bpr + (2 * r) / 8)] |=
                    static_cast<uint8_t>(0x80 >> ((2 * r) % 8));
        ExpectSame(bits, bpr, rows, 12);
        EXPECT_EQ(Extracted(FeaturesExtractBitmapQuick, bits, bpr, rows, 12).result,
                  runs == 29 ? kFeaturesMade : kFeaturesRefused);
    }
    // No bitmap at all.
    ExpectSame({}, 2, 10, 10);
}

}  // namespace
}  // namespace qel::testing
