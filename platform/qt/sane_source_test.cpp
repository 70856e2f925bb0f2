// The scanner source manager: the option choice over option tables made here,
// frames into pages, and whole scans through SANE's test backend in a private
// SANE_CONFIG_DIR, page for page against scanimage on the same device and
// options.
#include "platform/qt/sane_source.h"

#include "platform/qt/scripted_prompter.h"

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sane/sane.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// sane_test_main.cpp: the process leaves without Qt's teardown.
void SaneTeardownSkip();

namespace platform::twain {
namespace {

// Builds a string-list option. settable keeps its default of true, so a test that needs a fixed or
// inactive option clears it on the result.
SaneOptionInfo StringList(const std::string& name, std::vector<std::string> values) {
    SaneOptionInfo o;
    o.name = name;
    o.type = SANE_TYPE_STRING;
    o.constraint = SANE_CONSTRAINT_STRING_LIST;
    o.strings = std::move(values);
    return o;
}

// The type defaults to integer, the common kind for depths and resolutions here. The fixed-point
// case has to pass SANE_TYPE_FIXED itself so that a value such as 299.5 stays a legal word.
SaneOptionInfo Words(const std::string& name, std::vector<double> words, int type = SANE_TYPE_INT) {
    SaneOptionInfo o;
    o.name = name;
    o.type = type;
    o.constraint = SANE_CONSTRAINT_WORD_LIST;
    o.words = std::move(words);
    return o;
}

// Unlike Words, the default type is fixed point, so a result need not be whole unless the caller
// asks for SANE_TYPE_INT. A quant of 0 means the range has no steps.
SaneOptionInfo Range(const std::string& name, double min, double max, double quant, int type = SANE_TYPE_FIXED) {
    SaneOptionInfo o;
    o.name = name;
    o.type = type;
    o.constraint = SANE_CONSTRAINT_RANGE;
    o.min = min;
    o.max = max;
    o.quant = quant;
    return o;
}

// In the expected values an empty mode means the mode is left alone and a depth of 0 means the
// depth is left alone. The first case therefore wants depth 0 although 1 and 8 are on offer: once
// a lineart mode is chosen, the depth option is not touched.
TEST(SaneOptionChoice, BlackAndWhiteOverOptionTables) {
    struct Case {
        const char* what;
        std::vector<SaneOptionInfo> options;
        std::string mode;
        int depth;
    };
    // The list does offer Lineart, so the empty mode expected for this option shows that settable
    // is looked at before the names.
    SaneOptionInfo fixed_mode = StringList("mode", {"Lineart", "Gray"});
    fixed_mode.settable = false;
    const Case cases[] = {
        {"lineart offered", {StringList("mode", {"Color", "Gray", "Lineart"}), Words("depth", {1, 8})}, "Lineart", 0},
        {"another lineart name", {StringList("mode", {"Color", "Binary", "Gray"})}, "Binary", 0},
        {"gray at depth 1", {StringList("mode", {"Gray", "Color"}), Words("depth", {1, 8, 16})}, "Gray", 1},
        {"gray 8 only: we threshold", {StringList("mode", {"Color", "Gray"}), Words("depth", {8, 16})}, "Gray", 8},
        {"halftone is not lineart", {StringList("mode", {"Halftone", "Gray"})}, "Gray", 0},
        {"no mode option", {Words("depth", {1, 8})}, "", 1},
        {"mode that cannot be set", {fixed_mode}, "", 0},
        {"colour only", {StringList("mode", {"Color"})}, "", 0},
    };
    for (const Case& c : cases) {
        const BlackAndWhitePlan plan = ChooseBlackAndWhite(c.options);
        EXPECT_EQ(plan.mode, c.mode) << c.what;
        EXPECT_EQ(plan.depth, c.depth) << c.what;
    }
}

// The wanted value is 300 throughout. With steps of 100 from 75 the neighbours are 275 and 375,
// and 275 is 25 away against 75. For the words 200 and 400 both are 100 away, and the higher one
// wins.
TEST(SaneOptionChoice, NearestAllowedResolution) {
    struct Case {
        const char* what;
        SaneOptionInfo option;
        std::optional<double> expected;
    };
    // 300 lies inside this range and on a step, so the only thing that can make the result empty
    // is the cleared settable flag.
    SaneOptionInfo unsettable = Range("resolution", 50, 600, 1);
    unsettable.settable = false;
    SaneOptionInfo free_int;
    free_int.name = "resolution";
    free_int.type = SANE_TYPE_INT;
    const Case cases[] = {
        {"range in steps of 1", Range("resolution", 1, 1200, 1), 300},
        {"range in steps of 25 from 50", Range("resolution", 50, 600, 25), 300},
        {"range in steps of 100 from 75", Range("resolution", 75, 1200, 100), 275},
        {"range below", Range("resolution", 75, 200, 0), 200},
        {"range above", Range("resolution", 400, 1200, 0), 400},
        {"words", Words("resolution", {75, 150, 600}), 150},
        {"words, tie goes up", Words("resolution", {200, 400}), 400},
        {"fixed words", Words("resolution", {100.5, 299.5, 301}, SANE_TYPE_FIXED), 299.5},
        {"integer range rounds", Range("resolution", 0, 1000, 0.4, SANE_TYPE_INT), 300},
        {"no constraint", free_int, 300},
        {"cannot be set", unsettable, std::nullopt},
        {"empty words", Words("resolution", {}), std::nullopt},
    };
    for (const Case& c : cases) {
        // The optionals are compared exactly, with no tolerance, so a chosen word must come back
        // as listed and a missing value must be nullopt, not 0.
        EXPECT_EQ(NearestAllowed(c.option, 300), c.expected) << c.what;
    }
}

TEST(SaneOptionChoice, FeederAndResolutionOptions) {
    EXPECT_EQ(FeederSourceValue({StringList("source", {"Flatbed", "Automatic Document Feeder"})}),
              std::optional<std::string>("Automatic Document Feeder"));
    // The order of the list does not decide: "ADF Front" comes last and still wins over the duplex
    // entry. The next check shows that a duplex feeder is taken when it is the one feeder offered.
    EXPECT_EQ(FeederSourceValue({StringList("source", {"Flatbed", "ADF Duplex", "ADF Front"})}),
              std::optional<std::string>("ADF Front"));
    EXPECT_EQ(FeederSourceValue({StringList("source", {"ADF Duplex"})}), std::optional<std::string>("ADF Duplex"));
    EXPECT_EQ(FeederSourceValue({StringList("source", {"Flatbed", "Transparency Adapter"})}), std::nullopt);
    EXPECT_EQ(FeederSourceValue({}), std::nullopt);

    EXPECT_EQ(ResolutionOptions({Range("resolution", 1, 1200, 1)}), std::vector<std::string>{"resolution"});
    EXPECT_EQ(ResolutionOptions({Range("x-resolution", 1, 1200, 1), Range("y-resolution", 1, 2400, 1)}),
              (std::vector<std::string>{"x-resolution", "y-resolution"}));
    // An inactive "resolution" must not hide the per-axis options. The result also shows that
    // x-resolution is returned by itself when the device has no y-resolution.
    SaneOptionInfo inactive = Range("resolution", 1, 1200, 1);
    inactive.settable = false;
    EXPECT_EQ(ResolutionOptions({inactive, Range("x-resolution", 1, 600, 1)}),
              std::vector<std::string>{"x-resolution"});
    EXPECT_TRUE(ResolutionOptions({StringList("mode", {"Gray"})}).empty());
}

TEST(SaneTypes, RecordsAndFixedPoint) {
    EXPECT_EQ(sizeof(TwIdentity), 156u);
    const TwFix32 f = ToFix32(300.0f);
    EXPECT_EQ(f.whole, 300);
    EXPECT_EQ(f.frac, 0);
    // The fraction counts 65536ths: 72.5 is 72 whole and 0.5 * 65536 = 32768, which is 0x8000.
    const TwFix32 half = ToFix32(72.5f);
    EXPECT_EQ(half.whole, 72);
    EXPECT_EQ(half.frac, 0x8000);
    EXPECT_DOUBLE_EQ(FromFix32(half), 72.5);
    TwIdentity id{};
    // 40 characters go into a 34-byte field. 33 are kept and the last byte stays zero, without
    // which the strlen below would run on into the next field.
    SetStr32(id.product_name, std::string(40, 'x'));
    EXPECT_EQ(std::strlen(id.product_name), 33u);
    // Six bytes is the size of a TwOneValue. The block must report the size asked for, not one
    // rounded up by the allocator, because eventFilter uses that size as the length of a page.
    TwHandle h = GlobalAllocZeroed(6);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalBytesSize(h), 6u);
    EXPECT_EQ(GlobalBytes(h)[5], 0);
    GlobalRelease(h);
    // A request for 2^40 bytes has to come back as null, not as an exception or an abort.
    EXPECT_EQ(GlobalAllocZeroed(size_t{1} << 40), nullptr);
}

// --- Frames ---

// Rows top-first from a DIB our way: bottom-up, colour 0 white.
std::vector<uint8_t> RowsOfDib(const std::vector<uint8_t>& dib, int* width, int* height) {
    // Reads a little-endian 32-bit field at a byte offset. The top byte is widened to unsigned
    // first, since shifting it by 24 as an int could reach the sign bit.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | static_cast<uint32_t>(dib[at + 3]) << 24);
    };
    *width = static_cast<int>(u32(4));
    *height = static_cast<int>(u32(8));
    // DIB rows are padded to 4 bytes, while the rows returned here are not. At a width of 10 the
    // stride is 41 / 32 * 4 = 4 bytes, and (10 + 7) / 8 = 2 of them carry pixels.
    const size_t stride = static_cast<size_t>((*width + 31) / 32) * 4;
    const size_t bytes = static_cast<size_t>((*width + 7) / 8);
    std::vector<uint8_t> rows;
    for (int y = 0; y < *height; ++y) {
        // The pixels start at 48: a 40-byte header plus two 4-byte colours. The last stored row is
        // the top of the page, so with a height of 3, y = 0 reads stored row 2.
        const uint8_t* row = &dib[48 + stride * static_cast<size_t>(*height - 1 - y)];
        rows.insert(rows.end(), row, row + bytes);
    }
    return rows;
}

