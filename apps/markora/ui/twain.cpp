/*
 * Drives a TWAIN scanner session and sends each transferred page to the main window as a
 * ScannedPageEvent. The session climbs through nested states: source manager open, source open,
 * source enabled. Each opening method first brings up the level below it, and each closing method
 * first takes down the level above it, so Acquire() and Close() only start the chain. While a
 * source is enabled, this object filters the application's events and passes them to the source,
 * whose replies trigger the transfer or the shutdown. Failures are collected in reports_.
 */
#include "twain.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstring>

namespace markora {

using namespace platform::twain;

CTwain::CTwain() = default;

CTwain::~CTwain() { Close(); }

// Fills the identity that Entry() passes with every call, so it belongs before the first opening.
// Resetting availability_ also makes IsAvailable() forget an earlier probe.
int CTwain::SetupIdentity() {
    TwIdentity& id = app_identity_;
    std::memset(&id, 0, sizeof id);
    id.id = 0;
    id.version.major_num = 1;
    id.version.minor_num = 0;
    id.version.language = 13;
    id.version.country = 86;
    SetStr32(id.version.info, "Scrivix Imaging");
    id.protocol_major = 1;
    id.protocol_minor = 5;
    id.supported_groups = kDgControl | kDgImage;
    SetStr32(id.manufacturer, "Quorvane");
    SetStr32(id.product_family, "Markora");
    SetStr32(id.product_name, "Scrivix Imaging");
    availability_ = 0;
    return 1;
}

void CTwain::ReportError(const char* text, uint16_t code, const char* caption) {
    qInfo("scanner: %s: %s (%u)", caption, text, static_cast<unsigned>(code));
    reports_.push_back({QString::fromLatin1(text), code, QString::fromLatin1(caption)});
}

// Without a loaded source manager this answers kRcFailure, so callers treat that case like any
// other failed call.
uint16_t CTwain::Entry(TwIdentity* dest, uint32_t dg, uint16_t dat, uint16_t msg, void* data) {
    if (entry_ == nullptr) return kRcFailure;
    return entry_(&app_identity_, dest, dg, dat, msg, data);
}

// availability_ is 0 before a probe, 1 after a successful one and -1 after a failed one. The probe
// really opens and closes the source manager; remembering -1 spares later calls another library
// load and another entry in reports_.
bool CTwain::IsAvailable() {
    if (entry_ != nullptr) return true;
    if (availability_ == 0) {
        if (OpenSourceManager()) {
            availability_ = 1;
            CloseSourceManager();
        } else {
            availability_ = -1;
        }
    }
    return availability_ == 1;
}

bool CTwain::OpenSourceManager() {
    if (source_manager_open_) return true;
    library_ = LoadSourceManager(SourceManagerLibraryPath());
    entry_ = SourceManagerEntry(library_);
    if (library_ == nullptr || entry_ == nullptr) {
        ReportError("Error in Open, LoadLibrary, or GetProcAddress.", 0, "TWOpenDSM");
        UnloadSourceManager(library_);
        library_ = nullptr;
        entry_ = nullptr;
        return false;
    }
    const uint16_t rc = Entry(nullptr, kDgControl, kDatParent, kMsgOpenDsm, ParentHandle());
    if (rc == kRcSuccess) {
        source_manager_open_ = 1;
        return true;
    }
    entry_ = nullptr;
    ReportError("OpenDSM failure", rc, "TWOpenDSM");
    return false;
}

// Returns true when the manager is closed afterwards, including when it was never open. If the
// source refuses to close, the manager is left open and the library stays loaded, because the
// source still depends on both.
bool CTwain::CloseSourceManager() {
    if (source_manager_open_ && CloseSource()) {
        const uint16_t rc = Entry(nullptr, kDgControl, kDatParent, kMsgCloseDsm, ParentHandle());
        if (rc == kRcSuccess) {
            source_manager_open_ = 0;
            UnloadSourceManager(library_);
            library_ = nullptr;
            source_identity_.id = 0;
        } else {
            ReportError("CloseDSM failure", rc, "TWCloseDSM");
        }
    }
    return !source_manager_open_;
}

bool CTwain::OpenSource() {
    if (!source_open_ && OpenSourceManager()) {
        const uint16_t rc = Entry(nullptr, kDgControl, kDatIdentity, kMsgOpenDs, &source_identity_);
        if (rc == kRcSuccess) {
            source_open_ = 1;
        } else {
            ReportError("OpenDS failure", rc, "TWOpenDS");
        }
    }
    return source_open_ != 0;
}

bool CTwain::CloseSource() {
    if (source_open_ && DisableSource()) {
        const uint16_t rc = Entry(nullptr, kDgControl, kDatIdentity, kMsgCloseDs, &source_identity_);
        if (rc == kRcSuccess) {
            source_open_ = 0;
            source_identity_.id = 0;
            std::memset(source_identity_.product_name, 0, 4);
        } else {
            ReportError("CloseDS failure", rc, "TWCloseDS");
        }
    }
    return !source_open_;
}

// Returns true at once when the source is already enabled. The event filter goes in only after the
// source accepts, and DisableSource() takes it out again.
bool CTwain::EnableSource(int show_user_interface) {
    if (!source_enabled_ && OpenSource()) {
        TwUserInterface ui{static_cast<uint16_t>(show_user_interface), 0, ParentHandle()};
        const uint16_t rc = Entry(&source_identity_, kDgControl, kDatUserInterface, kMsgEnableDs, &ui);
        if (rc == kRcSuccess) {
            source_enabled_ = 1;
            Filter(true);
        } else {
            ReportError("EnableDS failure", rc, "TWEnableDS");
        }
    }
    return source_enabled_ != 0;
}

bool CTwain::DisableSource() {
    if (source_enabled_) {
        TwUserInterface ui{0, 0, ParentHandle()};
        const uint16_t rc = Entry(&source_identity_, kDgControl, kDatUserInterface, kMsgDisableDs, &ui);
        if (rc == kRcSuccess) {
            source_enabled_ = 0;
            Filter(false);
        } else {
            ReportError("DisableDS failure", rc, "TWDisableDS");
        }
    }
    return !source_enabled_;
}

// Expects an open source manager; any open source is closed first, and a refusal ends the
// selection. The default source is fetched beforehand so that the dialog can start from it. The
// choice goes into a local copy, so cancelling does not overwrite source_identity_.
uint16_t CTwain::SelectDataSource() {
    if (!CloseSource()) return kRcFailure;
    TwIdentity chosen{};
    Entry(nullptr, kDgControl, kDatIdentity, kMsgGetDefault, &chosen);
    const uint16_t rc = Entry(nullptr, kDgControl, kDatIdentity, kMsgUserSelect, &chosen);
    if (rc == kRcSuccess) {
        source_identity_ = chosen;
    } else if (rc != kRcCancel) {
        ReportError("SelectDS failure", rc, "TWSelectDS");
    }
    return rc;
}

bool CTwain::SelectSource() {
    if (!OpenSourceManager()) return false;
    const uint16_t rc = SelectDataSource();
    CloseSourceManager();
    // Cancelling the dialog counts as success; only a real failure gives false.
    return rc == kRcSuccess || rc == kRcCancel;
}

// Sends one value in a global memory block, which stays owned here and is released whatever the
// source answers. no_memory tells a failed allocation apart from a kRcFailure returned by the
// source.
uint16_t CTwain::SetOneValue(uint16_t capability, TwOneValue value, bool* no_memory) {
    *no_memory = false;
    TwHandle block = GlobalAllocZeroed(sizeof(TwOneValue));
    if (block == nullptr) {
        *no_memory = true;
        return kRcFailure;
    }
    std::memcpy(GlobalBytes(block), &value, sizeof value);
    TwCapability cap{capability, kConOneValue, block};
    const uint16_t rc = Entry(&source_identity_, kDgControl, kDatCapability, kMsgSet, &cap);
    GlobalRelease(block);
    return rc;
}

bool CTwain::SetCapability(uint16_t capability, TwOneValue value) {
    bool no_memory = false;
    return SetOneValue(capability, value, &no_memory) == kRcSuccess;
}

bool CTwain::SetTransferMechanism() {
    bool no_memory = false;
    const uint16_t rc = SetOneValue(kIcapXferMech, {kTyUint16, kSxNative}, &no_memory);
    if (no_memory) ReportError("Memory Allocation Failed", 1, "TWXferMech");
    else if (rc != kRcSuccess) ReportError("Set Xfer Mechanism failure", rc, "TWXferMech");
    return rc == kRcSuccess && !no_memory;
}

bool CTwain::SetBlackAndWhite() {
    bool no_memory = false;
    const uint16_t rc = SetOneValue(kIcapPixelType, {kTyUint16, kPtBw}, &no_memory);
    if (no_memory) ReportError("Memory Allocation Failed", 1, "TWSetBWPixeltype");
    else if (rc != kRcSuccess) ReportError("Set pixel type failure", rc, "TWSetBWPixeltype");
    return rc == kRcSuccess && !no_memory;
}

bool CTwain::SetResolution(float dots_per_inch) {
    const TwFix32 f = ToFix32(dots_per_inch);
    uint32_t item = 0;
    // The capability item is a plain 32-bit field, so the fixed-point value is copied in bit for
    // bit; a numeric conversion would change its layout.
    std::memcpy(&item, &f, sizeof f);
    SetCapability(kIcapXResolution, {kTyFix32, item});
    return SetCapability(kIcapYResolution, {kTyFix32, item});
}

// Reads the capability, sets it if it is not already 1, then reads it again, since a source may
// accept the setting without applying it. On a get the source allocates the container and the
// caller must release it, which the lambda does after checking that it is large enough to copy.
bool CTwain::EnableBoolCapability(uint16_t capability) {
    auto get = [&](TwOneValue* out) {
        TwCapability cap{capability, kConOneValue, nullptr};
        if (Entry(&source_identity_, kDgControl, kDatCapability, kMsgGet, &cap) != kRcSuccess) return false;
        const bool ok = GlobalBytesSize(cap.container) >= sizeof(TwOneValue);
        if (ok) std::memcpy(out, GlobalBytes(cap.container), sizeof *out);
        GlobalRelease(cap.container);
        return ok;
    };
    TwOneValue one{};
    if (!get(&one)) return false;
    if (one.item == 1) return true;
    if (!SetCapability(capability, {kTyBool, 1})) return false;
    if (!get(&one)) return false;
    if (one.item != 1) {
        ReportError("Verify feeder failure", 1, "TWAutoFeed");
        return false;
    }
    return true;
}

// Automatic feeding is only tried once the feeder itself is confirmed on.
bool CTwain::EnableFeeder() { return EnableBoolCapability(kCapFeederEnabled) && EnableBoolCapability(kCapAutoFeed); }

bool CTwain::Acquire(int show_user_interface, int black_and_white) {
    if (!source_open_) {
        // The source manager then opens its default source.
        source_identity_.id = 0;
        std::memset(source_identity_.product_name, 0, sizeof source_identity_.product_name);
        app_identity_.id = 0;
    }
    show_user_interface_ = show_user_interface;
    black_and_white_ = black_and_white;
    transfer_state_ = 0;
    bool ok = OpenSource() && SetTransferMechanism();
    if (ok) {
        // Feeder, pixel type and resolution are requests: their results are ignored, so a flatbed
        // without a feeder can still scan. They come before EnableSource() because TWAIN
        // negotiates capabilities while the source is open but not yet enabled.
        EnableFeeder();
        if (black_and_white) SetBlackAndWhite();
        SetResolution(300.0f);
        ok = EnableSource(show_user_interface);
        // A nonzero state lets ProcessMessage() start a transfer; Close() sets it back to 0, also
        // when enabling failed.
        transfer_state_ = 3;
    }
    if (ok) return true;
    ReportError("Acquire failure", 0, "ZDTWAcquire");
    Close();
    return false;
}

// The source sees the event first and may write a notice into event.message. The result is true
// only when the source claimed the event as its own, and eventFilter() then withholds it from the
// rest of the application.
bool CTwain::ProcessMessage(QEvent* message) {
    if (!source_open_) return false;
    TwEvent event{message, kMsgNull};
    const uint16_t rc = Entry(&source_identity_, kDgControl, kDatEvent, kMsgProcessEvent, &event);
    if (event.message == kMsgXferReady) {
        if (transfer_state_ != 0) TransferImages();
    } else if (event.message == kMsgCloseDsReq) {
        Close();
    }
    return rc == kRcDsEvent;
}

// Fetches pages until none is pending. With three pages queued, the count after each kMsgEndXfer
// is 2, 1, then 0, so the third pass closes the session and is the last.
void CTwain::TransferImages() {
    TwPendingXfers pending{0, 0};
    do {
        TwHandle handle = nullptr;
        const uint16_t rc = Entry(&source_identity_, kDgImage, kDatImageNativeXfer, kMsgGet, &handle);
        // A failed call must not leave an old count behind: that would loop.
        pending.count = 0;
        Entry(&source_identity_, kDgControl, kDatPendingXfers, kMsgEndXfer, &pending);
        // Closing comes before the last page is delivered, so the main window handles that page
        // with the shutdown already attempted.
        if (pending.count == 0) Close();
        const bool good = rc == kRcXferDone && reinterpret_cast<uintptr_t>(handle) >= 32;
        if (!good) {
            GlobalRelease(handle);
            handle = nullptr;
        }
        // A failed or cancelled transfer is still announced, with a null handle. sendEvent()
        // returns only after the event is handled, which is why it can live on the stack.
        ScannedPageEvent event(handle);
        if (main_window_) QCoreApplication::sendEvent(main_window_, &event);
    } while (pending.count != 0);
}

void CTwain::Close() {
    CloseSourceManager();
    transfer_state_ = 0;
}

// filtering_ keeps installing and removing paired; without an application object nothing happens
// and the flag stays as it was.
void CTwain::Filter(bool on) {
    if (on == filtering_ || QCoreApplication::instance() == nullptr) return;
    if (on) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    filtering_ = on;
}

bool CTwain::eventFilter(QObject*, QEvent* event) {
    // While a source is enabled every event passes here first.
    return IsAvailable() && ProcessMessage(event);
}

}  // namespace markora
