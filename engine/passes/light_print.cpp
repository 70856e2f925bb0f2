#include "passes/light_print.h"

#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "passes/page_repairs.h"
#include "passes/word_reseg.h"

namespace qel {
namespace {

constexpr int kRowsMin = 8;
constexpr int kColumnsMin = 6;
constexpr int kWalkLimit = 4096;
constexpr uint8_t kCodeLeftQuote = 0x91;
constexpr uint8_t kCodeRightQuote = 0x92;
// The classes of a comma and the single quotes, told apart by where they sit
// when the result is built.
constexpr uint8_t kCodeQuoteClassFirst = 176;
constexpr uint8_t kCodeQuoteClassLast = 178;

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

bool StemLetter(uint8_t c) {
    return c == 'i' || c == 'l' || c == 'I' || c == '1';
}

// The sum of the ink's columns (from the glyph's left) over rows
// top..bottom, and the number of its pixels.
void InkColumns(const GlyphRecord* g, int top, int bottom, long* sum, long* count) {
    for (int row = top; row < bottom; ++row) {
        for (int x = g->rect.left; x < g->rect.right; ++x) {
            if (GlyphInkAt(g, x, row)) {
                *sum += x - g->rect.left;
                ++*count;
            }
        }
    }
}

bool LegAtRight(const GlyphRecord* piece) {
    const int h = GlyphHeight(piece);
    const int w = GlyphWidth(piece);
    long top_sum = 0;
    long top_count = 0;
    long low_sum = 0;
    long low_count = 0;
    InkColumns(piece, 0, h / 4, &top_sum, &top_count);
    InkColumns(piece, h - h / 4, h, &low_sum, &low_count);
    if (top_count == 0 || low_count == 0) {
        return false;
    }
    // low_mean - top_mean > w / 6, in whole numbers.
    return 6 * (low_sum * top_count - top_sum * low_count) > long{w} * low_count * top_count;
}

bool OwnImage(const GlyphRecord* g) {
    return g->bitmap != nullptr && (g->flags & kGlyphContinues) == 0 &&
           g->bytes_per_row == BytesPerRowOf(g->rect.left, g->rect.right) &&
           (g->prev == nullptr || g->prev->bitmap != g->bitmap);
}

// Verification only clears the suspect flag of a word it takes: the flag is
// set for the try and the word's own flags come back when it fails.
template <typename Try>
bool TakenAsSuspect(WordRecord* word, Try attempt) {
    const uint16_t flags = word->flags;
    word->flags |= kWordSuspect;
    if (attempt()) {
        return true;
    }
    word->flags = flags;
    return false;
}

bool TakenByWord(REPage* page, WordRecord* word, const GlyphRecord* model, uint8_t code,
                 GlyphRecord* first, GlyphRecord* last) {
    return TakenAsSuspect(word,
                          [&] { return WordTakesReading(page, word, model, code, first, last); });
}

// A 'c' has the shape too: it is tried only on a light page, in a word that
// does not verify.
uint32_t BarlessERepair(REPage* page, WordRecord* word, bool light) {
    const bool doubtful = light && (word->flags & kWordSuspect) != 0;
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
        if (BarlessEShape(page, g) && (doubtful || ResegLetter(page, g) == 'o') &&
            TakenByWord(page, word, g, 'e', g, g)) {
            g->code = static_cast<uint16_t>((g->code & 0xFF00) | 'e');
            return 1;
        }
    }
    return 0;
}

// Merges first..last into one glyph reading `code` and keeps it where the
// word takes it; false when it does not or no merged record can be had.
bool MergeTaken(REPage* page, WordRecord* word, GlyphRecord* first, GlyphRecord* last,
                uint8_t code) {
    GlyphRecord* m = GlyphsMerge(page, first, last);
    if (m == nullptr) {
        return false;
    }
    m->prev = first->prev;
    m->next = last->next;
    m->code = code;
    m->font_id = first->font_id;
    if (!TakenByWord(page, word, m, code, first, last)) {
        // Never linked anywhere: nothing can name it.
        GlyphRecordFree(page, m);
        return false;
    }
    WordGlyphRunReplace(word, first, last, m, m);
    first->prev = nullptr;
    last->next = nullptr;
    WordBoundsUpdate(word);
    return true;
}

uint32_t BrokenHRepair(REPage* page, WordRecord* word) {
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
        if (BrokenHPieces(page, g) && MergeTaken(page, word, g, g->next, 'h')) {
            return 1;
        }
    }
    return 0;
}

bool SpeckLetter(uint8_t c) {
    return c == '\'' || c == '.' || c == ',' || c == '`' || c == '-' || c == kCodeLeftQuote ||
           c == kCodeRightQuote || (c >= kCodeQuoteClassFirst && c <= kCodeQuoteClassLast);
}

