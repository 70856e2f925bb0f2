/*
 * Rules out ASCII and three special codes first, then looks up the code's ANSI character and tests
 * it for a letter.
 */
#include "passes/code_letters.h"

#include "analysis/glyph_code_tables.h"
#include "foundation/char_class.h"

namespace qel {

bool CodeIsAccentedLetter(uint8_t code) {
    if (code < 128 || code == kCodeFromAlternates || code == kCodeNoise || code == kCodeBullet) {
        return false;
    }
    const uint8_t a = GlyphCodeToAnsi(code);
    return a >= 128 && CharIsLetter(a);
}

}  // namespace qel
