#include "passes/letter_fragments.h"

#include <algorithm>
#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/sample_verify.h"
#include "passes/word_baselines.h"
#include "passes/word_scripts.h"

namespace qel {
namespace {

constexpr uint8_t kCodeLeftSingleQuote = 0x91;
constexpr uint8_t kCodeRightSingleQuote = 0x92;
// The classes of a comma and the single quotes, told apart by where they sit
// when the result is built.
constexpr uint8_t kCodeQuoteClassFirst = 176;
constexpr uint8_t kCodeQuoteClassLast = 178;

// A speck's readings: a stop, a comma or a single quote (through the first
// alternate of a glyph read through its alternates).
bool SpeckMark(const REPage* page, const GlyphRecord* glyph) {
    const uint8_t c = GlyphCharacter(page, glyph);
    return c == '.' || c == ',' || c == '\'' || c == '`' || c == kCodeLeftSingleQuote ||
           c == kCodeRightSingleQuote || (c >= kCodeQuoteClassFirst && c <= kCodeQuoteClassLast);
}

bool ReadsAlnum(const REPage* page, const GlyphRecord* g) {
    return g != nullptr && CodeIsAlnum(GlyphCharacter(page, g));
}

// The end of a hairline that broke off the small letter before it: the top
// of a light 'e' or the arm of an 'r' left beside the letter. Measured on
// the letter itself, since on such a page the word's own heights are as
// broken as its letters: the piece's top lies level with the letter's (a
// pixel or two of the hairline may stand above it), its bottom above the
// letter's middle, it is less than half the letter's height wide (and tall,
// but for what stands above) and stands within half that height of it; the letter
// is a small one standing on the baseline, its top well below the word's top
// (the ascenders) and no tail below (whose height would make a raised quote
// look level with its top).
bool HairlineEndBeside(const WordRecord* word, const GlyphRecord* letter,
                       const GlyphRecord* piece) {
    const int tall = GlyphHeight(letter);
    const int level = std::max(2, tall / 8);
    const int base = word->rect.top + word->baseline_offset;
    if (tall <= 0 || 4 * (letter->rect.top - word->rect.top) < tall ||
        letter->rect.bottom > base + level) {
        return false;
    }
    return std::abs(piece->rect.top - letter->rect.top) <= level &&
           2 * piece->rect.bottom <= letter->rect.top + letter->rect.bottom &&
           2 * GlyphHeight(piece) < tall + 2 * level && 2 * GlyphWidth(piece) < tall &&
           piece->rect.left >= letter->rect.right &&
           2 * (piece->rect.left - letter->rect.right) <= tall;
}

// The rightmost column inked in the glyph's rows [top, bottom) (page rows);
// the glyph's left minus one when none is.
int RightmostInkRows(const GlyphRecord* g, int top, int bottom) {
    top = std::max(top, static_cast<int>(g->rect.top));
    bottom = std::min(bottom, static_cast<int>(g->rect.bottom));
    for (int x = g->rect.right - 1; x >= g->rect.left; --x) {
        for (int y = top; y < bottom; ++y) {
            if (GlyphInkAt(g, x, y - g->rect.top)) {
                return x;
            }
        }
    }
    return g->rect.left - 1;
}

// Whether a glyph read 'l' shows what is left of an f whose hairlines are
// gone: the stem (its rightmost ink between its top `level` rows and the
// small letters' top `xtop`) with ink reaching right of it at the top, where
// the hook starts (2 pixels or more), or at the small letters' top, where the
// bar is (`level` or more). An l's stem ends in a serif to the left or none.
// False for a glyph without an image of its own.
bool FStemShape(const GlyphRecord* g, int xtop, int level) {
    if (g->bitmap == nullptr || (g->flags & kGlyphContinues) != 0 ||
        g->bytes_per_row != BytesPerRowOf(g->rect.left, g->rect.right) ||
        (g->prev != nullptr && g->prev->bitmap == g->bitmap)) {
        return false;
    }
    const int stem = RightmostInkRows(g, g->rect.top + level, xtop - level);
    if (stem < g->rect.left) {
        return false;
    }
    return RightmostInkRows(g, g->rect.top, g->rect.top + level) >= stem + 2 ||
           RightmostInkRows(g, xtop - level, xtop + level + 1) >= stem + level;
}

// The end of an 'f''s hook (its ball or flag) left beside the letter when
// the hairline leading to it did not print (the f may read 'l' when the
// start of its hook or its bar shows, FStemShape). Measured on the letter, which
// stands on the baseline and rises above the word's small letters: the
// piece's top is level with the letter's, it is at most a quarter of the
// letter's height tall and wide (an apostrophe or quote is about a third of
// it tall), and it starts in the letter's right half and at most an eighth
// of its height right of it.
bool HookEndBeside(const REPage* page, const WordRecord* word, const GlyphRecord* letter,
                   const GlyphRecord* piece) {
    const uint8_t c = GlyphCharacter(page, letter);
    const int tall = GlyphHeight(letter);
    const int level = std::max(2, tall / 8);
    const int base = word->rect.top + word->baseline_offset;
    if ((c != 'f' && c != 'l') || tall <= 0 || std::abs(letter->rect.bottom - base) > level ||
        4 * (base - letter->rect.top) < 5 * word->low_size) {
        return false;
    }
    if (c == 'l' && !FStemShape(letter, base - word->low_size, level)) {
        return false;
    }
    return std::abs(piece->rect.top - letter->rect.top) <= level &&
           4 * GlyphHeight(piece) <= tall && 4 * GlyphWidth(piece) <= tall &&
           2 * piece->rect.left >= letter->rect.left + letter->rect.right &&
           piece->rect.left <= letter->rect.right + level;
}

// A stop or comma on the baseline after the piece (an abbreviation's stop):
// it lies wholly below the piece, where the second tick of a quote would
// stand level with it.
bool MarkBelow(const REPage* page, const GlyphRecord* piece, const GlyphRecord* next) {
    return next == nullptr || !SpeckMark(page, next) || next->rect.top > piece->rect.bottom;
}

}  // namespace

bool LetterFragmentIs(const REPage* page, const WordRecord* word, const GlyphRecord* glyph) {
    if (word == nullptr || glyph == nullptr || !SpeckMark(page, glyph) ||
        word->baseline_offset == kBaselineOffsetMax || word->low_size == 0 ||
        word->high_size <= word->low_size) {
        return false;
    }
    if (ReadsAlnum(page, glyph->prev) && MarkBelow(page, glyph, glyph->next) &&
        HookEndBeside(page, word, glyph->prev, glyph)) {
        return true;
    }
    // Beside a letter or digit, and not one mark of a pair (the ticks of a
    // double quote come as two glyphs, the lower of them small).
    if ((!ReadsAlnum(page, glyph->prev) && !ReadsAlnum(page, glyph->next)) ||
        (glyph->prev != nullptr && SpeckMark(page, glyph->prev)) ||
        (glyph->next != nullptr && SpeckMark(page, glyph->next))) {
        return false;
    }
    if (ReadsAlnum(page, glyph->prev) && HairlineEndBeside(word, glyph->prev, glyph)) {
        return true;
    }
    const int low = word->low_size;
    const int width = glyph->rect.right - glyph->rect.left;
    const int height = glyph->rect.bottom - glyph->rect.top;
    if (width <= 0 || height <= 0 || 3 * width >= low || 3 * height >= low) {
        return false;
    }
    // Its top below the middle of the small letters' tops and the capitals',
    // its bottom in the upper half of the small letters.
    const int base = word->rect.top + word->baseline_offset;
    return base - glyph->rect.top < (low + word->high_size) / 2 &&
           2 * (base - glyph->rect.bottom) >= low;
}

uint32_t LetterFragmentsDrop(REPage* page) {
    uint32_t dropped = 0;
    if (page == nullptr) {
        return 0;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if ((w->flags & (kWordSuperscript | kWordSubscript)) != 0 || w->glyph_count < 2) {
                    continue;
                }
                bool changed = false;
                for (GlyphRecord* g = w->first_glyph; g != nullptr;) {
                    if (!LetterFragmentIs(page, w, g)) {
                        g = g->next;
                        continue;
                    }
                    g = GlyphUnlink(w, g);
                    changed = true;
                    ++dropped;
                }
                if (changed && w->first_glyph != nullptr) {
                    // The word's box closes on what is left; its baseline stays where
                    // it was on the page.
                    const int base = w->rect.top + w->baseline_offset;
                    WordBoundsUpdate(w);
                    w->baseline_offset = static_cast<uint8_t>(
                        std::clamp(base - w->rect.top, 0, kBaselineOffsetMax - 1));
                }
            }
        }
    }
    return dropped;
}

}  // namespace qel
