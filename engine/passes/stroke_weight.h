// How heavy a recognized page's print is: the mean width of the ink runs of
// its small letters against their height. Print whose hairlines broke apart
// measures light, print whose letters run together heavy; a page that reads
// poorly is read again from a thickened or a thinned image accordingly.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Thousandths: the mean length of the horizontal ink runs inside the glyphs
// read as letters of x-height only (a c e m n o r s u v w x z), over the
// median height of those glyphs. 0 when fewer than kStrokeGlyphsMin such
// glyphs are read.
constexpr uint32_t kStrokeGlyphsMin = 20;
uint32_t PageStrokeWeight(const REPage* page);

}  // namespace qel
