// Locking of the class trees of the ClassTable: a tree whose block was
// discarded is read again from vq.db (and checked) when it is next locked.
// Works on the recognizer's context with its ClassTable locked.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"

namespace qel {

constexpr Status kClassTreeNoClass = 0x2007;

// The tree of the last class entry with this character; kClassTreeNoClass
// and null when there is none.
Status ClassTreeLock(char class_char, const uint8_t** tree, uint16_t class_count);
// Bytes of the tree of the last class entry with this character, 0 when none.
uint16_t ClassTreeSizeGet(char class_char);
// Undoes one ClassTreeLock of that class; a class that has none is left alone.
void ClassTreeUnlock(char class_char, uint16_t class_count);
// Makes every tree discardable and drops those below priority 3 at once.
Status ClassTreesRelease();

}  // namespace qel
