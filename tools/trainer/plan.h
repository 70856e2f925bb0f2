// What one run renders: the harvest conditions of the quick and the full
// mode (resolutions, point sizes, degradations, ligatures) and the
// evaluation conditions, each with its own seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harvest.h"

namespace trainer {

enum class Mode { kQuick, kFull };

struct Condition {
    int dpi;
    double pt;
    uint8_t degrade;
    bool ligatures;
    int lines;
    bool kerning = true;
};

// Training harvest of one set (validation lines held out of every page).
std::vector<Condition> TrainingConditions(Mode mode);
// The conditions the evaluation tables are printed for.
std::vector<Condition> EvaluationConditions(Mode mode);

// A seed for (set or face, condition index, purpose), stable across runs.
uint64_t JobSeed(uint32_t owner, uint32_t condition, uint32_t purpose);

}  // namespace trainer
