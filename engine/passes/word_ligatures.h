// Ligatures read through the dictionaries: a face the database never saw
// draws fi, fl, ff, ffi and ffl as one image the fonts read as a reject or
// as some sign. In a word that still does not verify when the page's
// re-segmentation is done (pieces of broken letters are joined by then), such
// a glyph is tried as each ligature's letters; the one that makes the
// dictionaries read the word is written, and the glyph's image on the page
// learns it, so that its other places read alike.
#pragma once

#include <cstdint>

#include "classifier/word_verify_entry.h"
#include "qel.h"

namespace qel {

// At most this many glyphs of one word are tried, each as every ligature.
constexpr int kLigatureGlyphsTried = 3;
// Words longer than this are not tried.
constexpr int kLigatureWordGlyphsMax = 32;

// Whether the glyph of the word could be a ligature the fonts did not know:
// it reads (or its first alternate reads) as a reject, as a sign, or as a
// small letter poorly (a capital or a digit, accented or not, is one
// character); it rises above the word's x height, as the f does; and it is
// wide enough for two letters of the x height's narrow kind.
bool LigatureCandidate(const REPage* page, const WordRecord* word, const GlyphRecord* glyph);

// Tries the word's candidate glyphs, one at a time, as the letters of each
// ligature (fi, fl, ff, ffi, ffl: the glyph reads the f, records sharing its
// image the rest, as a written ligature does); the first reading the
// dictionaries accept outright is written (the word is verified and no
// longer suspect) when the verifier keeps the ligature's letters, and the
// glyph's image among the page's samples learns it: an undecided or unread
// sample of the same image is relabelled at all its places, or, when the
// image has none, the glyph becomes a new sample of the ligature. True when
// the word was read so; otherwise the word is left as it came (short of a
// verifier that rewrote the word's chain, whose writing stays).
bool WordLigatureRead(REPage* page, WordRecord* word, PostProcContext* verify, RELine* line);

// A chain of records cut from one image that reads a ligature's letters
// (f or ff, then i or l), or a glyph read as the fi, fl, ffi or ffl
// ligature, may take the wrong last letter: the images of fi and fl, ffi
// and ffl, differ only in the f's hook run on into the l's stem or stopped
// above the i. When the main dictionary does not know the word's letters as
// read but knows them with the other of i and l, that is written, whether
// or not the word was found suspect (the verifier may pass one ligature for
// the other and keep the reading). True when the word was read so;
// otherwise the word is left as it came (short of a verifier that rewrote
// the word's chain, whose writing stays).
bool WordChainLetterRead(REPage* page, WordRecord* word, PostProcContext* verify, RELine* line);

// A ligature the segmenter cut after its f: the piece cut from the f's
// image (their boxes overlap), standing on the f's baseline and rising
// about to the capitals' height, read as some other letter than i or l (an
// e, a capital) where a face's fi runs the i up into the f's hook. When
// exactly one of i and l makes the word's letters a word of the main
// dictionary, that is written. True when the word was read so; otherwise
// as WordChainLetterRead.
bool WordTallPieceRead(REPage* page, WordRecord* word, PostProcContext* verify, RELine* line);

// Every word of the page, once the page's re-segmentation has joined and
// cut what it could, is read through WordChainLetterRead and
// WordTallPieceRead; a suspect word they did not read is then read through
// WordLigatureRead.
void LigatureReadPass(REPage* page);

}  // namespace qel