// A speck read as a mark at the top of the stem, on either side of it: at
// most a sixth of the stem's height tall and a third of it wide, its top
// level with the stem's, within a quarter of that height of it.
bool ArmEnd(const REPage* page, const GlyphRecord* stem, const GlyphRecord* speck) {
    if (speck == nullptr || !OwnImage(speck) || !SpeckLetter(ResegLetter(page, speck))) {
        return false;
    }
    const int h = GlyphHeight(stem);
    const int level = h / 10 > 2 ? h / 10 : 2;
    const int gap = speck->rect.left >= stem->rect.right ? speck->rect.left - stem->rect.right
                                                         : stem->rect.left - speck->rect.right;
    return 6 * GlyphHeight(speck) <= h && 3 * GlyphWidth(speck) <= h &&
           std::abs(speck->rect.top - stem->rect.top) <= level && gap >= 0 && 4 * gap <= h;
}

uint32_t BrokenTRepair(REPage* page, WordRecord* word) {
    GlyphRecord* first = word->first_glyph;
    if (first == nullptr) {
        return 0;
    }
    GlyphRecord* stem = first;
    if (stem->next != nullptr && StemLetter(ResegLetter(page, stem->next)) &&
        OwnImage(stem->next) && ArmEnd(page, stem->next, stem)) {
        stem = stem->next;
    }
    if (!StemLetter(ResegLetter(page, stem)) || !OwnImage(stem) || GlyphHeight(stem) < kRowsMin ||
        !ArmEnd(page, stem, stem->next)) {
        return 0;
    }
    // Only a word of letters: marks after the stem leave it as it reads.
    int i = 0;
    for (const GlyphRecord* g = stem->next->next; g != nullptr && i < kWalkLimit;
         g = g->next, ++i) {
        if (!CodeIsLetter(ResegLetter(page, g))) {
            return 0;
        }
    }
    return MergeTaken(page, word, first, stem->next, 'T') ? 1 : 0;
}

// The first page column of the glyph, two or more in from either side, with
// no ink; -1 when there is none.
int BlankColumnInside(const GlyphRecord* g) {
    for (int x = g->rect.left + 2; x < g->rect.right - 2; ++x) {
        if (GlyphColumnInk(g, x) == 0) {
            return x;
        }
    }
    return -1;
}

// The rows from the first to the last inked one of columns from..to-1.
int InkRowSpan(const GlyphRecord* g, int from, int to) {
    const int h = GlyphHeight(g);
    int top = h;
    int bottom = 0;
    for (int row = 0; row < h; ++row) {
        if (InkIn(g, from, to, row, row + 1)) {
            top = top < row ? top : row;
            bottom = row + 1;
        }
    }
    return bottom > top ? bottom - top : 0;
}

// The columns inked in the glyph's lower half: the width of a stem that a
// speck of the arch beside its top widens.
int LowerHalfWidth(const GlyphRecord* g) {
    const int h = GlyphHeight(g);
    int columns = 0;
    for (int x = g->rect.left; x < g->rect.right; ++x) {
        columns += InkIn(g, x, x + 1, h / 2, h) ? 1 : 0;
    }
    return columns;
}

uint32_t HAndERepair(REPage* page, WordRecord* word) {
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
        if (!StemAndLegBowl(page, g)) {
            continue;
        }
        GlyphRecord* joined = g->next;
        const int blank = BlankColumnInside(joined);
        GlyphRecord* leg = GlyphColumnsCopy(page, joined, joined->rect.left, blank);
        int bowl_left = blank + 1;
        while (bowl_left < joined->rect.right && GlyphColumnInk(joined, bowl_left) == 0) {
            ++bowl_left;
        }
        GlyphRecord* bowl = GlyphColumnsCopy(page, joined, bowl_left, joined->rect.right);
        GlyphRecord* h = nullptr;
        if (leg != nullptr) {
            // The stem and the leg into one image, the stem's links kept.
            GlyphRecord* next = g->next;
            g->next = leg;
            h = GlyphsMerge(page, g, leg);
            g->next = next;
            GlyphRecordFree(page, leg);
        }
        if (h == nullptr || bowl == nullptr) {
            if (h != nullptr) {
                GlyphRecordFree(page, h);
            }
            if (bowl != nullptr) {
                GlyphRecordFree(page, bowl);
            }
            return 0;
        }
        h->code = 'h';
        h->font_id = g->font_id;
        bowl->code = 'e';
        h->prev = g->prev;
        h->next = bowl;
        bowl->prev = h;
        bowl->next = joined->next;
        if (!TakenAsSuspect(word, [&] { return WordTakesRun(page, word, h, bowl, g, joined); })) {
            GlyphRecordFree(page, h);
            GlyphRecordFree(page, bowl);
            return 0;
        }
        WordGlyphRunReplace(word, g, joined, h, bowl);
        g->prev = nullptr;
        joined->next = nullptr;
        WordBoundsUpdate(word);
        return 1;
    }
    return 0;
}

}  // namespace

