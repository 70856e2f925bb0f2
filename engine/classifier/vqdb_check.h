// Checks of the variable-layout parts of vq.db (font prototype blocks and
// class trees) before the recognizer uses them: every offset, count, leaf
// reference, prototype number, class number and feature index must lie inside
// the part and its tables, and child links must point forward so that every
// descent ends.
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace qel

#include "classifier/vqdb_check_inl.h"
