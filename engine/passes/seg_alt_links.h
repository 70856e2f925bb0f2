// What word recognition and split judging ask of the letter-pair scoring of
// segmentation alternatives and of word alternatives (the morphology
// check): which alternative of a glyph's entry to use, whether another is
// clearly better or the current one weak, the marks word alternatives leave
// on the entries, and the compare buffer of the context.
//
// Those two are not part of this build yet. Until they are, each call here
// answers what finding nothing means to its caller: the glyph as it was read
// is the alternative chosen (else keep the current one), no switch, not
// weak, none clearly better, no marks, no equal codes, no reading of word
// alternatives. Each body then becomes the call of the real one.
#pragma once

#include <cstdint>

#include "classifier/word_seg_entries.h"
#include "qel.h"

namespace qel {

// EntryAltBest's answer for "keep the current alternative".
constexpr uint16_t kAltKeep = 65535;

// The alternative of the entry to use and its mean score, or kAltKeep
// (*mean 255).
uint16_t EntryAltBest(REPage* page, WordSegEntry* entry, uint16_t* mean);
// The alternative to switch to in the given round, or -1.
int EntryAltSwitch(REPage* page, WordRecord* word, WordSegEntry* entry, int round);
// The current alternative holds only rejects, or rejects and poor readings.
bool EntryAltWeak(const REPage* page, const WordSegEntry* entry);
// Another alternative has a mean score below score / 2.
bool EntryAltClearlyBetter(REPage* page, WordSegEntry* entry, uint16_t score);
// Copies the positions word alternatives marked into the entries.
void EntriesMarkFromWordAlternatives(WordSegEntry* entries, uint16_t count);
// The codes (at least 2) equal the context's compare buffer.
bool CodesEqualCompareBuffer(const uint8_t* codes, uint16_t n);
// Word alternatives over the word's codes: non-zero when a reading showed
// English word structure.
uint16_t WordAlternativesOfWord(REPage* page, WordRecord* word);

}  // namespace qel
