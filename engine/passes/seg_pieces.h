// Judging the touching-character segmenter's pieces, paths and splits: a
// piece's classification with the penalties for what it reads as, its
// acceptance under a score threshold (the junction-band table and the pair
// with its left neighbour), the size tests of rectangles and boundary lists,
// and the rank orders that keep paths and splits best first.
//
// Scores are the classifier's, 0 best to 255 worst; everything here only
// raises them, never past 255. Pieces run rightmost first (next = the left
// neighbour). Functions that take records from the pool work on the state in
// work (seg_pools.h) and throw on shortage.
#pragma once

#include <cstdint>

#include "passes/seg_records.h"
#include "passes/seg_widths.h"

namespace qel {

// A piece has at most this many readings.
constexpr int kPieceReadingsMax = 8;
// A path of this many pieces (with its next choice) is not extended.
constexpr int kPathPiecesMax = 20;

// The readings of a piece: for code 207 the codes of its alternates string in
// alt_pool (up to 8, to the first 0); for a code from 176 to 220 its
// look-alike members (up to the first blank; the ligature codes 197 and
// 201-205 only 'f'); any other code itself. Answers the number written.
int PieceReadings(const SegPiece* piece, const uint8_t* alt_pool, uint8_t out[kPieceReadingsMax]);
// The first reading, 127 when there is none.
uint8_t PieceFirstReading(const SegPiece* piece, const uint8_t* alt_pool);

// Classifies the piece (GlyphClassify with the job in work), keeps the
// classifier's own score in `font_id` and applies PieceScoreAdjust.
void PieceClassify(SegPiece* piece);
// The penalties for what the piece reads as: no letter or digit among its
// readings doubles the score, 'm' adds 25, a reject scores 255.
void PieceScoreAdjust(SegPiece* piece, const uint8_t* alt_pool);

// 1 when the piece fails under threshold t, 0 when it passes; may raise its
// score and its left neighbour's. table: the junction-band table.
int PieceAccept(SegPiece* piece, uint8_t t, const uint8_t* table, const uint8_t* alt_pool);
// Doubles the piece's score when no pair of readings with its left neighbour
// is a plausible letter pair.
void PiecePairCheck(SegPiece* piece, const uint8_t* alt_pool);

// Size tests against a width range for the height (`glyph_height`: of the
// whole glyph searched). A rectangle without rows or columns holds nothing.
bool RectFitsOneCharIn(const WidthBounds& range, int width, int height, int glyph_height);
bool RectHoldsTwoCharsIn(const WidthBounds& range, int width, int height);
// The same with WidthRange of the word and glyph in work.
int RectFitsOneChar(const QelRect& rect);
int RectHoldsTwoChars(const QelRect& rect);
// 1 when a left-to-right list of boundaries holds at least two pieces of
// plausible size.
int BoundariesPlausible(const SegBoundary* list);
// 1 when the part still to cut is more than 3 times as wide as the word's low
// size (never for a low size of 0).
int PathWide(const SegPath* path, uint8_t low_size);

// rank = mean piece score + 10 per piece (255 for a split without pieces).
void SplitRankSet(SegSplit* split);
uint16_t SplitMeanScore(const SegSplit* split);
// Ascending rank; a new split goes in front of equal ranks. Answers the list.
SegSplit* SplitsInsertByRank(SegSplit* split, SegSplit* list);
// Sets the path's score; answers 1 when it holds 19 or more pieces.
int PathRankSet(SegPath* path);
SegPath* PathsInsertByRank(SegPath* path, SegPath* list);
// Stable sort by piece score; of two pieces scoring 255 a letter goes first.
SegCutChoice* ChoicesSortByScore(SegCutChoice* choices);
// 1 when the list holds a split whose first readings start like this one's
// and whose rank is at most 10 above this one's.
int SplitKnown(const SegSplit* split, const SegSplit* list, const uint8_t* alt_pool);

// A piece record from the free list in work or the pool.
SegPiece* SegPieceTake();
// Puts copies of the state's separate parts that lie right of the searched
// rectangle in front of the split's pieces.
void SplitPartsAppend(SegState* state, SegSplit* split);
// Records the piece chain as a one-piece split of the state.
void OnePieceSplitAdd(SegState* state, SegPiece* pieces);

}  // namespace qel
