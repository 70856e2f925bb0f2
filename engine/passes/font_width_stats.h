// The character widths of the page's fonts, measured at the start of the word
// pass from what the line pass read: per font and per character class the
// mean width of its glyphs in upright words and in italic words, and the
// width and height of its periods, all in 64ths of the word's tall-character
// size; font slot 0 collects the page-wide means. The touching-character
// segmenter compares pieces with them, the retry of unknown characters
// compares stray marks with the font's period.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

constexpr int kWidthClasses = 68;
constexpr int kWidthClassPeriod = 64;
// A font's means are of its first 20 glyphs of a class (30 periods); the
// page-wide figures take a class from further fonts while they hold fewer
// than 200 glyphs of it.
constexpr uint8_t kWidthGlyphsPerClass = 20;
constexpr uint8_t kWidthPeriodsMax = 30;
constexpr uint8_t kWidthPageGlyphsPerClass = 200;
// The widest glyph a font counts, in 64ths: 30 of them still sum within the
// 16 bits of a class's sum (a glyph 34 times as wide as the size is no
// character anyway).
constexpr uint16_t kWidthMeasureMax = UINT16_MAX / kWidthPeriodsMax;

// One font's block, the layout the segmenter's width model reads: a class's
// italic width lies 68 entries after its upright width. Sums while the page
// is measured, means afterwards. Entry 64 (period): the upright arrays hold
// the period width of all words, the italic ones its height.
struct FontWidthStats {
    uint16_t upright_widths[kWidthClasses];
    uint16_t italic_widths[kWidthClasses];
    uint8_t upright_counts[kWidthClasses];  // 0: class not measured
    uint8_t italic_counts[kWidthClasses];
};
static_assert(sizeof(FontWidthStats) == 408);

// The class of a reading: '0'-'9' 0-9, 'A'-'Z' 10-35, 'a'-'z' 36-61, the bar
// look-alikes (191-194) 62, the round ones (217-220) 63, a '.' scoring below
// 48 64; -1 for a reading that is not measured.
int FontWidthClass(uint8_t code, uint8_t score);

// Gives slot 0 and every pinned slot holding a font a zero-filled block,
// locked (slots' earlier blocks freed). Answers the first allocation or lock
// that failed; the slots after it stay without statistics.
Status FontWidthStatsCreate(FontSlot* table);
// Counts the glyph of the word into the font's sums; size is the word's
// tall-character size (0 counts nothing).
void FontWidthStatsAdd(const WordRecord* word, const GlyphRecord* glyph, FontWidthStats* stats,
                       uint8_t size);
// Turns the sums of font slots 3-99 into means and slot 0 into the page-wide
// means, each font weighed by its counts.
void FontWidthStatsAverage(FontSlot* table);
// The whole measurement over the page, at word-pass begin (the recognizer's
// font slot table locked). Fonts without a block stay unmeasured.
void FontWidthStatsCollect(REPage* page);

}  // namespace qel
