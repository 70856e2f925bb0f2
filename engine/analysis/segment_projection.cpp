// The projection path of line segmentation and the record services around it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "analysis/segment_extract.h"
#include "analysis/segment_label.h"
#include "analysis/segment_lines.h"
#include "foundation/image.h"

namespace qel {
namespace {

struct Cut {
    int32_t start;
    int32_t end;
};

// Joins the cuts of a draft-quality part (cuts rewritten in place; answers
// the new count) and sets the split flag.
int32_t DraftCutsMerge(Cut* cuts, int32_t n, int32_t h) {
    SegStage& s = SegStageGet();
    int32_t limit = std::min<int32_t>(4 * s.cut_gap_estimate, 7);
    int32_t sum = 0;
    int32_t cnt = 0;
    for (int32_t i = 2; i < n; ++i) {
        int32_t gap = cuts[i].start - cuts[i - 1].end;
        if (gap < limit) {
            sum += gap;
            ++cnt;
        }
    }
    int32_t gap_est = cnt > 6 ? sum / cnt : 2;
    s.cut_gap_estimate = static_cast<int16_t>(gap_est);
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (m > 0) {
            Cut& b = cuts[m - 1];
            const Cut& c = cuts[i];
            if (c.start - b.end <= gap_est &&
                (c.end - c.start <= h / 3 || b.end - b.start <= h / 3) &&
                c.end - b.start <= 7 * h / 5) {
                b.end = c.end;
                continue;
            }
        }
        cuts[m++] = cuts[i];
    }
    n = m;
    int32_t total = 0;
    int32_t widest = 0;
    int32_t before = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t w = cuts[i].end - cuts[i].start;
        total += w;
        if (w > widest) {
            before = widest;
            widest = w;
        }
    }
    s.cut_gap_estimate = static_cast<int16_t>(gap_est + 1);
    gap_est += 1;
    int32_t mean = n > 0 ? total / n : 0;
    if ((s.split_flag == 1 && mean > h) || 2 * mean > 3 * h || widest + before > 5 * mean) {
        s.split_flag = 1;
        return n;
    }
    s.split_flag = 0;
    if (n >= 6) {
        int32_t mm = total / (n - 3);
        int32_t wlimit = widest > 2 * mm ? 4 * mm : gap_est + widest;
        int32_t k = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (k > 0) {
                Cut& b = cuts[k - 1];
                const Cut& c = cuts[i];
                int32_t cw = c.end - c.start;
                int32_t bw = b.end - b.start;
                if (c.start - b.end <= gap_est &&
                    ((cw > mm && bw <= mm && c.end - b.start <= wlimit) ||
                     (cw <= mm && c.end - b.start <= wlimit))) {
                    b.end = c.end;
                    continue;
                }
            }
            cuts[k++] = cuts[i];
        }
        n = k;
    }
    return n;
}

}  // namespace

