// Chaining blobs into words and lines. Open lines are kept sorted by top; a
// blob goes to the first open line that accepts it, and lines that a blob
// shows to be over move to the finished list.
#include "analysis/text_lines.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"

namespace qel {
namespace {

constexpr int32_t kClosingBlobOffset = 50;
constexpr int32_t kTallHeight = 141;
constexpr int32_t kShortHeight = 71;
constexpr int32_t kUprightFactor = 80;
constexpr int32_t kSmallBlobRows = 20;

bool IsDash(const Blob* b) {
    return b != nullptr && (b->flags & kBlobDashPiece) != 0;
}

const Blob* LineLastBlob(const LayoutNode* line) {
    const LayoutNode* w = LineLastWord(line);
    return w == nullptr ? nullptr : WordLastBlob(w);
}

// The blob of the line the new blob is compared with: the last one that
// raised the running right edge while being at least y10 tall, else the
// first with the greatest right.
const Blob* ReferenceBlob(const LayoutContext* c, const LayoutNode* line) {
    int32_t running = -2;
    const Blob* ref = nullptr;
    const Blob* rightmost = nullptr;
    for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
        for (const Blob* b = WordFirstBlob(w); b != nullptr; b = b->next) {
            if (rightmost == nullptr || b->right > rightmost->right) {
                rightmost = b;
            }
            if (b->right > running) {
                running = b->right;
                if (RectHeight(b) >= c->thresholds.y10) {
                    ref = b;
                }
            }
        }
    }
    return ref != nullptr ? ref : rightmost;
}

}  // namespace

bool LineEndsBefore(const LayoutContext* c, const LayoutNode* line, const Blob* b) {
    const LayoutThresholds& t = c->thresholds;
    int32_t hl = RectHeight(line);
    int32_t hb = RectHeight(b);
    if ((IsDash(b) || IsDash(LineLastBlob(line))) && b->left <= line->right + 2 * t.x4 &&
        3 * OvV(line, b) >= 2 * std::min(hl, hb)) {
        return false;
    }
    int32_t h = TypicalWordHeightGet(c, line);
    int32_t reach = line->right + t.x4 + 1;
    if (h >= kTallHeight && hb >= kTallHeight) {
        reach = line->right + t.x4 + 2;
    } else if (h < kShortHeight || hb < kShortHeight) {
        reach = line->right + t.x4;
    }
    if (b->left > reach) {
        return true;
    }
    bool wide = kUprightFactor * RectWidth(line) > h;
    if (wide && hb < t.y10) {
        return false;
    }
    bool gap = line->right + 1 < b->left;
    if (gap) {
        int32_t hi = std::max(h, hb);
        int32_t lo = std::min(h, hb);
        int32_t factor = (hb < 2 * t.y10 || h < 2 * t.y10) ? 5 : 3;
        if (hi > factor * lo) {
            return true;
        }
    }
    if (kUprightFactor * RectWidth(line) < h && hb < kSmallBlobRows && !gap) {
        return true;
    }
    if (kUprightFactor * RectWidth(b) >= hb || h >= kSmallBlobRows) {
        return false;
    }
    return !gap;
}

bool LineAcceptsBlob(const LayoutContext* c, const LayoutNode* line, const Blob* b) {
    const LayoutThresholds& t = c->thresholds;
    const Blob* r = ReferenceBlob(c, line);
    if (r == nullptr) {
        return false;
    }
    int32_t hr = RectHeight(r);
    int32_t hb = RectHeight(b);
    if (hr < t.y10 && TouchH(r, b)) {
        if (b->bottom < r->top && r->top - b->bottom - 1 <= hr / 2) {
            return true;
        }
        if (b->top > r->bottom && b->top - r->bottom - 1 <= 2 * hr) {
            return true;
        }
    }
    if (3 * OvV(r, b) >= std::min(hr, hb)) {
        return true;
    }
    if (TouchH(r, b) && OverlapV(r, b)) {
        return true;
    }
    if (OverlapH(r, b) && TouchV(r, b)) {
        return true;
    }
    if (hb < t.y10 && TouchH(r, b)) {
        if (r->top < b->bottom && b->top >= r->bottom) {
            if (b->top - r->bottom - 1 <= hb / 2) {
                return true;
            }
        } else if (r->top >= b->bottom && r->top - b->bottom - 1 <= hb * 5 / 2) {
            return true;
        }
    }
    // A small mark that carries the line on to the right and lies wholly
    // within the line's rows belongs to it even when it shares no rows with
    // the reference blob (an underscore under the baseline, a grave accent
    // or point after it); left alone it would start a line of its own and be
    // dropped as a speck.
    if (hb < t.y10 && b->left > line->right && b->top >= line->top &&
        b->bottom <= line->bottom && HGap(line, b) <= t.x4) {
        return true;
    }
    if (!IsDash(b) && !IsDash(LineLastBlob(line))) {
        return false;
    }
    if (3 * OvV(line, b) < 2 * std::min(RectHeight(line), hb)) {
        return false;
    }
    return HGap(line, b) <= t.x4;
}