bool StemAndLegBowl(const REPage* page, const GlyphRecord* stem) {
    if (page == nullptr || stem == nullptr || stem->next == nullptr) {
        return false;
    }
    const GlyphRecord* joined = stem->next;
    // A word's first stem may be an 'I' ("In"): only one after a letter.
    if (stem->prev == nullptr || !CodeIsLetter(ResegLetter(page, stem->prev)) ||
        !StemLetter(ResegLetter(page, stem)) || ResegLetter(page, joined) != 'n' ||
        !OwnImage(stem) || !OwnImage(joined)) {
        return false;
    }
    const int hj = GlyphHeight(joined);
    const int level = hj / 6 > 2 ? hj / 6 : 2;
    const int gap = joined->rect.left - stem->rect.right;
    if (hj < kRowsMin || 3 * (joined->rect.top - stem->rect.top) < hj ||
        std::abs(joined->rect.bottom - stem->rect.bottom) > level ||
        2 * LowerHalfWidth(stem) >= hj || gap < 0 || 3 * gap > hj) {
        return false;
    }
    // One stroke from top to bottom: an 'i' has a gap under its dot.
    for (int row = 0; row < GlyphHeight(stem); ++row) {
        if (!InkIn(stem, stem->rect.left, stem->rect.right, row, row + 1)) {
            return false;
        }
    }
    const int blank = BlankColumnInside(joined);
    return blank >= 0 && 2 * InkRowSpan(joined, joined->rect.left, blank) >= hj &&
           2 * InkRowSpan(joined, blank + 1, joined->rect.right) >= hj;
}

bool BarlessEShape(const REPage* page, const GlyphRecord* glyph) {
    if (page == nullptr || glyph == nullptr || glyph->bitmap == nullptr) {
        return false;
    }
    const uint8_t letter = ResegLetter(page, glyph);
    if (letter != 'o' && letter != 'c') {
        return false;
    }
    const int w = GlyphWidth(glyph);
    const int h = GlyphHeight(glyph);
    if (w < kColumnsMin || h < kRowsMin ||
        glyph->bytes_per_row != BytesPerRowOf(glyph->rect.left, glyph->rect.right)) {
        return false;
    }
    const int right_third = glyph->rect.left + (2 * w) / 3;
    const int left_third = glyph->rect.left + w / 3;
    const int low_top = h / 2 + h / 8;
    const int low_bottom = h - h / 8;
    return !InkIn(glyph, right_third, glyph->rect.right, low_top, low_bottom) &&
           InkIn(glyph, right_third, glyph->rect.right, 0, low_top) &&
           InkIn(glyph, glyph->rect.left, left_third, low_top, low_bottom);
}

bool BrokenHPieces(const REPage* page, const GlyphRecord* stem) {
    if (page == nullptr || stem == nullptr || stem->next == nullptr) {
        return false;
    }
    const GlyphRecord* piece = stem->next;
    const uint8_t p = ResegLetter(page, piece);
    if (!StemLetter(ResegLetter(page, stem)) || (p != 'r' && p != 'i') || !OwnImage(stem) ||
        !OwnImage(piece)) {
        return false;
    }
    const int hp = GlyphHeight(piece);
    const int level = hp / 6 > 2 ? hp / 6 : 2;
    const int gap = piece->rect.left - stem->rect.right;
    return hp >= kRowsMin && 3 * (piece->rect.top - stem->rect.top) >= hp &&
           std::abs(piece->rect.bottom - stem->rect.bottom) <= level && 2 * GlyphWidth(stem) < hp &&
           GlyphWidth(piece) <= hp && gap >= 0 && 3 * gap <= hp && LegAtRight(piece);
}

uint32_t LightPrintPass(REPage* page, bool light) {
    uint32_t kept = 0;
    if (page == nullptr) {
        return 0;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* word = l->first_word; word != nullptr; word = word->next) {
                if ((word->flags & (kWordNoReread | kWordDottedLeader)) != 0) {
                    continue;
                }
                kept += BarlessERepair(page, word, light);
                kept += BrokenHRepair(page, word);
                kept += HAndERepair(page, word);
                kept += BrokenTRepair(page, word);
            }
        }
    }
    return kept;
}

}  // namespace qel
