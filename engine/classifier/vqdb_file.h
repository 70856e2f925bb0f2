// Reads pieces of vq.db for the recognizer: through the database file while
// it is open (engine start), else by opening the kept path for the read.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"

namespace qel {

// Reads count bytes (below 64 KB) at an absolute offset; answers the file
// layer's code on failure.
Status VqdbRead(RecognitionContext* ctx, uint32_t offset, void* buffer, uint32_t count);

}  // namespace qel
