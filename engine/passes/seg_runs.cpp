/*
 * Turns a bitmap into rows of linked ink runs, follows the outer edges of the connected ink as
 * chains of one-pixel moves, and can turn the same rows into runs of white. Run ends are exclusive
 * and rows are numbered from 1, leaving an empty row at either end of the table so the tracer can
 * look above and below without a bounds test. Run nodes and outlines come from the segmenter's
 * current pool side, and a shortage or a broken limit ends in SegAbandon. The diagonal join edits
 * the runs in place and so belongs before tracing; inversion overwrites the ink runs and fills the
 * two end rows, so tracing must be finished by then.
 */
#include "passes/seg_runs.h"

#include <algorithm>
#include <cstring>

#include "analysis/scratch_pool.h"
#include "passes/seg_pools.h"

namespace qel {
namespace {

// Takes a block of run nodes after checking the pool has room for it.
SegRun* RunBlockTake(uint16_t side) {
    constexpr uint32_t kBytes = static_cast<uint32_t>(kSegRunBlock * sizeof(SegRun));
    if (SegPoolShort(side, kBytes)) {
        SegAbandon();
    }
    return static_cast<SegRun*>(SegPoolAlloc(side, kBytes));
}

// Counts a run as reached; answers nothing.
void RunReach(SegRun* run, uint32_t* unvisited) {
    // Only the first reach lowers the count, so it holds the runs no outline has touched yet;
    // later reaches just add to `visits`.
    if (run->visits == 0 && *unvisited > 0) {
        --*unvisited;
    }
    ++run->visits;
}

// Marks the unvisited runs between `from` and the nearest reached run in the
// direction `step` (prev or next) as reached: they lie inside an outline.
// Nothing is marked when no reached run closes the stretch.
void InteriorMark(SegRun* from, bool leftward, uint32_t* unvisited) {
    SegRun* r = leftward ? from->prev : from->next;
    SegRun* first = r;
    while (r != nullptr && r->visits == 0) {
        r = leftward ? r->prev : r->next;
    }
    if (r == nullptr) {
        return;
    }
    for (SegRun* m = first; m != r; m = leftward ? m->prev : m->next) {
        RunReach(m, unvisited);
    }
}

// Appends `count` moves; the caller has checked the room.
struct Chain {
    uint8_t* moves;
    uint32_t length;
    uint32_t room;
    void Add(uint8_t move, int count) {
        for (int i = 0; i < count; ++i) {
            moves[length++] = move;
        }
    }
};

// Bounds of one outline, with right and bottom exclusive. Rows keep the table's numbering, so ink
// in the first bitmap row gives top 1, not 0.
struct Box {
    int left, top, right, bottom;
    void Add(const SegRun* run, int row) {
        left = std::min(left, static_cast<int>(run->start));
        right = std::max(right, static_cast<int>(run->end));
        top = std::min(top, row);
        bottom = std::max(bottom, row + 1);
    }
};

// Scans from the top row down and left to right, so an outline starts at the topmost, leftmost run
// still unreached.
SegRun* FirstUnvisited(SegRun** rows, uint16_t height, int* row) {
    for (int y = 1; y <= height; ++y) {
        for (SegRun* r = rows[y]; r != nullptr; r = r->next) {
            if (r->visits == 0) {
                *row = y;
                return r;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Answers a table of height + 2 row heads. Blank rows are skipped below, so their heads, like
// those of rows 0 and height + 1, stay as SegPoolNew gave them and must read as null.
SegRun** RunRowsBuild(const uint8_t* bitmap, uint16_t bytes_per_row, uint16_t height,
                      uint32_t* run_count) {
    *run_count = 0;
    if (bytes_per_row == 0 || bytes_per_row > kSegRowBytesMax) {
        SegAbandon();
    }
    const uint16_t side = SegmenterGet().side;
    SegRun** rows = SegPoolNew<SegRun*>(side, uint32_t{height} + 2);
    ScratchFrame* mark = nullptr;
    if (ScratchMark(nullptr, &mark) != kOk) {
        SegAbandon();
    }
    ScratchMarkGuard release(mark);
    void* buffer = nullptr;
    // A byte of eight pixels holds at most four separate runs, each a start and an end of two
    // bytes, hence 16 bytes of buffer per bitmap byte. The pairs are needed only during this call;
    // the nodes built from them stay in the pool.
    if (ScratchAlloc(mark, static_cast<uint16_t>(bytes_per_row * 16), &buffer) != kOk) {
        SegAbandon();
    }
    auto* pairs = static_cast<uint16_t*>(buffer);
    SegRun* block = RunBlockTake(side);
    uint32_t used = 0;
    uint32_t total = 0;
    for (uint32_t y = 1; y <= height; ++y) {
        const uint8_t* row = bitmap + size_t{y - 1} * bytes_per_row;
        uint32_t n = RowToRuns(pairs, row, 0, static_cast<int16_t>(bytes_per_row));
        if (n == 0) {
            continue;
        }
        total += n;
        if (total > kSegRunsMax) {
            SegAbandon();
        }
        // A row's runs always lie in one block.
        if (used + n >= kSegRunBlock) {
            if (n >= kSegRunBlock) {
                SegAbandon();
            }
            block = RunBlockTake(side);
            used = 0;
        }
        SegRun* prev = nullptr;
        for (uint32_t i = 0; i < n; ++i) {
            SegRun* run = &block[used++];
            run->next = nullptr;
            run->prev = prev;
            run->start = static_cast<uint8_t>(pairs[2 * i]);
            run->end = static_cast<uint8_t>(pairs[2 * i + 1]);
            run->visits = 0;
            if (prev != nullptr) {
                prev->next = run;
            } else {
                rows[y] = run;
            }
            prev = run;
        }
    }
    *run_count = total;
    return rows;
}

// Runs of neighbouring rows that meet only at a corner are made to overlap by one pixel. With
// [2,5) above [5,9), the upper run becomes [2,6). A run grows only if a white column remains
// before its neighbour in the row; otherwise the other run is tried, and if neither has space both
// stay as they are.
void RunRowsDiagonalJoin(SegRun** rows, uint16_t height) {
    for (uint32_t y = 1; y < height; ++y) {
        SegRun* a = rows[y];
        SegRun* b = rows[y + 1];
        while (a != nullptr && b != nullptr) {
            if (a->end == b->start) {
                if (a->next == nullptr || a->next->start > a->end + 1) {
                    ++a->end;
                } else if (b->prev == nullptr || b->prev->end < b->start - 1) {
                    --b->start;
                }
                b = b->next;
            } else if (b->end == a->start) {
                if (b->next == nullptr || b->next->start > b->end + 1) {
                    ++b->end;
                } else if (a->prev == nullptr || a->prev->end < a->start - 1) {
                    --a->start;
                }
                a = a->next;
            } else if (b->end > a->end) {
                a = a->next;
            } else {
                b = b->next;
            }
        }
    }
}

// Each outline starts at an unreached run and goes down right-hand sides (`down`) and up left-hand
// sides until it is back at that run. While `down` is set the position is the last pixel of `k`,
// otherwise its first. Interior runs are marked along the way so that they start no outline of
// their own. The result is linked with the outline found last at its head.
PartOutline* OutlinesTrace(SegRun** rows, uint16_t height, uint16_t width, uint32_t run_count) {
    const uint16_t side = SegmenterGet().side;
    const uint32_t budget = kOutlineBudgetPerPixel * (uint32_t{height} + width);
    // A step writes at most width + 2 moves.
    const uint32_t step_room = uint32_t{width} + 3;
    uint32_t spent = 0;
    uint32_t unvisited = run_count;
    PartOutline* outlines = nullptr;
    while (unvisited > 0) {
        int y = 0;
        SegRun* s = FirstUnvisited(rows, height, &y);
        if (s == nullptr) {
            break;
        }
        // All outlines share one budget, and dropped ones count against it too. The room is only
        // reserved here; the part used is taken once the length is known, so nothing else may be
        // allocated from this side in between.
        uint32_t room = budget > spent ? budget - spent : 0;
        room += room & 1;
        Chain chain{static_cast<uint8_t*>(SegPoolReserve(side, room)), 0, room};
        const int start_x = s->start;
        const int start_y = y;
        RunReach(s, &unvisited);
        Box box{s->start, y, s->end, y + 1};
        chain.Add(kMoveRight, s->end - s->start - 1);
        bool down = true;
        SegRun* k = s;
        uint32_t steps = 0;
        do {
            // Turning round on a run one pixel wide writes no moves, so the chain's length alone
            // would not bound the loop; the steps have a limit of their own.
            if (chain.length + step_room > chain.room || ++steps > 2 * chain.room + 4) {
                SegAbandon();
            }
            if (down) {
                SegRun* n = y + 1 <= height + 1 ? rows[y + 1] : nullptr;
                // Finds the rightmost run below that touches `k`. Meeting at a corner counts:
                // [8,10) below [4,8) is connected.
                while (n != nullptr && n->end < k->start) {
                    n = n->next;
                }
                while (n != nullptr && n->next != nullptr && n->next->start <= k->end) {
                    n = n->next;
                }
                if (n != nullptr && n->start <= k->end) {
                    if (n->visits == 0) {
                        InteriorMark(n, true, &unvisited);
                    }
                    RunReach(n, &unvisited);
                    box.Add(n, y + 1);
                    SegRun* r = k->next;
                    // The run below reaches further right without touching the next run of this
                    // row. From [4,8) to [2,12) the chain goes down one and right four, from
                    // column 7 to column 11.
                    if (n->end > k->end && (r == nullptr || n->end < r->start)) {
                        chain.Add(kMoveDown, 1);
                        chain.Add(kMoveRight, n->end - k->end);
                        k = n;
                        ++y;
                    } else if (n->end > k->end) {
                        // The run below bridges the gap to `r`, so the edge dips under the gap and
                        // climbs `r` on its left side. With k [4,8) and r [10,13) that is down
                        // one, right three to column 10, up one.
                        chain.Add(kMoveDown, 1);
                        chain.Add(kMoveRight, r->start - k->end + 1);
                        chain.Add(kMoveUp, 1);
                        k = r;
                        down = false;
                    } else {
                        chain.Add(kMoveLeft, k->end - n->end);
                        chain.Add(kMoveDown, 1);
                        k = n;
                        ++y;
                    }
                } else {
                    // Nothing touches from below: the chain follows the bottom of the run to its
                    // first pixel and turns upward.
                    chain.Add(kMoveLeft, k->end - 1 - k->start);
                    RunReach(k, &unvisited);
                    down = false;
                }
            } else {
                SegRun* p = rows[y - 1];
                // The mirror of the way down: here the leftmost touching run above decides.
                while (p != nullptr && p->end < k->start) {
                    p = p->next;
                }
                if (p != nullptr && p->start <= k->end) {
                    if (p->visits == 0) {
                        InteriorMark(p, false, &unvisited);
                    }
                    RunReach(p, &unvisited);
                    box.Add(p, y - 1);
                    SegRun* q = k->prev;
                    // The run above spans the gap to the previous run. With k [10,14), q [3,6) and
                    // p [2,12) the chain goes up one, left five to column 5, and down one onto the
                    // last pixel of `q`.
                    if (p->start < k->start && q != nullptr && p->start <= q->end) {
                        chain.Add(kMoveUp, 1);
                        chain.Add(kMoveLeft, k->start - q->end + 1);
                        chain.Add(kMoveDown, 1);
                        k = q;
                        down = true;
                    } else if (p->start < k->start) {
                        chain.Add(kMoveUp, 1);
                        chain.Add(kMoveLeft, k->start - p->start);
                        k = p;
                        --y;
                    } else {
                        chain.Add(kMoveRight, p->start - k->start);
                        chain.Add(kMoveUp, 1);
                        k = p;
                        --y;
                    }
                } else {
                    chain.Add(kMoveRight, k->end - 1 - k->start);
                    RunReach(k, &unvisited);
                    down = true;
                }
            }
            // A step across a gap lands on a run of the same row that the box may not include yet.
            box.Add(k, y);
        } while (k != s);
        int first_x = start_x;
        if (down) {
            // Back at S's last pixel: the first walk along its top is not
            // part of the closed chain.
            uint32_t skip =
                std::min<uint32_t>(chain.length, static_cast<uint32_t>(s->end - s->start - 1));
            // For S at [10,15) four right moves are dropped and the chain starts at column 14
            // instead of 10.
            std::memmove(chain.moves, chain.moves + skip, chain.length - skip);
            chain.length -= skip;
            first_x = s->end - 1;
        }
        uint32_t used = chain.length + (chain.length & 1);
        spent += used;
        // Too short an outline is dropped before its room is taken, so the next one reuses the
        // bytes. Its runs stay reached and are not traced again.
        if (chain.length < kOutlineMovesMin) {
            continue;
        }
        SegPoolTake(side, used);
        auto* outline = SegPoolNew<PartOutline>(side);
        outline->left = static_cast<int16_t>(box.left);
        outline->top = static_cast<int16_t>(box.top);
        outline->right = static_cast<int16_t>(box.right);
        outline->bottom = static_cast<int16_t>(box.bottom);
        outline->start_x = static_cast<uint16_t>(first_x);
        outline->start_y = static_cast<uint16_t>(start_y);
        outline->length = static_cast<uint16_t>(chain.length);
        outline->chain = chain.moves;
        outline->next = outlines;
        outlines = outline;
    }
    return outlines;
}

// Reuses the ink nodes for the white after each ink run and adds one node per row for the white
// before the first. At width 20, ink [3,5) and [9,12) becomes white [0,3), [5,9) and [12,20). Ink
// touching an edge leaves an empty run there, and a row without ink, including rows 0 and height +
// 1, becomes one run of the full width.
void RunRowsInvert(SegRun** rows, uint16_t height, uint16_t width) {
    const uint16_t side = SegmenterGet().side;
    auto* nodes = SegPoolNew<SegRun>(side, uint32_t{height} + 2);
    // Run ends are stored in a byte, so the width is capped at 255.
    const auto w = static_cast<uint8_t>(std::min<uint16_t>(width, 255));
    for (uint32_t y = 0; y <= uint32_t{height} + 1; ++y) {
        SegRun* white = &nodes[y];
        white->start = 0;
        white->prev = nullptr;
        white->channel = nullptr;
        SegRun* black = (y == 0 || y == uint32_t{height} + 1) ? nullptr : rows[y];
        white->next = black;
        if (black != nullptr) {
            black->prev = white;
        }
        rows[y] = white;
        SegRun* last = white;
        for (SegRun* r = black; r != nullptr; r = r->next) {
            // The order matters: the run's start closes the white before it, and only then is it
            // overwritten with the run's own end.
            last->end = r->start;
            r->start = r->end;
            r->channel = nullptr;
            last = r;
        }
        last->end = w;
    }
}

}  // namespace qel
