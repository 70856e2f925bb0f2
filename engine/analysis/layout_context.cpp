// Creating and freeing a layout context.
#include "analysis/layout_context.h"

#include "analysis/locate_image_hold.h"
#include "foundation/image.h"

#include "analysis/bit_tables.h"
#include "foundation/image.h"

namespace qel {

LayoutContext* LayoutContextCreate(ImageRecord* image) {
    MemHeapId heap = 0;
    if (MemHeapCreate(kLayoutHeapFlags, kLayoutHeapInitial, kLayoutHeapGrow, &heap) != kOk) {
        return nullptr;
    }
    void* record = nullptr;
    void* sentinel = nullptr;
    if (MemHeapAlloc(heap, sizeof(LayoutContext), &record) != kOk ||
        MemHeapAlloc(heap, sizeof(Blob), &sentinel) != kOk) {
        // Destroying the sub-heap also releases the record when only the sentinel could not be
        // had.
        MemHeapDestroy(heap);
        return nullptr;
    }
    // The empty braces start every list, counter and the scratch arena at zero, so only the other
    // fields are set below.
    auto* ctx = new (record) LayoutContext{};
    ctx->image = image;
    ctx->area_left = 0;
    ctx->area_top = 0;
    // The area is inclusive: 200 bytes per row give columns 0 to 199.
    ctx->area_right = static_cast<uint16_t>(image->bytes_per_row - 1);
    ctx->area_bottom = static_cast<int16_t>(image->height - 1);
    ctx->width = static_cast<int16_t>(image->bytes_per_row);
    ctx->height = static_cast<int16_t>(image->height);
    ctx->new_blobs = new (sentinel) Blob{};
    ctx->bit_counts = kBitCountTable.data();
    LayoutThresholdsCompute(image, &ctx->thresholds);
    ctx->heap = heap;
    return ctx;
}

Status LayoutContextFree(LayoutContext* context) {
    if (context == nullptr) {
        return kOk;
    }
    // The hold is released while the context still exists, and only if the image does too, since
    // it may have been destroyed earlier.
    if (LocateImageHeld(context) && ImageIsValid(context->image) != 0) {
        LocateImageHoldRelease(context);
    }
    LayoutScratchClose(&context->scratch);
    // The context itself lies in this heap, so this must be the last use of it.
    return MemHeapDestroy(context->heap);
}

}  // namespace qel
