// BMP rows. The row to read next is the strip's rows-done count; every read is
// checked against the file, and a failed read is reported.
#include "foundation/bmp_decode.h"

#include "foundation/image_file_io.h"
#include "foundation/strip_walk.h"

namespace qel {

Status BmpStripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    uint32_t bytes = (s->width + 7u) / 8;
    if (s->rows_done == kStripNone) {
        s->rows_done = 0;
        s->strip_index = 0;
    }
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        uint32_t row = s->rows_done;
        if (row >= s->height) {
            return kImageLastBand;
        }
        uint32_t stored = s->bmp_top_down ? row : s->height - 1 - row;
        uint32_t offset = s->bmp_data_offset + stored * s->bmp_row_bytes;
        Status st = ImageFileReadAt(s->slot, s->file_size, offset, rows, bytes);
        if (st != kOk) {
            return st;
        }
        if (s->invert) {
            RowInvert(rows, s->width);
        } else {
            RowTailMask(rows, s->width);
        }
        s->rows_done++;
    }
    return kOk;
}

}  // namespace qel
