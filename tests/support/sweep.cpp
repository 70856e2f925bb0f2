#include "support/sweep.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace scrivix::testing {

bool FullSweeps() {
    const char* v = std::getenv("SCRIVIX_FULL_SWEEPS");
    return v != nullptr && std::string(v) == "1";
}

std::vector<size_t> SweepIndexes(size_t count, size_t sample) {
    std::vector<size_t> out;
    sample = std::max<size_t>(sample, 2);  // at least the first and the last
    if (FullSweeps() || count <= sample) {
        for (size_t i = 0; i < count; ++i) {
            out.push_back(i);
        }
        return out;
    }
    // Evenly spread and rounded, the ends included; distinct, as the steps
    // are at least one apart.
    for (size_t k = 0; k < sample; ++k) {
        out.push_back((k * (count - 1) + (sample - 1) / 2) / (sample - 1));
    }
    return out;
}

std::vector<uint32_t> SweepRange(uint32_t first, uint32_t last, size_t sample) {
    std::vector<uint32_t> out;
    if (last < first) {
        return out;
    }
    for (size_t i : SweepIndexes(static_cast<size_t>(last - first) + 1, sample)) {
        out.push_back(first + static_cast<uint32_t>(i));
    }
    return out;
}

}  // namespace scrivix::testing
