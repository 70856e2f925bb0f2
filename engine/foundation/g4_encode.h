// ITU-T T.6 (Group 4) coding of bilevel rows: a row's changing elements are
// found a byte (or eight bytes) at a time, coded against the previous row's
// changes in pass, vertical or horizontal mode, and appended most significant
// bit first to a caller's buffer. No end-of-block code is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

// Appends codes to a caller's byte buffer. Whole bytes are stored at `pos`;
// fewer than 32 bits wait in the accumulator until more bits arrive or the
// caller asks for them with G4BitsFlush / G4BitsPad.
struct G4BitBuffer {
    uint8_t* data = nullptr;  // start of the caller's buffer
    size_t pos = 0;           // bytes stored so far
    uint64_t acc = 0;         // pending bits, the newest in the low end
    uint32_t bits = 0;        // number of pending bits
};

// Row coding state: the changing elements of the reference line and of the
// row being coded, each list closed by sentinels at the width.
struct G4Encoder {
    uint32_t width = 0;
    std::vector<uint32_t> reference;
    std::vector<uint32_t> coding;
};

enum class T4Colour : uint8_t { kWhite = 0, kBlack = 1 };

// Sizes the change lists for rows of `width` pixels and makes the reference
// line all white (the state at the start of every strip).
void G4EncoderInit(G4Encoder& encoder, uint32_t width);
void G4EncoderReset(G4Encoder& encoder);

// Worst-case coded bytes of one row of `row_bytes` bytes (eight bits per
// pixel bound every mode, make-up codes included).
constexpr size_t G4WorstRowBytes(size_t row_bytes) {
    return 8 * row_bytes + 8;
}

// Writes the changing elements of a row (1 bits black, most significant bit
// leftmost) of `width` pixels: positions where the colour differs from the
// pixel before, starting from white. Closes the list with three copies of the
// width and answers the number of changes. `changes` holds width + 3 values.
uint32_t RowChangesFind(const uint8_t* row, uint32_t width, uint32_t* changes);

// Appends `length` bits of `code`.
inline void G4BitsPut(G4BitBuffer& out, uint32_t code, uint32_t length) {
    out.acc = (out.acc << length) | code;
    out.bits += length;
    if (out.bits >= 32) {
        out.bits -= 32;
        uint32_t word = static_cast<uint32_t>(out.acc >> out.bits);
        uint8_t* p = out.data + out.pos;
        p[0] = static_cast<uint8_t>(word >> 24);
        p[1] = static_cast<uint8_t>(word >> 16);
        p[2] = static_cast<uint8_t>(word >> 8);
        p[3] = static_cast<uint8_t>(word);
        out.pos += 4;
    }
}

// Stores every complete pending byte; at most 7 bits stay pending.
void G4BitsFlush(G4BitBuffer& out);
// Pads the pending bits with zeros to a whole byte and stores everything.
void G4BitsPad(G4BitBuffer& out);

// The T.4 codes of one run of a colour: make-up codes of 2560 while the run
// exceeds 2560, the make-up code of the remaining multiple of 64, then the
// terminating code.
void T4RunWrite(uint32_t run, T4Colour colour, G4BitBuffer& out);

// Codes one row against the reference line; the row's changes become the
// reference line for the next row. The buffer needs G4WorstRowBytes free.
void G4RowEncode(const uint8_t* row, G4Encoder& encoder, G4BitBuffer& out);

// Codes `count` rows (`stride` bytes apart) as one complete T.6 stream from an
// all-white reference line, padded to a whole byte, into `out`.
void G4EncodeRows(const uint8_t* rows, uint32_t count, size_t stride, uint32_t width,
                  std::vector<uint8_t>& out);

}  // namespace qel
