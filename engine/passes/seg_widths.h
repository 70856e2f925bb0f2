// The touching-character segmenter's width model and junction-band table:
// how wide one character of the current word may be (four ratios per word,
// from the word font's measured widths or its width record in vq.db), the
// width range for a height, the fifth of a piece's height in which its cut
// lies, and the indexing of the 2,866-byte table that says at which heights a
// cut may meet a character or a pair of characters.
#pragma once

#include <cstdint>

#include "classifier/glyph_classify.h"
#include "classifier/recognition_context.h"
#include "classifier/vqdb_format.h"
#include "passes/seg_records.h"

namespace qel {

// Ratios in 64ths of a height.
constexpr int kWidthRatioLowMin = 0;
constexpr int kWidthRatioLowMax = 1;
constexpr int kWidthRatioTallMin = 2;
constexpr int kWidthRatioTallMax = 3;

struct WidthModel {
    uint16_t low_min;
    uint16_t low_max;
    uint16_t tall_min;
    uint16_t tall_max;
};
static_assert(sizeof(WidthModel) == 8);

// Bands of a piece (fifths of its height, 0 at the top) and "no band".
constexpr uint8_t kBandCount = 5;
constexpr uint8_t kBandNone = 5;
// Single characters are looked up against this second code.
constexpr uint8_t kPairSingle = 127;

// The width record of a font: record k - 1 for font id k, record 0 for a font
// id outside 1..N-3; a built-in record when the database holds none.
const uint8_t* WidthRecordOf(const RecognitionContext* ctx, uint16_t font_id);

// One ratio (which: kWidthRatio...) for the job's word: from the font's
// measured widths (job->font_width_stats, a FontWidthStats) when they have
// one of the characters the ratio is read from, else from the record. A
// record whose reference height is 0 gives its ratio from the built-in record.
uint16_t WidthRatio(const WordJob* job, const uint8_t* record, int which);
// The same estimate from measured widths alone (stats: one u16 per character
// class, the italic block 68 entries on); 0 when none of its characters has a
// width.
uint16_t WidthRatioFromStats(const uint16_t* stats, bool italic, int which);

// The four ratios of the job's word font.
void WidthModelFill(const WordJob* job, WidthModel* model);

struct WidthBounds {
    int min;
    int max;
};
// Least and greatest width in pixels of a character `height` rows high of the
// job's word; mode is the segmenter's (1: the glyph is searched at half size,
// 2: at quarter size, which scales the word's sizes alike; other modes: full
// size). Never divides; zero sizes and a zero height give a zero range.
WidthBounds WidthRange(const WidthModel& model, const WordJob* job, uint16_t mode, int height);

// '0'-'9' 0..9, 'A'-'Z' 10..35, 'a'-'z' 36..61; any other code unchanged.
uint16_t CharClassIndex(uint8_t code);
// Index of a character (second = 127) or pair in the junction-band table,
// always below kSegTableBytes.
uint16_t CharPairIndex(uint8_t first, uint8_t second);
// The table's byte for a pair (0 without a table).
uint8_t SegTableEntry(const uint8_t* table, uint8_t first, uint8_t second);
// The table bits a piece's band counts (0 for kBandNone or worse).
uint8_t BandMask(uint8_t band);

// The band in which a cut whose two ends lie on rows ya and yb meets a piece
// whose rows start at `top` and number `height`: 0..4, or kBandNone for a
// piece too short to have fifths.
uint8_t PieceBandCompute(int ya, int yb, int top, int height);

// ---- In the segmenter (seg_pools.h: the job, mode and state in work) ----

// Puts the word font's four ratios into the state's pool side and makes them
// the state's and the segmenter's width model; a shortage throws.
void WidthModelBuild(SegState* state);
// WidthRange for the word, mode and width model in work (the word font's
// ratios when no model is in work).
WidthBounds WidthRange(int height);
// Stores the band of the cut at the piece's right end in its `extra` byte:
// the cut's two ends on the rows of the outline stretches it joins.
void PieceBandSet(SegPiece* piece, const SegCut* cut);

}  // namespace qel
