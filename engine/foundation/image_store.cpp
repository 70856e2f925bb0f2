#include "foundation/image_store.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/image_read.h"
#include "foundation/tiff_writer.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrivateFolderPrefix = "qel_store.";
constexpr int kFolderAttempts = 32;

ImageStore* g_current_store = nullptr;

// A new folder that only the owner can enter, inside `parent`.
Status PrivateFolderMake(const fs::path& parent, fs::path& folder) {
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int i = 0; i < kFolderAttempts; ++i) {
        char leaf[32];
        std::snprintf(leaf, sizeof(leaf), "%s%08x", kPrivateFolderPrefix,
                      static_cast<unsigned>(rng()));
        folder = parent / leaf;
        std::error_code ec;
        if (fs::create_directory(folder, ec)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            if (ec) {
                fs::remove(folder, ec);
                return kFileIoError;
            }
            return kOk;
        }
        if (ec && ec != std::errc::file_exists) {
            return kFileIoError;
        }
    }
    return kFileExistsAlready;
}

Status PutHook(ImageRecord* image) {
    return ImageStorePut(image, kCompressG4, g_current_store);
}

Status UnlinkHook(ImageFile* file, uint32_t ifd) {
    return TiffIfdUnlink(file, ifd);
}

// Every band in memory at once: a page of the image that lies in the store
// may be overwritten by the new page (the space of a removed last page is
// reused), so nothing may be reloaded from the store while the page is written.
Status BandsLockAll(ImageRecord* image) {
    for (uint16_t b = 0; b < image->band_count; ++b) {
        Status st = ImageBandLock(image, b);
        if (st != kOk) {
            // kMemDiscarded: the band of an image without a file lost its pixels.
            if (st == kMemDiscarded) {
                ImageBandUnlock(image, b);
            }
            while (b > 0) {
                ImageBandUnlock(image, --b);
            }
            return st;
        }
    }
    return kOk;
}

void BandsUnlockAll(ImageRecord* image) {
    for (uint16_t b = 0; b < image->band_count; ++b) {
        ImageBandUnlock(image, b);
    }
}

// Images still backed by a store that goes away must not keep its address:
// they stop being file-backed (a band without memory then locks white with
// kMemDiscarded instead of reading a freed object).
void ImagesForget(const ImageStore* store) {
    for (ImageRecord* image = ImageListHead(); image != nullptr; image = image->next) {
        if (image->backing_file == store) {
            image->backing_file = nullptr;
            image->backing_flags &= static_cast<uint16_t>(~(kBackingOpenFile | kBackingSourceOpen));
            image->state_flags &= static_cast<uint8_t>(~kImageFileBacked);
        }
    }
}

}  // namespace

Status ImageStoreOpen(uint32_t, const char* path, uint16_t type, uint16_t mode, ImageStore** out) {
    *out = nullptr;
    if (path == nullptr || path[0] == '\0' || mode != kImageFileCreateNew || type != kCompressG4) {
        return kFileBadMode;
    }
    fs::path target(path);
    fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path folder;
    Status st = PrivateFolderMake(parent, folder);
    if (st != kOk) {
        return st;
    }
    st = ImageFileCreateExclusive((folder / target.filename()).string().c_str(), out);
    if (st != kOk) {
        std::error_code ec;
        fs::remove(folder, ec);
    }
    return st;
}

Status ImageStoreClose(ImageStore* store) {
    if (store == nullptr) {
        return kImageNoStore;
    }
    if (g_current_store == store) {
        ImageStoreCurrentSet(nullptr);
    }
    ImagesForget(store);
    fs::path file(store->path);
    Status st = ImageFileFinish(store);
    std::error_code ec;
    fs::remove(file, ec);
    if (file.parent_path().filename().string().rfind(kPrivateFolderPrefix, 0) == 0) {
        fs::remove(file.parent_path(), ec);
    }
    return st;
}

const char* ImageStorePathGet(const ImageStore* store) {
    return store != nullptr ? store->path : "";
}

Status ImageStorePageWrite(ImageRecord* image, uint16_t compression, ImageFile* file,
                           uint32_t* ifd) {
    *ifd = 0;
    TiffPageWriter page;
    Status st = ImageFilePageSetup(page, *image, compression, file->page_count, file->write_pos);
    if (st != kOk) {
        return st;
    }
    // Only Group 4 rows have a coder: refuse before any pixels are loaded.
    if (compression != kCompressG4) {
        return kImageNotBilevel;
    }
    st = ImageFileStripsBegin(page);
    if (st == kOk) {
        st = BandsLockAll(image);
    }
    if (st != kOk) {
        return st;
    }
    for (uint16_t b = 0; b < image->band_count && st == kOk; ++b) {
        const ImageBand* band = image->bands[b];
        st = StripEncode(file, band->data, ImageBandRows(image, b), page);
    }
    BandsUnlockAll(image);
    ImageSourceFinish(image);
    if (st == kOk) {
        st = ImageFileStripsEnd(file, page);
    }
    if (st == kOk) {
        st = ImageFileIfdWrite(file, page);
    }
    if (st == kOk) {
        *ifd = file->last_ifd;
    }
    return st;
}

Status ImageStorePut(ImageRecord* image, uint16_t compression, ImageStore* store) {
    if (store == nullptr) {
        return kImageNoStore;
    }
    uint32_t ifd = 0;
    Status st = ImageStorePageWrite(image, compression, store, &ifd);
    // The page must be on disk before the image relies on it.
    if (st == kOk) {
        st = ImageFileReopen(store);
    } else {
        // A failed write leaves the stream's error behind; a fresh stream lets
        // the next page be written (the failed bytes lie outside the chain).
        ImageFileReopen(store);
    }
    if (st != kOk) {
        return st;
    }
    // The bands in memory now hold exactly what the page holds.
    for (uint16_t b = 0; b < image->band_count; ++b) {
        if (image->bands[b]->slot != 0) {
            image->bands[b]->state = kBandLoaded;
        }
    }
    image->backing_file = store;
    image->ifd_offset = ifd;
    image->backing_flags = static_cast<uint16_t>(image->backing_flags | kBackingOpenFile);
    image->state_flags =
        static_cast<uint8_t>(image->state_flags | kImageFileBacked | kImageHoldsPixels);
    return kOk;
}

// The page's space may be reused by the next put, so before it leaves the
// chain the image takes every band into memory and stops being backed by the
// file: a later reload would otherwise read another page's strips.
Status ImageStorePageRemove(ImageRecord* image) {
    if (image == nullptr || image->backing_file == nullptr) {
        return kOk;
    }
    for (uint16_t band = 0; band < image->band_count; ++band) {
        Status st = ImageBandLock(image, band);
        if (st != kOk) {
            if (st == kMemDiscarded) {
                ImageBandUnlock(image, band);
            }
            return st;
        }
        ImageBandUnlock(image, band);
    }
    Status st = TiffIfdUnlink(image->backing_file, image->ifd_offset);
    if (st != kOk) {
        return st;
    }
    image->backing_file = nullptr;
    image->backing_flags &= static_cast<uint16_t>(~(kBackingOpenFile | kBackingSourceOpen));
    image->state_flags &= static_cast<uint8_t>(~kImageFileBacked);
    image->state_flags |= kImageHoldsPixels;
    return kOk;
}

void ImageStoreCurrentSet(ImageStore* store) {
    g_current_store = store;
    ImageStoreHooks hooks{};
    hooks.put = store != nullptr ? PutHook : nullptr;
    hooks.page_unlink = UnlinkHook;
    ImageStoreHooksSet(hooks);
}

}  // namespace qel
