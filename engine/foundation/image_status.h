// Status codes of the page-image family (0x24xx): the banded image model, the
// image file readers and writers and the image store. The public codes that the
// QelImage* exports answer are listed beside them.
#pragma once

#include "foundation/mem_status.h"

namespace qel {

constexpr Status kImageLastBand = 0x2402;        // the cursor stands on the last band; strips ended
constexpr Status kImageBadFile = 0x2403;         // not a readable image, or a refused value or code
constexpr Status kImageNoPage = 0x2405;          // no current page
constexpr Status kImageBandLockFailed = 0x2406;  // a band of the image could not be locked
constexpr Status kImageNoFirstIfd = 0x2409;      // a TIFF whose first IFD offset is 0
constexpr Status kImageBandRange = 0x240C;       // band index out of range
constexpr Status kImageNoTempName = 0x240E;      // no free temporary file name
constexpr Status kImageNoStore = 0x2410;         // no image store
constexpr Status kImageMorePages = 0x2411;       // the file has a further page (not an error)
constexpr Status kImageTooSmall = 0x2412;        // page smaller than 2 x 2
constexpr Status kImageNoBand = 0x2413;          // band record missing
constexpr Status kImageNotBilevel = 0x2414;      // not a bilevel page, or no coder for it
constexpr Status kImageBadCompression = 0x2415;  // a compression the engine cannot decode

// Public codes answered by the image exports.
constexpr Status kQelBadImage = 0xF003;
constexpr Status kQelBadRect = 0xF00B;
constexpr Status kQelImageLocked = 0xF022;
constexpr Status kQelImageNotLocked = 0xF023;
constexpr Status kQelBadWidth = 0xF02B;
constexpr Status kQelBadHeight = 0xF02C;
constexpr Status kQelNoSuchPage = 0xF032;

}  // namespace qel
