// GlyphAlternates: 8-byte strings of up to eight codes, best first, that a
// glyph read several ways (code 207) keeps in its page's 20,480-byte pool.
// The pool is handed out from the front through the recognizer's next-free
// offset (2 after the line pass begins, so 0 means no string); a string is
// never moved or freed singly.
#pragma once

#include <cstdint>

#include "classifier/classifier_state.h"
#include "qel.h"

namespace qel {

constexpr uint16_t kAltPoolBytes = 20480;
constexpr uint16_t kAltStringBytes = 8;
constexpr uint16_t kAltPoolFirst = 2;

// The glyph's string, made when it has none; 0 when the pool is full.
uint16_t GlyphAltsReserve(uint8_t* pool, uint16_t* next, GlyphRecord* glyph);
// Offset of the first free byte of the glyph's string; 0 when it is full.
uint16_t GlyphAltsFreeSlot(const uint8_t* pool, const GlyphRecord* glyph);
// Appends a code, or the members of a look-alike code, to the string at
// string_offset from *slot on, skipping codes already in it and 207, never
// past the string's 8 bytes. Answers (and stores) the new slot.
uint16_t AmbiguityExpand(uint8_t* pool, uint16_t string_offset, uint16_t* slot, uint8_t code);
// Writes a candidate list's codes into the glyph's string; code_for_glyph
// (207 or 127) becomes its code unless only one code was written for a 207,
// in which case a string made here is given back. Answers the codes written,
// 0 when the pool or the string is full.
uint16_t GlyphAltsFromCandidates(GlyphRecord* glyph, uint8_t* pool, uint16_t* next,
                                 const ClassCandidate* list, uint16_t count,
                                 uint8_t code_for_glyph);
// The first code of the glyph's string; 127 when it has none or it is empty.
uint8_t GlyphAltCode(const uint8_t* pool, const GlyphRecord* glyph);

// Makes the glyph a 207 glyph whose alternates are its current code, then c
// (c alone for a glyph that reads 127 or 207), in the page's pool through the
// recognizer's next-free offset.
void GlyphAltsSet(REPage* page, GlyphRecord* glyph, uint8_t c);
// For a 207 glyph with a string: c becomes the first alternate and the old
// first one follows it.
void GlyphAltsFirstReplace(REPage* page, GlyphRecord* glyph, uint8_t c);

}  // namespace qel
