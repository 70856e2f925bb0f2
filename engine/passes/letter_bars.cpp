#include "passes/letter_bars.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/sample_propagation.h"

namespace qel {

namespace {

constexpr int kImageRowsAtLeast = 6;
constexpr int kImageColumnsAtLeast = 4;

}  // namespace

int ImageRightReach(const GlyphImage& image) {
    const int h = static_cast<int>(image.rows.size());
    const int w = image.width;
    if (h < kImageRowsAtLeast || w < kImageColumnsAtLeast) {
        return -1;
    }
    // The right third's columns.
    const uint64_t right = ~uint64_t{0} << ((2 * w + 2) / 3);
    int y = 0;
    while (y < h / 2 && (image.rows[static_cast<size_t>(y)] & right) == 0) {
        ++y;
    }
    if (y == h / 2) {
        return -1;
    }
    // Down the right side while it holds ink, over gaps of a row.
    int last = y;
    for (; y < h; ++y) {
        if ((image.rows[static_cast<size_t>(y)] & right) != 0) {
            last = y;
        } else if (y > last + 1) {
            break;
        }
    }
    return 100 * (last + 1) / h;
}

namespace {

constexpr size_t kImagesPerLetter = 64;
constexpr size_t kEsAtLeast = 8;
constexpr size_t kCsAtLeast = 3;
constexpr int kReachApart = 12;  // percent of the height

// Images of one letter on the page and how far their right sides reach.
struct LetterImages {
    std::vector<GlyphImage> images;
    std::vector<int> reaches;

    void Add(const GlyphImage& image) {
        const int reach = ImageRightReach(image);
        if (reach >= 0) {
            reaches.push_back(reach);
        }
        if (images.size() < kImagesPerLetter &&
            std::none_of(images.begin(), images.end(),
                         [&](const GlyphImage& i) { return GlyphImagesEqual(i, image); })) {
            images.push_back(image);
        }
    }

    // The median reach; -1 without any.
    int Median() {
        if (reaches.empty()) {
            return -1;
        }
        auto mid = reaches.begin() + static_cast<std::ptrdiff_t>(reaches.size() / 2);
        std::nth_element(reaches.begin(), mid, reaches.end());
        return *mid;
    }

    // The distance of the nearest image to the probe.
    int Nearest(const GlyphImage& probe) const {
        int best = kImageFar;
        for (const GlyphImage& i : images) {
            best = std::min(best, GlyphImageDistance(i, probe, best));
        }
        return best;
    }
};

}  // namespace

int LetterBarsPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || verify == nullptr) {
        return 0;
    }
    // The e's read with confidence, and every c, of the verified words.
    LetterImages es;
    LetterImages cs;
    GlyphImage image;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (WordSuspect(w)) {
            return;
        }
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t code = GlyphCode(g);
            if (((code == 'e' && g->score < kConfidentBelow) || code == 'c') &&
                GlyphStandsAlone(g) && GlyphImageMake(g, &image)) {
                (code == 'e' ? es : cs).Add(image);
            }
        }
    });
    if (es.reaches.size() < kEsAtLeast || cs.reaches.size() < kCsAtLeast) {
        return 0;
    }
    // The page's e's must close their right side clearly further down than
    // its c's; an e that stops nearer the c's reach than the e's is open.
    const int e_reach = es.Median();
    const int c_reach = cs.Median();
    if (e_reach < c_reach + kReachApart) {
        return 0;
    }
    const int open_below = (e_reach + c_reach) / 2;
    int changed = 0;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (!WordSuspect(w) || (w->flags & kWordNoReread) != 0) {
            return;
        }
        std::array<GlyphChange, kChangesPerWord> changes{};
        size_t n = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr && n < kChangesPerWord; g = g->next) {
            if (GlyphCode(g) != 'e' || !GlyphStandsAlone(g) || !GlyphImageMake(g, &image)) {
                continue;
            }
            const int reach = ImageRightReach(image);
            if (reach < 0 || reach >= open_below) {
                continue;
            }
            // Where the image is near the page's images of both, the c's
            // must be nearer.
            const int to_c = cs.Nearest(image);
            const int to_e = es.Nearest(image);
            if (to_e < kImageFar && to_e <= to_c) {
                continue;
            }
            changes[n++] = {g, 'c'};
        }
        if (WordChangesTry(verify, page, w, changes.data(), n)) {
            ++changed;
        }
    });
    return changed;
}

}  // namespace qel
