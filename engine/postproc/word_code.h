// WordCode: the one-byte letter alphabet of the main and user dictionaries
// (a-z 1-26, "&" 27, "'" 28, "-" 29, "." 30; capitals carry 64 in the user
// dictionary), the conversions of text and recognized codes into WordCode
// strings, and the two comparisons the dictionaries sort and search by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel {

using WordCode = uint8_t;

constexpr WordCode kWordCodeAmpersand = 27;
constexpr WordCode kWordCodeApostrophe = 28;
constexpr WordCode kWordCodeHyphen = 29;
constexpr WordCode kWordCodePeriod = 30;
constexpr WordCode kWordCodeLast = 30;
constexpr WordCode kWordCodeCapital = 64;  // case bit of the user dictionary
constexpr WordCode kWordCodeMask = 0x3F;   // comparisons use the low 6 bits

// Texts of this many characters or more are never looked up.
constexpr size_t kWordLookupMaxChars = 40;
// A WordCode string of a lookable word fits here with its NUL.
constexpr size_t kWordCodeBufferBytes = kWordLookupMaxChars + 1;
// Longest text WordEncode accepts.
constexpr size_t kWordEncodeMaxChars = 80;

bool WordCharIsLetter(uint8_t c);
// The code of a character without the case bit; 0 for a character without one.
WordCode WordCodeFromChar(uint8_t c);
// The small letter or punctuation character of a code (case bit ignored); 0 for 0.
uint8_t WordCodeToChar(WordCode code);

// 1 and a NUL-terminated WordCode string in out when the text is a word (an
// empty string for a number, one code for a lone trailing punctuation mark);
// 0 when it is no word or the codes do not fit in out.
int WordCodesFromText(std::span<WordCode> out, const char* text);
// The same over the engine character codes of a recognized word's glyphs:
// a digit before the first letter, or any code of 128 or more, is no word.
int WordCodesFromCharCodes(std::span<WordCode> out, std::span<const uint8_t> codes);

// 1 when the text is a user-dictionary word; writes its codes with case bits
// (NUL-terminated, at most 81 bytes). 0 otherwise.
int WordEncode(std::span<WordCode> out, const char* text);
// Text of a WordCode string with case bits; out needs length + 1 bytes, else 0.
int WordDecode(std::span<char> out, const WordCode* codes);

// Compares a and b on their 6-bit codes over a's length: +1 when b's code is
// the smaller at the first difference, else -1; a used up: 0 when b ends too.
int WordCodePrefixCompare(const WordCode* a, const WordCode* b);
// The user dictionary's order: the comparison above, then among words equal
// but for case the form with a capital at the first difference first.
int WordCodeCompare(const WordCode* a, const WordCode* b);

size_t WordCodeLength(const WordCode* codes);

}  // namespace qel
