/* qel.h: the public C interface of the Qel OCR engine.
 *
 * Every function answers a 16-bit status (0 for success) unless it is a
 * getter, which answers the value itself. Handles are plain pointers.
 * Nothing but the functions declared here is exported from libqel.so. */
#ifndef QEL_H
#define QEL_H

#include <stdint.h>

#if defined(QEL_BUILDING)
#define QEL_API __attribute__((visibility("default")))
#else
#define QEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t QelStatus;

/* A page image and one of its bands. */
typedef struct QelImageRecord* QelImage;
typedef struct QelImageBandRecord* QelImageBand;

/* A rectangle in pixels; right and bottom exclusive. */
typedef struct QelRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} QelRect;

/* Page images. A bad image is null or not one of the engine's images. */

/* Sizes an unlocked image (32..8192 pixels each way); 200 x 100 dpi images
 * (within 20 dpi) get doubled rows. 0xF02B / 0xF02C for a bad width / height,
 * 0xF003 for a bad image, 0xF022 for a locked image, or a memory code. */
QEL_API QelStatus QelImageSizeSet(QelImage image, uint16_t width, uint16_t height, uint16_t x_dpi,
                                  uint16_t y_dpi);
/* Four zeros for a bad image. */
QEL_API void QelImageSizeGet(QelImage image, uint16_t* width, uint16_t* height, uint16_t* x_dpi,
                             uint16_t* y_dpi);
/* 0 for a bad image. */
QEL_API uint16_t QelImageBandTotalGet(QelImage image);
/* Band n counted from 0; null for a bad image or n beyond the last band. */
QEL_API QelImageBand QelImageBandNGet(QelImage image, uint16_t n);
/* First and last row of a band; 0 for null. */
QEL_API uint16_t QelImageBandTopGet(QelImageBand band);
QEL_API uint16_t QelImageBandBottomGet(QelImageBand band);
/* The band's first byte, valid while the image is locked; null for null. */
QEL_API uint8_t* QelImageBandFirstByteGet(QelImageBand band);
/* Bytes of the band's rows; 0 for null. */
QEL_API uint16_t QelImageBandTotalBytesGet(QelImageBand band);
/* Locks every band on the first lock: 0xF003 for a bad or unsized image, or
 * the failing band's code (nothing counted). */
QEL_API QelStatus QelImageLock(QelImage image);
/* 0xF003 for a bad image, 0xF023 when it is not locked. */
QEL_API QelStatus QelImageUnlock(QelImage image);
/* 0 for a bad image. */
QEL_API uint16_t QelImageLockCountGet(QelImage image);
/* Drops the pixel memory of an unlocked image after putting it into the
 * image store: 0xF003, 0xF022 for a locked image, or the store's code (the
 * pixels are then kept). */
QEL_API QelStatus QelImageDiscard(QelImage image);
/* Copies whole bytes from left / 8, (right - left) / 8 per row, rows packed,
 * into buffer; rows past the bottom of the image are not copied. 0xF003, or
 * 0xF00B for a null or empty rectangle or one reaching outside the image on
 * the left, top or right. */
QEL_API QelStatus QelImageRectCopy(QelImage image, const QelRect* rect, uint8_t* buffer);

#ifdef __cplusplus
}
#endif

#endif /* QEL_H */
