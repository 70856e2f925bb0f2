// Fuzz target over the open-and-read path: the input bytes become a file in a
// private temporary folder, and every page of it is read into an image, its
// pixels dropped and reloaded from the file. The engine starts and stops per
// input, and no file may be left open.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/file_state.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/image_read.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "foundation/t4_tables.h"

namespace {

constexpr uint16_t kMaxPages = 8;

const std::string& InputPath() {
    static std::string path = [] {
        char folder[] = "/tmp/image_read_fuzz_XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            abort();
        }
        return std::string(folder) + "/input";
    }();
    return path;
}

// Drops the pixels and reloads the last band, then the first (the decoder
// seeks forward, then restarts a strip), then the whole image.
void ReloadOutOfOrder(qel::ImageRecord* image) {
    qel::ImagePixelsRelease(image);
    uint16_t last = static_cast<uint16_t>(image->band_count - 1);
    if (qel::ImageBandLock(image, last) == qel::kOk) {
        qel::ImageBandUnlock(image, last);
    }
    if (qel::ImageBandLock(image, 0) == qel::kOk) {
        qel::ImageBandUnlock(image, 0);
    }
    qel::ImageSourceFinish(image);
    qel::ImagePixelsRelease(image);
    qel::ImageRect all = {0, 0, static_cast<int16_t>(image->width),
                          static_cast<int16_t>(image->height)};
    if (qel::ImageRectLock(image, &all) == qel::kOk) {
        qel::ImageRectUnlock(image, &all);
    }
}

void ReadEveryPage(const char* path) {
    for (uint16_t page = 0; page < kMaxPages; ++page) {
        qel::ImageRecord* image = nullptr;
        if (qel::ImageCreate(0, 0, 0, 0, &image) != qel::kOk) {
            return;
        }
        qel::Status st = qel::ImageFileReadPage(0, path, image, page);
        if (st == qel::kOk) {
            ReloadOutOfOrder(image);
        }
        qel::ImageDestroy(image);
        if (st == qel::kQelNoSuchPage) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        abort();
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    qel::MemStateReset();
    qel::MemHeapTableInit();
    qel::MemHandleTableInit();
    qel::T4TablesInit();
    qel::ImageHeapInit();
    ReadEveryPage(path.c_str());
    qel::ImageHeapTerm();
    const qel::FileState& files = qel::FileStateGet();
    for (int i = 0; i < qel::kFileSlots; ++i) {
        if (files.streams[i] != nullptr) {
            abort();  // a reader left a file open
        }
    }
    qel::MemHandleTableFree();
    qel::MemHeapTableFree();
    qel::MemStateReset();
    return 0;
}
