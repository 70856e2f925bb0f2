// Solid boxes: growing boxes from the solid runs of the scan, and the filter
// that keeps the isolated rules among them at the end of the page.
#include "analysis/solid_boxes.h"

#include <algorithm>

#include "analysis/layout_memory.h"

namespace qel {

void SolidRunAdd(LayoutContext* c, int32_t first, int32_t last) {
    int32_t y = c->scan_row;
    for (Blob* box = c->solid_boxes; box != nullptr; box = box->next) {
        if (box->left <= last + 1 && box->right + 1 >= first && box->top <= y + 1 &&
            box->bottom + 1 >= y) {
            box->left = static_cast<int16_t>(std::min<int32_t>(box->left, first));
            box->right = static_cast<int16_t>(std::max<int32_t>(box->right, last));
            box->top = static_cast<int16_t>(std::min<int32_t>(box->top, y));
            box->bottom = static_cast<int16_t>(std::max<int32_t>(box->bottom, y));
            return;
        }
    }
    Blob* box = LayoutNew<Blob>(c);
    box->left = static_cast<int16_t>(first);
    box->top = static_cast<int16_t>(y);
    box->right = static_cast<int16_t>(last);
    box->bottom = static_cast<int16_t>(y);
    box->next = c->solid_boxes;
    c->solid_boxes = box;
}

}  // namespace qel
