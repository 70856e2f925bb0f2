// CThumbnail: the worker behind thumb's two exports. Create loads every page
// of an image file or VQF document into an engine client (the caller's, or
// an engine of its own started for the call), reduces each page to a 1-bit
// thumbnail at 8 pixels per inch and writes one kind-0 record per page into
// the side file; Load reads one page's thumbnail back as a 1-bit QImage.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "progress_dlg.h"
#include "qel.h"
#include "thumb_file.h"

class QImage;

namespace thumb {

// Statuses of CreateThumbnail besides the engine's own.
inline constexpr uint16_t kThumbOk = 0;
inline constexpr uint16_t kThumbFileError = 0xF00F;     // side file not created or not written
inline constexpr uint16_t kThumbReduceFailed = 0xF012;  // a page could not be reduced
inline constexpr uint16_t kThumbNoPage = 0xF014;        // no page read, or no program folder

// Shows the one message of LoadThumbnail ("DIB is too large"); tests replace it.
using ThumbMessageHandler = std::function<void(const QString& text)>;
void ThumbMessageHandlerSet(ThumbMessageHandler handler);

class CThumbnail {
  public:
    CThumbnail(QWidget* parent, bool show_progress);
    ~CThumbnail();
    CThumbnail(const CThumbnail&) = delete;
    CThumbnail& operator=(const CThumbnail&) = delete;

    // Shows the progress window (when wanted), then BuildFile.
    uint16_t Create(const std::string& image_path, const std::string& thumb_path, QelClient client);
    // Loads pages, writes the side file; the client (passed or own) holds no
    // page when it returns.
    uint16_t BuildFile(const std::string& image_path, const std::string& thumb_path,
                       QelClient client);
    // The thumbnail of page (0-based) as a new 1-bit image, or null.
    std::unique_ptr<QImage> Load(const std::string& thumb_path, int32_t* size, ThumbInfo* info,
                                 int32_t page);

    CProgressDlg* progress() const { return progress_.get(); }
    // The source page's values after a thumbnail was made, the bitmap's size
    // after one was read.
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

  private:
    uint16_t StartEngine(QelClient* client);
    static void StopEngine(QelClient client);
    static uint16_t LoadPages(QelClient client, const std::string& image_path, uint16_t* count);
    std::optional<MonoBitmap> MakeBitmap(QelPage page, int d, int s);
    bool WriteRecord(int fd, const MonoBitmap& bitmap, uint16_t page);
    bool SetDib(const DecodedDib& dib);
    std::unique_ptr<QImage> DibToBitmap(const DecodedDib& dib);
    void Step(const QString& text);
    void Position(int position);

    uint16_t bit_count_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t x_resolution_ = 0;
    int32_t y_resolution_ = 0;
    QPointer<QWidget> parent_;
    std::unique_ptr<CProgressDlg> progress_;
};

// Deletes every page of the client (unlocking each first).
void ClientPagesClear(QelClient client);

}  // namespace thumb