// One assembler is used for all the frames below, so each successful Begin must also drop the rows
// and any partial row left by the frame before.
TEST(SaneFrames, RowsFromEveryKindOfFrame) {
    // 10 pixels a row, 3 rows; gray 8 with 4 bytes of padding per row, read in
    // pieces that cut rows apart.
    FrameAssembler a;
    ASSERT_TRUE(a.Begin({SANE_FRAME_GRAY, true, 14, 10, 3, 8}));
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 3; ++y) {
        // The padding bytes are 0, as dark as can be, so an assembler that took padding for pixels
        // would set black bits past the tenth pixel. Real pixels are 20 (black) on the diagonal
        // and in column 9, else 200 (white).
        for (int x = 0; x < 14; ++x) bytes.push_back(x >= 10 ? 0 : (x == y || x == 9) ? 20 : 200);
    }
    // The 42 bytes arrive as eight pieces of 5 and one of 2. Rows end at 14 and 28, inside the
    // third and sixth pieces, so those pieces finish one row and start the next.
    for (size_t at = 0; at < bytes.size(); at += 5) a.Append(&bytes[at], std::min<size_t>(5, bytes.size() - at));
    ASSERT_EQ(a.rows(), 3);
    // Row 0 is black at x = 0 and x = 9, giving 0x80 0x40. The diagonal then moves right to 0x40
    // and 0x20, while column 9 stays as 0x40 in the second byte.
    const std::vector<uint8_t> expected = {0x80, 0x40, 0x40, 0x40, 0x20, 0x40};
    EXPECT_EQ(a.bits(), expected);
    int w = 0, h = 0;
    const auto dib = a.Dib(300, 300);
    EXPECT_EQ(RowsOfDib(dib, &w, &h), expected);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 3);
    // 300 dpi is 300 / 0.0254 = 11811 pixels a metre, or 0x2E23, stored low byte first in the
    // header's horizontal resolution at offset 24.
    EXPECT_EQ(dib[24], 0x23);  // 11811 pixels a metre
    EXPECT_EQ(dib[25], 0x2E);

    // One bit: pixels past the width are white whatever the scanner sent;
    // unknown height grows.
    ASSERT_TRUE(a.Begin({SANE_FRAME_GRAY, true, 2, 9, -1, 1}));
    // Rows are 2 bytes for 9 pixels, so the second byte keeps its top bit alone: 0xFF 0xFF becomes
    // 0xFF 0x80. The fifth byte, 0x81, begins a third row that never fills up and is not counted.
    const uint8_t onebit[] = {0xFF, 0xFF, 0x00, 0x80, 0x81};
    a.Append(onebit, sizeof onebit);
    EXPECT_EQ(a.rows(), 2);
    EXPECT_EQ(a.bits(), (std::vector<uint8_t>{0xFF, 0x80, 0x00, 0x80}));

    // Colour by luminance, and 16-bit gray by its high byte.
    ASSERT_TRUE(a.Begin({SANE_FRAME_RGB, true, 6, 2, 1, 8}));
    // Blue contributes the least to luminance and falls on the black side. Yellow, red plus green,
    // is close to white, so only the first of the two bits is set.
    const uint8_t rgb[] = {0, 0, 255, 255, 255, 0};  // blue is dark, yellow light
    a.Append(rgb, sizeof rgb);
    EXPECT_EQ(a.bits(), std::vector<uint8_t>{0x80});
    ASSERT_TRUE(a.Begin({SANE_FRAME_GRAY, true, 4, 2, 1, 16}));
    // SANE sends 16-bit samples in the host's byte order, which is why the array can be passed as
    // it lies in memory. High bytes 0x7F and 0x80 fall on either side of the black-and-white
    // threshold.
    const uint16_t g16[] = {0x7FFF, 0x8000};
    a.Append(reinterpret_cast<const uint8_t*>(g16), sizeof g16);
    EXPECT_EQ(a.bits(), std::vector<uint8_t>{0x80});

    // Frames we cannot take.
    EXPECT_FALSE(a.Begin({SANE_FRAME_RED, false, 10, 10, 10, 8}));
    EXPECT_FALSE(a.Begin({SANE_FRAME_GRAY, true, 9, 10, 10, 8}));   // rows shorter than their pixels
    EXPECT_FALSE(a.Begin({SANE_FRAME_GRAY, true, 10, 0, 10, 8}));
    EXPECT_FALSE(a.Begin({SANE_FRAME_GRAY, true, 10, 10, 10, 4}));
    // The row limit itself is allowed. This is one row past it, and the frame is refused from its
    // announced height before a byte is appended.
    EXPECT_FALSE(a.Begin({SANE_FRAME_GRAY, true, 10, 10, kMaxFrameRows + 1, 8}));
    // An announced height of 0 is accepted by Begin, and it is Dib that reports the lack of rows.
    // The result also proves that the row of the earlier page is gone.
    ASSERT_TRUE(a.Begin({SANE_FRAME_GRAY, true, 10, 10, 0, 8}));
    EXPECT_TRUE(a.Dib(300, 300).empty());
}

