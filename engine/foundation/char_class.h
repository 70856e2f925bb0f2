// The engine's character classes over one byte of Windows-1252: letters,
// digits and upper case, the same whatever the C locale says.
#pragma once

#include <cstdint>

namespace qel {

// ASCII 0-9 only.
bool CharIsDigit(uint8_t c);
// ASCII letters and the Windows-1252 letters 192-214, 216-246 and 248-255
// (215 and 247 are the multiplication and division signs).
bool CharIsLetter(uint8_t c);
// ASCII letters and digits; above 127 the same as CharIsLetter.
bool CharIsLetterOrDigit(uint8_t c);
// Upper case of a Windows-1252 letter (a-z, the accented letters, s/z with
// caron, oe, y with diaeresis); any other byte comes back unchanged.
uint8_t CharToUpper(uint8_t c);

}  // namespace qel
