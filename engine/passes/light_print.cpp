#include "passes/light_print.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "passes/alternate_words.h"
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

// What the arch and leg of a broken 'h' read: its leg's foot serif may
// read as the bar of a 't'.
bool ArchPieceLetter(uint8_t c) {
    return c == 'r' || c == 'i' || c == 't';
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

// Whether the piece is the arch and right leg of an 'h' beside its stem, the
// stem's ink at page rows top..bottom-1 and columns left..right-1. A leg
// that lost all of its arch is a bare stroke (its top well under the dot
// an 'i' would have) that stands the arch's width off the stem.
bool ArchBesideStem(int top, int bottom, int left, int right, const GlyphRecord* piece) {
    const int hp = GlyphHeight(piece);
    const int level = hp / 6 > 2 ? hp / 6 : 2;
    const int gap = piece->rect.left - right;
    const bool bare = 3 * GlyphWidth(piece) <= hp;
    return hp >= kRowsMin && 3 * (piece->rect.top - top) >= hp &&
           std::abs(piece->rect.bottom - bottom) <= level && 2 * (right - left) < hp &&
           GlyphWidth(piece) <= hp && gap >= 0 &&
           ((3 * gap <= hp && LegAtRight(piece)) || (bare && 2 * gap <= hp));
}

bool OwnImage(const GlyphRecord* g) {
    return g->bitmap != nullptr && (g->flags & kGlyphContinues) == 0 &&
           g->bytes_per_row == BytesPerRowOf(g->rect.left, g->rect.right) &&
           (g->prev == nullptr || g->prev->bitmap != g->bitmap);
}

// A letter that is one upright stroke: at least 8 rows, no wider than a
// quarter of its height, inked in every row (an 'i' has a gap under its
// dot, a '!' above its point).
bool BareStem(const REPage* page, const GlyphRecord* g) {
    if (g == nullptr || !CodeIsLetter(ResegLetter(page, g)) || !OwnImage(g)) {
        return false;
    }
    const int h = GlyphHeight(g);
    if (h < kRowsMin || 4 * GlyphWidth(g) > h) {
        return false;
    }
    for (int row = 0; row < h; ++row) {
        if (!InkIn(g, g->rect.left, g->rect.right, row, row + 1)) {
            return false;
        }
    }
    return true;
}

// The middle of the blank widths between the line's words but the one
// after `skip` (the larger middle one of an even count); -1 with fewer
// than two of them.
int MiddleWordGap(const RELine* line, const WordRecord* skip) {
    constexpr int kGapsMax = 64;
    int gaps[kGapsMax];
    int n = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && w->next != nullptr && n < kGapsMax;
         w = w->next) {
        if (w != skip) {
            gaps[n++] = w->next->rect.left - w->rect.right;
        }
    }
    if (n < 2) {
        return -1;
    }
    std::nth_element(gaps, gaps + n / 2, gaps + n);
    return gaps[n / 2];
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

// The first glyph of the word with the shape (`shape(page, glyph)`) that
// the word takes read as `code` is so read; answers 1, or 0 when none is.
template <typename Shape>
uint32_t ShapeReadAs(REPage* page, WordRecord* word, Shape shape, uint8_t code) {
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
        if (shape(page, g) && TakenByWord(page, word, g, code, g, g)) {
            g->code = static_cast<uint16_t>((g->code & 0xFF00) | code);
            return 1;
        }
    }
    return 0;
}

constexpr size_t kLettersLookedUp = 24;

// Whether the main dictionary knows the word's letters as read (an
// apostrophe among them kept, marks before and after them left off); a
// word of fewer than two letters, with a capital (a name the dictionary may
// not hold) or too long to look up counts as known.
bool LettersKnown(const REPage* page, const WordRecord* word) {
    std::array<uint8_t, kLettersLookedUp> letters{};
    size_t n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = ResegLetter(page, g);
        if (c >= 'A' && c <= 'Z') {
            return true;
        }
        if (CodeIsLetter(c) || (c == '\'' && n > 0)) {
            if (n == letters.size()) {
                return true;
            }
            letters[n++] = c;
        } else if (n > 0) {
            break;
        }
    }
    bool common = false;
    return n < 2 || AltWordInDictionary(std::span<const uint8_t>(letters.data(), n), &common);
}

