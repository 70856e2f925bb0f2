#include "passes/page_templates.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/sample_verify.h"

namespace qel {

namespace {

constexpr int kPoints = 4;  // points a cell samples in each direction
constexpr int kCells = kTemplateGrid * kTemplateGrid;

}  // namespace

bool ScaledImageMake(const GlyphImage& image, ScaledImage* out) {
    const int h = static_cast<int>(image.rows.size());
    const int w = image.width;
    if (h == 0 || w == 0 || w > 64) {
        return false;
    }
    // The sample points of a row, point q the middle of its share of the
    // image, counted per pixel column in the nibble of the cell they fall
    // in: a row's counts per cell are the sum over its ink.
    constexpr int kSpan = kTemplateGrid * kPoints;
    static_assert(kPoints == 4 && kTemplateGrid <= 16, "a cell's points count in a nibble");
    std::array<uint64_t, 64> points{};
    uint64_t sampled = 0;  // the columns some point falls on
    for (int q = 0; q < kSpan; ++q) {
        const int x = (q * 2 + 1) * w / (2 * kSpan);
        points[static_cast<size_t>(x)] += uint64_t{1} << (4 * (q / kPoints));
        sampled |= uint64_t{1} << x;
    }
    constexpr uint64_t kNibbleLow = 0x0F0F0F0F0F0F0F0FULL;
    out->ink = 0;
    int source = -1;  // the image row the points were last counted in
    uint64_t counts = 0;
    for (int cell_row = 0; cell_row < kTemplateGrid; ++cell_row) {
        // The even cells' counts in the low bytes, the odd cells' in the
        // high: four rows of points make at most 16 a byte.
        uint64_t even = 0;
        uint64_t odd = 0;
        for (int p = cell_row * kPoints; p < (cell_row + 1) * kPoints; ++p) {
            const int y = (p * 2 + 1) * h / (2 * kSpan);
            if (y != source) {
                source = y;
                counts = 0;
                for (uint64_t ink = image.rows[static_cast<size_t>(y)] & sampled; ink != 0;
                     ink &= ink - 1) {
                    counts += points[static_cast<size_t>(std::countr_zero(ink))];
                }
            }
            even += counts & kNibbleLow;
            odd += (counts >> 4) & kNibbleLow;
        }
        uint8_t* cells = &out->cells[static_cast<size_t>(cell_row * kTemplateGrid)];
        for (int k = 0; k < kTemplateGrid / 2; ++k) {
            cells[2 * k] = static_cast<uint8_t>(even >> (8 * k));
            cells[2 * k + 1] = static_cast<uint8_t>(odd >> (8 * k));
            out->ink += cells[2 * k] + cells[2 * k + 1];
        }
    }
    out->rows = static_cast<uint16_t>(h);
    out->width = static_cast<uint16_t>(w);
    return out->ink != 0;
}

int ScaledImageDistance(const ScaledImage& a, const ScaledImage& b, int limit) {
    const int dh = std::abs(a.rows - b.rows);
    const int dw = std::abs(a.width - b.width);
    const int high = std::max(a.rows, b.rows);
    const int wide = std::max(a.width, b.width);
    if (a.ink == 0 || b.ink == 0 || dh > std::max(2, high / 6) || dw > std::max(2, wide / 4)) {
        return kTemplateFar;
    }
    const int mean_ink = static_cast<int>((a.ink + b.ink) / 2);
    // Differences past the limit need not be counted; the cells differ by
    // the difference of the inks at least.
    const int stop = limit >= kTemplateFar ? 0x7FFFFFFF : limit * mean_ink / 100 + 1;
    if (std::abs(static_cast<int>(a.ink) - static_cast<int>(b.ink)) >= stop) {
        return kTemplateFar;
    }
    // Eight cells at a time: a cell holds 16 at most, so 128 + one less
    // the other is a byte that borrows from no neighbour.
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    constexpr uint64_t kLow = ~kHigh;
    constexpr size_t kWords = kCells / 8;
    static_assert(kCells % 8 == 0 && kTemplateCellFull < 128, "cells as bytes of words");
    int diff = 0;
    for (size_t i = 0; i < kWords && diff < stop; ++i) {
        uint64_t va = 0;
        uint64_t vb = 0;
        std::memcpy(&va, a.cells.data() + 8 * i, 8);
        std::memcpy(&vb, b.cells.data() + 8 * i, 8);
        const uint64_t ab = (va | kHigh) - vb;  // 128 + a - b a byte
        const uint64_t ba = (vb | kHigh) - va;
        const uint64_t a_larger = ((ab & kHigh) >> 7) * 0xFF;  // a >= b: 0xFF
        const uint64_t apart = ((ab & a_larger) | (ba & ~a_larger)) & kLow;
        diff += static_cast<int>((apart * 0x0101010101010101ULL) >> 56);
    }
    if (diff >= stop) {
        return kTemplateFar;
    }
    return std::min(kTemplateFar, diff * 100 / mean_ink);
}

namespace {

constexpr int kSameBelow = 12;     // an image joins a template this near
constexpr int kNearBelow = 22;     // a template this near may lend its reading
constexpr int kOwnMargin = 6;      // its own reading's templates must be farther by this
constexpr int kLendingPlaces = 2;  // places a template needs to lend its reading
constexpr size_t kTemplatesPerCode = 8;
constexpr int kSamplesPerCode = 24;  // places of one reading a page's templates are made from
constexpr int kWordsTried = 400;  // words of one page matched at most
constexpr int kBarAspect = 3;     // a glyph higher than this many widths is a bar

// One reading's image, averaged over the places that showed it.
struct PageTemplate {
    std::array<uint32_t, kCells> sums{};
    uint32_t rows = 0;
    uint32_t width = 0;
    int places = 0;
    ScaledImage mean;

