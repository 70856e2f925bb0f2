// Blocks of a zone: the finished lines are taken in order of left edge and
// each one either continues the row of a block that ends left of it or starts
// a block of its own; the blocks stay sorted by top.
#include "analysis/zone.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"

namespace qel {
namespace {

constexpr int32_t kFarContinuationColumns = 60;  // a row piece this far right still joins
constexpr int32_t kFacingMinWidth = 2;
constexpr int32_t kHeightRatioLimit = 4;

// Sorts a list linked through next by left edge; a line goes before the first
// line whose left is not smaller.
LayoutNode* LinesSortByLeft(LayoutNode* lines) {
    LayoutNode* sorted = nullptr;
    while (lines != nullptr) {
        LayoutNode* line = lines;
        lines = lines->next;
        LayoutNode** at = &sorted;
        while (*at != nullptr && (*at)->left < line->left) {
            at = &(*at)->next;
        }
        line->next = *at;
        *at = line;
    }
    return sorted;
}

bool FacingWordQualifies(const LayoutContext* c, const LayoutNode* w) {
    return RectHeight(w) > 2 * int32_t{c->thresholds.y10} && RectWidth(w) > kFacingMinWidth;
}

// In a line left of the new one: the last qualifying word, else the first.
const LayoutNode* LeftFacingWord(const LayoutContext* c, const LayoutNode* line) {
    const LayoutNode* found = nullptr;
    for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        if (FacingWordQualifies(c, w)) {
            found = w;
        }
    }
    return found != nullptr ? found : LineFirstWord(line);
}

// In the new line: the first qualifying word, else the first.
const LayoutNode* RightFacingWord(const LayoutContext* c, const LayoutNode* line) {
    for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        if (FacingWordQualifies(c, w)) {
            return w;
        }
    }
    return LineFirstWord(line);
}

bool HeightsTooUnlike(const LayoutContext* c, int32_t a, int32_t b) {
    int32_t lo = std::min(a, b);
    int32_t hi = std::max(a, b);
    return lo > 2 * int32_t{c->thresholds.y10} && hi > kHeightRatioLimit * lo;
}

LayoutNode* BlockFromLine(LayoutContext* c, LayoutNode* line) {
    LayoutNode* b = NodeFromRect(c, line->left, line->top, line->right, line->bottom);
    line->next = nullptr;
    BlockFirstLineSet(b, line);
    BlockLastLineSet(b, line);
    return b;
}

void BlockLineAppend(LayoutNode* block, LayoutNode* line) {
    RectUnion(block, line);
    BlockLastLine(block)->next = line;
    line->next = nullptr;
    BlockLastLineSet(block, line);
}

// Inserts block before the first block whose top is not smaller.
void BlockInsertByTop(LayoutNode** head, LayoutNode* block) {
    LayoutNode* prev = nullptr;
    LayoutNode* at = *head;
    while (at != nullptr && at->top < block->top) {
        prev = at;
        at = BlockNext(at);
    }
    BlockPrevSet(block, prev);
    BlockNextSet(block, at);
    if (at != nullptr) {
        BlockPrevSet(at, block);
    }
    if (prev != nullptr) {
        BlockNextSet(prev, block);
    } else {
        *head = block;
    }
}

bool BlockBefore(const LayoutNode* a, const LayoutNode* b) {
    return a->top < b->top || (a->top == b->top && a->left < b->left);
}

// Blocks only grow downwards as lines join, so a later block may now start
// above an earlier one: such a block is moved up to its place by top (ties
// by left).
void BlocksSortByTop(LayoutNode** head) {
    for (;;) {
        LayoutNode* b = *head;
        while (b != nullptr && BlockNext(b) != nullptr && !BlockBefore(BlockNext(b), b)) {
            b = BlockNext(b);
        }
        if (b == nullptr || BlockNext(b) == nullptr) {
            return;
        }
        LayoutNode* moved = BlockNext(b);
        BlockNextSet(b, BlockNext(moved));
        if (BlockNext(moved) != nullptr) {
            BlockPrevSet(BlockNext(moved), b);
        }
        LayoutNode* prev = nullptr;
        LayoutNode* at = *head;
        while (at != nullptr && BlockBefore(at, moved)) {
            prev = at;
            at = BlockNext(at);
        }
        BlockPrevSet(moved, prev);
        BlockNextSet(moved, at);
        if (at != nullptr) {
            BlockPrevSet(at, moved);
        }
        if (prev != nullptr) {
            BlockNextSet(prev, moved);
        } else {
            *head = moved;
        }
    }
}

}  // namespace