Status LinePartProjectionCut(const LayoutNode* part, uint16_t mode, GlyphRecord** out) {
    *out = nullptr;
    SegStage& s = SegStageGet();
    ScratchFrame* mark = nullptr;
    Status st = ScratchMark(nullptr, &mark);
    if (st != kOk) {
        return st;
    }
    ScratchMarkGuard guard(mark);
    int32_t left = std::max<int32_t>(part->left, 0);
    int32_t right = std::min<int32_t>(part->right, int32_t{s.image->bytes_per_row} - 1);
    int32_t top = std::max<int32_t>(part->top, 0);
    int32_t bottom = std::min<int32_t>(part->bottom, int32_t{s.image->height} - 1);
    if (right < left || bottom < top) {
        return kSegNothingLeft;
    }
    int32_t cols = right - left + 1;
    auto* proj = ScratchNew<uint8_t>(mark, static_cast<uint32_t>(cols));
    auto* runs = ScratchNew<uint16_t>(mark, static_cast<uint32_t>(cols * 8 + 4));
    if (proj == nullptr || runs == nullptr) {
        return kSegTooLarge;
    }
    SegRowsHold hold(top, bottom);
    if (hold.status() != kOk) {
        return hold.status();
    }
    NeighbourInkMask(part);
    st = PartColumnProjection(left, top, right, bottom, proj);
    if (st != kOk) {
        MaskedInkRestore(s.save[0]);
        return st;
    }
    int32_t n = RowToRuns(runs, proj, 0, static_cast<int16_t>(cols));
    auto* cuts = ScratchNew<Cut>(mark, static_cast<uint32_t>(n + 1));
    if (cuts == nullptr) {
        MaskedInkRestore(s.save[0]);
        return kSegTooLarge;
    }
    for (int32_t i = 0; i < n; ++i) {
        cuts[i] = {left * 8 + runs[2 * i], left * 8 + runs[2 * i + 1]};
    }
    int32_t h = bottom - top + 1;
    if (mode == 1 && n > 0) {
        n = DraftCutsMerge(cuts, n, h);
    }
    uint32_t buf_size = 4096;
    void* bufp = nullptr;
    if (ScratchAlloc(mark, static_cast<uint16_t>(buf_size), &bufp) != kOk) {
        MaskedInkRestore(s.save[0]);
        return kScratchNoRoom;
    }
    auto* buf = static_cast<uint8_t*>(bufp);
    GlyphRecord* head = nullptr;
    GlyphRecord** tail = &head;
    for (int32_t i = 0; i < n; ++i) {
        SegBox cell{cuts[i].start, top, cuts[i].end, bottom + 1};
        uint32_t bpr = BytesPerRow(cell.left, cell.right);
        if (h < 2 || bpr > kGlyphRowBytesMax || bpr * static_cast<uint32_t>(h) > kGlyphBitmapMax) {
            continue;
        }
        uint32_t need = bpr * static_cast<uint32_t>(h);
        if (need > buf_size) {
            void* bigger = nullptr;
            if (ScratchAlloc(mark, static_cast<uint16_t>(need), &bigger) != kOk) {
                continue;
            }
            buf = static_cast<uint8_t*>(bigger);
            buf_size = need;
        }
        std::memset(buf, 0, need);
        st = CellBitmapCopy(cell, buf);
        if (st != kOk) {
            MaskedInkRestore(s.save[0]);
            GlyphsFree(head);
            return st;
        }
        int32_t tt = 0;
        int32_t tb = h;
        if (cell.right - cell.left < 7) {
            CellRowsTrimNarrow(buf, bpr, &tt, &tb);
        } else {
            CellRowsTrim(buf, bpr, &tt, &tb);
        }
        if (tb - tt < 2) {
            continue;
        }
        auto* g = SegRecordNew<GlyphRecord>(&st);
        uint8_t* bits = g != nullptr ? SegBitmapAlloc(bpr * static_cast<uint32_t>(tb - tt), &st)
                                     : nullptr;
        if (bits == nullptr) {
            SegRecordFree(g, sizeof(GlyphRecord));
            MaskedInkRestore(s.save[0]);
            GlyphsFree(head);
            return st;
        }
        std::memcpy(bits, buf + static_cast<uint32_t>(tt) * bpr, bpr * static_cast<uint32_t>(tb - tt));
        g->rect = {static_cast<int16_t>(cell.left), static_cast<int16_t>(top + tt),
                   static_cast<int16_t>(cell.right), static_cast<int16_t>(top + tb)};
        g->bitmap = bits;
        g->bytes_per_row = static_cast<uint8_t>(bpr);
        *tail = g;
        tail = &g->next;
    }
    MaskedInkRestore(s.save[0]);
    *out = head;
    return head != nullptr ? kOk : kSegNothingLeft;
}

Status LineSegmentProjection(const LayoutNode* line, uint16_t mode, WordRecord** out) {
    *out = nullptr;
    SegStage& s = SegStageGet();
    Status st = SegLineRowsLock(line->top, line->bottom);
    if (st != kOk) {
        return st;
    }
    GlyphRecord* head = nullptr;
    GlyphRecord** tail = &head;
    int32_t parts = 0;
    int32_t flagged = 0;
    for (const LayoutNode* part = LineFirstWord(line); part != nullptr; part = part->next) {
        GlyphRecord* glyphs = nullptr;
        st = LinePartProjectionCut(part, mode, &glyphs);
        if (st != kOk) {
            if (SegLineResult(st)) {
                continue;
            }
            SegLineRowsUnlock();
            GlyphsFree(head);
            return st;
        }
        if ((part->flags & kPartAfterStroke) != 0) {
            glyphs->flags |= kGlyphColumnMark;
        }
        for (GlyphRecord* g = glyphs; g != nullptr; g = g->next) {
            if ((part->flags & kPartUnderlined) != 0) {
                g->flags |= kGlyphUnderline;
            }
            if ((part->flags & kPartCallerMarked) != 0) {
                g->flags |= kGlyphCallerMark;
            }
            *tail = g;
            tail = &g->next;
        }
        if (mode == 1) {
            ++parts;
            flagged += s.split_flag == 1 ? 1 : 0;
        }
    }
    SegLineRowsUnlock();
    if (head == nullptr) {
        return kSegNothingLeft;
    }
    WordRecord* r = LineRecordNew(&st);
    if (r == nullptr) {
        GlyphsFree(head);
        return st;
    }
    r->first_glyph = head;
    GlyphLinksRebuild(head);
    r->glyph_count = GlyphCount(head);
    GlyphListBox(&r->rect, head);
    if (mode == 1 && s.split_sticky == 0) {
        if (parts / 3 >= flagged) {
            s.split_flag = 0;
        } else {
            s.split_flag = 1;
            s.split_sticky = 1;
        }
    }
    *out = r;
    return kOk;
}

