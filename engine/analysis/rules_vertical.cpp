// Vertical rules that are not one-column strokes: thin lines, solid or broken
// into unequal pieces, and regularly dashed lines. Both searches walk windows
// of three byte columns and chain the blobs there by top.
#include <algorithm>
#include <cstdlib>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/rules.h"

namespace qel {
namespace {

constexpr int32_t kWindowColumns = 2;      // a window is left .. left + 2
constexpr int32_t kThinMaxColumns = 3;     // thin pieces are narrower
constexpr int32_t kThinMaxRowInk = 5;      // and have fewer ink pixels per row
constexpr int32_t kThinTolerance = 8;      // dash profile and gap tolerance of thin lines
constexpr int32_t kDashTolerance = 4;      // dash profile tolerance of dashed rules
constexpr int32_t kDashMaxInkColumns = 9;  // dash candidates have fewer pixel columns
constexpr int32_t kDashNearRows = 9;       // widths, gaps and inner gaps differ by less
constexpr int32_t kDashNearLength = 5;     // dash lengths differ by less
constexpr int32_t kMinDashTotal = 6;       // dashes of a rule
constexpr int32_t kShortBlobRows = 9;      // lower blobs count as one dash
constexpr int32_t kDashGapPerLength = 8;   // a rule's gaps are at most this many dashes long

// Blobs of the current window sorted by top; memory from the scratch arena.
struct Chain {
    Blob** nodes;
    int32_t count;
};

// Chains the blobs from start onward whose left lies in the window and that
// do not carry visit; each gets visit. Only those accepted by keep join.
template <typename Keep>
Chain WindowChainBuild(LayoutContext* c, Blob* start, uint16_t visit, Keep keep) {
    int32_t right = start->left + kWindowColumns;
    int32_t room = 0;
    for (Blob* b = start; b != nullptr && b->left <= right; b = b->next) {
        ++room;
    }
    Chain chain{
        static_cast<Blob**>(LayoutScratchTake(c, static_cast<uint32_t>(room) * sizeof(Blob*))), 0};
    for (Blob* b = start; b != nullptr && b->left <= right; b = b->next) {
        if ((b->flags & visit) != 0) {
            continue;
        }
        b->flags |= visit;
        if (!keep(b)) {
            continue;
        }
        int32_t at = 0;
        while (at < chain.count && chain.nodes[at]->top < b->top) {
            ++at;
        }
        std::copy_backward(chain.nodes + at, chain.nodes + chain.count,
                           chain.nodes + chain.count + 1);
        chain.nodes[at] = b;
        ++chain.count;
    }
    return chain;
}

int32_t RowInk(const LayoutContext* c, const uint8_t* row, const Blob* b) {
    int32_t ink = 0;
    for (int32_t x = std::max<int32_t>(b->left, 0); row != nullptr && x <= b->right && x < c->width;
         ++x) {
        ink += c->bit_counts[row[x]];
    }
    return ink;
}

// Copies chain[first..last] into a new vertical rule (only blobs inside
// top..bottom when inside is set) and marks the originals taken.
LayoutNode* RuleFromChain(LayoutContext* c, const Chain& chain, int32_t first, int32_t last,
                          bool inside, int32_t top, int32_t bottom) {
    LayoutNode* rule = nullptr;
    for (int32_t i = first; i <= last; ++i) {
        Blob* b = chain.nodes[i];
        if (inside && (b->top < top || b->bottom > bottom)) {
            continue;
        }
        Blob* copy = LayoutNew<Blob>(c);
        *copy = *b;
        copy->next = nullptr;
        b->flags |= kBlobTakenVertical;
        if (rule == nullptr) {
            rule = WordFromBlob(c, copy);
        } else {
            WordBlobAdd(rule, copy);
        }
    }
    return rule;
}

// Taken blobs leave the blob list; the new rules are split and go in front
// of the vertical rule list.
void NewRulesCommit(LayoutContext* c, LayoutNode* rules) {
    for (Blob** link = &c->blobs; *link != nullptr;) {
        if (((*link)->flags & kBlobTakenVertical) != 0) {
            *link = (*link)->next;
        } else {
            link = &(*link)->next;
        }
    }
    LayoutNode* tail = nullptr;
    for (LayoutNode* r = rules; r != nullptr;) {
        LayoutNode* after = r->next;
        VerticalRuleSplit(c, r);
        while (r->next != after) {
            r = r->next;
        }
        tail = r;
        r = after;
    }
    if (tail != nullptr) {
        tail->next = c->vertical_rules;
        c->vertical_rules = rules;
    }
}

struct ThinSearch {
    LayoutContext* c;
    Chain chain;
    int32_t window_left;
    LayoutNode* rules;
};

bool ThinNode(LayoutContext* c, const Blob* b) {
    return BlobWidth(b) < kThinMaxColumns && BlobRowInkMax(c, b) < kThinMaxRowInk;
}

// A blob crossing the window inside the span: a horizontal stroke through it.
bool CrossingBlobFind(const ThinSearch& s, int32_t top, int32_t bottom) {
    int32_t wl = s.window_left;
    int32_t wr = wl + kWindowColumns;
    for (const Blob* b = s.c->blobs; b != nullptr && b->left <= wr; b = b->next) {
        if (b->top <= top || b->bottom >= bottom) {
            continue;
        }
        bool own_piece = b->left >= wl && BlobWidth(b) < kThinMaxColumns;
        if (!own_piece && ((b->left <= wr && b->right > wr) || (b->left < wl && b->right >= wl))) {
            return true;
        }
    }
    return false;
}

int32_t RunCoveredHeight(const ThinSearch& s, int32_t first, int32_t last, int32_t top,
                         int32_t bottom) {
    int32_t hi = INT32_MAX;
    int32_t lo = INT32_MIN;
    for (int32_t i = first; i <= last; ++i) {
        const Blob* b = s.chain.nodes[i];
        if (b->top >= top && b->bottom <= bottom) {
            hi = std::min<int32_t>(hi, b->top);
            lo = std::max<int32_t>(lo, b->bottom);
        }
    }
    return lo < hi ? 0 : lo - hi;
}

// Regular pieces are left to the dashed search.
bool RegularPiecesTest(const ThinSearch& s, int32_t first, int32_t last, int32_t top,
                       int32_t bottom) {
    int32_t dashes = 0;
    int32_t weighted = 0;
    int32_t gaps = 0;
    int32_t gap_sum = 0;
    const Blob* prev = nullptr;
    for (int32_t i = first; i <= last; ++i) {
        const Blob* b = s.chain.nodes[i];
        if (BlobHeight(b) >= s.c->thresholds.y120) {
            return false;
        }
        if (b->top < top || b->bottom > bottom) {
            prev = nullptr;
            continue;
        }
        DashProfile p = DashProfileMeasure(s.c, b, kThinTolerance);
        dashes += p.count;
        weighted += p.count * p.mean_length;
        if (prev != nullptr) {
            gap_sum += VGap(prev, b);
            ++gaps;
        }
        prev = b;
    }
    int32_t mean = dashes == 0 ? 0 : weighted / dashes;
    int32_t mean_gap = gaps == 0 ? 0 : gap_sum / gaps;
    prev = nullptr;
    for (int32_t i = first; i <= last; ++i) {
        const Blob* b = s.chain.nodes[i];
        if (b->top < top || b->bottom > bottom) {
            prev = nullptr;
            continue;
        }
        DashProfile p = DashProfileMeasure(s.c, b, kThinTolerance);
        if (std::abs(p.mean_length - mean) > kThinTolerance ||
            (prev != nullptr && std::abs(VGap(prev, b) - mean_gap) > kThinTolerance)) {
            return false;
        }
        prev = b;
    }
    return true;
}

void ThinLineBuild(ThinSearch& s, int32_t first, int32_t last, int32_t top, int32_t bottom) {
    int32_t y120 = s.c->thresholds.y120;
    while (CrossingBlobFind(s, top, bottom)) {
        int32_t mid = (top + bottom) / 2;
        if (mid - top + 1 >= y120) {
            ThinLineBuild(s, first, last, top, mid);
        }
        top = mid;
        if (bottom - top + 1 < y120) {
            return;
        }
    }
    if (RunCoveredHeight(s, first, last, top, bottom) < y120 ||
        RegularPiecesTest(s, first, last, top, bottom)) {
        return;
    }
    LayoutNode* rule = RuleFromChain(s.c, s.chain, first, last, true, top, bottom);
    if (rule != nullptr) {
        rule->next = s.rules;
        s.rules = rule;
    }
}

void ThinChainWalk(ThinSearch& s) {
    int32_t y120 = s.c->thresholds.y120;
    int32_t first = 0;
    int32_t last = -1;
    bool started = false;
    int32_t top = 0;
    int32_t bottom = 0;
    for (int32_t i = 0; i < s.chain.count; ++i) {
        const Blob* b = s.chain.nodes[i];
        if (ThinNode(s.c, b)) {
            if (!started) {
                started = true;
                top = b->top;
            }
            bottom = std::max<int32_t>(bottom, b->bottom);
            last = i;
            continue;
        }
        if (started && bottom - top + 1 >= y120) {
            ThinLineBuild(s, first, last, top, bottom);
        }
        first = i;
        started = false;
        top = bottom = 0;
    }
    if (started && bottom - top + 1 >= y120) {
        ThinLineBuild(s, first, last, top, bottom);
    }
}

struct DashState {
    int state;  // 0 start, 1 second, 2 later
    int32_t first;
    int32_t last;
    int32_t total;
    int32_t prev_bottom;
    int32_t prev_gap;
    int32_t prev_width;
    int32_t prev_length;
};

bool DashAccepts(const DashState& st, const Blob* b, const DashProfile& p, int32_t w) {
    int32_t gap = b->top - st.prev_bottom;
    if (p.count == 0 || std::abs(w - st.prev_width) >= kDashNearRows ||
        std::abs(p.mean_length - st.prev_length) >= kDashNearLength) {
        return false;
    }
    if (p.count >= 2) {
        int32_t inner = (BlobHeight(b) - p.mean_length * p.count) / (p.count - 1);
        if (std::abs(inner - gap) >= kDashNearRows) {
            return false;
        }
    }
    return st.state != 2 || std::abs(gap - st.prev_gap) < kDashNearRows;
}

// True when b sits among characters, as a comma or a point in a figure
// does: a taller blob on rows b shares touches it on its left (within one
// byte column), or taller blobs stand on both its sides with at most one
// blank byte column between (a monospaced face centres its point in a
// character's width).
bool DashAgainstText(const LayoutContext* c, const Blob* b) {
    bool left_near = false;
    bool right_near = false;
    for (const Blob* p = c->blobs; p != nullptr && p->left <= b->right + 2; p = p->next) {
        if (p == b || p->top > b->bottom || b->top > p->bottom || BlobHeight(p) <= BlobHeight(b)) {
            continue;
        }
        if (p->left < b->left && p->right + 1 >= b->left) {
            return true;
        }
        left_near = left_near || (p->right < b->left && p->right + 2 >= b->left);
        right_near = right_near || (p->left > b->right && p->left <= b->right + 2);
    }
    return left_near && right_near;
}

// A column of commas or points in a table of figures is as regular as a
// dashed line; its dashes sit against the digits before them, a rule's don't.
bool DashRunIsPunctuation(const LayoutContext* c, const Chain& chain, const DashState& st) {
    int32_t against = 0;
    for (int32_t i = st.first; i <= st.last; ++i) {
        against += DashAgainstText(c, chain.nodes[i]) ? 1 : 0;
    }
    return 2 * against >= st.last - st.first + 1;
}

// Points and accents that end lines of justified text line up too, some
// lines apart; a dashed rule's gaps are a few of its dashes long.
bool DashRunIsSparse(const Chain& chain, const DashState& st) {
    int32_t ink = 0;
    for (int32_t i = st.first; i <= st.last; ++i) {
        ink += BlobHeight(chain.nodes[i]);
    }
    const int32_t span = chain.nodes[st.last]->bottom - chain.nodes[st.first]->top + 1;
    return span - ink > kDashGapPerLength * ink;
}

void DashRunEmit(LayoutContext* c, const Chain& chain, const DashState& st, LayoutNode** rules) {
    if (st.total < kMinDashTotal || st.last < st.first || DashRunIsSparse(chain, st) ||
        DashRunIsPunctuation(c, chain, st)) {
        return;
    }
    LayoutNode* rule = RuleFromChain(c, chain, st.first, st.last, false, 0, 0);
    if (rule != nullptr) {
        rule->next = *rules;
        *rules = rule;
    }
}

void DashChainWalk(LayoutContext* c, const Chain& chain, LayoutNode** rules) {
    DashState st{};
    st.last = -1;
    for (int32_t i = 0; i < chain.count; ++i) {
        const Blob* b = chain.nodes[i];
        DashProfile p = DashProfileMeasure(c, b, kDashTolerance);
        int32_t w = InkColumnsCount(c, b);
        int32_t gap = 0;
        if (st.state == 0) {
            st.total = p.count;
            st.state = p.count != 0 ? 1 : 0;
        } else if (DashAccepts(st, b, p, w)) {
            gap = b->top - st.prev_bottom;
            st.total += p.count;
            st.state = 2;
        } else {
            DashRunEmit(c, chain, st, rules);
            st = DashState{};
            st.first = i;
            st.last = -1;
            --i;
            continue;
        }
        st.prev_bottom = b->bottom;
        st.prev_gap = gap;
        st.prev_width = w;
        st.prev_length = p.mean_length;
        st.last = i;
    }
    DashRunEmit(c, chain, st, rules);
}

bool DashCandidate(LayoutContext* c, const Blob* b) {
    return (b->flags & kBlobVisitedA) == 0 && BlobWidth(b) < kThinMaxColumns &&
           InkColumnsCount(c, b) < kDashMaxInkColumns;
}

}  // namespace

DashProfile DashProfileMeasure(LayoutContext* c, const Blob* b, int32_t tolerance) {
    if (BlobHeight(b) < kShortBlobRows) {
        return {1, BlobHeight(b)};
    }
    LayoutRowsGuard rows(c, b->top, b->bottom);
    int32_t inked = 0;
    int32_t ink_sum = 0;
    for (int32_t y = b->top; y <= b->bottom; ++y) {
        int32_t ink = RowInk(c, LayoutRow(c, y), b);
        inked += ink > 0 ? 1 : 0;
        ink_sum += ink;
    }
    if (inked == 0) {
        return {0, 0};
    }
    int32_t mean_ink = ink_sum / inked;
    int32_t dashes = 0;
    int32_t first_length = -1;
    int32_t length = 0;
    bool regular = true;
    for (int32_t y = b->top; y <= b->bottom + 1; ++y) {
        int32_t ink = y <= b->bottom ? RowInk(c, LayoutRow(c, y), b) : 0;
        if (ink > 0) {
            regular = regular && std::abs(ink - mean_ink) <= mean_ink;
            ++length;
            continue;
        }
        if (length > 0) {
            ++dashes;
            if (first_length < 0) {
                first_length = length;
            }
            regular = regular && std::abs(length - first_length) <= tolerance;
            length = 0;
        }
    }
    return {regular ? dashes : 0, inked / dashes};
}

int32_t InkColumnsCount(LayoutContext* c, const Blob* b) {
    if (BlobWidth(b) > 2) {
        return 16;
    }
    LayoutRowsGuard rows(c, b->top, b->bottom);
    uint8_t first = 0;
    uint8_t second = 0;
    for (int32_t y = b->top; y <= b->bottom; ++y) {
        first = static_cast<uint8_t>(first | LayoutByteAt(c, y, b->left));
        if (b->right > b->left) {
            second = static_cast<uint8_t>(second | LayoutByteAt(c, y, b->right));
        }
    }
    return c->bit_counts[first] + c->bit_counts[second];
}

int32_t BlobRowInkMax(LayoutContext* c, const Blob* b) {
    LayoutRowsGuard rows(c, b->top, b->bottom);
    int32_t most = 0;
    for (int32_t y = b->top; y <= b->bottom; ++y) {
        most = std::max(most, RowInk(c, LayoutRow(c, y), b));
    }
    return most;
}

void ThinLinesFind(LayoutContext* c) {
    ThinSearch s{c, {}, 0, nullptr};
    for (Blob* b = c->blobs; b != nullptr; b = b->next) {
        if ((b->flags & kBlobVisitedB) != 0) {
            continue;
        }
        LayoutScratchRewinder rewind(c);
        s.window_left = b->left;
        s.chain = WindowChainBuild(c, b, kBlobVisitedB, [](const Blob*) { return true; });
        ThinChainWalk(s);
    }
    NewRulesCommit(c, s.rules);
}

void DashedVerticalRulesFind(LayoutContext* c) {
    ThinLinesFind(c);
    LayoutNode* rules = nullptr;
    for (Blob* b = c->blobs; b != nullptr; b = b->next) {
        if (!DashCandidate(c, b)) {
            continue;
        }
        LayoutScratchRewinder rewind(c);
        Chain chain = WindowChainBuild(c, b, kBlobVisitedA, [c](const Blob* p) {
            return BlobWidth(p) < kThinMaxColumns && InkColumnsCount(c, p) < kDashMaxInkColumns;
        });
        DashChainWalk(c, chain, &rules);
    }
    NewRulesCommit(c, rules);
}

}  // namespace qel
