/*
 * Packs a drag into a fixed block of 20 bytes and unpacks it by the same offsets: tag at 0,
 * process id at 4, kind at 8, token at 12 as two halves, low half first.
 */
#include "drag_data.h"

#include "raw_file.h"

#include <unistd.h>

namespace markora {
namespace {

constexpr uint8_t kMagic[4] = {'M', 'K', 'D', 'G'};
constexpr size_t kSize = 4 + 4 + 4 + 8;

}  // namespace

std::vector<uint8_t> EncodeDragData(const DragData& data) {
    std::vector<uint8_t> b(kSize);
    for (int i = 0; i < 4; ++i) {
        b[static_cast<size_t>(i)] = kMagic[i];
    }
    PutU32(b.data() + 4, static_cast<uint32_t>(::getpid()));
    PutU32(b.data() + 8, static_cast<uint32_t>(data.kind));
    PutU32(b.data() + 12, static_cast<uint32_t>(data.document_token));
    PutU32(b.data() + 16, static_cast<uint32_t>(data.document_token >> 32));
    return b;
}

std::optional<DragData> DecodeDragData(const uint8_t* bytes, size_t size) {
    // The exact size is checked before a byte is read, which keeps the fixed offsets in range.
    if (bytes == nullptr || size != kSize) {
        return std::nullopt;
    }
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] != kMagic[i]) {
            return std::nullopt;
        }
    }
    if (GetU32(bytes + 4) != static_cast<uint32_t>(::getpid())) {
        return std::nullopt;
    }
    DragData d;
    d.kind = static_cast<int32_t>(GetU32(bytes + 8));
    if (d.kind != 0 && d.kind != 1) {
        return std::nullopt;
    }
    // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined.
    d.document_token = GetU32(bytes + 12) | (static_cast<uint64_t>(GetU32(bytes + 16)) << 32);
    return d;
}

}  // namespace markora
