// The character tables of the recognition page: what a glyph reads as (the
// code 207 stands for its first alternate), the Windows-1252 character that
// results carry for each engine code 128-255, and the font family (serif,
// sans serif, monospaced) of each font id of the recognition database.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Engine character codes with a meaning of their own.
constexpr uint8_t kCodeReject = 127;
constexpr uint8_t kCodeFromAlternates = 207;  // reads as the glyph's first alternate
constexpr uint8_t kCodeBullet = 223;
constexpr uint8_t kCodeNoise = 247;

// The alternates pool of a recognition page: 8-byte slots of candidate codes,
// best first, ended by 0 when fewer than 8; offset 0 means no slot.
constexpr uint32_t kGlyphAltPoolBytes = 20480;
constexpr uint32_t kGlyphAltSlotCodes = 8;

// Font families of a LineStyle.
constexpr uint16_t kFontFamilySerif = 1;
constexpr uint16_t kFontFamilySans = 2;
constexpr uint16_t kFontFamilyMono = 3;
constexpr uint16_t kFontFamilyTableSize = 471;
// Class bits of a FontFamilyTable entry.
constexpr uint8_t kFontClassMono = 0x02;
constexpr uint8_t kFontClassSans = 0x08;

// Windows-1252 character of each engine code 128-255 (entry code - 128); 127
// marks an engine code that has no character (a reject in the results).
extern const uint8_t GlyphCodeAnsiTable[128];
// Class byte of each font id (generated from the database's font list).
extern const uint8_t FontFamilyTable[kFontFamilyTableSize];

// The Windows-1252 character of an engine code: codes below 128 as they are.
uint8_t GlyphCodeToAnsi(uint8_t code);
// 1 serif, 2 sans serif, 3 monospaced; font id 0 and ids past the table are serif.
uint16_t FontFamilyOf(uint16_t font_id);

// The up to 8 candidate codes of a glyph's alternates slot (null when the
// glyph has none or its offset does not lie inside the pool); *count gets
// how many codes the slot holds before its 0.
const uint8_t* GlyphAlternatesGet(const REPage* page, const GlyphRecord* glyph, uint16_t* count);
// What the glyph reads as: the low byte of its code, or for 207 the first
// alternate (127 without a slot or with an empty one).
uint8_t GlyphReadingCode(const REPage* page, const GlyphRecord* glyph);

}  // namespace qel
