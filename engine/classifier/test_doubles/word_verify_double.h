// A test double of word verification for the classifier's tests, which must
// link without post-processing: tests set what WordVerify answers (and may
// change the word), what the two shape tests decide, and read back how often
// and how each was called.
#pragma once

#include <functional>
#include <vector>

#include "classifier/word_verify_entry.h"

namespace qel::testing {

struct VerifyCall {
    WordRecord* word;
    int16_t mode;
};

struct WordVerifyDouble {
    // Answers of WordVerify; the default answers 0 (not verified).
    std::function<uint16_t(WordRecord*, int16_t)> verify;
    std::function<uint8_t(const GlyphRecord*)> dot_stem;
    std::function<uint8_t(const uint8_t*)> rtfl;
    std::vector<VerifyCall> calls;
    int arena_inits = 0;
    int arena_frees = 0;
};

WordVerifyDouble& VerifyDouble();
void VerifyDoubleReset();

}  // namespace qel::testing
