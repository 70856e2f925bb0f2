// The one place where Markora calls the thumbnail library: CreateThumbnail
// writes an image's thumbnail records into its side file, LoadThumbnail reads
// one page's thumbnail back. Built without the library, making thumbnails
// answers 0xF014 and loading reads the side file's thumbnail record itself;
// tests may put their own maker in with SetThumbMaker.
#pragma once

#include "qel.h"
#include "thumb_record.h"

#include <QImage>

#include <functional>
#include <optional>
#include <string>

namespace markora {

struct Thumbnail {
    QImage bitmap;  // 1 bit per pixel
    ThumbInfo info;
};

// status = maker(image path, side-file path, client, show progress)
using ThumbMaker = std::function<uint16_t(const std::string&, const std::string&, QelClient, bool)>;

uint16_t CreateThumbnailSeam(const std::string& image_path, const std::string& side_path,
                             QelClient client, bool show_progress);
std::optional<Thumbnail> LoadThumbnailSeam(const std::string& side_path, int page);
// Replaces the maker (nullptr: the library, or 0xF014 without it).
void SetThumbMaker(ThumbMaker maker);
bool HaveThumbLibrary();

QImage MonoImageFromBlackRows(int width, int height, const std::vector<uint8_t>& black_rows);

}  // namespace markora
