// T.4 row decoding: runs through the 13-bit tables, end-of-line detection,
// and two-dimensional rows against a reference line's changing elements.
// Every run, position and change count is checked against the row, so bad data
// ends a row with kT4AnswerInvalid instead of writing outside it.
#include "foundation/t4_decode.h"

#include <algorithm>

#include "foundation/strip_walk.h"
#include "foundation/t4_tables.h"

namespace qel {
namespace {

constexpr int32_t kRunLimit = 0x20000;  // no row is this wide
constexpr uint32_t kEolZeros = 11;

bool ChangeAdd(ChangeList* out, int32_t pos) {
    if (out == nullptr) {
        return true;
    }
    // Three entries stay free for ChangeListClose: with capacity 10 the last change accepted is
    // the seventh, leaving indexes 7 to 9.
    if (out->count + 3 >= out->capacity) {
        return false;
    }
    out->changes[out->count++] = static_cast<uint16_t>(pos);
    return true;
}

}  // namespace

// Skips an end-of-line code (eleven or more zero bits and a one) when one
// stands at the cursor; answers whether it did.
bool T4EolSkip(BitCursor& c) {
    // Fast path: the next one bit lies within the 17 or more bits of a peek.
    uint32_t window = (BitPeek24(c) << 8) << (7 - c.bit);
    // The shifts bring the cursor's bit to the top of the word, so counting leading zeros counts
    // the zeros ahead. An all-zero window has no one bit to find, and __builtin_clz is undefined
    // for 0; both that case and the last bytes of the data go to the slow path.
    if (window != 0 && c.end - c.p >= 3) {
        uint32_t zeros = static_cast<uint32_t>(__builtin_clz(window));
        if (zeros < kEolZeros) {
            return false;
        }
        // Eleven zeros and the one make a step of 12 bits; longer fill is skipped with them.
        BitAdvance(c, zeros + 1);
        return true;
    }
    // The scan runs on a copy, so the cursor stays where it was unless a full code is found.
    BitCursor probe = c;
    uint32_t zeros = 0;
    while (BitsLeft(probe)) {
        // On a byte boundary a zero byte is taken in one step, which keeps long fill quick.
        if (probe.bit == 7 && *probe.p == 0) {
            zeros += 8;
            ++probe.p;
            continue;
        }
        if (BitTake(probe) != 0) {
            if (zeros >= kEolZeros) {
                c = probe;
                return true;
            }
            return false;
        }
        ++zeros;
    }
    return false;
}

namespace {

// One run through a colour's table; the tables are fetched once per row.
inline int RunRead(const T4CodeTables& t, BitCursor& c, int color, int32_t* run) {
    const uint8_t* table = color == 0 ? t.white : t.black;
    const uint8_t* bits = color == 0 ? t.white_bits : t.black_bits;
    int32_t total = 0;
    for (;;) {
        if (!BitsLeft(c)) {
            return kT4AnswerInvalid;
        }
        uint8_t code = table[BitPeek13(c)];
        if (code >= kT4Eol) {
            // The end-of-line code is reported without being consumed.
            return code == kT4Eol ? kT4AnswerEol : kT4AnswerInvalid;
        }
        total += t.run_length[code];
        BitAdvance(c, bits[code]);
        // A terminating code ends the run, while a make-up code adds to it: a run of 200 is 192
        // from a make-up code and 8 from a terminating one.
        if (code < kT4MakeupFirst) {
            *run = total;
            return 0;
        }
        // Without this limit a long chain of make-up codes could overflow the total.
        if (total > kRunLimit) {
            return kT4AnswerInvalid;
        }
    }
}

}  // namespace

int T4RunRead(BitCursor& c, int color, int32_t* run) {
    return RunRead(T4Tables(), c, color, run);
}

// The closing entries are not added to count, which still tells the number of real changes. The
// caller must have kept three entries free.
void ChangeListClose(ChangeList* list, int32_t width) {
    for (uint32_t i = 0; i < 3; ++i) {
        list->changes[list->count + i] = static_cast<uint16_t>(width);
    }
}

// Colours alternate from white, and a row that begins black starts with a white run of 0. At width
// 8, runs of 0, 3 and 5 store the changes 0 and 3, then 8 three times. White pixels are not
// written, so the row must be white beforehand, and out->count must be set by the caller.
int T4Row1DDecode(uint8_t* row, int32_t width, BitCursor& c, ChangeList* out) {
    const T4CodeTables& t = T4Tables();
    int32_t pos = 0;
    int color = 0;
    bool first = true;
    while (pos < width || first) {
        int32_t run = 0;
        int answer = RunRead(t, c, color, &run);
        if (answer == kT4AnswerEol && first) {
            return kT4AnswerEol;
        }
        // The run is checked against the space left before any pixel is set, so RowBitsSet stays
        // inside the row.
        if (answer != 0 || run > width - pos) {
            return kT4AnswerInvalid;
        }
        first = false;
        if (color == 1) {
            RowBitsSet(row, pos, pos + run);
        }
        pos += run;
        // A change at the width itself is not stored here; the closing entries supply it.
        if (pos < width && !ChangeAdd(out, pos)) {
            return kT4AnswerInvalid;
        }
        color ^= 1;
    }
    if (out != nullptr) {
        ChangeListClose(out, width);
    }
    return 0;
}

// a0 is the position reached, n counts the colour changes passed, and its parity is the current
// colour. bi indexes ref with the same parity, so ref[bi] is a change to the opposite colour. At
// width 16 with ref 4, 10, 16, 16, 16, a shift of +1 and then two of 0 give changes at 5, 10 and
// 16, with pixels 5 to 9 black.
int T4Row2DDecode(uint8_t* row, int32_t width, BitCursor& c, const uint16_t* ref, ChangeList* out) {
    const T4CodeTables& t = T4Tables();
    // Starting left of pixel 0 lets a reference change at 0 count as lying to the right.
    int32_t a0 = -1;
    uint32_t bi = 0;
    uint32_t n = 0;
    out->count = 0;
    while (a0 < width) {
        if (!BitsLeft(c)) {
            return kT4AnswerInvalid;
        }
        uint8_t mode = t.mode[BitPeek7(c)];
        if (mode > kModeVR3) {
            bool at_start = a0 < 0 && out->count == 0;
            // Dropping the last of the 13 bits leaves twelve; the value 1 is eleven zeros and a
            // one, an end-of-line code. It ends the block only at the start of a row.
            return at_start && (BitPeek13(c) >> 1) == 1 ? kT4AnswerEndOfBlock : kT4AnswerInvalid;
        }
        BitAdvance(c, t.mode_bits[mode]);
        int32_t start = a0;  // b1 lies strictly right of a0
        int32_t from = std::max<int32_t>(a0, 0);
        int color = static_cast<int>(n & 1);
        // Even entries of ref turn black and odd ones turn white, so the index must follow the
        // colour.
        if ((bi & 1) != (n & 1)) {
            bi = bi > 0 ? bi - 1 : bi + 1;
        }
        // A change may be placed left of b1, so an earlier reference change of this colour can
        // still lie right of a0.
        while (bi >= 2 && static_cast<int32_t>(ref[bi - 2]) > start) {
            bi -= 2;
        }
        // Steps of two keep the parity. The search stops at a closing entry at the latest, and the
        // three of them keep ref[bi + 1] readable for either parity.
        while (static_cast<int32_t>(ref[bi]) <= start && static_cast<int32_t>(ref[bi]) < width) {
            bi += 2;
        }
        int32_t b1 = ref[bi];
        int32_t b2 = ref[bi + 1];
        if (mode == kModePass) {
            if (b2 > width) {
                return kT4AnswerInvalid;
            }
            if (color == 1) {
                RowBitsSet(row, from, b2);
            }
            // Pass mode moves on to b2 in the same colour, so n stays as it is and no change is
            // stored.
            a0 = b2;
            continue;
        }
        if (mode == kModeHorizontal) {
            int32_t run1 = 0;
            int32_t run2 = 0;
            if (RunRead(t, c, color, &run1) != 0 || RunRead(t, c, color ^ 1, &run2) != 0) {
                return kT4AnswerInvalid;
            }
            int32_t a1 = from + run1;
            int32_t a2 = a1 + run2;
            if (a2 > width) {
                return kT4AnswerInvalid;
            }
            // Just the black run of the pair is drawn: the first one if the current colour is
            // black, otherwise the second.
            RowBitsSet(row, color == 1 ? from : a1, color == 1 ? a1 : a2);
            if (!ChangeAdd(out, a1) || !ChangeAdd(out, a2)) {
                return kT4AnswerInvalid;
            }
            // Two changes bring the colour back to what it was.
            n += 2;
            a0 = a2;
            continue;
        }
        // The mode's distance from kModeV0 is the shift against b1: with b1 at 4, one above
        // kModeV0 gives 5.
        int32_t a1 = b1 + (static_cast<int32_t>(mode) - kModeV0);
        // A left shift must not go back over pixels already decoded, nor a right shift past the
        // row.
        if (a1 < from || a1 > width) {
            return kT4AnswerInvalid;
        }
        if (color == 1) {
            RowBitsSet(row, from, a1);
        }
        if (!ChangeAdd(out, a1)) {
            return kT4AnswerInvalid;
        }
        n += 1;
        a0 = a1;
    }
    if (a0 != width) {
        return kT4AnswerInvalid;
    }
    ChangeListClose(out, width);
    return 0;
}

}  // namespace qel
