// The page's copies of a sign as evidence for its poor readings. A line of
// signs set again and again (a price list, a form, a table of codes) prints
// each sign as the same image at every place, yet the classifier may read
// a copy squeezed between digits or letters as something else ("1?" as
// "17", a lone "=" as "c"). In page step 8, after the letters' agreement,
// the glyphs are grouped by image. Where several copies of an image are
// read as a sign whose shape alone names it, at twice as many places as
// any other reading or with clearly better scores than every other
// reading, the copies read otherwise that stand at the sign's height on
// the line and are not letters of a word that verified take the sign. A
// tilde counts among those signs where its image is a wave: copies of it
// read as a dash then missed the wave.
#pragma once

#include "qel.h"

namespace qel {

// The pass over the page; the count of glyphs that changed.
int SignAgreementPass(REPage* page);

}  // namespace qel