// A 'c' has the shape too: it is tried only on a light page, in a word that
// does not verify or whose letters the dictionary does not know (a word of
// light print may pass verification on its shapes, "keepcr's").
uint32_t BarlessERepair(REPage* page, WordRecord* word, bool light) {
    const bool doubtful =
        light && ((word->flags & kWordSuspect) != 0 || !LettersKnown(page, word));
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

// The glyph rows top..bottom-1 from the first to the last inked one of
// columns from..to-1; false when they hold no ink.
bool InkRows(const GlyphRecord* g, int from, int to, int* top, int* bottom) {
    const int h = GlyphHeight(g);
    *top = h;
    *bottom = 0;
    for (int row = 0; row < h; ++row) {
        if (InkIn(g, from, to, row, row + 1)) {
            *top = *top < row ? *top : row;
            *bottom = row + 1;
        }
    }
    return *bottom > *top;
}

// The rows from the first to the last inked one of columns from..to-1.
int InkRowSpan(const GlyphRecord* g, int from, int to) {
    int top = 0;
    int bottom = 0;
    return InkRows(g, from, to, &top, &bottom) ? bottom - top : 0;
}

// The leftmost page column of columns from..to-1 inked in glyph rows
// top..bottom-1; `to` when none is.
int LeftmostInk(const GlyphRecord* g, int from, int to, int top, int bottom) {
    for (int x = from; x < to; ++x) {
        if (InkIn(g, x, x + 1, top, bottom)) {
            return x;
        }
    }
    return to;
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

// The stem and the glyph right of it merged into one new image, the
// stem's links kept; null without room.
GlyphRecord* StemJoined(REPage* page, GlyphRecord* stem, GlyphRecord* right) {
    GlyphRecord* next = stem->next;
    stem->next = right;
    GlyphRecord* joined = GlyphsMerge(page, stem, right);
    stem->next = next;
    return joined;
}

void FreeEither(REPage* page, GlyphRecord* a, GlyphRecord* b) {
    if (a != nullptr) {
        GlyphRecordFree(page, a);
    }
    if (b != nullptr) {
        GlyphRecordFree(page, b);
    }
}

// Puts the new glyphs a and b, reading a_code and b_code, in the place of
// first..last where the word takes them; frees them where it does not.
bool PairTaken(REPage* page, WordRecord* word, GlyphRecord* a, uint8_t a_code, GlyphRecord* b,
               uint8_t b_code, GlyphRecord* first, GlyphRecord* last) {
    a->code = a_code;
    b->code = b_code;
    a->prev = first->prev;
    a->next = b;
    b->prev = a;
    b->next = last->next;
    if (!TakenAsSuspect(word, [&] { return WordTakesRun(page, word, a, b, first, last); })) {
        FreeEither(page, a, b);
        return false;
    }
    WordGlyphRunReplace(word, first, last, a, b);
    first->prev = nullptr;
    last->next = nullptr;
    WordBoundsUpdate(word);
    return true;
}

// Whether the glyph is a 't' and the stem of an 'h' read as one letter
// before the arch and leg of that 'h' (see TAndHStemPieces); sets the
// first blank column between the two and the stem's first column.
bool TAndHStemAt(const REPage* page, const GlyphRecord* glyph, int* blank, int* stem_left) {
    if (page == nullptr || glyph == nullptr || glyph->next == nullptr) {
        return false;
    }
    const GlyphRecord* piece = glyph->next;
    const uint8_t p = ResegLetter(page, piece);
    const int h = GlyphHeight(glyph);
    if (!CodeIsLetter(ResegLetter(page, glyph)) || !ArchPieceLetter(p) || !OwnImage(glyph) ||
        !OwnImage(piece) || h < kRowsMin) {
        return false;
    }
    *blank = BlankColumnInside(glyph);
    if (*blank < 0) {
        return false;
    }
    int x = *blank;
    while (x < glyph->rect.right && GlyphColumnInk(glyph, x) == 0) {
        ++x;
    }
    *stem_left = x;
    // The stem: every column from there on inked, from the glyph's top.
    for (; x < glyph->rect.right; ++x) {
        if (GlyphColumnInk(glyph, x) == 0) {
            return false;
        }
    }
    int stem_top = 0;
    int stem_bottom = 0;
    int t_top = 0;
    int t_bottom = 0;
    if (!InkRows(glyph, *stem_left, glyph->rect.right, &stem_top, &stem_bottom) ||
        !InkRows(glyph, glyph->rect.left, *blank, &t_top, &t_bottom) || stem_top != 0) {
        return false;
    }
    const int level = h / 6 > 2 ? h / 6 : 2;
    const int t_height = t_bottom - t_top;
    // A 't' is shorter than the stem, and its bar reaches left of its own
    // stem: its top rows start no further right than its middle ones (those
    // of a round bowl do).
    const int quarter = t_height / 4;
    if (4 * t_top < stem_bottom || 2 * t_height < stem_bottom ||
        std::abs(t_bottom - stem_bottom) > level ||
        LeftmostInk(glyph, glyph->rect.left, *blank, t_top, t_top + quarter) >
            LeftmostInk(glyph, glyph->rect.left, *blank, t_top + quarter, t_bottom - quarter)) {
        return false;
    }
    return ArchBesideStem(glyph->rect.top + stem_top, glyph->rect.top + stem_bottom, *stem_left,
                          glyph->rect.right, piece);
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
        GlyphRecord* h = leg != nullptr ? StemJoined(page, g, leg) : nullptr;
        if (leg != nullptr) {
            GlyphRecordFree(page, leg);
        }
        if (h == nullptr || bowl == nullptr) {
            FreeEither(page, h, bowl);
            return 0;
        }
        h->font_id = g->font_id;
        return PairTaken(page, word, h, 'h', bowl, 'e', g, joined) ? 1 : 0;
    }
    return 0;
}

// A 't' and the stem of an 'h' read as one glyph, the arch with its leg
// next: the stem's columns and that glyph into an 'h' after the 't'.
uint32_t TAndHStemRepair(REPage* page, WordRecord* word) {
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
        int blank = -1;
        int stem_left = -1;
        if (!TAndHStemAt(page, g, &blank, &stem_left)) {
            continue;
        }
        GlyphRecord* piece = g->next;
        GlyphRecord* t = GlyphColumnsCopy(page, g, g->rect.left, blank);
        GlyphRecord* stem = GlyphColumnsCopy(page, g, stem_left, g->rect.right);
        GlyphRecord* h = stem != nullptr ? StemJoined(page, stem, piece) : nullptr;
        if (stem != nullptr) {
            GlyphRecordFree(page, stem);
        }
        if (t == nullptr || h == nullptr) {
            FreeEither(page, t, h);
            return 0;
        }
        t->font_id = g->font_id;
        h->font_id = g->font_id;
        return PairTaken(page, word, t, 't', h, 'h', g, piece) ? 1 : 0;
    }
    return 0;
}

