#include "scanner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

#include "prng.h"

namespace pagerender {
namespace {

// A rectangle of pixel values at a position in layout pixels: coverage
// 0..255 before thresholding, 0/1 after.
struct Patch {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint8_t> v;
    uint8_t& At(int x, int y) {
        return v[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
    uint8_t At(int x, int y) const {
        return v[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
    void Resize(int x, int y, int width, int height) {
        x0 = x, y0 = y, w = width, h = height;
        v.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    }
};

// Bounding box of ink pixels, collected pixel by pixel.
struct InkBox {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    void Add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
    Box ToBox() const { return x1 > x0 ? Box{x0, y0, x1, y1} : Box{}; }
};

// Streams of the page's random numbers, one per purpose and element.
constexpr uint64_t kStreamSpecks = 1;
constexpr uint64_t kStreamPepper = 2;
constexpr uint64_t kStreamRules = 1ULL << 32;
constexpr uint64_t kStreamPictures = 2ULL << 32;
constexpr uint64_t kStreamGlyphs = 3ULL << 32;

// 8x8 ordered-dither thresholds for picture areas.
constexpr uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                  {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                  {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                  {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

class Scanner {
  public:
    Scanner(const PageOptions& o, FontCache& cache, Bitmap* page)
        : o_(o), d_(o.degradation), cache_(cache), page_(page) {
        const int order = 2 * static_cast<int>(std::lround(2 * d_.blur_sigma * d_.blur_sigma));
        kernel_.assign(1, 1);
        for (int i = 0; i < order; ++i) {
            std::vector<uint64_t> next(kernel_.size() + 1, 0);
            for (size_t k = 0; k < kernel_.size(); ++k) {
                next[k] += kernel_[k];
                next[k + 1] += kernel_[k];
            }
            kernel_ = next;
        }
        order_ = order;
        radius_ = order / 2;
        const double t = o.skew_degrees * 3.14159265358979323846 / 180.0;
        cos_ = std::cos(t);
        sin_ = std::sin(t);
        cx_ = page->width / 2.0;
        cy_ = page->height / 2.0;
    }

    Box Glyph(const LayoutGlyph& g, uint64_t index);
    int BaselineAt(double x, int y) const;
    Box Rule(const LayoutRule& r, uint64_t index);
    Box Picture(const LayoutZone& z, uint64_t index);
    void Noise(PageTruth* truth);

  private:
    const Patch& BlurredPart(int font, uint32_t glyph, int phase);
    void Blur(Patch* p) const;
    void Binarize(Patch* p, Prng& rng) const;
    void Damage(Patch* p, Prng& rng) const;
    Box Stamp(const Patch& p);
    void Forward(double x, double y, double* px, double* py) const;
    void Inverse(double px, double py, double* x, double* y) const;

    const PageOptions& o_;
    const Degradation& d_;
    FontCache& cache_;
    Bitmap* page_;
    std::vector<uint64_t> kernel_;
    int order_ = 0;
    int radius_ = 0;
    double cos_ = 1, sin_ = 0, cx_ = 0, cy_ = 0;
    std::map<std::tuple<int, uint32_t, int>, Patch> parts_;
};

// Separable binomial blur (integer weights, so every machine gets the same
// values); the patch grows by the kernel radius on every side.
void Scanner::Blur(Patch* p) const {
    if (order_ == 0) {
        return;
    }
    const int r = radius_;
    Patch out;
    out.Resize(p->x0 - r, p->y0 - r, p->w + 2 * r, p->h + 2 * r);
    std::vector<uint32_t> mid(static_cast<size_t>(out.w) * static_cast<size_t>(p->h), 0);
    for (int y = 0; y < p->h; ++y) {
        for (int x = 0; x < out.w; ++x) {
            uint64_t sum = 0;
            for (int k = 0; k <= order_; ++k) {
                const int sx = x - 2 * r + k;
                if (sx >= 0 && sx < p->w) {
                    sum += kernel_[static_cast<size_t>(k)] * p->At(sx, y);
                }
            }
            mid[static_cast<size_t>(y) * static_cast<size_t>(out.w) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(((sum << 8) + (1ULL << (order_ - 1))) >> order_);
        }
    }
    for (int y = 0; y < out.h; ++y) {
        for (int x = 0; x < out.w; ++x) {
            uint64_t sum = 0;
            for (int k = 0; k <= order_; ++k) {
                const int sy = y - 2 * r + k;
                if (sy >= 0 && sy < p->h) {
                    sum += kernel_[static_cast<size_t>(k)] *
                           mid[static_cast<size_t>(sy) * static_cast<size_t>(out.w) +
                               static_cast<size_t>(x)];
                }
            }
            out.At(x, y) = static_cast<uint8_t>(
                std::min<uint64_t>(255, (sum + (1ULL << (order_ + 7))) >> (order_ + 8)));
        }
    }
    *p = std::move(out);
}

const Patch& Scanner::BlurredPart(int font, uint32_t glyph, int phase) {
    const auto key = std::make_tuple(font, glyph, phase);
    auto it = parts_.find(key);
    if (it != parts_.end()) {
        return it->second;
    }
    const GlyphBitmap& bm = cache_.Draw(font, glyph, phase);
    Patch p;
    p.Resize(bm.left, -bm.top, bm.width, bm.height);
    std::copy(bm.coverage.begin(), bm.coverage.end(), p.v.begin());
    Blur(&p);
    return parts_.emplace(key, std::move(p)).first->second;
}

void Scanner::Binarize(Patch* p, Prng& rng) const {
    for (auto& v : p->v) {
        if (v == 0) {
            continue;
        }
        int level = v;
        if (d_.roughness > 0) {
            level += static_cast<int>(rng.Below(static_cast<uint32_t>(2 * d_.roughness + 1))) -
                     d_.roughness;
        }
        v = level >= d_.threshold ? 1 : 0;
    }
}

// Broken strokes (small erased spots) and salt (single ink pixels lost).
void Scanner::Damage(Patch* p, Prng& rng) const {
    if (d_.dropout > 0) {
        std::vector<size_t> ink;
        for (size_t i = 0; i < p->v.size(); ++i) {
            if (p->v[i] != 0) {
                ink.push_back(i);
            }
        }
        const double want = d_.dropout * static_cast<double>(ink.size()) / 1000.0;
        int spots = static_cast<int>(want);
        if (rng.Chance(want - spots)) {
            ++spots;
        }
        for (int s = 0; s < spots && !ink.empty(); ++s) {
            const size_t at = ink[rng.Below(static_cast<uint32_t>(ink.size()))];
            const int cx = static_cast<int>(at % static_cast<size_t>(p->w));
            const int cy = static_cast<int>(at / static_cast<size_t>(p->w));
            const int r = 1 + static_cast<int>(rng.Below(2));
            for (int y = cy - r; y <= cy + r; ++y) {
                for (int x = cx - r; x <= cx + r; ++x) {
                    const bool corner = std::abs(x - cx) == r && std::abs(y - cy) == r;
                    if (!corner && x >= 0 && y >= 0 && x < p->w && y < p->h) {
                        p->At(x, y) = 0;
                    }
                }
            }
        }
    }
    if (d_.salt > 0) {
        for (auto& v : p->v) {
            if (v != 0 && rng.Chance(d_.salt)) {
                v = 0;
            }
        }
    }
}

// Layout pixels to page pixels: a turn about the page centre, done in
// inches so that unequal resolutions (fax) turn correctly.
void Scanner::Forward(double x, double y, double* px, double* py) const {
    const double u = (x - cx_) / o_.dpi_x;
    const double v = (y - cy_) / o_.dpi_y;
    *px = cx_ + (u * cos_ + v * sin_) * o_.dpi_x;
    *py = cy_ + (-u * sin_ + v * cos_) * o_.dpi_y;
}

void Scanner::Inverse(double px, double py, double* x, double* y) const {
    const double u = (px - cx_) / o_.dpi_x;
    const double v = (py - cy_) / o_.dpi_y;
    *x = cx_ + (u * cos_ - v * sin_) * o_.dpi_x;
    *y = cy_ + (u * sin_ + v * cos_) * o_.dpi_y;
}

// A baseline's y at layout x, in the delivered image.
int Scanner::BaselineAt(double x, int y) const {
    if (o_.skew_degrees == 0) {
        return y;
    }
    double px = 0, py = 0;
    Forward(x, y, &px, &py);
    return static_cast<int>(std::lround(py));
}

Box Scanner::Stamp(const Patch& p) {
    InkBox box;
    if (o_.skew_degrees == 0) {
        for (int y = 0; y < p.h; ++y) {
            for (int x = 0; x < p.w; ++x) {
                const int px = p.x0 + x, py = p.y0 + y;
                if (p.At(x, y) != 0 && page_->Inside(px, py)) {
                    page_->Set(px, py);
                    box.Add(px, py);
                }
            }
        }
        return box.ToBox();
    }
    double minx = 1e18, miny = 1e18, maxx = -1e18, maxy = -1e18;
    for (int c = 0; c < 4; ++c) {
        double fx = 0, fy = 0;
        Forward(p.x0 + ((c & 1) ? p.w : 0), p.y0 + ((c & 2) ? p.h : 0), &fx, &fy);
        minx = std::min(minx, fx), maxx = std::max(maxx, fx);
        miny = std::min(miny, fy), maxy = std::max(maxy, fy);
    }
    const int bx0 = std::max(0, static_cast<int>(std::floor(minx)) - 1);
    const int by0 = std::max(0, static_cast<int>(std::floor(miny)) - 1);
    const int bx1 = std::min(page_->width, static_cast<int>(std::ceil(maxx)) + 1);
    const int by1 = std::min(page_->height, static_cast<int>(std::ceil(maxy)) + 1);
    for (int py = by0; py < by1; ++py) {
        for (int px = bx0; px < bx1; ++px) {
            double x = 0, y = 0;
            Inverse(px + 0.5, py + 0.5, &x, &y);
            const int sx = static_cast<int>(std::floor(x)) - p.x0;
            const int sy = static_cast<int>(std::floor(y)) - p.y0;
            if (sx >= 0 && sy >= 0 && sx < p.w && sy < p.h && p.At(sx, sy) != 0) {
                page_->Set(px, py);
                box.Add(px, py);
            }
        }
    }
    return box.ToBox();
}

Box Scanner::Glyph(const LayoutGlyph& g, uint64_t index) {
    std::vector<std::pair<const Patch*, std::pair<int, int>>> parts;
    Box area;
    for (const auto& part : g.parts) {
        double ix = std::floor(part.x);
        int phase = static_cast<int>(std::floor((part.x - ix) * kPhases));
        if (phase >= kPhases) {
            ix += 1, phase = 0;
        }
        const Patch& bp = BlurredPart(g.font, part.glyph, phase);
        const int ox = static_cast<int>(ix) + bp.x0;
        const int oy = part.y + bp.y0;
        parts.push_back({&bp, {ox, oy}});
        area.Add(Box{ox, oy, ox + bp.w, oy + bp.h});
    }
    if (area.Empty()) {
        return {};
    }
    Patch p;
    p.Resize(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
    for (const auto& [bp, at] : parts) {
        for (int y = 0; y < bp->h; ++y) {
            for (int x = 0; x < bp->w; ++x) {
                uint8_t& v = p.At(at.first - area.x0 + x, at.second - area.y0 + y);
                v = static_cast<uint8_t>(std::min(255, v + bp->At(x, y)));
            }
        }
    }
    Prng rng(StreamSeed(o_.seed, kStreamGlyphs + index));
    Binarize(&p, rng);
    Damage(&p, rng);
    return Stamp(p);
}

Box Scanner::Rule(const LayoutRule& r, uint64_t index) {
    Patch p;
    const int x0 = static_cast<int>(std::lround(r.x0));
    const int x1 = std::max(x0 + 1, static_cast<int>(std::lround(r.x1)));
    const int y0 = static_cast<int>(std::lround(r.y0));
    const int y1 = std::max(y0 + 1, static_cast<int>(std::lround(r.y1)));
    p.Resize(x0, y0, x1 - x0, y1 - y0);
    std::fill(p.v.begin(), p.v.end(), 255);
    Blur(&p);
    Prng rng(StreamSeed(o_.seed, kStreamRules + index));
    Binarize(&p, rng);
    Damage(&p, rng);
    return Stamp(p);
}

// A drawn scene (sky gradient, sun, hills), dithered as a scanner's
// halftone would be; a solid picture draws the same scene as black line art.
Box Scanner::Picture(const LayoutZone& z, uint64_t index) {
    Patch p;
    const int x0 = static_cast<int>(z.x0), y0 = static_cast<int>(z.y0);
    p.Resize(x0, y0, std::max(1, static_cast<int>(z.x1) - x0),
             std::max(1, static_cast<int>(z.y1) - y0));
    Prng rng(StreamSeed(o_.seed, kStreamPictures + index));
    const bool solid = z.role == "solid";
    const double sun_x = p.w * (0.2 + 0.6 * rng.Unit());
    const double sun_y = p.h * (0.2 + 0.2 * rng.Unit());
    const double sun_r = std::min(p.w, p.h) * 0.15;
    const double phase = rng.Unit() * 6.28;
    std::vector<double> hills(static_cast<size_t>(p.w));
    for (int x = 0; x < p.w; ++x) {
        hills[static_cast<size_t>(x)] = p.h * (0.65 + 0.12 * std::sin(phase + 6.0 * x / p.w));
    }
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            double dark = 40 + 120.0 * y / p.h;
            const double dx = x - sun_x, dy = y - sun_y;
            if (dx * dx + dy * dy < sun_r * sun_r) {
                dark = 10;
            }
            const double hill = hills[static_cast<size_t>(x)];
            if (y > hill) {
                dark = 200 + 40.0 * (y - hill) / p.h;
            }
            if (x < 2 || y < 2 || x >= p.w - 2 || y >= p.h - 2) {
                dark = 255;
            }
            if (solid) {
                // Line art: the sun and hills in solid black inside a black border,
                // no grey at all.
                p.At(x, y) = dark >= 200 || dark <= 10 ? 1 : 0;
                continue;
            }
            p.At(x, y) = dark > kBayer[y & 7][x & 7] * 4 + 2 ? 1 : 0;
        }
    }
    return Stamp(p);
}

void Scanner::Noise(PageTruth* truth) {
    Prng specks(StreamSeed(o_.seed, kStreamSpecks));
    const int w = page_->width, h = page_->height;
    for (int i = 0; i < d_.specks; ++i) {
        const int cx = static_cast<int>(specks.Below(static_cast<uint32_t>(w)));
        const int cy = static_cast<int>(specks.Below(static_cast<uint32_t>(h)));
        const int r = 1 + static_cast<int>(specks.Below(3));
        Box box;
        for (int y = cy - r; y <= cy + r; ++y) {
            for (int x = cx - r; x <= cx + r; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r + 1 && page_->Inside(x, y)) {
                    page_->Set(x, y);
                    box.AddPixel(x, y);
                }
            }
        }
        truth->specks.push_back(box);
    }
    Prng pepper(StreamSeed(o_.seed, kStreamPepper));
    const auto count = static_cast<long long>(std::llround(d_.pepper * w * static_cast<double>(h)));
    for (long long i = 0; i < count; ++i) {
        const int x = static_cast<int>(pepper.Below(static_cast<uint32_t>(w)));
        const int y = static_cast<int>(pepper.Below(static_cast<uint32_t>(h)));
        page_->Set(x, y);
        truth->pepper.emplace_back(x, y);
    }
}

// The middle of the advance from the first word's start to the last word's end.
double Middle(const LayoutWord& first, const LayoutWord& last) {
    if (first.glyphs.empty() || last.glyphs.empty()) {
        return 0;
    }
    return (first.glyphs.front().pen_x0 + last.glyphs.back().pen_x1) / 2;
}

}  // namespace

void Scan(const Layout& layout, const PageOptions& options, FontCache& cache, Bitmap* page,
          PageTruth* truth) {
    *page = Bitmap(layout.width, layout.height);
    truth->width = layout.width;
    truth->height = layout.height;
    truth->options = options;
    Scanner scanner(options, cache, page);
    uint64_t glyph_index = 0;
    uint64_t picture_index = 0;
    truth->zones.clear();
    for (const auto& zone : layout.zones) {
        TruthZone tz;
        tz.kind = zone.kind;
        tz.role = zone.role;
        if (zone.kind == ZoneKind::kPicture) {
            tz.box = scanner.Picture(zone, picture_index++);
        }
        for (const auto& line : zone.lines) {
            TruthLine tl;
            if (!line.words.empty()) {
                tl.baseline = scanner.BaselineAt(Middle(line.words.front(), line.words.back()),
                                                 line.baseline);
            }
            for (const auto& word : line.words) {
                TruthWord tw;
                tw.baseline = scanner.BaselineAt(Middle(word, word), line.baseline);
                for (const auto& g : word.glyphs) {
                    TruthGlyph tg{g.text, g.font, g.underline, scanner.Glyph(g, glyph_index++),
                                  g.script};
                    tw.box.Add(tg.box);
                    tw.glyphs.push_back(std::move(tg));
                }
                tl.box.Add(tw.box);
                tl.words.push_back(std::move(tw));
            }
            tz.box.Add(tl.box);
            tz.lines.push_back(std::move(tl));
        }
        truth->zones.push_back(std::move(tz));
    }
    truth->rules.clear();
    for (size_t i = 0; i < layout.rules.size(); ++i) {
        truth->rules.push_back({layout.rules[i].underline, scanner.Rule(layout.rules[i], i)});
    }
    truth->specks.clear();
    truth->pepper.clear();
    scanner.Noise(truth);
    truth->fonts.clear();
    for (size_t i = 0; i < cache.size(); ++i) {
        const SizedFont& f = cache.font(static_cast<int>(i));
        truth->fonts.push_back({f.family, f.path, f.size_pt, f.style, f.fixed_pitch});
    }
}

}  // namespace pagerender
