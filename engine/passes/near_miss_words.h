// Words one or two letters from a dictionary word, settled by the page's
// own letters; after the page templates in page step 8. On thin and broken
// print many words that fail verification hold a letter or two whose image
// is worn into another's, while the letter the word needs is read well all
// over the page. A glyph of such a word may take another letter when its
// image lies clearly nearer the page's confident images of that letter
// than those of its own reading, or when the letter is among its
// alternates. A single digit among letters is such a glyph too ("8now"):
// it may become a small letter, or a capital as the word's first, when its
// image lies near the page's images of that letter and clearly nearer than
// those of the digit. A word takes one or two such changes only when they make it
// verify and no other choice of them does. Failing those, the word's
// glyphs may be cut wrong: two glyphs one letter cut in two ("cl" for d,
// "rn" for m), or one glyph two letters run together. The pair becomes the
// letter whose page images lie near the image of their joined ink and
// clearly nearer than those of any other letter, when one of the two fits
// its own reading clearly worse; a glyph cut at its thinnest middle column
// becomes the two letters its halves show so, when it fits its own reading
// clearly worse than either half its letter. The word takes such a recut
// only when exactly one spells a dictionary word and the word then
// verifies. A figure of thin print comes apart the same way, a '0' into
// "()", a '9' into "c)", or reads its digits as the letters they resemble
// ('l' for '1'): in a failed word of two digits or more, a pair becomes the
// digit whose page images lie near their joined ink and clearly nearer than
// any other digit's, and a letter standing at the digits' height the digit
// its own ink shows so, when its own reading fits it no better; the word
// keeps them when it is then a figure whole or verifies.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "classifier/glyph_classify.h"
#include "passes/page_templates.h"

namespace qel {

// The scaled images of the page's confidently read letters and digits, a
// few per reading.
class LetterImages {
  public:
    void Add(const ScaledImage& image, uint8_t code);
    // Whether the reading has images enough to be compared with.
    bool Has(uint8_t code) const;
    // Whether the reading has all the images it keeps.
    bool Full(uint8_t code) const;
    // The distance of the probe to the nearest image of the reading;
    // kTemplateFar without one that near.
    int Nearest(const ScaledImage& probe, uint8_t code, int limit = kTemplateFar) const;
    bool Empty() const { return !any_; }

  private:
    static constexpr int kCodes = 256;
    std::array<std::vector<ScaledImage>, kCodes> lists_;
    bool any_ = false;
};

// The readings a glyph read as `own` may take by its image: the letters of
// its case whose page images lie near it and clearly nearer than those of
// `own`, nearest first, at most `max` of them. A digit may take a small
// letter, or with `capitals` a capital too.
size_t ImageLetters(const LetterImages& images, const ScaledImage& probe, uint8_t own, uint8_t* out,
                    size_t max, bool capitals = false);

// Whether two pieces of a figure, read `own_a` and `own_b` at those scores,
// are the digit their joined ink reads as among the font's digits (`r`),
// where the page holds no confident images of that digit (`page_has`
// false): the read is good and clearly apart from every other digit
// (DigitReadClear) and better than the worse of the two pieces reads as
// itself, and neither piece reads as a digit other than 1 (a stroke of a
// broken digit may read 1; any other digit is whole).
bool FontJoinTaken(const DigitReading& r, bool page_has, uint8_t own_a, uint8_t score_a,
                   uint8_t own_b, uint8_t score_b);

// The pass over the page; nothing when the recognizer's context or the
// word verification cannot be had.
void NearMissWordsPass(REPage* page);

}  // namespace qel
