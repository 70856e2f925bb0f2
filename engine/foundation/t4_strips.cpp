// Strip decoders of TIFF compressions 2 (modified Huffman rows, byte aligned)
// and 3 (Group 3: optional end-of-line codes; two-dimensional rows tagged by
// the bit after each end-of-line code).
#include <cstring>
#include <utility>

#include "foundation/strip_walk.h"
#include "foundation/t4_decode.h"

namespace qel {
namespace {

// One Group 3 one-dimensional row: an optional end-of-line code (fill zeros
// may stand before it), then runs; an end-of-line code where the first white
// code should be is the end of the page.
int G3RowDecode(uint8_t* row, int32_t width, BitCursor& c) {
    T4EolSkip(c);
    int answer = T4Row1DDecode(row, width, c, nullptr);
    return answer == kT4AnswerEol ? kT4AnswerEndOfPage : answer;
}

// Ends a Group 3 strip call: an end of page stops this page's rows for good.
Status G3Answer(int answer, StripState* s) {
    if (answer == kT4AnswerEndOfPage) {
        s->page_ended = 1;
        return kOk;
    }
    return kImageBadFile;
}

}  // namespace

Status MhStripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        Status st = StripRowBegin(s);
        if (st != kOk) {
            return st;
        }
        BitCursor c = StripCursor(s);
        int answer = T4Row1DDecode(rows, s->width, c, nullptr);
        if (answer != 0) {
            return kImageBadFile;
        }
        BitAlign(c);
        StripCursorStore(s, c);
        RowFinish(rows, s);
        s->rows_done++;
    }
    return kOk;
}

Status G3StripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        Status st = StripRowBegin(s);
        if (st != kOk) {
            return st;
        }
        BitCursor c = StripCursor(s);
        int answer = G3RowDecode(rows, s->width, c);
        StripCursorStore(s, c);
        if (answer != 0) {
            return G3Answer(answer, s);
        }
        RowFinish(rows, s);
        s->rows_done++;
    }
    return kOk;
}

Status G3Strip2DDecode(uint8_t* rows, uint16_t count, StripState* s) {
    if (s->ref_line == nullptr || s->coding_line == nullptr) {
        return kImageBadFile;
    }
    for (uint16_t i = 0; i < count; ++i, rows += s->bytes_per_row) {
        Status st = StripRowBegin(s);
        if (st != kOk) {
            return st;
        }
        BitCursor c = StripCursor(s);
        if (!T4EolSkip(c)) {
            StripCursorStore(s, c);
            return kImageBadFile;
        }
        ChangeList out = {s->coding_line, s->change_capacity, 0};
        int answer = 0;
        if (BitTake(c) == 1) {
            answer = T4Row1DDecode(rows, s->width, c, &out);
            answer = answer == kT4AnswerEol ? kT4AnswerEndOfPage : answer;
        } else {
            answer = T4Row2DDecode(rows, s->width, c, s->ref_line, &out);
            answer = answer == kT4AnswerEndOfBlock ? kT4AnswerEndOfPage : answer;
        }
        StripCursorStore(s, c);
        if (answer != 0) {
            return G3Answer(answer, s);
        }
        std::swap(s->ref_line, s->coding_line);
        s->ref_count = static_cast<uint16_t>(out.count);
        RowFinish(rows, s);
        s->rows_done++;
    }
    return kOk;
}

}  // namespace qel
