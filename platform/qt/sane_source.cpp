/*
 * Plays the part of a TWAIN source manager and source on top of a SANE library loaded at run time.
 * DsmEntry receives the application's triplets and Dispatch carries them out on one shared
 * Manager, which holds at most one open Source. The order is open manager, open source, set
 * capabilities, enable, transfer, end transfer, disable, close. A page is read in small steps from
 * the event loop into a FrameAssembler, announced by a posted event and handed over as a black and
 * white DIB. The state is shared without locks, so everything belongs on the GUI thread.
 */
#include "sane_source.h"

#include "prompter.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::twain {

// Splits a number into a signed whole part and 65536ths after rounding: 1.5 becomes 98304, that is
// whole 1 and frac 32768.
TwFix32 ToFix32(float value) {
    const auto packed = static_cast<int32_t>(value * 65536.0f + 0.5f);
    TwFix32 f;
    f.whole = static_cast<int16_t>(packed >> 16);
    f.frac = static_cast<uint16_t>(packed & 0xFFFF);
    return f;
}

// The fraction always counts upwards from the whole part, so whole -2 with frac 32768 is -1.5.
double FromFix32(TwFix32 value) { return value.whole + value.frac / 65536.0; }

// Keeps at most 33 characters, so the field always ends in a zero byte; clearing it first leaves
// no old text behind the new.
void SetStr32(char (&field)[34], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// --- Global memory ---
namespace {
// The size, then the bytes, aligned for anything.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
// The size is stored in the header with memcpy, so the header has to be large enough for it on
// every platform.
static_assert(kHeaderBytes >= sizeof(size_t));
}  // namespace

// The handle points at the header, not at the data; use GlobalBytes to reach the bytes. Above 2
// GiB or when memory runs out the answer is null. A size of 0 still gets a valid block, and
// GlobalBytesSize reports 0 for it.
TwHandle GlobalAllocZeroed(size_t size) {
    if (size > (size_t{1} << 31)) return nullptr;
    void* p = std::calloc(1, kHeaderBytes + std::max<size_t>(size, 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, &size, sizeof size);
    return p;
}

uint8_t* GlobalBytes(TwHandle handle) { return handle ? static_cast<uint8_t*>(handle) + kHeaderBytes : nullptr; }

size_t GlobalBytesSize(TwHandle handle) {
    size_t size = 0;
    if (handle) std::memcpy(&size, handle, sizeof size);
    return size;
}

// Takes the handle itself, not the pointer from GlobalBytes, which lies inside the block. Null is
// allowed.
void GlobalRelease(TwHandle handle) { std::free(handle); }

// --- The option choice ---
namespace {

std::string Lower(std::string s) {
    // Taken as unsigned char because tolower is undefined for negative values, which a plain char
    // above 0x7F can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Answers a pointer into the vector, valid only while that vector lives unchanged, or null when
// the name is absent.
const SaneOptionInfo* Find(const std::vector<SaneOptionInfo>& options, const std::string& name) {
    for (const SaneOptionInfo& o : options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// Backends name their modes freely, so the usual spellings are compared whole and without regard
// to case. Part of a name is not enough: "Lineart Color" would not match.
bool IsLineartMode(const std::string& value) {
    const std::string v = Lower(value);
    return v == "lineart" || v == "binary" || v == "black & white" || v == "black and white" || v == "b&w" ||
           v == "bw" || v == "line art";
}

bool IsGrayMode(const std::string& value) {
    const std::string v = Lower(value);
    return v == "gray" || v == "grey" || v == "grayscale" || v == "greyscale" || v == "gray scale" ||
           v == "true gray";
}

bool AllowsWord(const SaneOptionInfo& o, double value) {
    if (!o.settable) return false;
    switch (o.constraint) {
        case SANE_CONSTRAINT_WORD_LIST:
            // Fixed-point words arrive as doubles after a conversion, hence the small tolerance.
            return std::any_of(o.words.begin(), o.words.end(), [&](double w) { return std::fabs(w - value) < 1e-9; });
        case SANE_CONSTRAINT_RANGE:
            return value >= o.min && value <= o.max;
        default: return true;
    }
}

}  // namespace

// Prefers a mode that is already two-coloured, then a gray one that TakeRow can threshold. The
// depth is chosen only when no lineart mode exists: 1 bit if offered, otherwise 8. Whatever is not
// found keeps the plan's initial value, which tells SetCapability to leave that option alone.
BlackAndWhitePlan ChooseBlackAndWhite(const std::vector<SaneOptionInfo>& options) {
    BlackAndWhitePlan plan;
    const SaneOptionInfo* mode = Find(options, SANE_NAME_SCAN_MODE);
    if (mode != nullptr && mode->settable && mode->type == SANE_TYPE_STRING) {
        for (const std::string& v : mode->strings) {
            if (IsLineartMode(v)) {
                plan.mode = v;
                return plan;  // a lineart frame of more bits is still thresholded
            }
        }
        for (const std::string& v : mode->strings) {
            if (IsGrayMode(v)) {
                plan.mode = v;
                break;
            }
        }
    }
    const SaneOptionInfo* depth = Find(options, SANE_NAME_BIT_DEPTH);
    if (depth != nullptr && (depth->type == SANE_TYPE_INT || depth->type == SANE_TYPE_FIXED)) {
        if (AllowsWord(*depth, 1)) {
            plan.depth = 1;
        } else if (AllowsWord(*depth, 8)) {
            plan.depth = 8;
        }
    }
    return plan;
}

// Finds the value the device can take that lies closest to the one wanted, so that setting it
// should not be refused. Nothing is answered for options that cannot be set, are not numbers or
// have an empty choice.
std::optional<double> NearestAllowed(const SaneOptionInfo& option, double want) {
    if (!option.settable || (option.type != SANE_TYPE_INT && option.type != SANE_TYPE_FIXED)) {
        return std::nullopt;
    }
    double v = want;
    if (option.constraint == SANE_CONSTRAINT_RANGE) {
        if (option.max < option.min) return std::nullopt;
        v = std::clamp(v, option.min, option.max);
        if (option.quant > 0) {
            // Snaps to the steps counted from min, not from 0: min 75, step 25 and want 310 give
            // 75 + 9 * 25 = 300. Rounding can pass a max that is not on a step: min 50, max 620,
            // step 100 and want 620 give 650, which the loop below brings back to 550.
            v = option.min + std::round((v - option.min) / option.quant) * option.quant;
            while (v > option.max) v -= option.quant;
        }
    } else if (option.constraint == SANE_CONSTRAINT_WORD_LIST) {
        if (option.words.empty()) return std::nullopt;
        // With the choices 200 and 400 and want 300 both are equally far, and 400 is taken.
        double best = option.words.front();
        for (double w : option.words) {
            // Ties go to the higher resolution.
            if (std::fabs(w - want) < std::fabs(best - want) ||
                (std::fabs(w - want) == std::fabs(best - want) && w > best)) {
                best = w;
            }
        }
        v = best;
    }
    if (option.type == SANE_TYPE_INT) v = std::round(v);
    return v;
}

// Looks for a document feeder among the source names. A one-sided feeder is returned at once; a
// duplex or back-side one is remembered and used only when there is nothing better. "Flatbed",
// "ADF Duplex", "ADF Front" gives "ADF Front".
std::optional<std::string> FeederSourceValue(const std::vector<SaneOptionInfo>& options) {
    const SaneOptionInfo* source = Find(options, SANE_NAME_SCAN_SOURCE);
    if (source == nullptr || !source->settable || source->type != SANE_TYPE_STRING) return std::nullopt;
    std::optional<std::string> any;
    for (const std::string& v : source->strings) {
        const std::string l = Lower(v);
        const bool feeder = l.find("adf") != std::string::npos || l.find("feeder") != std::string::npos ||
                            l.find("automatic document") != std::string::npos;
        if (!feeder) continue;
        if (l.find("duplex") == std::string::npos && l.find("back") == std::string::npos) return v;
        if (!any) any = v;
    }
    return any;
}

// Names the options that carry the resolution: the common one, or X and Y, or X alone. Callers use
// front() for X and back() for Y, which are the same entry when only one is returned, so an empty
// list must be checked first.
std::vector<std::string> ResolutionOptions(const std::vector<SaneOptionInfo>& options) {
    const SaneOptionInfo* r = Find(options, SANE_NAME_SCAN_RESOLUTION);
    if (r != nullptr && r->settable) return {SANE_NAME_SCAN_RESOLUTION};
    const SaneOptionInfo* x = Find(options, SANE_NAME_SCAN_X_RESOLUTION);
    const SaneOptionInfo* y = Find(options, SANE_NAME_SCAN_Y_RESOLUTION);
    if (x != nullptr && x->settable && y != nullptr && y->settable) {
        return {SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_Y_RESOLUTION};
    }
    if (x != nullptr && x->settable) return {SANE_NAME_SCAN_X_RESOLUTION};
    return {};
}

// --- Frames ---

bool FrameAssembler::Begin(const FrameFormat& format) {
    // Resets everything from the previous page first, so one assembler serves a whole batch.
    format_ = format;
    partial_.clear();
    bits_.clear();
    rows_ = 0;
    int channels = 0;
    if (format.format == SANE_FRAME_GRAY) {
        channels = 1;
    } else if (format.format == SANE_FRAME_RGB) {
        channels = 3;
    } else {
        return false;  // one colour of a three-pass scan
    }
    if (!format.last_frame) return false;
    // Only these depths are understood by TakeRow, and 1 bit only with a single channel.
    if (format.depth != 1 && format.depth != 8 && format.depth != 16) return false;
    if (format.depth == 1 && channels != 1) return false;
    if (format.pixels_per_line <= 0 || format.pixels_per_line > 65535 || format.bytes_per_line <= 0) return false;
    // The fewest bytes that hold a row, rounded up: 100 RGB pixels of 8 bits need 300. The device
    // may pad its rows beyond that, but a shorter row would make TakeRow read past the end.
    const int64_t need = (static_cast<int64_t>(format.pixels_per_line) * format.depth * channels + 7) / 8;
    if (format.bytes_per_line < need || format.bytes_per_line > (1 << 24)) return false;
    // Zero or a negative count passes: SANE reports -1 lines when the length is not known in
    // advance. Append limits the rows in that case.
    if (format.lines > kMaxFrameRows) return false;
    if (format.lines > 0) {
        bits_.reserve(static_cast<size_t>((format.pixels_per_line + 7) / 8) * static_cast<size_t>(format.lines));
    }
    return true;
}

// Turns one full input row into packed bits, leftmost pixel in the highest bit, a set bit meaning
// black. The row must hold bytes_per_line bytes, which Begin has checked to be enough.
void FrameAssembler::TakeRow(const uint8_t* row) {
    const int w = format_.pixels_per_line;
    const size_t out_bytes = static_cast<size_t>((w + 7) / 8);
    const size_t at = bits_.size();
    bits_.resize(at + out_bytes, 0);
    uint8_t* out = bits_.data() + at;
    if (format_.depth == 1) {
        std::memcpy(out, row, out_bytes);
        // Clears the unused bits behind the last pixel: with a width of 10 the mask is 0xFF00 >>
        // 2, whose low byte 0xC0 keeps two pixels.
        if (w % 8 != 0) out[out_bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
    } else {
        const int channels = format_.format == SANE_FRAME_RGB ? 3 : 1;
        const int step = format_.depth / 8;
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) {
                const uint8_t* sample = row + (static_cast<size_t>(x) * channels + c) * step;
                // 16-bit samples are in the host's order: their high byte decides.
                int value = sample[0];
                if (step == 2) {
                    uint16_t s16;
                    std::memcpy(&s16, sample, 2);
                    value = s16 >> 8;
                }
                // Luminance weights in thousandths, adding up to 1000, so gray and colour share
                // one threshold. Full red gives 76245 and turns black; full green gives 149685 and
                // stays white.
                static constexpr int kWeights[3] = {299, 587, 114};
                sum += channels == 3 ? value * kWeights[c] : value * 1000;
            }
            // Pixel 10 lands in byte 1 as 0x20. The bytes were zeroed by resize, so white pixels
            // need no work.
            if (sum < 128 * 1000) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    ++rows_;
}

// Accepts data cut at any point, since reads do not end on row boundaries. Whole rows are taken
// straight from the input; a remainder waits in partial_, which stays shorter than one row between
// calls. With rows of 100 bytes, two reads of 250 give two rows and then three. An unfinished row
// at the end of the page is never counted.
bool FrameAssembler::Append(const uint8_t* bytes, size_t size) {
    const auto line = static_cast<size_t>(format_.bytes_per_line);
    while (size > 0) {
        // Checked only while bytes remain, so a page of exactly the maximum length is accepted.
        if (rows_ >= kMaxFrameRows) return false;
        if (partial_.empty() && size >= line) {
            TakeRow(bytes);
            bytes += line;
            size -= line;
            continue;
        }
        const size_t take = std::min(size, line - partial_.size());
        partial_.insert(partial_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (partial_.size() == line) {
            TakeRow(partial_.data());
            partial_.clear();
        }
    }
    return true;
}

// Builds a packed 1-bit DIB: 40 bytes of header, two palette entries of 4 bytes, then the rows. An
// empty vector means there is no page or it would be too large.
std::vector<uint8_t> FrameAssembler::Dib(double x_dpi, double y_dpi) const {
    const int w = format_.pixels_per_line;
    const int h = rows_;
    if (w <= 0 || h <= 0) return {};
    // DIB rows are padded to 4 bytes while the collected rows are not: a width of 10 takes 2 bytes
    // in bits_ and 4 here. The padding stays zero.
    const size_t stride = static_cast<size_t>((w + 31) / 32) * 4;
    const size_t in_bytes = static_cast<size_t>((w + 7) / 8);
    const size_t header = 40 + 8;
    const size_t total = header + stride * static_cast<size_t>(h);
    if (total > kMaxDibBytes) return {};
    std::vector<uint8_t> dib(total, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        // Written byte by byte, as the format is little-endian whatever the host is.
        for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        dib[at] = static_cast<uint8_t>(v);
        dib[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto ppm = [](double dpi) {
        // The header wants pixels per metre: 300 dpi becomes 11811. An unknown or absurd
        // resolution is written as 0.
        return static_cast<uint32_t>(dpi > 0 && dpi < 100000 ? std::lround(dpi * 10000.0 / 254.0) : 0);
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(w));
    // A positive height means the rows are stored from the bottom up, which the copy loop below
    // follows.
    put32(8, static_cast<uint32_t>(h));
    put16(12, 1);
    put16(14, 1);
    put32(16, 0);
    put32(20, static_cast<uint32_t>(stride * static_cast<size_t>(h)));
    put32(24, ppm(x_dpi));
    put32(28, ppm(y_dpi));
    put32(32, 2);
    put32(36, 2);
    // Colour 0 white, colour 1 black: a set bit is black, as scanned.
    dib[40] = dib[41] = dib[42] = 0xFF;
    for (int y = 0; y < h; ++y) {
        // Row 0 of the scan goes to the last place in the image, and the last row directly behind
        // the palette.
        std::memcpy(&dib[header + stride * static_cast<size_t>(h - 1 - y)], &bits_[in_bytes * static_cast<size_t>(y)],
                    in_bytes);
    }
    return dib;
}

// --- The manager ---
namespace {

// The SANE functions, looked up by name in LoadSourceManager. Taking the types from the header
// keeps the signatures right without linking against the library.
struct SaneApi {
    void* dl = nullptr;
    decltype(&sane_init) init = nullptr;
    decltype(&sane_exit) exit = nullptr;
    decltype(&sane_get_devices) get_devices = nullptr;
    decltype(&sane_open) open = nullptr;
    decltype(&sane_close) close = nullptr;
    decltype(&sane_get_option_descriptor) get_option_descriptor = nullptr;
    decltype(&sane_control_option) control_option = nullptr;
    decltype(&sane_get_parameters) get_parameters = nullptr;
    decltype(&sane_start) start = nullptr;
    decltype(&sane_read) read = nullptr;
    decltype(&sane_cancel) cancel = nullptr;
    decltype(&sane_set_io_mode) set_io_mode = nullptr;
    decltype(&sane_get_select_fd) get_select_fd = nullptr;
};

QEvent::Type SourceEventType() {
    // Registered once per process, so that posting and recognising use the same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Carries a TWAIN message through Qt's event queue. The session number was current when it was
// posted, which lets Dispatch ignore events that outlive their session.
class SourceEvent : public QEvent {
  public:
    SourceEvent(uint16_t message, uint64_t session) : QEvent(SourceEventType()), message_(message), session_(session) {}
    uint16_t message() const { return message_; }
    uint64_t session() const { return session_; }

  private:
    uint16_t message_;
    uint64_t session_;
};

// Receives the source's events when nobody took them on the way (the
// application had no filter up): they are dropped here.
class EventSink : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == SourceEventType()) return true;
        return QObject::event(e);
    }
};

// Where the current page stands: kNone before a scan and after the batch, kReading while data
// comes in, then one of the three outcomes, which stays until the page is ended or the source
// disabled.
enum class FrameState { kNone, kReading, kDone, kFailed, kCancelled };

// The open device with its page in progress. Timers, notifiers and dialog callbacks keep its plain
// address, so it must not move and they must be stopped before it is destroyed.
struct Source {
    SANE_Handle handle = nullptr;
    std::string name;
    uint32_t id = 0;
    bool enabled = false;
    bool feeder = false;
    double x_dpi = 0, y_dpi = 0;
    bool scanning = false;  // sane_start answered and the batch is not cancelled yet
    FrameState frame = FrameState::kNone;
    bool transferred = false;  // the page was handed over, MSG_ENDXFER is next
    bool non_blocking = false;
    bool uses_fd = false;
    FrameAssembler assembler;
    // One of these two drives the reading: the notifier when the device offers a descriptor, else
    // the timer.
    std::unique_ptr<QSocketNotifier> fd_notifier;
    std::unique_ptr<QTimer> stepper;
    // The dialog deletes itself on closing; these pointers then turn null by themselves, hence the
    // checks before each use.
    QPointer<QDialog> dialog;
    QPointer<QPushButton> scan_button;
    QPointer<QLabel> status;
};

struct Manager {
    SaneApi* api = nullptr;
    bool open = false;
    QWidget* parent = nullptr;
    std::vector<std::string> ids;  // the device name of Id n is ids[n - 1]
    std::string default_device;    // the user's last choice in this run
    std::unique_ptr<Source> source;
    EventSink* sink = nullptr;
    // Raised on both enabling and disabling, so an event or timer from an earlier run can be told
    // from the present one.
    uint64_t session = 0;
    Prompter* prompter = nullptr;
};

Manager& M() {
    static Manager manager;
    return manager;
}

// Gives each device name a lasting number from 1 upwards. Entries are never removed, so an id the
// application has kept goes on meaning the same device; 0 is left to mean no id.
uint32_t IdOf(const std::string& name) {
    Manager& m = M();
    for (size_t i = 0; i < m.ids.size(); ++i) {
        if (m.ids[i] == name) return static_cast<uint32_t>(i + 1);
    }
    m.ids.push_back(name);
    return static_cast<uint32_t>(m.ids.size());
}

struct DeviceInfo {
    std::string name, vendor, model, type;
};

std::vector<DeviceInfo> Devices() {
    std::vector<DeviceInfo> out;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones. A failure looks like having no
    // devices.
    if (M().api->get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr) return out;
    for (size_t i = 0; list[i] != nullptr; ++i) {
        const SANE_Device* d = list[i];
        auto s = [](const char* p) { return p ? std::string(p) : std::string(); };
        if (d->name == nullptr || d->name[0] == '\0') continue;
        // Copied, because SANE keeps the list valid only until the next query or sane_exit.
        out.push_back({s(d->name), s(d->vendor), s(d->model), s(d->type)});
    }
    return out;
}

void FillIdentity(TwIdentity* identity, const DeviceInfo& d) {
    std::memset(identity, 0, sizeof *identity);
    // The text fields below are cut to 33 characters, so the id is the dependable way back to the
    // full device name.
    identity->id = IdOf(d.name);
    identity->version.major_num = 1;
    identity->version.language = 13;
    identity->version.country = 1;
    SetStr32(identity->version.info, d.type);
    identity->protocol_major = 1;
    identity->protocol_minor = 5;
    identity->supported_groups = kDgControl | kDgImage;
    SetStr32(identity->manufacturer, d.vendor);
    SetStr32(identity->product_family, d.model);
    SetStr32(identity->product_name, d.name);
}

// The user's last choice if it is still connected, otherwise the first device listed, or nothing.
std::optional<DeviceInfo> DefaultDevice() {
    const auto devices = Devices();
    for (const DeviceInfo& d : devices) {
        if (d.name == M().default_device) return d;
    }
    if (devices.empty()) return std::nullopt;
    return devices.front();
}

// --- Options of the open source ---

std::vector<std::pair<SANE_Int, SaneOptionInfo>> ReadOptions(SANE_Handle h) {
    // Each description is paired with its option number, because skipped entries make the position
    // in the result differ from it.
    std::vector<std::pair<SANE_Int, SaneOptionInfo>> out;
    const SaneApi& api = *M().api;
    SANE_Int count = 0;
    // Option 0 of every SANE device holds the number of options, itself included.
    if (api.control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return out;
    for (SANE_Int i = 1; i < count && i < 4096; ++i) {
        const SANE_Option_Descriptor* d = api.get_option_descriptor(h, i);
        // Groups are only headings and carry no value.
        if (d == nullptr || d->name == nullptr || d->type == SANE_TYPE_GROUP) continue;
        SaneOptionInfo o;
        o.name = d->name;
        o.type = d->type;
        o.constraint = d->constraint_type;
        // Inactive options count as not settable, as do numeric ones with more than one word,
        // because SetNumber passes a single word.
        o.settable = SANE_OPTION_IS_SETTABLE(d->cap) && SANE_OPTION_IS_ACTIVE(d->cap) &&
                     (d->type == SANE_TYPE_STRING || d->size == static_cast<SANE_Int>(sizeof(SANE_Word)));
        // Fixed-point words are converted and integers taken as they are, so the selection code
        // works with doubles throughout.
        auto number = [&](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w); };
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
            for (size_t k = 0; d->constraint.string_list[k] != nullptr && k < 1024; ++k) {
                o.strings.emplace_back(d->constraint.string_list[k]);
            }
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            // The first word of a SANE word list is its length; the values start at index 1.
            const SANE_Word n = d->constraint.word_list[0];
            for (SANE_Word k = 1; k <= n && k <= 1024; ++k) o.words.push_back(number(d->constraint.word_list[k]));
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            o.min = number(d->constraint.range->min);
            o.max = number(d->constraint.range->max);
            o.quant = number(d->constraint.range->quant);
        }
        out.emplace_back(i, std::move(o));
    }
    return out;
}

std::vector<SaneOptionInfo> OptionTable(SANE_Handle h) {
    std::vector<SaneOptionInfo> table;
    for (auto& [index, info] : ReadOptions(h)) table.push_back(std::move(info));
    return table;
}

// Reads the options anew on each call, since setting one option may change the number, state or
// limits of others.
std::optional<std::pair<SANE_Int, const SANE_Option_Descriptor*>> OptionIndex(SANE_Handle h, const std::string& name) {
    for (auto& [index, info] : ReadOptions(h)) {
        if (info.name == name) {
            const SANE_Option_Descriptor* d = M().api->get_option_descriptor(h, index);
            if (d != nullptr) return std::make_pair(index, d);
        }
    }
    return std::nullopt;
}

std::optional<std::string> GetString(SANE_Handle h, const std::string& name) {
    const auto o = OptionIndex(h, name);
    if (!o || o->second->type != SANE_TYPE_STRING || o->second->size <= 0 || o->second->size > 4096) {
        return std::nullopt;
    }
    // One byte more than the option's size guarantees an end to the string even if the device
    // fills all of it.
    std::vector<char> buffer(static_cast<size_t>(o->second->size) + 1, '\0');
    if (M().api->control_option(h, o->first, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

bool SetString(SANE_Handle h, const std::string& name, const std::string& value) {
    const auto o = OptionIndex(h, name);
    if (!o || o->second->type != SANE_TYPE_STRING || o->second->size <= 0 || o->second->size > 4096 ||
        value.size() >= static_cast<size_t>(o->second->size)) {
        return false;
    }
    // SANE transfers the full size of a string option whatever the length of the text, so the
    // buffer has that size.
    std::vector<char> buffer(static_cast<size_t>(o->second->size), '\0');
    std::memcpy(buffer.data(), value.data(), value.size());
    SANE_Int info = 0;
    if (M().api->control_option(h, o->first, SANE_ACTION_SET_VALUE, buffer.data(), &info) != SANE_STATUS_GOOD) {
        return false;
    }
    // A device may accept the call yet settle on another value; only reading it back shows that it
    // took this one.
    return GetString(h, name) == value;
}

std::optional<double> GetNumber(SANE_Handle h, const std::string& name) {
    const auto o = OptionIndex(h, name);
    if (!o || (o->second->type != SANE_TYPE_INT && o->second->type != SANE_TYPE_FIXED) ||
        o->second->size != static_cast<SANE_Int>(sizeof(SANE_Word))) {
        return std::nullopt;
    }
    SANE_Word w = 0;
    if (M().api->control_option(h, o->first, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return o->second->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
}

// Sets a number and answers the value read back.
std::optional<double> SetNumber(SANE_Handle h, const std::string& name, double value) {
    const auto o = OptionIndex(h, name);
    if (!o || (o->second->type != SANE_TYPE_INT && o->second->type != SANE_TYPE_FIXED) ||
        o->second->size != static_cast<SANE_Int>(sizeof(SANE_Word))) {
        return std::nullopt;
    }
    // Integers are rounded, not cut: 299.9 is sent as 300.
    SANE_Word w = o->second->type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value));
    SANE_Int info = 0;
    if (M().api->control_option(h, o->first, SANE_ACTION_SET_VALUE, &w, &info) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return GetNumber(h, name);
}

SaneOptionInfo InfoOf(SANE_Handle h, const std::string& name) {
    for (auto& [index, info] : ReadOptions(h)) {
        if (info.name == name) return info;
    }
    return {};
}

// --- Reading a frame ---

void PostSourceEvent(uint16_t message) {
    // The event goes through the queue instead of a direct call, so the application sees it only
    // after the current call has returned. Qt owns and deletes it.
    Manager& m = M();
    if (m.sink == nullptr) m.sink = new EventSink;
    QCoreApplication::postEvent(m.sink, new SourceEvent(message, m.session));
}

// The notifier or timer may be the one whose signal is running: deleted later.
void StopStepping(Source& s) {
    if (s.fd_notifier) {
        // Switched off first: deletion happens only later, and until then no further signal may
        // reach the source.
        s.fd_notifier->setEnabled(false);
        s.fd_notifier.release()->deleteLater();
    }
    if (s.stepper) {
        s.stepper->stop();
        s.stepper.release()->deleteLater();
    }
}

void SetStatus(Source& s, const QString& text) {
    if (s.status) s.status->setText(text);
}

void EndFrame(Source& s, FrameState state) {
    StopStepping(s);
    s.frame = state;
    // A page that ended normally but gave no complete row has nothing to transfer and counts as
    // failed.
    if (state == FrameState::kDone && s.assembler.rows() == 0) s.frame = FrameState::kFailed;
}

// Starts a page: false when the device gives none (no documents, jammed...)
// or a frame we cannot take.
bool StartFrame(Source& s) {
    const SaneApi& api = *M().api;
    s.transferred = false;
    const SANE_Status status = api.start(s.handle);
    if (status != SANE_STATUS_GOOD) {
        // A failed start within a batch, such as an empty feeder, ends the batch, so the device is
        // told to cancel.
        if (s.scanning) api.cancel(s.handle);
        s.scanning = false;
        s.frame = FrameState::kFailed;
        return false;
    }
    s.scanning = true;
    SANE_Parameters p{};
    FrameFormat f;
    if (api.get_parameters(s.handle, &p) == SANE_STATUS_GOOD) {
        f.format = p.format;
        f.last_frame = p.last_frame != 0;
        f.bytes_per_line = p.bytes_per_line;
        f.pixels_per_line = p.pixels_per_line;
        f.lines = p.lines;
        f.depth = p.depth;
    }
    // scanning stays true after a refusal, because the device has started and whoever ends the
    // page still has to cancel it.
    if (!s.assembler.Begin(f)) {
        s.frame = FrameState::kFailed;
        return false;
    }
    s.frame = FrameState::kReading;
    return true;
}

// One read; false when the frame has ended (state set).
bool ReadOnce(Source& s, bool* got_data) {
    // 64 KiB kept between calls, as this runs many times per page.
    static thread_local std::vector<uint8_t> buffer(size_t{64} << 10);
    SANE_Int len = 0;
    const SANE_Status status = M().api->read(s.handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &len);
    *got_data = false;
    // A good status with no bytes is normal in non-blocking mode: nothing has arrived yet and the
    // frame goes on.
    if (status == SANE_STATUS_GOOD) {
        if (len < 0 || len > static_cast<SANE_Int>(buffer.size())) {
            EndFrame(s, FrameState::kFailed);
            return false;
        }
        if (len > 0) {
            *got_data = true;
            if (!s.assembler.Append(buffer.data(), static_cast<size_t>(len))) {
                EndFrame(s, FrameState::kFailed);
                return false;
            }
        }
        return true;
    }
    // Jammed, no documents, I/O errors, cancelled: the page is lost.
    EndFrame(s, status == SANE_STATUS_EOF ? FrameState::kDone : FrameState::kFailed);
    return false;
}

// Reads the started frame to its end without returning to the event loop.
void ReadToEnd(Source& s) {
    // The notifier or timer must not read the same frame alongside this loop.
    StopStepping(s);
    // Blocking reads let the device do the waiting. If it refuses, the loop below waits on its
    // descriptor instead, up to 100 ms at a time.
    if (s.non_blocking && M().api->set_io_mode(s.handle, SANE_FALSE) == SANE_STATUS_GOOD) s.non_blocking = false;
    bool data = false;
    while (s.frame == FrameState::kReading) {
        if (!ReadOnce(s, &data)) break;
        if (!data && s.non_blocking) {
            SANE_Int fd = -1;
            if (M().api->get_select_fd(s.handle, &fd) == SANE_STATUS_GOOD && fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                poll(&p, 1, 100);
            }
        }
    }
}

// Says that a page is ready even after a failure: the application then asks for the transfer and
// learns the outcome from its return code.
void Announce(Source& s) {
    SetStatus(s, s.frame == FrameState::kDone ? QStringLiteral("Page scanned.") : QStringLiteral("Scan failed."));
    PostSourceEvent(kMsgXferReady);
}

// A step on the main loop: a few reads, bounded in time, then back to the events.
void StepByTimer(Source& s);

void Step(Source& s, bool one_read) {
    // The page may have been finished or cancelled by the time a queued signal arrives.
    if (s.frame != FrameState::kReading) return;
    QElapsedTimer clock;
    clock.start();
    bool data = false;
    // Reads at least once, then goes on for up to 20 ms so that the window stays responsive.
    // Non-blocking mode also stops when nothing has arrived, and one_read stops after the first
    // read.
    do {
        if (!ReadOnce(s, &data)) {
            Announce(s);
            return;
        }
    } while (!one_read && (data || !s.non_blocking) && clock.elapsed() < 20);
    // A backend may close its descriptor once the last bytes are in hand,
    // before the read that reports the end: the rest is read by the timer.
    if (s.fd_notifier && fcntl(static_cast<int>(s.fd_notifier->socket()), F_GETFD) == -1) {
        // Watching a closed descriptor would never report the end of the page. The notifier is
        // deleted later, so this is allowed from within its own signal.
        StopStepping(s);
        StepByTimer(s);
    }
}

void StepByTimer(Source& s) {
    Source* source = &s;
    s.stepper = std::make_unique<QTimer>();
    // Non-blocking reads are tried every 5 ms so as not to spin; blocking ones wait by themselves
    // and may follow at each turn of the event loop.
    s.stepper->setInterval(s.non_blocking ? 5 : 0);
    // The timer is also the connection's context, so the callback and the address it holds go away
    // with it.
    QObject::connect(s.stepper.get(), &QTimer::timeout, s.stepper.get(), [source] { Step(*source, false); });
    s.stepper->start();
}

// Starts the page the user asked for and reads it between events.
void BeginScan(Source& s) {
    if (s.scan_button) s.scan_button->setEnabled(false);
    SetStatus(s, QStringLiteral("Scanning..."));
    if (!StartFrame(s)) {
        // No reader is running yet, so nothing else would tell the application that the scan has
        // failed.
        Announce(s);
        return;
    }
    const SaneApi& api = *M().api;
    // SANE allows the I/O mode and the descriptor to be asked for only after sane_start, hence
    // this place behind StartFrame.
    s.non_blocking = api.set_io_mode(s.handle, SANE_TRUE) == SANE_STATUS_GOOD;
    SANE_Int fd = -1;
    s.uses_fd = api.get_select_fd(s.handle, &fd) == SANE_STATUS_GOOD && fd >= 0;
    Source* source = &s;
    if (s.uses_fd) {
        s.fd_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // In blocking mode one read per wake-up: a second could wait.
        const bool one = !s.non_blocking;
        QObject::connect(s.fd_notifier.get(), &QSocketNotifier::activated, s.fd_notifier.get(),
                         [source, one] { Step(*source, one); });
    } else {
        StepByTimer(s);
    }
}

void CancelScan(Source& s) {
    StopStepping(s);
    // Ends the device's batch once only; without a started scan there is nothing to cancel.
    if (s.scanning) M().api->cancel(s.handle);
    s.scanning = false;
    // A page already complete or failed keeps its outcome; only one still being read turns into
    // cancelled, which the transfer reports as kRcCancel.
    if (s.frame == FrameState::kReading) s.frame = FrameState::kCancelled;
}

void ShowScanDialog(Source& s) {
    // The dialog is not modal and this returns at once; the scan starts later from the Scan
    // button. The object names are what lookups by name rely on.
    auto* dialog = new QDialog(M().parent);
    dialog->setObjectName(QStringLiteral("ScanDialog"));
    dialog->setWindowTitle(QStringLiteral("Scan"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Scanner: %1").arg(QString::fromStdString(s.name)), dialog));
    auto* status = new QLabel(QStringLiteral("Put the page on the scanner and press Scan."), dialog);
    status->setObjectName(QStringLiteral("status"));
    layout->addWidget(status);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* scan = buttons->addButton(QStringLiteral("Scan"), QDialogButtonBox::AcceptRole);
    scan->setObjectName(QStringLiteral("scan"));
    scan->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Source* source = &s;
    QObject::connect(scan, &QPushButton::clicked, dialog, [source] { BeginScan(*source); });
    // Cancel, Escape and closing the window all ask the application to close us.
    QObject::connect(dialog, &QDialog::rejected, dialog, [] {
        // Looks the source up again instead of using the captured one, as it may have been
        // disabled or closed since. The source stays enabled until the application answers the
        // request with kMsgDisableDs.
        if (M().source && M().source->enabled) {
            CancelScan(*M().source);
            PostSourceEvent(kMsgCloseDsReq);
        }
    });
    s.dialog = dialog;
    s.scan_button = scan;
    s.status = status;
    dialog->setModal(false);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void CloseScanDialog(Source& s) {
    if (s.dialog) {
        QDialog* d = s.dialog;
        s.dialog = nullptr;
        // Closing a dialog also emits rejected; with signals blocked it does not ask the
        // application to close a source that is being disabled already.
        d->blockSignals(true);
        d->close();
    }
}

// --- The triplets ---

uint16_t Identity(uint16_t msg, TwIdentity* identity) {
    // Handles the messages about which source to use: asking for the default, letting the user
    // choose, opening and closing. The identity is filled in only on success, so after a cancelled
    // choice the caller's stays as it was.
    Manager& m = M();
    if (identity == nullptr) return kRcFailure;
    switch (msg) {
        case kMsgGetDefault: {
            const auto d = DefaultDevice();
            if (!d) return kRcFailure;
            FillIdentity(identity, *d);
            return kRcSuccess;
        }
        case kMsgUserSelect: {
            const auto devices = Devices();
            if (devices.empty()) return kRcFailure;
            QDialog dialog(m.parent);
            dialog.setObjectName(QStringLiteral("SelectSourceDialog"));
            dialog.setWindowTitle(QStringLiteral("Select Source"));
            auto* layout = new QVBoxLayout(&dialog);
            layout->addWidget(new QLabel(QStringLiteral("Sources:"), &dialog));
            auto* list = new QListWidget(&dialog);
            list->setObjectName(QStringLiteral("sources"));
            // Preselects the source the application names by id, else the default one, else the
            // first row below.
            std::string current = identity->id != 0 && identity->id <= m.ids.size() ? m.ids[identity->id - 1] : "";
            if (current.empty()) {
                if (const auto d = DefaultDevice()) current = d->name;
            }
            for (const DeviceInfo& d : devices) {
                auto* item = new QListWidgetItem(
                    QStringLiteral("%1 (%2 %3)").arg(QString::fromStdString(d.name), QString::fromStdString(d.vendor),
                                                    QString::fromStdString(d.model)),
                    list);
                // The row shows vendor and model as well, so the plain device name is kept beside
                // it to find the device again.
                item->setData(Qt::UserRole, QString::fromStdString(d.name));
                if (d.name == current) list->setCurrentItem(item);
            }
            if (list->currentRow() < 0) list->setCurrentRow(0);
            layout->addWidget(list);
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
            QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
            QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
            layout->addWidget(buttons);
            // With a prompter set, the dialog runs through it, so a scripted one can answer
            // instead of a user.
            const int answer = m.prompter ? m.prompter->RunDialog(dialog) : dialog.exec();
            if (answer != QDialog::Accepted || list->currentItem() == nullptr) return kRcCancel;
            const std::string chosen = list->currentItem()->data(Qt::UserRole).toString().toStdString();
            for (const DeviceInfo& d : devices) {
                if (d.name == chosen) {
                    FillIdentity(identity, d);
                    m.default_device = chosen;
                    return kRcSuccess;
                }
            }
            return kRcFailure;
        }
        case kMsgOpenDs: {
            // One source at a time; the open one must be closed first.
            if (m.source) return kRcFailure;
            std::string name;
            if (identity->id != 0 && identity->id <= m.ids.size()) {
                name = m.ids[identity->id - 1];
            } else if (identity->product_name[0] != '\0') {
                // The field comes from the application and may be filled to its last byte without
                // a zero, so the length is bounded.
                name.assign(identity->product_name, strnlen(identity->product_name, sizeof identity->product_name));
            }
            std::optional<DeviceInfo> device;
            for (const DeviceInfo& d : Devices()) {
                if (d.name == name) device = d;
            }
            // The default is used only when no source was named. A named device that is gone
            // fails, so that the application does not scan from another one unnoticed.
            if (!device && name.empty()) device = DefaultDevice();
            if (!device) return kRcFailure;
            SANE_Handle h = nullptr;
            if (m.api->open(device->name.c_str(), &h) != SANE_STATUS_GOOD || h == nullptr) return kRcFailure;
            auto s = std::make_unique<Source>();
            s->handle = h;
            s->name = device->name;
            s->id = IdOf(device->name);
            // Starts with the device's own resolution, so that a page scanned before any was set
            // still carries the right one.
            if (const auto t = OptionTable(h); !ResolutionOptions(t).empty()) {
                const auto r = ResolutionOptions(t);
                s->x_dpi = GetNumber(h, r.front()).value_or(0);
                s->y_dpi = GetNumber(h, r.back()).value_or(0);
            }
            m.source = std::move(s);
            // Fills in the id that the application must pass as destination from now on;
            // SourceMatches compares it.
            FillIdentity(identity, *device);
            return kRcSuccess;
        }
        case kMsgCloseDs: {
            if (!m.source || m.source->enabled) return kRcFailure;
            // The batch must be over and the notifier and timer stopped before the handle and the
            // Source disappear.
            CancelScan(*m.source);
            m.api->close(m.source->handle);
            m.source.reset();
            return kRcSuccess;
        }
        default: return kRcFailure;
    }
}

bool SourceMatches(const TwIdentity* dest) {
    return M().source && dest != nullptr && dest->id == M().source->id;
}

// Applies one setting to the device and reports success only when the device took it. Containers
// other than a single value, or too small for one, are refused before they are read.
uint16_t SetCapability(Source& s, const TwCapability& cap) {
    if (cap.con_type != kConOneValue || GlobalBytesSize(cap.container) < sizeof(TwOneValue)) return kRcFailure;
    TwOneValue one;
    std::memcpy(&one, GlobalBytes(cap.container), sizeof one);
    SANE_Handle h = s.handle;
    switch (cap.cap) {
        case kIcapXferMech: return one.item == kSxNative ? kRcSuccess : kRcFailure;
        case kIcapPixelType: {
            if (one.item != kPtBw) return kRcFailure;
            BlackAndWhitePlan plan = ChooseBlackAndWhite(OptionTable(h));
            bool ok = true;
            if (!plan.mode.empty()) ok = SetString(h, SANE_NAME_SCAN_MODE, plan.mode);
            // The depths offered may change with the mode.
            plan.depth = ChooseBlackAndWhite(OptionTable(h)).depth;
            // In lineart mode the depth is left alone, since the device already delivers two
            // colours.
            if (plan.depth != 0 && !IsLineartMode(plan.mode)) {
                ok = SetNumber(h, SANE_NAME_BIT_DEPTH, plan.depth) == std::optional<double>(plan.depth) && ok;
            }
            return ok ? kRcSuccess : kRcFailure;
        }
        case kIcapXResolution:
        case kIcapYResolution: {
            if (one.item_type != kTyFix32) return kRcFailure;
            TwFix32 f;
            // The fixed-point number travels as raw bits in the 32-bit item, so it is copied and
            // not converted.
            std::memcpy(&f, &one.item, sizeof f);
            const auto names = ResolutionOptions(OptionTable(h));
            if (names.empty()) return kRcFailure;
            const std::string& name = cap.cap == kIcapXResolution ? names.front() : names.back();
            // The application's wish is moved to a value the device has: 310 with the choices 150,
            // 300 and 600 sets 300 and still succeeds.
            const auto want = NearestAllowed(InfoOf(h, name), FromFix32(f));
            if (!want) return kRcFailure;
            const auto got = SetNumber(h, name, *want);
            // Records what the device reports even if it differs from the request, because these
            // values go into the DIB header. A single resolution option sets both directions.
            if (got) {
                if (names.size() == 1) {
                    s.x_dpi = s.y_dpi = *got;
                } else if (cap.cap == kIcapXResolution) {
                    s.x_dpi = *got;
                } else {
                    s.y_dpi = *got;
                }
            }
            // Compared with the value chosen above, not with the application's original wish.
            return got && std::fabs(*got - *want) < 1e-3 ? kRcSuccess : kRcFailure;
        }
        case kCapFeederEnabled: {
            const auto table = OptionTable(h);
            if (one.item != 0) {
                const auto feeder = FeederSourceValue(table);
                if (!feeder || !SetString(h, SANE_NAME_SCAN_SOURCE, *feeder)) return kRcFailure;
                s.feeder = true;
                return kRcSuccess;
            }
            s.feeder = false;
            const SaneOptionInfo* src = Find(table, SANE_NAME_SCAN_SOURCE);
            // A device without a source option has no feeder to switch off, so the request is
            // already met.
            if (src == nullptr) return kRcSuccess;
            for (const std::string& v : src->strings) {
                if (v != FeederSourceValue(table)) return SetString(h, SANE_NAME_SCAN_SOURCE, v) ? kRcSuccess : kRcFailure;
            }
            return kRcFailure;
        }
        // Feeding follows from the feeder, so switching it on is accepted only after the feeder
        // has been enabled.
        case kCapAutoFeed: return one.item == 0 || s.feeder ? kRcSuccess : kRcFailure;
        default: return kRcFailure;
    }
}

// Answers the present value in a new global block. On success the caller owns the block and
// releases it with GlobalRelease; on failure cap is left unchanged.
uint16_t GetCapability(Source& s, TwCapability& cap) {
    TwOneValue one{kTyBool, 0};
    switch (cap.cap) {
        case kIcapXferMech: one = {kTyUint16, kSxNative}; break;
        case kIcapPixelType: one = {kTyUint16, kPtBw}; break;
        case kIcapXResolution:
        case kIcapYResolution: {
            const TwFix32 f = ToFix32(static_cast<float>(cap.cap == kIcapXResolution ? s.x_dpi : s.y_dpi));
            one.item_type = kTyFix32;
            std::memcpy(&one.item, &f, sizeof f);
            break;
        }
        case kCapFeederEnabled:
        case kCapAutoFeed: {
            // Read back from the device: the feeder counts only when the
            // source option really names it now.
            const auto feeder = FeederSourceValue(OptionTable(s.handle));
            const auto current = GetString(s.handle, SANE_NAME_SCAN_SOURCE);
            one = {kTyBool, s.feeder && feeder && current == feeder ? 1u : 0u};
            break;
        }
        default: return kRcFailure;
    }
    TwHandle h = GlobalAllocZeroed(sizeof one);
    if (h == nullptr) return kRcFailure;
    std::memcpy(GlobalBytes(h), &one, sizeof one);
    cap.con_type = kConOneValue;
    cap.container = h;
    return kRcSuccess;
}

// Works in layers: opening and closing the manager is always possible, identity calls need an open
// manager, and everything after that needs dest to name the open source. Whatever is not
// recognised falls through to kRcFailure.
uint16_t Dispatch(TwIdentity* dest, uint32_t dg, uint16_t dat, uint16_t msg, void* data) {
    Manager& m = M();
    if (dg == kDgControl && dat == kDatParent) {
        if (msg == kMsgOpenDsm) {
            if (m.open) return kRcFailure;
            SANE_Int version = 0;
            if (m.api->init(&version, nullptr) != SANE_STATUS_GOOD) return kRcFailure;
            m.open = true;
            m.parent = static_cast<QWidget*>(data);
            return kRcSuccess;
        }
        if (msg == kMsgCloseDsm) {
            // The source must be closed first, as its handle is worthless after sane_exit.
            if (!m.open || m.source) return kRcFailure;
            m.api->exit();
            m.open = false;
            m.parent = nullptr;
            return kRcSuccess;
        }
        return kRcFailure;
    }
    if (!m.open) return kRcFailure;
    if (dg == kDgControl && dat == kDatIdentity) return Identity(msg, static_cast<TwIdentity*>(data));
    if (!SourceMatches(dest)) return kRcFailure;
    Source& s = *m.source;
    if (dg == kDgControl && dat == kDatCapability && data != nullptr) {
        // Settings are fixed while the source is enabled, so they cannot change during a page or
        // batch.
        if (s.enabled) return kRcFailure;
        auto& cap = *static_cast<TwCapability*>(data);
        if (msg == kMsgSet) return SetCapability(s, cap);
        if (msg == kMsgGet) return GetCapability(s, cap);
        return kRcFailure;
    }
    if (dg == kDgControl && dat == kDatUserInterface && data != nullptr) {
        const auto& ui = *static_cast<TwUserInterface*>(data);
        if (msg == kMsgEnableDs) {
            if (s.enabled) return kRcFailure;
            s.enabled = true;
            ++m.session;
            if (ui.show_ui != 0) {
                ShowScanDialog(s);
            } else {
                // Without our dialog the page is scanned at once; it is
                // announced from the event loop, after this call.
                Source* source = &s;
                const uint64_t session = m.session;
                QTimer::singleShot(0, [source, session] {
                    // The pointer is compared before it is used, since the source may be gone. The
                    // session check covers a source disabled and enabled again in the meantime,
                    // and the frame check a page already begun.
                    if (M().source.get() == source && M().session == session && source->enabled &&
                        source->frame == FrameState::kNone) {
                        BeginScan(*source);
                    }
                });
            }
            return kRcSuccess;
        }
        if (msg == kMsgDisableDs) {
            if (!s.enabled) return kRcFailure;
            CancelScan(s);
            CloseScanDialog(s);
            s.enabled = false;
            // A page not yet fetched is given up; the next enable starts with a clean state.
            s.frame = FrameState::kNone;
            ++m.session;  // events still queued for this session are no longer ours
            return kRcSuccess;
        }
        return kRcFailure;
    }
    if (dg == kDgControl && dat == kDatEvent && msg == kMsgProcessEvent && data != nullptr) {
        auto& ev = *static_cast<TwEvent*>(data);
        ev.message = kMsgNull;
        // Tells the application to handle the event itself, as it does not come from the source.
        if (ev.event == nullptr || ev.event->type() != SourceEventType()) return kRcNotDsEvent;
        const auto* se = static_cast<const SourceEvent*>(ev.event);
        if (se->session() != m.session || !s.enabled) return kRcNotDsEvent;
        ev.message = se->message();
        return kRcDsEvent;
    }
    if (dg == kDgImage && dat == kDatImageNativeXfer && msg == kMsgGet && data != nullptr) {
        auto* out = static_cast<TwHandle*>(data);
        *out = nullptr;
        // Each page is handed over once; a second request fails until kMsgEndXfer has ended this
        // one.
        if (!s.enabled || s.transferred || s.frame == FrameState::kNone) return kRcFailure;
        // The application may ask before the page is complete, and always does so for later pages
        // of a batch, which have no notifier or timer. The rest is then read here while the caller
        // waits.
        if (s.frame == FrameState::kReading) ReadToEnd(s);
        s.transferred = true;
        if (s.frame == FrameState::kCancelled) return kRcCancel;
        if (s.frame != FrameState::kDone) return kRcFailure;
        const std::vector<uint8_t> dib = s.assembler.Dib(s.x_dpi, s.y_dpi);
        // The block passes to the application, which releases it with GlobalRelease.
        TwHandle h = dib.empty() ? nullptr : GlobalAllocZeroed(dib.size());
        if (h == nullptr) {
            s.frame = FrameState::kFailed;
            return kRcFailure;
        }
        std::memcpy(GlobalBytes(h), dib.data(), dib.size());
        *out = h;
        return kRcXferDone;
    }
    if (dg == kDgControl && dat == kDatPendingXfers && msg == kMsgEndXfer && data != nullptr) {
        auto& pending = *static_cast<TwPendingXfers*>(data);
        pending.count = 0;
        if (!s.enabled || s.frame == FrameState::kNone) return kRcFailure;
        // Another page is tried only from a feeder, after a good page and with the batch still
        // running. The device is not cancelled in between, as that would end the batch.
        const bool more = s.frame == FrameState::kDone && s.feeder && s.scanning;
        StopStepping(s);
        if (more && StartFrame(s)) {
            // How many sheets are left is not known, only that another has started. It is read
            // when the application asks for the transfer.
            pending.count = kPendingUnknown;
            return kRcSuccess;
        }
        // Covers the normal end of a batch and a started page whose format was refused; after a
        // failed start StartFrame has already cancelled.
        if (s.scanning) m.api->cancel(s.handle);
        s.scanning = false;
        s.frame = FrameState::kNone;
        s.transferred = false;
        // The source stays enabled with its dialog open, so the user can scan the next page.
        if (s.scan_button) s.scan_button->setEnabled(true);
        return kRcSuccess;
    }
    return kRcFailure;
}

uint16_t DsmEntry(TwIdentity* origin, TwIdentity* dest, uint32_t dg, uint16_t dat, uint16_t msg, void* data) {
    // Guards against an entry pointer still held after UnloadSourceManager, when no library is
    // loaded any more.
    if (origin == nullptr || M().api == nullptr) return kRcFailure;
    return Dispatch(dest, dg, dat, msg, data);
}

}  // namespace

// SCRIVIX_SANE_LIBRARY replaces the usual library when it is set and not empty.
std::string SourceManagerLibraryPath() {
    const char* env = std::getenv("SCRIVIX_SANE_LIBRARY");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string("libsane.so.1");
}

void* LoadSourceManager(const std::string& path) {
    Manager& m = M();
    // A second load answers the same pointer and ignores its path. Loads are not counted, so a
    // single UnloadSourceManager ends it for every holder.
    if (m.api != nullptr) return m.api;  // one manager per process, as one library would be
    // A path with a slash must name a regular file. A bare name such as libsane.so.1 is left to
    // the dynamic linker's own search.
    if (path.find('/') != std::string::npos) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    }
    // Kept mapped after closing: backends that keep blocks or handlers to
    // the end of the process stay valid, and a second load is cheap.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (dl == nullptr) return nullptr;
    auto api = std::make_unique<SaneApi>();
    api->dl = dl;
    bool ok = true;
    auto sym = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(dl, name));
        // Collects failures over all lookups; if one function is missing the library is not used
        // at all, so later calls need not check the pointers.
        ok = ok && fn != nullptr;
    };
    sym(api->init, "sane_init");
    sym(api->exit, "sane_exit");
    sym(api->get_devices, "sane_get_devices");
    sym(api->open, "sane_open");
    sym(api->close, "sane_close");
    sym(api->get_option_descriptor, "sane_get_option_descriptor");
    sym(api->control_option, "sane_control_option");
    sym(api->get_parameters, "sane_get_parameters");
    sym(api->start, "sane_start");
    sym(api->read, "sane_read");
    sym(api->cancel, "sane_cancel");
    sym(api->set_io_mode, "sane_set_io_mode");
    sym(api->get_select_fd, "sane_get_select_fd");
    if (!ok) {
        dlclose(dl);
        return nullptr;
    }
    // The manager owns the table from here until UnloadSourceManager deletes it; callers treat the
    // pointer as an opaque handle.
    m.api = api.release();
    return m.api;
}

// Gives the entry point only for the library now loaded; null or an outdated handle gives null.
DsmEntryProc SourceManagerEntry(void* library) { return library != nullptr && library == M().api ? &DsmEntry : nullptr; }

void UnloadSourceManager(void* library) {
    Manager& m = M();
    // An outdated or repeated unload does nothing, as the handle no longer matches.
    if (library == nullptr || library != m.api) return;
    if (m.source) {
        // Goes from the inside out: the reading stops, then the dialog, the device, SANE and at
        // last the library, since each of these steps still calls into the next.
        CancelScan(*m.source);
        CloseScanDialog(*m.source);
        m.api->close(m.source->handle);
        m.source.reset();
    }
    if (m.open) m.api->exit();
    m.open = false;
    dlclose(m.api->dl);
    delete m.api;
    m.api = nullptr;
}

// The prompter is not owned and must outlive its use here; null brings back the dialog's own
// exec().
void SetSourceManagerPrompter(Prompter* prompter) { M().prompter = prompter; }

// Null without an open source, without a dialog and once the dialog has deleted itself.
QDialog* ActiveScanDialog() { return M().source ? M().source->dialog.data() : nullptr; }

// Tells how the last scan of the open source was begun; false until BeginScan has got a
// descriptor.
bool SourceUsesSelectFd() { return M().source && M().source->uses_fd; }

}  // namespace platform::twain
