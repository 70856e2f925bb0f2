// Synthetic bilevel pages for the writer tests and the codec benchmark: a
// text-like page (lines of glyph-sized blots with word gaps), a dense page and
// a noisy page; plus a reader of the PBM files that peer programs print.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/byte_io.h"

namespace qel::testpages {

struct Page {
    uint32_t width = 0;      // pixels
    uint32_t height = 0;     // rows
    uint32_t row_bytes = 0;  // (width + 7) / 8
    std::vector<uint8_t> bits;

    bool Get(uint32_t x, uint32_t y) const {
        return (bits[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
    }
    void Set(uint32_t x, uint32_t y) { bits[y * row_bytes + x / 8] |= uint8_t(0x80 >> (x % 8)); }
};

class Lcg {
  public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

  private:
    uint32_t state_;
};

inline Page Blank(uint32_t width, uint32_t height) {
    Page p;
    p.width = width;
    p.height = height;
    p.row_bytes = (width + 7) / 8;
    p.bits.assign(size_t{p.row_bytes} * height, 0);
    return p;
}

// Lines of 30-pixel text with glyphs of random strokes, margins and word gaps.
inline Page TextLike(uint32_t width, uint32_t height, uint32_t seed = 7) {
    Page p = Blank(width, height);
    Lcg rng(seed);
    const uint32_t margin = width / 10;
    for (uint32_t top = height / 12; top + 40 < height - height / 12; top += 50) {
        uint32_t x = margin;
        while (x + 30 < width - margin) {
            uint32_t glyph_w = 12 + rng.Below(14);
            uint32_t glyph_h = 18 + rng.Below(12);
            uint32_t strokes = 2 + rng.Below(3);
            for (uint32_t s = 0; s < strokes; ++s) {
                bool vertical = rng.Below(2) == 0;
                uint32_t sx = x + rng.Below(glyph_w - 3);
                uint32_t sy = top + 30 - glyph_h + rng.Below(glyph_h - 3);
                uint32_t len = vertical ? glyph_h / 2 + rng.Below(glyph_h / 2) : glyph_w / 2;
                for (uint32_t i = 0; i < len; ++i) {
                    for (uint32_t t = 0; t < 3; ++t) {
                        uint32_t px = vertical ? sx + t : sx + i;
                        uint32_t py = vertical ? sy + i : sy + t;
                        if (px < width && py < height) {
                            p.Set(px, py);
                        }
                    }
                }
            }
            x += glyph_w + 3 + (rng.Below(6) == 0 ? 18 : 0);
        }
    }
    return p;
}

// Every pixel black with the given chance in percent.
inline Page Noise(uint32_t width, uint32_t height, uint32_t percent, uint32_t seed = 11) {
    Page p = Blank(width, height);
    Lcg rng(seed);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (rng.Below(100) < percent) {
                p.Set(x, y);
            }
        }
    }
    return p;
}

// Blobs and short runs of every length: a dense page that stresses all modes.
inline Page Dense(uint32_t width, uint32_t height, uint32_t seed = 5) {
    Page p = Blank(width, height);
    Lcg rng(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = rng.Below(40);
        while (x < width) {
            uint32_t run = 1 + rng.Below(y % 7 == 0 ? 300 : 12);
            for (uint32_t i = 0; i < run && x + i < width; ++i) {
                p.Set(x + i, y);
            }
            x += run + 1 + rng.Below(y % 5 == 0 ? 200 : 14);
        }
    }
    return p;
}

// Parses binary PBM images (P4, 1 = black) one after another, as a peer
// prints several pictures; stops at the first bad one.
inline std::vector<Page> ParsePbms(const std::string& data) {
    std::vector<Page> out;
    size_t pos = 0;
    auto token = [&]() {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') {
                    ++pos;
                }
            } else if (data[pos] == ' ' || data[pos] == '\n' || data[pos] == '\r' ||
                       data[pos] == '\t') {
                ++pos;
            } else {
                break;
            }
        }
        size_t start = pos;
        while (pos < data.size() && data[pos] > ' ') {
            ++pos;
        }
        return data.substr(start, pos - start);
    };
    while (pos < data.size() && token() == "P4") {
        uint32_t w = static_cast<uint32_t>(std::stoul(token()));
        uint32_t h = static_cast<uint32_t>(std::stoul(token()));
        ++pos;
        Page p = Blank(w, h);
        if (pos > data.size() || data.size() - pos < p.bits.size()) {
            break;
        }
        p.bits.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                      data.begin() + static_cast<std::ptrdiff_t>(pos + p.bits.size()));
        pos += p.bits.size();
        out.push_back(std::move(p));
    }
    return out;
}

// Reads the first page of an uncompressed bilevel TIFF (as tiffcp -c none
// writes it, white is zero). Answers an empty page on anything else.
inline Page ParseRawTiff(const std::vector<uint8_t>& file) {
    ByteReader r(file, file.size() > 1 && file[0] == 'M' ? ByteOrder::kBig : ByteOrder::kLittle);
    r.Skip(4);
    r.Seek(r.U32());
    uint16_t count = r.U16();
    uint32_t width = 0, height = 0, photometric = 0, compression = 1, rows_per_strip = 0;
    std::vector<uint32_t> offsets, counts;
    auto values = [&](uint16_t type, uint32_t n, size_t field) {
        std::vector<uint32_t> out;
        ByteReader v(file, r.order());
        v.Seek((type == 3 ? n <= 2 : n <= 1) ? field : (v.Seek(field), v.U32()));
        for (uint32_t i = 0; i < n && v.ok(); ++i) {
            out.push_back(type == 3 ? v.U16() : v.U32());
        }
        return out;
    };
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        uint16_t tag = r.U16();
        uint16_t type = r.U16();
        uint32_t n = r.U32();
        size_t field = r.position();
        std::vector<uint32_t> v = values(type, n, field);
        r.Skip(4);
        uint32_t first = v.empty() ? 0 : v[0];
        if (tag == 256)
            width = first;
        if (tag == 257)
            height = first;
        if (tag == 259)
            compression = first;
        if (tag == 262)
            photometric = first;
        if (tag == 273)
            offsets = v;
        if (tag == 278)
            rows_per_strip = first;
        if (tag == 279)
            counts = v;
    }
    if (!r.ok() || compression != 1 || photometric != 0 || offsets.size() != counts.size()) {
        return {};
    }
    Page p = Blank(width, height);
    size_t at = 0;
    for (size_t s = 0; s < offsets.size(); ++s) {
        size_t n = std::min<size_t>(counts[s], p.bits.size() - at);
        if (offsets[s] > file.size() || n > file.size() - offsets[s]) {
            return {};
        }
        std::copy(file.begin() + offsets[s], file.begin() + offsets[s] + n, p.bits.begin() + at);
        at += n;
    }
    (void)rows_per_strip;
    return at == p.bits.size() ? p : Page{};
}

// Index of the first row whose pixels (within the width) differ, or -1.
inline int64_t FirstDifferentRow(const Page& a, const Page& b) {
    if (a.width != b.width || a.height != b.height) {
        return 0;
    }
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            if (a.Get(x, y) != b.Get(x, y)) {
                return y;
            }
        }
    }
    return -1;
}

}  // namespace qel::testpages
