// Word and glyph records a page step takes out of the recognition page. A
// step only unlinks them: they stay in the page's record heap until the page
// is released, since the page's glyph samples keep the word and glyph of
// every place they saw an image and the steps after this one (and the
// recognizer's current word) may still follow those addresses.
#pragma once

#include <vector>

#include "qel.h"

namespace qel {

class RemovedRecords {
  public:
    explicit RemovedRecords(REPage* page) : page_(page) {}
    RemovedRecords(const RemovedRecords&) = delete;
    RemovedRecords& operator=(const RemovedRecords&) = delete;

    // A word already unlinked from its line, with the glyphs it still holds.
    void Word(WordRecord* word);
    // A glyph already unlinked from its word (its own links cleared).
    void Glyph(GlyphRecord* glyph);
    // What the step took out so far.
    const std::vector<WordRecord*>& Words() const { return words_; }
    const std::vector<GlyphRecord*>& Glyphs() const { return glyphs_; }
    REPage* Page() const { return page_; }

  private:
    REPage* page_;
    std::vector<WordRecord*> words_;
    std::vector<GlyphRecord*> glyphs_;
};

}  // namespace qel
