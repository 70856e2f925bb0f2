#include "postproc/figure_codes.h"

#include <array>

namespace qel {

namespace {

constexpr int kCodeDigitsMax = 3;
// A line's codes are told by this many read alike.
constexpr int kSiblingsFrom = 2;

// The capitals whose round a zero or an O may be read for.
bool RoundCapital(uint8_t c) {
    return c == 'Q' || c == 'D';
}

bool RoundReading(uint8_t c) {
    return c == '0' || c == 'O' || c == 'o';
}

// The word's digits after its first glyph (0 when the word is not one glyph
// and one to three digits).
int DigitsAfterFirst(const WordRecord* w) {
    const GlyphRecord* first = w->first_glyph;
    if (first == nullptr || first->next == nullptr) {
        return 0;
    }
    int n = 0;
    for (const GlyphRecord* g = first->next; g != nullptr; g = g->next) {
        if (!IsDigit(GlyphCode(g)) || ++n > kCodeDigitsMax) {
            return 0;
        }
    }
    return n;
}

int LineCapitalsApply(RELine* line) {
    // Per count of digits, how often each capital leads a code on the line.
    std::array<std::array<int, 26>, kCodeDigitsMax + 1> codes{};
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        const int n = DigitsAfterFirst(w);
        const uint8_t c = n > 0 ? GlyphCode(w->first_glyph) : 0;
        if (IsCapital(c) && !RoundReading(c)) {
            ++codes[static_cast<size_t>(n)][static_cast<size_t>(c - 'A')];
        }
    }
    int changed = 0;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        const int n = DigitsAfterFirst(w);
        if (n == 0 || !RoundReading(GlyphCode(w->first_glyph))) {
            continue;
        }
        const auto& counts = codes[static_cast<size_t>(n)];
        uint8_t capital = 0;
        int siblings = 0;
        int capitals = 0;
        for (size_t k = 0; k < counts.size(); ++k) {
            if (counts[k] > 0) {
                ++capitals;
                if (counts[k] > siblings) {
                    siblings = counts[k];
                    capital = static_cast<uint8_t>('A' + k);
                }
            }
        }
        // The siblings must agree on one capital, and a round one.
        if (capitals == 1 && siblings >= kSiblingsFrom && RoundCapital(capital)) {
            GlyphCodeSet(w->first_glyph, capital);
            ++changed;
        }
    }
    return changed;
}

}  // namespace

int PageCodeCapitalsApply(REPage* page) {
    int changed = 0;
    for (REBlock* b = page != nullptr ? page->first_block : nullptr; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            changed += LineCapitalsApply(l);
        }
    }
    return changed;
}

}  // namespace qel
