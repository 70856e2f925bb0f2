// Carrying a word's settled reading out on the recognition page: new codes
// and scores for its glyphs, the contextual choices among 1, I, i and l,
// glyph joins and splits, word splits and the merge with the next word; and
// the two text-level fixes that run before (the letter-digit fixes and the
// digit reading of numeric fields).
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// Answers the status of the last i-dot test or word split that failed, else
// 0. The buffer's word may become the last part of a split word.
Status WordCandidatesApply(PostProcContext* context, WordWorkBuffer* b);
// Rewrites WordText in place.
void WordLetterDigitFix(PostProcContext* context, WordWorkBuffer* b);
// Rewrites WordText as digits; a clean number sets kWorkAccepted.
void WordDigitReadingBuild(WordWorkBuffer* b);

// In a word of digits and letters that no reading settled, a capital that
// stands for a digit inside a figure reads as that digit ("3S" -> "35",
// "T4,T8T.63" -> "74,787.63"): after a digit, or first in a figure with
// separators. Codes such as "B-220" or "A4" keep their letters. In a figure
// closed by a percent sign every such letter is a digit ("S0%" -> "50%").
void NumberLookalikesFix(uint8_t* text, int length);
void NumberLookalikesFix(WordWorkBuffer* b);
// The same on the codes of a word's glyphs, for words the check leaves alone.
void WordNumberLookalikesFix(WordRecord* w);
// The figure a letter or sign read in a figure's place stands for: the
// letters of the letter-digit table, and the readings a 1, a 4 or a 0 of a
// face the database never saw take there ("Qt", "Qa"); 0 for none.
uint8_t FigureLookalike(uint8_t c);

// A round reading (0, O, o, D, a round class; q, whose tail hangs the same
// way) of a glyph that reaches the cap height and hangs below the line
// its neighbours stand on by a fifth of the x-height (3 pixels at least)
// has a tail: it is a Q, as in "Q1" or "QTY". Needs another glyph of the
// word standing on the baseline.
void WordTailedRoundsFix(const PostProcContext* context, WordRecord* w);

// A 7 between digits whose glyph reaches both below their baseline and
// above their tops is a slash ("34584/15"): a 7 stands on the baseline.
void WordSlashSevensFix(const PostProcContext* context, WordRecord* w);

// A glyph of a face the database never saw read as an S (or an s) that is a
// stem over a low closed bowl is a small b: an S encloses nothing.
void WordStemBowlsFix(const PostProcContext* context, WordRecord* w);

// An l opening a sentence before a small consonant other than l or y is a
// capital I: no English word starts so ("lt is late" of a face whose I and l
// are one shape; the dictionary takes "lt" for "Lt"). A sentence opens after
// an opening quote in the word, or after a word that ends in . ! or ?.
void WordSentenceInitialIFix(const WordRecord* before, WordRecord* w);

// A code of a capital and one figure ("Q1") beside another of the same
// capital reads its second glyph as the figure it looks like ("Region Qt Q2
// Q3" is "Q1 Q2 Q3"), and a figure after a letter read where the capital
// stands takes the capital ("Q1 g2" is "Q1 Q2"). Runs over the line until
// nothing changes.
void LineSiblingCodesFix(RELine* line);

namespace verify {
// The code of the word's first or last glyph; 127 for a word without glyphs.
// (Result building has its own pair, which answers 0 for none.)
uint8_t WordFirstCode(const WordRecord* word);
uint8_t WordLastCode(const WordRecord* word);
}  // namespace verify

}  // namespace qel
