/* thumb.h: libthumb.so, thumbnails of every page of an image file or VQF
 * document in a side file, and each read back as a 1-bit image.
 *
 * CreateThumbnail answers 0, 0xF00F (the side file could not be created or
 * written), 0xF012 (a page could not be reduced), 0xF014 (no page could be
 * read, or without a client no "Base Directory" in velpa.ini), or without a
 * client any status of QelInit or QelClientCreate. A passed client must hold
 * no page; it holds none when the call returns. parent (a QWidget, may be
 * null) owns the progress window shown when show_progress is non-zero.
 *
 * LoadThumbnail answers a new Format_Mono QImage (a 0 bit black) that the
 * caller deletes, or null; size receives its width and height, info (when
 * not null) the page's ThumbInfo. page counts from 0. */
#ifndef THUMB_H
#define THUMB_H

#include <stdint.h>

#include "qel.h"
#include "thumb_info.h"

#if defined(THUMB_BUILDING)
#define THUMB_API __attribute__((visibility("default")))
#else
#define THUMB_API
#endif

#ifdef __cplusplus
class QImage;
class QWidget;
extern "C" {
#else
typedef struct QImage QImage;
typedef struct QWidget QWidget;
#endif

THUMB_API uint16_t CreateThumbnail(const char* image_path, const char* thumb_path, QelClient client,
                                   QWidget* parent, int32_t show_progress);
THUMB_API QImage* LoadThumbnail(const char* thumb_path, int32_t* size, QWidget* parent,
                                ThumbInfo* info, int32_t page);

#ifdef __cplusplus
}
#endif

#endif /* THUMB_H */
