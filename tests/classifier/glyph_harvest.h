// Glyphs harvested from rendered pages for the classifier's checks: every
// printable ASCII glyph of the page's truth cut from the page image with
// page-aligned byte columns, as segmentation delivers glyphs, with its line's
// high and low character sizes measured from the line's glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "page_render.h"
#include "qel.h"

namespace qel::testing {

struct HarvestedGlyph {
    uint8_t code;
    int font;  // the caller's index of the page's family
    QelRect rect;
    uint8_t bytes_per_row;
    std::vector<uint8_t> bits;
    uint8_t high;
    uint8_t low;
};

std::vector<HarvestedGlyph> HarvestPage(const pagerender::RenderedPage& page, int font);

// The same glyphs kept in their truth lines and words (lines whose sizes
// cannot be measured are left out).
struct HarvestedLine {
    uint8_t high = 0;
    uint8_t low = 0;
    std::vector<std::vector<HarvestedGlyph>> words;
};
std::vector<HarvestedLine> HarvestLines(const pagerender::RenderedPage& page, int font);

// Renders one page of prose in a family (no ligatures, ragged right).
bool RenderProse(const pagerender::FontList& fonts, const std::string& family, double size_pt,
                 uint64_t seed, pagerender::RenderedPage* page, std::string* error,
                 pagerender::Style style = pagerender::Style::kRegular);

// A glyph record over a harvested glyph's bits (which it points into).
GlyphRecord GlyphOf(HarvestedGlyph& g);

}  // namespace qel::testing
