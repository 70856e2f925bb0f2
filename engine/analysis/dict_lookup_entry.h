// The dictionary question word spacing asks while it respaces recognized
// lines. Declared here, below post-processing, and defined with the
// dictionaries in postproc/, which sits above page analysis in the engine's
// order (engine/README.md).
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

// Whether a text word is known to the user or the main dictionaries: *found
// 1 or 0. Answers 0, or the file layer's status of a dictionary section that
// could not be read again.
Status DictWordLookupText(const char* text, uint32_t* found);

}  // namespace qel