// A 'b' read 'h' is tried as 'b' in a word that does not verify.
uint32_t ClosingBowlRepair(REPage* page, WordRecord* word) {
    if ((word->flags & kWordSuspect) == 0) {
        return 0;
    }
    return ShapeReadAs(page, word, ClosingBowlB, 'b');
}

// A glyph read 'i' with no dot: its top level with (within an eighth of
// its height, at least 2 pixels) or below the top of a small letter of the
// word without ascender. The arm of an 'r' that lost its hairline leaves
// such a stem with a hook.
GlyphRecord* DotlessI(const REPage* page, const WordRecord* word) {
    static constexpr char kSmall[] = "acemnorsuvwxz";
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
        if (ResegLetter(page, g) != 'i' || !OwnImage(g)) {
            continue;
        }
        const int h = GlyphHeight(g);
        const int level = h / 8 > 2 ? h / 8 : 2;
        const GlyphRecord* o = word->first_glyph;
        for (int j = 0; o != nullptr && j < kWalkLimit; ++j, o = o->next) {
            const uint8_t c = ResegLetter(page, o);
            if (o != g && c != 0 && std::strchr(kSmall, c) != nullptr &&
                g->rect.top >= o->rect.top - level) {
                return g;
            }
        }
    }
    return nullptr;
}

