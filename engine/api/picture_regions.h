// Picture regions: every picture region of the page's text-region list cut
// out of the page image into a picture region of the all-region list, with
// its own image and a temporary Group 4 TIFF file for the export writers;
// recognized words inside a picture can be whitened in the cut-out.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

struct PageRecord;
struct PageRegion;

constexpr Status kPictureNoMemory = 0xF035;

// Answers 0, 0xF035 when memory ran out, or the first other failure (the
// pictures cut before it stay).
Status PictureRegionsExtract(PageRecord* page);
// Whitens in the region's picture every word of the page's recognition page
// that overlaps the region; 0 or the first failing clear.
Status PictureTextWhiteOut(PageRecord* page, PageRegion* region);
// The intersection of two inclusive rectangles (left, top, right, bottom):
// 1 when it is not empty, else 0; 0 when a pointer is null.
int RectIntersect(int16_t out[4], const int16_t a[4], const int16_t b[4]);
// Drops the pixels of a page image whitened since they were read, so that
// the next lock reads them from the image's file again; an image that is not
// backed by a file keeps its pixels. 0 or the release's code.
Status PagePixelsRestore(PageRecord* page);
// A new picture region (style 32, in no list yet) of the page rectangle
// (right and bottom exclusive): the rectangle cut from the page image, the
// words inside whitened when asked, written as Group 4 TIFF under a fresh
// temporary name. 0x240E when no name is free; on failure nothing is left.
Status PictureRegionCut(PageRecord* page, const int16_t rect[4], bool white_out, PageRegion** out);

}  // namespace qel
