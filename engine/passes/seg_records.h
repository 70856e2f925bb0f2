// The touching-character segmenter's records: the per-glyph state, pieces,
// partial and complete segmentations, and the geometric records the cutters
// work on (run rows, part outlines, outline stretches and bends, cut
// candidates, piece boundaries). Everything here lives in one pool side of
// the glyph's SegState (seg_pools.h) and is never freed record by record.
//
// Records are plain structs with native pointers, sized from their types:
// never assume the 32-bit byte counts the records had on older builds.
#pragma once

#include <cstdint>

#include "classifier/glyph_classify.h"
#include "qel.h"

namespace qel {

// A piece of the glyph in the glyph record layout. Its bitmap is a plain
// address inside the pool; `extra` holds first the segmenter's mode, then the
// fifth of the piece's height in which its cut lies (0..4, 5 = no band).
// Within a path or split pieces run rightmost first: `next` is the left
// neighbour, `prev` the right one.
using SegPiece = GlyphRecord;

constexpr uint8_t kSegPieceNoBand = 5;

struct SegChannel;
struct SegBoundary;
struct SegPath;

// One run of a run row. Rows are 1..height with empty border rows 0 and
// height + 1; every x of a glyph copy fits in a byte.
struct SegRun {
    SegRun* next;   // next run of the row, left to right; null at the row's end
    SegRun* prev;   // previous run, null for the first
    uint8_t start;  // first pixel
    uint8_t end;    // pixel after the last
    union {
        uint32_t visits;      // black runs: outline visits, 0 = not reached yet
        SegChannel* channel;  // white runs: the channel that holds the run, null = none
    };
};

// The closed outline of one separate part: a chain of unit moves clockwise
// on the page, starting and ending at (start_x, start_y).
struct PartOutline {
    PartOutline* next;
    int16_t left;    // least x
    int16_t top;     // least row
    int16_t right;   // greatest x + 1
    int16_t bottom;  // greatest row + 1
    uint16_t start_x;
    uint16_t start_y;  // run row (1 = bitmap row 0)
    uint16_t length;   // moves in the chain
    uint8_t* chain;    // one SegMove per move
};

// Outline moves.
enum SegMove : uint8_t { kMoveRight = 0, kMoveDown = 1, kMoveLeft = 2, kMoveUp = 3 };

// One point of an outline stretch.
struct SpanPoint {
    int16_t x;
    int16_t y;
    int16_t turn;  // degrees, left turns positive
};

// A stretch of a part outline that crosses the column window from side to
// side: +k for one running left to right (an upper path), -k for one running
// right to left (a lower path).
struct OutlineBend;
struct OutlinePath {
    OutlinePath* next;
    uint16_t start;     // index in the outline's chain where the stretch begins
    int16_t direction;  // sign: +1 upper, -1 lower; magnitude: k / 2 + 1 for the k-th found
    uint16_t count;     // points
    SpanPoint* points;
    OutlineBend* bends;
};

// Consecutive points of a stretch that all turn the same (positive) way.
struct OutlineBend {
    OutlineBend* next;
    uint16_t first;  // index of the first point
    uint16_t end;    // index after the last point
    uint16_t peak;   // index of the strongest turn
    int16_t peak_turn;
    uint16_t unmatched;  // 1 when made, 0 once a cut used the bend
};

// Cut kinds.
constexpr uint16_t kCutBendToBend = 0;
constexpr uint16_t kCutUpperBend = 1;
constexpr uint16_t kCutLowerBend = 2;
constexpr uint16_t kCutColumn = 3;  // made at a column; no bend behind it
// The cost that marks a point pair that cannot be a cut.
constexpr uint16_t kCutCostNone = 300;

// One cut candidate: a line from a point of the upper path (top end) to a
// point of the lower path (bottom end).
struct SegCut {
    SegCut* next;
    uint16_t supported;  // 1 inside a valley of the column profile
    uint16_t kind;
    uint16_t cost;  // lower is better
    OutlinePath* upper;
    uint16_t upper_index;
    OutlinePath* lower;
    uint16_t lower_index;
    SegBoundary* first_boundary;   // the piece left of the cut
    SegBoundary* second_boundary;  // the part right of the cut
    SegPath* continuing;           // the path that goes on from the cut
};

// The extent of one patch of ink in every bitmap row: (start, end) byte pairs
// for rows 0..height-1, (0, 0) = empty row.
struct SegBoundary {
    SegBoundary* next;
    int16_t left;    // least start over its rows
    int16_t top;     // first row
    int16_t right;   // greatest end
    int16_t bottom;  // row after the last
    uint8_t* rows;
};

// A white channel while the channels of a glyph are traced: per bitmap row
// the white run that belongs to it. A channel that branched off another at
// `branch_row` reads the rows above it from that channel.
struct SegChannel {
    SegChannel* branch_from;  // null for the first channel
    int32_t branch_row;       // first row that is the channel's own
    uint8_t* rows;            // (start, end) per row 0..height
};

struct SegCutChoice;

// One partial segmentation: the pieces accepted so far (rightmost first) and
// the part still to cut.
struct SegPath {
    SegPath* next;
    QelRect rect;         // the part still to cut; its left is the last cut
    uint8_t* left_rows;   // rows of the boundary at the last cut; null for the whole glyph
    uint8_t* right_rows;  // the same on the right
    SegCutChoice* choices;
    SegPiece* last_piece;  // rightmost accepted piece
    int16_t score;         // lower is better
    uint16_t tries;        // piece tries since the last window search
};

constexpr uint16_t kChoiceOpen = 1;
constexpr uint16_t kChoiceJudged = 2;

struct SegCutChoice {
    SegCutChoice* next;
    uint16_t state;   // kChoiceOpen, kChoiceJudged
    SegPiece* piece;  // from the path's left end to this cut
    SegCut* cut;
};

// One complete segmentation.
struct SegSplit {
    SegSplit* next;
    SegPiece* pieces;      // rightmost piece
    uint16_t preliminary;  // 1 when found on a cleaned copy of the glyph
    uint16_t score;        // lower is better
};

// Segmenter modes.
constexpr uint16_t kSegModeNormal = 0;
constexpr uint16_t kSegModeHalf = 1;
constexpr uint16_t kSegModeQuarter = 2;
constexpr uint16_t kSegModeFallback = 4;

// What the segmenter keeps for one glyph between calls; it lives in its pool
// side's half of the pool's state block.
struct SegState {
    uint16_t side;           // the pool side of the state and all its memory
    uint16_t glyph_flags;    // the glyph's flags byte
    uint8_t* bitmap;         // the glyph's bitmap copy in the pool
    uint16_t bytes_per_row;  // of the copy; cleared after an abandoned search
    uint16_t height;
    uint16_t cut_range_end;
    QelRect rect;       // the glyph (or the part searched) in bitmap coordinates
    SegRun** run_rows;  // height + 2 rows: black runs, then white runs
    SegCut* cuts;
    SegPath* window;          // heads the choice lists of a window search
    uint16_t* column_counts;  // black pixels per column
    uint8_t* valleys;         // valley strength per column, 0 = none
    PartOutline* widest;
    uint16_t* width_model;  // four width ratios of the word's font
    SegSplit* splits;       // not yet returned, best first
    SegSplit* returned;     // already returned, best first
    uint16_t serial;
    SegPath* open_paths;
    SegPath* closed_paths;
    SegPiece* separate_parts;  // null = none
    uint16_t window_calls;
    uint16_t splits_this_round;
    SegBoundary* boundary_free;
    SegPiece* piece_free;
    uint16_t mode;
    uint16_t several_parts;
};

}  // namespace qel
