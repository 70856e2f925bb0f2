// The walk over a page's strips shared by the TIFF and PCX decoders: before
// each row, move to the next strip when the current one is done, and refill the
// read buffer so that one worst-case coded row is buffered. Also the
// uncompressed-row decoder and the helpers every decoder uses.
#pragma once

#include <cstdint>

#include "foundation/bit_cursor.h"
#include "foundation/image_file.h"

namespace qel {

// Prepares the next row; kImageLastBand when the page's strips have ended.
Status StripRowBegin(StripState* s);

// The reference line of two-dimensional coding set to an all-white line.
void StripRefLineReset(StripState* s);

inline BitCursor StripCursor(const StripState* s) {
    return {s->read_pos, s->data_end, s->bit};
}
inline void StripCursorStore(StripState* s, const BitCursor& c) {
    s->read_pos = const_cast<uint8_t*>(c.p);
    s->bit = static_cast<uint16_t>(c.bit);
}

// Clears the bits of a row's last data byte that lie past the width.
void RowTailMask(uint8_t* row, uint16_t width);
// Inverts the data bytes of a row (not the padding past the width).
void RowInvert(uint8_t* row, uint16_t width);

// Inverts a decoded TIFF row unless its photometric interpretation is
// white-is-zero, and clears the bits past the width.
void RowFinish(uint8_t* row, const StripState* s);

// Compression 1: each row copies (width + 7) / 8 bytes.
Status RawStripDecode(uint8_t* rows, uint16_t count, StripState* s);

}  // namespace qel
