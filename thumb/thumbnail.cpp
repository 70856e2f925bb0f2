/*
 * Works in two directions: BuildFile loads an image's pages into an engine client, reduces them
 * one at a time and writes a record for each to the side file, while Load decodes one record into
 * a QImage. MakeBitmap leaves the page's size and resolution in the members that WriteRecord then
 * stores, so the two must run in that order for each page; SetDib reuses the width and height
 * members for a bitmap read back. Once an engine client is at hand, BuildFile leaves through one
 * closing step that empties it. Step and Position do nothing without a progress window.
 */
#include "thumbnail.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/base/suite_folders.h"
#include "thumb_reduce.h"

namespace thumb {
namespace {

constexpr uint16_t kTypeHint = 1;
// Loading takes the bar from 10 to 20 and the pages share the next 70. With 3 pages each gets 70 /
// 3 = 23, so the bar stands at 43, 66 and 89 before the final jump to 100.
constexpr int kProgressLoadBegin = 10;
constexpr int kProgressLoaded = 20;
constexpr int kProgressPagesShare = 70;
constexpr int kProgressDone = 100;

// The handler is a function-local static, built on first use and shared by all CThumbnail objects
// in the process.
ThumbMessageHandler& MessageHandler() {
    static ThumbMessageHandler handler;
    return handler;
}

// An installed handler takes the message instead of the box. Without a handler the text is dropped
// unless a QApplication exists, because a QMessageBox cannot be shown without one.
void ShowMessage(const QString& text) {
    if (MessageHandler()) {
        MessageHandler()(text);
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QMessageBox::information(nullptr, QString(), text);
    }
}

// write may take fewer bytes than offered, so the loop goes on from what was accepted. An
// interrupted call is repeated; a result of 0 counts as failure, since retrying it could loop
// forever.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The image's bands as the reduction reads them, checked against the size
// the engine gives for each band.
bool PageViewOf(QelImage image, int32_t width, int32_t height, PageView& view) {
    // 2560 pixels make rows of 320 bytes, so a band of rows 0 to 63 must hold at least 64 * 320 =
    // 20480 bytes. A band that holds less is refused, because the sampling reads rows straight
    // from its address.
    view.width = width;
    view.height = height;
    view.row_bytes = (width + 7) / 8;
    const uint16_t bands = QelImageBandTotalGet(image);
    for (uint16_t n = 0; n < bands; ++n) {
        QelImageBand band = QelImageBandNGet(image, n);
        PageBand b;
        b.top = QelImageBandTopGet(band);
        b.bottom = QelImageBandBottomGet(band);
        b.first = QelImageBandFirstByteGet(band);
        const int64_t need = (static_cast<int64_t>(b.bottom) - b.top + 1) * view.row_bytes;
        if (b.first == nullptr || b.bottom < b.top || need > QelImageBandTotalBytesGet(band)) {
            return false;
        }
        view.bands.push_back(b);
    }
    // An image without bands has no rows to sample and is refused as well.
    return !view.bands.empty();
}

}  // namespace

void ThumbMessageHandlerSet(ThumbMessageHandler handler) {
    MessageHandler() = std::move(handler);
}

void ClientPagesClear(QelClient client) {
    // An error code would pass as a page count above zero, so QelErrBadClient is ruled out by
    // name; the lock count below gets the same check.
    while (QelClientPageTotalGet(client) > 0 && QelClientPageTotalGet(client) != QelErrBadClient) {
        QelPage page = QelClientPageNGet(client, 0);
        // A page can carry more than one lock, so it is unlocked until the count reaches zero. A
        // refused unlock ends this loop and a refused delete ends the whole walk, which keeps
        // either from repeating forever.
        while (page != nullptr && QelPageLockCountGet(page) > 0 &&
               QelPageLockCountGet(page) != QelErrBadPage) {
            if (QelClientPageNUnlock(client, 0) != 0) {
                break;
            }
        }
        if (QelClientPageDelete(client, 0) != 0) {
            return;
        }
    }
}

CThumbnail::CThumbnail(QWidget* parent, bool show_progress) : parent_(parent) {
    // A progress window needs a running widget application.
    if (show_progress && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        progress_ = std::make_unique<CProgressDlg>(CProgressDlg::Layout::kThumbnail,
                                                   QStringLiteral("Create Thumbnail"));
    }
}

CThumbnail::~CThumbnail() {
    if (progress_) {
        progress_->DestroyWindow();
    }
}

uint16_t CThumbnail::Create(const std::string& image_path, const std::string& thumb_path,
                            QelClient client) {
    // The window is optional: if it cannot be created it is dropped and the thumbnails are made
    // without it.
    if (progress_ && !progress_->Create(parent_)) {
        progress_.reset();
    }
    return BuildFile(image_path, thumb_path, client);
}

void CThumbnail::Step(const QString& text) {
    if (progress_) {
        progress_->SetStepText(text);
    }
}

void CThumbnail::Position(int position) {
    if (progress_) {
        progress_->SetStagePos(position);
    }
}

// On success the engine is running and *client is set, and StopEngine must undo both. On failure
// *client is null and nothing is left for the caller to stop.
uint16_t CThumbnail::StartEngine(QelClient* client) {
    *client = nullptr;
    std::optional<std::string> program = platform::EngineProgramFolder();
    if (!program) {
        return kThumbNoPage;
    }
    // The program folder is read-only once installed: temporary files go to
    // the system's temporary folder.
    const std::string temp = platform::TempFolder();
    QelStatus st = QelInit(program->c_str(), temp.c_str());
    if (st != 0) {
        return st;
    }
    st = QelClientCreate(client);
    if (st != 0) {
        // The engine was started just above, so it is stopped here when no client can be had.
        QelTerm();
        *client = nullptr;
    }
    return st;
}

void CThumbnail::StopEngine(QelClient client) {
    QelClientDestroy(client);
    QelTerm();
}

// Tries the file as a document first, which loads its pages in one call. Otherwise it inserts page
// 0, 1, 2 and so on, reading the image of the same index into each until a step fails; that
// failure is how the end of the file is noticed.
uint16_t CThumbnail::LoadPages(QelClient client, const std::string& image_path, uint16_t* count) {
    *count = 0;
    if (QelClientFileOpen(client, image_path.c_str()) == 0) {
        *count = QelClientPageTotalGet(client);
        return kThumbOk;
    }
    uint16_t i = 0;
    for (;; ++i) {
        if (QelClientPageInsert(client, i) != 0) {
            break;
        }
        QelPage page = nullptr;
        if (QelClientPageNLock(client, i, &page) != 0) {
            break;
        }
        QelStatus st = QelImageFileRead(QelPageImageGet(page), image_path.c_str(), kTypeHint,
                                        static_cast<int16_t>(i));
        // The lock is given back before the status is looked at, so a page whose read failed can
        // still be deleted below.
        QelClientPageNUnlock(client, i);
        if (st != 0) {
            break;
        }
        // Page 32767 was read successfully, so i moves on to make the count 32768, and the test
        // after the loop finds no empty page to delete.
        if (i == INT16_MAX) {
            ++i;
            break;  // the page index of the reader is 16-bit signed
        }
    }
    // The page on which the loop ended holds nothing.
    if (i < QelClientPageTotalGet(client)) {
        QelClientPageDelete(client, i);
    }
    // Nothing could be read, whether the file is absent, unreadable or not an image.
    if (i == 0) {
        return kThumbNoPage;
    }
    *count = i;
    return kThumbOk;
}

// The page must be locked by the caller; the image lock taken here covers the reading of the band
// addresses and rows. d is the bar's position at the start of the page and s is the page's share
// of it.
std::optional<MonoBitmap> CThumbnail::MakeBitmap(QelPage page, int d, int s) {
    QelImage image = QelPageImageGet(page);
    if (QelImageLock(image) != 0) {
        return std::nullopt;
    }
    uint16_t w = 0;
    uint16_t h = 0;
    uint16_t rx = 0;
    uint16_t ry = 0;
    QelImageSizeGet(image, &w, &h, &rx, &ry);
    std::optional<MonoBitmap> bitmap;
    PageView view;
    if (w > 0 && h > 0 && rx > 0 && ry > 0 && PageViewOf(image, w, h, view)) {
        try {
            const ThumbSize size = ThumbSizeOf(w, h, rx, ry);
            std::function<void(int32_t)> progress;
            if (progress_) {
                // Halfway down a page of 3300 rows, with d = 20 and s = 23, the bar is set to 20 +
                // 1650 * 23 / 3300 = 31.
                progress = [this, d, s, h](int32_t y) {
                    Position(std::min(100, d + static_cast<int>(static_cast<int64_t>(y) * s / h)));
                };
            }
            std::vector<uint8_t> rows = PageRowsSample(view, size.height, progress);
            bitmap = RowsStretchInvert(rows, view.width, view.row_bytes, size.width);
            // Stored only once the bitmap exists; WriteRecord copies these values into the record.
            width_ = w;
            height_ = h;
            x_resolution_ = rx;
            y_resolution_ = ry;
        } catch (const std::bad_alloc&) {
            // A failed allocation in the reduction becomes an empty result, so the unlock below
            // still runs.
            bitmap.reset();
        }
    }
    QelImageUnlock(image);
    return bitmap;
}

bool CThumbnail::WriteRecord(int fd, const MonoBitmap& bitmap, uint16_t page) {
    ThumbInfo info{width_, height_, x_resolution_, y_resolution_};
    return WriteAll(fd, ThumbRecordEncode(page, info, bitmap));
}

uint16_t CThumbnail::BuildFile(const std::string& image_path, const std::string& thumb_path,
                               QelClient client) {
    bool own_engine = false;
    // A null client asks for an engine of our own. If that start fails the function returns
    // directly, as there is no client to clear.
    if (client == nullptr) {
        uint16_t st = StartEngine(&client);
        if (st != 0) {
            return st;
        }
        own_engine = true;
    }
    // Every way out leaves the client without pages and stops our own engine.
    auto finish = [&](uint16_t status) {
        // Pages go before the engine is stopped, because StopEngine destroys the client they
        // belong to.
        ClientPagesClear(client);
        if (own_engine) {
            StopEngine(client);
        }
        return status;
    };
    Position(kProgressLoadBegin);
    Step(QStringLiteral("Begin load Scrivix or Tiff format image..."));
    uint16_t count = 0;
    uint16_t st = LoadPages(client, image_path, &count);
    if (st != 0) {
        return finish(st);
    }
    Position(kProgressLoaded);
    Step(QStringLiteral("Load Scrivix format image success"));
    int s = 0;
    if (progress_ && count > 0) {
        s = kProgressPagesShare / count;
    }
    // Opened only after the pages have loaded, so an unreadable image leaves an existing side file
    // as it was. From here on the old content is gone, and a later failure leaves the records
    // written so far.
    int fd = ::open(thumb_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return finish(kThumbFileError);
    }
    int d = kProgressLoaded;
    for (uint16_t i = 0; i < count; ++i) {
        QelPage page = nullptr;
        // The page in work is always number 0: each one is deleted after its reduction and the
        // next moves up. The record still gets the original index i.
        if (QelClientPageNLock(client, 0, &page) != 0 || page == nullptr) {
            ::close(fd);
            return finish(kThumbReduceFailed);
        }
        Step(QStringLiteral("Begin create No.%1 Page's thumbnail").arg(i + 1));
        std::optional<MonoBitmap> bitmap = MakeBitmap(page, d, s);
        QelClientPageNUnlock(client, 0);
        QelClientPageDelete(client, 0);
        if (!bitmap) {
            ::close(fd);
            return finish(kThumbReduceFailed);
        }
        if (!WriteRecord(fd, *bitmap, i)) {
            ::close(fd);
            return finish(kThumbFileError);
        }
        d = std::min(kProgressDone, d + s);
        Position(d);
        Step(QStringLiteral("Create No.%1 Page's thumbnail success").arg(i + 1));
    }
    Position(kProgressDone);
    Step(QStringLiteral("Create image's thumbnail success"));
    // Some file systems report a failed write only at close, so its result decides the final
    // status.
    const bool closed = ::close(fd) == 0;
    return finish(closed ? kThumbOk : kThumbFileError);
}

// Puts the bitmap's own size into the members that Load hands out, and refuses an empty one.
bool CThumbnail::SetDib(const DecodedDib& dib) {
    bit_count_ = dib.bit_count;
    width_ = dib.width;
    height_ = dib.height;
    return width_ > 0 && height_ > 0;
}

// 1-bit data stays 1-bit, up to 8 bits becomes indexed with one byte per pixel, and anything
// deeper becomes 32-bit colour.
std::unique_ptr<QImage> CThumbnail::DibToBitmap(const DecodedDib& dib) {
    QImage::Format format = QImage::Format_RGB32;
    if (dib.bit_count == 1) {
        format = QImage::Format_Mono;
    } else if (dib.bit_count <= 8) {
        format = QImage::Format_Indexed8;
    }
    auto image = std::make_unique<QImage>(dib.width, dib.height, format);
    if (image->isNull()) {
        return nullptr;
    }
    if (dib.bit_count <= 8) {
        QList<QRgb> table;
        for (uint32_t c : dib.colours) {
            // The palette entries are given full opacity, which QRgb keeps in its top byte.
            table << (0xFF000000u | c);
        }
        image->setColorTable(table);
    }
    for (int32_t y = 0; y < dib.height; ++y) {
        // Source and QImage rows may be padded differently, so each row is addressed on its own
        // instead of copying the whole block.
        const uint8_t* src = dib.rows.data() + static_cast<size_t>(y) * dib.stride;
        uchar* dst = image->scanLine(y);
        switch (dib.bit_count) {
            case 1:
                std::copy(src, src + (dib.width + 7) / 8, dst);
                break;
            case 4:
                for (int32_t x = 0; x < dib.width; ++x) {
                    // The high half of a byte is the left pixel: 0x3A gives 3, then 10. An index
                    // beyond the palette falls back to entry 0.
                    const uint8_t v = (src[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
                    dst[x] = v < dib.colours.size() ? v : 0;
                }
                break;
            case 8:
                for (int32_t x = 0; x < dib.width; ++x) {
                    dst[x] = src[x] < dib.colours.size() ? src[x] : 0;
                }
                break;
            default: {
                auto* line = reinterpret_cast<QRgb*>(dst);
                const int step = dib.bit_count / 8;
                for (int32_t x = 0; x < dib.width; ++x) {
                    const uint8_t* p = src + static_cast<size_t>(x) * step;
                    // DIB pixels are stored blue, green, red.
                    line[x] = qRgb(p[2], p[1], p[0]);
                }
            }
        }
    }
    // A 1-bit index beyond a one-entry table would show undefined colours.
    if (dib.bit_count == 1 && dib.colours.size() < 2) {
        QList<QRgb> table = image->colorTable();
        while (table.size() < 2) {
            table << qRgb(255, 255, 255);
        }
        image->setColorTable(table);
    }
    return image;
}

std::unique_ptr<QImage> CThumbnail::Load(const std::string& thumb_path, int32_t* size,
                                         ThumbInfo* info, int32_t page) {
    ThumbRecordData record;
    {
        // The block closes the file before the decoding starts.
        FileSource file(thumb_path);
        if (!file.ok() || ThumbRecordRead(file, page, record) != ThumbReadStatus::kOk) {
            return nullptr;
        }
    }
    DecodedDib dib;
    const ThumbReadStatus st = DibDecode(record.dib, dib);
    // Only a negative size is reported to the user; the other failures just return null.
    if (st == ThumbReadStatus::kNegativeSize) {
        ShowMessage(QStringLiteral("DIB is too large"));
        return nullptr;
    }
    if (st != ThumbReadStatus::kOk || !SetDib(dib)) {
        return nullptr;
    }
    std::unique_ptr<QImage> image = DibToBitmap(dib);
    if (!image) {
        return nullptr;
    }
    // size must have room for two values. Both outputs are optional and are written only on
    // success.
    if (size != nullptr) {
        size[0] = width_;
        size[1] = height_;
    }
    if (info != nullptr) {
        *info = record.info;
    }
    return image;
}

}  // namespace thumb
