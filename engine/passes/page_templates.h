// The page's own glyph templates, the last of page step 8. A face the
// database never saw is often misread one way all over a page while its
// other glyphs read right. The images of the confidently read letters and
// digits of verified words are scaled to one small grid and averaged per
// reading into a few templates; then each glyph of a word that failed
// verification, or passed only in doubt, is matched against them, and a
// glyph that matches another reading's template clearly better than any of
// its own reading's takes that reading where the word then verifies.
// Unlike the image agreement before it, the glyphs need not be of one size:
// the page's larger and smaller print lend each other their readings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "passes/image_agreement.h"

namespace qel {

constexpr int kTemplateGrid = 12;
constexpr int kTemplateCellFull = 16;  // a cell all ink
constexpr int kTemplateFar = 1000;

// A glyph image scaled to the grid: per cell, the ink of 4 x 4 points
// spread evenly over the part of the image it covers; and the image's size.
struct ScaledImage {
    std::array<uint8_t, kTemplateGrid * kTemplateGrid> cells{};
    uint16_t rows = 0;
    uint16_t width = 0;
    uint32_t ink = 0;  // the sum of the cells
};

// The image scaled; false for an empty image.
bool ScaledImageMake(const GlyphImage& image, ScaledImage* out);
// How far two scaled images are apart: the cells' differences in percent
// of their mean ink; kTemplateFar when their sizes differ by more than a
// sixth of the height (2 pixels at least) or a quarter of the width (2 at
// least), which no scale of one reading's glyphs on a page reaches, or when
// the distance would reach `limit`.
int ScaledImageDistance(const ScaledImage& a, const ScaledImage& b, int limit = kTemplateFar);

// The images scaled in one pass: many places of a page show the very same
// image, which is scaled once. Past kKept images, further ones are scaled
// each time.
class ScaledImages {
  public:
    bool Make(const GlyphImage& image, ScaledImage* out);

  private:
    static constexpr size_t kKept = 2048;
    static constexpr size_t kSlots = 2 * kKept;  // a power of two
    static constexpr size_t kNone = ~size_t{0};
    std::vector<size_t> table_ = std::vector<size_t>(kSlots, kNone);
    std::vector<GlyphImage> images_;
    std::vector<ScaledImage> scaled_;
    std::vector<bool> made_;
};

// The glyph's image scaled, for a glyph that stands alone. `image` is
// scratch room, kept between glyphs so that its rows need not be
// allocated again.
bool GlyphScaled(const GlyphRecord* g, GlyphImage* image, ScaledImages* scaled, ScaledImage* out);

// Hands `take` the scaled image of every glyph read confidently in the
// page's verified words that `wants`; answers whether the page has a failed
// or doubtful word at all.
template <typename Wants, typename Take>
bool ConfidentImagesCollect(REPage* page, GlyphImage* scratch, ScaledImages* scaled, Wants wants,
                            Take take) {
    bool suspects = false;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (WordSuspect(w)) {
            suspects = true;
            return;
        }
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            ScaledImage image;
            if (g->score < kConfidentBelow && wants(g) && GlyphScaled(g, scratch, scaled, &image)) {
                take(image, g);
            }
        }
    });
    return suspects;
}

// The pass over the page; nothing when the recognizer's context or the
// word verification cannot be had.
void PageTemplatesPass(REPage* page);

}  // namespace qel
