// The page renderer's character set: Windows-1252 (the engine's character
// set), UTF-8 decoding and encoding, and the filter that keeps page text
// within the printable Windows-1252 repertoire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pagerender {

// The code point for a Windows-1252 byte, or 0 for the five unassigned bytes.
char32_t Cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte for a code point, or -1 when it has none.
int UnicodeToCp1252(char32_t c);

// A character that may be printed on a page: a Windows-1252 character that is
// neither a control character, nor a space, nor the soft hyphen.
bool IsPrintableCp1252(char32_t c);

// UTF-8 to code points; each malformed sequence becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view bytes);

// Windows-1252 bytes to code points (unassigned bytes become U+FFFD).
std::u32string DecodeCp1252(std::string_view bytes);

std::string EncodeUtf8(std::u32string_view text);

// Text made fit for a page: line ends kept, tabs and no-break spaces become
// spaces, soft hyphens and other controls are dropped, and every character
// outside Windows-1252 becomes '?'.
std::u32string FilterToCp1252(std::u32string_view text);

}  // namespace pagerender