namespace {

// The tallest unexamined glyph of at least 3 bytes per row; its code gets the
// mean height of the other glyphs without the lowest (its own height with
// fewer than 3 glyphs).
GlyphRecord* TallestCellPick(WordRecord* r) {
    GlyphRecord* best = nullptr;
    int32_t count = 0;
    int32_t sum = 0;
    int32_t lowest = 0x7FFF;
    for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
        auto h = static_cast<int32_t>(GlyphHeight(g));
        ++count;
        sum += h;
        lowest = std::min(lowest, h);
        if (g->code == 0 && g->bytes_per_row >= 3 &&
            (best == nullptr || h > static_cast<int32_t>(GlyphHeight(best)))) {
            best = g;
        }
    }
    if (best == nullptr) {
        return nullptr;
    }
    auto own = static_cast<int32_t>(GlyphHeight(best));
    int32_t mean = count < 3 ? own : (sum - lowest - own) / (count - 2);
    best->code = static_cast<uint16_t>(std::max(mean, 1));
    return best;
}

// The length of the second-longest band of inked rows of the bitmap.
int32_t SecondBand(const GlyphRecord* g) {
    int32_t first = 0;
    int32_t second = 0;
    int32_t run = 0;
    auto rows = static_cast<int32_t>(GlyphHeight(g));
    for (int32_t y = 0; y <= rows; ++y) {
        bool ink = false;
        if (y < rows) {
            const uint8_t* row = g->bitmap + static_cast<uint32_t>(y) * g->bytes_per_row;
            for (uint32_t i = 0; i < g->bytes_per_row && !ink; ++i) {
                ink = row[i] != 0;
            }
        }
        if (ink) {
            ++run;
            continue;
        }
        if (run > first) {
            second = first;
            first = run;
        } else if (run > second) {
            second = run;
        }
        run = 0;
    }
    return second;
}

}  // namespace

int LineNeedsGeneralPath(WordRecord* record) {
    for (int k = 0; k < 3; ++k) {
        GlyphRecord* g = TallestCellPick(record);
        if (g == nullptr) {
            return 0;
        }
        int32_t h = RectHeight(g->rect);
        if (k == 0 && RectWidth(g->rect) > 2 * h && 3 * h > 5 * g->code) {
            return 1;
        }
        int32_t band = SecondBand(g);
        if (band >= 1 && band <= 3) {
            g->code = kGlyphStacked;
        } else if (band > 10) {
            return 1;
        }
    }
    return 0;
}

namespace {

// ORs a glyph's rows into the bitmap of the box u (n bytes per row) that
// holds it.
void GlyphBitsOr(const GlyphRecord* g, uint8_t* bits, const QelRect& u, uint32_t n) {
    uint32_t off = static_cast<uint32_t>(g->rect.left / 8 - u.left / 8);
    for (int32_t y = g->rect.top; y < g->rect.bottom; ++y) {
        const uint8_t* src = g->bitmap + static_cast<uint32_t>(y - g->rect.top) * g->bytes_per_row;
        uint8_t* dst = bits + static_cast<uint32_t>(y - u.top) * n + off;
        for (uint32_t i = 0; i < g->bytes_per_row; ++i) {
            dst[i] |= src[i];
        }
    }
}

}  // namespace

bool GlyphBitmapsMerge(GlyphRecord* a, GlyphRecord* b) {
    QelRect u{std::min(a->rect.left, b->rect.left), std::min(a->rect.top, b->rect.top),
              std::max(a->rect.right, b->rect.right), std::max(a->rect.bottom, b->rect.bottom)};
    uint32_t n = BytesPerRow(u.left, u.right);
    auto h = static_cast<uint32_t>(u.bottom - u.top);
    if (n > kGlyphRowBytesMax || n * h > kGlyphBitmapMax) {
        return false;
    }
    Status st = kOk;
    uint8_t* bits = SegBitmapAlloc(n * h, &st);
    if (bits == nullptr) {
        return false;
    }
    GlyphBitsOr(a, bits, u, n);
    GlyphBitsOr(b, bits, u, n);
    if (b->bitmap != a->bitmap) {
        SegBitmapFree(b->bitmap, GlyphBitmapBytes(b));
    }
    SegBitmapFree(a->bitmap, GlyphBitmapBytes(a));
    b->bitmap = nullptr;
    a->rect = u;
    a->bitmap = bits;
    a->bytes_per_row = static_cast<uint8_t>(n);
    return true;
}

