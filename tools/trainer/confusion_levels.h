// A font's confusion levels (bytes 8-19 of its prototype block, the font
// description): for each of the 47 confusion pair lists of post-processing,
// how often the trained set misreads one member of a pair as the other on
// its validation lines: below 0.5 %, 2 %, 5 % or more give levels 0-3. Level
// 0 (the first two bits) stays 0: set, it would turn the case rules off.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "samples.h"

namespace trainer {

// readings[i] is the set's reading of samples[i].
std::array<uint8_t, 12> ConfusionLevels(const std::vector<Sample>& samples,
                                        const std::vector<uint8_t>& readings);

}  // namespace trainer
