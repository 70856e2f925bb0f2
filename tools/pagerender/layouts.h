// Named test layouts for page analysis: one to three columns, title and
// headings, running header and footer, a sidebar, ruled and unruled tables,
// solid and halftone pictures, a framed block, a rule between columns,
// underlined words, dotted leaders, fixed-pitch blocks and a specked page.
// Each is marked-up text plus the few page options it needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_options.h"

namespace pagerender {

// The names accepted by LayoutPage, in a fixed order.
const std::vector<std::string>& LayoutNames();

// The markup of the named layout for this seed; sets the options the layout
// needs (columns, column rules, specks) in *options and keeps the others.
// Answers false for an unknown name.
bool LayoutPage(const std::string& name, uint64_t seed, PageOptions* options,
                std::u32string* markup);

}  // namespace pagerender