namespace {

// A point or comma set close after a letter whose arm overhangs it (r, f, T,
// F, P, 7, an asterisk) shares pixel columns with the letter, so both the
// projection cells and the grouping of overlapping components put the two in
// one cell, and the pair is read as one letter ("r," as c, "r." as t). The
// mark is cut off when it is a separate small component at the cell's right
// end, in the lower half and at the bottom of the rest, well below the ink
// of the rest in its own columns. A cedilla or the dots of a colon sit under
// the middle of their letter and stay.
constexpr int32_t kMarkCellMaxWidth = 64;
constexpr int32_t kMarkCellMaxHeight = 96;
// Only a whole letter and its mark are cut apart: the labelling of a cell
// stops at a third piece.
constexpr int32_t kMarkMaxComponents = 2;

struct MarkBox {
    int32_t left = kMarkCellMaxWidth;
    int32_t right = -1;  // inclusive
    int32_t top = kMarkCellMaxHeight;
    int32_t bottom = -1;  // inclusive
    void Take(int32_t x, int32_t y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    void Take(const MarkBox& b) {
        left = std::min(left, b.left);
        right = std::max(right, b.right);
        top = std::min(top, b.top);
        bottom = std::max(bottom, b.bottom);
    }
};

// The glyph of the pixels labelled with (or, keep false, without) `label`
// inside `box` (cell pixels), or null with *st set when memory is short.
GlyphRecord* MarkCellPart(const GlyphRecord* g, const uint8_t* labels, int32_t w,
                          const MarkBox& box, uint8_t label, bool keep, Status* st) {
    const int32_t left = g->rect.left + box.left;
    const int32_t right = g->rect.left + box.right + 1;
    const int32_t rows = box.bottom - box.top + 1;
    const uint32_t bpr = BytesPerRow(left, right);
    auto* part = SegRecordNew<GlyphRecord>(st);
    uint8_t* bits = part != nullptr ? SegBitmapAlloc(bpr * static_cast<uint32_t>(rows), st) : nullptr;
    if (bits == nullptr) {
        SegRecordFree(part, sizeof(GlyphRecord));
        return nullptr;
    }
    std::memset(bits, 0, bpr * static_cast<uint32_t>(rows));
    const int32_t x0 = left / 8 * 8;
    for (int32_t y = box.top; y <= box.bottom; ++y) {
        for (int32_t x = box.left; x <= box.right; ++x) {
            const uint8_t l = labels[y * w + x];
            if (l == 0 || (l == label) != keep) {
                continue;
            }
            const int32_t col = g->rect.left + x - x0;
            bits[(y - box.top) * static_cast<int32_t>(bpr) + col / 8] |=
                static_cast<uint8_t>(0x80 >> (col % 8));
        }
    }
    part->rect = {static_cast<int16_t>(left), static_cast<int16_t>(g->rect.top + box.top),
                  static_cast<int16_t>(right), static_cast<int16_t>(g->rect.top + box.bottom + 1)};
    part->bitmap = bits;
    part->bytes_per_row = static_cast<uint8_t>(bpr);
    part->flags = g->flags;
    return part;
}

// The pixels of row `row` of a cell (its first column `x0` bits into the
// glyph's bitmap rows) in columns lo..hi (at most 64 of them), column hi as
// bit 0 and column lo as the highest bit.
uint64_t CellRowBits(const GlyphRecord* g, int32_t x0, int32_t row, int32_t lo, int32_t hi) {
    const int32_t first = x0 + lo;
    const int32_t last = x0 + hi;
    const uint8_t* bytes = g->bitmap + static_cast<ptrdiff_t>(row) * g->bytes_per_row;
    const int32_t tail = 7 - last % 8;  // bits of the last byte right of hi
    if (first / 8 == last / 8) {
        return static_cast<uint64_t>(bytes[first / 8] >> tail) & ((uint64_t{1} << (hi - lo + 1)) - 1);
    }
    uint64_t v = bytes[first / 8] & (0xFFu >> (first % 8));
    for (int32_t i = first / 8 + 1; i < last / 8; ++i) {
        v = v << 8 | bytes[i];
    }
    return v << (8 - tail) | static_cast<uint64_t>(bytes[last / 8] >> tail);
}

// The pixels of `row` joined to `seed` along the row (seed outside the row's
// ink is dropped).
uint64_t RowPieces(uint64_t seed, uint64_t row) {
    uint64_t v = seed & row;
    for (;;) {
        const uint64_t n = v | ((v << 1 | v >> 1) & row);
        if (n == v) {
            return v;
        }
        v = n;
    }
}

// Follows the piece of ink (8-connected) of the h rows' pixels `rows` that
// holds `seed` (bits of row sy) into `piece` (h masks, cleared by the
// caller); stops, and answers false, as soon as the piece takes a bit of
// `stop`.
bool PieceFollow(const uint64_t* rows, int32_t h, int32_t sy, uint64_t seed, uint64_t stop,
                 uint64_t* piece) {
    piece[sy] = RowPieces(seed, rows[sy]);
    if ((piece[sy] & stop) != 0) {
        return false;
    }
    // Sweeps down and up the rows until the piece stops growing.
    bool grew = true;
    while (grew) {
        grew = false;
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < h; ++i) {
                const int32_t y = pass == 0 ? i : h - 1 - i;
                const uint64_t near = (y > 0 ? piece[y - 1] : 0) | (y + 1 < h ? piece[y + 1] : 0);
                const uint64_t n = RowPieces(piece[y] | near | near << 1 | near >> 1, rows[y]);
                if (n == piece[y]) {
                    continue;
                }
                if ((n & stop) != 0) {
                    return false;
                }
                piece[y] = n;
                grew = true;
            }
        }
    }
    return true;
}