// Whether the word takes the 'H' glyph in place of its first glyph, as
// read or with its first dotless 'i' read 'r' (kept where taken).
bool WordTakesH(REPage* page, WordRecord* word, GlyphRecord* h) {
    GlyphRecord* right = word->first_glyph;
    if (TakenByWord(page, word, h, 'H', right, right)) {
        return true;
    }
    GlyphRecord* stem = DotlessI(page, word);
    if (stem == nullptr || stem == right) {
        return false;
    }
    const uint16_t code = stem->code;
    stem->code = static_cast<uint16_t>((code & 0xFF00) | 'r');
    if (TakenByWord(page, word, h, 'H', right, right)) {
        return true;
    }
    stem->code = code;
    return false;
}

// An 'H' whose crossbar is gone: the word of its left stem goes and the
// stems read as one 'H' in the next word where that word takes it.
uint32_t CapitalHRepair(REPage* page, RELine* line) {
    uint32_t kept = 0;
    WordRecord* prev = nullptr;
    WordRecord* w = line->first_word;
    for (int i = 0; w != nullptr && w->next != nullptr && i < kWalkLimit; ++i) {
        WordRecord* n = w->next;
        if (((w->flags | n->flags) & (kWordNoReread | kWordDottedLeader)) != 0 ||
            !SplitHStems(page, line, w)) {
            prev = w;
            w = n;
            continue;
        }
        GlyphRecord* left = w->first_glyph;
        GlyphRecord* right = n->first_glyph;
        // The two stems as one run for the merge, apart again after it.
        left->next = right;
        GlyphRecord* m = GlyphsMerge(page, left, right);
        left->next = nullptr;
        if (m == nullptr) {
            return kept;
        }
        m->prev = nullptr;
        m->next = right->next;
        m->code = 'H';
        m->font_id = right->font_id;
        if (!WordTakesH(page, n, m)) {
            // Never linked anywhere: nothing can name it.
            GlyphRecordFree(page, m);
            prev = w;
            w = n;
            continue;
        }
        WordGlyphRunReplace(n, right, right, m, m);
        right->prev = nullptr;
        right->next = nullptr;
        WordBoundsUpdate(n);
        // The left stem's word leaves the line; its records stay unlinked.
        n->blanks_before = w->blanks_before;
        w->first_glyph = nullptr;
        w->glyph_count = 0;
        w->next = nullptr;
        if (prev != nullptr) {
            prev->next = n;
        } else {
            line->first_word = n;
        }
        --line->word_count;
        ++kept;
        w = n;
    }
    return kept;
}

// A 'W' come apart at its hairlines: the word's first two glyphs, read
// 'A', 'V' or 'v', their bottoms level (within an eighth of the taller, at
// least 2 pixels), each at least half the taller's height, with a speck
// after them at their top or none (the top of the last stroke, less than
// half their height: its hairline may print for a good part of it), at
// most one and a half times as wide together as they are tall, merged into
// a 'W' where the word takes it.
uint32_t BrokenWRepair(REPage* page, WordRecord* word) {
    GlyphRecord* a = word->first_glyph;
    GlyphRecord* b = a != nullptr ? a->next : nullptr;
    if (b == nullptr || !OwnImage(a) || !OwnImage(b)) {
        return 0;
    }
    const auto piece = [&](const GlyphRecord* g) {
        const uint8_t c = ResegLetter(page, g);
        return c == 'A' || c == 'V' || c == 'v';
    };
    if (!piece(a) || !piece(b)) {
        return 0;
    }
    const int h = std::max(GlyphHeight(a), GlyphHeight(b));
    const int level = h / 8 > 2 ? h / 8 : 2;
    if (h < kRowsMin || 2 * GlyphHeight(a) < h || 2 * GlyphHeight(b) < h ||
        std::abs(a->rect.bottom - b->rect.bottom) > level) {
        return 0;
    }
    GlyphRecord* last = b;
    GlyphRecord* speck = b->next;
    if (speck != nullptr && OwnImage(speck) && 2 * GlyphHeight(speck) < h &&
        std::abs(speck->rect.top - std::min(a->rect.top, b->rect.top)) <= level &&
        speck->rect.left - b->rect.right <= level) {
        last = speck;
    }
    if (2 * (last->rect.right - a->rect.left) > 3 * h) {
        return 0;
    }
    return MergeTaken(page, word, a, last, 'W') ? 1 : 0;
}

