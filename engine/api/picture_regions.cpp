/*
 * Cuts the picture regions of a page out of its image, writes each to a temporary TIFF file and
 * places it among the recognized regions in the reading order of the text regions.
 * PictureRegionsExtract walks the text regions while a second index follows the list of all
 * regions; for each picture it restores the page's pixels, has PictureRegionCut make the region
 * and inserts it at that index. White-out clears recognized words from the cut copy before it is
 * written. Region rectangles exclude their right and bottom edges, while RectIntersect includes
 * them, so they are converted before they are compared.
 */
#include "api/picture_regions.h"

#include <algorithm>

#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "foundation/file_layer.h"
#include "foundation/image.h"
#include "foundation/image_file_write.h"
#include "foundation/image_lock.h"
#include "foundation/image_read.h"
#include "qel.h"

namespace qel {
namespace {

// An inverted rectangle counts as empty, since a negative side is raised to 0.
int32_t Area(const int16_t r[4]) {
    return std::max(0, r[2] - r[0]) * std::max(0, r[3] - r[1]);
}

// Exclusive rectangles to the inclusive form of RectIntersect and back.
void Inclusive(const int16_t in[4], int16_t out[4]) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = static_cast<int16_t>(in[2] - 1);
    out[3] = static_cast<int16_t>(in[3] - 1);
}

void InclusiveOf(const QelRect& in, int16_t out[4]) {
    const int16_t r[4] = {in.left, in.top, in.right, in.bottom};
    Inclusive(r, out);
}

// The all-region entry at p holds more than half of the smaller region.
bool MostlyOverlaps(const int16_t a[4], const int16_t b[4]) {
    int16_t ai[4];
    int16_t bi[4];
    int16_t cut[4];
    Inclusive(a, ai);
    Inclusive(b, bi);
    if (RectIntersect(cut, ai, bi) == 0) {
        return false;
    }
    // Two 10 by 10 regions shifted by 4 columns share 6 by 10 = 60 pixels; 120 exceeds 100, so
    // they match. Exactly half is not enough.
    int32_t overlap = (cut[2] - cut[0] + 1) * (cut[3] - cut[1] + 1);
    return 2 * overlap > std::min(Area(a), Area(b));
}

bool LocatePicturesOn() {
    const EngineSettings* s = EngineStateGet().settings;
    return s != nullptr && s->locate_pictures != 0;
}

bool WhiteOutOn() {
    const EngineSettings* s = EngineStateGet().settings;
    return s != nullptr && s->white_out_text != 0;
}

void NoRegionsFlagSet(PageRecord* page) {
    if (ListCount(page->all_regions) == 0) {
        page->flags |= kPageNoRegions;
    } else {
        page->flags = static_cast<uint16_t>(page->flags & ~kPageNoRegions);
    }
}

}  // namespace

int RectIntersect(int16_t out[4], const int16_t a[4], const int16_t b[4]) {
    if (out == nullptr || a == nullptr || b == nullptr) {
        return 0;
    }
    out[0] = std::max(a[0], b[0]);
    out[1] = std::max(a[1], b[1]);
    out[2] = std::min(a[2], b[2]);
    out[3] = std::min(a[3], b[3]);
    // Equal edges count as an overlap of one pixel. The output is written even when the answer is
    // 0 and then holds no valid rectangle.
    return out[0] <= out[2] && out[1] <= out[3] ? 1 : 0;
}

// Drops altered pixels so that they are loaded from the image's file again. An image without a
// file is left as it is, and the altered flag is cleared only when the release succeeded.
Status PagePixelsRestore(PageRecord* page) {
    ImageRecord* image = page->image;
    if (image == nullptr || (image->backing_flags & kBackingAltered) == 0 ||
        (image->state_flags & kImageFileBacked) == 0) {
        return kOk;
    }
    Status st = ImagePixelsRelease(image);
    if (st == kOk) {
        image->backing_flags = static_cast<uint16_t>(image->backing_flags & ~kBackingAltered);
    }
    return st;
}

Status PictureTextWhiteOut(PageRecord* page, PageRegion* region) {
    const auto* repage = static_cast<const REPage*>(page->repage);
    if (repage == nullptr || region->picture == nullptr) {
        return kOk;
    }
    int16_t area[4];
    Inclusive(region->rect, area);
    // The picture starts at the byte that holds the region's left edge.
    int32_t dx = page->origin_x - region->rect[0] / 8 * 8;
    // Only columns are rounded down to a byte: with origin_x 0 and a left edge of 21, dx is -16
    // and word column 30 becomes picture column 14. Rows count from the exact top edge.
    int32_t dy = page->origin_y - region->rect[1];
    int16_t cut[4];
    for (const REBlock* b = repage->first_block; b != nullptr; b = b->next) {
        int16_t r[4];
        InclusiveOf(b->rect, r);
        // A block outside the region spares the walk through its words; the rectangle left in cut
        // is overwritten by the test of each word.
        if (RectIntersect(cut, r, area) == 0) {
            continue;
        }
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                InclusiveOf(w->rect, r);
                if (RectIntersect(cut, r, area) == 0) {
                    continue;
                }
                // Only the part of the word inside the region is cleared, shifted from page to
                // picture coordinates.
                ImageRect clear = {
                    static_cast<int16_t>(cut[0] + dx), static_cast<int16_t>(cut[1] + dy),
                    static_cast<int16_t>(cut[2] + dx), static_cast<int16_t>(cut[3] + dy)};
                Status st = ImageRectClear(region->picture, &clear);
                if (st != kOk) {
                    return st;
                }
            }
        }
    }
    return kOk;
}