// Whether the piece of ink holding the topmost pixel of the last inked
// column stays within the last h / 4 + 2 columns. A piece reaching further
// left crosses the column just left of those, so only that band is
// followed.
bool LastColumnPieceNarrow(const GlyphRecord* g, int32_t x0, int32_t w, int32_t h) {
    auto ink = [&](int32_t x, int32_t y) {
        const int32_t col = x0 + x;
        return (g->bitmap[y * g->bytes_per_row + col / 8] & (0x80 >> (col % 8))) != 0;
    };
    int32_t sx = -1;
    int32_t sy = 0;
    for (int32_t x = w - 1; x >= 0 && sx < 0; --x) {
        for (int32_t y = 0; y < h; ++y) {
            if (ink(x, y)) {
                sx = x;
                sy = y;
                break;
            }
        }
    }
    if (sx < 0) {
        return false;
    }
    const int32_t leftmost = sx - (h / 4 + 1);
    if (leftmost <= 0) {
        return true;  // the piece cannot reach left of the cell
    }
    const int32_t lo = leftmost - 1;
    uint64_t rows[kMarkCellMaxHeight];
    uint64_t piece[kMarkCellMaxHeight] = {};
    for (int32_t y = 0; y < h; ++y) {
        rows[y] = CellRowBits(g, x0, y, lo, sx);
    }
    return PieceFollow(rows, h, sy, 1, uint64_t{1} << (sx - lo), piece);
}

// The glyph cut into the rest and the trailing mark (linked, the rest first),
// or null when the glyph holds no such mark or memory is short (*st set).
GlyphRecord* TrailingMarkSplit(const GlyphRecord* g, Status* st) {
    const int32_t w = RectWidth(g->rect);
    const int32_t h = RectHeight(g->rect);
    if (w < 4 || h < 8 || w > kMarkCellMaxWidth || h > kMarkCellMaxHeight || g->bitmap == nullptr) {
        return nullptr;
    }
    const int32_t x0 = g->rect.left % 8;
    MarkBox boxes[kMarkMaxComponents + 1];
    // The ink of the cell's last inked column can only be the mark's, and a
    // mark is at most a quarter of the cell's height (and a pixel) wide: in
    // most cells that ink belongs to a letter reaching further left, and
    // nothing more need be labelled.
    if (!LastColumnPieceNarrow(g, x0, w, h)) {
        return nullptr;
    }
    // The pieces in the order of their first pixels (row by row, left to
    // right), each as one bit mask per row (column w - 1 as bit 0).
    uint64_t rows[kMarkCellMaxHeight];
    uint64_t left_over[kMarkCellMaxHeight];
    uint64_t pieces[kMarkMaxComponents + 1][kMarkCellMaxHeight] = {};
    for (int32_t y = 0; y < h; ++y) {
        rows[y] = CellRowBits(g, x0, y, 0, w - 1);
        left_over[y] = rows[y];
    }
    int32_t n = 0;
    for (int32_t y = 0; y < h; ++y) {
        if (left_over[y] == 0) {
            continue;
        }
        if (n == kMarkMaxComponents) {
            return nullptr;
        }
        ++n;
        uint64_t* piece = pieces[n];
        PieceFollow(rows, h, y, uint64_t{1} << (63 - std::countl_zero(left_over[y])), 0, piece);
        MarkBox& box = boxes[n];
        for (int32_t r = y; r < h; ++r) {
            if (piece[r] == 0) {
                continue;
            }
            left_over[r] &= ~piece[r];
            box.Take(w - 1 - (63 - std::countl_zero(piece[r])), r);
            box.Take(w - 1 - std::countr_zero(piece[r]), r);
        }
        --y;  // the row may hold another piece
    }
    // A letter broken into pieces (worn or rough print) is left to the
    // recognizer: only a whole letter and its mark are cut apart.
    if (n != 2) {
        return nullptr;
    }
    int32_t m = 1;
    for (int32_t i = 2; i <= n; ++i) {
        if (boxes[i].right > boxes[m].right) {
            m = i;
        }
    }
    MarkBox rest;
    for (int32_t i = 1; i <= n; ++i) {
        if (i == m) {
            continue;
        }
        if (boxes[i].right >= boxes[m].right) {
            return nullptr;
        }
        rest.Take(boxes[i]);
    }
    const MarkBox& mark = boxes[m];
    const int32_t rh = rest.bottom - rest.top + 1;
    const int32_t rw = rest.right - rest.left + 1;
    const int32_t mh = mark.bottom - mark.top + 1;
    const int32_t mw = mark.right - mark.left + 1;
    const int32_t least = std::max(3, rh / 8);
    if (mw < least || mh < least || mw > rh / 4 + 1 || 2 * mh > rh + 2 ||
        2 * (mark.top - rest.top) < rh || mark.bottom + 1 < rest.bottom ||
        2 * (mark.left - rest.left) <= rw) {
        return nullptr;
    }
    // Few cells get this far: their pixels are labelled for the cut.
    uint8_t labels[kMarkCellMaxWidth * kMarkCellMaxHeight];
    std::memset(labels, 0, static_cast<size_t>(w * h));
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                if ((pieces[i][y] >> (w - 1 - x) & 1) != 0) {
                    labels[y * w + x] = static_cast<uint8_t>(i);
                }
            }
        }
    }
    // The rest's lowest ink in the mark's columns, and the mark's ink: a
    // point or comma is a solid blot, not a wisp of a worn stroke.
    int32_t low = -1;
    int32_t blot = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = mark.left; x <= mark.right; ++x) {
            const uint8_t l = labels[y * w + x];
            if (l == m) {
                ++blot;
            } else if (l != 0) {
                low = y;
            }
        }
    }
    if ((low >= 0 && 4 * (mark.top - low - 1) < rh) || 2 * blot < mw * mh) {
        return nullptr;
    }
    GlyphRecord* first = MarkCellPart(g, labels, w, rest, static_cast<uint8_t>(m), false, st);
    if (first == nullptr) {
        return nullptr;
    }
    GlyphRecord* second = MarkCellPart(g, labels, w, mark, static_cast<uint8_t>(m), true, st);
    if (second == nullptr) {
        GlyphFree(first);
        return nullptr;
    }
    first->next = second;
    return first;
}

}  // namespace