    void Add(const ScaledImage& image) {
        ++places;
        rows += image.rows;
        width += image.width;
        mean.ink = 0;
        const auto n = static_cast<uint32_t>(places);
        for (size_t i = 0; i < sums.size(); ++i) {
            sums[i] += image.cells[i];
            mean.cells[i] = static_cast<uint8_t>((sums[i] + n / 2) / n);
            mean.ink += mean.cells[i];
        }
        mean.rows = static_cast<uint16_t>((rows + n / 2) / n);
        mean.width = static_cast<uint16_t>((width + n / 2) / n);
    }
};

// Verification tells a digit from a letter, though not a letter from its
// other case: a glyph may become a letter of its own case, and a letter of
// a word holding digits a digit.
// The bar-shaped characters neither lend nor take a reading: their images
// are told apart by their size and place on the line, which scaling does
// not keep.
bool TemplateMayLend(uint8_t own, uint8_t code, bool digits) {
    if (CharShapeHas(code, kShapeVerticalBar)) {
        return false;
    }
    return (digits && CodeIsDigit(code)) || ReadingMayBecome(own, code);
}

class PageTemplates {
  public:
    void Add(const ScaledImage& image, uint8_t code) {
        std::vector<PageTemplate>& list = lists_[code];
        PageTemplate* best = nullptr;
        int best_d = kSameBelow;
        for (PageTemplate& t : list) {
            const int d = ScaledImageDistance(t.mean, image, kSameBelow);
            if (d < best_d) {
                best_d = d;
                best = &t;
            }
        }
        if (best == nullptr && list.size() < kTemplatesPerCode) {
            if (list.empty()) {
                codes_.insert(std::lower_bound(codes_.begin(), codes_.end(), code), code);
            }
            best = &list.emplace_back();
        }
        if (best != nullptr) {
            best->Add(image);
            any_ = true;
        }
        ++samples_[code];
    }

    bool Empty() const { return !any_; }
    // A reading seen at enough places: its images are known well enough,
    // and scaling every further copy would cost more than it tells.
    bool Full(uint8_t code) const { return samples_[code] >= kSamplesPerCode; }

