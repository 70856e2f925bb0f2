// Checked reads from an open image file.
#include "foundation/image_file_io.h"

#include <algorithm>

namespace qel {

Status ImageFileReadAt(FileSlot slot, uint32_t file_size, uint32_t offset, void* buffer,
                       uint32_t count) {
    if (!ImageFileRangeOk(file_size, offset, count)) {
        return kImageBadFile;
    }
    Status st = FileSeek(slot, offset, kFileSeekStart);
    auto* out = static_cast<uint8_t*>(buffer);
    while (st == kOk && count > 0) {
        // The piece is held in 16 bits, so a long read goes in parts of at most 65520 bytes:
        // 100000 becomes 65520 and 34480. A failure part way leaves the earlier parts in buffer.
        uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFF0));
        st = FileRead(slot, out, piece);
        out += piece;
        count -= piece;
    }
    return st;
}

}  // namespace qel
