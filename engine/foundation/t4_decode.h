// Row decoders of ITU-T T.4: one-dimensional modified Huffman rows (TIFF
// compression 2), Group 3 rows with end-of-line codes, one- or two-dimensional
// (compression 3), and the two-dimensional row shared with Group 4.
#pragma once

#include <cstdint>

#include "foundation/bit_cursor.h"
#include "foundation/image_file.h"

namespace qel {

// Row decoder answers beside 0.
constexpr int kT4AnswerEol = 11;         // end-of-line code met while reading a run
constexpr int kT4AnswerEndOfPage = 12;   // end of page in Group 3 data
constexpr int kT4AnswerEndOfBlock = 13;  // end-of-line at the start of a two-dimensional row
constexpr int kT4AnswerInvalid = 14;     // no valid code, or a row that does not fit

// Where a decoded row's changing elements go (null when not wanted): the
// positions where the colour changes, first a white-to-black one.
struct ChangeList {
    uint16_t* changes;
    uint32_t capacity;  // entries, including three closing entries
    uint32_t count;
};

// One run of a colour (0 white, 1 black): make-up codes summed up to a
// terminating code. Answers 0, kT4AnswerEol or kT4AnswerInvalid.
int T4RunRead(BitCursor& c, int color, int32_t* run);

// A row of runs from pixel 0 to width; kT4AnswerEol when the first white code
// is an end-of-line code, kT4AnswerInvalid for anything that does not fit.
int T4Row1DDecode(uint8_t* row, int32_t width, BitCursor& c, ChangeList* out);

// A two-dimensional row against a reference line that ends with three entries
// equal to width. Answers 0, kT4AnswerEndOfBlock or kT4AnswerInvalid.
int T4Row2DDecode(uint8_t* row, int32_t width, BitCursor& c, const uint16_t* ref, ChangeList* out);

// Skips an end-of-line code (eleven or more zero bits and a one) when one
// stands at the cursor; answers whether it did.
bool T4EolSkip(BitCursor& c);

// Closes a change list with three entries equal to width.
void ChangeListClose(ChangeList* list, int32_t width);

// Strip decoders over the StripState (compressions 2, 3 and 3 two-dimensional).
Status MhStripDecode(uint8_t* rows, uint16_t count, StripState* s);
Status G3StripDecode(uint8_t* rows, uint16_t count, StripState* s);
Status G3Strip2DDecode(uint8_t* rows, uint16_t count, StripState* s);

}  // namespace qel
