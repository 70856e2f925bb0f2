// The scanner source manager: the calls and records a TWAIN 1.x application
// makes of its data source manager, answered over SANE. libsane is loaded at
// run time; sources are SANE devices. The default source and the selection
// dialog are ours, and a source's own user interface is a small scan dialog.
//
// Sources hand over black-and-white pages only, as packed 1-bit DIBs in
// blocks of our global-memory stand-in. Everything runs on the main thread:
// a source announces a page (MSG_XFERREADY) or asks to be closed
// (MSG_CLOSEDSREQ) by posting an event that the application hands back
// through DG_CONTROL / DAT_EVENT / MSG_PROCESSEVENT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QEvent;

namespace platform {
class Prompter;
}

namespace platform::twain {

// --- Return codes, groups, argument types, messages, capabilities ---
constexpr uint16_t kRcSuccess = 0;
constexpr uint16_t kRcFailure = 1;
constexpr uint16_t kRcCancel = 3;
constexpr uint16_t kRcDsEvent = 4;
constexpr uint16_t kRcNotDsEvent = 5;
constexpr uint16_t kRcXferDone = 6;

constexpr uint32_t kDgControl = 0x0001;
constexpr uint32_t kDgImage = 0x0002;

constexpr uint16_t kDatCapability = 0x0001;
constexpr uint16_t kDatEvent = 0x0002;
constexpr uint16_t kDatIdentity = 0x0003;
constexpr uint16_t kDatParent = 0x0004;
constexpr uint16_t kDatPendingXfers = 0x0005;
constexpr uint16_t kDatUserInterface = 0x0009;
constexpr uint16_t kDatImageNativeXfer = 0x0104;

constexpr uint16_t kMsgNull = 0x0000;
constexpr uint16_t kMsgGet = 0x0001;
constexpr uint16_t kMsgGetDefault = 0x0003;
constexpr uint16_t kMsgSet = 0x0006;
constexpr uint16_t kMsgXferReady = 0x0101;
constexpr uint16_t kMsgCloseDsReq = 0x0102;
constexpr uint16_t kMsgOpenDsm = 0x0301;
constexpr uint16_t kMsgCloseDsm = 0x0302;
constexpr uint16_t kMsgOpenDs = 0x0401;
constexpr uint16_t kMsgCloseDs = 0x0402;
constexpr uint16_t kMsgUserSelect = 0x0403;
constexpr uint16_t kMsgDisableDs = 0x0501;
constexpr uint16_t kMsgEnableDs = 0x0502;
constexpr uint16_t kMsgProcessEvent = 0x0601;
constexpr uint16_t kMsgEndXfer = 0x0701;

constexpr uint16_t kCapFeederEnabled = 0x1002;
constexpr uint16_t kCapAutoFeed = 0x1007;
constexpr uint16_t kIcapPixelType = 0x0101;
constexpr uint16_t kIcapXferMech = 0x0103;
constexpr uint16_t kIcapXResolution = 0x1118;
constexpr uint16_t kIcapYResolution = 0x1119;

constexpr uint16_t kConOneValue = 5;
constexpr uint16_t kTyUint16 = 4;
constexpr uint16_t kTyBool = 6;
constexpr uint16_t kTyFix32 = 7;
constexpr uint16_t kSxNative = 0;
constexpr uint16_t kPtBw = 0;
constexpr uint16_t kPtGray = 1;

// The pending count of a feeder whose next page has started: more may follow.
constexpr uint16_t kPendingUnknown = 0xFFFF;

// --- Records (packed, as stored by the protocol) ---
#pragma pack(push, 2)
struct TwVersion {
    uint16_t major_num;
    uint16_t minor_num;
    uint16_t language;
    uint16_t country;
    char info[34];
};
struct TwIdentity {
    uint32_t id;
    TwVersion version;
    uint16_t protocol_major;
    uint16_t protocol_minor;
    uint32_t supported_groups;
    char manufacturer[34];
    char product_family[34];
    char product_name[34];
};
struct TwFix32 {
    int16_t whole;
    uint16_t frac;
};
struct TwOneValue {
    uint16_t item_type;
    uint32_t item;
};
#pragma pack(pop)
static_assert(sizeof(TwIdentity) == 156);
static_assert(sizeof(TwOneValue) == 6);

using TwHandle = void*;

struct TwCapability {
    uint16_t cap;
    uint16_t con_type;
    TwHandle container;
};
struct TwUserInterface {
    uint16_t show_ui;
    uint16_t modal_ui;
    void* parent;  // QWidget* or null
};
struct TwEvent {
    QEvent* event;
    uint16_t message;
};
struct TwPendingXfers {
    uint16_t count;
    uint32_t reserved;
};

TwFix32 ToFix32(float value);
double FromFix32(TwFix32 value);

// Copies text into a 34-byte field, cut to 33 characters and zero-filled.
void SetStr32(char (&field)[34], const std::string& text);

// --- Global memory: movable blocks handed between the manager and callers ---
TwHandle GlobalAllocZeroed(size_t size);  // null when it cannot be had
uint8_t* GlobalBytes(TwHandle handle);
size_t GlobalBytesSize(TwHandle handle);
void GlobalRelease(TwHandle handle);

// --- The library ---
using DsmEntryProc = uint16_t (*)(TwIdentity* origin, TwIdentity* dest, uint32_t dg, uint16_t dat,
                                  uint16_t msg, void* data);

// Where libsane is looked for: $SCRIVIX_SANE_LIBRARY when set (tests name a
// missing file there), else the library's soname.
std::string SourceManagerLibraryPath();

// Loads the source manager over the libsane at path: null when the file is
// missing, cannot be loaded or lacks one of SANE's entry points.
void* LoadSourceManager(const std::string& path);
// The entry point of a loaded manager (null for a null handle).
DsmEntryProc SourceManagerEntry(void* library);
void UnloadSourceManager(void* library);

// Dialogs of the manager (source selection) run through this prompter when
// one is set, so tests can answer them; otherwise they are shown modally.
void SetSourceManagerPrompter(Prompter* prompter);

// --- The option choice, over a device's option table ---
struct SaneOptionInfo {
    std::string name;
    int type = 0;        // SANE_Value_Type
    int constraint = 0;  // SANE_Constraint_Type
    bool settable = true;   // soft-selectable and active
    std::vector<std::string> strings;  // string-list constraint
    std::vector<double> words;         // word-list constraint (fixed as double)
    double min = 0, max = 0, quant = 0;  // range constraint
};

struct BlackAndWhitePlan {
    std::string mode;       // the mode value to set ("" leaves the mode)
    int depth = 0;          // the depth to set, 0 to leave it
    bool threshold = true;  // frames may come with more than one bit: we threshold
};

// A lineart mode where offered; else Gray at depth 1; else Gray (8 bits)
// thresholded by us. An absent or fixed mode option leaves the mode alone.
BlackAndWhitePlan ChooseBlackAndWhite(const std::vector<SaneOptionInfo>& options);
// The allowed value nearest to want (range with quantization, word list, or
// any value without a constraint); none for an option that cannot be set.
std::optional<double> NearestAllowed(const SaneOptionInfo& option, double want);
// The "source" value that names the document feeder (simplex preferred).
std::optional<std::string> FeederSourceValue(const std::vector<SaneOptionInfo>& options);
// The options that carry the resolution: {"resolution"} or the x and y pair.
std::vector<std::string> ResolutionOptions(const std::vector<SaneOptionInfo>& options);

// --- One frame's bytes into a black-and-white page ---
struct FrameFormat {
    int format = 0;  // SANE_Frame: 0 gray, 1 RGB
    bool last_frame = true;
    int bytes_per_line = 0;
    int pixels_per_line = 0;
    int lines = -1;  // -1: not known until the end
    int depth = 0;
};

class FrameAssembler {
  public:
    // False when the frame's format cannot be taken (three-pass colour,
    // rows shorter than their pixels, sizes out of bounds).
    bool Begin(const FrameFormat& format);
    // Adds bytes as read; false when the page grows past its limit.
    bool Append(const uint8_t* bytes, size_t size);
    int width() const { return format_.pixels_per_line; }
    int rows() const { return rows_; }
    // The packed rows, top first, (width + 7) / 8 bytes each, 1 black.
    const std::vector<uint8_t>& bits() const { return bits_; }
    // A packed 1-bit DIB (bottom-up, colour 0 white, 1 black) of the rows
    // received; empty when there are none.
    std::vector<uint8_t> Dib(double x_dpi, double y_dpi) const;

  private:
    void TakeRow(const uint8_t* row);
    FrameFormat format_;
    std::vector<uint8_t> partial_;
    std::vector<uint8_t> bits_;
    int rows_ = 0;
};

// The largest page a source hands over, in rows and in DIB bytes.
constexpr int kMaxFrameRows = 65535;
constexpr size_t kMaxDibBytes = size_t{256} << 20;

// --- Inspection for tests ---
// The scan dialog of the enabled source, or null.
QDialog* ActiveScanDialog();
// Whether the source's reads go through its select descriptor.
bool SourceUsesSelectFd();

}  // namespace platform::twain