LayoutNode* BlockForLine(const LayoutContext* c, LayoutNode* blocks, LayoutNode* line) {
    int32_t h = TypicalWordHeightGet(c, line);
    LayoutNode* best = nullptr;
    int32_t best_ov = 0;
    for (LayoutNode* b = blocks; b != nullptr && b->top <= line->bottom; b = BlockNext(b)) {
        if (!OverlapV(b, line) || b->right > line->left) {
            continue;
        }
        int32_t hb = TypicalLineHeightGet(c, BlockFirstLine(b));
        if (HeightsTooUnlike(c, h, hb)) {
            continue;
        }
        const LayoutNode* a = LeftFacingWord(c, BlockLastLine(b));
        const LayoutNode* w = RightFacingWord(c, line);
        if (a == nullptr || w == nullptr) {
            continue;
        }
        int32_t ov = OvV(a, w);
        if (best == nullptr || ov > best_ov) {
            best = b;
            best_ov = ov;
        }
    }
    if (best == nullptr || best_ov < 1) {
        return nullptr;
    }
    const LayoutNode* last = BlockLastLine(best);
    int32_t smaller = std::min(TypicalWordHeightGet(c, last), h);
    if (3 * best_ov >= smaller || int32_t{line->left} - last->right >= kFarContinuationColumns) {
        return best;
    }
    return nullptr;
}

void ZoneBlocksBuild(LayoutContext* c, Zone* zone) {
    LayoutNode* lines = LinesSortByLeft(c->finished_lines);
    c->finished_lines = nullptr;
    LayoutNode* head = nullptr;
    while (lines != nullptr) {
        LayoutNode* line = lines;
        lines = lines->next;
        LayoutNode* block = BlockForLine(c, head, line);
        if (block != nullptr) {
            BlockLineAppend(block, line);
        } else {
            BlockInsertByTop(&head, BlockFromLine(c, line));
        }
    }
    zone->blocks = head;
    ZoneBoundsFromBlocks(zone);
    BlocksSortByTop(&zone->blocks);
}

void ZoneBoundsFromBlocks(Zone* zone) {
    const LayoutNode* b = zone->blocks;
    if (b == nullptr) {
        return;
    }
    zone->left = b->left;
    zone->top = b->top;
    zone->right = b->right;
    zone->bottom = b->bottom;
    for (; b != nullptr; b = BlockNext(b)) {
        RectUnion(zone, b);
    }
}

void ZoneRebuild(LayoutContext* c, Zone* zone) {
    LayoutNode* lines = nullptr;
    LayoutNode* b = zone->blocks;
    while (b != nullptr) {
        LayoutNode* next_block = BlockNext(b);
        LayoutNode* line = BlockFirstLine(b);
        while (line != nullptr) {
            LayoutNode* next_line = line->next;
            line->flags &= static_cast<uint16_t>(~kLineUnderRule);
            // by top: before the first line whose top is not smaller
            LayoutNode** at = &lines;
            while (*at != nullptr && (*at)->top < line->top) {
                at = &(*at)->next;
            }
            line->next = *at;
            *at = line;
            line = next_line;
        }
        b = next_block;
    }
    // The finished list is borrowed; it is given back also when the build is
    // abandoned for lack of memory.
    struct FinishedRestore {
        LayoutContext* c;
        LayoutNode* saved;
        ~FinishedRestore() { c->finished_lines = saved; }
    } restore{c, c->finished_lines};
    c->finished_lines = lines;
    zone->blocks = nullptr;
    ZoneBlocksBuild(c, zone);
}

void ZonesRebuild(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        ZoneRebuild(c, z);
    }
}

Zone* ZoneNew(LayoutContext* c) {
    Zone* z = LayoutNew<Zone>(c);
    z->left = static_cast<int16_t>(c->area_right);
    z->top = c->area_bottom;
    z->right = static_cast<int16_t>(c->area_left);
    z->bottom = c->area_top;
    return z;
}

int32_t ZoneBlockCount(const Zone* zone) {
    int32_t n = 0;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        ++n;
    }
    return n;
}

void ZoneListInsertAfter(LayoutContext* c, Zone* after, Zone* zone) {
    if (after == nullptr) {
        zone->next = c->zones;
        c->zones = zone;
    } else {
        zone->next = after->next;
        after->next = zone;
    }
}

bool ZoneListRemove(LayoutContext* c, Zone* zone) {
    for (Zone** link = &c->zones; *link != nullptr; link = &(*link)->next) {
        if (*link == zone) {
            *link = zone->next;
            zone->next = nullptr;
            return true;
        }
    }
    return false;
}

Zone* ZoneListPrev(const LayoutContext* c, const Zone* zone) {
    Zone* prev = nullptr;
    for (Zone* z = c->zones; z != nullptr; prev = z, z = z->next) {
        if (z == zone) {
            return prev;
        }
    }
    return nullptr;
}

int32_t ZoneListCount(const LayoutContext* c) {
    int32_t n = 0;
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        ++n;
    }
    return n;
}

}  // namespace qel