    // The reading whose template lies nearest the probe, when near and
    // seen at several places, and no template of `own` is nearly as near;
    // 0 otherwise.
    uint8_t Nearer(const ScaledImage& probe, uint8_t own, bool digits) const {
        int best = kNearBelow;
        uint8_t code = 0;
        int own_best = kTemplateFar;
        for (const uint8_t c : codes_) {
            if (c == 0 || (c != own && !TemplateMayLend(own, c, digits))) {
                continue;
            }
            for (const PageTemplate& t : lists_[c]) {
                if (c != own && t.places < kLendingPlaces) {
                    continue;
                }
                const int d =
                    ScaledImageDistance(t.mean, probe, c == own ? kNearBelow + kOwnMargin : best);
                if (c == own) {
                    own_best = std::min(own_best, d);
                } else if (d < best) {
                    best = d;
                    code = c;
                }
            }
        }
        return code != 0 && own_best >= best + kOwnMargin ? code : 0;
    }

  private:
    static constexpr int kCodes = 256;
    std::array<std::vector<PageTemplate>, kCodes> lists_;
    std::vector<uint8_t> codes_;  // the readings with templates, in order
    std::array<int, kCodes> samples_{};
    bool any_ = false;
};

}  // namespace

bool ScaledImages::Make(const GlyphImage& image, ScaledImage* out) {
    if (images_.size() >= kKept) {
        return ScaledImageMake(image, out);
    }
    size_t slot = GlyphImageHash(image) & (kSlots - 1);
    while (table_[slot] != kNone && !GlyphImagesEqual(images_[table_[slot]], image)) {
        slot = (slot + 1) & (kSlots - 1);
    }
    if (table_[slot] != kNone) {
        *out = scaled_[table_[slot]];
        return made_[table_[slot]];
    }
    const bool made = ScaledImageMake(image, out);
    table_[slot] = images_.size();
    images_.push_back(image);
    scaled_.push_back(*out);
    made_.push_back(made);
    return made;
}

bool GlyphScaled(const GlyphRecord* g, GlyphImage* image, ScaledImages* scaled, ScaledImage* out) {
    return GlyphStandsAlone(g) && GlyphImageMake(g, image) && scaled->Make(*image, out);
}

namespace {

// The readings the templates give the word's glyphs. A glyph much
// narrower than high is a bar, whose shape tells nothing its size does not.
size_t ChangesFind(REPage* page, WordRecord* w, const PageTemplates& templates, GlyphImage* scratch,
                   ScaledImages* scaled, std::array<GlyphChange, kChangesPerWord>* changes) {
    bool digits = false;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        digits = digits || CodeIsDigit(GlyphCode(g));
    }
    size_t n = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr && n < kChangesPerWord; g = g->next) {
        const uint8_t own = GlyphCharacter(page, g);
        if (CharShapeHas(own, kShapePunctuation | kShapeMarkOrDash | kShapeVerticalBar)) {
            continue;
        }
        // A bar is known by its image's size before it is scaled.
        ScaledImage probe;
        if (!GlyphStandsAlone(g) || !GlyphImageMake(g, scratch) ||
            kBarAspect * scratch->width < static_cast<int>(scratch->rows.size()) ||
            !scaled->Make(*scratch, &probe)) {
            continue;
        }
        const uint8_t code = templates.Nearer(probe, own, digits);
        if (code != 0) {
            (*changes)[n++] = {g, code};
        }
    }
    return n;
}

}  // namespace

void PageTemplatesPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || RecognizerContextGet() == nullptr || verify == nullptr) {
        return;
    }
    PageTemplates templates;
    GlyphImage scratch;
    ScaledImages scaled;
    const bool suspects = ConfidentImagesCollect(
        page, &scratch, &scaled,
        [&](const GlyphRecord* g) {
            return CodeIsAlnum(GlyphCode(g)) && !templates.Full(GlyphCode(g));
        },
        [&](const ScaledImage& image, const GlyphRecord* g) {
            templates.Add(image, GlyphCode(g));
        });
    if (!suspects || templates.Empty()) {
        return;
    }
    int tried = 0;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (tried >= kWordsTried || !WordSuspect(w) || (w->flags & kWordNoReread) != 0) {
            return;
        }
        std::array<GlyphChange, kChangesPerWord> changes{};
        const size_t n = ChangesFind(page, w, templates, &scratch, &scaled, &changes);
        if (n == 0) {
            return;
        }
        ++tried;
        WordChangesTry(verify, page, w, changes.data(), n);
    });
}

}  // namespace qel
