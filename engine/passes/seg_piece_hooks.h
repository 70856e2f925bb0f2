// The two calls the glyph-cutting code makes into piece scoring, which lives
// with the segmentation search: making a classified piece from the first
// boundary of a list, and recording a list of pieces as a one-piece split.
// Until that code installs its functions, the built-in maker builds the
// piece unclassified (code 0, score 255) and the built-in recorder records
// nothing.
#pragma once

#include "passes/seg_records.h"

namespace qel {

struct SegPieceHooks {
    // The piece of the first boundary of the list, classified; null when none.
    SegPiece* (*piece_make)(SegBoundary* boundaries, SegState* state);
    // Records the pieces (rightmost first) as one split of the state.
    void (*one_piece_split_add)(SegState* state, SegPiece* pieces);
};

// Installs the hooks (null: the built-in ones); answers the ones before.
const SegPieceHooks* SegPieceHooksSet(const SegPieceHooks* hooks);

SegPiece* SegPieceMake(SegBoundary* boundaries, SegState* state);
void SegOnePieceSplitAdd(SegState* state, SegPiece* pieces);

}  // namespace qel