// --- Scans through the test backend ---

const char* const kBaseConf =
    "number_of_devices 2\n"
    "mode Gray\n"
    "depth 8\n"
    "resolution_min 1.0\n"
    "resolution_max 1200.0\n"
    "resolution_quant 1.0\n"
    "resolution 50.0\n"
    "test-picture \"Grid\"\n"
    "geometry_min 0.0\n"
    "geometry_max 300.0\n"
    "geometry_quant 1.0\n"
    "tl_x 0.0\n"
    "tl_y 0.0\n"
    "br_x 31.0\n"
    "br_y 23.0\n";

// Rows are packed top first with 1 for black, the same layout RowsOfDib returns, so the two can be
// compared directly. A width of 0 marks output that could not be parsed.
struct Pbm {
    int width = 0, height = 0;
    std::vector<uint8_t> rows;
};

// Reads a raw PBM (P4) page. Any other format, a bad size or too little data yields an empty Pbm,
// which ExpectSamePixels rejects on its width.
Pbm ParsePbm(const std::string& bytes) {
    Pbm p;
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    // Comment lines may stand between the header's fields, several in a row, so this loops until
    // the next thing after white space is not a '#'.
    auto skip = [&] {
        while (in >> std::ws && in.peek() == '#') {
            std::string line;
            std::getline(in, line);
        }
    };
    skip();
    in >> p.width;
    skip();
    in >> p.height;
    // Exactly one byte separates the height from the pixels. Skipping white space here would also
    // eat leading pixel bytes that happen to equal a space or a newline.
    in.get();
    if (magic != "P4" || p.width <= 0 || p.height <= 0) return {};
    const size_t bytes_per_row = static_cast<size_t>((p.width + 7) / 8);
    // scanimage writes the scanner's whole lines: with pixels lost at their
    // ends a row holds more bytes than the width needs.
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stride comes from the data, not the width. With a width of 10 and 4 bytes a line in the
    // data, 2 bytes of each line are kept and 2 are stepped over.
    const size_t stride = data.size() / static_cast<size_t>(p.height);
    if (stride < bytes_per_row) return {};
    for (int y = 0; y < p.height; ++y) {
        p.rows.insert(p.rows.end(), data.begin() + static_cast<std::ptrdiff_t>(stride * y),
                      data.begin() + static_cast<std::ptrdiff_t>(stride * y + bytes_per_row));
    }
    if (p.width % 8 != 0) {
        for (int y = 0; y < p.height; ++y) {
            // Clears the bits past the width, since our own pages are white there. With width % 8
            // = 2, 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the top two bits.
            p.rows[bytes_per_row * (y + 1) - 1] &= static_cast<uint8_t>(0xFF00 >> (p.width % 8));
        }
    }
    return p;
}

