/*
 * Rereads as 'e' those glyphs read 'o' whose ink is missing low on the right. BarlessEPass walks
 * blocks, lines and words and asks BarlessEShape about one glyph after another; the shape test
 * only picks candidates, and WordTakesReading then decides with the whole word. The word's flags
 * are shared with verification, so the pass marks the word suspect before a try and puts the flags
 * back when the try fails.
 */
#include "passes/barless_e.h"

#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "passes/page_repairs.h"
#include "passes/word_reseg.h"

namespace qel {
namespace {

constexpr int kRowsMin = 8;
constexpr int kColumnsMin = 6;
constexpr int kWalkLimit = 4096;

// Columns are in the coordinates of the glyph's rect, while rows count from the glyph's own top;
// right and bottom are exclusive.
bool InkIn(const GlyphRecord* g, int left, int right, int top, int bottom) {
    for (int row = top; row < bottom; ++row) {
        for (int x = left; x < right; ++x) {
            if (GlyphInkAt(g, x, row)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool BarlessEShape(const REPage* page, const GlyphRecord* glyph) {
    if (page == nullptr || glyph == nullptr || glyph->bitmap == nullptr ||
        ResegLetter(page, glyph) != 'o') {
        return false;
    }
    const int w = GlyphWidth(glyph);
    const int h = GlyphHeight(glyph);
    // A glyph whose bytes per row do not match its rect is refused before any of its ink is read.
    if (w < kColumnsMin || h < kRowsMin ||
        glyph->bytes_per_row != BytesPerRowOf(glyph->rect.left, glyph->rect.right)) {
        return false;
    }
    const int right_third = glyph->rect.left + (2 * w) / 3;
    const int left_third = glyph->rect.left + w / 3;
    // For a glyph 10 wide and 12 high at left 100, the thirds end at 103 and begin at 106, and the
    // low band is rows 7 to 10 (6 + 1 up to 12 - 1, exclusive).
    const int low_top = h / 2 + h / 8;
    const int low_bottom = h - h / 8;
    return !InkIn(glyph, right_third, glyph->rect.right, low_top, low_bottom) &&
           InkIn(glyph, right_third, glyph->rect.right, 0, low_top) &&
           InkIn(glyph, glyph->rect.left, left_third, low_top, low_bottom);
}

uint32_t BarlessEPass(REPage* page) {
    uint32_t changed = 0;
    if (page == nullptr) {
        return 0;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* word = l->first_word; word != nullptr; word = word->next) {
                // A word that verifies as read may still hold such an 'e'
                // ("tho", "tiro"): the shape decides which to try, the
                // dictionary whether to take it.
                if ((word->flags & (kWordNoReread | kWordDottedLeader)) != 0) {
                    continue;
                }
                GlyphRecord* g = word->first_glyph;
                for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
                    if (!BarlessEShape(page, g)) {
                        continue;
                    }
                    // Verification only clears the flag of a word it takes.
                    const uint16_t flags = word->flags;
                    word->flags |= kWordSuspect;
                    if (WordTakesReading(page, word, g, 'e', g, g)) {
                        // Only the low byte holds the letter; the high byte is kept.
                        g->code = static_cast<uint16_t>((g->code & 0xFF00) | 'e');
                        ++changed;
                        break;
                    }
                    word->flags = flags;
                }
            }
        }
    }
    return changed;
}

}  // namespace qel
