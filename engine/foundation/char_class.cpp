// Character classes and upper case of Windows-1252 bytes.
#include "foundation/char_class.h"

namespace qel {

namespace {

// Sorts and upper-cases a byte by plain range comparisons, with these two signs cut out of the
// letter ranges by hand.
constexpr uint8_t kTimes = 215;
constexpr uint8_t kDivide = 247;

bool AsciiLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool CharIsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

bool CharIsLetter(uint8_t c) {
    // Letters below 192, such as 154 and 159, are not counted here, although CharToUpper knows
    // them.
    return AsciiLetter(c) || (c >= 192 && c != kTimes && c != kDivide);
}

bool CharIsLetterOrDigit(uint8_t c) {
    return CharIsDigit(c) || CharIsLetter(c);
}

uint8_t CharToUpper(uint8_t c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<uint8_t>(c - 32);
    }
    // 224 becomes 192. 255 waits for the switch, since 255 - 32 is 223, another letter.
    if (c >= 224 && c != kDivide && c != 255) {
        return static_cast<uint8_t>(c - 32);
    }
    switch (c) {
        case 154:  // s caron
        case 156:  // oe
        case 158:  // z caron
            return static_cast<uint8_t>(c - 16);
        case 255:  // y diaeresis
            return 159;
        default:
            return c;
    }
}

}  // namespace qel
