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

#ifdef __cplusplus
}
#endif

#endif /* QEL_H */
