// White rectangles, white maps and white streams of the zone segmenter.
#include "analysis/white_space.h"

#include <algorithm>
#include <cstring>

#include "analysis/layout_geometry.h"
#include "analysis/layout_list.h"
#include "analysis/layout_memory.h"

namespace qel {
namespace {

// Least overlap, in rows, for which two strips are joined at a white row band
// instead of at their middle; also the least height of that band.
constexpr int32_t kCutOverlapRows = 32;
constexpr int32_t kCutBandUnit = 16;
// The small-gap mean when no gap lies below the mean of all gaps.
constexpr int32_t kGapSmallDefault = 8;

template <typename T>
void RectSet(T* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    r->left = static_cast<int16_t>(left);
    r->top = static_cast<int16_t>(top);
    r->right = static_cast<int16_t>(right);
    r->bottom = static_cast<int16_t>(bottom);
}

// The order is strict: for equal top and left it is false both ways, so insertion passes equal
// strips and keeps their order of arrival.
bool StripBefore(const Blob* a, const Blob* b) {
    return a->top < b->top || (a->top == b->top && a->left < b->left);
}

// Inserts one strip after those with the same top and a left not greater.
void StripInsertOne(Blob** list, Blob* strip) {
    Blob** at = list;
    while (*at != nullptr && !StripBefore(strip, *at)) {
        at = &(*at)->next;
    }
    strip->next = *at;
    *at = strip;
}

// Byte column range of the zone that the context's column arrays can hold.
struct ColumnSpan {
    int32_t first;
    int32_t last;  // first > last when empty
};

// With an image width of 100, a zone from -5 to 120 gives columns 0 to 99. A zone wholly beside
// the image gives first > last, which callers test or which makes their loops do nothing.
ColumnSpan ZoneColumns(const LayoutContext* c, const Zone* z) {
    return {std::max<int32_t>(z->left, 0), std::min<int32_t>(z->right, int32_t{c->width} - 1)};
}

// Entries are indexed by page column, not by distance from the zone's left edge. At least one
// entry is requested even when the width is zero.
int16_t* ColumnArray(LayoutContext* c) {
    uint32_t n = static_cast<uint32_t>(std::max<int32_t>(c->width, 1));
    return static_cast<int16_t*>(WhiteScratchTake(c, n * sizeof(int16_t)));
}

Blob* WhiteRectNew(LayoutContext* c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Blob* r = LayoutNew<Blob>(c);
    RectSet(r, left, top, right, bottom);
    return r;
}

// The two ink frontiers of the page white rectangle search.
struct Frontiers {
    LayoutContext* context;
    const Zone* zone;
    ColumnSpan span;
    int16_t* up;    // top of the text seen so far in the column (zone bottom: none)
    int16_t* down;  // bottom of that text (zone top: none)
    // Least distance between two text edges, in rows, that counts as tall white space.
    int32_t y270;
    Blob* rects;
};

void FrontierRectAdd(Frontiers* f, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    StripInsertOne(&f->rects, WhiteRectNew(f->context, left, top, right, bottom));
}

// A line outside the span gives first > last, so the callers' column loops do not run.
void LineColumns(const Frontiers* f, const LayoutNode* line, int32_t* first, int32_t* last) {
    *first = std::max<int32_t>(line->left, f->span.first);
    *last = std::min<int32_t>(line->right, f->span.last);
}

// The middle blocks only set the frontiers. White space between two of them in one column is
// passed over, because just the highest top and lowest bottom are kept.
void MiddleLineRegister(Frontiers* f, const LayoutNode* line) {
    int32_t first = 0;
    int32_t last = 0;
    LineColumns(f, line, &first, &last);
    for (int32_t x = first; x <= last; ++x) {
        f->up[x] = std::min(f->up[x], line->top);
        f->down[x] = std::max(f->down[x], line->bottom);
    }
}

// A line above the text seen so far: white space between it and that text
// tall enough becomes a rectangle.
void UpperLineRegister(Frontiers* f, const LayoutNode* line) {
    int32_t first = 0;
    int32_t last = 0;
    LineColumns(f, line, &first, &last);
    for (int32_t x = first; x <= last; ++x) {
        int32_t up = f->up[x];
        // The zone's bottom marks a column with no text yet. This line is then its first text, so
        // the lower frontier is set as well and a later line below can measure from it.
        if (up == f->zone->bottom) {
            f->down[x] = line->bottom;
        } else if (up - line->bottom >= f->y270) {
            int32_t end = x;
            while (end + 1 <= last && f->up[end + 1] == up) {
                ++end;
            }
            FrontierRectAdd(f, x, line->bottom, end, up);
            // Moving the frontier over the whole run keeps the following columns from producing
            // the same rectangle again: their distance to this line is no longer tall.
            for (int32_t k = x; k <= end; ++k) {
                f->up[k] = line->top;
            }
        }
        f->up[x] = line->top;
    }
}

// Mirror of the upper case: the zone's top marks an empty column, whose upper frontier is then set
// too, and white space is measured from the lowest text down to this line.
void LowerLineRegister(Frontiers* f, const LayoutNode* line) {
    int32_t first = 0;
    int32_t last = 0;
    LineColumns(f, line, &first, &last);
    for (int32_t x = first; x <= last; ++x) {
        int32_t down = f->down[x];
        if (down == f->zone->top) {
            f->up[x] = line->top;
        } else if (line->top - down >= f->y270) {
            int32_t end = x;
            while (end + 1 <= last && f->down[end + 1] == down) {
                ++end;
            }
            FrontierRectAdd(f, x, down, end, line->top);
            for (int32_t k = x; k <= end; ++k) {
                f->down[k] = line->bottom;
            }
        }
        f->down[x] = line->bottom;
    }
}

template <typename Fn>
void BlockLinesEach(const LayoutNode* block, Fn&& fn) {
    for (const LayoutNode* l = BlockFirstLine(block); l != nullptr; l = l->next) {
        fn(l);
    }
}

// White space above the topmost and below the lowest text of each column.
void FrontierEdgesAdd(Frontiers* f) {
    const Zone* z = f->zone;
    for (int32_t x = f->span.first; x <= f->span.last;) {
        int32_t up = f->up[x];
        int32_t end = x;
        while (end + 1 <= f->span.last && f->up[end + 1] == up) {
            ++end;
        }
        // A column still without text gives a rectangle over the zone's full height, even when
        // that is less than y270. Neighbouring columns with equal frontiers share one rectangle.
        if (up == z->bottom || up - z->top >= f->y270) {
            FrontierRectAdd(f, x, z->top, end, up);
        }
        x = end + 1;
    }
    for (int32_t x = f->span.first; x <= f->span.last;) {
        int32_t down = f->down[x];
        int32_t end = x;
        while (end + 1 <= f->span.last && f->down[end + 1] == down) {
            ++end;
        }
        // Columns without text were covered by the first pass, so they are left out here to avoid
        // a second rectangle.
        if (down != z->top && z->bottom - down >= f->y270) {
            FrontierRectAdd(f, x, down, end, z->bottom);
        }
        x = end + 1;
    }
}

// Cuts a white rectangle into strips of 8 columns from its left, over the
// rows top..bottom, and puts them into the map.
void RectStripsAdd(LayoutContext* c, Blob** map, int32_t left, int32_t right, int32_t top,
                   int32_t bottom) {
    // The last strip takes what remains: columns 100 to 119 become 100 to 107, 108 to 115 and 116
    // to 119.
    for (int32_t x = left; x <= right; x += kStripColumns) {
        int32_t r = std::min(right, x + kStripColumns - 1);
        StripInsertOne(map, StripNew(c, x, top, r, bottom));
    }
}

void PageRectsToStrips(LayoutContext* c, const Zone* z, Blob** map) {
    const int32_t y270 = c->thresholds.y270;
    for (const Blob* w = c->rule_pieces; w != nullptr; w = w->next) {
        // The rectangle must leave at least one zone column free on both sides. In a zone over
        // columns 10 to 300, a left of 10 is refused and 11 is accepted.
        if (int32_t{z->left} + 1 > w->left || int32_t{w->right} > int32_t{z->right} - 1) {
            continue;
        }
        // For a zone on rows 100 to 1000 and a rectangle on 840 to 1500, the two distances are
        // 1401 and 161. The smaller, 161, is compared with y270.
        int32_t over = std::min(int32_t{w->bottom} - z->top + 1, int32_t{z->bottom} - w->top + 1);
        if (over < y270) {
            continue;
        }
        int32_t top = std::max(w->top, z->top);
        int32_t bottom = std::min(w->bottom, z->bottom);
        if (top <= bottom) {
            RectStripsAdd(c, map, w->left, w->right, top, bottom);
        }
    }
}

// A low zone: strips from the runs of byte columns no line covers, between
// text (a run reaching the zone's right edge does not count).
void EmptyColumnStripsAdd(LayoutContext* c, const Zone* z, Blob** map) {
    ColumnSpan span = ZoneColumns(c, z);
    if (span.first > span.last) {
        return;
    }
    // The array must start out zero, since only columns under a line are written.
    int16_t* marked = ColumnArray(c);
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        BlockLinesEach(b, [&](const LayoutNode* l) {
            for (int32_t x = std::max<int32_t>(l->left, span.first);
                 x <= std::min<int32_t>(l->right, span.last); ++x) {
                marked[x] = 1;
            }
        });
    }
    // Text on columns 10 to 50, 61 to 120 and 131 to 190 in a zone over 10 to 200 leaves the runs
    // 51 to 60 and 121 to 130. The run from 191 touches the right edge and is dropped.
    int32_t x = std::max(int32_t{z->left} + 1, span.first);
    while (x <= span.last) {
        if (marked[x] != 0) {
            ++x;
            continue;
        }
        int32_t end = x;
        while (end + 1 <= span.last && marked[end + 1] == 0) {
            ++end;
        }
        if (end + 1 <= span.last) {
            RectStripsAdd(c, map, x, end, z->top, z->bottom);
        }
        x = end + 1;
    }
}

bool BlockOverlapsStrip(const LayoutNode* b, const Blob* s) {
    return s->top <= b->bottom && b->top <= s->bottom && b->left <= s->right && b->right >= s->left;
}

// The first line of the block that crosses the strip from side to side.
const LayoutNode* CrossingLine(const LayoutNode* b, const Blob* s) {
    // A line must cover the strip's full width: for columns 100 to 107, a line over 50 to 200
    // crosses but one over 104 to 200 does not. Stopping at the first line that starts right of
    // the strip's left edge relies on lines ordered by left.
    for (const LayoutNode* l = BlockFirstLine(b); l != nullptr && l->left <= s->left; l = l->next) {
        if (l->right >= s->right && OverlapV(l, s)) {
            return l;
        }
    }
    return nullptr;
}

void ListRemove(Blob** list, Blob* s) {
    for (Blob** at = list; *at != nullptr; at = &(*at)->next) {
        if (*at == s) {
            *at = s->next;
            s->next = nullptr;
            return;
        }
    }
}

// Cuts one strip crossed by a line into its parts above and below the line,
// keeping only parts at least y270 high.
void StripTrim(LayoutContext* c, Blob** map, Blob* s, const LayoutNode* l) {
    const int32_t y270 = c->thresholds.y270;
    int32_t above = int32_t{l->top} - s->top;
    int32_t below = int32_t{s->bottom} - l->bottom;
    // The strip leaves the list before its edges change, because its top is the sort key; the
    // parts then go in again at their proper places.
    ListRemove(map, s);
    if (above < y270) {
        if (below >= y270) {
            s->top = static_cast<int16_t>(l->bottom + 1);
            StripInsertOne(map, s);
        }
        return;
    }
    // The old bottom is saved because the strip itself becomes the upper part. With y270 at 270, a
    // strip on rows 100 to 1200 cut by a line on 500 to 530 becomes 100 to 499 and 531 to 1200.
    int32_t bottom = s->bottom;
    s->bottom = static_cast<int16_t>(l->top - 1);
    StripInsertOne(map, s);
    if (below >= y270) {
        StripInsertOne(map, StripNew(c, s->left, l->bottom + 1, s->right, bottom));
    }
}

// Takes out or cuts every strip crossed by a line. Each cut leaves the strip
// clear of that line, so the scan for a block ends.
void CrossedStripsTrim(LayoutContext* c, const Zone* z, Blob** map) {
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        for (;;) {
            Blob* hit = nullptr;
            const LayoutNode* line = nullptr;
            // The map is sorted by top, so strips past the block's bottom need no look. The scan
            // restarts from the head after a cut because the list has changed.
            for (Blob* s = *map; s != nullptr && s->top <= b->bottom; s = s->next) {
                if (BlockOverlapsStrip(b, s) && (line = CrossingLine(b, s)) != nullptr) {
                    hit = s;
                    break;
                }
            }
            if (hit == nullptr) {
                break;
            }
            StripTrim(c, map, hit, line);
        }
    }
}

