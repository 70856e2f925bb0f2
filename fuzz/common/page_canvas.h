// Pages drawn from fuzz input for the fuzz targets that lay out and read
// whole pages: a bilevel canvas (most significant bit leftmost) and shapes
// of six bytes each (kind, x, y, then three size bytes): blocks of
// text-like boxes in rows with word gaps, rules, solid and dotted boxes, so
// that real lines and zones form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_page {

constexpr size_t kShapeBytes = 6;

class Canvas {
  public:
    Canvas(uint16_t width, uint16_t height)
        : width_(width), height_(height), stride_(width / 8), bits_(stride_ * height) {}
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        x0 = std::max<int32_t>(x0, 0);
        y0 = std::max<int32_t>(y0, 0);
        x1 = std::min<int32_t>(x1, width_);
        y1 = std::min<int32_t>(y1, height_);
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                bits_[y * stride_ + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    void Dots(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step) {
        for (int32_t y = y0; y < y1; y += step) {
            for (int32_t x = x0 + (y / step) % 2; x < x1; x += step) {
                Fill(x, y, x + 1, y + 1);
            }
        }
    }
    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    const uint8_t* Row(uint16_t y) const { return &bits_[y * stride_]; }

  private:
    uint16_t width_;
    uint16_t height_;
    size_t stride_;
    std::vector<uint8_t> bits_;
};

// A block of text-like boxes: rows of glyph boxes with word gaps, some glyphs
// taller (ascenders) and some hollow.
inline void TextBlockDraw(Canvas* c, int32_t x, int32_t y, const uint8_t* p) {
    int32_t rows = 1 + p[3] % 12;
    int32_t glyphs = 1 + p[4] % 48;
    int32_t g = 3 + p[5] % 14;
    int32_t w = std::max(2, g * 2 / 3);
    int32_t word = 2 + (p[5] >> 4) % 7;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t gx = x;
        int32_t base = y + r * (g * 2) + g;
        for (int32_t k = 0; k < glyphs; ++k) {
            int32_t h = (k * 7 + r) % 5 == 0 ? g + g / 2 : g;
            if ((k + r) % 3 == 0 && w > 3 && h > 3) {  // hollow glyph: its outline only
                c->Fill(gx, base - h, gx + w, base - h + 1);
                c->Fill(gx, base - 1, gx + w, base);
                c->Fill(gx, base - h, gx + 1, base);
                c->Fill(gx + w - 1, base - h, gx + w, base);
            } else {
                c->Fill(gx, base - h, gx + w, base);
            }
            gx += w + std::max(1, g / 4) + ((k + 1) % word == 0 ? g : 0);
        }
    }
}

inline void ShapeDraw(Canvas* c, const uint8_t* p) {
    int32_t x = p[1] * c->width() / 256;
    int32_t y = p[2] * c->height() / 256;
    switch (p[0] % 5) {
        case 0:
        case 1:
            TextBlockDraw(c, x, y, p);
            break;
        case 2:  // horizontal rule
            c->Fill(x, y, x + p[3] * c->width() / 256 + 1, y + 1 + p[4] % 4);
            break;
        case 3:  // vertical rule
            c->Fill(x, y, x + 1 + p[4] % 4, y + p[3] * c->height() / 256 + 1);
            break;
        default:  // solid or dotted box
            if (p[5] % 2 == 0) {
                c->Fill(x, y, x + p[3] * c->width() / 512 + 1, y + p[4] * c->height() / 512 + 1);
            } else {
                c->Dots(x, y, x + p[3] * c->width() / 512 + 1, y + p[4] * c->height() / 512 + 1,
                        2 + p[5] % 4);
            }
            break;
    }
}

}  // namespace fuzz_page
