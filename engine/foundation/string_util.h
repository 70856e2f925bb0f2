// The engine's string helpers over NUL-terminated byte strings. Copy and
// append take the destination's size and never write past it; a result that
// does not fit is reported, never silently cut. Case folding is the engine's
// own (ASCII and the Windows-1252 letters), independent of the C locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

// Length of s; 0 for null.
size_t StringLength(const char* s);
// Sign of the first byte difference (unsigned), as strcmp; null sorts first.
int StringCompare(const char* a, const char* b);
// The same on upper-cased bytes.
int StringCompareNoCase(const char* a, const char* b);
// Compares at most n characters and never more than the shorter string's
// length, both upper-cased; answers upper(a[i]) - upper(b[i]) at the first
// difference, else 0 (a string equals any string it is a prefix of).
int StringCompareNoCaseN(const char* a, const char* b, uint16_t n);

// Copies src into dst of dst_size bytes. Answers false (dst holding as much
// as fits, NUL-terminated) when src does not fit or an argument is null.
bool StringCopy(char* dst, size_t dst_size, const char* src);
// Appends src to the string in dst; false when the result does not fit (dst
// is then left unchanged) or an argument is null.
bool StringAppend(char* dst, size_t dst_size, const char* src);

template <size_t N>
bool StringCopy(char (&dst)[N], const char* src) {
    return StringCopy(dst, N, src);
}
template <size_t N>
bool StringAppend(char (&dst)[N], const char* src) {
    return StringAppend(dst, N, src);
}

}  // namespace qel
