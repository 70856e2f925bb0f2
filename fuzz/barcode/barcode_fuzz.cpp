// Fuzz target over CBarcode: the input is a small page image (width, height,
// pixels), a rectangle in view pixels that may reach anywhere, and a view
// scale; the page is read through the engine's page and, as raw rows, by the
// decoder directly, with both width methods.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "barcode.h"
#include "common/fuzz_engine.h"
#include "qel.h"

namespace {

fuzz::FuzzEngine& Started() {
    return fuzz::FuzzEngineStarted("barcode_fuzz");
}

int32_t I32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

// Fills the page image's bands from the input, cycling through its bytes.
void FillImage(QelImage image, const uint8_t* bytes, size_t size) {
    if (QelImageLock(image) != 0) {
        return;
    }
    size_t at = 0;
    for (uint16_t b = 0; b < QelImageBandTotalGet(image); ++b) {
        QelImageBand band = QelImageBandNGet(image, b);
        uint8_t* first = QelImageBandFirstByteGet(band);
        const uint16_t total = QelImageBandTotalBytesGet(band);
        for (uint16_t i = 0; first != nullptr && i < total && size > 0; ++i) {
            first[i] = bytes[at++ % size];
        }
    }
    QelImageUnlock(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 22;
    if (size < kHead) {
        return 0;
    }
    fuzz::FuzzEngine& e = Started();
    // Width 32..1024 (a multiple of 16), height 32..1024.
    const uint16_t width = static_cast<uint16_t>(32 + (data[0] | (data[1] << 8)) % 993 / 16 * 16);
    const uint16_t height = static_cast<uint16_t>(32 + (data[2] | (data[3] << 8)) % 993);
    const int32_t left = I32(data + 4);
    const int32_t top = I32(data + 8);
    const int32_t right = I32(data + 12);
    const int32_t bottom = I32(data + 16);
    const int32_t scale = 1 << (data[20] % 5);
    const bool measured = (data[21] & 1) != 0;
    const uint8_t* pixels = data + kHead;
    const size_t pixel_bytes = size - kHead;
    const auto method = measured ? markora::BarcodeMethod::kMeasured : markora::BarcodeMethod::kRounded;

    markora::CBarcode reader;
    // The raw rows as the decoder takes them: only whole rows of the input.
    const int32_t raw_width = width;
    const int32_t stride = (raw_width + 7) / 8;
    const int32_t raw_height = static_cast<int32_t>(pixel_bytes / stride);
    if (raw_height > 0) {
        std::vector<uint8_t> rows(pixels, pixels + static_cast<size_t>(raw_height) * stride);
        reader.Decode(rows.data(), raw_width, raw_height, method);
    }

    if (QelClientPageInsert(e.client, 0) != 0) {
        return 0;
    }
    QelPage page = nullptr;
    if (QelClientPageNLock(e.client, 0, &page) == 0) {
        QelImage image = QelPageImageGet(page);
        if (QelImageSizeSet(image, width, height, 300, 300) == 0) {
            FillImage(image, pixels, pixel_bytes);
            reader.Read(page, left, top, right, bottom, scale, method);
        }
        QelClientPageNUnlock(e.client, 0);
    }
    QelClientPageDelete(e.client, 0);
    return 0;
}
