#include "passes/open_foot.h"

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/sample_propagation.h"

namespace qel {

namespace {

constexpr int kImageRowsAtLeast = 8;
constexpr int kImageColumnsAtLeast = 4;
// Columns a bowl's right edge draws back in the last two rows.
constexpr int kBowlRetreatAtLeast = 2;
// The page's letters must agree: at least this many show the foot their
// reading should have, and for each that shows the other, this many more.
constexpr int kPageLettersAtLeast = 2;
constexpr int kPageAgreementRatio = 3;
// A shorter word verifies with too many readings to tell the letter.
constexpr int kWordLettersAtLeast = 3;

uint64_t LowBits(int n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

struct FootCounts {
    int open = 0;
    int closed = 0;

    void Add(FootShape shape) {
        open += shape == FootShape::kOpen ? 1 : 0;
        closed += shape == FootShape::kClosed ? 1 : 0;
    }
    // Most of the letters show `shape`, and enough of them.
    bool Show(FootShape shape) const {
        const int agree = shape == FootShape::kOpen ? open : closed;
        const int other = shape == FootShape::kOpen ? closed : open;
        return agree >= kPageLettersAtLeast && agree >= kPageAgreementRatio * other;
    }
};

// How many letters the word holds.
int WordLetters(const WordRecord* w) {
    int n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        n += CodeIsLetter(GlyphCode(g)) ? 1 : 0;
    }
    return n;
}

// A small b standing alone with an image of its own, and that image.
bool FootImage(const GlyphRecord* g, uint8_t code, GlyphImage* image) {
    return GlyphCode(g) == code && GlyphStandsAlone(g) && GlyphImageMake(g, image);
}

}  // namespace

FootShape ImageFootShape(const GlyphImage& image) {
    const int h = static_cast<int>(image.rows.size());
    if (h < kImageRowsAtLeast || image.width < kImageColumnsAtLeast) {
        return FootShape::kUnknown;
    }
    const int at = 3 * h / 4;
    const uint64_t row = image.rows[static_cast<size_t>(at)];
    // The stem: the row's first run of ink, starting in the left third.
    const int stem_left = std::countr_zero(row);
    if (row == 0 || 3 * stem_left >= image.width) {
        return FootShape::kUnknown;
    }
    const uint64_t after_stem = ~(row | LowBits(stem_left));
    const int gap_left = std::countr_zero(after_stem);
    if (gap_left >= 63 || (row >> gap_left) == 0) {
        return FootShape::kUnknown;  // no ink right of the stem
    }
    const int gap_right = std::countr_zero(row >> gap_left) + gap_left;  // exclusive
    const uint64_t gap = LowBits(gap_right) & ~LowBits(gap_left);
    uint64_t crossed = 0;
    for (int y = at + 1; y < h; ++y) {
        crossed |= image.rows[static_cast<size_t>(y)] & gap;
    }
    // A bowl curves back towards the stem: its right edge in the last rows
    // lies left of where it was; a leg stands straight, or ends in a serif.
    const int right = 63 - std::countl_zero(row);
    const int bottom_right = 63 - std::countl_zero(image.rows[static_cast<size_t>(h - 1)] |
                                                   image.rows[static_cast<size_t>(h - 2)]);
    const int retreat = right - bottom_right;
    if (crossed == gap || retreat >= kBowlRetreatAtLeast) {
        return FootShape::kClosed;
    }
    return retreat <= 0 ? FootShape::kOpen : FootShape::kUnknown;
}

int OpenFootPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || verify == nullptr) {
        return 0;
    }
    // The page's confident h's, and the b's that would make no word as h's.
    FootCounts hs;
    FootCounts bs;
    std::vector<std::pair<WordRecord*, GlyphRecord*>> open_bs;
    GlyphImage image;
    PageWordsVisit(page, [&](WordRecord* w) {
        if ((w->flags & kWordNoReread) != 0) {
            return;
        }
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (!WordSuspect(w) && g->score < kConfidentBelow && FootImage(g, 'h', &image)) {
                hs.Add(ImageFootShape(image));
            } else if (FootImage(g, 'b', &image)) {
                const FootShape shape = ImageFootShape(image);
                const GlyphChange change{g, 'h'};
                if (shape == FootShape::kOpen && WordLetters(w) >= kWordLettersAtLeast &&
                    WordVerifiesWith(verify, page, w, &change, 1)) {
                    open_bs.emplace_back(w, g);
                } else if (!WordSuspect(w) && g->score < kConfidentBelow) {
                    bs.Add(shape);
                }
            }
        }
    });
    if (open_bs.empty() || !hs.Show(FootShape::kOpen) || !bs.Show(FootShape::kClosed)) {
        return 0;
    }
    int changed = 0;
    for (const auto& [w, g] : open_bs) {
        const GlyphChange change{g, 'h'};
        WordChangesApply(verify, page, w, &change, 1);
        ++changed;
    }
    return changed;
}

}  // namespace qel
