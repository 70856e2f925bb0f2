// Scores the zones a layout analysis found on a page against the page's
// ground truth: how many truth text zones were found, whether they come in
// the truth's reading order, and whether text was taken for a picture.
// The rules are set out in README.md.
#pragma once

#include <vector>

#include "zones.h"

namespace layouteval {

constexpr double kMatchIou = 0.9;   // a found zone matches a truth zone from this IoU
constexpr double kInPicture = 0.9;  // a text zone this much inside a picture is lost in it
constexpr double kSwallowed = 0.5;  // a merged zone may hold this much of a zone not in it

struct Score {
    int truth_text = 0;       // truth text zones
    int matched = 0;          // of them matched, alone or as part of a merged zone
    int merged = 0;           // of the matched, those matched as part of a merged zone
    int order_errors = 0;     // adjacent matched truth zones found in the wrong order
    int text_in_picture = 0;  // truth text zones inside a found picture zone
    // For each truth zone (all kinds): the index of the found zone it was
    // matched with, or -1.
    std::vector<int> found_for_truth;
};

Score Evaluate(const std::vector<TruthZone>& truth, const std::vector<FoundZone>& found);

// Reading-order errors of a sequence of found-zone positions given in truth
// reading order: the adjacent pairs whose second comes strictly before the first.
int OrderErrors(const std::vector<int>& found_positions);

}  // namespace layouteval
