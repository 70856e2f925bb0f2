// The touching-character segmenter's run-together path. Letters of heavy
// print run together often come out of the line pass as one glyph read as
// nothing (a reject), as a ligature, or as a small letter of the x-height
// from a glyph that rises well above it ("th" read 'm'). Before word
// recognition makes its entries, the segmenter cuts such glyphs of the word
// at their thinnest columns into the letters they hold, each cut kept only
// when every piece reads as a letter or digit, fairly.
//
// The path runs in the segmenter's frame: one call at a time (a call while
// the segmenter works on a glyph is refused), its records on one pool side
// given back when the call ends, its shortages and bail-outs caught at the
// call's recovery point (the glyph in work then stays as it is, and so does
// every glyph after it), and its work counted in the segmenter's counts.
#pragma once

#include <cstdint>

#include "classifier/glyph_classify.h"
#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

// Limits of the path.
constexpr int kRunWidthMax = 256;        // columns of a glyph that is cut
constexpr int kRunCutsMax = 5;           // cut columns tried per glyph
constexpr int kRunPiecesMax = 3;         // letters a glyph is cut into
// Glyphs tried per word: close-set print may leave a whole line of
// letters run together in one word of many wide glyphs.
constexpr int kRunGlyphsPerWordMax = 32;
// Pieces read per glyph: every run between two of the cut columns or the
// glyph's edges.
constexpr int kRunPieceReadsMax = (kRunCutsMax + 1) * (kRunCutsMax + 2) / 2;
constexpr uint8_t kRunPieceScoreMax = 64;  // the worst piece reading kept
// Cut columns placed by the page's letter widths per glyph, the widths
// looked at, and how far a placed column moves to the least ink.
constexpr int kRunWidthCutsMax = 6;
constexpr int kRunPageWidthsMax = 24;
constexpr int kRunWidthSlack = 2;
// Limits of a glyph of four letters and more (cut into as many as it holds).
constexpr int kRunLongWidthMax = 512;
constexpr int kRunLongCutsMax = 40;
constexpr int kRunLongPiecesMax = 16;
constexpr int kRunLongPieceReadsMax = 256;

// The cut of the glyph at page column `column` (the glyph's pixels left of
// it go to the left piece) as a path down its rows: path[y] is the cut's
// column in bitmap row y, within `reach` of `column` and inside the glyph,
// moving at most one column a row, through the least ink; the straight
// column unless the path parts at most 1/`detour` of the ink the straight
// cut parts. `cost` has room for 2 * (2 * reach + 1) counts, `step` for as
// many moves a row.
void RunCutPathTrace(const GlyphRecord* g, int column, int reach, int* path, int* cost,
                     uint8_t* step, int detour);

// The cut columns where a glyph's first or last letter ends when it is one
// of `widths` (pixels) wide: left + w and right - w for each width, each
// moved to the column of least ink (`ink`: one count per column from
// `left`) within kRunWidthSlack, none nearer than `narrow` to the glyph's
// edges nor within a column of a `taken` one or of another. Writes at most
// `most` to `out`; answers how many.
int RunWidthColumns(const int* ink, int left, int right, const int* widths, int count, int narrow,
                    const int* taken, int taken_count, int most, int* out);

// The columns at which a glyph of letters run together is cut: its
// `most_thin` thinnest ones (none nearer than `narrow` to its edges nor
// than `apart` to another; sorted) at out[0..*thin), then the columns the
// page's letter widths in the job's word font place (RunWidthColumns, at
// most kRunWidthCutsMax). `ink` has room for one count per column of the
// glyph and `out` for most_thin + kRunWidthCutsMax. Answers how many.
int RunGlyphCutColumns(const WordJob* job, const GlyphRecord* g, int narrow, int apart,
                       int most_thin, int* ink, int* out, int* thin);

// Cuts the word's run-together glyphs into the letters they hold; the
// pieces take the glyph's place in the word (its record leaves the word and
// stays in the heap: glyph samples may list it). Answers the letters the
// word gained glyphs for (0 when nothing was cut, when the segmenter is in
// a call or when no pool side can be had).
int TouchingRunTogetherSegment(REPage* page, WordJob* job);

// Whether the word holds a glyph whose reading may be letters run together:
// a ligature, or a small letter of the x-height from a glyph that rises well
// above the word's x-height.
bool WordHoldsRunTogetherReading(const REPage* page, const WordRecord* word);

// A small letter of the x-height whose capital has another shape (a e m n
// r) read from a glyph that stands at least halfway from the word's
// x-height to its ascenders.
bool XHeightLetterTooTall(const REPage* page, const WordRecord* word, const GlyphRecord* g);

// Whether a glyph `width` columns wide read as `letter` is more than twice
// as wide as the job's word font draws any character of that case (a small
// letter than its widest small letter, anything else than its widest
// capital), by the font's trained widths at the word's tall size.
bool WiderThanItsFontAllows(const WordJob* job, uint8_t letter, int width);

// Whether a glyph `width` columns wide read as the letter or digit `letter`
// is more than half as wide again as the word's tall size: no letter of
// print is ('W' and 'm' stay within about one and a half times the capital
// height), so such a reading is of letters run together.
bool WiderThanAnyLetterOfItsSize(const WordRecord* word, uint8_t letter, int width);

// A capital whose small letter has another shape (not C O S U V W X Z)
// read from a piece `height` rows tall in a word whose tallest other glyph
// on the same baseline, `tall` rows, is at least a quarter taller.
bool CapitalTooShort(int tall, uint8_t letter, int height);

// The letter width a run of four letters and more is cut by: the word's
// letter width, at most five quarters of its x-height (none when 0). In
// close-set print the word's read letters are often two run together read
// as one, and measured against them a run's pieces would be allowed twice
// a letter's width and more, spending the run's readings on pieces of
// several letters.
int RunLongLetterWidth(int letter, int x_height);

// A cover of a run of letters: the pieces between its stops (indices into
// the stops, the first 0 and the last the glyph's right edge) of which the
// run is cut. `piece(context, i, k)` answers the score of the piece from
// stop i to stop k when it reads as a letter, kRunPieceUnread when it reads
// as none and kRunPieceNone when there is no piece there (out of the
// widths a letter has, no ink, no room to read it). Of the covers by
// letters alone the one whose scores add up least is chosen. With
// `partial` and no such cover, a piece read as no letter, at least half a
// letter wide (2 x `narrow`), may stand in the cover, never beside another
// one, when the letters cover at least half the run's columns: the cuts between letters that read
// well are kept and the stretch they leave stays one glyph (a letter damaged beyond reading, or
// letters run together too far to part). Of those the cover leaving the
// fewest columns unread is chosen, then the one whose scores add up least.
// Writes the chosen stops to `out` (room for kRunLongPiecesMax + 1) and
// answers the piece count: 0 when no cover of two to kRunLongPiecesMax
// pieces exists. `stops` is at most kRunLongCutsMax + 2.
constexpr int kRunPieceUnread = -1;
constexpr int kRunPieceNone = -2;
using RunPieceScore = int (*)(void* context, int from, int to);
int RunCoverChoose(const int* at, int stops, int narrow, int widest, bool partial,
                   RunPieceScore piece, void* context, int* out);

// The alternates of glyph readings made since the page's pool stood at
// `mark` go back to the pool, all but those of `first` and the records
// after it (at most kRunLongPiecesMax), which move down to `mark`.
void ReadAltsCompact(REPage* page, RecognitionContext* ctx, uint16_t mark, GlyphRecord* first);

}  // namespace qel
