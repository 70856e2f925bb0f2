// Font classification: FontClassify reads one glyph against one font's
// prototype block (the prototype search, then the look-alike rules and the
// size check that narrow its candidate list), LinkedFontsClassify against the
// current font's linked fonts, and the candidate-list operations that prune,
// settle, merge, choose and sort. Lists hold at most 16 ClassCandidates;
// scores are candidate totals, lower is better.
#pragma once

#include <cstdint>

#include "classifier/classifier_state.h"

namespace qel {

constexpr uint16_t kClassifyLimit = 144;  // the limit every driver passes

// Reads a glyph against a checked prototype block. count and best receive the
// list's final length and best index. Answers the reading, or 127 when the
// font gives no acceptable one. Reads the current word's width scale from the
// recognizer when there is one; needs nothing else of it.
uint8_t FontClassify(const uint8_t* font, uint8_t* feature_buf, ClassCandidate* list,
                     uint16_t* count, uint16_t* best, uint8_t high_size, uint8_t low_size,
                     uint16_t glyph_height, uint16_t limit);

// The steps of FontClassify; they work on the search state's count and best
// index (classifier_state.h).
void CandidatesPrune(ClassCandidate* list, uint16_t limit);
void CandidateBestToFront(ClassCandidate* list);
// 1 when the list was settled on one candidate.
uint8_t CandidatesRefine(uint8_t* feature_buf, ClassCandidate* list);
// 127 (and an emptied list) when the first candidate does not fit the
// glyph's size; otherwise its code.
uint8_t CandidateSizeCheck(ClassCandidate* list, uint8_t glyph_height, uint8_t high_size,
                           uint8_t low_size);
// 'e' when the glyph has a hole above an opening to the right, else 127.
uint8_t EShapeTest(const uint8_t* feature_buf);
uint8_t ECResolve(ClassCandidate* list, const uint8_t* feature_buf);

// Reads the glyph against the linked fonts of the current font (the
// recognizer's candidate list A holds the current font's list of *count
// entries; list B takes each linked font's). font_out receives the linked font
// with the best reading, 0 when none gave one.
uint8_t LinkedFontsClassify(uint16_t* count, uint16_t* best, uint16_t* font_out,
                            uint8_t* feature_buf, uint8_t high_size, uint8_t low_size,
                            uint16_t glyph_height, uint16_t limit);

// The recognizer's feature buffer and candidate lists A and B, or the
// classifier's own when no pass has made them.
uint8_t* RecognizerFeatureBuf();
ClassCandidate* RecognizerCandidatesA();
ClassCandidate* RecognizerCandidatesB();

void CandidatesMerge(ClassCandidate* dst, uint16_t* n, const ClassCandidate* src, uint16_t m);
void CandidatesNormalize(ClassCandidate* list, uint16_t n);
uint8_t CandidatesChoose(ClassCandidate* list, uint16_t n, uint16_t* best, uint16_t limit);
void CandidatesSort(ClassCandidate* list, uint16_t n);

}  // namespace qel
