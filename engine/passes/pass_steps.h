// What the frame of the two recognition passes hands to the recognizer's
// work on lines, words and the page. Every entry point the frame calls below
// its own level is declared here, or in the header of its full work that
// this one includes, so the frame does not change when one of them grows
// from a pass-through into the full work.
//
// Pass-through behaviour today (pass_steps.cpp):
// - the style scan, the segmenter's pools and page steps 1, 2 and 7 change
//   nothing;
// - word recognition (word_recognize.h) asks the touching-character
//   segmenter, which is not built yet and splits no glyph
//   (glyph_segmenter.h), and the letter-pair scoring and word alternatives,
//   which choose nothing yet (seg_alt_links.h);
// - page step 8 gives every word its baseline (word_baselines.h) and
//   removes no noise text; the scripts are not split off;
// - page step 5 gives every word its point size from its high character
//   height (tenths = highSize x 96 / (yDpi / 10), rounded to whole points).
#pragma once

#include <cstdint>

#include "classifier/font_vote.h"
#include "classifier/recognition_context.h"
#include "passes/line_recognize.h"
#include "passes/line_word_check.h"
#include "passes/word_reseg.h"
#include "qel.h"

namespace qel {

// ---- Line recognition (line_recognize.h), the line word check
// (line_word_check.h), word re-segmentation (word_reseg.h) and the font vote for the rejects (font_vote.h: mode 1
// at line-pass end, 2 in page step 4) are the full work ----

// ---- Word pass begin ----

// The per-word style vote over the page; keeps its line style records in the
// context for page steps 5 and 7.
void WordStyleScan(REPage* page);
// The per-font width statistics of the page's pinned fonts
// (font_width_stats.h).
void FontWidthStatsMake(REPage* page);

// ---- Word recognition (word_recognize.h, glyph_rescues.h) ----

// Whether the word holds a glyph whose reading may be letters run together:
// a ligature, or a small letter of the x-height from a glyph that rises well
// above the word's x-height.
bool WordHoldsRunTogetherReading(const REPage* page, const WordRecord* word);
// Re-reads one doubtful word: 1 when a combination verified unchanged, else 0.
uint8_t WordRecognize(REPage* page, WordRecord* word, uint16_t mode);
// Gives back the touching-character segmenter's pool memory.
void SegmenterPoolsRelease();

// ---- Page steps of the word pass (run by PageStepRun) ----

// Step 1: glyph-sample verification.
void SampleVerifyPass(REPage* page);
// Step 2: glyph-sample relabelling.
void SampleRelabelPass(REPage* page);
// Step 3: word re-segmentation (word_reseg.h); non-zero while it has more to
// do (the step is then run again on the next call).
// Step 5: every word's point size; answers the page's point size.
uint8_t PointSizeEstimate(REPage* page);
// Step 7: bold weight.
void WordWeightClassify(REPage* page, uint8_t point_size, uint16_t dominant_font);
// Step 8: removal of noise text (with baselines and scripts), in degraded
// quality the retry of unknown characters, then the samples' compaction and
// the adaptive re-recognition.
void GarbageTextRemove(REPage* page, uint16_t mode);
void UnknownGlyphsRetry(REPage* page);
void SampleGroupsCompact();
void AdaptiveRecognizePass(REPage* page);

}  // namespace qel
