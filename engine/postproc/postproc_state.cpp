/*
 * Holds the one post-processing state; a reset frees the arena before its pointer is cleared.
 */
#include "postproc/postproc_state.h"

#include "postproc/postproc_arena.h"

namespace qel {
namespace {

constinit PostProcState g_post_proc{};

}  // namespace

PostProcState& PostProcStateGet() {
    return g_post_proc;
}

void PostProcStateReset() {
    PostProcArenaFree();
    g_post_proc = PostProcState{};
}

}  // namespace qel
