// Marks the free areas of sub-heap segments as unusable for AddressSanitizer,
// so that a stale address into a freed or moved block is caught at its first
// use. Without the sanitizer these do nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_MEM_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_MEM_POISONING 1
#endif
#endif

#if defined(QEL_MEM_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace qel {

inline void MemPoison(const void* address, size_t size) {
#if defined(QEL_MEM_POISONING)
    ASAN_POISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

inline void MemUnpoison(const void* address, size_t size) {
#if defined(QEL_MEM_POISONING)
    ASAN_UNPOISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

}  // namespace qel