namespace {

void OpenLineInsert(LayoutContext* c, LayoutNode* line) {
    LayoutNode** link = &c->open_lines;
    while (*link != nullptr && (*link)->top < line->top) {
        link = &(*link)->next;
    }
    line->next = *link;
    *link = line;
}

// An open line of a lone point lying just under the blob and within its
// columns: the point of a question or exclamation mark, which comes first
// when it starts in the same column as the stroke above it.
LayoutNode* PointLineUnder(const LayoutContext* c, const Blob* blob) {
    const int32_t hb = RectHeight(blob);
    for (LayoutNode* l = c->open_lines; l != nullptr; l = l->next) {
        const LayoutNode* w = LineFirstWord(l);
        const int32_t hl = RectHeight(l);
        if (w == nullptr || w->next != nullptr || WordFirstBlob(w) != WordLastBlob(w) ||
            hl >= c->thresholds.y10 || 2 * hl > hb || l->top <= blob->bottom ||
            l->top - blob->bottom - 1 > hl || !TouchH(blob, l) || l->right > blob->right) {
            continue;
        }
        return l;
    }
    return nullptr;
}

// A blob no line took goes to the line of the point under it.
bool PointLineJoin(LayoutContext* c, Blob* blob) {
    LayoutNode* point = PointLineUnder(c, blob);
    if (point == nullptr) {
        return false;
    }
    LineBlobAdd(c, point, blob);
    NodeListRemove(&c->open_lines, point);
    OpenLineInsert(c, point);
    return true;
}

}  // namespace

void TextLinesBlobAdd(LayoutContext* c, Blob* blob) {
    blob->next = nullptr;
    LayoutNode* head = c->open_lines;
    if (head == nullptr || head->top > blob->bottom) {
        if (PointLineJoin(c, blob)) {
            return;
        }
        LayoutNode* line = LineFromWord(c, WordFromBlob(c, blob));
        line->next = head;
        c->open_lines = line;
        return;
    }
    LayoutNode** link = &c->open_lines;
    while (*link != nullptr && (*link)->top <= blob->bottom) {
        LayoutNode* line = *link;
        if (blob->top > line->bottom) {
            link = &line->next;
            continue;
        }
        if (LineEndsBefore(c, line, blob)) {
            *link = line->next;
            FinishedLineInsert(c, line);
            continue;
        }
        if (LineAcceptsBlob(c, line, blob)) {
            LineBlobAdd(c, line, blob);
            // The line's top may have risen above an earlier open line's.
            NodeListRemove(&c->open_lines, line);
            OpenLineInsert(c, line);
            return;
        }
        link = &line->next;
    }
    if (!PointLineJoin(c, blob)) {
        OpenLineInsert(c, LineFromWord(c, WordFromBlob(c, blob)));
    }
}

void TextLinesBuild(LayoutContext* c) {
    c->open_lines = nullptr;
    c->finished_lines = nullptr;
    Blob* b = c->blobs;
    c->blobs = nullptr;
    while (b != nullptr) {
        Blob* next = b->next;
        TextLinesBlobAdd(c, b);
        b = next;
    }
    Blob* closing = LayoutNew<Blob>(c);
    closing->left = closing->right = static_cast<int16_t>(c->width + kClosingBlobOffset);
    closing->top = 0;
    closing->bottom = c->height;
    TextLinesBlobAdd(c, closing);
    c->open_lines = nullptr;
}

}  // namespace qel
