// Recognition preparing: the zones' blocks are turned into the lines that
// segmentation reads, and what the page analysis left as separate pieces of
// one text row or one word is put together.
#include "analysis/zone_prepare.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_node_ops.h"

namespace qel {
namespace {

// The last word of a line is the one at the end of its word list.
void LineLastWordSet(LayoutNode* line) {
    // Walks the whole list, since inserting or joining words can leave last_child out of date. A
    // line without words gets null.
    LayoutNode* w = LineFirstWord(line);
    while (w != nullptr && w->next != nullptr) {
        w = w->next;
    }
    line->last_child = w;
}

void WordInsertByLeft(LayoutNode* line, LayoutNode* word) {
    LayoutNode** at = reinterpret_cast<LayoutNode**>(&line->first_child);
    // The strict comparison puts a word before those already there with the same left edge. The
    // line's words must already be in left order.
    while (*at != nullptr && (*at)->left < word->left) {
        at = &(*at)->next;
    }
    word->next = *at;
    *at = word;
}

bool BlobsOverlap(const LayoutNode* w, const LayoutNode* w2) {
    for (const Blob* a = WordFirstBlob(w); a != nullptr; a = a->next) {
        for (const Blob* b = WordFirstBlob(w2); b != nullptr; b = b->next) {
            // The same pair of blobs must share both columns and rows; overlapping word boxes
            // alone are not enough.
            if (OverlapH(a, b) && OverlapV(a, b)) {
                return true;
            }
        }
    }
    return false;
}

// A blob of inner lies inside outer's rows while outer has ink in its
// columns both above its top and at or below it.
bool BlobEnclosed(const LayoutNode* outer, const LayoutNode* inner) {
    for (const Blob* b2 = WordFirstBlob(inner); b2 != nullptr; b2 = b2->next) {
        if (!OverlapH(b2, outer) || outer->top >= b2->top || b2->bottom >= outer->bottom) {
            continue;
        }
        bool above = false;
        bool below = false;
        for (const Blob* b = WordFirstBlob(outer); b != nullptr; b = b->next) {
            if (OverlapH(b, b2)) {
                // A single blob can set just one of the two, so outer needs at least two blobs in
                // these columns. With ink at rows 100-105 and 125-130 and an inner blob at
                // 110-120, the first sets above and the second sets below.
                above = above || b->top < b2->top;
                below = below || b->top >= b2->top;
            }
        }
        if (above && below) {
            return true;
        }
    }
    return false;
}

// A large initial and the small word it overlaps.
bool InitialWithSmallWord(const LayoutNode* line, const LayoutNode* w, const LayoutNode* w2) {
    // A first word of 61 rows that fills its line takes in a word of 16 rows (32 < 61) but not one
    // of 31 (62 > 61).
    return w == LineFirstWord(line) && 2 * RectHeight(w2) < RectHeight(w) &&
           4 * RectHeight(w) > 3 * RectHeight(line);
}

// One pass over the line's words; true when a word was merged.
bool LineWordsMergePass(LayoutNode* line) {
    bool merged = false;
    for (LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        // After a merge the link stays where it is, so the next word is tested against w as
        // already enlarged.
        LayoutNode** link = &w->next;
        while (*link != nullptr) {
            LayoutNode* w2 = *link;
            if (OverlapH(w, w2) && OverlapV(w, w2) &&
                (WordsInterlock(w, w2) || InitialWithSmallWord(line, w, w2))) {
                *link = w2->next;
                // The word about to vanish hands its stroke mark to its successor, which must be
                // read before WordsJoin is given w2.
                if ((w2->flags & kWordAfterStroke) != 0 && w2->next != nullptr) {
                    w2->next->flags |= kWordAfterStroke;
                }
                WordsJoin(w, w2);
                merged = true;
            } else {
                link = &w2->next;
            }
        }
    }
    return merged;
}

}  // namespace

// Moves the words but leaves the next and link fields of both lines alone; unlinking b is up to
// the caller.
void LineMergeInto(LayoutNode* a, LayoutNode* b) {
    RectUnion(a, b);
    LayoutNode* w = LineFirstWord(b);
    while (w != nullptr) {
        // Saved first, because the insertion overwrites w->next.
        LayoutNode* next = w->next;
        WordInsertByLeft(a, w);
        w = next;
    }
    // Empties b, so that no word belongs to two lines.
    b->first_child = b->last_child = nullptr;
    LineLastWordSet(a);
    a->flags |= b->flags & kNodePictureLine;
}

bool LinesOverlapMuch(const LayoutNode* a, const LayoutNode* b) {
    int32_t vo = OvV(a, b);
    int32_t lower = std::min(RectHeight(a), RectHeight(b));
    // Sharing three quarters of the lower line's rows is enough however far apart the lines stand:
    // 30 shared rows of heights 40 and 30 give 120 >= 90.
    if (4 * vo >= 3 * lower) {
        return true;
    }
    int32_t narrower = std::min(RectWidth(a), RectWidth(b));
    // With fewer shared rows, a third of the lower height will do if the lines also share three
    // quarters of the narrower width.
    return 4 * OvH(a, b) >= 3 * narrower && 3 * vo >= lower;
}

bool WordsInterlock(const LayoutNode* w, const LayoutNode* w2) {
    // Enclosure has a direction, so it is tried both ways round.
    return BlobsOverlap(w, w2) || BlobEnclosed(w, w2) || BlobEnclosed(w2, w);
}

void BlockLinesMergeAll(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        LayoutNode* head = nullptr;
        LayoutNode* tail = nullptr;
        for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            LayoutNode* first = BlockFirstLine(b);
            if (first == nullptr) {
                // A block without lines leaves nothing behind in the chain.
                continue;
            }
            LayoutNode* l = first->next;
            while (l != nullptr) {
                LayoutNode* next = l->next;
                LineMergeInto(first, l);
                l = next;
            }
            first->next = nullptr;
            first->link = tail;
            if (tail != nullptr) {
                tail->next = first;
            } else {
                head = first;
            }
            tail = first;
        }
        // From here on the zone must be walked through next and link, not with the block
        // functions. The other passes in this file expect this form, so this one has to run first.
        z->blocks = head;
    }
}

