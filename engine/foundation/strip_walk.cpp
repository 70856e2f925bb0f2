// Strip walk, buffer refill and uncompressed rows.
#include "foundation/strip_walk.h"

#include <algorithm>
#include <cstring>

#include "foundation/t4_tables.h"

namespace qel {
namespace {

// Starts the strip at strip_index with an empty buffer, so the next Refill reads from the strip's
// first byte. An index past the last strip, or absent strip tables, counts as the end of the page.
Status StripLoad(StripState* s) {
    if (s->strip_index >= s->strip_count || s->strip_offsets == nullptr ||
        s->strip_byte_counts == nullptr) {
        return kImageLastBand;
    }
    Status st = FileSeek(s->slot, s->strip_offsets[s->strip_index], kFileSeekStart);
    if (st != kOk) {
        return st;
    }
    s->rows_done = 0;
    s->bytes_left = s->strip_byte_counts[s->strip_index];
    s->read_pos = s->buffer;
    s->data_end = s->buffer;
    s->bit = 7;
    // The first row of a strip must not be coded against the last row of the strip before it.
    StripRefLineReset(s);
    return kOk;
}

// Tops up the buffer once less than one worst-case row is unread and the strip has more. With a
// 4096-byte buffer, 200 unread bytes and plenty left in the strip, the 200 move to the front and
// 3896 are read behind them.
Status Refill(StripState* s) {
    uint32_t buffered = static_cast<uint32_t>(s->data_end - s->read_pos);
    if (buffered >= s->worst_row_bytes || s->bytes_left == 0) {
        return kOk;
    }
    std::memmove(s->buffer, s->read_pos, buffered);
    s->read_pos = s->buffer;
    s->data_end = s->buffer + buffered;
    uint32_t room = s->buffer_size > buffered ? s->buffer_size - buffered : 0;
    uint32_t n = std::min(room, s->bytes_left);
    if (n == 0) {
        return kOk;
    }
    Status st = FileRead(s->slot, s->data_end, static_cast<uint16_t>(n));
    if (st != kOk) {
        return st;
    }
    // Only the new bytes are reversed, because the ones moved to the front were reversed when they
    // were read. This must come before data_end moves on.
    if (s->fill_reversed) {
        const uint8_t* rev = T4Tables().reverse;
        for (uint32_t i = 0; i < n; ++i) {
            s->data_end[i] = rev[s->data_end[i]];
        }
    }
    s->data_end += n;
    s->bytes_left -= n;
    return kOk;
}

}  // namespace

void StripRefLineReset(StripState* s) {
    if (s->ref_line == nullptr) {
        return;
    }
    s->ref_count = 0;
    // With no changes stored, the three entries at the width stand for the end of the line, which
    // T4Row2DDecode needs to stop its search.
    for (int i = 0; i < 3; ++i) {
        s->ref_line[i] = s->width;
    }
}

Status StripRowBegin(StripState* s) {
    if (s->buffer == nullptr) {
        return kImageNoPage;
    }
    // The decoders raise rows_done after each finished row. kStripNone marks that no strip has
    // been started, and the index then goes to 0 instead of up by one.
    bool done = s->rows_done == kStripNone || s->rows_done >= s->rows_per_strip;
    if (done) {
        s->strip_index =
            s->strip_index == kStripNone ? 0 : static_cast<uint16_t>(s->strip_index + 1);
    }
    if (done || s->rows_done == 0) {
        Status st = StripLoad(s);
        if (st != kOk) {
            return st;
        }
    }
    return Refill(s);
}

void RowTailMask(uint8_t* row, uint16_t width) {
    // For width 13 the mask is 0xF8, keeping five bits of row[1]. A multiple of 8 has no spare
    // bits, and row[width >> 3] would lie past the data.
    if ((width & 7) != 0) {
        row[width >> 3] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
    }
}

void RowInvert(uint8_t* row, uint16_t width) {
    uint32_t bytes = (width + 7u) / 8;
    for (uint32_t i = 0; i < bytes; ++i) {
        row[i] = static_cast<uint8_t>(~row[i]);
    }
    // Inverting turns the clear bits past the width into ones, so they are cleared again.
    RowTailMask(row, width);
}

void RowFinish(uint8_t* row, const StripState* s) {
    if (s->photometric != 0) {
        RowInvert(row, s->width);
    } else {
        RowTailMask(row, s->width);
    }
}

Status RawStripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    uint32_t bytes = (s->width + 7u) / 8;
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        Status st = StripRowBegin(s);
        if (st != kOk) {
            return st;
        }
        // A strip too short for the row ends the call before anything is copied; rows decoded
        // earlier in the call stay in place.
        if (static_cast<uint32_t>(s->data_end - s->read_pos) < bytes) {
            return kImageLastBand;
        }
        std::memcpy(rows, s->read_pos, bytes);
        RowFinish(rows, s);
        s->read_pos += bytes;
        s->rows_done++;
    }
    return kOk;
}

}  // namespace qel
