// Fuzz target over QelClientFileOpen: the input bytes become a file in a
// private temporary folder and are opened as a document; every page is then
// locked (its records read), its regions, lines, suspects and styles walked,
// its image pixels loaded, and the pages written out again as VQF and VQX.
// The engine starts once; each input replaces the client's pages.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/fuzz_engine.h"
#include "qel.h"

namespace {

constexpr uint16_t kMaxPages = 8;
constexpr uint32_t kMaxPixels = 4u * 1024u * 1024u;

fuzz::FuzzEngine& Started() {
    return fuzz::FuzzEngineStarted("fileopen_fuzz");
}

void LinesWalk(QelRegion region) {
    char text[1024];
    for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
        QelLine line = QelRgnLineNGet(region, l);
        if (QelLineTextLenGet(line) < sizeof(text)) {
            QelLineTextGet(line, text);
        }
        for (uint16_t s = 0; s < QelLineSuspectTotalGet(line); ++s) {
            QelRect rect{};
            QelSuspectRectGet(QelLineSuspectNGet(line, s), &rect);
        }
        for (uint16_t r = 0; r < QelLineStyleRunTotalGet(line); ++r) {
            uint16_t start = 0;
            uint16_t length = 0;
            QelStyleFontGet(QelLineStyleRunNGet(line, r, &start, &length));
        }
    }
}

void PageUse(QelClient client, uint16_t n) {
    QelPage page = nullptr;
    if (QelClientPageNLock(client, n, &page) != 0) {
        return;
    }
    for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
        LinesWalk(QelPageRgnNGet(page, r));
    }
    for (uint16_t r = 0; r < QelPageTextRgnTotalGet(page); ++r) {
        QelRect rect{};
        QelPageTextRgnNGet(page, r, &rect);
    }
    QelImage image = QelPageImageGet(page);
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t x_dpi = 0;
    uint16_t y_dpi = 0;
    QelImageSizeGet(image, &width, &height, &x_dpi, &y_dpi);
    if (width != 0 && static_cast<uint32_t>(width) * height <= kMaxPixels &&
        QelImageLock(image) == 0) {
        QelImageUnlock(image);
    }
    QelClientPageNUnlock(client, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzEngine& e = Started();
    std::string input = e.folder + "/input.vqf";
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr) {
        abort();
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (QelClientFileOpen(e.client, input.c_str()) == 0) {
        uint16_t pages = QelClientPageTotalGet(e.client);
        for (uint16_t n = 0; n < pages && n < kMaxPages; ++n) {
            PageUse(e.client, n);
        }
        if (pages <= kMaxPages) {
            std::string out = e.folder + "/output.vqx";
            QelClientExport(e.client, 13, out.c_str());
            out = e.folder + "/output.vqf";
            QelClientExport(e.client, 12, out.c_str());
        }
    }
    return 0;
}