Status LineCellsSplitWide(WordRecord* record) {
    SegStage& s = SegStageGet();
    GlyphRecord** link = &record->first_glyph;
    while (*link != nullptr) {
        GlyphRecord* g = *link;
        int32_t h = RectHeight(g->rect);
        if (h <= 7 || 2 * RectWidth(g->rect) <= 3 * h) {
            Status cut = kOk;
            GlyphRecord* parts = TrailingMarkSplit(g, &cut);
            if (parts != nullptr) {
                parts->next->next = g->next;
                *link = parts;
                g->next = nullptr;
                GlyphFree(g);
                link = &parts->next->next;
                continue;
            }
            // Short of memory the glyph stays whole.
            link = &g->next;
            continue;
        }
        GlyphRecord* parts = nullptr;
        bool all_thin = false;
        Status st = RegionLabelComponentsEx(g, s.record_heap, s.bitmap_heap, &parts, &all_thin);
        if (st == kOk) {
            GlyphRecord* last = parts;
            while (last->next != nullptr) {
                last = last->next;
            }
            last->next = g->next;
            *link = parts;
            g->next = nullptr;
            GlyphFree(g);
            link = &last->next;
            continue;
        }
        if (SegSplitAbort(st)) {
            return st;
        }
        if (st == kLabelTooMany && all_thin) {
            *link = g->next;
            g->next = nullptr;
            GlyphFree(g);
            continue;
        }
        link = &g->next;
    }
    GlyphLinksRebuild(record->first_glyph);
    record->glyph_count = GlyphCount(record->first_glyph);
    if (record->first_glyph == nullptr) {
        return kSegNothingLeft;
    }
    GlyphListBox(&record->rect, record->first_glyph);
    return kOk;
}

Status LineWordsRecheck(WordRecord** chain) {
    WordRecord** link = chain;
    while (*link != nullptr) {
        WordRecord* r = *link;
        Status st = LineCellsSplitWide(r);
        if (st == kSegNothingLeft) {
            *link = r->next;
            LineRecordRecycle(r);
            continue;
        }
        if (st != kOk) {
            return st;
        }
        link = &r->next;
    }
    return *chain == nullptr ? kSegNothingLeft : kOk;
}

WordRecord* WordRecordInsertByLeft(WordRecord* list, WordRecord* r) {
    WordRecord** link = &list;
    while (*link != nullptr && (*link)->rect.left < r->rect.left) {
        link = &(*link)->next;
    }
    r->next = *link;
    *link = r;
    if (r->next != nullptr) {
        r->next->blanks_before = 2;
    }
    return list;
}

