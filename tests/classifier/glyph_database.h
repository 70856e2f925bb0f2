// A small recognition database trained from harvested glyphs, written with
// the shared writer: one font set per family (a prototype per character with
// its signature, sizes and sixteen separating feature terms, under top-level
// clusters by height and width ratio whose leaves hold every prototype a
// training glyph of the cluster needs), a class tree per character class and
// the shape-key sets. Features, signatures and shape keys are the engine's.
#pragma once

#include <string>
#include <vector>

#include "classifier/vqdb_writer.h"
#include "glyph_harvest.h"

namespace qel::testing {

// The harvested glyphs of fonts 0..fonts-1 become sets 1..fonts.
bool GlyphDatabaseBuild(std::vector<HarvestedGlyph>& glyphs, int fonts, VqdbContents* db,
                        std::string* error);

}  // namespace qel::testing
