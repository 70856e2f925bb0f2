// What the last word verification of a post-processing run made of the
// word's reading, for callers that try readings and must know whether the
// word verified as they gave it.
#pragma once

#include "classifier/word_verify_entry.h"

namespace qel {

// True when the run's last WordVerify left the word's letters as they
// read, but for their case (the verifiers and the dictionary search may
// otherwise have accepted another text); false without a run.
bool WordVerifyKeptLetters(const PostProcContext* context);

}  // namespace qel
