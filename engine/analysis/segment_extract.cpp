// Boxes of the page image into glyphs; trimming; projections; ink masking.
#include "analysis/segment_extract.h"

#include <algorithm>
#include <cstring>

#include "foundation/column_counts.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"

namespace qel {

// Copies boxes of the page image into glyph records, narrows boxes and cell bitmaps to their ink,
// and clears ink around given boxes after saving it. Page pixels are reached row by row through
// SegRow; the image and the two save chains come from the shared stage, which must be set up
// first. Pixel boxes exclude their right and bottom, while projections and masking work on byte
// columns and rows that include both ends. A group is projected, cut into runs, and its pieces
// trimmed and extracted into a chain. Masking changes the page image itself, so what it clears
// goes into a save chain first.
SegRowsHold::SegRowsHold(int32_t top, int32_t bottom) {
    ImageRecord* image = SegStageGet().image;
    top_ = std::max<int32_t>(top, 0);
    bottom_ = std::min<int32_t>(bottom, int32_t{image->height} - 1);
    // A range wholly outside the image locks nothing: held_ stays false, the status stays kOk and
    // the destructor has nothing to undo.
    if (bottom_ < top_) {
        return;
    }
    ImageRect rect{0, static_cast<int16_t>(top_), static_cast<int16_t>(image->width),
                   static_cast<int16_t>(bottom_ + 1)};
    // The lock call gets a pointer to its rectangle, so the retry uses an untouched copy.
    ImageRect again = rect;
    Status st = ImageRectLock(image, &rect);
    // A discarded image gets one more try; whatever the second call answers stands.
    if (st == kMemDiscarded) {
        st = ImageRectLock(image, &again);
    }
    status_ = st;
    held_ = st == kOk;
}

SegRowsHold::~SegRowsHold() {
    // The rectangle is rebuilt from the clamped rows and the stage's current image, so the stage
    // must keep the same image for as long as the hold lives.
    if (held_) {
        ImageRecord* image = SegStageGet().image;
        ImageRect rect{0, static_cast<int16_t>(top_), static_cast<int16_t>(image->width),
                       static_cast<int16_t>(bottom_ + 1)};
        ImageRectUnlock(image, &rect);
    }
}

// Allocates the record, then its bitmap, then copies row by row. A failure on the way frees what
// was already made, so *out is either a complete glyph or null.
Status ComponentExtract(const SegBox& box, GlyphRecord** out) {
    *out = nullptr;
    int32_t h = box.bottom - box.top;
    // Empty boxes and a negative left edge get the same answer as oversized ones.
    if (box.right <= box.left || h <= 0 || box.left < 0) {
        return kSegTooLarge;
    }
    uint32_t n = BytesPerRow(box.left, box.right);
    if (n > kGlyphRowBytesMax || n * static_cast<uint32_t>(h) > kGlyphBitmapMax) {
        return kSegTooLarge;
    }
    Status st = kOk;
    auto* g = SegRecordNew<GlyphRecord>(&st);
    if (g == nullptr) {
        return st;
    }
    uint8_t* bits = SegBitmapAlloc(n * static_cast<uint32_t>(h), &st);
    if (bits == nullptr) {
        SegRecordFree(g, sizeof *g);
        return st;
    }
    int32_t c0 = box.left / 8;
    // The high bit is the leftmost pixel. For left 5 and right 18 the masks are 0x07 and 0xC0,
    // keeping pixels 5 to 7 of the first byte and 16 and 17 of the last.
    uint8_t lm = LeftEdgeMask(box.left);
    uint8_t rm = RightEdgeMask(box.right);
    for (int32_t y = box.top; y < box.bottom; ++y) {
        uint8_t* row = SegRow(y, &st);
        if (row == nullptr) {
            SegBitmapFree(bits, n * static_cast<uint32_t>(h));
            SegRecordFree(g, sizeof *g);
            return st;
        }
        uint8_t* dst = bits + static_cast<uint32_t>(y - box.top) * n;
        // Whole bytes are copied without shifting, so the glyph keeps the page's bit alignment:
        // its left edge sits at bit position left & 7 of the first byte, not at bit 0.
        std::memcpy(dst, row + c0, n);
        // With one byte per row both masks fall on the same byte: left 2 and right 5 give 0x3F &
        // 0xF8 = 0x38, pixels 2 to 4.
        dst[0] &= lm;
        dst[n - 1] &= rm;
    }
    g->rect = {static_cast<int16_t>(box.left), static_cast<int16_t>(box.top),
               static_cast<int16_t>(box.right), static_cast<int16_t>(box.bottom)};
    g->bitmap = bits;
    g->bytes_per_row = static_cast<uint8_t>(n);
    *out = g;
    return kOk;
}

namespace {

// True when the box's row y holds ink (edge masks applied); false also for a
// row that cannot be read.
bool BoxRowInked(const SegBox& box, int32_t y, bool* failed) {
    // The flag is set on a failed read but not cleared here, so callers start it at false and test
    // it whenever the answer is false.
    Status st = kOk;
    const uint8_t* row = SegRow(y, &st);
    if (row == nullptr) {
        *failed = true;
        return false;
    }
    int32_t c0 = box.left / 8;
    int32_t c1 = (box.right - 1) / 8;
    uint8_t acc = 0;
    for (int32_t c = c0; c <= c1; ++c) {
        uint8_t b = row[c];
        if (c == c0) {
            b &= LeftEdgeMask(box.left);
        }
        if (c == c1) {
            b &= RightEdgeMask(box.right);
        }
        acc |= b;
    }
    return acc != 0;
}

}  // namespace

// A row that cannot be read stops the trimming: the box stays as it was, or keeps its new top with
// the old bottom if the second scan fails.
void ComponentBoxTrim(SegBox* box) {
    bool failed = false;
    int32_t y = box->top;
    while (y < box->bottom && !BoxRowInked(*box, y, &failed)) {
        if (failed) {
            return;
        }
        ++y;
    }
    if (y >= box->bottom) {
        // A box without ink shrinks to its last row rather than to nothing, so rows 10 to 20
        // become 19 to 20 and the height stays 1.
        box->top = box->bottom - 1;
        return;
    }
    box->top = y;
    int32_t b = box->bottom - 1;
    // The top row is known to hold ink, so the scan can stop there without testing it.
    while (b > box->top && !BoxRowInked(*box, b, &failed)) {
        if (failed) {
            return;
        }
        --b;
    }
    box->bottom = b + 1;
}

// Counts the ink in each pixel column, takes the fullest column and widens from it until a column
// without ink on either side. With ink in columns 11 to 13 (at most 4 rows) and 17 to 24 (at most
// 9), the box becomes 17 to 25. Without memory or a readable row it answers true and leaves the
// box alone.
bool ComponentColumnSpan(SegBox* box, ScratchFrame* mark) {
    int32_t c0 = box->left / 8;
    int32_t c1 = (box->right - 1) / 8;
    int32_t bytes = c1 - c0 + 1;
    auto* counts = ScratchNew<uint8_t>(mark, static_cast<uint32_t>(bytes * 8));
    if (counts == nullptr) {
        return true;
    }
    for (int32_t y = box->top; y < box->bottom; ++y) {
        Status st = kOk;
        const uint8_t* row = SegRow(y, &st);
        if (row == nullptr) {
            return true;
        }
        ColumnCountsAddRow(counts, row + c0, static_cast<uint16_t>(bytes));
    }
    // The counts start at the first pixel of byte c0, which may lie left of the box; the loops
    // below stay within the box's own columns.
    int32_t base = c0 * 8;
    int32_t best = -1;
    int32_t best_count = 0;
    for (int32_t x = box->left; x < box->right; ++x) {
        // The strict comparison lets the leftmost column win a tie.
        if (counts[x - base] > best_count) {
            best_count = counts[x - base];
            best = x;
        }
    }
    if (best_count == 0) {
        return false;
    }
    int32_t l = best;
    while (l > box->left && counts[l - 1 - base] > 0) {
        --l;
    }
    int32_t r = best;
    while (r + 1 < box->right && counts[r + 1 - base] > 0) {
        ++r;
    }
    box->left = l;
    box->right = r + 1;
    return true;
}

// Columns are byte indices here, not pixels. The rows are ORed onto what proj already holds, so
// the caller clears it first, and also masks the edge bytes, which are taken whole.
Status PartColumnProjection(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            uint8_t* proj) {
    for (int32_t y = top; y <= bottom; ++y) {
        Status st = kOk;
        const uint8_t* row = SegRow(y, &st);
        if (row == nullptr) {
            return st;
        }
        for (int32_t c = left; c <= right; ++c) {
            proj[c - left] |= row[c];
        }
    }
    return kOk;
}

// Gives the same row layout as a glyph bitmap, for a caller that owns the buffer; it needs n bytes
// for each row of the cell. After a failed read the rows copied so far remain in it.
Status CellBitmapCopy(const SegBox& cell, uint8_t* buf) {
    uint32_t n = BytesPerRow(cell.left, cell.right);
    int32_t c0 = cell.left / 8;
    uint8_t lm = LeftEdgeMask(cell.left);
    uint8_t rm = RightEdgeMask(cell.right);
    for (int32_t y = cell.top; y < cell.bottom; ++y) {
        Status st = kOk;
        const uint8_t* row = SegRow(y, &st);
        if (row == nullptr) {
            return st;
        }
        uint8_t* dst = buf + static_cast<uint32_t>(y - cell.top) * n;
        std::memcpy(dst, row + c0, n);
        dst[0] &= lm;
        dst[n - 1] &= rm;
    }
    return kOk;
}

namespace {

bool RowInked(const uint8_t* rows, uint32_t n, int32_t y) {
    const uint8_t* r = rows + static_cast<uint32_t>(y) * n;
    for (uint32_t i = 0; i < n; ++i) {
        if (r[i] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Treats a lone inked row as a speck and looks for two inked rows together. With ink in rows 1, 4
// to 6 and 9 of ten, the result is top 4, bottom 7. A cell where nothing qualifies comes back with
// top equal to bottom.
void CellRowsTrim(const uint8_t* rows, uint32_t n, int32_t* top, int32_t* bottom) {
    int32_t t = *top;
    int32_t b = *bottom;
    if (b - t == 1) {
        if (!RowInked(rows, n, t)) {
            *top = b;
        }
        return;
    }
    // Down: the first group of two inked rows (a single inked last row counts).
    int32_t nt = b;
    for (int32_t y = t; y < b; ++y) {
        if (!RowInked(rows, n, y)) {
            continue;
        }
        // Testing for the last row first also keeps the look-ahead from reading beyond the cell.
        if (y + 1 == b || RowInked(rows, n, y + 1)) {
            nt = y;
            break;
        }
    }
    if (nt >= b) {
        *top = b;
        return;
    }
    // Up: the same from the bottom.
    int32_t nb = nt + 1;
    // Row nt holds ink and is accepted alone, so this scan cannot end without a bottom.
    for (int32_t y = b - 1; y >= nt; --y) {
        if (!RowInked(rows, n, y)) {
            continue;
        }
        if (y == nt || RowInked(rows, n, y - 1)) {
            nb = y + 1;
            break;
        }
    }
    *top = nt;
    *bottom = nb;
}

// Unlike CellRowsTrim, a single inked row is enough to stop either scan. An empty cell ends with
// top equal to the old bottom.
void CellRowsTrimNarrow(const uint8_t* rows, uint32_t n, int32_t* top, int32_t* bottom) {
    int32_t t = *top;
    int32_t b = *bottom;
    while (t < b && !RowInked(rows, n, t)) {
        ++t;
    }
    while (b > t && !RowInked(rows, n, b - 1)) {
        --b;
    }
    *top = t;
    *bottom = b;
}

// The answer may be a chain of glyphs linked by next, so callers must take the whole list.
Status ComponentGroupExtract(const SegBox& box, GlyphRecord** out) {
    *out = nullptr;
    int32_t h = box.bottom - box.top;
    int32_t w = box.right - box.left;
    // At height 100 a width of 201 is tried for splitting, while 200 is extracted whole.
    if (h > 80 && w > 2 * h) {
        ScratchFrame* mark = nullptr;
        if (ScratchMark(nullptr, &mark) != kOk) {
            return kSegNoMark;
        }
        ScratchMarkGuard guard(mark);
        int32_t c0 = box.left / 8;
        int32_t c1 = (box.right - 1) / 8;
        int32_t bytes = c1 - c0 + 1;
        auto* proj = ScratchNew<uint8_t>(mark, static_cast<uint32_t>(bytes));
        // A run takes two numbers, its start and end. Alternating pixels give at most four runs
        // per byte, hence eight entries per byte, with four to spare.
        auto* runs = ScratchNew<uint16_t>(mark, static_cast<uint32_t>(bytes * 8 + 4));
        if (proj == nullptr || runs == nullptr) {
            return kSegTooLarge;
        }
        Status st = PartColumnProjection(c0, box.top, c1, box.bottom - 1, proj);
        if (st != kOk) {
            return st;
        }
        // The projection took whole bytes, so ink just outside the box must be removed or it would
        // create or widen runs.
        proj[0] &= LeftEdgeMask(box.left);
        proj[bytes - 1] &= RightEdgeMask(box.right);
        uint16_t n = RowToRuns(runs, proj, 0, static_cast<int16_t>(bytes));
        // With a single run there is no gap to cut at, and the box is extracted whole below.
        if (n > 1) {
            GlyphRecord* head = nullptr;
            GlyphRecord** tail = &head;
            for (uint16_t i = 0; i < n; ++i) {
                // Run positions count from the first pixel of byte c0. With box.left 20, c0 is 2
                // and a run from 4 to 30 becomes pixels 20 to 46.
                SegBox sub{c0 * 8 + runs[2 * i], box.top, c0 * 8 + runs[2 * i + 1], box.bottom};
                if (sub.bottom - sub.top < 2) {
                    continue;
                }
                ComponentBoxTrim(&sub);
                GlyphRecord* g = nullptr;
                st = ComponentExtract(sub, &g);
                if (st != kOk) {
                    // A result that SegLineResult accepts costs just this piece; other codes free
                    // the pieces already chained and end the call.
                    if (SegLineResult(st)) {
                        continue;
                    }
                    for (GlyphRecord* d = head; d != nullptr;) {
                        GlyphRecord* next = d->next;
                        GlyphFree(d);
                        d = next;
                    }
                    return st;
                }
                *tail = g;
                tail = &g->next;
            }
            *out = head;
            return head != nullptr ? kOk : kSegNothingLeft;
        }
    }
    return ComponentExtract(box, out);
}

// --- masking ------------------------------------------------------------------

namespace {

// Saves and zeroes byte column `column` of rows [from, to] into the chain.
// False when the chain could not grow or a row could not be read (the end
// mark stands; what was saved stays saved).
bool ColumnSaveErase(SaveBlock** current, int32_t column, int32_t from, int32_t to) {
    // Slices bound the stack buffer: rows 0 to 1199 become three records, 0 to 511, 512 to 1023
    // and 1024 to 1199.
    constexpr int32_t kSlice = 512;
    uint8_t buf[kSlice];
    for (int32_t y0 = from; y0 <= to; y0 += kSlice) {
        int32_t y1 = std::min(to, y0 + kSlice - 1);
        for (int32_t y = y0; y <= y1; ++y) {
            Status st = kOk;
            const uint8_t* row = SegRow(y, &st);
            if (row == nullptr) {
                return false;
            }
            buf[y - y0] = row[column];
        }
        // The slice is saved before its first byte is cleared, so a failed write leaves its ink on
        // the page.
        if (!SaveRecordWrite(current, static_cast<uint16_t>(column), static_cast<uint16_t>(y0),
                             static_cast<uint16_t>(y1 - y0 + 1), buf)) {
            return false;
        }
        for (int32_t y = y0; y <= y1; ++y) {
            Status st = kOk;
            uint8_t* row = SegRow(y, &st);
            if (row != nullptr) {
                row[column] = 0;
            }
        }
    }
    return true;
}

// First row from `from` stepping by `step` up to `limit` (inclusive) whose
// byte in the column is not 0; -1 for none (or a row that cannot be read).
int32_t FirstInkRow(int32_t column, int32_t from, int32_t limit, int32_t step) {
    for (int32_t y = from; step < 0 ? y >= limit : y <= limit; y += step) {
        Status st = kOk;
        const uint8_t* row = SegRow(y, &st);
        if (row == nullptr) {
            return -1;
        }
        if (row[column] != 0) {
            return y;
        }
    }
    return -1;
}

SaveBlock* ChainTail(SaveBlock* b) {
    while (b != nullptr && b->next != nullptr) {
        b = b->next;
    }
    return b;
}

// The column walk shared by both maskings. Boxes are in byte columns and
// rows, inclusive; `below_to_ink` starts a lower record at its first ink row.
template <typename Box>
void MaskColumns(SaveBlock* first, int32_t top, int32_t bottom, const Box* boxes, int32_t count,
                 int32_t width) {
    if (first == nullptr || count == 0) {
        return;
    }
    SaveBlock* current = ChainTail(first);
    // The last byte column dealt with. It only moves right, which is why the boxes must be ordered
    // by left edge.
    int32_t last = boxes[0].left - 1;
    for (int32_t i = 0; i < count; ++i) {
        // The step is in the body: col advances every round, j only once col has caught up. After
        // a box on columns 3 to 4, one on 7 to 8 starts with j at 7 while columns 5 and 6 are
        // handled as a gap.
        for (int32_t j = std::max<int32_t>(boxes[i].left, last + 1); j <= boxes[i].right;) {
            int32_t col = last + 1;
            int32_t above = 0;
            int32_t below = 0;
            if (j == col) {
                above = 32767;
                below = -32768;
                // The spared rows run from the highest top to the lowest bottom of the boxes on
                // this column. Boxes on rows 10 to 20 and 25 to 30 give above 9 and below 31, so
                // rows 21 to 24 stay too.
                for (int32_t k = 0; k < count; ++k) {
                    if (boxes[k].left <= col && col <= boxes[k].right) {
                        above = std::min<int32_t>(above, boxes[k].top - 1);
                        below = std::max<int32_t>(below, boxes[k].bottom + 1);
                    }
                }
            } else {
                // No box covers a gap column, so its two halves meet and the full height is
                // cleared: rows 10 to 20 split into 10 to 15 and 16 to 20.
                above = (top + bottom) / 2;
                below = above + 1;
            }
            if (col >= 0 && col < width) {
                // Searching outwards from the spared rows finds the nearest ink, so blank rows
                // next to them are not saved; -1 means this side has nothing to clear.
                int32_t r = FirstInkRow(col, std::min(above, bottom), top, -1);
                if (r >= 0 && !ColumnSaveErase(&current, col, top, r)) {
                    return;
                }
                r = FirstInkRow(col, std::max(below, top), bottom, 1);
                if (r >= 0 && !ColumnSaveErase(&current, col, r, bottom)) {
                    return;
                }
            }
            last = col;
            if (col == j) {
                ++j;
            }
        }
    }
}

struct ByteBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

}  // namespace

void NeighbourInkMask(const LayoutNode* part) {
    SegStage& s = SegStageGet();
    constexpr int32_t kMaxBlobs = 512;
    ByteBox boxes[kMaxBlobs];
    int32_t n = 0;
    for (const Blob* b = WordFirstBlob(part); b != nullptr && n < kMaxBlobs; b = b->next) {
        boxes[n++] = {b->left, b->top, b->right, b->bottom};
    }
    // MaskColumns needs left-edge order, so the blobs are copied to an array and sorted there,
    // leaving their chain as it is.
    std::sort(boxes, boxes + n, [](const ByteBox& a, const ByteBox& b) { return a.left < b.left; });
    MaskColumns(s.save[0], part->top, part->bottom, boxes, n, s.image->bytes_per_row);
}

void GroupNeighbourInkMask(const SegBox& group, SegMember* members, int32_t count) {
    SegStage& s = SegStageGet();
    // The members become byte columns and inclusive rows in place; they come
    // ordered by left edge, as the column walk needs them.
    for (int32_t i = 0; i < count; ++i) {
        // A member with left 20, right 33 and bottom 40 becomes columns 2 to 4 with last row 39.
        // The array no longer holds pixels afterwards, so it must not be passed in a second time.
        members[i] = {members[i].left / 8, members[i].top, (members[i].right - 1) / 8,
                      members[i].bottom - 1};
    }
    MaskColumns(s.save[1], group.top, group.bottom - 1, members, count, s.image->bytes_per_row);
}

}  // namespace qel