// Touching in rows within one row and at most 8 columns apart.
bool StripsTouch(const Blob* u, const Blob* t) {
    return TouchV(u, t) && HGap(u, t) < kStripColumns + 1;
}

LayoutNode* StreamNew(LayoutContext* c, Blob* t) {
    auto* s = static_cast<LayoutNode*>(WhiteScratchTake(c, sizeof(LayoutNode)));
    RectSet(s, t->left, t->top, t->right, t->bottom);
    t->next = nullptr;
    s->first_child = t;
    s->last_child = t;
    return s;
}

Blob* LastStrip(Blob* first) {
    Blob* last = first;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    return last;
}

// Joins t to the stream when one of its strips touches t; the stream takes
// the columns of the tallest of t and its strips up to the touching one.
bool StreamTryJoin(LayoutContext* c, LayoutNode* stream, Blob* t) {
    // The new strip wins ties in height, and strips after the touching one are not measured.
    const Blob* tallest = t;
    const Blob* touch = nullptr;
    for (const Blob* u = static_cast<Blob*>(stream->first_child); u != nullptr; u = u->next) {
        if (BlobHeight(u) > BlobHeight(tallest)) {
            tallest = u;
        }
        if (StripsTouch(u, t)) {
            touch = u;
            break;
        }
    }
    if (touch == nullptr) {
        return false;
    }
    // These columns are read before the insertion, which can move t's left edge when it cuts a
    // wide strip, and t may itself be the tallest.
    int16_t left = tallest->left;
    int16_t right = tallest->right;
    auto* first = static_cast<Blob*>(stream->first_child);
    StripInsert(c, &first, t);
    stream->first_child = first;
    stream->last_child = LastStrip(first);
    stream->top = std::min(stream->top, t->top);
    stream->bottom = std::max(stream->bottom, t->bottom);
    stream->left = left;
    stream->right = right;
    return true;
}

