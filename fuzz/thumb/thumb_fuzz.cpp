// Side files come from disk, written by us or by anyone: reading any page of
// any bytes must stay inside them and allocate no more than they hold. The
// first input byte picks the page; the rest is the file.
#include <unistd.h>

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "thumb_file.h"
#include "thumbnail.h"

namespace {

std::string& SideFilePath() {
    static std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/thumb-fuzz-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        return folder + "/side.thb";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int32_t page = data[0] % 4;
    const uint8_t* file = data + 1;
    const size_t file_size = size - 1;
    thumb::MemorySource source(file, file_size);
    thumb::ThumbRecordData record;
    if (thumb::ThumbRecordRead(source, page, record) == thumb::ThumbReadStatus::kOk) {
        if (record.dib.size() > file_size) {
            std::abort();
        }
        thumb::DecodedDib dib;
        if (thumb::DibDecode(record.dib, dib) == thumb::ThumbReadStatus::kOk &&
            dib.rows.size() > record.dib.size()) {
            std::abort();
        }
    }
    // The whole export path, from a real file, into a 1-bit or colour image.
    {
        std::ofstream out(SideFilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(file_size));
    }
    thumb::ThumbMessageHandlerSet([](const QString&) {});
    thumb::CThumbnail worker(nullptr, false);
    int32_t sizes[2] = {};
    ThumbInfo info{};
    std::unique_ptr<QImage> image = worker.Load(SideFilePath(), sizes, &info, page);
    if (image && (image->width() != sizes[0] || image->height() != sizes[1] ||
                  static_cast<size_t>(image->sizeInBytes()) > 4 * file_size + 64)) {
        std::abort();
    }
    return 0;
}
