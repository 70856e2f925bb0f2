// The code tables of ITU-T T.4 / T.6: two 8192-entry tables (white, black)
// indexed by the next 13 bits of the coded stream, each entry a code index;
// the run length and code length of every code index; the 128-entry mode table
// of two-dimensional coding; and a bit-reversal table for FillOrder 2.
#pragma once

#include <cstdint>

namespace qel {

constexpr uint8_t kT4MakeupFirst = 64;    // code indexes 64..90: make-up runs 64..1728
constexpr uint8_t kT4ExtendedFirst = 91;  // 91..103: extended make-up runs 1792..2560
constexpr uint8_t kT4Eol = 104;           // 000000000001
constexpr uint8_t kT4Invalid = 105;
constexpr int kT4CodeIndexes = 104;

// Two-dimensional modes.
constexpr uint8_t kModePass = 0;
constexpr uint8_t kModeHorizontal = 1;
constexpr uint8_t kModeVL3 = 2;
constexpr uint8_t kModeV0 = 5;
constexpr uint8_t kModeVR3 = 8;
constexpr uint8_t kModeEolOrExtension = 9;

struct T4CodeTables {
    uint8_t white[8192];
    uint8_t black[8192];
    uint16_t run_length[kT4CodeIndexes + 2];
    uint8_t white_bits[kT4CodeIndexes + 2];
    uint8_t black_bits[kT4CodeIndexes + 2];
    uint8_t mode[128];
    uint8_t mode_bits[10];
    uint8_t reverse[256];
};

// Builds the tables on first use (engine start calls it); the tables live for
// the process.
const T4CodeTables& T4Tables();
void T4TablesInit();
void T4TablesTerm();

// The T.4 codes as bit strings, for tests and the encoder: the code of a code
// index for a colour (0 white, 1 black); null for an index without one.
const char* T4CodeString(int color, int code_index);

}  // namespace qel