// Step 1 of normalising: a strip made redundant by its second successor.
void RedundantStripsDrop(Blob* first) {
    for (Blob* a = first; a != nullptr; a = a->next) {
        while (a->next != nullptr && a->next->next != nullptr) {
            Blob* b = a->next;
            Blob* d = b->next;
            if (!TouchV(a, d) || b->bottom > d->bottom) {
                break;
            }
            a->next = d;
        }
    }
}

void StripsChainClean(const Zone* z, Blob* first) {
    Blob* a = first;
    while (a != nullptr && a->next != nullptr) {
        Blob* b = a->next;
        // A missing row ends the stream: after a bottom of 500, a top of 501 continues the chain,
        // but 502 cuts off that strip and its successors.
        if (b->top > int32_t{a->bottom} + 1) {
            a->next = nullptr;
            return;
        }
        if (b->bottom <= a->bottom) {
            a->next = b->next;
            continue;
        }
        int32_t r = CutRowBetween(z, a, b);
        if (r == 0) {
            a->next = b->next;
            continue;
        }
        // The strips now meet without sharing a row. Rows 100 to 500 and 480 to 900, cut at 490,
        // become 100 to 490 and 491 to 900.
        a->bottom = static_cast<int16_t>(r);
        b->top = static_cast<int16_t>(r + 1);
        // Strips with common columns fuse into one over just those columns: 100 to 107 and 104 to
        // 111 leave 104 to 107, down to the lower strip's bottom. The pointer stays on the fused
        // strip so that it is compared with the next one.
        if (OverlapH(a, b)) {
            a->left = std::max(a->left, b->left);
            a->right = std::min(a->right, b->right);
            a->bottom = b->bottom;
            a->next = b->next;
            continue;
        }
        a = b;
    }
}

