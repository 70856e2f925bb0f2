// Letters among the engine's codes above 127, by the Windows-1252 character
// each stands for in the results.
#pragma once

#include <cstdint>

namespace qel {

// A letter outside ASCII: an accented letter, or one of the few others such
// as 'œ'. False for signs, ligature codes and codes without a character.
bool CodeIsAccentedLetter(uint8_t code);

}  // namespace qel
