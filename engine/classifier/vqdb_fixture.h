// A small, deterministic fixture database: a given number of fonts with a few
// prototypes each, a tree for every character class, the shape-key sets, the
// symbol set and section B. The build writes it as vq.db until trained data
// exists; tests and fuzz seeds use it to exercise the loader and the cache.
#pragma once

#include <cstdint>

#include "classifier/vqdb_writer.h"

namespace qel {

VqdbFont VqdbFixtureFont(uint16_t font, uint16_t prototypes);
VqdbClassTree VqdbFixtureTree(size_t class_index);
std::vector<VqdbShapeKeyEntry> VqdbFixtureShapeKeys();
// Small morphology tables that keep the tables' rules.
std::array<std::vector<uint8_t>, 3> VqdbFixtureMorphology();
// Fails only when a part breaks a limit (then error says which).
bool VqdbFixtureContents(uint16_t fonts, VqdbContents* db, std::string* error);

}  // namespace qel
