/*
 * Lays out the pages a run renders for training and for evaluation, and derives their seeds. The
 * lists come from fixed loops, so a mode gives the same conditions in the same order each time.
 * HarvestSets uses a condition's place in the list for its jobs and seeds, so inserting or moving
 * an entry changes the pages of others.
 */
#include "plan.h"

#include "prng.h"

namespace trainer {

std::vector<Condition> TrainingConditions(Mode mode) {
    std::vector<Condition> out;
    if (mode == Mode::kQuick) {
        const double sizes[] = {7, 9, 10, 11, 12, 14, 18};
        const uint8_t degrades[] = {kClean, kClean, kThin, kHeavy, kBroken, kNoisy};
        int k = 0;
        for (double pt : sizes) {
            for (uint8_t d : degrades) {
                // Six pages a size make k % 2 and k % 3 fall alike for every size: the first clean
                // page has ligatures and the second none, and the thin and noisy pages go without
                // kerning.
                out.push_back({300, pt, d, (k % 2) == 0, pt >= 14 ? 8 : 12, k % 3 != 2});
                ++k;
            }
        }
        return out;
    }
    // Every resolution and size clean, with three of the five degradations
    // in turn: about 40 samples per code, resolution and weight.
    const int dpis[] = {200, 300, 400};
    const double sizes[] = {6, 8, 9, 10, 11, 12, 14, 18, 24};
    const uint8_t degrades[] = {kThin, kHeavy, kBroken, kTouching, kNoisy};
    int k = 0;
    for (int dpi : dpis) {
        for (double pt : sizes) {
            if (dpi == 400 && pt >= 18) {
                continue;
            }
            int lines = pt >= 14 ? 4 : 6;
            out.push_back({dpi, pt, kClean, (k % 2) == 0, lines, true});
            // The start moves on with k: the first size gets thin, heavy and broken, the next
            // heavy, broken and touching.
            for (int j = 0; j < 3; ++j) {
                // Kerning off in one of the three: pairs set apart as
                // typewriters and plain typesetting leave them.
                out.push_back({dpi, pt, degrades[(k + j) % 5], (k + j) % 2 == 1, lines, j != 1});
            }
            ++k;
        }
    }
    out.push_back({300, 36, kClean, true, 4, true});
    return out;
}

std::vector<Condition> EvaluationConditions(Mode mode) {
    std::vector<Condition> out;
    const double sizes[] = {10, 11, 12};
    for (double pt : sizes) {
        out.push_back({300, pt, kClean, true, 8, true});
    }
    for (double pt : sizes) {
        out.push_back({300, pt, kThin, true, 6, true});
        out.push_back({300, pt, kHeavy, true, 6, true});
        out.push_back({300, pt, kNoisy, false, 6, true});
    }
    if (mode == Mode::kFull) {
        for (int dpi : {200, 400}) {
            for (double pt : sizes) {
                out.push_back({dpi, pt, kClean, true, 6, true});
                out.push_back({dpi, pt, kHeavy, true, 4, true});
            }
        }
    }
    return out;
}

uint64_t JobSeed(uint32_t owner, uint32_t condition, uint32_t purpose) {
    // The owner is widened before the shift so no bits are lost. Conditions must stay below 2^20
    // to keep pairs distinct: owner 3 with condition 5 gives 3145733.
    return pagerender::StreamSeed(0x5EED0000ULL + purpose, uint64_t{owner} << 20 | condition);
}

}  // namespace trainer