// Widest white row band, in [top, bottom], between the zone's lines that
// lie in columns left..right; *middle gets its middle row.
int32_t WidestWhiteBand(const Zone* z, int32_t left, int32_t right, int32_t top, int32_t bottom,
                        int32_t* middle) {
    auto relevant = [&](const LayoutNode* l) {
        return l->right >= left && l->left <= right && l->bottom >= top && l->top <= bottom;
    };
    // Starting below zero lets a band that rounds down to 0 still set the middle row. A result of
    // -1 means that there was no white row.
    int32_t best = -1;
    int32_t row = top;
    while (row <= bottom) {
        // Past every line holding the row.
        bool moved = true;
        // Stepping past one line can land inside another that was visited earlier, so the passes
        // repeat until none moves the row.
        while (moved && row <= bottom) {
            moved = false;
            for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
                for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
                    if (relevant(l) && l->top <= row && l->bottom >= row) {
                        row = int32_t{l->bottom} + 1;
                        moved = true;
                    }
                }
            }
        }
        if (row > bottom) {
            break;
        }
        int32_t end = bottom;
        for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
                if (relevant(l) && l->top > row) {
                    end = std::min(end, int32_t{l->top} - 1);
                }
            }
        }
        // Heights are compared in steps of 16 rows, and the first of equal bands wins. Rows 481 to
        // 599 are 119 high and count as 112, but the middle comes from the true ends: 540.
        int32_t measured = (end - row + 1) / kCutBandUnit * kCutBandUnit;
        if (measured > best) {
            best = measured;
            *middle = (row + end) / 2;
        }
        row = end + 1;
    }
    return best;
}

}  // namespace

