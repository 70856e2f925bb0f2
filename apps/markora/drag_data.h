// What a drag of pages or of an image tile carries: the kind (0 an image tile,
// 1 the selected pages of the page strip), the process that made it and a
// token of the folder document it came from. It travels under a private
// format, so text dropped from another program is never taken for it, and a
// block from another process or an earlier document is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace markora {

inline constexpr const char* kDragMimeType = "application/x-markora-drag";

struct DragData {
    int32_t kind = 0;
    uint64_t document_token = 0;
};

std::vector<uint8_t> EncodeDragData(const DragData& data);
// The block's data when it is whole, of a known kind and made by this process.
std::optional<DragData> DecodeDragData(const uint8_t* bytes, size_t size);

}  // namespace markora
