// Letters of light print that lost a hairline and read as other letters,
// mended at the end of word re-segmentation (page step 3). The geometry of
// the glyphs decides what to try, word verification whether the word takes
// it; a word that verifies as read is tried too ("tho", "tire" for "the").
//
// An 'e' whose bar and lower hairline are gone is left as a round left bowl
// with only the start of the upper arch on its right, a shape the classifier
// reads as 'o' ("moro", "Pleaso"); an 'o' always has its right side down to
// the baseline. Read 'c' ("thc", "rcport"), it has the shape of a 'c' too:
// only a word that does not verify, or whose small letters the main
// dictionary does not know ("keepcr's" may pass verification on its
// shapes), on a page whose letters come apart (PageGapSlack) tries it as 'e'.
//
// An 'h' whose arch lost the hairline to its stem comes apart into a tall
// stem, read 'i' or 'l', and the arch with its right leg, a small-letter
// piece read 'r' or 'i' ("tire", "Sire" for "the", "She"). The piece is told
// from a real 'r' by where it stands: an 'r' stands on its stem at its left
// with the arm reaching right; the arch of an 'h' starts at the left and
// comes down as the leg at its right.
//
// Where the arch of an 'h' lost its hairline next to an 'e' that lost its
// upper right, the leg of the 'h' and the left bowl of the 'e' stand as one
// x-height glyph read 'n', with a blank column between them, after the tall
// stem read 'i' or 'l' ("tin", "tln" for "the").
//
// The same 'h' may come apart with its stem joined to the 't' before it
// instead, the two read as one letter ("die", "dlie" for "the"): a 't',
// columns of no ink, then a stem as tall as the glyph, the arch with its
// leg next.
//
// A 'T' whose crossbar is thin in the middle keeps only the ends of its arms
// as specks beside the stem's top, read as quotes or stops ("l'he", "'l'he"
// for "The").
//
// An 'f' whose hook lost its hairline leaves its stem (read 'l', 't' or 'i')
// and the hook's end over the next letter, which the two read as one letter
// with an ascender ("tbr", "offbred" for "for", "offered"): the hook goes
// back to the stem as an 'f' and the letter under it is tried as a round
// small letter, where the dictionary knows the word and the word takes it.
// An 'H' whose crossbar is gone may keep a stub of it on its left stem, read
// 't' ("tler" for "Her").
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Whether the glyph (read 'o' or 'c', first alternate or code) has the
// shape of an 'e' without its bar: at least 8 rows and 6 columns; in its right third
// no ink between an eighth below its middle and an eighth above its bottom,
// and ink above that; its left third inked in the same lower band.
bool BarlessEShape(const REPage* page, const GlyphRecord* glyph);

// Whether the glyph and the next one of its word are an 'f' whose hook came
// off and the end of that hook over the small letter after it, read as one
// letter with an ascender: the first (at least 8 rows) read 'i', 'l', 't'
// or 'f' (a 'T' that lost an arm reads 'I'), the second 'b', 'h' or 'k',
// their tops and bottoms level (within an eighth of the first's height, at
// least 2 pixels); the second's top rows, at most a third of that height,
// parted by blank rows from a letter under them that is inked in every row
// down to the glyph's bottom and at least a third of that height tall, the
// top rows' ink ending in that letter's left third (an accent stands over
// its middle). Each glyph has an image of its own. Sets the second's first
// blank row and its letter's first row (from its top).
bool HookOverLetterAt(const REPage* page, const GlyphRecord* stem, int* blank, int* body);

// Whether the glyph and the next one of its word are the two pieces of such
// an 'h': the first read as a stem ('i', 'l', 'I', '1'), rising above the
// second by at least a third of the second's height, their bottoms level
// (within a sixth of it, at least 2 pixels), the stem narrower than half
// that height, the piece (read 'r', 'i' or 't') no wider than it is tall and at
// most a third of its height right of the stem; in the piece's bottom
// quarter the ink lies right of its ink in the top quarter by more than a
// sixth of its width. A piece at most a third as wide as it is tall is a
// leg that lost all of its arch: it may stand up to half its height right
// of the stem, its ink as it lies. The foot serif of a leg may make it
// read 't' too. Each glyph has an image of its own.
bool BrokenHPieces(const REPage* page, const GlyphRecord* stem);

// Whether the glyph and the next one of its word are such a stem and an
// 'n' of a leg and a bowl: the stem after a letter (a first one may be an
// 'I', "In"), read 'i', 'l', 'I' or '1', inked in every row, rising above
// the 'n' by at least a third of its height, their bottoms level (within a
// sixth of it, at least 2 pixels), its lower half narrower than half that
// height (a speck of the arch may widen its top) and at most a third of it
// left of the 'n' (half of it where the ink left of the blank column below,
// a bare leg, is at most a third of it wide); the 'n' at least 8 rows, with
// a column of no ink two or more in from its sides and the ink on either
// side of it at least half its height tall. Each glyph has an image of its
// own.
bool StemAndLegBowl(const REPage* page, const GlyphRecord* stem);

