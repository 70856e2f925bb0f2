// The table layouteval prints: one row per page with the truth's text zones
// and, for our engine and for tesseract, the zones matched, the reading-order
// errors and the text zones lost inside a found picture; then the totals.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "evaluate.h"

namespace layouteval {

struct PageRow {
    std::string page;
    int truth_text = 0;
    std::optional<Score> ours;       // nothing when our engine was not run
    std::optional<Score> tesseract;  // nothing when tesseract was not run
};

std::string FormatTable(const std::vector<PageRow>& rows);

}  // namespace layouteval
