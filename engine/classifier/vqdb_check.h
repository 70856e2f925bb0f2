// Checks of the parts of vq.db whose contents the engine walks (font
// prototype blocks, class trees, the morphology tables of section B) before it
// uses them: every offset, count, leaf reference, prototype number, class
// number and feature index must lie inside the part and its tables, child
// links must point forward so that every descent ends, and every morphology
// entry must let the word rounds that use it end.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qel {

// True when a font (or the symbol set) prototype block is sound.
bool VqdbPrototypeBlockOk(std::span<const uint8_t> block);
// True when a class tree is sound; its class numbers are 1..890.
bool VqdbClassTreeOk(std::span<const uint8_t> tree);
// Decodes a class tree's leaf reference: calls visit(class) for each class of
// the leaf; false (and stops) when the list leaves the tree or a class number
// is out of range.
template <typename Visit>
bool VqdbLeafClasses(std::span<const uint8_t> tree, uint16_t leaf, Visit visit);

// True when section B's three morphology tables (raw: 540, 1,305 and 396
// bytes, in that order) keep their format: letters a-z, zero-padded, within
// the entry (a letter group ends at its fourth byte); each table grouped by
// first stored letter in alphabetical order and ended by unused, all-zero
// entries; a minimum of 1 to the entry's letters; a suffix rule '1' to '5' and
// a restore length of at most the suffix's letters + 1; and no suffix that can
// apply without shortening the stem (a rule-'2' restore of one matched letter).
// False for anything else, with the table, entry and fault in *why when given.
bool VqdbMorphologyTablesOk(std::span<const uint8_t> raw, std::string* why = nullptr);

}  // namespace qel

#include "classifier/vqdb_check_inl.h"
