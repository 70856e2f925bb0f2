// PackBits: a count byte n of 0..127 copies the next n + 1 bytes, -127..-1
// repeats the next byte 1 - n times, -128 does nothing.
#include "foundation/packbits.h"

#include <cstring>

#include "foundation/strip_walk.h"

namespace qel {

// Decodes PackBits data row by row into an image strip. PackBitsStripDecode gives the row decoder
// a copy of the read position and stores it back only after the row succeeds, so on bad data
// read_pos stays at the failing row's start. The row itself may be partly written by then.
Status PackBitsRowDecode(uint8_t* row, uint32_t row_bytes, const uint8_t** data,
                         const uint8_t* end) {
    const uint8_t* p = *data;
    uint32_t k = 0;
    while (k < row_bytes) {
        if (p >= end) {
            return kImageBadFile;
        }
        int32_t n = static_cast<int8_t>(*p++);
        if (n >= 0) {
            uint32_t len = static_cast<uint32_t>(n) + 1;
            // Comparing with the space left avoids a sum that could wrap. A count byte of 127
            // needs 128 bytes both in the row and in the data.
            if (len > row_bytes - k || len > static_cast<uint32_t>(end - p)) {
                return kImageBadFile;
            }
            std::memcpy(row + k, p, len);
            p += len;
            k += len;
        } else if (n != -128) {
            // n = -1 gives 2 copies, n = -127 gives 128.
            uint32_t len = static_cast<uint32_t>(1 - n);
            if (len > row_bytes - k || p >= end) {
                return kImageBadFile;
            }
            std::memset(row + k, *p++, len);
            k += len;
        }
    }
    *data = p;
    return kOk;
}

Status PackBitsStripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    // A width of 17 gives 3 bytes; rows still advances by bytes_per_row, which may differ.
    uint32_t row_bytes = (s->width + 7u) / 8;
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        Status st = StripRowBegin(s);
        if (st != kOk) {
            return st;
        }
        const uint8_t* p = s->read_pos;
        st = PackBitsRowDecode(rows, row_bytes, &p, s->data_end);
        if (st != kOk) {
            return st;
        }
        RowFinish(rows, s);
        s->read_pos = const_cast<uint8_t*>(p);
        s->rows_done++;
    }
    return kOk;
}

}  // namespace qel
