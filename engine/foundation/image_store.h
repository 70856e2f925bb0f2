// The client's image store: a temporary Group 4 TIFF that collects page
// images so that their band memory can be dropped and reloaded from it at any
// time. It lives in a private folder (owner only) made beside the path the
// client names, and is created exclusively, so no other user can plant or
// read it. Pages form the doubly linked IFD chain of the TIFF writer.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

struct ImageRecord;

using ImageStore = ImageFile;

// Creates the store for `path` (its folder and file name): the file is made
// in a new private folder inside that folder. type and mode are those of
// ImageFileCreate; mode 2 (create new) is the only one the store accepts.
Status ImageStoreOpen(uint32_t reserved, const char* path, uint16_t type, uint16_t mode,
                      ImageStore** out);
// Final header, close, and removal of the store file and its private folder.
// Answers the first failure.
Status ImageStoreClose(ImageStore* store);
// The path of the store file (inside its private folder).
const char* ImageStorePathGet(const ImageStore* store);

// Adds the image as a new page and backs the image by it. The page is linked
// only when all its strips and its IFD reached the file; any failure (coding,
// 0x2414 for another compression, 0x2107 disk full, a failed reopen of the
// store) is answered and leaves the image's backing and the chain unchanged.
Status ImageStorePut(ImageRecord* image, uint16_t compression, ImageStore* store);
// Writes the image's page without touching its backing; the IFD offset of the
// linked page comes back in ifd. Used by the store and the single-page writer.
Status ImageStorePageWrite(ImageRecord* image, uint16_t compression, ImageFile* file,
                           uint32_t* ifd);
// Unlinks the image's page from its backing file's chain (result ignored by
// callers, as for a read-only document); the image's fields stay as they are.
Status ImageStorePageRemove(ImageRecord* image);

// Makes the store the one the image model puts images into (QelImageDiscard)
// and unlinks pages from (ImageDestroy); null removes the put hook.
void ImageStoreCurrentSet(ImageStore* store);

}  // namespace qel
