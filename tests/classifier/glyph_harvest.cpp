/*
 * Renders prose pages and cuts their glyphs out as bitmaps labelled with the truth's character.
 * HarvestLines does the cutting and measures each line's two character sizes; HarvestPage flattens
 * its result for callers that need no line structure. GlyphOf then lends a harvested glyph to the
 * classifier as a record that points into its bits, so the harvested glyph has to outlive the
 * record.
 */
#include "glyph_harvest.h"

#include <algorithm>
#include <cstring>

#include "classifier/glyph_edit.h"

namespace qel::testing {
namespace {

// Takes the upper middle value when the count is even, so {10, 12} gives 12. The result is clamped
// to fit a byte, and an empty list gives 0.
uint8_t Median(std::vector<int> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return static_cast<uint8_t>(std::clamp(v[v.size() / 2], 0, 255));
}

// Round capitals such as C, O and S are left out, as are digits, so they do not vote on the high
// size.
bool Tall(char32_t c) {
    return std::u32string_view(U"bdfhklABDEFHIKLMNPRTUVWXYZ").find(c) != std::u32string_view::npos;
}

// Letters with a descender, a dot or a short stem (g, p, i, t) are in neither set and do not
// affect the sizes.
bool Low(char32_t c) {
    return std::u32string_view(U"acemnorsuvwxz").find(c) != std::u32string_view::npos;
}

}  // namespace

std::vector<HarvestedGlyph> HarvestPage(const pagerender::RenderedPage& page, int font) {
    std::vector<HarvestedGlyph> out;
    for (HarvestedLine& line : HarvestLines(page, font)) {
        for (auto& word : line.words) {
            for (HarvestedGlyph& g : word) {
                out.push_back(std::move(g));
            }
        }
    }
    return out;
}

std::vector<HarvestedLine> HarvestLines(const pagerender::RenderedPage& page, int font) {
    std::vector<HarvestedLine> out;
    const pagerender::Bitmap& img = page.image;
    for (const auto& zone : page.truth.zones) {
        for (const auto& line : zone.lines) {
            std::vector<int> tall;
            std::vector<int> low;
            for (const auto& word : line.words) {
                for (const auto& g : word.glyphs) {
                    if (g.text.size() != 1 || g.box.Empty()) {
                        continue;
                    }
                    int h = g.box.y1 - g.box.y0;
                    if (Tall(g.text[0])) {
                        tall.push_back(h);
                    } else if (Low(g.text[0])) {
                        low.push_back(h);
                    }
                }
            }
            // Both sizes are needed, so a line of digits alone is dropped whole. Indices into the
            // result therefore count kept lines, not truth lines.
            if (tall.empty() || low.empty()) {
                continue;
            }
            uint8_t high_size = Median(tall);
            uint8_t low_size = Median(low);
            HarvestedLine hl;
            hl.high = high_size;
            hl.low = low_size;
            for (const auto& word : line.words) {
                std::vector<HarvestedGlyph> glyphs;
                for (const auto& g : word.glyphs) {
                    // A glyph whose text is not exactly one character gets code 0 and falls to the
                    // range test below, which keeps 33 to 126.
                    char32_t c = g.text.size() == 1 ? g.text[0] : 0;
                    if (c <= 32 || c >= 127 || g.box.Empty()) {
                        continue;
                    }
                    HarvestedGlyph h;
                    h.code = static_cast<uint8_t>(c);
                    h.font = font;
                    h.rect = {static_cast<int16_t>(g.box.x0), static_cast<int16_t>(g.box.y0),
                              static_cast<int16_t>(g.box.x1), static_cast<int16_t>(g.box.y1)};
                    h.bytes_per_row = BytesPerRowOf(g.box.x0, g.box.x1);
                    int rows = g.box.y1 - g.box.y0;
                    h.bits.assign(static_cast<size_t>(rows) * h.bytes_per_row, 0);
                    // Columns count from the byte boundary at or left of the box. With x0 = 13 the
                    // base is 8, so pixel 13 is column 5 and sets bit 0x04 of the row's first
                    // byte.
                    int base = (g.box.x0 >> 3) * 8;
                    for (int y = 0; y < rows; ++y) {
                        for (int x = g.box.x0; x < g.box.x1; ++x) {
                            if (img.Get(x, g.box.y0 + y)) {
                                int col = x - base;
                                h.bits[static_cast<size_t>(y * h.bytes_per_row + col / 8)] |=
                                    static_cast<uint8_t>(0x80 >> (col % 8));
                            }
                        }
                    }
                    h.high = high_size;
                    h.low = low_size;
                    glyphs.push_back(std::move(h));
                }
                if (!glyphs.empty()) {
                    hl.words.push_back(std::move(glyphs));
                }
            }
            if (!hl.words.empty()) {
                out.push_back(std::move(hl));
            }
        }
    }
    return out;
}

bool RenderProse(const pagerender::FontList& fonts, const std::string& family, double size_pt,
                 uint64_t seed, pagerender::RenderedPage* page, std::string* error,
                 pagerender::Style style) {
    pagerender::PageOptions o;
    o.family = family;
    o.style = style;
    o.size_pt = size_pt;
    o.seed = seed;
    // A ligature is one glyph with several characters, which the harvest would skip, so they are
    // turned off.
    o.ligatures = false;
    o.pictures = false;
    o.justify = false;
    pagerender::PageContent content;
    content.sample = "prose";
    return pagerender::RenderPage(o, content, &fonts, page, error);
}

GlyphRecord GlyphOf(HarvestedGlyph& g) {
    GlyphRecord r{};
    r.rect = g.rect;
    r.bytes_per_row = g.bytes_per_row;
    r.bitmap = g.bits.data();
    // The truth in g.code is deliberately not copied: a right reading can then only come from the
    // classifier.
    r.code = 127;
    r.score = 255;
    return r;
}

}  // namespace qel::testing