// The application's side, as a TWAIN program drives its source manager.
class SaneScan : public ::testing::Test, public QObject {
  protected:
    // The environment and both configuration files must be in place before the library is loaded
    // and opened. dll.conf names the test backend alone, so real scanners on the machine do not
    // show up as sources.
    void SetUp() override {
        old_config_ = std::getenv("SANE_CONFIG_DIR") ? std::getenv("SANE_CONFIG_DIR") : "";
        setenv("SANE_CONFIG_DIR", dir_.path().c_str(), 1);
        std::ofstream(dir_.file("dll.conf")) << "test\n";
        WriteConf("");
        library_ = LoadSourceManager(SourceManagerLibraryPath());
        ASSERT_NE(library_, nullptr) << "libsane";
        entry_ = SourceManagerEntry(library_);
        SetStr32(app_.product_name, "Source manager test");
        // A filter on the application object sees the events of every object on the main thread,
        // as a TWAIN program's message loop does. It lets them pass until Enable has succeeded.
        qApp->installEventFilter(this);
    }
    // The filter goes first because it calls through entry_, which must not be used once the
    // manager is unloaded. An empty old value is treated as unset, so the variable is removed in
    // that case.
    void TearDown() override {
        qApp->removeEventFilter(this);
        UnloadSourceManager(library_);
        SetSourceManagerPrompter(nullptr);
        if (old_config_.empty()) {
            unsetenv("SANE_CONFIG_DIR");
        } else {
            setenv("SANE_CONFIG_DIR", old_config_.c_str(), 1);
        }
    }

