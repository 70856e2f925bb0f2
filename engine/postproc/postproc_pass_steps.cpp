// The pass-through bodies of the work the post-processing pass calls
// (postproc_pass_steps.h says what each one does today).
#include "postproc/postproc_pass_steps.h"

namespace qel {
namespace {

constexpr uint8_t kSmallestSizeThreshold = 12;

}  // namespace

void WordGapSplit(PostProcContext* /*context*/, RELine* /*line*/) {}

Status WordContextCheck(PostProcContext* /*context*/, WordWorkBuffer* /*buffer*/,
                        WordRecord* /*word*/, REBlock* /*block*/) {
    return kOk;
}

uint8_t SizeThresholdGet(const uint16_t* /*counters*/) {
    return kSmallestSizeThreshold;
}

Status PageWordsDictCheck(REPage* /*page*/, ProoferState* /*proofer*/,
                          uint8_t /*size_threshold*/) {
    return kOk;
}

}  // namespace qel
