/*
 * Arranges a page's regions in a tree whose leaves are regions and whose inner nodes hold children
 * either stacked or side by side. RegionTreeBuild sorts the regions by top edge, places the first
 * two itself and passes the rest to InsertLeaf, which descends from the root until a region finds
 * its place. Regions that collide with the layout go to the aside list instead. The direction is a
 * flag on the children, read from the first one, so siblings must agree on it.
 * RegionTreeColumnCount works on the finished tree.
 */
#include "export/rtf_tree.h"

#include <algorithm>

#include "api/page_region_list.h"
#include "export/export_buffer.h"
#include "export/export_page.h"

namespace qel {
namespace {

int32_t Span(const int16_t* r, int lo, int hi) {
    // Never returns less than 1, since OverlapPercent divides by it.
    return std::max(1, r[hi] - r[lo]);
}

// Gives the shared length as a percentage of the shorter span, plus 1 so that the slightest
// overlap differs from none. Spans 100 to 300 and 250 to 650 share 50 of 200, giving 26; spans
// that merely touch give 0.
int32_t OverlapPercent(const int16_t* a, const int16_t* b, int lo, int hi) {
    if (b[hi] <= a[lo] || b[lo] >= a[hi]) {
        return 0;
    }
    int32_t common = std::min(a[hi], b[hi]) - std::max(a[lo], b[lo]);
    return common * 100 / std::min(Span(a, lo, hi), Span(b, lo, hi)) + 1;
}
// Compares left and right edges, so a positive value means that one node lies at least partly
// above or below the other. V does the same for heights, where a positive value means they are
// partly beside each other.
int32_t H(const RegionTreeNode* a, const RegionTreeNode* b) {
    return OverlapPercent(a->rect, b->rect, kLeft, kRight);
}
int32_t V(const RegionTreeNode* a, const RegionTreeNode* b) {
    return OverlapPercent(a->rect, b->rect, kTop, kBottom);
}
// a is much smaller than b.
bool S(const RegionTreeNode* a, const RegionTreeNode* b) {
    // One direction is enough: a node 100 wide is much smaller than one 300 wide, as 45 percent of
    // 300 is 135, even if it is taller.
    return Span(b->rect, kLeft, kRight) * 45 / 100 > Span(a->rect, kLeft, kRight) ||
           Span(b->rect, kTop, kBottom) * 45 / 100 > Span(a->rect, kTop, kBottom);
}
// b lies strictly inside a.
bool I(const RegionTreeNode* a, const RegionTreeNode* b) {
    return b->rect[kTop] > a->rect[kTop] && b->rect[kBottom] < a->rect[kBottom] &&
           b->rect[kLeft] > a->rect[kLeft] && b->rect[kRight] < a->rect[kRight];
}
bool Picture(const RegionTreeNode* n) {
    return n->region != nullptr && RegionIsPicture(n->region);
}
bool Side(const RegionTreeNode* n) {
    return (n->flags & kTreeSideBySide) != 0;
}
// Changes the direction bit alone and leaves the other flags as they are.
void Mark(RegionTreeNode* n, bool side) {
    n->flags = static_cast<uint16_t>(side ? n->flags | kTreeSideBySide
                                          : n->flags & ~kTreeSideBySide);
}

class TreeBuilder {
  public:
    TreeBuilder(MemHeapId heap, RegionTree* tree) : heap_(heap), tree_(tree) {}
    // A tree over n regions is never deeper than 2n levels; an insertion that
    // goes further (regions piled on one another) sets the region aside
    // instead of nesting groups without end.
    void DepthLimitSet(size_t regions) { depth_limit_ = static_cast<int>(2 * regions + 8); }

    // A null region makes an inner node. An allocation failure of whatever kind is reported as
    // kExportTreeNoMemory.
    Status Node(PageRegion* region, const int16_t* rect, RegionTreeNode** out) {
        Status st = MemHeapAllocRecord(heap_, out);
        if (st != kOk) {
            return kExportTreeNoMemory;
        }
        (*out)->region = region;
        std::copy(rect, rect + 4, (*out)->rect);
        return kOk;
    }

    // Widens the node and all its ancestors, so a parent's rectangle keeps covering its children.
    // Rectangles are never shrunk here.
    static void Grow(RegionTreeNode* n, const int16_t* r) {
        for (; n != nullptr; n = n->parent) {
            n->rect[kLeft] = std::min(n->rect[kLeft], r[kLeft]);
            n->rect[kTop] = std::min(n->rect[kTop], r[kTop]);
            n->rect[kRight] = std::max(n->rect[kRight], r[kRight]);
            n->rect[kBottom] = std::max(n->rect[kBottom], r[kBottom]);
        }
    }

