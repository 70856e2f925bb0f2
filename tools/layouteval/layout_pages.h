// Test helper: renders pagerender's named test layouts into a folder and
// reads their ground truth back, as the layout tests and the quality test
// need them.
#pragma once

#include <string>

#include "truth_reader.h"

namespace layouteval {

struct RenderedLayout {
    std::string json;   // path of the truth
    std::string image;  // path of the page image
    TruthPage truth;
};

// Renders the layout (300 dpi letter, seed 1) as DIR/NAME.tif and DIR/NAME.json;
// records a test failure and answers an empty truth when that fails.
RenderedLayout RenderLayoutPage(const std::string& name, const std::string& dir);

}  // namespace layouteval
