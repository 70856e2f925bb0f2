/*
 * Draws a straight white line into a glyph's white-run rows and follows the white downward from
 * the top border to find the ink it encloses. Carving saves a run before changing it, and the
 * caller must hand these records to CutUncarve while their pool memory is still valid. Tracing
 * gives each run that connects to the top a channel, branches it where white forks, and records
 * the ink between two channels where they meet again. Rows of runs are numbered from 1 and rows of
 * channels from 0, so run row k is channel row k - 1.
 */
#include "passes/seg_carve.h"

#include <algorithm>
#include <cstdlib>

#include "passes/seg_boundaries.h"
#include "passes/seg_cuts.h"
#include "passes/seg_pools.h"

namespace qel {
namespace {

constexpr int kCarveGapJoin = 3;  // gaps below this on both sides are bridged
constexpr int kCarveSteps = 64;   // the remainder is spread in 1/64 steps

uint8_t Byte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Must be called before the run is touched. It saves the links as well as the ends, so undoing
// also takes out inserted runs and brings back absorbed ones.
void UndoPush(SegUndo** undo, SegRun* run) {
    auto* u = SegPoolNew<SegUndo>(SegmenterGet().side);
    u->run = run;
    u->before = *run;
    u->next = *undo;
    *undo = u;
}

// Writes the white span [lo, hi) into one row of white runs.
void SpanCarve(SegRun* row, int lo, int hi, SegUndo** undo) {
    SegRun* w = nullptr;
    for (SegRun* r = row; r != nullptr && r->start <= lo; r = r->next) {
        w = r;
    }
    // Nothing to do when the span starts in or after the last run, or is already white.
    if (w == nullptr || w->next == nullptr || w->end >= hi) {
        return;
    }
    SegRun* s = w->next;
    // Touching counts as reaching. With white at [0, 10) and [20, 30), the span [8, 14) extends
    // the first run to 14, [15, 22) starts the second at 15, [8, 20) joins both, and [13, 15)
    // becomes a run of its own.
    const bool reaches_w = w->end >= lo;
    const bool reaches_s = s->start <= hi;
    if (reaches_w && !reaches_s) {
        UndoPush(undo, w);
        w->end = Byte(hi);
    } else if (reaches_s && !reaches_w) {
        UndoPush(undo, s);
        s->start = Byte(lo);
    } else if (reaches_w && reaches_s) {
        // `w` absorbs `s`. `s` itself is not changed, so only its neighbours need saving.
        UndoPush(undo, w);
        if (s->next != nullptr) {
            UndoPush(undo, s->next);
            s->next->prev = w;
        }
        w->end = s->end;
        w->next = s->next;
    } else {
        UndoPush(undo, w);
        UndoPush(undo, s);
        auto* n = SegPoolNew<SegRun>(SegmenterGet().side);
        n->start = Byte(lo);
        n->end = Byte(hi);
        n->prev = w;
        n->next = s;
        w->next = n;
        s->prev = n;
    }
}

// Rows above branch_row are not copied; ChannelRow finds them in the parent. The extra row is for
// the bottom border.
SegChannel* ChannelNew(SegChannel* from, int branch_row, int height) {
    const uint16_t side = SegmenterGet().side;
    auto* ch = SegPoolNew<SegChannel>(side);
    ch->branch_from = from;
    ch->branch_row = branch_row;
    ch->rows = SegPoolNew<uint8_t>(side, static_cast<uint32_t>(height + 1) * 2);
    return ch;
}

void ChannelWrite(SegChannel* ch, int y, const SegRun* run) {
    ch->rows[2 * y] = run->start;
    ch->rows[2 * y + 1] = run->end;
}

}  // namespace

void CarveEdgeWiden(const SegRun* neighbour_row, int* lo, int* hi) {
    const SegRun* left = nullptr;
    const SegRun* right = neighbour_row;
    while (right != nullptr && right->end <= *lo) {
        left = right;
        right = right->next;
    }
    // Leaves the span alone if it already meets white on the right or has no white on its left.
    if (right == nullptr || left == nullptr || right->start <= *hi) {
        return;
    }
    const int gap_left = *lo - left->end;
    const int gap_right = right->start - *hi;
    // Small gaps on both sides are closed together: the span [10, 11) between white ending at 8
    // and starting at 13 becomes [8, 13). Otherwise only the nearer side is joined, the left one
    // on a tie.
    if (gap_left < kCarveGapJoin && gap_right < kCarveGapJoin) {
        *lo = left->end;
        *hi = right->start;
    } else if (gap_right < gap_left) {
        *hi = right->start;
    } else {
        *lo = left->end;
    }
}

SegUndo* LineCarve(int xa, int ya, int xb, int yb, SegRun** white_rows) {
    const int height = SegmenterGet().height;
    // The rows above ya and below yb are read as well, so the line must stay inside the borders.
    if (yb < ya || ya < 1 || yb > height) {
        return nullptr;
    }
    const int n = yb - ya + 1;
    const int dx = xb - xa;
    const int m = std::abs(dx) + 1;
    const int q = m / n;
    const int r = m - q * n;
    // Spreads the leftover columns over the rows. From x 10 to 16 in 5 rows there are 7 columns: q
    // is 1, r is 2 and step is 160, so rows 2 and 5 get one more and the widths are 1, 2, 1, 1, 2.
    // As r is below n, step is at least 64 and no row is due two extras.
    const int step = r > 0 ? kCarveSteps * n / r : 0;
    int acc = step;
    int x = dx < 0 ? xa + 1 : xa;
    SegUndo* undo = nullptr;
    for (int y = ya; y <= yb; ++y) {
        int k = q;
        if (r > 0 && y == ya - 1 + acc / kCarveSteps) {
            ++k;
            acc += step;
        }
        // A vertical line keeps lo equal to hi, so it may insert runs of zero width. The tracer
        // still follows them, because touching is enough there.
        int lo = x;
        int hi = x;
        if (dx > 0) {
            hi = x + k;
            x += k;
        } else if (dx < 0) {
            lo = x - k;
            x -= k;
        }
        if (y == ya) {
            CarveEdgeWiden(white_rows[y - 1], &lo, &hi);
        }
        if (y == yb) {
            CarveEdgeWiden(white_rows[y + 1], &lo, &hi);
        }
        SpanCarve(white_rows[y], lo, hi, &undo);
    }
    return undo;
}

SegUndo* CutCarve(const SegCut* cut, SegRun** white_rows) {
    const SpanPoint& top = CutTop(cut);
    const SpanPoint& bottom = CutBottom(cut);
    return LineCarve(top.x, top.y, bottom.x, bottom.y, white_rows);
}

void CutUncarve(SegUndo* undo) {
    // Goes from newest to oldest, so the oldest saved state of a run would be the one that
    // remains.
    for (SegUndo* u = undo; u != nullptr; u = u->next) {
        *u->run = u->before;
    }
}

uint8_t* ChannelRow(SegChannel* channel, int y) {
    while (channel != nullptr && y < channel->branch_row) {
        channel = channel->branch_from;
    }
    if (channel == nullptr || y < 0) {
        return nullptr;
    }
    return channel->rows + 2 * y;
}

void InkBetweenChannels(SegChannel* left, SegChannel* right, int row) {
    SegmenterState& seg = SegmenterGet();
    SegBoundary* b = seg.boundary_free;
    if (b == nullptr) {
        SegAbandon();
    }
    seg.boundary_free = b->next;
    const int rows = b->row_count;
    std::fill(b->rows, b->rows + 2 * rows, 0);
    int lo = 255;
    int hi = 0;
    // `row` is the first row below the patch, so the walk starts one above it and goes up.
    int y = std::min(row, rows) - 1;
    for (; y >= 0; --y) {
        uint8_t* l = ChannelRow(left, y);
        uint8_t* r = ChannelRow(right, y);
        // Above the fork both channels lead to the same pair, whose start is not past its end, so
        // the walk stops there.
        if (l == nullptr || r == nullptr || r[0] <= l[1]) {
            break;
        }
        b->rows[2 * y] = l[1];
        b->rows[2 * y + 1] = r[0];
        lo = std::min<int>(lo, l[1]);
        hi = std::max<int>(hi, r[0]);
        // The left channel now covers the patch and the right channel, so an enclosing patch found
        // later does not start inside this one. With (4, 6) and (15, 18), the patch gets (6, 15)
        // and the left channel becomes (4, 18).
        l[1] = r[1];
    }
    b->top = static_cast<int16_t>(y + 1);
    b->bottom = static_cast<int16_t>(std::max(std::min(row, rows), y + 1));
    b->left = static_cast<int16_t>(hi > 0 ? lo : 0);
    b->right = static_cast<int16_t>(hi);
    b->next = seg.boundaries;
    seg.boundaries = b;
}

void ChannelsTrace(SegRun** white_rows) {
    SegmenterState& seg = SegmenterGet();
    const int height = seg.height;
    seg.boundaries = nullptr;
    // Has to come before the cursor guard: the boundary records must outlive the channel memory
    // given back at the end.
    BoundaryFreeListFill();
    SegCursorGuard channels_go(seg.side);
    // The only root. White without a way up to it, such as a closed hole, has no channel and stays
    // part of the patch around it.
    white_rows[0]->channel = ChannelNew(nullptr, 0, height);
    for (SegRun* r = white_rows[0]->next; r != nullptr; r = r->next) {
        r->channel = nullptr;
    }
    for (int k = 1; k <= height + 1; ++k) {
        const int y = k - 1;
        for (SegRun* c = white_rows[k]; c != nullptr; c = c->next) {
            c->channel = nullptr;
        }
        SegRun* a = white_rows[k - 1];
        SegRun* c = white_rows[k];
        // 0 is a fresh pair of runs, 1 means the upper run moved on and this lower run touches
        // another one, 2 means the lower run moved on under the same upper run.
        int state = 0;
        while (a != nullptr && c != nullptr) {
            // The strict comparison lets runs that meet only at a corner connect.
            if (a->end < c->start) {
                a = a->next;
                state = 0;
                continue;
            }
            if (c->end < a->start) {
                c = c->next;
                state = 0;
                continue;
            }
            if (state == 0) {
                c->channel = a->channel;
                if (c->channel != nullptr) {
                    ChannelWrite(c->channel, y, c);
                }
            } else if (state == 1 && a->channel != nullptr) {
                if (c->channel == nullptr) {
                    c->channel = a->channel;
                    ChannelWrite(c->channel, y, c);
                } else if (c->channel != a->channel) {
                    // Two channels meet in one lower run, so the ink between them is closed off
                    // below.
                    InkBetweenChannels(c->channel, a->channel, y);
                    a->channel = c->channel;
                }
            } else if (state == 2) {
                if (a->channel == nullptr) {
                    c->channel = nullptr;
                } else {
                    // A second run under the same upper run needs its own rows from here on, since
                    // a channel holds one pair per row.
                    c->channel = ChannelNew(a->channel, y, height);
                    ChannelWrite(c->channel, y, c);
                }
            }
            // The run that ends first is finished; the longer one may still touch the next.
            if (c->end < a->end) {
                c = c->next;
                state = 2;
            } else {
                a = a->next;
                state = 1;
            }
        }
    }
    // The channels go with the pool memory; no white run may keep one.
    for (int k = 0; k <= height + 1; ++k) {
        for (SegRun* r = white_rows[k]; r != nullptr; r = r->next) {
            r->channel = nullptr;
        }
    }
}

}  // namespace qel
