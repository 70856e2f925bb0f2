// Test double of the word-verification entry points (defined for real by
// post-processing); see word_verify_double.h.
#include "classifier/test_doubles/word_verify_double.h"

namespace qel {
namespace testing {

WordVerifyDouble& VerifyDouble() {
    static WordVerifyDouble d;
    return d;
}

void VerifyDoubleReset() {
    VerifyDouble() = WordVerifyDouble{};
}

}  // namespace testing

uint16_t WordVerify(PostProcContext* /*context*/, REPage* /*page*/, RELine* /*line*/,
                    WordRecord* word, int16_t mode) {
    auto& d = testing::VerifyDouble();
    d.calls.push_back({word, mode});
    return d.verify ? d.verify(word, mode) : 0;
}

Status PostProcArenaInit() {
    ++testing::VerifyDouble().arena_inits;
    return 0;
}

Status PostProcArenaFree() {
    ++testing::VerifyDouble().arena_frees;
    return 0;
}

uint8_t ShapeDecideDotStem(const GlyphRecord* glyph, uint16_t /*bytes_per_row*/,
                           uint16_t /*rows*/) {
    auto& d = testing::VerifyDouble();
    return d.dot_stem ? d.dot_stem(glyph) : 127;
}

uint8_t ShapeDecideRtfl(const uint8_t* bitmap, int16_t /*bytes_per_row*/, int16_t /*rows*/) {
    auto& d = testing::VerifyDouble();
    return d.rtfl ? d.rtfl(bitmap) : 127;
}

}  // namespace qel