void* WhiteScratchTake(LayoutContext* c, uint32_t bytes) {
    void* p = nullptr;
    if (LayoutScratchAlloc(&c->scratch, bytes, &p) != kOk || p == nullptr) {
        return LayoutAlloc(c, bytes);
    }
    // Callers depend on cleared bytes: column marks start at 0, and new strips and streams start
    // with null links.
    std::memset(p, 0, bytes);
    return p;
}

Blob* StripNew(LayoutContext* c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    auto* s = static_cast<Blob*>(WhiteScratchTake(c, sizeof(Blob)));
    RectSet(s, left, top, right, bottom);
    return s;
}

void StripInsert(LayoutContext* c, Blob** list, Blob* strip) {
    // Pieces are split off from the left and copy the flags; the caller's strip ends up as the
    // rightmost piece. Columns 10 to 29 give 10 to 17 and 18 to 25, and the strip itself keeps 26
    // to 29.
    while (BlobWidth(strip) > kStripColumns) {
        Blob* piece =
            StripNew(c, strip->left, strip->top, strip->left + kStripColumns - 1, strip->bottom);
        piece->flags = strip->flags;
        StripInsertOne(list, piece);
        strip->left = static_cast<int16_t>(strip->left + kStripColumns);
    }
    StripInsertOne(list, strip);
}

