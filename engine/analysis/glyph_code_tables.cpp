#include "analysis/glyph_code_tables.h"

namespace qel {

// Code page 850 in Windows-1252, except where the engine's own codes sit on
// code page 850's box-drawing and other positions (look-alike classes,
// ligatures, the alternates code, bullet, noise), which have no character
// (127) or take the nearest Windows-1252 one (trade mark, diaeresis,
// superscripts, bullet).
const uint8_t GlyphCodeAnsiTable[128] = {
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,  // 128-143
    201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 248, 163, 216, 215, 127,  // 144-159
    225, 237, 243, 250, 241, 209, 170, 186, 191, 174, 172, 189, 188, 161, 171, 187,  // 160-175
    127, 127, 127, 127, 153, 193, 194, 192, 169, 127, 127, 127, 127, 162, 165, 127,  // 176-191
    127, 127, 127, 127, 127, 127, 227, 195, 127, 127, 127, 127, 127, 127, 168, 164,  // 192-207
    240, 208, 202, 203, 200, 185, 205, 206, 207, 127, 127, 127, 127, 166, 204, 183,  // 208-223
    211, 223, 212, 210, 245, 213, 181, 254, 222, 218, 219, 217, 253, 221, 175, 180,  // 224-239
    173, 177, 127, 190, 182, 167, 247, 184, 176, 127, 127, 185, 178, 179, 149, 127,  // 240-255
};

uint8_t GlyphCodeToAnsi(uint8_t code) {
    return code < 128 ? code : GlyphCodeAnsiTable[code - 128];
}

uint16_t FontFamilyOf(uint16_t font_id) {
    if (font_id == 0 || font_id >= kFontFamilyTableSize) {
        return kFontFamilySerif;
    }
    uint8_t cls = FontFamilyTable[font_id];
    if ((cls & kFontClassMono) != 0) {
        return kFontFamilyMono;
    }
    return (cls & kFontClassSans) != 0 ? kFontFamilySans : kFontFamilySerif;
}

const uint8_t* GlyphAlternatesGet(const REPage* page, const GlyphRecord* glyph, uint16_t* count) {
    *count = 0;
    if (page == nullptr || page->alt_pool == nullptr || glyph->alt_offset == 0 ||
        glyph->alt_offset + kGlyphAltSlotCodes > kGlyphAltPoolBytes) {
        return nullptr;
    }
    const uint8_t* slot = page->alt_pool + glyph->alt_offset;
    while (*count < kGlyphAltSlotCodes && slot[*count] != 0) {
        ++*count;
    }
    return slot;
}

uint8_t GlyphReadingCode(const REPage* page, const GlyphRecord* glyph) {
    uint8_t code = static_cast<uint8_t>(glyph->code & 0xFF);
    if (code != kCodeFromAlternates) {
        return code;
    }
    uint16_t count = 0;
    const uint8_t* codes = GlyphAlternatesGet(page, glyph, &count);
    return count > 0 ? codes[0] : kCodeReject;
}

}  // namespace qel
