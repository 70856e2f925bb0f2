// Building the T.4 lookup tables from the code lists of the recommendation: a
// code of L bits fills the 2^(13 - L) table entries that begin with it.
#include "foundation/t4_tables.h"

#include <cstring>

namespace qel {
namespace {

// The position in the array is both the run length and the code index, so the entries have to stay
// in run order 0..63; "0111" at position 2 is a run of two white pixels.
const char* const kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// Entry i stands for a run of (i + 1) * 64 pixels: "11011" is 64 and the last entry is 1728.
// T4CodeString subtracts kT4MakeupFirst to get here.
const char* const kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

const char* const kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Same order as the white list. The longest codes have 13 bits, and that length sets the 13-bit
// index of the white and black tables.
const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Shared by both colours, continuing at 1792 in steps of 64 up to 2560.
const char* const kExtendedMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// Entered in both colour tables under index 104. With 12 of the 13 bits fixed it fills two
// entries, 2 and 3.
const char* const kEol = "000000000001";

// Two-dimensional mode codes, in mode order.
const char* const kModeCodes[9] = {"0001", "001", "0000010", "000010", "010",
                                   "1",    "011", "000011",  "0000011"};

// Writes value into each entry whose leading bits are the code. The code must consist of '0' and
// '1' and be no longer than table_bits, and no code may be a prefix of another, or a later call
// would overwrite an earlier one. For "0111" in a 13-bit table the prefix is 7 and the span 512,
// so entries 3584..4095 are filled.
void Fill(uint8_t* table, int table_bits, const char* code, uint8_t value) {
    int len = static_cast<int>(std::strlen(code));
    uint32_t prefix = 0;
    for (int i = 0; i < len; ++i) {
        prefix = (prefix << 1) | static_cast<uint32_t>(code[i] - '0');
    }
    uint32_t span = 1u << (table_bits - len);
    for (uint32_t j = 0; j < span; ++j) {
        table[(prefix << (table_bits - len)) | j] = value;
    }
}

T4CodeTables Build() {
    T4CodeTables t;
    // Clearing comes first because the later presets cover only parts of the struct. Slots that
    // get no value below stay 0, such as the run length of the end-of-line index and the bit
    // lengths of kT4Invalid and of mode 9.
    std::memset(&t, 0, sizeof(t));
    std::memset(t.white, kT4Invalid, sizeof(t.white));
    std::memset(t.black, kT4Invalid, sizeof(t.black));
    // The last pass is index 105, kT4Invalid, for which T4CodeString answers null; the arrays have
    // 106 slots, so that index can still be used to read a length of 0.
    for (int c = 0; c <= kT4CodeIndexes + 1; ++c) {
        const char* w = T4CodeString(0, c);
        const char* b = T4CodeString(1, c);
        if (w != nullptr) {
            Fill(t.white, 13, w, static_cast<uint8_t>(c));
            t.white_bits[c] = static_cast<uint8_t>(std::strlen(w));
        }
        if (b != nullptr) {
            Fill(t.black, 13, b, static_cast<uint8_t>(c));
            t.black_bits[c] = static_cast<uint8_t>(std::strlen(b));
        }
        if (c < kT4MakeupFirst) {
            t.run_length[c] = static_cast<uint16_t>(c);
        } else if (c < kT4Eol) {
            // One formula serves both make-up ranges because the extended runs carry on where the
            // normal ones end: index 90 gives 27 * 64 = 1728 and index 91 gives 28 * 64 = 1792.
            t.run_length[c] = static_cast<uint16_t>((c - kT4MakeupFirst + 1) * 64);
        }
    }
    // The preset survives only at 0000000 and 0000001, the two 7-bit patterns that begin with none
    // of the mode codes.
    std::memset(t.mode, kModeEolOrExtension, sizeof(t.mode));
    // The position in kModeCodes is the mode number stored, so the list and the kMode constants
    // must agree: "1" at position 5 is kModeV0 and fills entries 64..127.
    for (int m = 0; m < 9; ++m) {
        Fill(t.mode, 7, kModeCodes[m], static_cast<uint8_t>(m));
        t.mode_bits[m] = static_cast<uint8_t>(std::strlen(kModeCodes[m]));
    }
    // Bit n of the index moves to bit 7 - n, so 0xC4 (11000100) becomes 0x23 (00100011).
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((i >> bit) & 1) {
                r = static_cast<uint8_t>(r | (0x80 >> bit));
            }
        }
        t.reverse[i] = r;
    }
    return t;
}

}  // namespace

// The ranges are tested from the top down, so each branch can rely on the index lying below the
// one before it. A colour other than 0 selects the black lists.
const char* T4CodeString(int color, int code_index) {
    if (code_index < 0 || code_index > kT4Eol) {
        return nullptr;
    }
    if (code_index == kT4Eol) {
        return kEol;
    }
    if (code_index >= kT4ExtendedFirst) {
        return kExtendedMakeup[code_index - kT4ExtendedFirst];
    }
    if (code_index >= kT4MakeupFirst) {
        return color == 0 ? kWhiteMakeup[code_index - kT4MakeupFirst]
                          : kBlackMakeup[code_index - kT4MakeupFirst];
    }
    return color == 0 ? kWhiteTerminating[code_index] : kBlackTerminating[code_index];
}

// The static local is built once, on the first call, and C++ makes concurrent first callers wait
// for it. Later calls return the same object.
const T4CodeTables& T4Tables() {
    static const T4CodeTables tables = Build();
    return tables;
}

// Calling this early only moves the cost of building; T4Tables works without it.
void T4TablesInit() {
    (void)T4Tables();
}
// Nothing to release: the tables have static storage and own no memory.
void T4TablesTerm() {}

}  // namespace qel