void ZoneOverlappingLinesMerge(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        bool merged = true;
        // Only neighbours are compared. A line that grew by merging may now overlap the one before
        // it, which this pass has already left behind, so passes repeat until one changes nothing.
        // Each merge removes a line, so the loop ends.
        while (merged) {
            merged = false;
            LayoutNode* l = z->blocks;
            while (l != nullptr && l->next != nullptr) {
                LayoutNode* n = l->next;
                if (!LinesOverlapMuch(l, n)) {
                    l = n;
                    continue;
                }
                LineMergeInto(l, n);
                l->flags |= kNodeMergedLine;
                l->next = n->next;
                if (l->next != nullptr) {
                    // The line after the removed one must point back to l, or its link would still
                    // lead to n.
                    l->next->link = l;
                }
                merged = true;
            }
        }
    }
}

void ZoneWordsMerge(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
            bool merged = false;
            // A joined word is larger and may reach words that an earlier pass kept apart. Each
            // successful pass removes at least one word, which bounds the loop.
            while (LineWordsMergePass(l)) {
                merged = true;
            }
            if (merged) {
                LineLastWordSet(l);
            }
        }
    }
}

void ZoneBoxedLinesMark(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        if ((z->state & kZonePictureRegion) == 0) {
            continue;
        }
        for (LayoutNode* l = z->blocks; l != nullptr; l = l->next) {
            // One word without the mark is enough to leave the line unflagged; a line with no
            // words counts as boxed.
            bool all_boxed = true;
            for (const LayoutNode* w = LineFirstWord(l); w != nullptr && all_boxed; w = w->next) {
                all_boxed = (w->flags & kWordBelowBox) != 0;
            }
            if (all_boxed) {
                l->flags |= kLineBoxed;
            }
        }
    }
}

}  // namespace qel
