// Carrying a glyph sample's reading into the recognition page: into its own
// glyph chain and every other place of the same image, exchanging readings
// between two look-alike samples that read differently, and copying glyph
// scores between samples. Every word whose codes change so is verified again.
#pragma once

#include <cstdint>

#include "classifier/glyph_samples.h"
#include "classifier/word_verify_entry.h"

namespace qel {

// Tries each sample's reading in the other's word; answers the sample whose
// reading the other adopted, or null when neither took the other's (both
// words then keep their own chains and flags).
GlyphSample* SampleReadingsReconcile(PostProcContext* verify, REPage* page, GlyphSample* a,
                                     GlyphSample* b);
// Gives the sample's glyph and every place of it, except in skip_word, the
// code pair and verifies each changed word again.
void SampleCodesPropagate(PostProcContext* verify, REPage* page, GlyphSample* sample,
                          WordRecord* skip_word, uint8_t code, uint8_t code2);
// Applies a code pair to one glyph chain of the sample's image.
void GlyphCodesApply(REPage* page, WordRecord* word, GlyphRecord* glyph,
                     const GlyphSample* sample, uint8_t code, uint8_t code2);
void SampleScoresCopy(const GlyphSample* from, GlyphSample* to);

// The word verification the page steps run with: the post-processing
// context of the current recognition context (null outside the passes).
PostProcContext* SampleVerifierGet();
// A code2 that makes a reading of two characters (not single, not a
// rejected piece).
bool SampleTwoCodes(uint8_t code2);

}  // namespace qel
