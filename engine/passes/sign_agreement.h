// The page's copies of a sign as evidence for its poor readings. A line of
// signs set again and again (a price list, a form, a table of codes) prints
// each sign as the same image at every place, yet the classifier may read
// a copy squeezed between digits or letters as something else ("1?" as
// "17", a lone "=" as "c"). In page step 8, after the letters' agreement,
// the glyphs are grouped by image; where several copies of an image are
// read well as a sign whose shape alone names it, the copies read poorly
// as anything else, standing at the same height on the line and not in a
// word of letters that verified, take the sign.
#pragma once

#include "qel.h"

namespace qel {

// The pass over the page; the count of glyphs that changed.
int SignAgreementPass(REPage* page);

}  // namespace qel