// The first and last page columns inked in the glyph's middle rows (all
// but `level` rows at its top and bottom, where serifs spread); false when
// none is.
bool MiddleInk(const GlyphRecord* g, int level, int* left, int* right) {
    const int h = GlyphHeight(g);
    *left = g->rect.right;
    *right = g->rect.left - 1;
    for (int x = g->rect.left; x < g->rect.right; ++x) {
        if (InkIn(g, x, x + 1, level, h - level)) {
            *left = std::min(*left, x);
            *right = x;
        }
    }
    return *right >= *left;
}

// The first and last page columns inked in the glyph's rows from two
// thirds of its height down to `level` rows over its bottom; false when
// none is.
bool LowerInk(const GlyphRecord* g, int level, int* left, int* right) {
    const int h = GlyphHeight(g);
    *left = g->rect.right;
    *right = g->rect.left - 1;
    for (int x = g->rect.left; x < g->rect.right; ++x) {
        if (InkIn(g, x, x + 1, 2 * h / 3, h - level)) {
            *left = std::min(*left, x);
            *right = x;
        }
    }
    return *right >= *left;
}

// An 'H' whose crossbar is gone inside its word: the word's first two
// glyphs read as upright bars ('i', 'l', 'I', '1'), level at top and bottom
// (within an eighth of the taller, at least 2 pixels), each no wider than a
// quarter of that height between its serifs, their stems' middles at least
// half that height apart (the stems of two letters stand closer, their
// sidebearings and serifs between them: "ll" about two fifths of it in a
// narrow face), merged into an 'H' where the word takes it.
uint32_t BrokenCapitalHRepair(REPage* page, WordRecord* word) {
    GlyphRecord* a = word->first_glyph;
    GlyphRecord* b = a != nullptr ? a->next : nullptr;
    // The left stem may keep a stub of the crossbar, read 't'.
    const uint8_t first = ResegLetter(page, a);
    if (b == nullptr || !OwnImage(a) || !OwnImage(b) || !(StemLetter(first) || first == 't') ||
        !StemLetter(ResegLetter(page, b))) {
        return 0;
    }
    const int h = std::max(GlyphHeight(a), GlyphHeight(b));
    const int level = h / 8 > 2 ? h / 8 : 2;
    if (h < kRowsMin || std::abs(a->rect.top - b->rect.top) > level ||
        std::abs(a->rect.bottom - b->rect.bottom) > level) {
        return 0;
    }
    int a_left = 0;
    int a_right = 0;
    int b_left = 0;
    int b_right = 0;
    // A stub of the crossbar stands in the middle rows: the stem with one
    // is measured over the rows under its middle.
    const bool stub = first == 't';
    if (!(stub ? LowerInk(a, level, &a_left, &a_right) : MiddleInk(a, level, &a_left, &a_right)) ||
        !MiddleInk(b, level, &b_left, &b_right) ||
        4 * (a_right - a_left + 1) > h || 4 * (b_right - b_left + 1) > h ||
        (b_left + b_right) - (a_left + a_right) < h) {
        return 0;
    }
    return MergeTaken(page, word, a, b, 'H') ? 1 : 0;
}

// The stem of an fi ligature read 'l' tries 'f' where the word takes it
// ("five" read "live": both words, the shape decides).
uint32_t FiLigatureRepair(REPage* page, WordRecord* word) {
    return ShapeReadAs(page, word, FiLigatureStem, 'f');
}

