// The touching-character segmenter as word recognition asks it: the next
// split of one glyph of the word in work, one split per call, and the
// release of the state the segmenter keeps for a glyph between calls; and,
// before the word's entries are made, the cut of its run-together letters.
//
// The built-in segmenter is the touching-character segmenter (seg_driver.h);
// tests install a scripted one that hands out prepared piece chains.
#pragma once

#include "classifier/glyph_classify.h"
#include "qel.h"

namespace qel {

struct GlyphSegmenter {
    // The first record of the next split's pieces (left to right, linked by
    // next; new records of the page's record heap), or null when the glyph
    // has no further split. *state is null before the first call for a
    // glyph. The segmenter sets job->split_flag when it changed the glyph's
    // box.
    GlyphRecord* (*segment)(GlyphRecord* glyph, void** state, WordJob* job);
    // Gives back what the segmenter keeps for one glyph (state may be null).
    void (*release)(void* state);
};

// Installs a segmenter (null: the built-in one); answers the one before.
const GlyphSegmenter* GlyphSegmenterSet(const GlyphSegmenter* segmenter);

// The installed segmenter's next split of the glyph.
GlyphRecord* GlyphSplitNext(GlyphRecord* glyph, void** state, WordJob* job);
// Releases a glyph's segmenter state and clears it.
void GlyphSplitStateRelease(void** state);

// The segmenter's run-together path over the job's word
// (seg_run_together.h): its glyphs that are letters run together are cut
// into them in place. Answers the letters the word gained glyphs for. Runs
// whichever segmenter is installed for the splits.
int GlyphRunTogetherCut(REPage* page, WordJob* job);

}  // namespace qel
