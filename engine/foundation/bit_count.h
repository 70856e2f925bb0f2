// Counting set bits without a library call: built for any x86-64, the
// compiler turns std::popcount into a call to the runtime's generic helper,
// which the classifier's inner loops pay for on every prototype.
#pragma once

#include <cstdint>

namespace qel {

inline int BitCount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
}

}  // namespace qel
