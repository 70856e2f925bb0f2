// CTwain: Markora's whole connection to the scanner source manager. It loads
// the manager once a run to see whether scanning is possible, lets the user
// choose a source, opens and enables one with fixed settings (native
// transfer, feeder on, black and white when asked, 300 dpi), watches the
// program's events while the source is enabled, and hands each scanned page
// to the main window as a synchronous WM_USER event; everything is closed
// after the last page, when the source asks for it, or at exit.
#pragma once

#include "platform/qt/sane_source.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace markora {

// WM_USER: a scanned page for the main window. The receiver takes the block
// (Take); a block nobody took is freed with the event.
class ScannedPageEvent : public QEvent {
  public:
    static constexpr auto kType = static_cast<QEvent::Type>(0x0400);
    explicit ScannedPageEvent(platform::twain::TwHandle handle) : QEvent(kType), handle_(handle) {}
    ~ScannedPageEvent() override { platform::twain::GlobalRelease(handle_); }
    ScannedPageEvent(const ScannedPageEvent&) = delete;
    ScannedPageEvent& operator=(const ScannedPageEvent&) = delete;
    platform::twain::TwHandle Take() {
        platform::twain::TwHandle h = handle_;
        handle_ = nullptr;
        return h;
    }

  private:
    platform::twain::TwHandle handle_;
};

class CTwain : public QObject {
  public:
    CTwain();
    ~CTwain() override;
    CTwain(const CTwain&) = delete;
    CTwain& operator=(const CTwain&) = delete;

    int SetupIdentity();
    bool IsAvailable();
    bool Acquire(int show_user_interface, int black_and_white);
    bool SelectSource();
    bool ProcessMessage(QEvent* message);
    void Close();

    bool OpenSourceManager();
    bool CloseSourceManager();
    bool OpenSource();
    bool CloseSource();
    bool EnableSource(int show_user_interface);
    bool DisableSource();
    uint16_t SelectDataSource();
    bool SetTransferMechanism();
    bool SetBlackAndWhite();
    bool EnableFeeder();
    bool SetResolution(float dots_per_inch);
    bool SetCapability(uint16_t capability, platform::twain::TwOneValue value);
    bool EnableBoolCapability(uint16_t capability);
    void TransferImages();

    void SetMainWindow(QWidget* window) { main_window_ = window; }

    // What the error-report hook was given (it shows nothing; it logs).
    struct Report {
        QString text;
        uint16_t code;
        QString caption;
    };
    const std::vector<Report>& reports() const { return reports_; }
    bool source_open() const { return source_open_ != 0; }
    bool source_manager_open() const { return source_manager_open_ != 0; }
    bool source_enabled() const { return source_enabled_ != 0; }
    const platform::twain::TwIdentity& source_identity() const { return source_identity_; }
    const platform::twain::TwIdentity& app_identity() const { return app_identity_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    uint16_t SetOneValue(uint16_t capability, platform::twain::TwOneValue value, bool* no_memory);
    uint16_t Entry(platform::twain::TwIdentity* dest, uint32_t dg, uint16_t dat, uint16_t msg, void* data);
    void ReportError(const char* text, uint16_t code, const char* caption);
    void* ParentHandle() const { return main_window_.data(); }
    void Filter(bool on);

    int show_user_interface_ = 0;
    int black_and_white_ = 0;
    int source_open_ = 0;
    int source_manager_open_ = 0;
    int source_enabled_ = 0;
    int availability_ = 0;  // 0 not yet tested, 1 present, -1 absent
    void* library_ = nullptr;
    uint16_t transfer_state_ = 0;
    platform::twain::TwIdentity app_identity_{};
    platform::twain::TwIdentity source_identity_{};
    platform::twain::DsmEntryProc entry_ = nullptr;

    QPointer<QWidget> main_window_;
    bool filtering_ = false;
    std::vector<Report> reports_;
};

}  // namespace markora
