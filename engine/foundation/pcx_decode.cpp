// PCX rows: a byte of 0xC0 or more carries a count in its low six bits and is
// followed by the byte to repeat; any other byte is one data byte. A run may
// not cross the row's end.
#include "foundation/pcx_decode.h"

#include "foundation/strip_walk.h"

namespace qel {
namespace {

constexpr uint8_t kRunFlag = 0xC0;
constexpr uint8_t kRunCount = 0x3F;

Status PcxRowDecode(uint8_t* row, const StripState* s, const uint8_t** data) {
    const uint8_t* p = *data;
    const uint8_t* end = s->data_end;
    uint32_t line = s->pcx_line_bytes;
    uint32_t keep = (s->width + 7u) / 8;
    uint8_t flip = s->invert ? 0xFF : 0x00;
    uint32_t k = 0;
    while (k < line) {
        if (p >= end) {
            return kImageBadFile;
        }
        uint8_t b = *p++;
        uint32_t n = 1;
        if (b >= kRunFlag) {
            n = b & kRunCount;
            if (p >= end) {
                return kImageBadFile;
            }
            b = *p++;
            if (n > line - k) {
                return kImageBadFile;
            }
        }
        for (uint32_t j = 0; j < n; ++j, ++k) {
            if (k < keep) {
                row[k] = static_cast<uint8_t>(b ^ flip);
            }
        }
    }
    RowTailMask(row, s->width);
    *data = p;
    return kOk;
}

}  // namespace

Status PcxStripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        Status st = StripRowBegin(s);
        if (st == kImageLastBand) {
            return kOk;
        }
        if (st != kOk) {
            return st;
        }
        if (s->read_pos >= s->data_end) {
            return kOk;  // the page's data ended: the rows left stay as they are
        }
        const uint8_t* p = s->read_pos;
        st = PcxRowDecode(rows, s, &p);
        if (st != kOk) {
            return st;
        }
        s->read_pos = const_cast<uint8_t*>(p);
        s->rows_done++;
    }
    return kOk;
}

}  // namespace qel
