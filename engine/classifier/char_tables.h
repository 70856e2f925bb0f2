// The character tables the whole classifier consults: the shape bits of every
// code (CharShapeTable), the members of every look-alike code
// (LookalikeTable), the look-alike group of every code and the rule that
// settles a candidate list between two groups (ConfusionRuleMatrix).
#pragma once

#include <array>
#include <cstdint>

namespace qel {

// Codes with a meaning of their own.
constexpr uint8_t kCodeReject = 127;
constexpr uint8_t kCodeSeeAlternates = 207;
constexpr uint8_t kCodeNoise = 247;
constexpr uint8_t kCodeLigatureFi = 201;
constexpr uint8_t kCodeLigatureFl = 202;
constexpr uint8_t kCodeLigatureFf = 203;
constexpr uint8_t kCodeLigatureFfi = 204;
constexpr uint8_t kCodeLigatureFfl = 205;
constexpr uint8_t kCodeRejectedPiece = 250;

// CharShapeTable bits.
constexpr uint8_t kShapeAmbiguous = 0x01;
constexpr uint8_t kShapeGroupA = 0x02;
constexpr uint8_t kShapeGroupB = 0x04;
constexpr uint8_t kShapeVerticalBar = 0x08;
constexpr uint8_t kShapeRound = 0x10;
constexpr uint8_t kShapeSmallMark = 0x20;
constexpr uint8_t kShapeMarkOrDash = 0x40;
constexpr uint8_t kShapePunctuation = 0x80;

extern const std::array<uint8_t, 256> kCharShapeTable;
inline bool CharShapeHas(uint8_t code, uint8_t bits) {
    return (kCharShapeTable[code] & bits) != 0;
}

// The four member bytes of a code from 176 to 220, padded with blanks; a code
// outside that range, or one that is no class, lists only itself.
std::array<uint8_t, 4> LookalikeMembers(uint8_t code);

// Look-alike groups 0-18 and the 19 x 19 rule numbers (row: the group of the
// best reading of another group; column: the group of the best reading).
constexpr int kLookalikeGroups = 19;
extern const std::array<uint8_t, 256> kLookalikeGroupTable;
extern const std::array<std::array<uint8_t, kLookalikeGroups>, kLookalikeGroups>
    kConfusionRuleMatrix;

// ASCII letters and digits: the classifier's "letter or digit".
inline bool CodeIsAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool CodeIsLetter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool CodeIsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
inline bool CodeIsUpper(uint8_t c) {
    return c >= 'A' && c <= 'Z';
}
inline bool CodeIsLower(uint8_t c) {
    return c >= 'a' && c <= 'z';
}
inline uint8_t CodeToLower(uint8_t c) {
    return CodeIsUpper(c) ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

}  // namespace qel