    // Replaces the whole file, so options of an earlier case do not linger. The stream is a
    // temporary, closed at the end of the statement, so the text is on disk on return. Call it
    // before Open.
    void WriteConf(const std::string& extra) { std::ofstream(dir_.file("test.conf")) << kBaseConf << extra; }

    // dest is null for calls meant for the manager itself and &source_ for calls to the open
    // source. For opening and closing a source, the identity travels in data instead.
    uint16_t Call(TwIdentity* dest, uint32_t dg, uint16_t dat, uint16_t msg, void* data) {
        return entry_(&app_, dest, dg, dat, msg, data);
    }

    // The caller allocates the container and releases it whatever the result, so the source must
    // not keep the handle. The value goes in by memcpy because the block is plain bytes.
    uint16_t SetOne(uint16_t cap, uint16_t type, uint32_t item) {
        TwHandle h = GlobalAllocZeroed(sizeof(TwOneValue));
        const TwOneValue one{type, item};
        std::memcpy(GlobalBytes(h), &one, sizeof one);
        TwCapability c{cap, kConOneValue, h};
        const uint16_t rc = Call(&source_, kDgControl, kDatCapability, kMsgSet, &c);
        GlobalRelease(h);
        return rc;
    }

    // The reverse of SetOne: the source allocates the container and the caller releases it after
    // copying the value out. On failure there is no container to release.
    std::optional<TwOneValue> GetOne(uint16_t cap) {
        TwCapability c{cap, 0, nullptr};
        if (Call(&source_, kDgControl, kDatCapability, kMsgGet, &c) != kRcSuccess) return std::nullopt;
        TwOneValue one;
        std::memcpy(&one, GlobalBytes(c.container), sizeof one);
        GlobalRelease(c.container);
        return one;
    }

