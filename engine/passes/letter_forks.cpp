#include "passes/letter_forks.h"

#include <bit>
#include <cstdint>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/sample_verify.h"

namespace qel {

namespace {

constexpr int kImageRowsAtLeast = 8;
constexpr int kForkRowsDivisor = 6;  // rows of the image that must show the fork
constexpr int kForkRowsAtLeast = 2;

uint64_t LowBits(int n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

}  // namespace

bool ImageForksAboveStem(const GlyphImage& image) {
    const int h = static_cast<int>(image.rows.size());
    if (h < kImageRowsAtLeast || image.width < 3) {
        return false;
    }
    // A row of paper across the image parts marks stacked one over another
    // (an accent over a stem), not arms that fork from it.
    for (const uint64_t row : image.rows) {
        if (row == 0) {
            return false;
        }
    }
    // The stem: the row two thirds down holds one run of ink.
    const uint64_t stem_row = image.rows[static_cast<size_t>(2 * h / 3)];
    if (stem_row == 0) {
        return false;
    }
    const int stem_left = std::countr_zero(stem_row);
    const int stem_right = 63 - std::countl_zero(stem_row);  // inclusive
    const uint64_t stem = LowBits(stem_right + 1) & ~LowBits(stem_left);
    if (stem_row != stem) {
        return false;
    }
    int forked = 0;
    for (int y = 0; y < h / 2; ++y) {
        const uint64_t row = image.rows[static_cast<size_t>(y)];
        const uint64_t paper = stem & ~row;
        if (paper == 0 || row == 0) {
            continue;
        }
        // Ink left of the paper's first column and right of its last.
        const int first = std::countr_zero(paper);
        const int last = 63 - std::countl_zero(paper);
        const bool left = (row & LowBits(first)) != 0;
        const bool right = last < 63 && (row >> (last + 1)) != 0;
        forked += left && right ? 1 : 0;
    }
    return forked >= kForkRowsAtLeast && forked * kForkRowsDivisor >= h;
}

int FailedWordLettersRead(REPage* page, uint8_t from, bool (*shows)(const GlyphImage&),
                          uint8_t to) {
    if (page == nullptr) {
        return 0;
    }
    int changed = 0;
    GlyphImage image;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (!WordSuspect(w) || (w->flags & kWordNoReread) != 0) {
            return;
        }
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t c = GlyphCharacter(page, g);
            const bool doubtful = GlyphCode(g) == kCodeSeeAlternates;
            if ((c != from && !(doubtful && c == to)) || !GlyphStandsAlone(g) ||
                !GlyphImageMake(g, &image) || !shows(image)) {
                continue;
            }
            g->code = static_cast<uint16_t>((g->code & 0xFF00) | to);
            g->alt_offset = 0;
            ++changed;
        }
    });
    return changed;
}

int LetterForksPass(REPage* page) {
    return FailedWordLettersRead(page, 'T', ImageForksAboveStem, 'Y');
}

}  // namespace qel