// Whether the dictionary knows the word's letters (LettersKnown) with the
// stem read 'f' and the glyph after it `code`.
bool LettersKnownAs(const REPage* page, const WordRecord* word, GlyphRecord* stem,
                    GlyphRecord* next, uint8_t code) {
    const uint16_t stem_code = stem->code;
    const uint16_t next_code = next->code;
    stem->code = static_cast<uint16_t>((stem_code & 0xFF00) | 'f');
    next->code = static_cast<uint16_t>((next_code & 0xFF00) | code);
    const bool known = LettersKnown(page, word);
    stem->code = stem_code;
    next->code = next_code;
    return known;
}

// The small letters an 'f's hook hangs over that read as a letter with an
// ascender under it, tried in turn.
constexpr char kUnderHookLetters[] = "oec";

// An 'f' whose hook came off over the next letter: in a word that does not
// verify or whose letters the dictionary does not know, the stem with the
// hook is tried as 'f' and the letter under it as each of
// kUnderHookLetters that makes a word the dictionary knows, kept where the
// word takes them ("tbr" for "for",
// "offbred" for "offered"). The hook's end may part from its stem where
// the page's letters otherwise hold together (light print is seldom
// equally light over a page).
uint32_t HookedFRepair(REPage* page, WordRecord* word) {
    if ((word->flags & kWordSuspect) == 0 && LettersKnown(page, word)) {
        return 0;
    }
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit; ++i, g = g->next) {
        int blank = 0;
        int body = 0;
        if (!HookOverLetterAt(page, g, &blank, &body)) {
            continue;
        }
        GlyphRecord* next = g->next;
        for (const char* c = kUnderHookLetters; *c != '\0'; ++c) {
            if (!LettersKnownAs(page, word, g, next, static_cast<uint8_t>(*c))) {
                continue;
            }
            GlyphRecord* hook = GlyphRowsCopy(page, next, 0, blank);
            GlyphRecord* f = hook != nullptr ? StemJoined(page, g, hook) : nullptr;
            if (hook != nullptr) {
                GlyphRecordFree(page, hook);
            }
            GlyphRecord* letter = GlyphRowsCopy(page, next, body, GlyphHeight(next));
            if (f == nullptr || letter == nullptr) {
                FreeEither(page, f, letter);
                return 0;
            }
            f->font_id = g->font_id;
            letter->font_id = next->font_id;
            if (PairTaken(page, word, f, 'f', letter, static_cast<uint8_t>(*c), g, next)) {
                return 1;
            }
        }
        return 0;
    }
    return 0;
}

uint32_t WordRepairs(REPage* page, WordRecord* word, bool light) {
    uint32_t kept = BarlessERepair(page, word, light);
    kept += HookedFRepair(page, word);
    kept += FiLigatureRepair(page, word);
    kept += ClosingBowlRepair(page, word);
    kept += BrokenHRepair(page, word);
    kept += HAndERepair(page, word);
    kept += TAndHStemRepair(page, word);
    kept += BrokenTRepair(page, word);
    kept += BrokenWRepair(page, word);
    kept += BrokenCapitalHRepair(page, word);
    return kept;
}

// A word that takes no repair as read tries its first 'r' with the foot of
// a 't' as 't': the repairs with it, then, in a word that does not verify,
// that 't' alone; the 'r' comes back when none is taken.
uint32_t HookedTRepair(REPage* page, WordRecord* word, bool light) {
    GlyphRecord* g = word->first_glyph;
    for (int i = 0; g != nullptr && i < kWalkLimit && !HookedFootT(page, g); ++i) {
        g = g->next;
    }
    if (g == nullptr || !HookedFootT(page, g)) {
        return 0;
    }
    const bool doubtful = (word->flags & kWordSuspect) != 0;
    const uint16_t code = g->code;
    g->code = static_cast<uint16_t>((code & 0xFF00) | 't');
    uint32_t kept = WordRepairs(page, word, light);
    if (kept == 0 && doubtful && TakenByWord(page, word, g, 't', g, g)) {
        kept = 1;
    }
    if (kept == 0) {
        g->code = code;
    }
    return kept;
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
        2 * LowerHalfWidth(stem) >= hj || gap < 0) {
        return false;
    }
    // One stroke from top to bottom: an 'i' has a gap under its dot.
    for (int row = 0; row < GlyphHeight(stem); ++row) {
        if (!InkIn(stem, stem->rect.left, stem->rect.right, row, row + 1)) {
            return false;
        }
    }
    const int blank = BlankColumnInside(joined);
    // A bare leg, its arch all gone, stands the arch's width off the stem.
    const bool bare = blank >= 0 && 3 * (blank - joined->rect.left) <= hj;
    return blank >= 0 && (3 * gap <= hj || (bare && 2 * gap <= hj)) &&
           2 * InkRowSpan(joined, joined->rect.left, blank) >= hj &&
           2 * InkRowSpan(joined, blank + 1, joined->rect.right) >= hj;
}

