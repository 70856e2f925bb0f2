/*
 * Codes bilevel rows as T.6 data by comparing where each row changes colour with where the row
 * before it did. RowChangesFind turns pixels into a rising list of positions, G4RowEncode walks
 * that list beside the reference list and picks a mode at each step, and the code bits pass
 * through the accumulator of G4BitBuffer into the caller's buffer. The encoder's two lists swap
 * after each row, so rows must be coded from top to bottom after G4EncoderInit. Bits can still be
 * pending after the last row, so G4BitsPad must run before the byte count is taken.
 */
#include "foundation/g4_encode.h"

#include <array>
#include <cstring>

namespace qel {
namespace {

// The code sits in the low bits and its length is kept apart, because leading zeros belong to the
// code: "0011" becomes code 3, length 4.
struct T4Code {
    uint16_t code;
    uint8_t length;
};

// A code written as its bits, most significant first.
constexpr T4Code Bits(const char* text) {
    T4Code c{0, 0};
    for (; *text != '\0'; ++text) {
        c.code = static_cast<uint16_t>((c.code << 1) | (*text == '1' ? 1 : 0));
        ++c.length;
    }
    return c;
}

// Terminating codes of runs 0-63.
constexpr std::array<T4Code, 64> kWhiteTerminating = {
    Bits("00110101"), Bits("000111"),   Bits("0111"),     Bits("1000"),     Bits("1011"),
    Bits("1100"),     Bits("1110"),     Bits("1111"),     Bits("10011"),    Bits("10100"),
    Bits("00111"),    Bits("01000"),    Bits("001000"),   Bits("000011"),   Bits("110100"),
    Bits("110101"),   Bits("101010"),   Bits("101011"),   Bits("0100111"),  Bits("0001100"),
    Bits("0001000"),  Bits("0010111"),  Bits("0000011"),  Bits("0000100"),  Bits("0101000"),
    Bits("0101011"),  Bits("0010011"),  Bits("0100100"),  Bits("0011000"),  Bits("00000010"),
    Bits("00000011"), Bits("00011010"), Bits("00011011"), Bits("00010010"), Bits("00010011"),
    Bits("00010100"), Bits("00010101"), Bits("00010110"), Bits("00010111"), Bits("00101000"),
    Bits("00101001"), Bits("00101010"), Bits("00101011"), Bits("00101100"), Bits("00101101"),
    Bits("00000100"), Bits("00000101"), Bits("00001010"), Bits("00001011"), Bits("01010010"),
    Bits("01010011"), Bits("01010100"), Bits("01010101"), Bits("00100100"), Bits("00100101"),
    Bits("01011000"), Bits("01011001"), Bits("01011010"), Bits("01011011"), Bits("01001010"),
    Bits("01001011"), Bits("00110010"), Bits("00110011"), Bits("00110100"),
};

// Indexed by run length like the white table, but with other codes: a run of 3 is "10" here and
// "1000" in white.
constexpr std::array<T4Code, 64> kBlackTerminating = {
    Bits("0000110111"),   Bits("010"),          Bits("11"),           Bits("10"),
    Bits("011"),          Bits("0011"),         Bits("0010"),         Bits("00011"),
    Bits("000101"),       Bits("000100"),       Bits("0000100"),      Bits("0000101"),
    Bits("0000111"),      Bits("00000100"),     Bits("00000111"),     Bits("000011000"),
    Bits("0000010111"),   Bits("0000011000"),   Bits("0000001000"),   Bits("00001100111"),
    Bits("00001101000"),  Bits("00001101100"),  Bits("00000110111"),  Bits("00000101000"),
    Bits("00000010111"),  Bits("00000011000"),  Bits("000011001010"), Bits("000011001011"),
    Bits("000011001100"), Bits("000011001101"), Bits("000001101000"), Bits("000001101001"),
    Bits("000001101010"), Bits("000001101011"), Bits("000011010010"), Bits("000011010011"),
    Bits("000011010100"), Bits("000011010101"), Bits("000011010110"), Bits("000011010111"),
    Bits("000001101100"), Bits("000001101101"), Bits("000011011010"), Bits("000011011011"),
    Bits("000001010100"), Bits("000001010101"), Bits("000001010110"), Bits("000001010111"),
    Bits("000001100100"), Bits("000001100101"), Bits("000001010010"), Bits("000001010011"),
    Bits("000000100100"), Bits("000000110111"), Bits("000000111000"), Bits("000000100111"),
    Bits("000000101000"), Bits("000001011000"), Bits("000001011001"), Bits("000000101011"),
    Bits("000000101100"), Bits("000001011010"), Bits("000001100110"), Bits("000001100111"),
};

// Make-up codes of runs 64-1728 in steps of 64 (index 0 is run 64).
constexpr std::array<T4Code, 27> kWhiteMakeUp = {
    Bits("11011"),     Bits("10010"),     Bits("010111"),    Bits("0110111"),   Bits("00110110"),
    Bits("00110111"),  Bits("01100100"),  Bits("01100101"),  Bits("01101000"),  Bits("01100111"),
    Bits("011001100"), Bits("011001101"), Bits("011010010"), Bits("011010011"), Bits("011010100"),
    Bits("011010101"), Bits("011010110"), Bits("011010111"), Bits("011011000"), Bits("011011001"),
    Bits("011011010"), Bits("011011011"), Bits("010011000"), Bits("010011001"), Bits("010011010"),
    Bits("011000"),    Bits("010011011"),
};

constexpr std::array<T4Code, 27> kBlackMakeUp = {
    Bits("0000001111"),    Bits("000011001000"),  Bits("000011001001"),  Bits("000001011011"),
    Bits("000000110011"),  Bits("000000110100"),  Bits("000000110101"),  Bits("0000001101100"),
    Bits("0000001101101"), Bits("0000001001010"), Bits("0000001001011"), Bits("0000001001100"),
    Bits("0000001001101"), Bits("0000001110010"), Bits("0000001110011"), Bits("0000001110100"),
    Bits("0000001110101"), Bits("0000001110110"), Bits("0000001110111"), Bits("0000001010010"),
    Bits("0000001010011"), Bits("0000001010100"), Bits("0000001010101"), Bits("0000001011010"),
    Bits("0000001011011"), Bits("0000001100100"), Bits("0000001100101"),
};

// Make-up codes of runs 1792-2560 shared by both colours.
constexpr std::array<T4Code, 13> kExtendedMakeUp = {
    Bits("00000001000"),  Bits("00000001100"),  Bits("00000001101"),  Bits("000000010010"),
    Bits("000000010011"), Bits("000000010100"), Bits("000000010101"), Bits("000000010110"),
    Bits("000000010111"), Bits("000000011100"), Bits("000000011101"), Bits("000000011110"),
    Bits("000000011111"),
};

constexpr T4Code kPass = Bits("0001");
constexpr T4Code kHorizontal = Bits("001");
// Vertical modes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr std::array<T4Code, 7> kVertical = {
    Bits("0000010"), Bits("000010"), Bits("010"),     Bits("1"),
    Bits("011"),     Bits("000011"), Bits("0000011"),
};

constexpr uint32_t kLongestMakeUp = 2560;

void CodePut(G4BitBuffer& out, T4Code c) {
    G4BitsPut(out, c.code, c.length);
}

// Takes runs from 64 to 2560 and ignores the part below a multiple of 64, which the caller codes
// afterwards. Run 1730 gives 27 and so index 26, the code of 1728; run 2560 gives 40 - 28 = 12,
// the last extended entry.
T4Code MakeUpCode(uint32_t run, T4Colour colour) {
    if (run >= 1792) {
        return kExtendedMakeUp[run / 64 - 28];
    }
    return colour == T4Colour::kWhite ? kWhiteMakeUp[run / 64 - 1] : kBlackMakeUp[run / 64 - 1];
}

// First pixel at or after x (x < width) whose colour differs from `colour`
// (0 or 0xFF per byte), or width when there is none.
inline uint32_t NextChange(const uint8_t* row, uint32_t x, uint32_t width, uint8_t colour) {
    uint32_t byte = x >> 3;
    // Index of the last byte holding pixels; the subtraction relies on a width above 0, which x <
    // width ensures.
    uint32_t last = (width - 1) >> 3;
    // The rest of the byte x lies in, bits before x masked off.
    uint32_t v = static_cast<uint8_t>((row[byte] ^ colour) & (0xFFu >> (x & 7)));
    while (v == 0) {
        ++byte;
        // Eight bytes at a time over long runs of one colour.
        while (byte + 8 <= last + 1) {
            uint64_t word;
            // memcpy loads the word from any alignment. Byte order does not matter, since the word
            // is compared with all zeros or all ones.
            std::memcpy(&word, row + byte, 8);
            uint64_t all = colour ? ~uint64_t{0} : 0;
            if (word != all) {
                // The differing byte is somewhere in these eight, so the search goes on bytewise
                // from here.
                break;
            }
            byte += 8;
        }
        if (byte > last) {
            return width;
        }
        v = static_cast<uint8_t>(row[byte] ^ colour);
    }
    // v is not zero here, as __builtin_clz requires. It counts in 32 bits, so 24 is taken off for
    // the byte: v = 0x0F gives 28 - 24 = 4, the fifth pixel from the left.
    uint32_t pos = (byte << 3) + static_cast<uint32_t>(__builtin_clz(v) - 24);
    // Padding bits after the last pixel can differ too: with width 12, a set bit at position 15 is
    // answered as 12.
    return pos < width ? pos : width;
}

}  // namespace

