// PageStrokeWeight: ink runs counted row by row over each glyph's own
// bitmap, inside its rectangle.
#include "passes/stroke_weight.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "classifier/glyph_edit.h"

namespace qel {
namespace {

constexpr int kHeightsMax = 256;

bool IsXHeightLetter(uint16_t code) {
    const auto c = static_cast<uint8_t>(code & 0xFF);
    // strchr also matches the string's closing zero, so without the test for 0 a glyph whose low
    // code byte is empty would pass as a small letter.
    return c != 0 && std::strchr("acemnorsuvwxz", c) != nullptr;
}

}  // namespace

uint32_t PageStrokeWeight(const REPage* page) {
    if (page == nullptr) {
        return 0;
    }
    // Heights counted per pixel value, for the median.
    std::array<uint32_t, kHeightsMax> heights{};
    uint64_t ink = 0;
    uint64_t runs = 0;
    uint32_t glyphs = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    const int h = g->rect.bottom - g->rect.top;
                    if (!IsXHeightLetter(g->code) || g->bitmap == nullptr || h <= 0 ||
                        h >= kHeightsMax || g->rect.right <= g->rect.left) {
                        continue;
                    }
                    ++heights[static_cast<size_t>(h)];
                    ++glyphs;
                    GlyphInkRunsAdd(g, &ink, &runs);
                }
            }
        }
    }
    if (glyphs < kStrokeGlyphsMin || runs == 0) {
        return 0;
    }
    uint32_t seen = 0;
    uint32_t median = 0;
    // Walks up the heights until half the glyphs are covered, which picks the lower middle height
    // for an even count: ten glyphs of 18 rows and ten of 20 give 18, since 2 * 10 >= 20.
    for (size_t h = 0; h < heights.size(); ++h) {
        seen += heights[h];
        if (2 * seen >= glyphs) {
            median = static_cast<uint32_t>(h);
            break;
        }
    }
    // The median is at least 1 because heights of 0 were not counted, so the divisor cannot be
    // zero. Boxes 5 wide and 20 high have a mean run of 5 and give 5 * 1000 / 20 = 250.
    return static_cast<uint32_t>(ink * 1000 / (runs * median));
}

}  // namespace qel