    // Opens the manager and a source (the default one for an empty name).
    void Open(const std::string& device = "") {
        ASSERT_EQ(Call(nullptr, kDgControl, kDatParent, kMsgOpenDsm, nullptr), kRcSuccess);
        // Clearing the identity drops the id and name of a source opened earlier, so that the
        // product name set next is the one thing that selects the device.
        source_ = {};
        SetStr32(source_.product_name, device);
        ASSERT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgOpenDs, &source_), kRcSuccess);
    }

    // The scan as the application asks for it: native, black and white, 300 dpi.
    void Configure(bool feeder) {
        EXPECT_EQ(SetOne(kIcapXferMech, kTyUint16, kSxNative), kRcSuccess);
        EXPECT_EQ(SetOne(kIcapPixelType, kTyUint16, kPtBw), kRcSuccess);
        TwFix32 f = ToFix32(300.0f);
        uint32_t item = 0;
        // The item field carries the fixed-point record's four bytes, not a number converted to an
        // integer. Assigning 300 to item would match this layout on little-endian hosts but lose
        // any fraction.
        std::memcpy(&item, &f, sizeof f);
        EXPECT_EQ(SetOne(kIcapXResolution, kTyFix32, item), kRcSuccess);
        EXPECT_EQ(SetOne(kIcapYResolution, kTyFix32, item), kRcSuccess);
        if (feeder) {
            EXPECT_EQ(SetOne(kCapFeederEnabled, kTyBool, 1), kRcSuccess);
            EXPECT_EQ(SetOne(kCapAutoFeed, kTyBool, 1), kRcSuccess);
            const auto on = GetOne(kCapFeederEnabled);
            ASSERT_TRUE(on);
            // item lies at offset 2 of a record packed to 2 bytes. It is copied to a local because
            // EXPECT_EQ takes references, and one bound to the field itself could be misaligned.
            const uint32_t item_read = on->item;
            EXPECT_EQ(item_read, 1u);
        }
    }

    // enabled_ is set after the call returns, so events delivered while the source is being
    // enabled are not sent back into it. Events posted during the call arrive later, through
    // WaitDone.
    void Enable(bool show_ui) {
        TwUserInterface ui{static_cast<uint16_t>(show_ui), 0, nullptr};
        ASSERT_EQ(Call(&source_, kDgControl, kDatUserInterface, kMsgEnableDs, &ui), kRcSuccess);
        enabled_ = true;
    }

    // Undoes the steps in reverse: disable, close the source, close the manager. The manager
    // refuses to close under an open source. The flag lets this serve tests that never enabled the
    // source.
    void CloseAll() {
        if (enabled_) {
            TwUserInterface ui{0, 0, nullptr};
            EXPECT_EQ(Call(&source_, kDgControl, kDatUserInterface, kMsgDisableDs, &ui), kRcSuccess);
            enabled_ = false;
        }
        EXPECT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgCloseDs, &source_), kRcSuccess);
        EXPECT_EQ(Call(nullptr, kDgControl, kDatParent, kMsgCloseDsm, nullptr), kRcSuccess);
    }

    // Offers the event to the source first. True means the source took it, and Qt delivers it no
    // further; false lets the application handle it as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (!enabled_) return false;
        TwEvent ev{e, 0};
        if (Call(&source_, kDgControl, kDatEvent, kMsgProcessEvent, &ev) != kRcDsEvent) return false;
        if (ev.message == kMsgCloseDsReq) {
            close_requests_++;
            done_ = true;
        } else if (ev.message == kMsgXferReady) {
            // The count starts at 1 to enter the loop, and then MSG_ENDXFER overwrites it. A
            // feeder answers kPendingUnknown while more may follow, so the loop tests for 0 and
            // does not count down.
            TwPendingXfers pending{1, 0};
            while (pending.count != 0) {
                TwHandle h = nullptr;
                const uint16_t rc = Call(&source_, kDgImage, kDatImageNativeXfer, kMsgGet, &h);
                // The transfer is ended after a failed page too, since this call is what supplies
                // the next count. Without it the loop would go on with a stale value.
                EXPECT_EQ(Call(&source_, kDgControl, kDatPendingXfers, kMsgEndXfer, &pending), kRcSuccess);
                if (rc == kRcXferDone && h != nullptr) {
                    // Copies the page out before the block is released below; the handle belongs
                    // to the application once it is returned. A failed transfer adds an empty page
                    // instead, so tests can count attempts.
                    pages_.emplace_back(GlobalBytes(h), GlobalBytes(h) + GlobalBytesSize(h));
                } else {
                    EXPECT_EQ(h, nullptr);
                    pages_.emplace_back();
                }
                GlobalRelease(h);
            }
            done_ = true;
        }
        return true;
    }

    // The source announces pages by posted events, so the wait must run the event loop; merely
    // sleeping would deliver nothing. done_ has to be false on entry, which is why tests with
    // several scans reset it.
    void WaitDone(int ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!done_ && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(done_) << "the source never announced anything";
    }

    // One page as scanimage gives it with the same configuration.
    Pbm Peer(const std::string& device = "test:0") {
        // The child process inherits SANE_CONFIG_DIR and so reads the same test.conf. Gray at
        // depth 1 is also what ChooseBlackAndWhite picks when gray is offered with that depth and
        // there is no lineart mode.
        auto r = scrivix::testing::RunProgram({"scanimage", "-d", device, "--mode", "Gray", "--depth", "1",
                                               "--resolution", "300", "--format=pnm"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return ParsePbm(r.out);
    }

    // The two assertions come before RowsOfDib because it reads the header without checking the
    // size, and an empty page would be read out of bounds.
    void ExpectSamePixels(const std::vector<uint8_t>& dib, const Pbm& peer, const std::string& what) {
        ASSERT_GT(peer.width, 0) << what;
        ASSERT_FALSE(dib.empty()) << what;
        int w = 0, h = 0;
        const auto rows = RowsOfDib(dib, &w, &h);
        EXPECT_EQ(w, peer.width) << what;
        EXPECT_EQ(h, peer.height) << what;
        EXPECT_TRUE(rows == peer.rows) << what << ": pixels differ from scanimage's";
    }

    // One folder for the whole run: libsane stays mapped once loaded and
    // finds its configuration folder only once.
    static scrivix::testing::TempDir& ConfigDir() {
        static scrivix::testing::TempDir dir;
        return dir;
    }
    scrivix::testing::TempDir& dir_ = ConfigDir();
    std::string old_config_;
    void* library_ = nullptr;
    DsmEntryProc entry_ = nullptr;
    TwIdentity app_{};
    TwIdentity source_{};
    bool enabled_ = false;
    bool done_ = false;
    int close_requests_ = 0;
    // One entry per attempted transfer, in order; an empty entry stands for a transfer that gave
    // no page.
    std::vector<std::vector<uint8_t>> pages_;
};

// The cases share one fixture object, so done_ and pages_ are reset in each round. Otherwise
// WaitDone would return at once on the previous scan's flag.
TEST_F(SaneScan, PagesEqualScanimagesUnderEveryReadingCondition) {
    SCRIVIX_REQUIRE_PEER(scanimage, "scanimage");
    struct Case {
        const char* what;
        const char* conf;
        bool select_fd;
    };
    const Case cases[] = {
        {"plain", "", false},
        {"hand-scanner (height unknown)", "hand-scanner true\n", false},
        {"pixels lost at the end of each line", "ppl-loss 13\n", false},
        {"reads of 37 bytes", "read-limit true\nread-limit-size 37\n", false},
        {"fuzzy parameters before the start", "fuzzy-parameters true\n", false},
        {"non-blocking with a select descriptor", "non-blocking true\nselect-fd true\n", true},
        {"select descriptor, blocking reads", "select-fd true\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConf(c.conf);
        done_ = false;
        pages_.clear();
        Open();
        Configure(false);
        Enable(false);
        WaitDone();
        // Asked while the source is still enabled, since CloseAll ends the scan that the answer is
        // about.
        EXPECT_EQ(SourceUsesSelectFd(), c.select_fd);
        CloseAll();
        ASSERT_EQ(pages_.size(), 1u);
        // scanimage runs after CloseAll has let go of the device, and before the next round
        // rewrites the configuration, so both sides scan under the same conditions.
        ExpectSamePixels(pages_[0], Peer(), c.what);
    }
}

// One status per process: the backend cancels its reader thread mid-page, and
// a thread cancelled inside the C library can leave one of its locks held
// (random()'s, which the backend's next start takes).
class SaneReadError : public SaneScan, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaneReadError, GivesNoPageAndEndsTheTransfers) {
    SaneTeardownSkip();
    WriteConf(std::string("read-status-code \"") + GetParam() + "\"\n");
    done_ = false;
    pages_.clear();
    Open();
    // The feeder is switched on so that a count of "more may follow" would be possible. The
    // transfer loop ending after one attempt shows that an error brings the count to 0.
    Configure(true);
    Enable(false);
    WaitDone();
    CloseAll();
    ASSERT_EQ(pages_.size(), 1u);  // one null handle, then a count of 0
    EXPECT_TRUE(pages_[0].empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, SaneReadError,
                         ::testing::Values("SANE_STATUS_JAMMED", "SANE_STATUS_IO_ERROR",
                                           "SANE_STATUS_CANCELLED", "SANE_STATUS_NO_MEM",
                                           "SANE_STATUS_DEVICE_BUSY"));

TEST_F(SaneScan, FeederGivesTenPagesThenNoMore) {
    SCRIVIX_REQUIRE_PEER(scanimage, "scanimage");
    Open("test:1");
    EXPECT_STREQ(source_.product_name, "test:1");
    Configure(true);
    Enable(false);
    WaitDone();
    CloseAll();
    ASSERT_EQ(pages_.size(), 10u);
    // One reference page serves for all ten, as the test backend draws the same picture on each
    // sheet.
    const Pbm peer = Peer("test:1");
    for (const auto& page : pages_) ExpectSamePixels(page, peer, "feeder page");
}

TEST_F(SaneScan, ScanDialogScansOrAsksToBeClosed) {
    // Scan in the dialog: one flatbed page.
    Open();
    Configure(false);
    // With the user interface shown, enabling the source opens the dialog and returns; the scan
    // starts from the button. The dialog is therefore there to be found straight after this call.
    Enable(true);
    QDialog* dialog = ActiveScanDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QPushButton*>(QStringLiteral("scan"))->click();
    WaitDone();
    CloseAll();
    EXPECT_EQ(ActiveScanDialog(), nullptr);
    ASSERT_EQ(pages_.size(), 1u);
    EXPECT_FALSE(pages_[0].empty());
    EXPECT_EQ(close_requests_, 0);

    // Cancel: the source asks to be closed, and nothing is transferred.
    done_ = false;
    pages_.clear();
    Open();
    Configure(false);
    Enable(true);
    ASSERT_NE(ActiveScanDialog(), nullptr);
    // Cancelling only posts a request. The source stays enabled until the application disables it,
    // which CloseAll does at the end.
    ActiveScanDialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    WaitDone();
    EXPECT_EQ(close_requests_, 1);
    EXPECT_TRUE(pages_.empty());
    CloseAll();
}

TEST_F(SaneScan, SelectionDialogListsTheDevicesAndSetsTheDefault) {
    ScriptedPrompter prompter;
    // The manager holds a plain pointer to this local object. TearDown resets it to null, and no
    // dialog is run between the end of the test body and that reset.
    SetSourceManagerPrompter(&prompter);
    ASSERT_EQ(Call(nullptr, kDgControl, kDatParent, kMsgOpenDsm, nullptr), kRcSuccess);
    TwIdentity chosen{};
    ASSERT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgGetDefault, &chosen), kRcSuccess);
    EXPECT_STREQ(chosen.product_name, "test:0");
    QStringList listed;
    // The answer is queued before MSG_USERSELECT because the dialog runs inside that call. The
    // device names are read from the items' user data, independent of the text shown.
    prompter.AnswerDialog([&](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("sources"));
        for (int i = 0; i < list->count(); ++i) listed << list->item(i)->data(Qt::UserRole).toString();
        list->setCurrentRow(1);
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgUserSelect, &chosen), kRcSuccess);
    EXPECT_EQ(listed, (QStringList{"test:0", "test:1"}));
    EXPECT_STREQ(chosen.product_name, "test:1");
    TwIdentity again{};
    ASSERT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgGetDefault, &again), kRcSuccess);
    EXPECT_STREQ(again.product_name, "test:1");
    // Cancel keeps everything as it was.
    prompter.AnswerDialog([](QDialog& d) {
        d.findChild<QListWidget*>(QStringLiteral("sources"))->setCurrentRow(0);
        return int(QDialog::Rejected);
    });
    // The queued answer moves the selection to row 0 before rejecting, so a dialog that stored its
    // choice despite the cancel would show up below as test:0.
    EXPECT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgUserSelect, &chosen), kRcCancel);
    ASSERT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgGetDefault, &again), kRcSuccess);
    EXPECT_STREQ(again.product_name, "test:1");
    // An empty identity opens the default source.
    source_ = {};
    ASSERT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgOpenDs, &source_), kRcSuccess);
    EXPECT_STREQ(source_.product_name, "test:1");
    // One source at a time; the manager does not close under an open source.
    TwIdentity second{};
    EXPECT_EQ(Call(nullptr, kDgControl, kDatIdentity, kMsgOpenDs, &second), kRcFailure);
    EXPECT_EQ(Call(nullptr, kDgControl, kDatParent, kMsgCloseDsm, nullptr), kRcFailure);
    // Calls for another source are refused.
    TwIdentity stranger{};
    // An id that differs from the open source's. The call must fail on the destination alone, as
    // its other arguments are the ones CloseAll and Enable use with success.
    stranger.id = 999;
    TwUserInterface ui{0, 0, nullptr};
    EXPECT_EQ(Call(&stranger, kDgControl, kDatUserInterface, kMsgEnableDs, &ui), kRcFailure);
    CloseAll();
}