void G4EncoderInit(G4Encoder& encoder, uint32_t width) {
    encoder.width = width;
    // A row has at most one change per pixel, plus three sentinels. A list that begins with the
    // width has no changes, which means an all-white line.
    encoder.reference.assign(width + 3, width);
    encoder.coding.assign(width + 3, width);
}

void G4EncoderReset(G4Encoder& encoder) {
    // Three sentinels at the front are enough to make the line white, because the scan stops at
    // the first one and older entries behind them are not reached. The lists must already have
    // been sized by G4EncoderInit.
    std::fill(encoder.reference.begin(), encoder.reference.begin() + 3, encoder.width);
}

uint32_t RowChangesFind(const uint8_t* row, uint32_t width, uint32_t* changes) {
    uint32_t count = 0;
    uint32_t x = 0;
    uint8_t colour = 0;
    while (x < width) {
        x = NextChange(row, x, width, colour);
        if (x >= width) {
            break;
        }
        // The search resumes at x itself, now looking for the other colour. Row 0x0F 0xF0 of width
        // 16 gives 4, then 12, then ends at 16.
        changes[count++] = x;
        colour = static_cast<uint8_t>(~colour);
    }
    // The row coder looks one entry beyond the change it stands on, so reading past the first
    // sentinel must still find the width.
    changes[count] = width;
    changes[count + 1] = width;
    changes[count + 2] = width;
    return count;
}

