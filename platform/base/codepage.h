// Text conversion at the user-interface boundary: the engine and the stored
// formats keep Windows-1252 bytes, the screen and the file system use UTF-8,
// and a few text exports want code page 850 (the OEM page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of a 1252 byte. The five bytes 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so
// every byte round-trips.
char32_t Cp1252ToCodePoint(uint8_t byte);

// Every byte converted; never fails.
std::string Cp1252ToUtf8(std::string_view text);

struct Cp1252Text {
    std::string bytes;
    size_t unmapped = 0;     // characters with no 1252 byte, written as the replacement
    bool malformed = false;  // the input was not valid UTF-8 (bad bytes written as the replacement)
};
// UTF-8 to 1252; characters without a 1252 byte become replacement.
Cp1252Text Utf8ToCp1252(std::string_view utf8, char replacement = '?');

// 1252 to 850, byte for byte: characters 850 has keep their meaning, accented
// letters 850 lacks lose their accent, typographic quotes and dashes become
// their plain forms, anything else becomes '?'.
std::string Cp1252ToCp850(std::string_view text);

}  // namespace platform
