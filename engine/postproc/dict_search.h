// The dictionary correction search: from the candidates the verifiers left
// in a word's position records, the most likely reading that spells
// dictionary words. It walks the user dictionary and the main dictionary's
// tries together, best-first by the product of the candidates' confidences;
// it may end a word part at a hyphen or an ampersand, insert a word boundary
// between two words run together, and fill a rejected letter with the letters
// the dictionaries allow there. The accepted reading goes to WordText and
// AppliedFlags.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// Answers 0 or the memory manager's or file layer's status; the arena is
// reset in every case. The outcome is in the buffer's work flags
// (kWorkAccepted and the others), WordText, AppliedFlags and dict_words.
Status DictCorrectionSearch(PostProcContext* context, WordWorkBuffer* b);

// The search stops after this many readings that led nowhere.
constexpr int kSearchDeadEndsMax = 101;
// And, so that no word can exhaust the arena's handles, after this many nodes.
constexpr int kSearchNodesMax = 60000;
constexpr int kSearchLevels = 10;

}  // namespace qel
