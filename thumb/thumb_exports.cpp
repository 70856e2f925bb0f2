// The two exports of libthumb.so. Nothing thrown inside crosses them.
#include <QImage>

#include <new>

#include "thumb.h"
#include "thumbnail.h"

extern "C" {

THUMB_API uint16_t CreateThumbnail(const char* image_path, const char* thumb_path, QelClient client,
                                   QWidget* parent, int32_t show_progress) {
    // Null paths are answered before a worker is made, with the status for no page.
    if (image_path == nullptr || thumb_path == nullptr) {
        return thumb::kThumbNoPage;
    }
    try {
        thumb::CThumbnail worker(parent, show_progress != 0);
        return worker.Create(image_path, thumb_path, client);
    } catch (...) {
        // The caller is promised a client without pages on return, and an exception may have left
        // some on it.
        if (client != nullptr) {
            thumb::ClientPagesClear(client);
        }
        return thumb::kThumbReduceFailed;
    }
}

THUMB_API QImage* LoadThumbnail(const char* thumb_path, int32_t* size, QWidget* parent,
                                ThumbInfo* info, int32_t page) {
    if (thumb_path == nullptr) {
        return nullptr;
    }
    try {
        thumb::CThumbnail worker(parent, false);
        // release hands the image to the caller, who must delete it; otherwise it would be
        // destroyed on return.
        return worker.Load(thumb_path, size, info, page).release();
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
