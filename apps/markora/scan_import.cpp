/*
 * Turns a scanned bitmap into a new image file by way of a temporary engine page. The block is
 * parsed first; then a page is appended and locked, sized in steps of 16 pixels, cleared to white
 * and filled row by row through the image's bands before it is exported. Page and image have
 * separate locks: the image is unlocked before the export, the page after it. Once the page is
 * locked, failures leave through one lambda that gives up the page lock and resets the client.
 */
#include "scan_import.h"

#include "image_files.h"
#include "scan_bitmap.h"

#include "platform/base/path_util.h"

#include <algorithm>
#include <cstring>

namespace markora {
namespace {

// String ids of the failure messages, returned in ScanImport::message.
constexpr int kInvalidHandle = 61231;
constexpr int kInvalidBitmap = 61232;
constexpr int kNotBilevel = 61233;
constexpr int kCannotCreatePage = 61234;
constexpr int kCannotLockPage = 61235;
constexpr int kImageError = 61236;
constexpr int kPageSizeError = 61237;
constexpr int kCannotLockImage = 61238;
constexpr int kBandError = 61239;
constexpr int kFirstByteError = 61240;
constexpr int kExportError = 61260;

}  // namespace

ScanImport ImportScannedBitmap(EngineClient& client, const uint8_t* block, size_t size,
                               const std::string& folder) {
    ScanImport result;
    if (block == nullptr || size == 0) {
        result.message = kInvalidHandle;
        return result;
    }
    ScanBitmapError error = ScanBitmapError::kNone;
    const auto bitmap = ParseScanBitmap(block, size, &error);
    if (!bitmap) {
        result.message = error == ScanBitmapError::kNotBilevel ? kNotBilevel : kInvalidBitmap;
        return result;
    }
    const int copy_bytes = (bitmap->width + 7) / 8;
    // Both sizes are rounded up to a multiple of 16, so 1700 becomes 1712; the extra pixels stay
    // white from the clearing below.
    const long engine_width = (static_cast<long>(bitmap->width) + 15) / 16 * 16;
    const long engine_height = (static_cast<long>(bitmap->height) + 15) / 16 * 16;
    if (client.Reset() != 0) {
        result.message = kCannotCreatePage;
        return result;
    }
    QelClient c = client.get();
    result.name = NewScanName(folder);
    const std::string path = platform::JoinPath(folder, result.name);
    // The total before the insertion is the index of the appended page, so n names it in every
    // later call.
    const uint16_t n = QelClientPageTotalGet(c);
    if (QelClientPageInsert(c, n) != 0) {
        result.message = kCannotCreatePage;
        return result;
    }
    QelPage page = nullptr;
    if (QelClientPageNLock(c, n, &page) != 0) {
        result.message = kCannotLockPage;
        return result;
    }
    // For use once the page is locked. It does not touch the image lock, so code that holds that
    // one must release it first.
    auto fail = [&](int message) {
        QelClientPageNUnlock(c, n);
        client.Reset();
        result.message = message;
        return result;
    };
    QelImage image = QelPageImageGet(page);
    if (image == nullptr) {
        return fail(kImageError);
    }
    // The limit is tested before the casts: 65536 would become 0 in 16 bits and reach the engine
    // as a different size.
    if (engine_width > 65535 || engine_height > 65535 ||
        QelImageSizeSet(image, static_cast<uint16_t>(engine_width),
                        static_cast<uint16_t>(engine_height), static_cast<uint16_t>(bitmap->x_dpi),
                        static_cast<uint16_t>(bitmap->y_dpi)) != 0) {
        return fail(kPageSizeError);
    }
    uint16_t w = 0, h = 0, xd = 0, yd = 0;
    QelImageSizeGet(image, &w, &h, &xd, &yd);
    if (QelImageLock(image) != 0) {
        return fail(kCannotLockImage);
    }
    const uint16_t bands = QelImageBandTotalGet(image);
    // A new page starts white whatever the bitmap covers.
    for (uint16_t i = 0; i < bands; ++i) {
        QelImageBand b = QelImageBandNGet(image, i);
        if (uint8_t* first = b ? QelImageBandFirstByteGet(b) : nullptr) {
            std::memset(first, 0, QelImageBandTotalBytesGet(b));
        }
    }
    uint16_t band_index = 0;
    QelImageBand band = QelImageBandNGet(image, 0);
    if (band == nullptr || bands == 0) {
        QelImageUnlock(image);
        return fail(kBandError);
    }
    for (int y = 0; y < bitmap->height; ++y) {
        // Rows come in rising order, so the band index just moves forward. The bottom row belongs
        // to the band, hence the > and the + 1 in the row count below.
        while (band != nullptr && y > QelImageBandBottomGet(band)) {
            band = ++band_index < bands ? QelImageBandNGet(image, band_index) : nullptr;
        }
        if (band == nullptr) {
            QelImageUnlock(image);
            return fail(kBandError);
        }
        uint8_t* first = QelImageBandFirstByteGet(band);
        const int top = QelImageBandTopGet(band);
        const int rows = QelImageBandBottomGet(band) - top + 1;
        // The bytes per row are derived from the band: 6848 bytes over 32 rows make 214. A band
        // without rows gives 0 and is refused below.
        const int stride = rows > 0 ? QelImageBandTotalBytesGet(band) / rows : 0;
        if (first == nullptr || stride <= 0 || y < top) {
            QelImageUnlock(image);
            return fail(kFirstByteError);
        }
        uint8_t* dst = first + static_cast<size_t>(y - top) * static_cast<size_t>(stride);
        const uint8_t* src = ScanBitmapRow(*bitmap, block, y);
        // The shorter of both row lengths keeps the copy inside the engine's row and the bitmap's.
        const int n_bytes = std::min(copy_bytes, stride);
        for (int i = 0; i < n_bytes; ++i) {
            dst[i] = bitmap->invert ? static_cast<uint8_t>(~src[i]) : src[i];
        }
        // Bits past the bitmap's width stay white.
        if (bitmap->width % 8 != 0 && n_bytes == copy_bytes) {
            // For a width of 31 the mask is 0xFE, which keeps 7 bits and clears the last.
            // Inverting may have set these padding bits, so this has to follow the copy.
            dst[n_bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bitmap->width % 8));
        }
    }
    if (QelImageUnlock(image) != 0 || QelClientImageTmpFileSet(c, image, 1) != 0) {
        return fail(kCannotLockImage);
    }
    const QelStatus rc = QelClientExport(c, 12, path.c_str());
    if (rc != 0) {
        // The engine's status is stored before fail copies result into its return value.
        result.status = rc;
        return fail(kExportError);
    }
    QelClientPageNUnlock(c, n);
    QelClientPageDelete(c, n);
    client.Reset();
    return result;
}

}  // namespace markora
