// The confidence of a page's suspects, read again against every font the
// page met.
//
// A glyph is scored by the font its line was identified as. A face no set
// was trained on draws some of its characters apart from that font (the 4
// of one serif, the t of another), so its right readings score as poorly as
// wrong ones and become suspects. Once the page is read and calibrated,
// each glyph that would be a suspect is read against the page's other
// fonts; where one of them reads the same character better, the glyph takes
// the confidence that reading calibrates to. Readings never change, so the
// text does not either; only which characters are marked as doubtful.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// For every glyph of a calibrated page scoring above `threshold` (the
// suspect threshold of result building): the glyphs whose confidence
// improved. Glyphs without a reading of their own (rejects, filled-in
// rejects, noise, pieces of one reading) and the words that keep their
// scores are left alone.
uint32_t PageConfidenceReread(REPage* page, uint16_t threshold);

}  // namespace qel