    static void Insert(RegionTreeNode* p, RegionTreeNode* n) {
        n->parent = p;
        n->next = nullptr;
        if (p->child == nullptr) {
            p->child = n;
        } else {
            bool side = Side(p->child);
            // The new node takes over its siblings' direction, whatever it was marked with. With
            // no siblings its own mark stands, so callers set the marks before inserting.
            Mark(n, side);
            RegionTreeNode** link = &p->child;
            // Children stay sorted by left edge in a row and by top edge in a stack; on equal
            // edges the newcomer goes last.
            while (*link != nullptr && (side ? (*link)->rect[kLeft] <= n->rect[kLeft]
                                             : (*link)->rect[kTop] <= n->rect[kTop])) {
                link = &(*link)->next;
            }
            n->next = *link;
            *link = n;
        }
        Grow(p, n->rect);
    }

    void Aside(PageRegion* region) { tree_->aside.push_back(region); }

    // Moves everything p holds into a new node q and stacks n with it under p. The node p keeps
    // its address, so links from its parent and siblings stay valid.
    Status PushDown(RegionTreeNode* p, RegionTreeNode* n) {
        RegionTreeNode* q = nullptr;
        Status st = Node(p->region, p->rect, &q);
        if (st != kOk) {
            return st;
        }
        q->child = p->child;
        q->flags = p->flags;
        for (RegionTreeNode* c = q->child; c != nullptr; c = c->next) {
            // The children moved along with the list and still name p as their parent; Grow would
            // climb the wrong path without this.
            c->parent = q;
        }
        p->region = nullptr;
        p->child = q;
        q->parent = p;
        q->next = nullptr;
        // Has to come before Insert, which copies the direction of the first child, here q.
        Mark(q, false);
        Mark(n, false);
        Insert(p, n);
        return kOk;
    }

    // A leaf becomes an inner node over a new leaf G with its old content;
    // G and N go under it stacked or side by side.
    Status Split(RegionTreeNode* f, RegionTreeNode* n, bool stacked) {
        RegionTreeNode* g = nullptr;
        Status st = Node(f->region, f->rect, &g);
        if (st != kOk) {
            return st;
        }
        f->region = nullptr;
        f->child = g;
        g->parent = f;
        // Insert gives n the direction of g, so g must be marked first.
        Mark(g, !stacked);
        Mark(n, !stacked);
        Insert(f, n);
        return kOk;
    }

    // Replaces the children first to last of p with one new node that holds them. The two must be
    // children of p in that order, because the search for first has no end check.
    Status Group(RegionTreeNode* p, RegionTreeNode* first, RegionTreeNode* last, bool side,
                 RegionTreeNode** out) {
        RegionTreeNode* g = nullptr;
        Status st = Node(nullptr, first->rect, &g);
        if (st != kOk) {
            return st;
        }
        RegionTreeNode** link = &p->child;
        while (*link != first) {
            link = &(*link)->next;
        }
        g->child = first;
        // The link to the rest of the list is saved in g before the chain is cut after last; the
        // cut is also what ends the loop below.
        g->next = last->next;
        last->next = nullptr;
        *link = g;
        g->parent = p;
        for (RegionTreeNode* c = first; c != nullptr; c = c->next) {
            c->parent = g;
            Grow(g, c->rect);
        }
        g->parent = nullptr;
        Grow(g, g->rect);
        g->parent = p;
        Mark(g, side);
        *out = g;
        return kOk;
    }

    Status InsertLeaf(RegionTreeNode* n);

