// What the frame of the two recognition passes hands to the recognizer's
// work on lines, words and the page. Every entry point the frame calls below
// its own level is declared here and nowhere else, so the frame does not
// change when one of them grows from a pass-through into the full work.
//
// Pass-through behaviour today (pass_steps.cpp):
// - line recognition finds one-line groups (the whole joined block on a
//   sparse page) and reads every glyph of a group as a reject (code 127,
//   score 255); it identifies no font but leaves the lines' font unset
//   rather than marking them unidentified, so that the pass end does not
//   read them again and empty them as lines of rejects only;
// - the line word check, the font vote for rejects, the style scan, the
//   per-font width statistics, word recognition, the segmenter's pools and
//   page steps 1-3, 7 and 8 change nothing;
// - page step 5 gives every word its point size from its high character
//   height (tenths = highSize x 96 / (yDpi / 10), rounded to whole points).
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

// ---- Line recognition: groups of lines in the line pass ----

// LineGroupEnd modes.
constexpr uint16_t kGroupOneLine = 0;
constexpr uint16_t kGroupByRule = 1;
// LineRecognize modes.
constexpr uint16_t kRecognizeFontKnown = 0;
constexpr uint16_t kRecognizeFontFromNext = 2;
constexpr uint16_t kRecognizeFontFromFirst = 3;
// LineGroupNext's answer when it identified a font.
constexpr uint16_t kGroupFontIdentified = 2;
constexpr Status kLineFontUnavailable = 0x1404;

// The first line after the group that starts at line (null: the block's end).
RELine* LineGroupEnd(RELine* line, uint16_t mode);
// Identifies and recognizes a block's first group [line, end): 1 when it was
// recognized, 0 when no font was found and the group is left to the frame.
uint16_t BlockFirstGroupIdentify(REPage* page, RELine* line, RELine* end);
// The group for a step inside a block: its end in *end; kGroupFontIdentified
// when it identified a font in this call, else 0.
uint16_t LineGroupNext(REPage* page, RELine* line, RELine** end);
// Classifies and judges the group [line, end); 0 or kLineFontUnavailable.
Status LineRecognize(REPage* page, RELine* line, RELine* end, uint16_t mode);
// Every line of [line, end) loses its words, except in degraded quality.
void LinesDrop(RELine* line, RELine* end);
// Adds each loaded font slot's vote of the block to the slot's score.
void FontVotesApply(const uint16_t* votes);

// ---- Words of a finished block in the line pass ----

// Checks the block's words against the dictionaries.
void LineWordCheck(REPage* page, REBlock* block);

// ---- Font vote for the rejects (mode 1 at line-pass end, 2 in page step 4) ----

void UnknownGlyphsFontVote(REPage* page, uint16_t mode);

// ---- Word pass begin ----

// The per-word style vote over the page; keeps its line style records in the
// context for page steps 5 and 7.
void WordStyleScan(REPage* page);
// The per-font width statistics of the page's pinned fonts.
void FontWidthStatsMake(REPage* page);

// ---- Word recognition ----

// Re-reads one doubtful word: 1 when a combination verified unchanged, else 0.
uint8_t WordRecognize(REPage* page, WordRecord* word, uint16_t mode);
// Gives back the touching-character segmenter's pool memory.
void SegmenterPoolsRelease();

// ---- Page steps of the word pass (run by PageStepRun) ----

// Step 1: glyph-sample verification.
void SampleVerifyPass(REPage* page);
// Step 2: glyph-sample relabelling.
void SampleRelabelPass(REPage* page);
// Step 3: word re-segmentation and repairs of broken letters; non-zero while
// it has more to do (the step is then run again on the next call).
uint16_t WordResegmentPass(REPage* page);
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
