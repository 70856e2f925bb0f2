// QelImageFileRead: reads one page of an image file into a page image, turned
// a quarter, half or three quarters when asked, and keeps fax pages and
// turned pages in the client's image store.
#include "api/client_record.h"
#include "api/export_guard.h"
#include "api/page_list.h"
#include "api/page_record.h"
#include "foundation/image.h"
#include "foundation/image_read.h"
#include "qel.h"

namespace qel {
namespace {

// The flags word packs two choices: the low six bits name the file type and bits 6 and 7 the turn.
// 65, for example, is type 1 with a clockwise turn (1 + 64), and a turn part of 0 reads the page
// upright.
constexpr uint16_t kTypeMask = 63;
constexpr uint16_t kTypeSinglePage = 4;
constexpr uint16_t kTurnMask = 192;
constexpr uint16_t kTurnClockwise = 64;
constexpr uint16_t kTurnHalf = 128;
constexpr uint16_t kTurnCounterClockwise = 192;

Status StorePut(ImageRecord* image) {
    return QelClientImageTmpFileSet(nullptr, reinterpret_cast<QelImage>(image), 1);
}

// The page is read into a temporary image first, because the rotation needs separate source and
// target images. Each step runs only while st is still kOk, so the first failure is the code that
// comes back.
Status ReadTurned(ImageRecord* target, const char* path, uint16_t page, uint16_t turn) {
    ImageRecord* source = nullptr;
    Status st = ImageCreate(0, 0, 0, 0, &source);
    if (st != kOk) {
        return st;
    }
    st = ImageFileReadPage(0, path, source, page);
    if (st == kOk) {
        st = StorePut(source);
    }
    if (st == kOk) {
        // A quarter turn exchanges the sides and, with them, the resolutions: 1700 x 2200 at 200 x
        // 100 dpi needs a target of 2200 x 1700 at 100 x 200 dpi. A half turn keeps both as they
        // are.
        bool swap = turn != kTurnHalf;
        st = ImageSizeSet(
            target, swap ? source->height : source->width, swap ? source->width : source->height,
            swap ? source->y_dpi : source->x_dpi, swap ? source->x_dpi : source->y_dpi);
    }
    if (st == kOk) {
        if (turn == kTurnClockwise) {
            st = ImageRotate90(source, target);
        } else if (turn == kTurnHalf) {
            st = ImageRotate180(source, target);
        } else if (turn == kTurnCounterClockwise) {
            st = ImageRotate270(source, target);
        }
    }
    // Reached after a failed step as well as after success, so the temporary image is given back
    // on both paths; st still holds the outcome.
    ImageDestroy(source);
    if (st == kOk) {
        st = StorePut(target);
    }
    return st;
}

// A page that gets a new image no longer holds a straightened one: its skew
// map is switched off.
void PageSkewMapOff(const ImageRecord* image) {
    ClientRecord* client = ClientCurrentGet();
    if (client == nullptr) {
        return;
    }
    uint16_t count = ClientPageCount(client);
    // Page numbers start at 1 here. The loop does not stop at a match, so if several pages share
    // the image, the map of each is switched off.
    for (uint16_t n = 1; n <= count; ++n) {
        PageRecord* p = ClientPageGet(client, n);
        if (p != nullptr && p->image == image) {
            p->skew_map_on = 0;
        }
    }
}

Status Read(ImageRecord* image, const char* path, uint16_t flags, int16_t page) {
    if (image == nullptr || ImageIsValid(image) == 0) {
        return QelErrBadImage;
    }
    PageSkewMapOff(image);
    // Page numbers of a file count from 0, so a single-page type accepts page 0 and nothing else.
    if (page < 0 || ((flags & kTypeMask) == kTypeSinglePage && page >= 1)) {
        return QelErrNoSuchPage;
    }
    uint16_t turn = flags & kTurnMask;
    Status st = kOk;
    if (turn == 0) {
        st = ImageFileReadPage(0, path, image, static_cast<uint16_t>(page));
        // An upright page goes to the store only when its backing is marked as doubled fax;
        // ReadTurned stores its result itself.
        if (st == kOk && (image->backing_flags & kBackingFaxDoubled) != 0) {
            st = StorePut(image);
        }
    } else {
        st = ReadTurned(image, path, static_cast<uint16_t>(page), turn);
    }
    // Two allocators report exhaustion with codes of their own; the caller sees one public code
    // for both.
    if (st == kMemOutOfMemory || st == kHeapPoolOutOfMemory) {
        return QelErrNoMemory;
    }
    if (st == kFileDiskFull) {
        return QelErrDiskFull;
    }
    return st;
}

}  // namespace
}  // namespace qel

extern "C" QEL_API QelStatus QelImageFileRead(QelImage image, const char* path, uint16_t flags,
                                              int16_t page) {
    return qel::ExportGuard<QelStatus>(QelErrNoMemory, [&] {
        return qel::Read(reinterpret_cast<qel::ImageRecord*>(image), path, flags, page);
    });
}
