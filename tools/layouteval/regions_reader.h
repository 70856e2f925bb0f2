// Reads the regions our engine's command-line runner prints with --regions:
// per page a line "page N", then one line per region in reading order,
// "text LEFT TOP RIGHT BOTTOM" or "picture LEFT TOP RIGHT BOTTOM" (pixels,
// right and bottom exclusive). Blank lines are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zones.h"

namespace layouteval {

struct PageRegions {
    int32_t page = 0;  // as printed, from 1
    std::vector<FoundZone> zones;
};

// The pages, or nothing with the line number and reason in *error.
std::optional<std::vector<PageRegions>> ReadRegions(std::string_view text, std::string* error);

}  // namespace layouteval
