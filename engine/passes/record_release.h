// Word and glyph records a page step takes out of the recognition page. They
// go back to the page's record heap once the step is done with them, except
// those a glyph sample of the page still names: the sample pool keeps the
// word and glyph of every place it saw an image, and the steps after this
// one follow those addresses.
#pragma once

#include <vector>

#include "qel.h"

namespace qel {

class RemovedRecords {
  public:
    explicit RemovedRecords(REPage* page) : page_(page) {}
    ~RemovedRecords() { Release(); }
    RemovedRecords(const RemovedRecords&) = delete;
    RemovedRecords& operator=(const RemovedRecords&) = delete;

    // A word already unlinked from its line, with the glyphs it still holds.
    void Word(WordRecord* word);
    // A glyph already unlinked from its word (its own links cleared).
    void Glyph(GlyphRecord* glyph);
    // Gives back every record noted so far (those a sample names stay as
    // they are) and clears the recognizer's current word when it was one of
    // them.
    void Release();

  private:
    REPage* page_;
    std::vector<WordRecord*> words_;
    std::vector<GlyphRecord*> glyphs_;
};

}  // namespace qel