bool SplitHStems(const REPage* page, const RELine* line, const WordRecord* word) {
    if (page == nullptr || line == nullptr || word == nullptr || word->next == nullptr ||
        word->first_glyph == nullptr || word->first_glyph->next != nullptr) {
        return false;
    }
    const GlyphRecord* left = word->first_glyph;
    const GlyphRecord* right = word->next->first_glyph;
    if (!BareStem(page, left) || !BareStem(page, right)) {
        return false;
    }
    const int h = std::max(GlyphHeight(left), GlyphHeight(right));
    const int level = h / 8 > 2 ? h / 8 : 2;
    const int gap = right->rect.left - left->rect.right;
    const int middle = MiddleWordGap(line, word);
    return std::abs(left->rect.top - right->rect.top) <= level &&
           std::abs(left->rect.bottom - right->rect.bottom) <= level &&
           gap >= std::max(GlyphWidth(left), GlyphWidth(right)) && 4 * gap <= 3 * h &&
           gap < middle;
}

bool TAndHStemPieces(const REPage* page, const GlyphRecord* glyph) {
    int blank = -1;
    int stem_left = -1;
    return TAndHStemAt(page, glyph, &blank, &stem_left);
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
    if (!StemLetter(ResegLetter(page, stem)) || !ArchPieceLetter(p) || !OwnImage(stem) ||
        !OwnImage(piece)) {
        return false;
    }
    return ArchBesideStem(stem->rect.top, stem->rect.bottom, stem->rect.left, stem->rect.right,
                          piece);
}

// The rightmost page column inked in glyph rows top..bottom-1; the glyph's
// left minus one when none is.
int RightmostInk(const GlyphRecord* g, int top, int bottom) {
    for (int x = g->rect.right - 1; x >= g->rect.left; --x) {
        if (InkIn(g, x, x + 1, top, bottom)) {
            return x;
        }
    }
    return g->rect.left - 1;
}

bool FiLigatureStem(const REPage* page, const GlyphRecord* stem) {
    if (page == nullptr || stem == nullptr || stem->next == nullptr ||
        ResegLetter(page, stem) != 'l' || !OwnImage(stem)) {
        return false;
    }
    const GlyphRecord* i = stem->next;
    const int h = GlyphHeight(i);
    if (ResegLetter(page, i) != 'i' || !OwnImage(i) || h < kRowsMin) {
        return false;
    }
    const int level = GlyphHeight(stem) / 8 > 2 ? GlyphHeight(stem) / 8 : 2;
    if (std::abs(i->rect.top - stem->rect.top) > level) {
        return false;
    }
    // The dot: the rows inked from the top down to the first blank one.
    int dot = 0;
    while (dot < h && InkIn(i, i->rect.left, i->rect.right, dot, dot + 1)) {
        ++dot;
    }
    if (dot == 0 || 4 * dot > h) {
        return false;
    }
    const int stem_left = LeftmostInk(i, i->rect.left, i->rect.right, h / 2, h - h / 4);
    return stem_left < i->rect.right && RightmostInk(i, 0, dot) < stem_left;
}

