// Fuzz target over the export writers. The first input byte chooses the
// source: even, the rest of the input is a document opened through
// QelClientFileOpen; odd, the rest describes pages built straight into the
// page store (any rectangles, line flags, tab-stop indexes, style runs with
// point sizes 0-255 and any fonts, text bytes 1-255, resolutions 0 and
// negative, picture regions whose files are missing or real). Either way the
// client is exported in every public format.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/line_text.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "common/fuzz_engine.h"
#include "qel.h"

namespace {

constexpr uint16_t kFormats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};
// Upper bounds for the counts taken from the input. Pages and runs start at 1; regions, lines and
// stops may also be 0.
constexpr int kMaxPages = 3;
constexpr int kMaxRegions = 8;
constexpr int kMaxLines = 12;
constexpr int kMaxStops = 6;
constexpr int kMaxRuns = 4;

// A real picture file in the folder: an uncompressed 16 x 16 bilevel TIFF.
void WritePicture(const fuzz::FuzzEngine& e) {
    // Little-endian header with the directory at offset 8, then its entry count, 8, which must
    // match the entry calls below.
    std::vector<uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
    // Appends one 12-byte directory entry with a count of 1. The top value byte is fixed at 0, so
    // values must stay below 2^24.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        tif.insert(tif.end(), {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                               static_cast<uint8_t>(type), 0, 1, 0, 0, 0,
                               static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16), 0});
    };
    entry(256, 3, 16);
    entry(257, 3, 16);
    entry(258, 3, 1);
    entry(259, 3, 1);
    entry(262, 3, 0);
    // The pixels start after the header (8), entry count (2), eight entries (96) and the
    // next-directory offset (4), at 110. Another entry changes this sum too.
    entry(273, 4, 8 + 2 + 8 * 12 + 4);
    entry(277, 3, 1);
    entry(278, 3, 16);
    tif.insert(tif.end(), {0, 0, 0, 0});
    // 16 rows of 2 bytes; the cast keeps the low 8 bits, so k = 7 gives 259 - 256 = 3.
    for (int k = 0; k < 32; ++k) {
        tif.push_back(static_cast<uint8_t>(k * 37));
    }
    std::FILE* f = std::fopen((e.folder + "/picture.tif").c_str(), "wb");
    if (f == nullptr) {
        abort();
    }
    std::fwrite(tif.data(), 1, tif.size(), f);
    std::fclose(f);
}

// WritePicture runs only at the first call, so the picture is in the folder before any page names
// it.
fuzz::FuzzEngine& Started() {
    return fuzz::FuzzEngineStarted("export_fuzz", WritePicture);
}

