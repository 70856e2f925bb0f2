// The locate hold on the page image: a log of saved row ranges, newest first.
#include "analysis/locate_image_hold.h"

#include <algorithm>
#include <cstring>

#include "analysis/layout_memory.h"
#include "foundation/image.h"

namespace qel {

// Logs the bytes of row ranges about to be changed and puts them back later. Taking the hold locks
// all rows, each save pushes one record per row at the head of the log, and the release walks from
// the head, so that where ranges overlap the oldest copy is written last. The hold record stays in
// the context after a release and is used again by the next take.
struct SavedRow {
    int16_t row;
    int16_t left;
    int16_t right;
    uint8_t* bytes;
    SavedRow* next;
};

struct LocateImageHold {
    bool locked;
    SavedRow* saved;  // newest first
};

void LocateImageHoldTake(LayoutContext* c) {
    if (c->image_hold != nullptr && c->image_hold->locked) {
        return;
    }
    LocateImageHold* hold =
        c->image_hold != nullptr ? c->image_hold : LayoutNew<LocateImageHold>(c);
    c->image_hold = hold;
    LayoutRowsLock(c, 0, c->height - 1);
    // Set only once the rows are locked: if locking throws, a later release does nothing.
    hold->locked = true;
}

void LocateImageRowsSave(LayoutContext* c, int32_t top, int32_t bottom, int32_t left,
                         int32_t right) {
    LocateImageHold* hold = c->image_hold;
    if (hold == nullptr || !hold->locked) {
        return;
    }
    // Callers pass ranges grown past the image edge; a range wholly above or below it leaves top
    // greater than bottom and the loop logs nothing.
    top = std::max<int32_t>(top, 0);
    bottom = std::min<int32_t>(bottom, c->height - 1);
    left = std::max<int32_t>(left, 0);
    right = std::min<int32_t>(right, c->width - 1);
    if (left > right) {
        return;
    }
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row = LayoutRow(c, y);
        if (row == nullptr) {
            continue;
        }
        // Both ends are included, so columns 3 to 7 make 5 bytes.
        auto n = static_cast<uint32_t>(right - left + 1);
        auto* bytes = static_cast<uint8_t*>(LayoutAlloc(c, n));
        std::memcpy(bytes, row + left, n);
        SavedRow* s = LayoutNew<SavedRow>(c);
        s->row = static_cast<int16_t>(y);
        s->left = static_cast<int16_t>(left);
        s->right = static_cast<int16_t>(right);
        s->bytes = bytes;
        s->next = hold->saved;
        hold->saved = s;
    }
}

void LocateImageHoldRelease(LayoutContext* c) {
    LocateImageHold* hold = c->image_hold;
    if (hold == nullptr || !hold->locked) {
        return;
    }
    for (const SavedRow* s = hold->saved; s != nullptr; s = s->next) {
        uint8_t* row = LayoutRow(c, s->row);
        if (row != nullptr) {
            std::memcpy(row + s->left, s->bytes, static_cast<size_t>(s->right - s->left + 1));
        }
    }
    hold->saved = nullptr;
    LayoutRowsUnlock(c, 0, c->height - 1);
    hold->locked = false;
}

bool LocateImageHeld(const LayoutContext* c) {
    return c->image_hold != nullptr && c->image_hold->locked;
}

}  // namespace qel
