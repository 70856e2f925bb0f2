#include "api/result_pictures.h"

#include <algorithm>

#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "api/picture_regions.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"

namespace qel {
namespace {

constexpr uint8_t kWeakScore = 100;
constexpr uint32_t kJunkPercent = 30;

}  // namespace

void BlockGlyphCounts(const REBlock* block, uint32_t* rejects, uint32_t* weak, uint32_t* total) {
    *rejects = *weak = *total = 0;
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                ++*total;
                if ((g->code & 0xFF) == 127) {
                    ++*rejects;
                } else if (g->score > kWeakScore) {
                    ++*weak;
                }
            }
        }
    }
}

bool BlockJunkTest(const REBlock* block) {
    uint32_t rejects = 0;
    uint32_t weak = 0;
    uint32_t total = 0;
    BlockGlyphCounts(block, &rejects, &weak, &total);
    if (total == 0) {
        return true;
    }
    // The mismatch byte is a percentage of the block's glyphs, so it counts
    // as that share of them. Added as a count of its own it would outweigh
    // the glyphs of a short block: a two-word heading with one glyph the
    // segmenter could not split (17 %) would be half bad and become a
    // picture.
    const uint32_t mismatched =
        std::min<uint32_t>(total, (total * block->mismatch_percent + 50) / 100);
    return (rejects + weak + mismatched) * 100 / total >= kJunkPercent;
}

Status BlockToPictureRegion(PageRecord* page, PageRegion* region, REBlock* block) {
    ImageRecord* image = page->image;
    if (image == nullptr || image->width == 0) {
        return kOk;
    }
    uint16_t index = 0;
    if (!ArrayListFind(page->all_regions, region, &index)) {
        return kOk;
    }
    // Pixels segmentation may have whitened are read again from the file; an
    // image held only in memory has no other copy and keeps its pixels.
    if ((image->state_flags & kImageFileBacked) != 0 &&
        (image->state_flags & kImageHoldsPixels) != 0) {
        Status st = ImagePixelsRelease(image);
        if (st != kOk) {
            return st;
        }
    }
    const int16_t rect[4] = {block->rect.left, block->rect.top, block->rect.right,
                             block->rect.bottom};
    PageRegion* picture = nullptr;
    Status st = PictureRegionCut(page, rect, false, &picture);
    if (st != kOk) {
        return st;
    }
    PageRegionRemove(page, region, kAllRegionList);
    st = PageRegionInsertAt(page, picture, index, kRegionAtCurrent, kAllRegionList);
    if (st != kOk) {
        PageRegionInsertAt(page, region, index, kRegionAtCurrent, kAllRegionList);
        RegionDestroy(picture);
        return st;
    }
    RegionDestroy(region);
    return kOk;
}

Status PictureBlocksConvert(ResultBuildContext* context) {
    for (BlockRegion* made = context->made_first; made != nullptr; made = made->next) {
        if (!BlockJunkTest(made->block)) {
            continue;
        }
        Status st = BlockToPictureRegion(context->page, made->region, made->block);
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

}  // namespace qel
