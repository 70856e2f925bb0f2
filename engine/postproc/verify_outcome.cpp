/*
 * Compares the work buffer's text with its profile byte by byte, folding ASCII capitals; a clear
 * change flag answers true without comparing, and the walk ends after the text's terminating zero,
 * which the profile must share.
 */
#include "postproc/verify_outcome.h"

#include "postproc/postproc_context.h"

namespace qel {
namespace {

uint8_t Lower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

}  // namespace

bool WordVerifyKeptLetters(const PostProcContext* context) {
    if (context == nullptr || context->wbuf == nullptr) {
        return false;
    }
    const WordWorkBuffer* b = context->wbuf;
    if ((b->flags & kWorkTextChanged) == 0) {
        return true;
    }
    for (int i = 0; i < kWordTextBytes; ++i) {
        if (Lower(b->text[i]) != Lower(b->profile[i])) {
            return false;
        }
        if (b->text[i] == 0) {
            break;
        }
    }
    return true;
}

}  // namespace qel
