// Answers of shape-key lookups in the recognizer's sets, kept for the
// recognizer's life: a page looks the same few thousand keys up again and
// again (each reading of a glyph, each class vote), and an answer depends
// only on the key and the two sets. A key may sit in either of the two
// entries of its set; a new key replaces the one of the two used longest ago. It is used only while open: the engine
// opens it with its recognizer and closes it before the recognizer goes, so
// a recognizer opened on its own (tests, tools) always looks its keys up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "classifier/shape_key.h"

namespace qel {

constexpr size_t kShapeKeyMemoEntries = 8192;  // two per set

// Which sets an answer came from: the recognizer, the memory blocks that
// hold its two sets and their sizes. Answers kept for other sets are never
// given.
struct ShapeKeySets {
    const void* owner = nullptr;
    uint16_t lists_block = 0;
    uint16_t index_block = 0;
    uint16_t lists_bytes = 0;
    uint16_t index_bytes = 0;
    bool operator==(const ShapeKeySets&) const = default;
};

// Opens the table empty; from now on answers are kept and given.
void ShapeKeyMemoOpen();
// Drops every kept answer and closes the table.
void ShapeKeyMemoClose();

// True with the kept answer (count codes, at most kShapeCodesMax) when the
// key was looked up in these sets before and the table is open; false
// leaves count and codes as they were.
bool ShapeKeyMemoFind(const ShapeKeySets& sets, const uint8_t* key, uint16_t* count,
                      uint8_t* codes);
// Keeps the answer of a lookup of the key in these sets while the table is
// open (count above kShapeCodesMax is not kept). Answers kept for other sets
// are dropped first.
void ShapeKeyMemoKeep(const ShapeKeySets& sets, const uint8_t* key, uint16_t count,
                      const uint8_t* codes);

}  // namespace qel
