// Reads the zones of a page's ground truth (a pagerender PAGE.json): kind,
// role and pixel box of each, in reading order, and the page's image name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zones.h"

namespace layouteval {

struct TruthPage {
    std::string image;  // file name of the page image, beside the JSON file
    int32_t width = 0;
    int32_t height = 0;
    std::vector<TruthZone> zones;
};

// The page, or nothing with the reason in *error (malformed JSON, a zone
// without a kind, a box that is not four coordinates on the page).
std::optional<TruthPage> ReadTruth(std::string_view json, std::string* error);

}  // namespace layouteval