Status DottedLeadersExtract(WordRecord* records, int32_t h, WordRecord** out) {
    *out = nullptr;
    SegStage& s = SegStageGet();
    int32_t limit = std::min<int32_t>(h / 2, s.min_char_height + 4);
    for (WordRecord* r = records; r != nullptr; r = r->next) {
        GlyphRecord* before = nullptr;  // the glyph before the run
        GlyphRecord* g = r->first_glyph;
        while (g != nullptr) {
            if (RectHeight(g->rect) >= limit) {
                before = g;
                g = g->next;
                continue;
            }
            GlyphRecord* first = g;
            GlyphRecord* last = g;
            int32_t count = 1;
            while (last->next != nullptr && RectHeight(last->next->rect) < limit &&
                   std::abs(last->next->rect.bottom - last->rect.bottom) < limit / 2) {
                last = last->next;
                ++count;
            }
            GlyphRecord* after = last->next;
            int32_t before_right = before != nullptr ? before->rect.right : -50;
            bool wide = after == nullptr || after->rect.left - before_right > 50;
            if (count >= 4 && wide) {
                Status st = kOk;
                WordRecord* w = SegRecordNew<WordRecord>(&st);
                if (w == nullptr) {
                    return st;
                }
                if (before != nullptr) {
                    before->next = after;
                } else {
                    r->first_glyph = after;
                }
                last->next = nullptr;
                w->first_glyph = first;
                w->blanks_before = 2;
                w->flags = kWordLeader;
                WordBoundsFromGlyphs(w);
                w->next = *out;
                *out = w;
                if (after != nullptr) {
                    after->prev = before;
                }
                g = after;
                continue;
            }
            before = last;
            g = after;
        }
    }
    return kOk;
}

namespace {

// One record's share of a tall glyph cut by stacked line records.
struct StackNode {
    StackNode* upper;
    StackNode* lower;
    WordRecord* record;
    GlyphRecord* glyphs;
};

bool Overlaps(const GlyphRecord* a, const GlyphRecord* b) {
    return a->rect.left < b->rect.right && b->rect.left < a->rect.right;
}

// Takes out of the record the glyphs that touch one of `pieces` along a row
// (below them when below, else above them) and overlap it; answers them.
GlyphRecord* GlyphsTouchingTake(WordRecord* record, const GlyphRecord* pieces, bool below) {
    GlyphRecord* taken = nullptr;
    GlyphRecord** tail = &taken;
    GlyphRecord** link = &record->first_glyph;
    while (*link != nullptr) {
        GlyphRecord* g = *link;
        bool touches = false;
        for (const GlyphRecord* p = pieces; p != nullptr && !touches; p = p->next) {
            int16_t meet = below ? p->rect.bottom : p->rect.top;
            touches = (below ? g->rect.top : g->rect.bottom) == meet && Overlaps(g, p);
        }
        if (!touches) {
            link = &g->next;
            continue;
        }
        *link = g->next;
        g->next = nullptr;
        *tail = g;
        tail = &g->next;
    }
    return taken;
}

void GlyphsAppend(GlyphRecord** list, GlyphRecord* more) {
    while (*list != nullptr) {
        list = &(*list)->next;
    }
    *list = more;
}

// Every node's glyphs back into its record, ordered by left + right.
void StackPutBack(StackNode* first) {
    for (StackNode* n = first; n != nullptr; n = n->lower) {
        GlyphRecord* g = n->glyphs;
        n->glyphs = nullptr;
        while (g != nullptr) {
            GlyphRecord* next = g->next;
            int32_t key = g->rect.left + g->rect.right;
            GlyphRecord** link = &n->record->first_glyph;
            while (*link != nullptr && (*link)->rect.left + (*link)->rect.right < key) {
                link = &(*link)->next;
            }
            g->next = *link;
            *link = g;
            g = next;
        }
        WordBoundsFromGlyphs(n->record);
    }
}

}  // namespace

