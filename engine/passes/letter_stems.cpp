/*
 * Counts the runs of ink in each middle row of a glyph image, takes the count that two thirds of
 * them share, and gives FailedWordLettersRead a test for exactly three.
 */
#include "passes/letter_stems.h"

#include <array>
#include <bit>
#include <cstdint>

#include "passes/letter_forks.h"

namespace qel {

namespace {

constexpr int kImageRowsAtLeast = 8;
constexpr int kBandRowsAtLeast = 3;
constexpr int kRunsCounted = 8;  // rows of more runs count as noise

// The runs of ink of a row: its ink's left edges.
int RowRuns(uint64_t row) {
    // Keeps each set bit whose lower neighbour is clear, one per run: 0b110111 keeps bits 0 and 4,
    // so 2.
    return std::popcount(row & ~(row << 1));
}

}  // namespace

int ImageStemsAcrossMiddle(const GlyphImage& image) {
    const int h = static_cast<int>(image.rows.size());
    if (h < kImageRowsAtLeast) {
        return 0;
    }
    const int from = 3 * h / 10;
    const int to = (7 * h + 9) / 10;  // exclusive
    if (to - from < kBandRowsAtLeast) {
        return 0;
    }
    std::array<int, kRunsCounted + 1> rows{};
    for (int y = from; y < to; ++y) {
        const int runs = RowRuns(image.rows[static_cast<size_t>(y)]);
        ++rows[static_cast<size_t>(runs < kRunsCounted ? runs : kRunsCounted)];
    }
    for (int runs = 1; runs < kRunsCounted; ++runs) {
        // No two counts can both reach two thirds. An image of 10 rows has the band 3 to 6, where
        // three of four must agree.
        if (3 * rows[static_cast<size_t>(runs)] >= 2 * (to - from)) {
            return runs;
        }
    }
    return 0;
}

int LetterStemsPass(REPage* page) {
    return FailedWordLettersRead(
        page, 'n', [](const GlyphImage& image) { return ImageStemsAcrossMiddle(image) == 3; }, 'm');
}

}  // namespace qel