// On success the caller owns the region in *out; on failure *out stays null and the region is
// destroyed here.
Status PictureRegionCut(PageRecord* page, const int16_t rect[4], bool white_out, PageRegion** out) {
    *out = nullptr;
    PageRegion* region = nullptr;
    Status st = RegionCreate(page->heap, &region);
    if (st != kOk) {
        return st;
    }
    std::copy(rect, rect + 4, region->rect);
    RegionStyleSet(region, kRegionStylePicture);
    char name[kImagePathBytes] = {};
    if (PictTempNameMake(name) != kOk || name[0] == '\0') {
        RegionDestroy(region);
        return kImageNoTempName;
    }
    ImageRect cut = {rect[0], rect[1], rect[2], rect[3]};
    st = ImageRectExtract(&region->picture, page->image, &cut);
    // Band reloads during the cut may leave the page's source file open.
    ImageSourceFinish(page->image);
    if (st == kOk && white_out) {
        st = PictureTextWhiteOut(page, region);
    }
    if (st == kOk) {
        st = ImageFileWrite(0, name, region->picture, kWriteTiffG4);
    }
    // The picture is unlocked after a failed step too, before the region can be destroyed.
    if (region->picture != nullptr) {
        ImageRect whole = {0, 0, static_cast<int16_t>(region->picture->width),
                           static_cast<int16_t>(region->picture->height)};
        ImageRectUnlock(region->picture, &whole);
    }
    if (st == kOk) {
        st = RegionPictureNameSet(region, name);
        if (st != kOk) {
            // No region carries the name of the written file now, so nothing could find it later.
            FileDelete(0, name);
        }
    }
    if (st != kOk) {
        RegionDestroy(region);
        return st;
    }
    *out = region;
    return kOk;
}

Status PictureRegionsExtract(PageRecord* page) {
    ImageRecord* image = page->image;
    // Regions located by the caller are cut even when the setting is off.
    bool act = (LocatePicturesOn() || page->locate_state == kLocateByCaller) && image != nullptr &&
               ImageIsValid(image) != 0 && image->width != 0;
    Status st = kOk;
    if (act) {
        bool was_empty = ImageIsEmpty(image) != 0;
        uint16_t texts = ListCount(page->text_regions);
        uint16_t not_pictures = 0;
        for (uint16_t i = 0; i < texts; ++i) {
            not_pictures +=
                RegionStyleGet(ListItem<PageRegion>(page->text_regions, i)) != kRegionStylePicture
                    ? 1
                    : 0;
        }
        // With equal counts the two lists are taken to run in step. For text regions A, picture, B
        // and all regions A, B, the index goes to 1 after A, the picture is inserted at 1, and B
        // is passed at 2. Otherwise the index moves on only where the rectangles mostly overlap.
        bool correspond = not_pictures == ListCount(page->all_regions);
        uint16_t p = 0;
        for (uint16_t i = 0; i < texts && st == kOk; ++i) {
            PageRegion* text = ListItem<PageRegion>(page->text_regions, i);
            if (RegionStyleGet(text) == kRegionStylePicture) {
                st = PagePixelsRestore(page);
                PageRegion* picture = nullptr;
                if (st == kOk) {
                    st = PictureRegionCut(page, text->rect, WhiteOutOn(), &picture);
                }
                if (st == kOk) {
                    st = PageRegionInsertAt(page, picture, p, kRegionAtCurrent, kAllRegionList);
                    // A region that did not get into the list has no other owner.
                    if (st != kOk) {
                        RegionDestroy(picture);
                    }
                }
                ++p;
                continue;
            }
            PageRegion* entry = ListItem<PageRegion>(page->all_regions, p);
            if (correspond || (entry != nullptr && MostlyOverlaps(entry->rect, text->rect))) {
                ++p;
            }
        }
        // Cutting may have loaded the pixels of an image that was empty on entry, so they are
        // released again; the result of that does not change the status.
        if (was_empty) {
            ImagePixelsRelease(image);
        }
    }
    // Runs after a failure or when nothing was to be cut as well, so the flag matches the list in
    // each case.
    NoRegionsFlagSet(page);
    return st == kMemOutOfMemory ? kPictureNoMemory : st;
}

}  // namespace qel