// Whether the glyph (a letter) is such a 't' and stem and the next glyph of
// its word the arch with its leg: at least 8 rows; a column of no ink two or
// more in from its left; the stem every column right of the blank ones,
// inked from the glyph's top; the 't' left of the blank, its top at least a
// quarter of the stem's height below the stem's, at least half that height
// tall, its bottom level with the stem's (within a sixth of the glyph's
// height, at least 2 pixels), its top quarter inked as far left as its
// middle rows; the next glyph, read 'r', 'i' or 't', beside the stem as the
// piece of a broken 'h' stands beside its stem. Each glyph has an image of
// its own.
bool TAndHStemPieces(const REPage* page, const GlyphRecord* glyph);

// Whether the glyph, read 'r', has the foot of a 't' whose top lost its
// bar's left half: at least 8 rows; in its bottom eighth (at least 2 rows)
// no ink left of the stem (the ink of its middle half of rows) and ink
// more than a column right of it. An 'r' stands on its stem or a serif on
// both sides; a 't' turns right.
bool HookedFootT(const REPage* page, const GlyphRecord* glyph);

// Whether the glyph, read 'h', has the bowl of a 'b' whose hairline back to
// the stem is gone at the bottom: at least 8 rows and 6 columns; the
// rightmost ink of its bottom eighth (at least 2 rows) an eighth of its
// width or more left of the rightmost ink between its middle and its lower
// quarter. The leg of an 'h' comes straight down, on a serif or none.
bool ClosingBowlB(const REPage* page, const GlyphRecord* glyph);

// Whether the glyph, read 'l', is the stem of an fi ligature whose hook and
// bar are gone, the next glyph of its word, read 'i', the ligature's
// dotless i with the end of the hook taken for its dot: that dot's top
// level with the stem's (within an eighth of the stem's height, at least
// 2 pixels), the dot the rows inked from the i's top down to its first
// blank row (at most a quarter of the i's height, which is at least 8
// rows), all of it left of the i's stem (its ink between its middle and its lower quarter,
// above a foot serif). A real i's dot stands over its stem, below the top
// of an 'l'. Each glyph has an image of its own.
bool FiLigatureStem(const REPage* page, const GlyphRecord* stem);

// Whether the word, one glyph, and the first glyph of the next word are the
// two stems of an 'H' whose crossbar is gone: each a letter that is one
// upright stroke (at least 8 rows, no wider than a quarter of its height,
// inked in every row), their tops and bottoms level (within an eighth of
// the taller, at least 2 pixels), the blank between them at least as wide
// as either stem, at most three quarters of the taller's height and
// narrower than the middle of the line's other word gaps (of which there
// are two or more). Each glyph has an image of its own.
bool SplitHStems(const REPage* page, const RELine* line, const WordRecord* word);

// In every line first joins the split 'H' stems into an 'H' in the word of
// the right stem where that word then verifies, as read or with its first
// 'i' without a dot (its top no higher than a small letter's of the word
// without ascender, within an eighth of its height, at least 2 pixels) read
// 'r', the arm of an 'r' that lost its hairline (the left stem's word
// leaves the line). Then in every word of the page but those left alone (no reread, dotted
// leaders) tries its barless 'e' shapes (read 'c': on a `light` page, in a
// word that does not verify or whose small letters the dictionary does not
// know) as 'e' one at a time, then its fi ligature stems read 'l' as 'f'
// (the first one the word takes), then, in a word that
// does not verify, its 'h' glyphs with a closing bowl as 'b', then merges
// its broken 'h' pairs into an 'h' one at a time, then reads its stems with
// an 'n' of a leg and a bowl as "he" (the first try the word takes ends each
// kind), then reads its 't'-and-stem glyphs with the arch next as "th"
// (the first try taken), then merges a first stem ('i', 'l', 'I', '1') with
// the arm end right of its top, and the one left of it if there is one,
// into a 'T': such an arm end is a speck read as a mark, at most a sixth of
// the stem's height tall and a third of it wide, its top level with the
// stem's, within a quarter of that height of it, and the rest of the word
// letters, then merges a 'W' come apart at its hairlines: the word's first
// two glyphs read 'A', 'V' or 'v', their bottoms level (within an eighth of
// the taller, at least 2 pixels), each at least half the taller's height,
// with a speck (less than half that height, its top level with theirs)
// right after them or none, together at most one and a half times as wide
// as tall, then merges an 'H' whose crossbar is gone: the word's first two
// glyphs read as upright bars, level at top and bottom, each no wider than
// a quarter of the taller's height between its serifs, their middles half
// that height apart or more (two letters' stems stand closer).
// A word that takes none of these tries its first 'r' with the
// foot of a 't' as 't' with the tries again, and, where it does not verify,
// alone; it keeps the 't' where one is taken. Answers the tries kept.
uint32_t LightPrintPass(REPage* page, bool light);

}  // namespace qel
