// Words and lines: children kept in left order, rectangles kept as the union
// of the children, and the merges inside a line.
#include "analysis/layout_node_ops.h"

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"

namespace qel {
namespace {

// Builds words from blobs and lines from words by relinking the records, so a child belongs to one
// parent at a time and its old next pointer is lost. Insertions keep children in left order, and a
// refresh then rebuilds the parent's rectangle and last_child from them. Joining two lines moves
// the words across and runs one shared merge loop, which relies on that order to stop early. New
// nodes come from the context's sub-heap and a failure throws, so the functions that create them
// must run inside a phase.
constexpr int32_t kSmallWordColumns = 5;
constexpr int32_t kFacingWordColumns = 6;
// Marks, during one merge, the words that changed or are new to the line.
constexpr uint16_t kWordMergeDirty = 0x4000;

// The new child goes before children with the same left: adding 7 to 3, 7, 9 places it ahead of
// the old 7. The head is copied to a typed local because first_child is a void pointer, and it is
// written back since the child may become the new head.
template <typename T>
void SortedChildInsert(void** first, T* child) {
    T* head = static_cast<T*>(*first);
    T** link = &head;
    while (*link != nullptr && (*link)->left < child->left) {
        link = &(*link)->next;
    }
    child->next = *link;
    *link = child;
    *first = head;
}

// Narrows to 16 bits, so the coordinates must fit int16_t.
template <typename T>
void RectSet(T* n, int32_t l, int32_t t, int32_t r, int32_t b) {
    n->left = static_cast<int16_t>(l);
    n->top = static_cast<int16_t>(t);
    n->right = static_cast<int16_t>(r);
    n->bottom = static_cast<int16_t>(b);
}

}  // namespace

// The record arrives zero-filled, so children, flags, next and link start out null or 0.
LayoutNode* NodeFromRect(LayoutContext* c, int32_t left, int32_t top, int32_t right,
                         int32_t bottom) {
    LayoutNode* n = LayoutNew<LayoutNode>(c);
    RectSet(n, left, top, right, bottom);
    return n;
}

// The blob must already be out of its former list, because its next pointer is cleared here. The
// allocation comes first, so a throw leaves the blob unchanged.
LayoutNode* WordFromBlob(LayoutContext* c, Blob* blob) {
    LayoutNode* w = NodeFromRect(c, blob->left, blob->top, blob->right, blob->bottom);
    blob->next = nullptr;
    w->first_child = w->last_child = blob;
    return w;
}

LayoutNode* LineFromWord(LayoutContext* c, LayoutNode* word) {
    LayoutNode* l = NodeFromRect(c, word->left, word->top, word->right, word->bottom);
    word->next = nullptr;
    l->first_child = l->last_child = word;
    return l;
}

// An empty word keeps its old rectangle. Left order does not put the greatest right at the end:
// with blobs at columns 0..20 and 5..9, last_child is the first blob.
void WordRefresh(LayoutNode* word) {
    Blob* first = WordFirstBlob(word);
    if (first == nullptr) {
        word->last_child = nullptr;
        return;
    }
    RectSet(word, first->left, first->top, first->right, first->bottom);
    Blob* last = first;
    for (Blob* b = first->next; b != nullptr; b = b->next) {
        RectUnion(word, b);
        if (b->right > last->right) {
            last = b;
        }
    }
    word->last_child = last;
}

// When two words end at the same column the taller one becomes last_child, which
// LinesFacingOverlap later reads as the word at the line's right edge.
void LineRefresh(LayoutNode* line) {
    LayoutNode* first = LineFirstWord(line);
    if (first == nullptr) {
        line->last_child = nullptr;
        return;
    }
    RectSet(line, first->left, first->top, first->right, first->bottom);
    LayoutNode* last = first;
    for (LayoutNode* w = first->next; w != nullptr; w = w->next) {
        RectUnion(line, w);
        if (w->right > last->right ||
            (w->right == last->right && RectHeight(w) > RectHeight(last))) {
            last = w;
        }
    }
    line->last_child = last;
}

void WordBlobAdd(LayoutNode* word, Blob* blob) {
    SortedChildInsert(&word->first_child, blob);
    WordRefresh(word);
}

void LineWordAdd(LayoutNode* line, LayoutNode* word) {
    SortedChildInsert(&line->first_child, word);
    LineRefresh(line);
}

// Tests columns only, and blob by blob instead of by the word's rectangle. A word with blobs at
// 0..3 and 10..13 does not touch a blob at 6..7 that lies in its gap.
bool WordTouchesBlob(const LayoutNode* word, const Blob* blob) {
    for (const Blob* b = WordFirstBlob(word); b != nullptr; b = b->next) {
        if (TouchH(b, blob)) {
            return true;
        }
    }
    return false;
}

// The first touching word takes the blob. Other words it also touches stay separate, since no
// merge runs here.
void LineBlobAdd(LayoutContext* c, LayoutNode* line, Blob* blob) {
    for (LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        if (WordTouchesBlob(w, blob)) {
            WordBlobAdd(w, blob);
            // WordBlobAdd updates only the word, so the line's rectangle has to follow.
            LineRefresh(line);
            return;
        }
    }
    LineWordAdd(line, WordFromBlob(c, blob));
}

// Keeps finished_lines ordered by top, with a new line ahead of those of equal top. The line must
// be unlinked beforehand, as its next is overwritten.
void FinishedLineInsert(LayoutContext* c, LayoutNode* line) {
    LayoutNode** link = &c->finished_lines;
    while (*link != nullptr && (*link)->top < line->top) {
        link = &(*link)->next;
    }
    line->next = *link;
    *link = line;
}

namespace {
bool WordsBelongTogether(const LayoutContext* c, const LayoutNode* w, const LayoutNode* w2);
template <typename Test>
void WordsMergeLoop(LayoutNode* line, Test&& test, bool only_dirty);
}  // namespace

// Leaves b empty but neither freed nor unlinked, and does not carry its flags over to a.
void WordsJoin(LayoutNode* a, LayoutNode* b) {
    Blob* blob = WordFirstBlob(b);
    while (blob != nullptr) {
        // Read before the insertion, which overwrites blob->next.
        Blob* next = blob->next;
        SortedChildInsert(&a->first_child, blob);
        blob = next;
    }
    b->first_child = b->last_child = nullptr;
    WordRefresh(a);
}

// Requires that a's own words have already been tested against each other and refused. Only b's
// words are marked, so pairs within a are skipped: with 10 words in a and 2 in b, 45 of the 66
// pairs need no test at first.
void LinesJoinSettled(LayoutContext* c, LayoutNode* a, LayoutNode* b) {
    for (LayoutNode* w = LineFirstWord(b); w != nullptr; w = w->next) {
        w->flags |= kWordMergeDirty;
    }
    LayoutNode* w = LineFirstWord(b);
    while (w != nullptr) {
        LayoutNode* next = w->next;
        SortedChildInsert(&a->first_child, w);
        w = next;
    }
    b->first_child = b->last_child = nullptr;
    WordsMergeLoop(
        a, [c](const LayoutNode* x, const LayoutNode* y) { return WordsBelongTogether(c, x, y); },
        true);
}

// Unlike LinesJoinSettled, this assumes nothing about a and tests its own pairs again. The emptied
// b stays with the caller.
void LinesJoin(LayoutContext* c, LayoutNode* a, LayoutNode* b) {
    LayoutNode* w = LineFirstWord(b);
    while (w != nullptr) {
        LayoutNode* next = w->next;
        SortedChildInsert(&a->first_child, w);
        w = next;
    }
    b->first_child = b->last_child = nullptr;
    LineWordsMerge(c, a);
    LineRefresh(a);
}

namespace {

// Both limits must hold: fewer than twice y10 rows and at most 4 columns.
bool SmallWord(const LayoutContext* c, const LayoutNode* w) {
    return RectHeight(w) < 2 * c->thresholds.y10 && RectWidth(w) < kSmallWordColumns;
}

bool WordsBelongTogether(const LayoutContext* c, const LayoutNode* w, const LayoutNode* w2) {
    // A small word joins on shared columns alone, however far apart the two are vertically.
    if ((SmallWord(c, w) || SmallWord(c, w2)) && OverlapH(w, w2)) {
        return true;
    }
    // Side by side, they must share a third of the lower height. Rows 10..29 and 25..34 share 5,
    // and 3 * 5 reaches 10, so they join.
    if (TouchH(w, w2) && 3 * OvV(w, w2) >= std::min(RectHeight(w), RectHeight(w2))) {
        return true;
    }
    // One above the other, they must share two thirds of the narrower width: for a width of 6, 4
    // columns are enough and 3 are not.
    int32_t narrower = std::min(RectWidth(w), RectWidth(w2));
    return 3 * OvH(w, w2) >= 2 * narrower && TouchV(w, w2);
}

// Joins, until nothing joins, every later word of the line into an earlier
// one for which the test holds. Every test needs the two words to touch
// horizontally and the words are in left order, so the walk for w stops at
// the first later word that starts beyond w's reach.
// With only_dirty, pairs of two words that are not marked changed are
// skipped: the caller knows those pairs were already tested and refused.
template <typename Test>
void WordsMergeLoop(LayoutNode* line, Test&& test, bool only_dirty) {
    bool merged = true;
    // A word that grew may now pass a test against an earlier word that refused it, so passes
    // repeat until one joins nothing.
    while (merged) {
        merged = false;
        for (LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
            LayoutNode** link = &w->next;
            // w->right is read afresh each time, so a join extends the reach at once. With right
            // at 10, a word starting at 11 is still tested and one at 12 ends the walk.
            while (*link != nullptr && (*link)->left <= w->right + 1) {
                LayoutNode* w2 = *link;
                bool changed = ((w->flags | w2->flags) & kWordMergeDirty) != 0;
                if ((!only_dirty || changed) && test(w, w2)) {
                    *link = w2->next;
                    WordsJoin(w, w2);
                    // The larger rectangle makes earlier refusals void, so pairs with w must be
                    // tested again even when only_dirty is set.
                    w->flags |= kWordMergeDirty;
                    merged = true;
                } else {
                    link = &w2->next;
                }
            }
        }
    }
    // The mark is valid for one merge only; left set, it would make a later settled join repeat
    // tests it could skip.
    for (LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        w->flags &= static_cast<uint16_t>(~kWordMergeDirty);
    }
    LineRefresh(line);
}

}  // namespace

void LineWordsMerge(LayoutContext* c, LayoutNode* line) {
    WordsMergeLoop(
        line,
        [c](const LayoutNode* w, const LayoutNode* w2) { return WordsBelongTogether(c, w, w2); },
        false);
}

// Rows play no part here: words in touching columns join even when one lies far above the other.
void LineTouchingWordsMerge(LayoutNode* line) {
    WordsMergeLoop(
        line, [](const LayoutNode* w, const LayoutNode* w2) { return TouchH(w, w2); }, false);
}

namespace {

// Mean of the heights at least `floor` tall (all when none is), then the mean
// of those at least that mean tall. Sums are kept in 32 bits so that a long
// line cannot wrap them.
template <typename Height>
int32_t TypicalOf(const LayoutNode* first, int32_t floor, int32_t none, Height&& height) {
    // For heights 4, 10, 12, 20 and 22 with floor 8, the first mean is 64 / 4 = 16, and the mean
    // of 20 and 22 gives 21.
    int32_t sum = 0;
    int32_t n = 0;
    int32_t all_sum = 0;
    int32_t all_n = 0;
    for (const LayoutNode* x = first; x != nullptr; x = x->next) {
        int32_t h = height(x);
        all_sum += h;
        ++all_n;
        if (h >= floor) {
            sum += h;
            ++n;
        }
    }
    if (all_n == 0) {
        return none;
    }
    int32_t m = n > 0 ? sum / n : all_sum / all_n;
    sum = 0;
    n = 0;
    for (const LayoutNode* x = first; x != nullptr; x = x->next) {
        int32_t h = height(x);
        if (h >= m) {
            sum += h;
            ++n;
        }
    }
    return n > 0 ? sum / n : m;
}

}  // namespace

int32_t TypicalWordHeightGet(const LayoutContext* c, const LayoutNode* line) {
    return TypicalOf(LineFirstWord(line), c->thresholds.y10, c->thresholds.y10,
                     [](const LayoutNode* w) { return RectHeight(w); });
}

// Each line counts with the typical height of its words, not the height of its rectangle; a line
// without words counts as y10.
int32_t TypicalLineHeightGet(const LayoutContext* c, const LayoutNode* lines) {
    return TypicalOf(lines, c->thresholds.y10, c->thresholds.y10,
                     [c](const LayoutNode* l) { return TypicalWordHeightGet(c, l); });
}

// The answer is never negative: TouchV holds exactly when OvV is at least 0, and otherwise 0 is
// returned.
int32_t LinesFacingOverlap(const LayoutNode* a, const LayoutNode* b) {
    if (OverlapH(a, b)) {
        return TouchV(a, b) ? OvV(a, b) : 0;
    }
    const LayoutNode* left = a->left <= b->left ? a : b;
    const LayoutNode* right = left == a ? b : a;
    const LayoutNode* lw = LineLastWord(left);
    const LayoutNode* rw = LineFirstWord(right);
    // Lines lying side by side are compared by the two words that face each other, if both are
    // wider than 6 columns. With those words at rows 10..20 and 30..40 the answer is 0, even when
    // the line rectangles share rows.
    if (lw != nullptr && rw != nullptr && RectWidth(lw) > kFacingWordColumns &&
        RectWidth(rw) > kFacingWordColumns) {
        return TouchV(lw, rw) ? OvV(lw, rw) : 0;
    }
    return TouchV(a, b) ? OvV(a, b) : 0;
}

// Looks for the node by address. Its next is cleared so that it can go into another list; when it
// is not found, nothing changes.
bool NodeListRemove(LayoutNode** head, LayoutNode* node) {
    for (LayoutNode** link = head; *link != nullptr; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return true;
        }
    }
    return false;
}

int32_t NodeListCount(const LayoutNode* head) {
    int32_t n = 0;
    for (; head != nullptr; head = head->next) {
        ++n;
    }
    return n;
}

int32_t BlobListCount(const Blob* head) {
    int32_t n = 0;
    for (; head != nullptr; head = head->next) {
        ++n;
    }
    return n;
}

}  // namespace qel
