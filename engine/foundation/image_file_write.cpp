/*
 * Saves an image to a new file, with a format code choosing between two paths. Codes that map to a
 * compression go to ImageFileWriteTiff, which takes the path itself, while the BMP, GIF and RTF
 * codes get a file created here and a writer that fills the open slot. Writing may load the pixels
 * of an image that held none, so the state seen at entry decides whether they are released at the
 * end.
 */
#include "foundation/image_file_write.h"

#include "foundation/bmp_writer.h"
#include "foundation/file_layer.h"
#include "foundation/gif_writer.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/rtf_picture.h"
#include "foundation/tiff_writer.h"

namespace qel {
namespace {

// The TIFF compression or container kind of a format code, or 0.
uint16_t TiffCompressionOf(uint16_t code) {
    switch (code) {
        case kWriteTiffNone:
            return kCompressNone;
        case kWriteTiffPackBits:
            return kCompressPackBits;
        case kWriteTiffG3:
            return kCompressG3;
        case kWriteTiffMh:
            return kCompressMh;
        case kWriteTiffG4:
            return kCompressG4;
        case kWritePcx:
            return kCompressWritePcx;
        case kWriteDcx:
            return kCompressWriteDcx;
        default:
            return 0;
    }
}

Status PictureWrite(const char* path, ImageRecord* image, uint16_t code) {
    FileSlot slot = 0;
    Status st = FileCreate(0, path, &slot);
    // Nothing was created, so whatever stands at the path is not deleted.
    if (st != kOk) {
        return st;
    }
    const ImageRect whole{0, 0, static_cast<int16_t>(image->width - 1),
                          static_cast<int16_t>(image->height - 1)};
    if (code == kWriteBmp) {
        st = BmpWrite(slot, image, whole, 1);
    } else if (code == kWriteGif) {
        st = GifWrite(slot, image, whole, 1);
    } else {
        st = RtfPictureWrite(slot, image, whole, 0);
    }
    // A failed close counts as a failed write, but the first error is the one reported. The delete
    // comes after the close.
    Status closed = FileClose(slot);
    if (st == kOk) {
        st = closed;
    }
    if (st != kOk) {
        FileDelete(0, path);
    }
    return st;
}

}  // namespace

Status ImageFileWrite(uint32_t, const char* path, ImageRecord* image, uint16_t code) {
    if (image == nullptr || path == nullptr) {
        return kImageBandRange;
    }
    const bool was_empty = (image->state_flags & kImageHoldsPixels) == 0;
    Status st = kOk;
    if (uint16_t compression = TiffCompressionOf(code); compression != 0) {
        st = ImageFileWriteTiff(0, path, image, compression);
    } else if (code == kWriteBmp || code == kWriteGif || code == kWriteRtfPicture) {
        st = PictureWrite(path, image, code);
    } else {
        return kOk;
    }
    // Runs after a failed write too; pixels held before the call stay loaded.
    if (was_empty && (image->state_flags & kImageHoldsPixels) != 0) {
        ImagePixelsRelease(image);
    }
    return st;
}

}  // namespace qel
