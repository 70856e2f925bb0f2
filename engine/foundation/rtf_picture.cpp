/*
 * Writes a rectangle of a page image to a file as RTF text. RtfPictureWrite checks the size, locks
 * the rows, then sends the head, the size words, the rows and the tail through one TextOut, which
 * passes them on in blocks. The first error skips the remaining output, but rows once locked are
 * unlocked on either outcome. The last Flush is needed for text that did not fill a block.
 */
#include "foundation/rtf_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/picture_rect.h"

namespace qel {
namespace {

constexpr char kPictureHead[] = "{\\rtf1\\ansi {\\pict\\wbitmap0\\wbmbitspixel1\\wbmplanes1";
constexpr char kPictureTail[] = "} \\par }";
constexpr size_t kTextBufferBytes = 256;

// Multiplying by 1024 first keeps ten fraction bits of the inch through the integer divisions:
// 1700 pixels at 200 dpi give 8704, then 12240 twips, which is 8.5 inches.
uint32_t Twips(uint32_t pixels, uint32_t dpi) {
    return ((pixels * 1024 / dpi) * 1440) / 1024;
}

// Collects text and writes it whenever the 256-byte buffer is full.
class TextOut {
  public:
    explicit TextOut(FileSlot slot) : slot_(slot) {}
    Status Put(const char* text, size_t size) {
        while (size > 0 && st_ == kOk) {
            size_t n = std::min(size, kTextBufferBytes - used_);
            std::memcpy(buf_ + used_, text, n);
            used_ += n;
            text += n;
            size -= n;
            if (used_ == kTextBufferBytes) {
                Flush();
            }
        }
        return st_;
    }
    Status Flush() {
        if (used_ > 0 && st_ == kOk) {
            st_ = FileWrite(slot_, buf_, static_cast<uint16_t>(used_));
        }
        // The buffer is emptied even after a failed write; st_ keeps the error, and Put then takes
        // no more text.
        used_ = 0;
        return st_;
    }

  private:
    FileSlot slot_;
    char buf_[kTextBufferBytes];
    size_t used_ = 0;
    Status st_ = kOk;
};

Status RowsWrite(TextOut& out, ImageRecord* image, const ImageRect& rect, const PictureRows& rows) {
    static const char kHex[] = "0123456789ABCDEF";
    Status st = kOk;
    for (int32_t y = rect.top; y <= rect.bottom && st == kOk; ++y) {
        const uint8_t* row = nullptr;
        st = PictureRowGet(image, rows, static_cast<uint16_t>(y), &row);
        for (uint16_t i = 0; i < rows.row_bytes && st == kOk; ++i) {
            uint8_t b = static_cast<uint8_t>(~row[i]);
            const char hex[2] = {kHex[b >> 4], kHex[b & 15]};
            st = out.Put(hex, 2);
        }
        // The pad is written as FF, not inverted, so it is white: a 3-byte row gets one pad byte,
        // matching the width of 4 stated in the header text.
        if (st == kOk && (rows.row_bytes & 1) != 0) {
            st = out.Put("FF", 2);
        }
        if (st == kOk) {
            st = out.Put("\r\n", 2);
        }
    }
    return st;
}

}  // namespace

Status RtfPictureWrite(FileSlot slot, ImageRecord* image, const ImageRect& rect, uint32_t) {
    if (image == nullptr || image->x_dpi == 0 || image->y_dpi == 0) {
        return image == nullptr ? kImageBandRange : kImagePictureTooLarge;
    }
    const uint32_t width = static_cast<uint32_t>(rect.right - rect.left + 1);
    const uint32_t height = static_cast<uint32_t>(rect.bottom - rect.top + 1);
    // A reversed rectangle skips this test because its unsigned width or height may have wrapped.
    // The division drops fractions, so at 300 dpi 13499 pixels pass as 44 inches and 13500 are
    // refused; sizes below 45 inches stay under 64800 twips.
    if (rect.right >= rect.left && rect.bottom >= rect.top &&
        (width / image->x_dpi > kRtfPictureMaxInches ||
         height / image->y_dpi > kRtfPictureMaxInches)) {
        return kImagePictureTooLarge;
    }
    PictureRows rows{};
    Status st = PictureRowsLock(image, rect, &rows);
    if (st != kOk) {
        return st;
    }
    TextOut out(slot);
    char size_text[160];
    // Five numbers of at most ten digits and 44 fixed characters need 94 bytes, so the text is not
    // cut and n is its true length.
    int n = std::snprintf(size_text, sizeof(size_text),
                          "\\picw%u\\pich%u\\wbmwidthbytes%u\\picwgoal%u\\pichgoal%u\r\n", width,
                          height, (rows.row_bytes + 1u) / 2 * 2, Twips(width, image->x_dpi),
                          Twips(height, image->y_dpi));
    st = out.Put(kPictureHead, sizeof(kPictureHead) - 1);
    if (st == kOk) {
        st = out.Put(size_text, static_cast<size_t>(n));
    }
    if (st == kOk) {
        st = RowsWrite(out, image, rect, rows);
    }
    if (st == kOk) {
        st = out.Put(kPictureTail, sizeof(kPictureTail) - 1);
    }
    if (st == kOk) {
        st = out.Flush();
    }
    Status unlocked = PictureRowsUnlock(image, rect);
    // A write error takes precedence over the unlock's code.
    return st != kOk ? st : unlocked;
}

}  // namespace qel
