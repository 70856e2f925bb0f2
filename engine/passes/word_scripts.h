// Raised and lowered text of a line, found once its words have baselines: the
// raised or lowered tail of a word is split off as a superscript or
// subscript word of its own, small raised rings become degree signs and a
// raised ring, a slash and a lowered ring one percent sign, and a raised word
// the symbol set reads as a registered, copyright or trade mark sign takes
// that reading (the trade mark as the two letters T and M).
#pragma once

#include <cstdint>

#include "passes/word_baselines.h"
#include "qel.h"

namespace qel {

class RemovedRecords;

// WordRecord flags set here.
constexpr uint16_t kWordSuperscript = 0x0008;
constexpr uint16_t kWordSubscript = 0x0010;

// Codes given here.
constexpr uint8_t kCodeDegree = 248;
constexpr uint8_t kCodeRegisteredMark = 169;
constexpr uint8_t kCodeTradeMark = 180;
constexpr uint8_t kCodeCopyrightMark = 184;

// The first `count` words of the line, as they were measured into
// entries[0..count-1]: a word with a glyph off its baseline has its raised
// or lowered tail split off (words made so are not visited), or its small
// rings read as degree and percent signs; a superscript word is read
// against the symbol set's marks. Glyphs taken out go to `removed`.
void ScriptsSplit(REPage* page, RELine* line, const WordBaseEntry* entries, uint32_t count,
                  RemovedRecords* removed);

// Splits the word's raised (mode kWordSuperscript) or lowered (mode
// kWordSubscript) tail off into a new word linked after it; a closing mark
// after the tail becomes a third word. The new tail word, or null when the
// word has no tail after its first glyph or no record could be had.
WordRecord* WordScriptSplit(REPage* page, RELine* line, WordRecord* word, uint16_t mode);

// Splits `tail` (and the glyphs after it up to `mark`) off `word` into a new
// word with the script flag `mode`, linked after it; `mark`, when given, is
// the word's closing mark and becomes a third word without script flags.
// Every word made or cut measures its baseline offset from `base`. The tail
// word, or null when no record could be had.
WordRecord* TailSplit(REPage* page, RELine* line, WordRecord* word, GlyphRecord* tail,
                      GlyphRecord* mark, uint16_t mode, int base);

// A word that ends in a small character set a little below the baseline of
// the letters before it (the 2 of CO2, which sits lower by less than the
// quarter of the letters' height that a lowered tail needs): a glyph that
// reads as anything but a descender letter, a comma or a semicolon (a
// digit, a letter on the baseline, a digit misread as a colon or question
// mark, or nothing: a reject), from half to three quarters of the letters'
// height, its top well
// under their cap line but more than a third of their height above their
// baseline (a comma misread as a letter reaches less high), and its bottom
// more than a sixth of their height below their baseline. It is split off
// as a subscript word; a closing mark after it becomes a word of its own.
// The subscript word, or null.
WordRecord* SmallLoweredDigitSplit(REPage* page, RELine* line, WordRecord* word);

// Small raised rings read as degree signs; a raised ring, a slash and a
// lowered ring as one percent sign (the slash and the lowered ring are taken
// out of the word and handed to `removed`). So are the three pieces of a
// percent sign read as other characters when their places tell them: small
// rings closing a loop (or read round), one raised and one lowered, and
// between them a stroke reaching from the first down to the second and
// overlapping both.
void DegreePercentFix(REPage* page, WordRecord* word, RemovedRecords* removed);

// A superscript word read against the symbol set's marks: a registered or
// copyright sign becomes the word's only glyph, a trade mark sign the two
// letters T and M sized as the mark. Glyphs taken out go to `removed`.
void SymbolWordRead(REPage* page, RELine* line, WordRecord* word, RemovedRecords* removed);

}  // namespace qel