void G4BitsFlush(G4BitBuffer& out) {
    while (out.bits >= 8) {
        out.bits -= 8;
        // The oldest pending bits are the highest, so bytes leave from the top: of 13 pending
        // bits, the first 8 are stored and 5 stay.
        out.data[out.pos++] = static_cast<uint8_t>(out.acc >> out.bits);
    }
    out.acc &= (uint64_t{1} << out.bits) - 1;
}

void G4BitsPad(G4BitBuffer& out) {
    G4BitsFlush(out);
    if (out.bits > 0) {
        // The flush left fewer than 8 bits, so the difference is 1 to 7: 5 pending bits get 3
        // zeros. A buffer already on a byte boundary gets none.
        G4BitsPut(out, 0, 8 - out.bits);
        G4BitsFlush(out);
    }
}

void T4RunWrite(uint32_t run, T4Colour colour, G4BitBuffer& out) {
    // A run of exactly 2560 leaves the loop and takes its code from MakeUpCode, so what remains
    // never exceeds that function's range. White 5185 becomes 2560, 2560, 64 and 1.
    while (run > kLongestMakeUp) {
        CodePut(out, kExtendedMakeUp.back());
        run -= kLongestMakeUp;
    }
    if (run >= 64) {
        CodePut(out, MakeUpCode(run, colour));
        run &= 63;
    }
    // The terminating code is written even for 0, since it is what closes the run: white 64 is
    // "11011" followed by "00110101".
    CodePut(out, colour == T4Colour::kWhite ? kWhiteTerminating[run] : kBlackTerminating[run]);
}