Blob* PageWhiteRectsFind(LayoutContext* c, Zone* z) {
    ColumnSpan span = ZoneColumns(c, z);
    if (z->blocks == nullptr || span.first > span.last) {
        return nullptr;
    }
    Frontiers f{c, z, span, ColumnArray(c), ColumnArray(c), c->thresholds.y270, nullptr};
    // These starting values mean "no text yet" in the line handlers and must be set before a line
    // is registered.
    for (int32_t x = span.first; x <= span.last; ++x) {
        f.up[x] = z->bottom;
        f.down[x] = z->top;
    }
    int32_t n = ZoneBlockCount(z);
    // The middle blocks: three of an odd count (one of one), two of an even.
    int32_t first_mid = n % 2 == 1 ? std::max(0, (n - 1) / 2 - 1) : n / 2 - 1;
    // Eight blocks give indexes 3 and 4, seven give 2 to 4, and a single block gives 0 for both
    // ends.
    int32_t last_mid = n % 2 == 1 ? std::min(n - 1, (n - 1) / 2 + 1) : n / 2;
    LayoutNode* upper = nullptr;
    LayoutNode* lower = nullptr;
    int32_t i = 0;
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b), ++i) {
        if (i == first_mid) {
            upper = BlockPrev(b);
        }
        if (i >= first_mid && i <= last_mid) {
            BlockLinesEach(b, [&](const LayoutNode* l) { MiddleLineRegister(&f, l); });
        }
        if (i == last_mid) {
            lower = BlockNext(b);
        }
    }
    // The search moves outward from the middle, one block up and one down per round. In a column
    // empty until then, the upper line sets both frontiers, so a line below it finds the white
    // space between them.
    while (upper != nullptr || lower != nullptr) {
        if (upper != nullptr) {
            BlockLinesEach(upper, [&](const LayoutNode* l) { UpperLineRegister(&f, l); });
            upper = BlockPrev(upper);
        }
        if (lower != nullptr) {
            BlockLinesEach(lower, [&](const LayoutNode* l) { LowerLineRegister(&f, l); });
            lower = BlockNext(lower);
        }
    }
    FrontierEdgesAdd(&f);
    return f.rects;
}

Blob* ZoneWhiteMap(LayoutContext* c, Zone* z) {
    const int32_t y270 = c->thresholds.y270;
    // A tall zone gets strips from the page rectangles alone, so without these its map is empty. A
    // low zone goes on, since its empty columns can still give strips.
    if (ZoneHeight(z) >= y270 && c->rule_pieces == nullptr) {
        return nullptr;
    }
    Blob* map = nullptr;
    PageRectsToStrips(c, z, &map);
    if (ZoneHeight(z) < y270) {
        EmptyColumnStripsAdd(c, z, &map);
    }
    CrossedStripsTrim(c, z, &map);
    return map;
}

LayoutNode* StreamsBuild(LayoutContext* c, Blob* map) {
    LayoutNode* streams = nullptr;  // newest first
    while (map != nullptr) {
        Blob* t = map;
        // The successor is read first, because joining or starting a stream relinks the strip.
        map = map->next;
        t->next = nullptr;
        bool joined = false;
        // The newest stream is tried first and the first that accepts the strip keeps it. Existing
        // streams are not joined to one another, even if the strip touches two.
        for (LayoutNode* s = streams; s != nullptr && !joined; s = s->next) {
            joined = StreamTryJoin(c, s, t);
        }
        if (!joined) {
            LayoutNode* s = StreamNew(c, t);
            s->next = streams;
            streams = s;
        }
    }
    return ListSortStable(streams, [](const LayoutNode* a, const LayoutNode* b) {
        return a->top < b->top || (a->top == b->top && a->left < b->left);
    });
}

