// Baselines of the words of a line, measured in page step 8 from the glyphs
// that sit on the baseline (letters and digits without descender) and handed
// from word to word where a word has none of its own: post-processing reads
// every word's baseline (its top plus its baseline offset) to tell marks,
// case and raised rings apart. A small word raised just after another word
// becomes a superscript word, and the raised and lowered tails of words are
// split off (word_scripts.h).
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

class RemovedRecords;

constexpr uint8_t kBaselineOffsetMax = 255;

// One word's measure: its baseline's y (0 none) and the glyph that breaks
// the word's baseline (null when none does).
struct WordBaseEntry {
    uint16_t baseline;
    GlyphRecord* off_glyph;
};

// The mean bottom of the word's base glyphs (and of raised glyphs large
// enough to be text) as its baseline, leaving out bottoms more than an
// eighth of its high size (2 pixels at least) from their median (a lowered
// digit inside the word, a comma or descender read as a letter): written
// into the word's baseline offset and the entry, and answered; 0 when the
// word gives none (no such glyph, a word under 11 pixels high, two bottoms
// that far apart and no others, or a jump of a third of its height between
// two bottoms, whose glyph is then the entry's off_glyph).
uint16_t WordBaseline(const REPage* page, WordRecord* word, WordBaseEntry* entry);

// Every word of the line gets a baseline: its own, the last known one of the
// line, or (for a line where none can be handed on) the smoothed means of
// the words' bottoms; then the raised and lowered text of the line is split
// off (ScriptsSplit). Glyphs taken out go to `removed` (when null, to a
// release of its own). Answers false when the entries could not be had (the
// line then keeps its offsets and gets no scripts).
bool LineBaselinesAssign(REPage* page, RELine* line, RemovedRecords* removed = nullptr);

// LineBaselinesAssign over every line of the page.
void PageBaselinesAssign(REPage* page);

// The glyph's reading (a glyph read several ways by its first alternate).
uint8_t BaseReading(const REPage* page, const GlyphRecord* g);
// A base glyph: its reading is a letter or digit without descender.
bool IsBaseGlyph(const REPage* page, const GlyphRecord* g);
// A sign: a reading of the punctuation, mark or dash shapes, or one of
// ^ ~ = + * and the double quote. Its place on the line (above the
// baseline, at mid-height, on it) comes with the sign.
bool ReadsAsSign(uint8_t reading);
// A sign set high or at mid-height by its design: quotes, apostrophes,
// dashes, ^ ~ = + * (every sign but . , : ; _, which sit on the baseline).
bool SignSetHigh(uint8_t reading);
// A glyph lying above the baseline reads as raised text: a letter, digit
// or reject, or a sign that sits on the baseline by its design (. , : ; _)
// taller than half the high size (a raised digit misread as a colon; a real
// one is lower). Signs whose place is high or at mid-height by their design
// (quotes, apostrophes, dashes, ^ ~ = + * and the double quote) never do.
bool RaisedGlyphText(const REPage* page, const GlyphRecord* g, int high);
// The word's baseline offset for baseline y: y - top, 255 at most; the
// word's height when y lies above its top.
void BaselineOffsetSet(WordRecord* word, int baseline);

}  // namespace qel
