// Collecting glyph samples during the line pass (every finished block's words
// that read well are sampled, matched against the stored samples of their
// font, and what they teach about confusions is noted in the font's
// statistics), and the re-check of a recognized glyph against the store.
#pragma once

#include <cstdint>

#include "classifier/glyph_samples.h"

namespace qel {

// Block flags the line pass adds for the collection: the block's mean line
// quality below 900 and below 850.
constexpr uint16_t kBlockQualityBelow900 = 0x0200;
constexpr uint16_t kBlockQualityBelow850 = 0x0400;
constexpr uint8_t kCodeOneHalf = 189;

void LineSamplesCollect(REPage* page, REBlock* block, uint16_t block_flags);
// One word; *stop, shared by the block's words, ends the making of samples.
void WordSamplesCollect(REPage* page, const RELine* line, WordRecord* word, uint16_t font_id,
                        uint16_t block_flags, uint8_t* font_stats, void* const* linked_stats,
                        bool* stop);
// Notes, for every other code of the glyph's alternates, that this font read
// such a glyph as `code`.
void GlyphConfusionsNote(const REPage* page, const GlyphRecord* glyph, uint8_t code,
                         uint8_t* font_stats, void* const* linked_stats);
// Re-checks a recognized glyph against the page's samples, and may change its
// reading. Answers a new sample kept in the store (a fallback match of a
// glyph without alternates), or null; *two_codes is set when the glyph's
// image matched one read as two characters.
GlyphSample* GlyphSampleCheck(REPage* page, WordRecord* word, GlyphRecord* glyph,
                              bool* two_codes);

}  // namespace qel
