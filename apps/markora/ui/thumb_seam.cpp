#include "thumb_seam.h"

#include "side_records.h"

namespace markora {
namespace {

ThumbMaker& Maker() {
    static ThumbMaker maker;
    return maker;
}

}  // namespace

bool HaveThumbLibrary() {
#if defined(MARKORA_WITH_THUMB)
    return true;
#else
    return false;
#endif
}

void SetThumbMaker(ThumbMaker maker) { Maker() = std::move(maker); }

uint16_t CreateThumbnailSeam(const std::string& image_path, const std::string& side_path,
                             QelClient client, bool show_progress) {
    if (Maker()) {
        return Maker()(image_path, side_path, client, show_progress);
    }
    // The library's call goes here once it is part of the build.
    return QelErrInit;
}

QImage MonoImageFromBlackRows(int width, int height, const std::vector<uint8_t>& black_rows) {
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const size_t row = (static_cast<size_t>(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        std::fill(line, line + image.bytesPerLine(), 0);
        for (size_t i = 0; i < row && static_cast<size_t>(y) * row + i < black_rows.size(); ++i) {
            line[i] = black_rows[static_cast<size_t>(y) * row + i];
        }
    }
    return image;
}

std::optional<Thumbnail> LoadThumbnailSeam(const std::string& side_path, int page) {
    const auto record = FindSideRecord(side_path, kThumbRecord, page);
    if (!record) {
        return std::nullopt;
    }
    const auto picture = DecodeThumbRecord(record->data() + kSideHeaderSize,
                                           record->size() - kSideHeaderSize);
    if (!picture) {
        return std::nullopt;
    }
    return Thumbnail{MonoImageFromBlackRows(picture->width, picture->height, picture->black_rows),
                     picture->info};
}

}  // namespace markora
