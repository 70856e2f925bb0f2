// Codes of a capital and digits set side by side, as the heads of a table
// ("Q1 Q2 Q3 Q4"). Within one line such codes share their capital; a code
// whose capital was read as a zero or an O ("01 Q2 Q3 Q4") takes the capital
// its siblings on the line were read with, when a zero's round may be that
// capital.
#pragma once

#include "postproc/postproc_context.h"

namespace qel {

// Answers the number of capitals given back.
int PageCodeCapitalsApply(REPage* page);

}  // namespace qel