Status LineRecordsStackCheck(WordRecord** first) {
    WordRecord* r0 = *first;
    if (r0 == nullptr || r0->next == nullptr || r0->first_glyph == nullptr) {
        return kOk;
    }
    ScratchFrame* mark = nullptr;
    if (ScratchMark(nullptr, &mark) != kOk) {
        return kSegNoMark;
    }
    ScratchMarkGuard guard(mark);
    auto* top = ScratchNew<StackNode>(mark);
    if (top == nullptr) {
        return kSegTooLarge;
    }
    GlyphRecord* g0 = r0->first_glyph;
    r0->first_glyph = g0->next;
    g0->next = nullptr;
    top->record = r0;
    top->glyphs = g0;
    StackNode* last = top;
    for (WordRecord* r = r0->next; r != nullptr; r = r->next) {
        GlyphRecord* taken = GlyphsTouchingTake(r, last->glyphs, true);
        if (taken == nullptr) {
            break;
        }
        auto* node = ScratchNew<StackNode>(mark);
        if (node == nullptr) {
            StackNode put{last, nullptr, r, taken};
            StackPutBack(&put);
            StackPutBack(top);
            return kSegTooLarge;
        }
        node->record = r;
        node->glyphs = taken;
        node->upper = last;
        last->lower = node;
        last = node;
    }
    if (last == top) {
        g0->next = r0->first_glyph;
        r0->first_glyph = g0;
        return kOk;
    }
    // The pieces grow by what touches them from the records around.
    for (bool grew = true; grew;) {
        grew = false;
        for (StackNode* n = last; n->upper != nullptr; n = n->upper) {
            GlyphRecord* more = GlyphsTouchingTake(n->upper->record, n->glyphs, false);
            grew = grew || more != nullptr;
            GlyphsAppend(&n->upper->glyphs, more);
        }
        for (StackNode* n = top; n->lower != nullptr; n = n->lower) {
            GlyphRecord* more = GlyphsTouchingTake(n->lower->record, n->glyphs, true);
            grew = grew || more != nullptr;
            GlyphsAppend(&n->lower->glyphs, more);
        }
    }
    // The rebuilt glyph must open every record it comes from.
    QelRect u = g0->rect;
    for (StackNode* n = top; n != nullptr; n = n->lower) {
        const GlyphRecord* rest = n->record->first_glyph;
        for (const GlyphRecord* g = n->glyphs; g != nullptr; g = g->next) {
            if (rest != nullptr && g->rect.left >= rest->rect.left) {
                StackPutBack(top);
                return kOk;
            }
            u.left = std::min(u.left, g->rect.left);
            u.top = std::min(u.top, g->rect.top);
            u.right = std::max(u.right, g->rect.right);
            u.bottom = std::max(u.bottom, g->rect.bottom);
        }
    }
    uint32_t n = BytesPerRow(u.left, u.right);
    auto h = static_cast<uint32_t>(u.bottom - u.top);
    if (n > kGlyphRowBytesMax || n * h > kGlyphBitmapMax) {
        StackPutBack(top);
        return kOk;
    }
    Status st = kOk;
    auto* glyph = SegRecordNew<GlyphRecord>(&st);
    uint8_t* bits = glyph != nullptr ? SegBitmapAlloc(n * h, &st) : nullptr;
    if (bits == nullptr) {
        SegRecordFree(glyph, sizeof(GlyphRecord));
        StackPutBack(top);
        return st;
    }
    // The first glyph's marks (a new column after a stroke, a caller's
    // mark) stay with the glyph that replaces it.
    auto flags = static_cast<uint8_t>(g0->flags | kGlyphRebuilt);
    // The pieces' bytes are ORed: pieces cut apart inside a byte column
    // share it.
    for (StackNode* node = top; node != nullptr; node = node->lower) {
        GlyphRecord* g = node->glyphs;
        node->glyphs = nullptr;
        while (g != nullptr) {
            GlyphRecord* next = g->next;
            GlyphBitsOr(g, bits, u, n);
            g->next = nullptr;
            GlyphFree(g);
            g = next;
        }
    }
    glyph->rect = u;
    glyph->bitmap = bits;
    glyph->bytes_per_row = static_cast<uint8_t>(n);
    glyph->flags = flags;
    glyph->next = r0->first_glyph;
    r0->first_glyph = glyph;
    // Records left without glyphs leave the chain.
    WordRecord** link = first;
    while (*link != nullptr) {
        WordRecord* r = *link;
        if (r->first_glyph == nullptr) {
            *link = r->next;
            LineRecordRecycle(r);
            continue;
        }
        uint16_t keep = r->flags;
        WordBoundsFromGlyphs(r);
        r->flags = keep;
        link = &r->next;
    }
    return kOk;
}

void SpeckAreaClean(LayoutContext* layout, SegBlockChain* chains) {
    LayoutNode* area = layout->speck_area;
    if (area == nullptr) {
        return;
    }
    int32_t al = area->left * 8;
    int32_t ar = area->right * 8 + 8;
    SegStage& s = SegStageGet();
    for (SegBlockChain* c = chains; c != nullptr; c = c->next) {
        const REBlock* b = c->block;
        bool overlaps = b->rect.top <= area->bottom && b->rect.bottom > area->top &&
                        b->rect.left < ar && b->rect.right > al;
        if (!overlaps) {
            continue;
        }
        WordRecord** rlink = &c->records;
        while (*rlink != nullptr) {
            WordRecord* r = *rlink;
            GlyphRecord** glink = &r->first_glyph;
            while (*glink != nullptr) {
                GlyphRecord* g = *glink;
                ComponentSpecksClean(g, s.bitmap_heap);
                if (g->rect.top >= g->rect.bottom) {
                    *glink = g->next;
                    continue;  // its bitmap stays in the heap until the page ends
                }
                glink = &g->next;
            }
            if (r->first_glyph == nullptr) {
                *rlink = r->next;
                continue;
            }
            WordBoundsFromGlyphs(r);
            rlink = &r->next;
        }
    }
}

}  // namespace qel