TEST(SaneLibrary, MissingOrWrongLibraryIsNotLoaded) {
    EXPECT_EQ(LoadSourceManager("/nonexistent/libsane.so.1"), nullptr);
    scrivix::testing::TempDir dir;
    std::ofstream(dir.file("libsane.so.1")) << "not a library";
    EXPECT_EQ(LoadSourceManager(dir.file("libsane.so.1")), nullptr);
    // The C library loads without trouble, so this reaches the lookup of SANE's functions, past
    // the point where the two cases above fail.
    EXPECT_EQ(LoadSourceManager("libc.so.6"), nullptr);  // a library without SANE's entry points
    EXPECT_EQ(SourceManagerEntry(nullptr), nullptr);
}

}  // namespace
}  // namespace platform::twain

// SANE's dll and test backends keep strings from their configuration past
// sane_exit, and the test backend's reader thread keeps its buffer when it is
// stopped at the end of a page. The test backend is unloaded by the time
// leaks are reported, so its frames have no name: what can be named is the
// allocating call and the thread's start (this program starts no thread of
// its own), the latter only with the slow unwinder.
extern "C" const char* __lsan_default_suppressions() {
    // One pattern a line, each matched as part of a function or module name anywhere in the
    // allocation's stack.
    return "leak:libsane.so\nleak:strdup\nleak:start_thread\n";
}
// The fast unwinder follows frame pointers, which system libraries often lack, so its stacks could
// end before reaching start_thread and the suppression would not match.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
