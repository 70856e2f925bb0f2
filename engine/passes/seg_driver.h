// The touching-character segmenter's driver: one call of word recognition
// asks for the next split of one glyph. The first call prepares the glyph
// (a bitmap copy in a pool side, run rows, outlines, cut candidates and a
// first path), searches it, checks the best split against the word
// alternatives and refines it; every later call continues the search and
// hands out the next-best split not yet returned, until none is left.
//
// A shortage of the pool side or a bail-out of any step leaves through the
// segmenter's long jump (SegAbandoned) to the recovery point of the call in
// work: the call then returns the best split found so far. A glyph more than
// 80 rows high that has no split by then is segmented again at half size in
// the same call. Nothing of the page is changed unless a split is returned:
// the answer is a chain of new records of the page's heaps.
#pragma once

#include <cstdint>

#include "classifier/glyph_classify.h"
#include "classifier/recognition_context.h"
#include "foundation/mem_status.h"
#include "passes/seg_pools.h"
#include "passes/seg_records.h"
#include "passes/seg_search.h"
#include "passes/word_alternatives.h"
#include "qel.h"

namespace qel {

// A glyph this high or lower is not searched again at half size after an
// abandoned search.
constexpr int kSegFallbackRowsMax = 80;
// The 21st window search of one state abandons it.
constexpr uint16_t kSegWindowCallsMax = 20;
// Score thresholds of the searches.
constexpr uint8_t kSegThresholdStrict = 100;
constexpr uint8_t kSegThresholdFirst = 200;
// Font id and font-slot flag with cut rules of their own.
constexpr uint16_t kSegFontMidpoints = 156;
constexpr uint8_t kSegFontFlagLowCuts = 0x80;
// Before each code of the word string this much room must be left.
constexpr int kSegCodeRoom = 9;
// Marks cleared before the word alternatives run.
constexpr int kSegMarksCleared = 128;

// Engine start and end: the segmenter's own state (pools marked not
// created, the state serial, the font-set count). The junction-band table
// and the width records stay the recognizer's. Always 0.
Status SegmenterOpen(const RecognitionContext* ctx);
Status SegmenterClose(const RecognitionContext* ctx);

// The next split of the glyph as a chain of new glyph records (left to right),
// or null when it has none (or no more). *slot is null before the first call
// for the glyph and holds its state afterwards (give it back with
// SegStateRelease). Sets job->split_flag when the split was found on a
// cleaned copy whose box may differ from the glyph's. Never throws.
GlyphRecord* TouchingGlyphSegment(GlyphRecord* glyph, SegState** slot, WordJob* job);

// Gives a glyph's state back (null does nothing); when no glyph holds a
// state any more, the pools are destroyed too, so that none outlives the
// word that used it.
void SegStateDrop(SegState* state);
// True while some glyph holds a pool side.
bool SegPoolsHeld();

// ---- Steps, exposed for the search and for tests ----

// A new state on a free pool side with the word font's width model: null
// when no side can be had.
SegState* SegStateCreate(SegJump* jump);
// Prepares and first searches the glyph (page coordinates).
void SegmentStart(SegState* state, const GlyphRecord* glyph, uint8_t threshold);
// Copies the glyph's bitmap into the state and builds everything the search
// needs; the glyph may be in page or bitmap coordinates.
void SegStateInit(SegState* state, const GlyphRecord* glyph);
void CutCandidatesFind(SegState* state);
// Fills the path's choices from the next window of cuts; the 21st call for a
// state abandons.
void PathCutsFind(SegPath* path, SegState* state);
// The classified piece of the first boundary of the list; null for none.
SegPiece* PieceMake(SegBoundary* boundaries, SegState* state);
bool SplitConfident(const SegSplit* split, uint8_t threshold);
// Writes the word's codes with the split's pieces in place of the glyph into
// the record; false (rest unwritten) when a code might pass 256 bytes.
bool SplitWordCodesBuild(SegCheck* check, const SegSplit* split, const GlyphRecord* glyph,
                         const WordRecord* word, const uint8_t* alt_pool, WordAltRecord* record);
// A copy of the split and of every piece (from the free list or the pool).
SegSplit* SplitCopy(const SegSplit* split, uint16_t side);
// The head of the state's splits as new glyphs of the page (moved to the
// returned list whatever happens); null without a split or when the result
// cannot be made.
GlyphRecord* SplitEmit(GlyphRecord* glyph, SegState* state, WordJob* job);

// The `extra` byte of a piece made in a segmenter mode: the reduction shift
// the classifier applies (0 outside modes 1 and 2).
uint8_t SegPieceExtra(uint16_t mode);

}  // namespace qel