bool ClosingBowlB(const REPage* page, const GlyphRecord* glyph) {
    if (page == nullptr || glyph == nullptr || GlyphCode(glyph) != 'h' || !OwnImage(glyph)) {
        return false;
    }
    const int h = GlyphHeight(glyph);
    const int w = GlyphWidth(glyph);
    if (h < kRowsMin || w < kColumnsMin) {
        return false;
    }
    const int foot = h / 8 > 2 ? h / 8 : 2;
    const int middle = RightmostInk(glyph, h / 2, h - h / 4);
    const int bottom = RightmostInk(glyph, h - foot, h);
    return bottom >= glyph->rect.left && 8 * (middle - bottom) >= w;
}

bool HookOverLetterAt(const REPage* page, const GlyphRecord* stem, int* blank, int* body) {
    if (page == nullptr || stem == nullptr || stem->next == nullptr || blank == nullptr ||
        body == nullptr) {
        return false;
    }
    const GlyphRecord* g = stem->next;
    const uint8_t s = ResegLetter(page, stem);
    const uint8_t n = ResegLetter(page, g);
    const int h = GlyphHeight(stem);
    const int hg = GlyphHeight(g);
    if ((s != 'i' && s != 'l' && s != 't' && s != 'f') || (n != 'b' && n != 'h' && n != 'k') ||
        !OwnImage(stem) || !OwnImage(g) || h < kRowsMin) {
        return false;
    }
    const int level = h / 8 > 2 ? h / 8 : 2;
    if (std::abs(g->rect.top - stem->rect.top) > level ||
        std::abs(g->rect.bottom - stem->rect.bottom) > level) {
        return false;
    }
    const int left = g->rect.left;
    const int right = g->rect.right;
    int row = 0;
    while (row < hg && InkIn(g, left, right, row, row + 1)) {
        ++row;
    }
    *blank = row;
    while (row < hg && !InkIn(g, left, right, row, row + 1)) {
        ++row;
    }
    *body = row;
    // The letter under the hook: every row from its top to the glyph's
    // bottom inked.
    for (; row < hg; ++row) {
        if (!InkIn(g, left, right, row, row + 1)) {
            return false;
        }
    }
    if (*blank == 0 || *body <= *blank || 3 * *blank > h || 3 * (hg - *body) < h) {
        return false;
    }
    // The hook's end hangs over the letter's left side; an accent stands
    // over its middle.
    const int body_left = LeftmostInk(g, left, right, *body, hg);
    const int body_right = RightmostInk(g, *body, hg);
    return 3 * (RightmostInk(g, 0, *blank) - body_left) < body_right - body_left + 1;
}

bool HookedFootT(const REPage* page, const GlyphRecord* glyph) {
    if (page == nullptr || glyph == nullptr || GlyphCode(glyph) != 'r' || !OwnImage(glyph)) {
        return false;
    }
    const int h = GlyphHeight(glyph);
    if (h < kRowsMin) {
        return false;
    }
    const int left = glyph->rect.left;
    const int right = glyph->rect.right;
    // The stem's columns: the ink of the middle half of the rows.
    const int stem_left = LeftmostInk(glyph, left, right, h / 4, h - h / 4);
    int stem_right = right;
    while (stem_right > stem_left && !InkIn(glyph, stem_right - 1, stem_right, h / 4, h - h / 4)) {
        --stem_right;
    }
    const int foot = h / 8 > 2 ? h / 8 : 2;
    return stem_right > stem_left && !InkIn(glyph, left, stem_left, h - foot, h) &&
           InkIn(glyph, stem_right + 1, right, h - foot, h);
}

uint32_t LightPrintPass(REPage* page, bool light) {
    uint32_t kept = 0;
    if (page == nullptr) {
        return 0;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            kept += CapitalHRepair(page, l);
            for (WordRecord* word = l->first_word; word != nullptr; word = word->next) {
                if ((word->flags & (kWordNoReread | kWordDottedLeader)) != 0) {
                    continue;
                }
                uint32_t mended = WordRepairs(page, word, light);
                if (mended == 0) {
                    mended = HookedTRepair(page, word, light);
                }
                kept += mended;
            }
        }
    }
    return kept;
}

}  // namespace qel
