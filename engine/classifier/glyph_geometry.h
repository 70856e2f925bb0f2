// Glyph geometry tests: ink profiles of a glyph bitmap (per row, per column,
// the blank edges of each row) and the tests built on them, which tell some
// characters more surely than the prototype classifier: a filled bullet, an
// outlined square, a solid bar, the crossbar of an H, stacked marks, a
// separate lower part, noise; and the relative positions of two boxes.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

struct WordSegEntry;
struct PostProcContext;

constexpr uint8_t kCodeBullet = 223;
constexpr uint8_t kCodeOutlinedSquare = 254;
constexpr uint8_t kCodeBarLookalike = 191;
constexpr uint16_t kBulletKeepEntry = 0x100;
constexpr uint16_t kBulletNoSamples = 0x200;

// Profiles; counters are 16 bits, so tall glyphs never wrap them. Column
// arrays hold 8 x bytes_per_row counters, row arrays one per row.
void GlyphProfilesCount(uint16_t bytes_per_row, uint16_t rows, const uint8_t* bitmap,
                        uint16_t* column_counts, uint16_t* row_counts);
void GlyphRowInkAdd(uint16_t bytes_per_row, uint16_t rows, const uint8_t* bitmap,
                    uint16_t* row_counts);
void GlyphColumnCounts(uint16_t bytes_per_row, uint16_t rows, const uint8_t* bitmap,
                       uint16_t* column_counts);
// Adds each row's clear bits before its first and after its last set bit (a
// row without ink counts its whole width on both sides).
void GlyphRowEdgeGaps(uint16_t bytes_per_row, uint16_t rows, const uint8_t* bitmap,
                      uint16_t* left_gaps, uint16_t* right_gaps);
uint32_t BitmapInkCount(uint16_t bytes_per_row, uint16_t rows, const uint8_t* bitmap);
// Runs of columns inked in more than `threshold` of rows row and row + 1
// (0 when row + 1 is not below rows).
uint16_t RowPairRunsCount(uint16_t bytes_per_row, const uint8_t* bitmap, uint16_t row,
                          uint16_t threshold, uint16_t rows);

// 'H' when the glyph has the crossbar of an H, else 127; 127 when the
// profiles' block cannot be had.
uint8_t GlyphHCrossbarTest(uint16_t bytes_per_row, uint16_t rows, const uint8_t* bitmap);
bool GlyphFilledBlobTest(const REPage* page, const GlyphRecord* glyph, uint16_t bytes_per_row,
                         uint16_t rows, const uint16_t* row_counts, const uint16_t* left_gaps,
                         const uint16_t* right_gaps);
bool GlyphOutlinedBoxTest(uint16_t bytes_per_row, uint16_t width, uint16_t rows,
                          const uint16_t* row_counts, const uint16_t* column_counts);
// The glyph's image matched against the page's samples of the word's font:
// true with a bullet or outlined square code and its score.
bool BulletBySamples(REPage* page, WordRecord* word, GlyphRecord* glyph, uint8_t* code,
                     uint8_t* score);
// Reads the glyph as a bullet (223) or an outlined square (254); true when it
// did. flags: kBulletKeepEntry keeps the word's segmentation entry and the
// samples in step, kBulletNoSamples leaves the samples alone.
bool BulletRecognize(PostProcContext* verify, REPage* page, WordRecord* word, GlyphRecord* glyph,
                     WordSegEntry* entry, uint16_t rows, uint16_t flags);
uint8_t GlyphSolidBarTest(const GlyphRecord* glyph);
bool GlyphLowerGapTest(const GlyphRecord* glyph);
// ':' or ';' when the glyph and its successor are two marks one above the
// other, else 127.
uint8_t StackedMarksCompose(const GlyphRecord* glyph, const uint8_t* codes);
bool GlyphNoiseTest(const GlyphRecord* glyph, uint16_t pieces);

bool BoxBelowOverlapping(const GlyphRecord* a, const GlyphRecord* b);
bool BoxRightDescending(const GlyphRecord* a, const GlyphRecord* b);
bool BoxesOverlapVertically(const GlyphRecord* a, const GlyphRecord* b);
bool LeftNeighbourDescends(const GlyphRecord* a, const GlyphRecord* b);
bool RightNeighbourDescends(const GlyphRecord* a, const GlyphRecord* b);

}  // namespace qel
