// What the frame of the two recognition passes hands to the recognizer's
// work on lines, words and the page. Every entry point the frame calls below
// its own level is declared here, or in the header of its full work that
// this one includes, so the frame does not change when one of them grows
// from a pass-through into the full work.
//
// Word recognition (word_recognize.h) asks the touching-character segmenter
// (glyph_segmenter.h, seg_driver.h), whose pools the word pass gives back at
// its end (pass_steps.cpp). Page steps 1 and 2 are sample_verify.h and
// sample_relabel.h; in page step 8 the retry of unknown characters is
// unknowns_retry.h, the removal of noise text, with the baselines and
// scripts, garbage_text.h, the samples' compaction and the adaptive
// re-recognition adaptive_recognize.h, and the readings the page's own
// glyph images support image_agreement.h. The style scan (word_styles.h), the
// per-font width statistics (font_width_stats.h), page step 5
// (point_size.h) and page step 7 (bold_weight.h) are the full work.
#pragma once

#include <cstdint>

#include "classifier/adaptive_recognize.h"
#include "classifier/font_vote.h"
#include "classifier/recognition_context.h"
#include "classifier/sample_verify.h"
#include "passes/line_recognize.h"
#include "passes/line_word_check.h"
#include "passes/sample_relabel.h"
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

// ---- Word recognition (word_recognize.h, glyph_rescues.h, and the
// segmenter's run-together path, seg_run_together.h) ----

// Whether the word holds a glyph whose reading may be letters run together:
// a ligature, or a small letter of the x-height from a glyph that rises well
// above the word's x-height.
bool WordHoldsRunTogetherReading(const REPage* page, const WordRecord* word);
// Re-reads one doubtful word: 1 when a combination verified unchanged, else 0.
uint8_t WordRecognize(REPage* page, WordRecord* word, uint16_t mode);
// Gives back the touching-character segmenter's pool memory.
void SegmenterPoolsRelease();

// ---- Page steps of the word pass (run by PageStepRun) ----

// Step 1: glyph-sample verification (classifier/sample_verify.h).
// Step 2: glyph-sample relabelling (sample_relabel.h).
// Step 3: word re-segmentation (word_reseg.h); non-zero while it has more to
// do (the step is then run again on the next call).
// Step 5: every word's point size; answers the page's point size.
uint8_t PointSizeEstimate(REPage* page);
// Step 7: bold weight.
void WordWeightClassify(REPage* page, uint8_t point_size, uint16_t dominant_font);
// Step 8: removal of noise text (with baselines and scripts), in degraded
// quality the retry of unknown characters, then the samples' compaction, the
// adaptive re-recognition and the image agreement.
void GarbageTextRemove(REPage* page, uint16_t mode);
void UnknownGlyphsRetry(REPage* page);
// The samples' compaction and the adaptive re-recognition are
// adaptive_recognize.h.

}  // namespace qel
