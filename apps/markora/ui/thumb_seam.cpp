/*
 * Makes and loads page thumbnails, hiding from callers whether the thumbnail library is compiled
 * in. Creation tries the maker held in Maker() first, then the library, and otherwise reports
 * QelErrInit. Loading ignores that maker: it asks the library, or finds and decodes the side-file
 * record and turns its rows into a QImage.
 */
#include "thumb_seam.h"

#include "side_records.h"

#include <QApplication>
#include <QWidget>

#include <memory>

#if defined(MARKORA_WITH_THUMB)
#include "thumb.h"
#endif

namespace markora {
namespace {

// A function-local static is constructed on first use, so SetThumbMaker() works even during static
// initialisation elsewhere.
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
    // An empty std::function tests false, which is how a null maker falls through to the library.
    if (Maker()) {
        return Maker()(image_path, side_path, client, show_progress);
    }
#if defined(MARKORA_WITH_THUMB)
    // The progress window belongs to the main window while one is up.
    QWidget* parent = QApplication::activeWindow();
    return ::CreateThumbnail(image_path.c_str(), side_path.c_str(), client, parent,
                             show_progress ? 1 : 0);
#else
    (void)image_path;
    (void)side_path;
    (void)client;
    (void)show_progress;
    return QelErrInit;
#endif
}

QImage MonoImageFromBlackRows(int width, int height, const std::vector<uint8_t>& black_rows) {
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const size_t row = (static_cast<size_t>(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        std::fill(line, line + image.bytesPerLine(), 0);
        // Source rows are packed to whole bytes while QImage pads lines to 32 bits: width 10 gives
        // 2 source bytes per 4-byte line, so row 3 starts at byte 6. Bytes missing from short
        // input stay 0, which the colour table shows as white.
        for (size_t i = 0; i < row && static_cast<size_t>(y) * row + i < black_rows.size(); ++i) {
            line[i] = black_rows[static_cast<size_t>(y) * row + i];
        }
    }
    return image;
}

std::optional<Thumbnail> LoadThumbnailSeam(const std::string& side_path, int page) {
#if defined(MARKORA_WITH_THUMB)
    if (page < 0) {
        return std::nullopt;
    }
    int32_t size[2] = {0, 0};
    ::ThumbInfo info{};
    std::unique_ptr<QImage> image(::LoadThumbnail(side_path.c_str(), size, nullptr, &info, page));
    if (!image || image->isNull()) {
        return std::nullopt;
    }
    return Thumbnail{*image, {info.width, info.height, info.x_resolution, info.y_resolution}};
#else
    const auto record = FindSideRecord(side_path, kThumbRecord, page);
    if (!record) {
        return std::nullopt;
    }
    // The stored record begins with a header of kSideHeaderSize bytes, which the decoder must not
    // see.
    const auto picture = DecodeThumbRecord(record->data() + kSideHeaderSize,
                                           record->size() - kSideHeaderSize);
    if (!picture) {
        return std::nullopt;
    }
    return Thumbnail{MonoImageFromBlackRows(picture->width, picture->height, picture->black_rows),
                     picture->info};
#endif
}

}  // namespace markora
