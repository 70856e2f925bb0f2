#include "passes/page_templates.h"

#include <algorithm>
#include <cstdlib>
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
    // The pixel of each sample point: the middle of its share of the image.
    constexpr int kSpan = kTemplateGrid * kPoints;
    std::array<int, kSpan> xs{};
    for (int p = 0; p < kSpan; ++p) {
        xs[static_cast<size_t>(p)] = (p * 2 + 1) * w / (2 * kSpan);
    }
    out->cells.fill(0);
    for (int p = 0; p < kSpan; ++p) {
        const uint64_t row = image.rows[static_cast<size_t>((p * 2 + 1) * h / (2 * kSpan))];
        if (row == 0) {
            continue;
        }
        uint8_t* cells = &out->cells[static_cast<size_t>(p / kPoints * kTemplateGrid)];
        for (int q = 0; q < kSpan; ++q) {
            cells[q / kPoints] = static_cast<uint8_t>(cells[q / kPoints] +
                                                      ((row >> xs[static_cast<size_t>(q)]) & 1));
        }
    }
    out->ink = 0;
    for (uint8_t cell : out->cells) {
        out->ink += cell;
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
    // Differences past the limit need not be counted.
    const int stop = limit >= kTemplateFar ? 0x7FFFFFFF : limit * mean_ink / 100 + 1;
    int diff = 0;
    for (int row = 0; row < kTemplateGrid && diff < stop; ++row) {
        for (int i = row * kTemplateGrid; i < (row + 1) * kTemplateGrid; ++i) {
            diff += std::abs(a.cells[static_cast<size_t>(i)] - b.cells[static_cast<size_t>(i)]);
        }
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
        for (int c = 1; c < kCodes; ++c) {
            if (c != own && !TemplateMayLend(own, static_cast<uint8_t>(c), digits)) {
                continue;
            }
            for (const PageTemplate& t : lists_[static_cast<size_t>(c)]) {
                if (c != own && t.places < kLendingPlaces) {
                    continue;
                }
                const int d =
                    ScaledImageDistance(t.mean, probe, c == own ? kNearBelow + kOwnMargin : best);
                if (c == own) {
                    own_best = std::min(own_best, d);
                } else if (d < best) {
                    best = d;
                    code = static_cast<uint8_t>(c);
                }
            }
        }
        return code != 0 && own_best >= best + kOwnMargin ? code : 0;
    }

  private:
    static constexpr int kCodes = 256;
    std::array<std::vector<PageTemplate>, kCodes> lists_;
    std::array<int, kCodes> samples_{};
    bool any_ = false;
};

bool GlyphScaled(const GlyphRecord* g, ScaledImage* out) {
    GlyphImage image;
    return GlyphStandsAlone(g) && GlyphImageMake(g, &image) && ScaledImageMake(image, out);
}

template <typename Visit>
void PageWordsVisit(REPage* page, Visit visit) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                visit(w);
            }
        }
    }
}

// The readings the templates give the word's glyphs. A glyph much
// narrower than high is a bar, whose shape tells nothing its size does not.
size_t ChangesFind(REPage* page, WordRecord* w, const PageTemplates& templates,
                   std::array<GlyphChange, kChangesPerWord>* changes) {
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
        ScaledImage probe;
        if (!GlyphScaled(g, &probe) || kBarAspect * probe.width < probe.rows) {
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
    bool suspects = false;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (WordSuspect(w)) {
            suspects = true;
            return;
        }
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            ScaledImage image;
            if (g->score < kConfidentBelow && CodeIsAlnum(GlyphCode(g)) &&
                !templates.Full(GlyphCode(g)) && GlyphScaled(g, &image)) {
                templates.Add(image, GlyphCode(g));
            }
        }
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
        const size_t n = ChangesFind(page, w, templates, &changes);
        if (n == 0) {
            return;
        }
        ++tried;
        // A word that verifies as read failed for another reason.
        if (WordVerifiesWith(verify, page, w, changes.data(), 0)) {
            return;
        }
        if (WordVerifiesWith(verify, page, w, changes.data(), n)) {
            WordChangesApply(verify, page, w, changes.data(), n);
            return;
        }
        for (size_t i = 0; n > 1 && i < n; ++i) {
            if (WordVerifiesWith(verify, page, w, &changes[i], 1)) {
                WordChangesApply(verify, page, w, &changes[i], 1);
                return;
            }
        }
    });
}

}  // namespace qel
