// Shared by the document tests: a started engine with one client, pages read
// from TIFF files, text regions, and the page image's bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_engine_fixture.h"
#include "qel.h"

namespace documents_test {

class DocumentsTest : public qel_test::EngineTest {
  protected:
    QelPage Lock(uint16_t n) {
        QelPage page = nullptr;
        EXPECT_EQ(QelClientPageNLock(client_, n, &page), 0);
        return page;
    }
    // Reads page k of the file into a new last page, with text regions.
    void PageAdd(const std::string& path, int16_t k, const std::vector<QelRect>& regions) {
        uint16_t n = QelClientPageTotalGet(client_);
        ASSERT_EQ(QelClientPageInsert(client_, n), 0);
        QelPage page = Lock(n);
        ASSERT_EQ(QelImageFileRead(QelPageImageGet(page), path.c_str(), 1, k), 0);
        for (size_t i = 0; i < regions.size(); ++i) {
            ASSERT_EQ(QelPageTextRgnInsert(page, static_cast<uint16_t>(i), &regions[i]), 0);
        }
        ASSERT_EQ(QelPageTextRgnStyleSet(page, 0, 18), 0);
        ASSERT_EQ(QelClientPageNUnlock(client_, n), 0);
    }
    static std::vector<uint8_t> Pixels(QelImage image) {
        std::vector<uint8_t> out;
        if (QelImageLock(image) != 0) {
            return out;
        }
        for (uint16_t b = 0; b < QelImageBandTotalGet(image); ++b) {
            QelImageBand band = QelImageBandNGet(image, b);
            const uint8_t* first = QelImageBandFirstByteGet(band);
            out.insert(out.end(), first, first + QelImageBandTotalBytesGet(band));
        }
        QelImageUnlock(image);
        return out;
    }
    // What the public API shows of page n: size, text regions and pixels.
    struct PageView {
        uint16_t width, height, x_dpi, y_dpi;
        std::vector<std::string> regions;
        std::vector<uint8_t> pixels;
    };
    PageView View(uint16_t n) {
        PageView v{};
        QelPage page = Lock(n);
        QelImageSizeGet(QelPageImageGet(page), &v.width, &v.height, &v.x_dpi, &v.y_dpi);
        for (uint16_t i = 0; i < QelPageTextRgnTotalGet(page); ++i) {
            QelRect r{};
            EXPECT_EQ(QelPageTextRgnNGet(page, i, &r), 0);
            v.regions.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                std::to_string(r.right) + "," + std::to_string(r.bottom) + "/" +
                                std::to_string(QelPageTextRgnStyleGet(page, i)));
        }
        if (v.width != 0) {
            v.pixels = Pixels(QelPageImageGet(page));
        }
        EXPECT_EQ(QelClientPageNUnlock(client_, n), 0);
        return v;
    }
};

}  // namespace documents_test
