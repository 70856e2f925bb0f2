/*
 * Sends both calls through one replaceable table pointer, g_hooks, which starts at the built-in
 * table and is never null, so the two forwarding functions use it without a check.
 */
#include "passes/seg_piece_hooks.h"

#include "passes/seg_boundaries.h"
#include "passes/seg_pools.h"

namespace qel {
namespace {

constexpr uint8_t kUnreadScore = 255;

SegPiece* BuiltInPieceMake(SegBoundary* boundaries, SegState* state) {
    if (boundaries == nullptr) {
        return nullptr;
    }
    SegPiece* piece = PieceFromBoundary(boundaries, state);
    piece->extra = static_cast<uint8_t>(SegmenterGet().mode);
    piece->score = kUnreadScore;
    return piece;
}

void BuiltInOnePieceSplitAdd(SegState*, SegPiece*) {}

const SegPieceHooks kBuiltIn = {BuiltInPieceMake, BuiltInOnePieceSplitAdd};
const SegPieceHooks* g_hooks = &kBuiltIn;

}  // namespace

// Stores the pointer, not a copy, so the table must outlive its time as the installed one; passing
// the returned pointer back restores the earlier hooks.
const SegPieceHooks* SegPieceHooksSet(const SegPieceHooks* hooks) {
    const SegPieceHooks* before = g_hooks;
    g_hooks = hooks != nullptr ? hooks : &kBuiltIn;
    return before;
}

SegPiece* SegPieceMake(SegBoundary* boundaries, SegState* state) {
    return g_hooks->piece_make(boundaries, state);
}

void SegOnePieceSplitAdd(SegState* state, SegPiece* pieces) {
    g_hooks->one_piece_split_add(state, pieces);
}

}  // namespace qel