// Reads past the end give 0, so callers need no length checks; More lets the region and line loops
// stop early instead of building from zeros.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    // Keeps the 16 bits and reads them as signed: 0xFFFF becomes -1.
    int16_t I16() { return static_cast<int16_t>(U16()); }
    bool More() const { return at_ < size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The four values are neither sorted nor clipped, so inverted, empty and negative rectangles
// occur.
void Rect(Bytes& b, int16_t rect[4]) {
    for (int k = 0; k < 4; ++k) {
        rect[k] = b.I16();
    }
}

// Fills one region from the input. It joins the page before its stops and lines are made, so it is
// destroyed here only when that insertion fails; later failures leave it in the page, partly
// filled. False tells PagesMake to add no more regions to this page.
bool RegionMake(Bytes& b, qel::PageRecord* page, const std::string& folder) {
    qel::PageRegion* region = nullptr;
    if (qel::RegionCreate(page->heap, &region) != qel::kOk) {
        return false;
    }
    int16_t rect[4];
    Rect(b, rect);
    qel::RegionRectSet(region, rect);
    uint8_t kind = b.U8();
    // The low two bits choose the style: 1 is a picture, 2 gives 0x80, 0 and 3 give 0. For
    // pictures the next bit chooses the file, so 5 names the real one and 1 the missing one.
    if ((kind & 3) == 1) {
        qel::RegionStyleSet(region, qel::kRegionStylePicture);
        std::string name = (kind & 4) != 0 ? folder + "/picture.tif" : folder + "/missing.tif";
        qel::RegionPictureNameSet(region, name.c_str());
    } else {
        qel::RegionStyleSet(region, (kind & 3) == 2 ? 0x80 : 0);
    }
    if (qel::PageRegionInsert(page, region, qel::kRegionAppend, qel::kAllRegionList) != qel::kOk) {
        qel::RegionDestroy(region);
        return false;
    }
    int stops = b.U8() % (kMaxStops + 1);
    for (int s = 0; s < stops; ++s) {
        qel::TabStop* stop = nullptr;
        if (qel::TabStopCreate(region->heap, &stop) != qel::kOk) {
            return false;
        }
        qel::TabStopSet(stop, b.U16(), b.U8());
        stop->leader = b.U8();
        // Inserting at the current count appends, so stops keep input order, whatever their
        // positions.
        if (qel::ArrayListInsert(region->tab_stops, qel::ListCount(region->tab_stops), stop) !=
            qel::kOk) {
            return false;
        }
    }
    int lines = b.U8() % (kMaxLines + 1);
    for (int l = 0; l < lines && b.More(); ++l) {
        qel::PageLine* line = nullptr;
        if (qel::LineCreate(region->heap, region->styles, &line) != qel::kOk) {
            return false;
        }
        Rect(b, rect);
        qel::LineRectSet(line, rect);
        line->format = b.U16();
        // The index is any byte, while a region has at most six stops, so it may name none.
        qel::LineTabStopSet(line, b.U8());
        int runs = 1 + b.U8() % kMaxRuns;
        for (int r = 0; r < runs; ++r) {
            // Braces evaluate left to right, so the bytes are taken in field order.
            qel::LineStyle style{static_cast<uint16_t>(b.U8() % 6), static_cast<uint16_t>(b.U8() & 31),
                                 b.U8(), 0};
            std::string text;
            int length = 1 + b.U8() % 40;
            for (int c = 0; c < length; ++c) {
                uint8_t ch = b.U8();
                // The text is passed on as a C string, which a zero byte would cut short.
                text += static_cast<char>(ch == 0 ? ' ' : ch);
            }
            qel::LineTextInsert(line->text, text.c_str(), &style);
        }
        // The line is handed to the region only once its text is complete; if refused, it is still
        // ours to destroy.
        if (qel::RegionLineInsert(region, line, qel::kLineAtEnd) != qel::kOk) {
            qel::LineDestroy(line);
            return false;
        }
    }
    return true;
}

// Appends one to three pages, each inserted at the current total and locked while it is filled. If
// insertion or locking fails, the pages made so far stay and are exported.
void PagesMake(Bytes& b, fuzz::FuzzEngine& e) {
    int pages = 1 + b.U8() % kMaxPages;
    for (int p = 0; p < pages; ++p) {
        uint16_t n = QelClientPageTotalGet(e.client);
        QelPage handle = nullptr;
        if (QelClientPageInsert(e.client, n) != 0 || QelClientPageNLock(e.client, n, &handle) != 0) {
            return;
        }
        // The locked handle is used as the page record itself, which gives access to the internal
        // setters.
        auto* page = reinterpret_cast<qel::PageRecord*>(handle);
        int16_t width = b.I16();
        int16_t height = b.I16();
        uint8_t unit = b.U8() % 3;
        int16_t xdpi = b.I16();
        int16_t ydpi = b.I16();
        qel::PageGeometrySet(page, width, height, unit, xdpi, ydpi);
        int16_t bounds[4];
        Rect(b, bounds);
        qel::PageBoundsSet(page, bounds);
        qel::PageLocateStateSet(page, b.U8() % 4);
        uint8_t flags = b.U8();
        // Bits are only added, so flags the new page already has are kept.
        page->flags = static_cast<uint16_t>(page->flags | ((flags & 1) != 0 ? qel::kPageRecognized : 0) |
                                            ((flags & 2) != 0 ? qel::kPageNoRegions : 0));
        int regions = b.U8() % (kMaxRegions + 1);
        for (int r = 0; r < regions && b.More(); ++r) {
            if (!RegionMake(b, page, e.folder)) {
                // Leaves only the region loop, so the page is still unlocked below.
                break;
            }
        }
        QelClientPageNUnlock(e.client, n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzEngine& e = Started();
    // The engine outlives each input, so pages of the previous one are removed first. Page 0 is
    // deleted until none is left, and a failed delete aborts because the loop could not end.
    while (QelClientPageTotalGet(e.client) > 0) {
        // A lock that failed still counts (the page store's way); undo them all.
        while (QelPageLockCountGet(QelClientPageNGet(e.client, 0)) > 0) {
            QelClientPageNUnlock(e.client, 0);
        }
        if (QelClientPageDelete(e.client, 0) != 0) {
            abort();
        }
    }
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        std::string input = e.folder + "/input.vqf";
        std::FILE* f = std::fopen(input.c_str(), "wb");
        if (f == nullptr) {
            abort();
        }
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        // Documents that do not open or have more than 8 pages are not exported; their pages, if
        // any, go at the start of the next call.
        if (QelClientFileOpen(e.client, input.c_str()) != 0 || QelClientPageTotalGet(e.client) > 8) {
            return 0;
        }
    } else {
        Bytes b(data + 1, size - 1);
        PagesMake(b, e);
    }
    for (uint16_t format : kFormats) {
        std::string out = e.folder + "/out" + std::to_string(format);
        // The result is ignored: an export may fail, and the remaining formats are still tried.
        QelClientExport(e.client, format, out.c_str());
    }
    return 0;
}