void StreamNormalise(const Zone* z, LayoutNode* first) {
    for (LayoutNode* s = first; s != nullptr; s = s->next) {
        auto* strips = static_cast<Blob*>(s->first_child);
        if (strips == nullptr) {
            continue;
        }
        // Redundant strips go first, so that the cleaning step does not cut rows at a strip that
        // is dropped anyway. Both steps keep the first strip, so first_child stays valid; the rows
        // and last_child are then set anew, while the stream's columns stay as they were.
        RedundantStripsDrop(strips);
        StripsChainClean(z, strips);
        s->top = strips->top;
        s->bottom = strips->bottom;
        for (const Blob* t = strips; t != nullptr; t = t->next) {
            s->top = std::min(s->top, t->top);
            s->bottom = std::max(s->bottom, t->bottom);
        }
        s->last_child = LastStrip(strips);
    }
}

int32_t CutRowBetween(const Zone* z, const Blob* a, const Blob* b) {
    // Without a real overlap the path can change column at the upper strip's last row.
    if (b->top >= a->bottom) {
        return a->bottom;
    }
    // A short overlap or near columns need no search for white rows. Bottom 700 and top 690 give
    // 695; with top 400 and a gap of two columns the result is 550.
    if (OvV(a, b) < kCutOverlapRows || HGap(a, b) <= kStripColumns) {
        return (int32_t{a->bottom} + b->top) / 2;
    }
    int32_t top = std::max(a->top, b->top);
    int32_t bottom = std::min(a->bottom, b->bottom);
    // The band must be white between the two left edges: strips starting at columns 100 and 130
    // are checked over columns 100 to 130.
    int32_t left = std::min(a->left, b->left);
    int32_t right = std::max(a->left, b->left);
    int32_t middle = 0;
    int32_t band = WidestWhiteBand(z, left, right, top, bottom, &middle);
    if (band >= kCutOverlapRows && band > BlockGapSmallMean(z)) {
        return middle;
    }
    // Zero tells StripsChainClean to drop the lower strip.
    return 0;
}

int32_t BlockGapSmallMean(const Zone* z) {
    const LayoutNode* first = z->blocks;
    if (first == nullptr || BlockNext(first) == nullptr) {
        return kGapSmallDefault;  // no gaps: the mean of 10 leaves none smaller
    }
    int64_t sum = 0;
    int32_t count = 0;
    // Gaps are measured from the lowest bottom so far, not from the previous block's, so a block
    // overlapping earlier ones gives a negative gap.
    int32_t max_bottom = first->bottom;
    for (const LayoutNode* b = BlockNext(first); b != nullptr; b = BlockNext(b)) {
        sum += int32_t{b->top} - max_bottom;
        ++count;
        max_bottom = std::max<int32_t>(max_bottom, b->bottom);
    }
    int64_t mean = sum / count;
    int64_t small_sum = 0;
    int32_t small_count = 0;
    max_bottom = first->bottom;
    for (const LayoutNode* b = BlockNext(first); b != nullptr; b = BlockNext(b)) {
        int32_t gap = int32_t{b->top} - max_bottom;
        // Gaps of 20 and 120 have a mean of 70, so only 20 is small and the result is 16. Equal
        // gaps leave none below the mean, and the default applies.
        if (gap < mean) {
            small_sum += gap;
            ++small_count;
        }
        max_bottom = std::max<int32_t>(max_bottom, b->bottom);
    }
    if (small_count == 0) {
        return kGapSmallDefault;
    }
    int64_t small = small_sum / small_count;
    // Gaps of -5 and 45 have a mean of 20, so the small mean is -5 and the result is 0.
    return small <= 0 ? 0 : static_cast<int32_t>(small / 8 * 8);
}

}  // namespace qel
