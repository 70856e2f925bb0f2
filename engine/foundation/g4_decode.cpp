// Group 4 strips. The decode stops after the rows asked for, so an end-of-block
// code after a strip's last row is never read; one met at the start of a row
// ends the page.
#include "foundation/g4_decode.h"

#include <utility>

#include "foundation/strip_walk.h"
#include "foundation/t4_decode.h"

namespace qel {

Status G4StripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    if (s->ref_line == nullptr || s->coding_line == nullptr) {
        return kImageBadFile;
    }
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        Status st = StripRowBegin(s);
        if (st != kOk) {
            return st;
        }
        BitCursor c = StripCursor(s);
        ChangeList out = {s->coding_line, s->change_capacity, 0};
        int answer = T4Row2DDecode(rows, s->width, c, s->ref_line, &out);
        StripCursorStore(s, c);
        if (answer == kT4AnswerEndOfBlock) {
            s->page_ended = 1;
            return kOk;
        }
        if (answer != 0) {
            return kImageBadFile;
        }
        std::swap(s->ref_line, s->coding_line);
        s->ref_count = static_cast<uint16_t>(out.count);
        RowFinish(rows, s);
        s->rows_done++;
    }
    return kOk;
}

}  // namespace qel
