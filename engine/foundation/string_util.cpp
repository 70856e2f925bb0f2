// String helpers: lengths, comparisons with and without case, and bounded
// copy and append.
#include "foundation/string_util.h"

#include <algorithm>
#include <cstring>

#include "foundation/char_class.h"

namespace qel {

namespace {

// The cast keeps bytes above 127 from becoming negative where char is signed.
int Upper(const char* s, size_t i) {
    return CharToUpper(static_cast<uint8_t>(s[i]));
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Call this when at least one pointer is null: the final 1 then means that b is the null one.
int NullOrder(const char* a, const char* b) {
    return a == nullptr ? (b == nullptr ? 0 : -1) : 1;
}

}  // namespace

size_t StringLength(const char* s) {
    return s == nullptr ? 0 : std::strlen(s);
}

int StringCompare(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return NullOrder(a, b);
    }
    return Sign(std::strcmp(a, b));
}

int StringCompareNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return NullOrder(a, b);
    }
    for (size_t i = 0;; ++i) {
        int d = Upper(a, i) - Upper(b, i);
        // Equal bytes at a's terminator mean that b has ended here too, so neither string is read
        // past its end.
        if (d != 0 || a[i] == '\0') {
            return Sign(d);
        }
    }
}

int StringCompareNoCaseN(const char* a, const char* b, uint16_t n) {
    if (a == nullptr || b == nullptr) {
        return NullOrder(a, b);
    }
    size_t shorter = std::min(std::strlen(a), std::strlen(b));
    // Stopping at the shorter length keeps the terminator out of the comparison, which is why a
    // prefix compares equal.
    size_t limit = std::min<size_t>(n, shorter);
    for (size_t i = 0; i < limit; ++i) {
        int d = Upper(a, i) - Upper(b, i);
        if (d != 0) {
            return d;
        }
    }
    return 0;
}

bool StringCopy(char* dst, size_t dst_size, const char* src) {
    if (dst == nullptr || dst_size == 0) {
        return false;
    }
    if (src == nullptr) {
        dst[0] = '\0';
        return false;
    }
    size_t len = std::strlen(src);
    // One byte is kept for the NUL: with dst_size 6, a source of length 6 gives take 5 and the
    // answer false.
    size_t take = len < dst_size ? len : dst_size - 1;
    std::memcpy(dst, src, take);
    dst[take] = '\0';
    return take == len;
}

bool StringAppend(char* dst, size_t dst_size, const char* src) {
    if (dst == nullptr || src == nullptr) {
        return false;
    }
    // The search is bounded by dst_size, so a dst without a terminator is refused below instead of
    // being read past its end.
    const void* nul = std::memchr(dst, '\0', dst_size);
    size_t have =
        nul == nullptr ? dst_size : static_cast<size_t>(static_cast<const char*>(nul) - dst);
    size_t len = std::strlen(src);
    // The strict bound leaves room for the NUL: 2 characters in a 6-byte dst leave 4 bytes, so 3
    // more fit and 4 do not.
    if (have == dst_size || len >= dst_size - have) {
        return false;
    }
    std::memcpy(dst + have, src, len + 1);
    return true;
}

}  // namespace qel