  private:
    MemHeapId heap_;
    RegionTree* tree_;
    int depth_limit_ = 10000;
};

// Each pass looks at one level, finds the children that n meets and then places n, sets it aside
// or goes one level down. The result is kOk even when the region is set aside; only a failed
// allocation is an error.
Status TreeBuilder::InsertLeaf(RegionTreeNode* n) {
    RegionTreeNode* p = tree_->root;
    for (int depth = 0; depth < depth_limit_; ++depth) {
        bool side = p->child != nullptr && Side(p->child);
        RegionTreeNode* first = nullptr;
        RegionTreeNode* last = nullptr;
        RegionTreeNode* before = nullptr;
        RegionTreeNode* after = nullptr;
        RegionTreeNode* prev = nullptr;
        int count = 0;
        int children = 0;
        for (RegionTreeNode* k = p->child; k != nullptr; prev = k, k = k->next) {
            ++children;
            // In a row the horizontal overlap tells which columns n falls under; in a stack the
            // vertical overlap tells which layers it touches.
            int32_t o = side ? H(k, n) : V(k, n);
            // An inner node is met by the slightest overlap, but a leaf needs a value of 11, so
            // slightly ragged edges don't count as a collision.
            bool meets = k->region == nullptr ? o > 0 : o >= 11;
            if (meets) {
                if (first == nullptr) {
                    first = k;
                    before = prev;
                }
                last = k;
                ++count;
            }
        }
        if (last != nullptr) {
            after = last->next;
        }
        if (count == 0) {
            // In a row, n meets no column and lies wholly above or below the row, so it is stacked
            // with the row rather than made another column.
            if (side && OverlapPercent(p->rect, n->rect, kTop, kBottom) == 0) {
                return PushDown(p, n);
            }
            Insert(p, n);
            return kOk;
        }
        if (count == 1) {
            RegionTreeNode* f = first;
            bool leaf = f->region != nullptr;
            if (leaf) {
                if (I(f, n)) {
                    Aside(n->region);
                    return kOk;
                }
                int32_t h = H(f, n);
                int32_t v = V(f, n);
                // Both overlaps are substantial, so the two regions really cover each other and
                // one of them may have to go.
                if (h > 15 && v > 15) {
                    if (Picture(n)) {
                        Aside(n->region);
                        return kOk;
                    }
                    bool takes = false;
                    // A picture already in place yields only to a much larger region. Between
                    // other regions the overlap must also be strong in the siblings' direction,
                    // and then the much smaller one is set aside.
                    if (Picture(f)) {
                        takes = S(f, n);
                    } else if ((Side(f) && v > 35) || (!Side(f) && h >= 36)) {
                        if (S(n, f)) {
                            Aside(n->region);
                            return kOk;
                        }
                        takes = S(f, n);
                    }
                    if (takes) {
                        Aside(f->region);
                        // The newcomer takes over the existing node, so the tree keeps its shape
                        // and only the ancestors' rectangles may need to grow.
                        f->region = n->region;
                        std::copy(n->rect, n->rect + 4, f->rect);
                        Grow(f->parent, f->rect);
                        return kOk;
                    }
                }
            }
            bool alone = before == nullptr && after == nullptr;
            if (!Side(f) || (Side(f) && alone)) {
                if (!leaf) {
                    p = f;
                    continue;
                }
                RegionTreeNode g{};
                std::copy(f->rect, f->rect + 4, g.rect);
                int32_t h = H(&g, n);
                int32_t v = V(&g, n);
                // In a stack the larger overlap decides: 60 horizontally against 20 vertically
                // puts n under f, the reverse puts it beside f.
                bool stacked = !Side(f) ? !(h < v) : (h > 0 || v == 0);
                return Split(f, n, stacked);
            }
            // The leaf or group has neighbours in its row, so n may belong to this column alone or
            // below the whole row. It counts as below the row when the neighbours end above it
            // and, with a neighbour on one side only, when the gap to that column is smaller than
            // the gap down to n: 40 across against 60 down.
            bool below = false;
            if (after != nullptr && before == nullptr) {
                below = after->rect[kBottom] < n->rect[kTop] &&
                        after->rect[kLeft] - f->rect[kRight] < n->rect[kTop] - f->rect[kBottom];
            } else if (before != nullptr && after == nullptr) {
                below = before->rect[kBottom] < n->rect[kTop] &&
                        f->rect[kLeft] - before->rect[kRight] < n->rect[kTop] - f->rect[kBottom];
            } else {
                below = before->rect[kBottom] < n->rect[kTop] && after->rect[kBottom] < n->rect[kTop];
            }
            if (below) {
                return PushDown(p, n);
            }
            if (!leaf) {
                p = f;
                continue;
            }
            Grow(f, n->rect);
            RegionTreeNode g{};
            std::copy(f->rect, f->rect + 4, g.rect);
            bool stacked = H(&g, n) > 0 || V(&g, n) == 0;
            return Split(f, n, stacked);
        }
        if (side && H(first, n) > 0 && V(first, n) > 0 && H(last, n) > 0 && V(last, n) > 0) {
            Aside(n->region);
            return kOk;
        }
        // From here on n meets several children. In a stack that means it runs across several
        // layers, which the tree can't express.
        if (!side) {
            Aside(n->region);
            return kOk;
        }
        // The region spans the whole row, so the row becomes one group and n is stacked with it.
        if (count == children) {
            RegionTreeNode* g = nullptr;
            Status st = Group(p, first, last, true, &g);
            if (st != kOk) {
                return st;
            }
            Mark(g, false);
            Mark(n, false);
            Insert(p, n);
            return kOk;
        }
        // The columns next to the spanned ones end above n, so it lies below the whole row and not
        // just below some columns.
        bool push = (after == nullptr && before != nullptr &&
                     before->rect[kBottom] < n->rect[kTop]) ||
                    (after != nullptr && after->rect[kBottom] < n->rect[kTop] &&
                     (before == nullptr || before->rect[kBottom] < n->rect[kTop]));
        if (push) {
            return PushDown(p, n);
        }
        // Only part of the row is spanned. With columns A, B and C, where n lies under A and B
        // while C runs on beside it, A and B become a group and the next pass places n inside that
        // group.
        RegionTreeNode* g = nullptr;
        Status st = Group(p, first, last, true, &g);
        if (st != kOk) {
            return st;
        }
        p = g;
    }
    // The depth limit was reached without finding a place.
    Aside(n->region);
    return kOk;
}

}  // namespace

// Nodes come from the caller's heap and are not released here, so the heap must outlive the tree.
// An empty page gives a null root and kOk; after a failure the root may already point to a partly
// built tree.
Status RegionTreeBuild(MemHeapId heap, const PageRecord* page, RegionTree* tree) {
    tree->root = nullptr;
    tree->aside.clear();
    struct Entry {
        PageRegion* region;
        uint16_t order;
    };
    std::vector<Entry> sorted;
    uint16_t count = PageRegionCount(page, kAllRegionList);
    for (uint16_t n = 1; n <= count; ++n) {
        PageRegion* r = PageRegionGet(page, n, kAllRegionList);
        if (r != nullptr) {
            sorted.push_back({r, n});
        }
    }
    // InsertLeaf relies on regions arriving from top to bottom. The stable sort keeps list order
    // for equal tops.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.region->rect[kTop] < b.region->rect[kTop];
    });
    if (sorted.empty()) {
        return kOk;
    }
    TreeBuilder b(heap, tree);
    RegionTreeNode* root = nullptr;
    Status st = b.Node(nullptr, sorted[0].region->rect, &root);
    if (st != kOk) {
        return st;
    }
    tree->root = root;
    RegionTreeNode* a = nullptr;
    st = b.Node(sorted[0].region, sorted[0].region->rect, &a);
    if (st != kOk) {
        return st;
    }
    TreeBuilder::Insert(root, a);
    size_t next = 1;
    // The second region, and those that take its place when it is set aside.
    while (next < sorted.size()) {
        RegionTreeNode* bn = nullptr;
        st = b.Node(sorted[next].region, sorted[next].region->rect, &bn);
        if (st != kOk) {
            return st;
        }
        ++next;
        int32_t h = H(a, bn);
        int32_t v = V(a, bn);
        // The two regions share neither a column nor a row, so they are stacked by their top
        // edges.
        if (h == 0 && v == 0) {
            Mark(a, false);
            TreeBuilder::Insert(root, bn);
            break;
        }
        if (h > 10 && v > 10) {
            if (I(a, bn)) {
                b.Aside(bn->region);
                continue;
            }
            if (h > 15 && v > 15) {
                bool pictures = Picture(a) || Picture(bn);
                bool both_small = h < 36 && v < 36;
                // Two text regions that overlap by less than 36 both ways are both kept; otherwise
                // the much smaller one is set aside.
                if (pictures || !both_small) {
                    if (S(a, bn)) {
                        b.Aside(a->region);
                        a->region = bn->region;
                        std::copy(bn->rect, bn->rect + 4, a->rect);
                        // The root holds nothing but a at this point, so its rectangle is replaced
                        // rather than grown.
                        std::copy(bn->rect, bn->rect + 4, root->rect);
                        continue;
                    }
                    if (S(bn, a)) {
                        b.Aside(bn->region);
                        continue;
                    }
                }
            }
        }
        // Any shared width makes the pair a stack; only regions with none stand side by side.
        bool stacked = H(bn, a) > 0;
        Mark(a, !stacked);
        TreeBuilder::Insert(root, bn);
        break;
    }
    // Ten regions allow 28 levels.
    b.DepthLimitSet(sorted.size());
    for (; next < sorted.size(); ++next) {
        RegionTreeNode* n = nullptr;
        st = b.Node(sorted[next].region, sorted[next].region->rect, &n);
        if (st == kOk) {
            st = b.InsertLeaf(n);
        }
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

// Returns the widest row found at one level, not a sum over levels: a row of two whose first
// column holds a row of three gives 3. A null node or a leaf counts as 1.
uint16_t RegionTreeColumnCount(const RegionTreeNode* node) {
    if (node == nullptr || node->child == nullptr) {
        return 1;
    }
    uint16_t best = 1;
    uint16_t children = 0;
    uint16_t pictures = 0;
    for (const RegionTreeNode* c = node->child; c != nullptr; c = c->next) {
        ++children;
        pictures = static_cast<uint16_t>(pictures + (Picture(c) ? 1 : 0));
        best = std::max(best, RegionTreeColumnCount(c));
    }
    if (Side(node->child)) {
        // A row with five or more pictures counts as a single column, while a row of four pictures
        // counts as 4.
        uint16_t row = children >= 5 && pictures >= 5 ? 1 : children;
        best = std::max(best, row);
    }
    return best;
}

}  // namespace qel
