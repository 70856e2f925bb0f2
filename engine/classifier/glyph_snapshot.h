// The state of one glyph and its word before a trial that reads the glyph
// another way (a code tried in its word, the word recognized again with the
// glyph opened up), so that the word can be put back exactly as it stood.
// A glyph read together with its successor as two characters has the
// successor taken out for the trial and linked back afterwards.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

struct GlyphSnapshot {
    uint8_t code;
    uint8_t glyph_flags;
    uint16_t word_flags;
    uint16_t score;  // the glyph's, or the mean of a two-record reading's
    uint16_t glyph_count;
    GlyphRecord* detached;  // the second record of a two-record reading
    uint8_t* bitmap;
    QelRect rect;
    uint16_t alt_offset;
    // The glyph itself, all its fields as they were, and the word's box.
    GlyphRecord* glyph;
    GlyphRecord saved;
    QelRect word_rect;
};

// Takes the snapshot of glyph g of the word and opens g for the trial: a
// glyph that continues has its successor unlinked (the compare buffer then
// holds the two codes the trial must not give again); any other glyph gets
// a string of its own in the alternates pool holding its reading (a 207
// glyph keeps its string). False, with nothing changed, for a chain of more
// than two records or when the pool is full.
bool GlyphSnapshotTake(GlyphSnapshot* snap, REPage* page, WordRecord* word, GlyphRecord* g);
// Puts the word back: whatever stands between prev and next (either null at
// a word's end) is replaced by the glyph as it was, with its detached
// successor; the word's flags and box come back and its count is recounted.
// False, with nothing changed, when prev or next has left the word.
bool GlyphSnapshotRestore(const GlyphSnapshot& snap, WordRecord* word, GlyphRecord* prev,
                          GlyphRecord* next);

}  // namespace qel
