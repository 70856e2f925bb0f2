/* ThumbInfo: the 16 bytes in front of every thumbnail's BMP in the side file,
 * the source page's width (the engine's, a whole number of bytes times 8) and
 * height in pixels and its resolutions in dots per inch. Plain C layout. */
#ifndef THUMB_INFO_H
#define THUMB_INFO_H

#include <stdint.h>

typedef struct ThumbInfo {
    int32_t width;
    int32_t height;
    int32_t x_resolution;
    int32_t y_resolution;
} ThumbInfo;

#endif /* THUMB_INFO_H */
