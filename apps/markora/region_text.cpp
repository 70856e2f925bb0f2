/*
 * Makes a caller's rectangle the only text region of the client's page 0, then runs recognition or
 * a barcode reader on it; a separate call collects the recognized text of region 0. Both rectangle
 * paths lock the page through PageZero, then scale and clip through SetRegion and RegionInImage.
 * Collecting text changes no region, so recognition has to come first.
 */
#include "region_text.h"

#include "barcode.h"

#include <algorithm>

namespace markora {
namespace {

// Page 0 of the client, locked a second time, and unlocked on the way out.
class PageZero {
  public:
    explicit PageZero(QelClient client) : client_(client) {
        locked_ = client != nullptr && QelClientPageNLock(client, 0, &page_) == 0 && page_ != nullptr;
    }
    ~PageZero() {
        if (locked_) QelClientPageNUnlock(client_, 0);
    }
    PageZero(const PageZero&) = delete;
    PageZero& operator=(const PageZero&) = delete;
    QelPage page() const { return locked_ ? page_ : nullptr; }
    // The unlock's answer (the last unlock of a changed page saves it).
    bool Unlock() {
        if (!locked_) return false;
        // Cleared before the call, so the destructor cannot unlock a second time even when this
        // unlock fails.
        locked_ = false;
        return QelClientPageNUnlock(client_, 0) == 0;
    }

  private:
    QelClient client_;
    QelPage page_ = nullptr;
    bool locked_ = false;
};

bool ClearTextRegions(QelPage page) {
    const uint16_t n = QelPageTextRgnTotalGet(page);
    for (uint16_t i = 0; i < n; ++i) {
        // Deleting index 0 each time relies on the engine renumbering the regions that remain.
        if (QelPageTextRgnDelete(page, 0) != 0) return false;
    }
    return true;
}

// The page's only text region becomes the rectangle; nothing for a
// rectangle outside the image or a failed region change.
std::optional<QelRect> SetRegion(QelPage page, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 int32_t factor, bool byte_aligned) {
    // The old regions go before the rectangle is checked, so a refused rectangle leaves the page
    // with no text region.
    if (!ClearTextRegions(page)) return std::nullopt;
    uint16_t width = 0, height = 0, xd = 0, yd = 0;
    QelImageSizeGet(QelPageImageGet(page), &width, &height, &xd, &yd);
    const auto rect = RegionInImage(left, top, right, bottom, factor, width, height, byte_aligned);
    if (!rect || QelPageTextRgnInsert(page, 0, &*rect) != 0) return std::nullopt;
    return rect;
}

}  // namespace

// Corners may come in either order. With factor 4 and an image 100 wide, left 30 and right 10
// become 40 and 120, and 120 is clipped to 100; byte alignment then gives 40 to 96.
std::optional<QelRect> RegionInImage(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t factor,
                                     int32_t image_width, int32_t image_height, bool byte_aligned) {
    if (factor <= 0 || image_width <= 0 || image_height <= 0) return std::nullopt;
    auto scale = [&](int32_t v, int32_t limit) {
        // The product is formed in 64 bits, so a large coordinate is clipped instead of
        // overflowing.
        return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) * factor, 0, limit));
    };
    int32_t l = scale(std::min(left, right), image_width);
    int32_t r = scale(std::max(left, right), image_width);
    const int32_t t = scale(std::min(top, bottom), image_height);
    const int32_t b = scale(std::max(top, bottom), image_height);
    if (byte_aligned) {
        // Both edges round down, so up to 7 pixels are lost on the right, and a span such as 9 to
        // 15 becomes 8 to 8 and is refused as empty.
        l = l / 8 * 8;
        r = r / 8 * 8;
    }
    // Engine rectangles are 16-bit; images are at most 8192 pixels each way.
    if (r <= l || b <= t || r > INT16_MAX || b > INT16_MAX) return std::nullopt;
    return QelRect{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                   static_cast<int16_t>(b)};
}

bool RecognizeRegionOnPage(QelClient client, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t factor, const RecognizeStep& step) {
    PageZero zero(client);
    QelPage page = zero.page();
    if (page == nullptr || !SetRegion(page, left, top, right, bottom, factor, false) || !step) return false;
    QelClientRecognizeMethodSet(client, kRegionRecognizeMethod);
    QelStatus rc = 0;
    // A step returns 0 while work remains. Any other answer ends the loop, and only
    // QelRecognizeDone counts as success.
    while ((rc = step(page, client)) == 0) {
    }
    const bool finished = rc == QelRecognizeDone;
    // Unlocking here and not in the destructor lets a failed unlock, and so a failed save, turn
    // the result false.
    return zero.Unlock() && finished;
}

std::string RegionTextOfPage(QelClient client, bool join_with_spaces) {
    std::string text;
    PageZero zero(client);
    QelPage page = zero.page();
    if (page == nullptr) return text;
    QelRegion region = QelPageRgnNGet(page, 0);
    if (region == nullptr) return text;
    const uint16_t n = QelRgnLineTotalGet(region);
    const char* separator = join_with_spaces ? " " : "\r\n";
    char buffer[2048];
    for (uint16_t i = 0; i < n; ++i) {
        QelLine line = QelRgnLineNGet(region, i);
        // A line needs room for its NUL: 2,047 bytes fit, and a longer line is left out whole, not
        // cut.
        if (line == nullptr || QelLineTextLenGet(line) >= sizeof buffer) continue;
        buffer[0] = '\0';
        const uint16_t len = QelLineTextGet(line, buffer);
        // Placed before a line and not after it, so the text never ends in a separator.
        if (i > 0) text += separator;
        text.append(buffer, std::min<size_t>(len, sizeof buffer - 1));
    }
    return text;
}

std::string ReadBarcodeOnPage(QelClient client, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t factor) {
    PageZero zero(client);
    QelPage page = zero.page();
    if (page == nullptr || !SetRegion(page, left, top, right, bottom, factor, true)) return {};
    CBarcode reader;
    // The reader gets the caller's unscaled corners and the factor, not the clipped rectangle that
    // SetRegion put on the page.
    return reader.Read(page, left, top, right, bottom, factor);
}

}  // namespace markora
