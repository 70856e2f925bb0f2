// The layout allocator, row locks and row access.
#include "analysis/layout_memory.h"

#include <algorithm>
#include <cstring>

#include "foundation/image.h"
#include "foundation/image_lock.h"

namespace qel {

void LayoutAbandon() {
    throw LayoutOutOfMemory();
}

void* LayoutAlloc(LayoutContext* context, uint32_t size) {
    void* address = nullptr;
    if (MemHeapAlloc(context->heap, size, &address) != kOk || address == nullptr) {
        LayoutAbandon();
    }
    // Records handed back with MemHeapFree may be reused dirty.
    std::memset(address, 0, size);
    return address;
}

void* LayoutScratchTake(LayoutContext* context, uint32_t n) {
    void* address = nullptr;
    if (LayoutScratchAlloc(&context->scratch, n, &address) != kOk) {
        LayoutAbandon();
    }
    return address;
}

namespace {

// The image rows of an inclusive row range, clamped; false when empty.
bool RowRect(const LayoutContext* context, int32_t top, int32_t bottom, ImageRect* rect) {
    int32_t t = std::max<int32_t>(top, 0);
    int32_t b = std::min<int32_t>(bottom + 1, context->image->height);
    if (b <= t) {
        return false;
    }
    *rect = {0, static_cast<int16_t>(t), static_cast<int16_t>(context->image->width),
             static_cast<int16_t>(b)};
    return true;
}

}  // namespace

void LayoutRowsLock(LayoutContext* context, int32_t top, int32_t bottom) {
    ImageRect rect{};
    if (!RowRect(context, top, bottom, &rect)) {
        return;
    }
    ImageRect again = rect;
    Status st = ImageRectLock(context->image, &rect);
    if (st == kMemDiscarded) {
        // A dropped band of an image without a file came back white and was
        // let go again; it now holds memory, so the second lock takes.
        st = ImageRectLock(context->image, &again);
    }
    if (st != kOk) {
        LayoutAbandon();
    }
}

Status LayoutRowsUnlock(LayoutContext* context, int32_t top, int32_t bottom) {
    ImageRect rect{};
    if (!RowRect(context, top, bottom, &rect)) {
        return kOk;
    }
    return ImageRectUnlock(context->image, &rect);
}

LayoutRowsGuard::LayoutRowsGuard(LayoutContext* context, int32_t top, int32_t bottom)
    : context_(context), top_(top), bottom_(bottom) {
    LayoutRowsLock(context, top, bottom);
}

LayoutRowsGuard::~LayoutRowsGuard() {
    LayoutRowsUnlock(context_, top_, bottom_);
}

uint8_t* LayoutRow(LayoutContext* context, int32_t row) {
    ImageRecord* image = context->image;
    if (row < 0 || row >= image->height) {
        return nullptr;
    }
    uint8_t* address = nullptr;
    uint16_t first = 0;
    uint16_t end = 0;
    if (ImageRowGet(image, 0, static_cast<uint16_t>(row), &address, &first, &end) != kOk) {
        return nullptr;
    }
    return address;
}

uint8_t LayoutByteAt(LayoutContext* context, int32_t row, int32_t column) {
    if (column < 0 || column >= context->image->bytes_per_row) {
        return 0;
    }
    uint8_t* r = LayoutRow(context, row);
    return r == nullptr ? 0 : r[column];
}

}  // namespace qel