void G4RowEncode(const uint8_t* row, G4Encoder& encoder, G4BitBuffer& out) {
    const uint32_t width = encoder.width;
    uint32_t* cur = encoder.coding.data();
    const uint32_t* ref = encoder.reference.data();
    RowChangesFind(row, width, cur);

    // a0 starts on the imaginary white pixel before the row. Changes at even
    // indexes turn to black, at odd indexes back to white; b1 is the first
    // reference change right of a0 whose colour is opposite to a0's.
    int64_t a0 = -1;
    uint32_t colour = 0;
    uint32_t ia = 0;
    uint32_t ib = 0;
    for (;;) {
        // The sentinel test keeps the index inside the list once the changes run out.
        while (cur[ia] <= a0 && cur[ia] < width) {
            ++ia;
        }
        const uint32_t a1 = cur[ia];
        // A vertical step to the left can make an earlier reference change the right one. With
        // reference changes 2, 8, 10 and white a0 at 3, b1 is 10; coding a1 = 7 turns the colour
        // black, and b1 must then be 8, one index back.
        ib = ib >= 2 ? ib - 2 : 0;
        while (ref[ib] <= a0 && ref[ib] < width) {
            ++ib;
        }
        // The parity of the index tells which colour a reference change leads to, so one step
        // reaches the change of the wanted kind. It is not taken from a sentinel, which keeps ib +
        // 1 inside the list.
        if ((ib & 1) != colour && ref[ib] < width) {
            ++ib;
        }
        const uint32_t b1 = ref[ib];
        const uint32_t b2 = ref[ib + 1];
        if (b2 < a1) {
            CodePut(out, kPass);
            // The colour stays as it is, because no change of the current row has been coded yet;
            // a1 is considered again from the new a0.
            a0 = b2;
        } else if (static_cast<int64_t>(a1) - b1 <= 3 && static_cast<int64_t>(b1) - a1 <= 3) {
            // With a1 = 5 and b1 = 4 the index is 4, VR1. A white row under a white row has both
            // at the width, index 3, and is finished with the single bit of V0.
            CodePut(out, kVertical[static_cast<size_t>(3 + static_cast<int64_t>(a1) - b1)]);
            a0 = a1;
            colour ^= 1;
        } else {
            const uint32_t a2 = cur[ia + 1];
            // The imaginary pixel before the row is not counted, so a first run is measured from
            // 0.
            const uint32_t start = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
            CodePut(out, kHorizontal);
            T4RunWrite(a1 - start, static_cast<T4Colour>(colour), out);
            T4RunWrite(a2 - a1, static_cast<T4Colour>(colour ^ 1), out);
            // Two runs were written, so the colour after them is the same as before and is not
            // flipped.
            a0 = a2;
        }
        if (a0 >= width) {
            break;
        }
    }
    // The old reference list becomes scratch space, overwritten by the next row's changes.
    encoder.reference.swap(encoder.coding);
}

void G4EncodeRows(const uint8_t* rows, uint32_t count, size_t stride, uint32_t width,
                  std::vector<uint8_t>& out) {
    G4Encoder encoder;
    G4EncoderInit(encoder, width);
    // The buffer gets its full size before its address is taken and does not grow while rows are
    // coded, so the pointer stays valid. A width of 16 reserves 24 bytes per row, with one row's
    // worth to spare.
    out.assign(G4WorstRowBytes((width + 7) / 8) * (count + 1), 0);
    G4BitBuffer bits;
    bits.data = out.data();
    for (uint32_t y = 0; y < count; ++y) {
        G4RowEncode(rows + y * stride, encoder, bits);
    }
    G4BitsPad(bits);
    out.resize(bits.pos);
}

}  // namespace qel
