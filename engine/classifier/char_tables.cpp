/*
 * Fills the tables that classify character codes by shape and by likeness. A code is looked up in
 * the group table, and the groups of two codes then select row and column of the rule matrix,
 * which says how a confusion of the two is to be treated. Separately, codes that stand for several
 * similar characters can be expanded into those characters.
 */
#include "classifier/char_tables.h"

#include <string_view>

namespace qel {
namespace {

// Overwrites and does not combine bits, so a later call wins for a code named twice. The cast
// keeps codes above 127 from becoming negative indices where char is signed.
constexpr void Mark(std::array<uint8_t, 256>& t, std::string_view codes, uint8_t value) {
    for (char c : codes) {
        t[static_cast<uint8_t>(c)] = value;
    }
}

// `last` is included. The counter is an int, so a range ending at 255 would still terminate.
constexpr void MarkRange(std::array<uint8_t, 256>& t, int first, int last, uint8_t value) {
    for (int c = first; c <= last; ++c) {
        t[static_cast<size_t>(c)] = value;
    }
}

constexpr std::array<uint8_t, 256> MakeShapeTable() {
    std::array<uint8_t, 256> t{};
    t[197] = 0x01;
    Mark(t, "JPQYfgjpqy", 0x02);
    Mark(t, "58CSUVWXZcsuvwxz", 0x04);
    Mark(t, "234679ABDEFGHKLMNRTabdehkmnrt", 0x06);
    Mark(t, "1Iil", 0x0E);
    MarkRange(t, 191, 194, 0x0F);
    Mark(t, "0Oo", 0x14);
    MarkRange(t, 217, 220, 0x15);
    Mark(t, ":;", 0x80);
    t[188] = 0x81;
    Mark(t, "-_", 0xC0);
    Mark(t, "',.`", 0xE0);
    t[200] = 0xE0;
    MarkRange(t, 176, 179, 0xE1);
    MarkRange(t, 185, 187, 0xE1);
    t[206] = 0xE1;
    return t;
}

constexpr std::array<uint8_t, 256> MakeGroupTable() {
    // Codes not named below stay in group 0, for which the rule matrix has no entries.
    std::array<uint8_t, 256> t{};
    Mark(t, "!1Iil|", 1);
    MarkRange(t, 191, 194, 1);
    Mark(t, "',`", 2);
    MarkRange(t, 176, 179, 2);
    Mark(t, ".", 3);
    Mark(t, ":", 4);
    Mark(t, "-_", 5);
    Mark(t, "=", 6);
    Mark(t, "abhkn", 7);
    Mark(t, "e", 8);
    Mark(t, "CSUVWXZcsuvwxz", 9);
    Mark(t, "HN", 10);
    Mark(t, "258B", 11);
    MarkRange(t, 185, 187, 12);
    Mark(t, "0Oo", 13);
    MarkRange(t, 217, 220, 13);
    Mark(t, ";", 14);
    t[248] = 15;
    Mark(t, "Q", 16);
    Mark(t, "*", 17);
    Mark(t, "D", 18);
    return t;
}

using RuleMatrix = std::array<std::array<uint8_t, kLookalikeGroups>, kLookalikeGroups>;

constexpr RuleMatrix MakeRuleMatrix() {
    struct Rule {
        int row, column, rule;
    };
    // Each pair of different groups is listed in both directions, so the order of the two codes
    // does not matter; keep it so when adding a rule. For 'a' and 'o', groups 7 and 13, both
    // directions give rule 6.
    constexpr Rule kRules[] = {
        {1, 2, 3},   {1, 3, 3},   {1, 5, 5},   {1, 12, 5},  {2, 1, 3},   {2, 2, 2},   {2, 3, 3},
        {2, 5, 5},   {2, 12, 3},  {2, 17, 1},  {3, 1, 3},   {3, 2, 3},   {3, 5, 4},   {3, 17, 7},
        {4, 6, 4},   {4, 14, 2},  {5, 1, 5},   {5, 2, 5},   {5, 3, 4},   {6, 4, 4},   {7, 7, 2},
        {7, 13, 6},  {8, 9, 9},   {8, 13, 6},  {8, 15, 1},  {9, 8, 9},   {9, 9, 3},   {9, 10, 2},
        {10, 9, 2},  {10, 10, 2}, {11, 11, 2}, {12, 1, 5},  {12, 2, 3},  {13, 7, 6},  {13, 8, 6},
        {13, 15, 1}, {13, 16, 6}, {13, 18, 6}, {14, 4, 2},  {15, 8, 1},  {15, 13, 1}, {15, 18, 1},
        {16, 13, 6}, {17, 2, 1},  {17, 3, 7},  {18, 13, 6}, {18, 15, 1},
    };
    RuleMatrix m{};
    for (const Rule& r : kRules) {
        m[static_cast<size_t>(r.row)][static_cast<size_t>(r.column)] = static_cast<uint8_t>(r.rule);
    }
    return m;
}

// Unused places at the end are filled with spaces, so a space ends the members.
struct LookalikeClass {
    uint8_t code;
    std::array<uint8_t, 4> members;
};

constexpr LookalikeClass kLookalikeClasses[] = {
    {176, {',', '\'', '`', ' '}}, {177, {',', '\'', ' ', ' '}}, {178, {',', '`', ' ', ' '}},
    {179, {'\'', '`', ' ', ' '}}, {185, {'.', '-', '_', ' '}},  {186, {'.', '-', ' ', ' '}},
    {187, {'.', '_', ' ', ' '}},  {188, {':', '=', ' ', ' '}},  {191, {'l', 'I', '1', ' '}},
    {192, {'I', '1', ' ', ' '}},  {193, {'l', 'I', ' ', ' '}},  {194, {'l', '1', ' ', ' '}},
    {197, {201, 202, ' ', ' '}},  {206, {200, '"', ' ', ' '}},  {217, {'o', 'O', '0', ' '}},
    {218, {'O', '0', ' ', ' '}},  {219, {'o', 'O', ' ', ' '}},  {220, {'o', '0', ' ', ' '}},
};

}  // namespace

const std::array<uint8_t, 256> kCharShapeTable = MakeShapeTable();
const std::array<uint8_t, 256> kLookalikeGroupTable = MakeGroupTable();
const RuleMatrix kConfusionRuleMatrix = MakeRuleMatrix();

// A code that is no class stands for itself: 218 gives 'O' and '0', while 'x' gives 'x' and three
// spaces.
std::array<uint8_t, 4> LookalikeMembers(uint8_t code) {
    for (const LookalikeClass& c : kLookalikeClasses) {
        if (c.code == code) {
            return c.members;
        }
    }
    return {code, ' ', ' ', ' '};
}

}  // namespace qel
