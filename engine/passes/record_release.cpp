/*
 * Collects removed word and glyph records in order, ignoring nulls, and never frees them.
 */
#include "passes/record_release.h"

namespace qel {

void RemovedRecords::Word(WordRecord* word) {
    if (word != nullptr) {
        words_.push_back(word);
    }
}

void RemovedRecords::Glyph(GlyphRecord* glyph) {
    if (glyph != nullptr) {
        glyphs_.push_back(glyph);
    }
}

}  // namespace qel
