// WordPerfect 5.0 and 5.1 documents: the prefix with its index block, an
// optional graphics packet of embedded pictures, and the document area of
// text and function codes (paper, margins, newspaper columns, justification,
// indents, tab sets, fonts, attributes, line spacing, hyphens and pictures).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/page_region_list.h"
#include "export/export_geometry.h"
#include "export/export_order.h"
#include "export/export_writer.h"
#include "foundation/image_lock.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

// Compared with the job's format number; any other value makes the writer produce 5.0.
constexpr uint16_t kFormatWp51 = 22;
// 16 bytes of file header and 50 of index block. Without pictures the document area starts right
// here.
constexpr uint32_t kPrefixBytes = 66;
// Keeps sizes in 1200ths inside 16-bit fields: 53 inches are 63600, or 63632 with the 32 that
// PictureEmbed adds to the box.
constexpr uint32_t kPictureLimitInches = 53;
constexpr int kTabSlots = 40;
constexpr int kColumnsMax = 24;  // the column definition holds 24 pairs
// Half an inch, in 300ths.
constexpr int32_t kColumnGap = 150;

// Function codes, named by their number in the table of codes.
enum WpCode : uint16_t {
    kHardReturn = 100,
    kHardPage = 101,
    kUnderlineOff = 102,
    kUnderlineOn = 103,
    kJustRight = 116,
    kJustCentre = 117,
    kJustFull = 118,
    kJustLeft = 119,
    kColumnOn = 120,
    kColumnOff = 121,
    // The numbers 124 to 127 must stay in a row, because TabRowsWrite adds a stop's kind, 0 to 3,
    // to this one.
    kTabLeft = 124,
    kTabMargin = 130,
    kCentreEnd = 131,
    kCentreOn = 133,
    kIndent = 128,
    kSoftReturn = 134,
    kFourSpaces = 190,
};

constexpr uint8_t kHardHyphen = 0xA9;
constexpr uint8_t kSoftHyphen = 0xAC;

// Windows-1252 bytes 128-255 as WordPerfect character-set positions
// (set, character); set 0 gives a plain byte in its place (0: "?", for the
// bytes Windows-1252 leaves undefined).
struct WpChar {
    uint8_t set;
    uint8_t ch;
};
// Indexed by the byte less 128: 233 takes entry 105, which is set 1, character 41.
constexpr WpChar kHighChars[128] = {
    {4, 72}, {0, 0}, {4, 62}, {4, 14}, {4, 63}, {4, 56}, {4, 39}, {4, 40},  // 128-135
    {1, 3}, {4, 75}, {1, 176}, {4, 35}, {1, 166}, {0, 0}, {1, 206}, {0, 0},  // 136-143
    {0, 0}, {4, 29}, {4, 28}, {4, 32}, {4, 31}, {4, 3}, {4, 33}, {4, 34},  // 144-151
    {1, 2}, {4, 41}, {1, 177}, {4, 36}, {1, 167}, {0, 0}, {1, 207}, {1, 74},  // 152-159
    {0, 32}, {4, 7}, {4, 19}, {4, 11}, {4, 24}, {4, 12}, {0, 124}, {4, 6},  // 160-167
    {1, 7}, {4, 23}, {4, 15}, {4, 9}, {6, 20}, {0, 45}, {4, 22}, {1, 8},  // 168-175
    {6, 36}, {6, 1}, {4, 20}, {4, 26}, {1, 6}, {6, 37}, {4, 5}, {4, 3},  // 176-183
    {1, 17}, {4, 78}, {4, 16}, {4, 10}, {4, 18}, {4, 17}, {4, 25}, {4, 8},  // 184-191
    {1, 32}, {1, 26}, {1, 28}, {1, 76}, {1, 30}, {1, 34}, {1, 36}, {1, 38},  // 192-199
    {1, 46}, {1, 40}, {1, 42}, {1, 44}, {1, 54}, {1, 48}, {1, 50}, {1, 52},  // 200-207
    {1, 86}, {1, 56}, {1, 64}, {1, 58}, {1, 60}, {1, 82}, {1, 62}, {6, 39},  // 208-215
    {1, 80}, {1, 72}, {1, 66}, {1, 68}, {1, 70}, {1, 84}, {1, 88}, {1, 23},  // 216-223
    {1, 33}, {1, 27}, {1, 29}, {1, 77}, {1, 31}, {1, 35}, {1, 37}, {1, 39},  // 224-231
    {1, 47}, {1, 41}, {1, 43}, {1, 45}, {1, 55}, {1, 49}, {1, 51}, {1, 53},  // 232-239
    {1, 87}, {1, 57}, {1, 65}, {1, 59}, {1, 61}, {1, 83}, {1, 63}, {6, 8},  // 240-247
    {1, 81}, {1, 73}, {1, 67}, {1, 69}, {1, 71}, {1, 85}, {1, 89}, {1, 75},  // 248-255
};

// One paper size the paper function can name. A landscape form has height and width exchanged and
// its flag set.
struct PaperForm {
    uint16_t code;
    uint16_t height;  // 1200ths
    uint16_t width;
    bool landscape;
};
// Letter must stay first: InitialCodes writes entry 0 as the first descriptor and falls back to it
// for a paper code that is not listed.
constexpr PaperForm kPaperForms[] = {
    {kPaperLetter, 13200, 10200, false},        {kPaperA4, 14028, 9924, false},
    {kPaperLegal, 16800, 10200, false},         {kPaperLetterLandscape, 10200, 13200, true},
    {kPaperA4Landscape, 9924, 14028, true},     {kPaperLegalLandscape, 10200, 16800, true},
};

// Numbers the 5.1 font function needs for one type family. The first two words hold for 12 points
// and are scaled to the size in use; the others are copied as they are.
struct Typeface {
    uint8_t family;
    uint16_t words[7];
    uint8_t bytes[3];
    uint16_t tail;
    uint8_t klass;
};
constexpr Typeface kTypefaces[] = {
    {kFamilyRoman, {535, 111, 6900, 4700, 2330, 0, 4096}, {0x20, 0x50, 142}, 0xC201, 0x50},
    {kFamilySwiss, {570, 115, 7140, 5170, 1980, 0, 0}, {0x10, 0x50, 177}, 0x6BB3, 0x50},
    {kFamilyModern, {475, 120, 5630, 4150, 1880, 0, 1024}, {0x11, 0x40, 201}, 0x18FC, 0x40},
    {kFamilyScript, {520, 99, 5930, 4150, 2410, 1000, 328}, {4, 0x78, 103}, 0xA023, 0x58},
};
// Used when the family of a face matches no entry above.
constexpr Typeface kTypefaceOther = {0, {480, 120, 6500, 4500, 2000, 0, 0}, {0, 0x40, 0}, 0, 0x40};

// Appends the low 16 bits, low byte first; higher bits are dropped, so larger values need Le32 or
// a mask by the caller.
void Le16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Le32(std::string& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
// Overwrites two bytes in place, so the string must already reach past at + 1.
void Put16At(std::string& out, size_t at, uint32_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Writes one document. Page codes go to the output file first, while embedded pictures collect in
// a work file, because the prefix in front needs picture lengths that are known only at the end.
// The job holds the font, size and attributes last written, and the flags below hold the other
// modes in force, so the methods write codes just for changes.
class WpWriter {
  public:
    WpWriter(ExportJob* job, FileSlot file)
        : job_(job), f_(file), v51_(job->format == kFormatWp51) {}
    Status Document(ClientRecord* client, uint16_t first, uint16_t last);
    Status Empty();

  private:
    Status Bytes(const std::string& s) { return ExportPutText(f_, s); }
    Status Byte(uint8_t b) { return ExportPutByte(f_, b); }
    // Brings a horizontal distance on the page to 300ths of an inch with the scale of the current
    // page; times 4 it becomes the 1200ths of the codes.
    int32_t Sx(int32_t d) const { return Scaled(d, sx_); }
    // Suppressed attributes count as off, since StyleChange writes no codes for them.
    bool UnderlineOn() const {
        return (job_->attributes & ~job_->options.suppressed & kAttrUnderline) != 0;
    }

    std::string Prefix() const;
    Status InitialCodes(uint16_t paper, const int16_t* margins);
    Status Code(uint16_t code);
    Status Justify(uint16_t code);
    Status PageWrite(PageRecord* page);
    Status RegionWrite(const PageRegion* region, int32_t left, int32_t right);
    Status RegionClose(const PageRegion* region);
    Status ParagraphFormat(const PageRegion* region, uint16_t i, int32_t left);
    // On return the index is the first line not yet written; RegionWrite goes on from there.
    // TabRowsWrite follows the same rule.
    Status ParagraphTextWrite(const PageRegion* region, uint16_t* index);
    Status TabRowsWrite(const PageRegion* region, uint16_t* index, int32_t left);
    Status TabSetWrite(const std::vector<std::pair<int32_t, uint8_t>>& stops);
    Status DefaultTabsWrite();
    Status LineTextWrite(const PageLine* line);
    Status CharsWrite(const char* text, uint16_t n, bool keep_last_hyphen);
    Status StyleChange(const LineStyle& to);
    Status FontWrite(const LineStyle& style);
    Status ColumnsWrite(int n);
    Status LineSpacingWrite(uint16_t spacing);
    Status UnderlineClose();
    Status PictureWrite(const PageRegion* region, int32_t left, int32_t right);
    Status PictureEmbed(const PageRegion* region);

    ExportJob* job_;
    FileSlot f_;
    bool v51_;
    // Valid only while Document runs, which owns the work file and sets this back to 0.
    FileSlot work_ = 0;
    std::vector<uint32_t> pictures_;  // end of each picture's data in the work file
    // The state the document is taken to open in, so a first justified paragraph needs no code.
    uint16_t justification_ = kJustFull;
    // True when the tab stops in force are not the default ones. It starts true so that the first
    // ordinary paragraph writes them, and a table sets it again.
    bool tabs_changed_ = true;
    // Set when underline was switched off for a break; the next style change then treats underline
    // as off.
    bool underline_reopen_ = false;
    // The last region ended in the middle of a paragraph, so the next region's first lines carry
    // on without new indents or justification.
    bool para_open_ = false;
    // Not reset between regions or pages, because the line spacing code stays in force until the
    // next one.
    bool double_on_ = false;
    // Used for 5.0 only: a centring code is out and still needs its end code.
    bool centring_ = false;
    int32_t sx_ = 256;
    // Both in 300ths from the paper's left edge, set by InitialCodes. ColumnsWrite divides the
    // space between them, and 5.0 tab stops are counted from the same edge.
    int32_t left_margin_ = 300;
    int32_t text_right_ = 2250;
};

// Must run after the last picture, since it works from the finished list of ends. Two pictures of
// 1000 and 500 bytes have ends 1000 and 1500: the packet is 2 + 8 + 1500 = 1510 bytes and the
// document area starts at 1576. The returned text stops after the picture lengths; the picture
// data follows from the work file.
std::string WpWriter::Prefix() const {
    std::string p;
    p += "\xFFWPC";
    uint32_t packet = 0;
    if (!pictures_.empty()) {
        packet = 2 + 4 * static_cast<uint32_t>(pictures_.size()) + pictures_.back();
    }
    Le32(p, kPrefixBytes + packet);
    p += static_cast<char>(1);   // product type
    p += static_cast<char>(10);  // document
    p += static_cast<char>(0);
    p += static_cast<char>(v51_ ? 1 : 0);
    Le32(p, 0);
    Le16(p, 0xFFFB);
    Le16(p, 5);
    Le16(p, 50);
    Le32(p, 0);
    // The slot names the packet's type, length and place. Both branches add 10 bytes, which keeps
    // the prefix at 66.
    if (packet != 0) {
        Le16(p, 8);
        Le32(p, packet);
        Le32(p, kPrefixBytes);
    } else {
        p.append(10, '\0');
    }
    p.append(30, '\0');
    if (packet != 0) {
        Le16(p, static_cast<uint32_t>(pictures_.size()));
        uint32_t start = 0;
        for (uint32_t end : pictures_) {
            // The list holds running ends, the file wants single lengths.
            Le32(p, end - start);
            start = end;
        }
    }
    return p;
}

// Turns a number from the table into its bytes. A number without an entry writes nothing and still
// succeeds.
Status WpWriter::Code(uint16_t code) {
    static const char kTabBytes[] = "\xC1\x00\x00\x00\x00\x00\x00\x00\xC1";
    std::string s;
    auto tab = [&](uint8_t flags) {
        // The length is given because the code is full of zero bytes that would otherwise end the
        // string; the same holds for the other assign calls with a count.
        s.assign(kTabBytes, 9);
        s[1] = static_cast<char>(flags);
    };
    auto attr = [&](bool on, uint8_t what) {
        char c = static_cast<char>(on ? 0xC3 : 0xC4);
        s = {c, static_cast<char>(what), c};
    };
    auto just = [&](uint8_t a, uint8_t b) {
        s.assign("\xD0\x06\x06\x00\x00\x00\x06\x00\x06\xD0", 10);
        s[4] = static_cast<char>(a);
        s[5] = static_cast<char>(b);
    };
    switch (code) {
        case kHardReturn: s = "\x0A"; break;
        case kHardPage: s = "\x0C"; break;
        // In these pairs the odd number switches the attribute on and the even one switches it
        // off.
        case 102: case 103: attr(code == 103, 0x0E); break;
        case 104: case 105: attr(code == 105, 0x06); break;
        case 106: case 107: attr(code == 107, 0x05); break;
        case 108: case 109: attr(code == 109, 0x0C); break;
        case 110: case 111: attr(code == 111, 0x08); break;
        case 112: tab(0x80); break;
        case 113: tab(0x00); break;
        case kJustRight: just(0, 3); break;
        case kJustCentre: just(0, 2); break;
        // 5.1 has a 10-byte function for this, 5.0 a single byte.
        case kJustFull: if (v51_) just(0, 1); else s = "\x81"; break;
        case kJustLeft: if (v51_) just(1, 0); else s = "\x82"; break;
        case kColumnOn: s = "\x87"; break;
        case kColumnOff: s = "\x88"; break;
        case 122: s = "\xAF"; break;
        case 123: s = "\xB0"; break;
        case 124: tab(0x02); break;
        case 125: tab(0x4A); break;
        case 126: tab(0xCA); break;
        case 127: tab(0x42); break;
        case kIndent: s.assign("\xC2\x00\x00\x00\x00\x00\x00\x00\x00\x00\xC2", 11); break;
        case 129: s.assign("\xC2\x01\x00\x00\x00\x00\x00\x00\x00\x00\xC2", 11); break;
        case kTabMargin: tab(0x82); break;
        case kCentreEnd: s = "\x83"; break;
        case 132: tab(0x60); break;
        case kCentreOn: tab(0xE0); break;
        case kSoftReturn: s = "\x0D"; break;
        case 135: s = "\x81"; break;
        case 136: s = "\x82"; break;
        case kFourSpaces: s = "    "; break;
        default: return kOk;
    }
    bool is_tab = code == 112 || code == 113 || (code >= 124 && code <= 127) || code == 130 ||
                  code == 132;
    // Takes underline off before the tab and puts it back after it, so the gap is not underlined:
    // 9 bytes become 15. The job's attributes stay as they are, because the state after the tab is
    // the one before it. Indents and the centring code are not in the list.
    if (is_tab && UnderlineOn()) {
        std::string wrapped;
        wrapped.assign("\xC4\x0E\xC4", 3);
        wrapped += s;
        wrapped.append("\xC3\x0E\xC3", 3);
        s = wrapped;
    }
    return Bytes(s);
}

Status WpWriter::Justify(uint16_t code) {
    if (code == justification_) {
        return kOk;
    }
    if (!v51_ && (code == kJustRight || code == kJustCentre)) {
        return kOk;  // 5.0 has only full and left justification codes
    }
    // Not reached for the codes 5.0 leaves out, so the stored value remains the code really in
    // force and the next full or left paragraph is compared with that.
    justification_ = code;
    return Code(code);
}

Status WpWriter::InitialCodes(uint16_t paper, const int16_t* m) {
    // Both counts follow from the parts: two descriptors of 95, 3 zeros and 4 closing bytes make
    // 197, and 51 more zeros in 5.1 make 248.
    uint16_t length = v51_ ? 248 : 197;
    std::string s("\xD0\x0B", 2);
    Le16(s, length);
    auto descriptor = [&](const PaperForm& form) {
        // Each half is 47 bytes, so a descriptor with its landscape byte has 95.
        for (int half = 0; half < 2; ++half) {
            Le16(s, form.height);
            Le16(s, form.width);
            s += '\x01';
            s += '\0';
            s.append(41, ' ');
        }
        s += static_cast<char>(form.landscape ? 1 : 0);
    };
    descriptor(kPaperForms[0]);
    const PaperForm* form = &kPaperForms[0];
    for (const PaperForm& f : kPaperForms) {
        if (f.code == paper) {
            form = &f;
        }
    }
    // The second descriptor carries the document's own paper; it repeats letter when the code is
    // unknown.
    descriptor(*form);
    s.append(3, '\0');
    if (v51_) {
        s.append(51, '\0');
    }
    Le16(s, length);
    s.append("\x0B\xD0", 2);
    auto margins = [&](char sub, int16_t a, int16_t b) {
        s += '\xD0';
        s += sub;
        // Counts the bytes after this word: two zero words, the two margins, the length again and
        // the two closing bytes.
        Le16(s, 12);
        Le16(s, 0);
        Le16(s, 0);
        // From 300ths to 1200ths: 390 becomes 1560.
        Le16(s, static_cast<uint16_t>(a * 4));
        Le16(s, static_cast<uint16_t>(b * 4));
        Le16(s, 12);
        s += sub;
        s += '\xD0';
    };
    // One inch on both sides is taken as the default and needs no function.
    if (m[kLeft] != 300 || m[kRight] != 300) {
        margins('\x01', m[kLeft], m[kRight]);
    }
    if (m[kTop] != 300 || m[kBottom] != 300) {
        margins('\x05', m[kTop], m[kBottom]);
    }
    left_margin_ = m[kLeft];
    // For letter paper with a one-inch margin: 2550 - 300 = 2250.
    text_right_ = ExportPaperDims(paper).width - m[kRight];
    return Bytes(s);
}

Status WpWriter::Empty() {
    const int16_t margins[4] = {300, 300, 300, 300};
    Status st = Bytes(Prefix());
    if (st == kOk) {
        st = InitialCodes(kPaperLetter, margins);
    }
    return st == kOk ? Code(kHardReturn) : st;
}

Status WpWriter::Document(ClientRecord* client, uint16_t first, uint16_t last) {
    uint16_t paper = ExportPaperSizeGet(client, first, last);
    int16_t margins[4];
    ExportMarginsGet(client, first, last, margins);
    ExportWorkFile work(job_);
    Status st = work.Create();
    if (st != kOk) {
        return st;
    }
    work_ = work.slot();
    // 127 marks that no font has been written yet, so the first style change writes one even if
    // font and size seem to agree.
    job_->point_size = 127;
    job_->font = 0;
    job_->attributes = 0;
    st = InitialCodes(paper, margins);
    for (uint16_t n = first; st == kOk && n <= last; ++n) {
        PageRecord* page = ClientPageGet(client, n);
        PageLockGuard lock(page);
        st = lock.Lock();
        if (st == kOk) {
            st = PageWrite(page);
        }
        // Stands between pages and not after the last. A page that PageWrite passes over still
        // gets its break, which keeps the page count.
        if (st == kOk && n < last) {
            st = Code(kHardPage);
        }
    }
    // The document area goes behind the pictures' data in the work file; then
    // the output is rewritten as prefix, graphics packet and document area.
    if (st == kOk) st = ExportBufferFlush(f_);
    if (st == kOk) st = FileSeek(f_, 0, kFileSeekStart);
    if (st == kOk) st = FileSeek(work_, 0, kFileSeekEnd);
    if (st == kOk) st = ExportFileCopy(f_, work_);
    if (st == kOk) st = FileSeek(f_, 0, kFileSeekStart);
    if (st == kOk) {
        // Built only now, when the picture list is complete. The new content is longer than the
        // old by the prefix and the pictures, so it covers everything written to this file before.
        std::string prefix = Prefix();
        st = ExportWriteBytes(f_, prefix.data(), static_cast<uint16_t>(prefix.size()));
    }
    if (st == kOk) st = FileSeek(work_, 0, kFileSeekStart);
    if (st == kOk) st = ExportFileCopy(work_, f_);
    work_ = 0;
    return st;
}

// Writes a page in one of three ways: region by region across the page bounds, region by region at
// each region's own edges when the columns are irregular, or band by band with newspaper columns.
// A page that is not writable or has no regions writes nothing.
Status WpWriter::PageWrite(PageRecord* page) {
    if (!PageIsWritable(page) || PageRegionCount(page, kAllRegionList) == 0) {
        return kOk;
    }
    sx_ = PageScaleX(page);
    // Neither an open paragraph nor a pending underline is carried over from the page before.
    underline_reopen_ = false;
    para_open_ = false;
    uint16_t count = PageRegionCount(page, kAllRegionList);
    Status st = kOk;
    auto one = [&](const PageRegion* region, int32_t l, int32_t r) {
        return RegionIsPicture(region) ? PictureWrite(region, l, r) : RegionWrite(region, l, r);
    };
    if (PageLocateStateGet(page) == kLocateMethod2) {
        HeadingsCentreOnPage(page);
        for (uint16_t n = 1; st == kOk && n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region == nullptr) {
                continue;
            }
            st = one(region, page->bounds[kLeft], page->bounds[kRight]);
            if (st == kOk) st = Code(kHardReturn);
            para_open_ = false;
            if (st == kOk) st = ExportProgress(job_);
        }
        return st;
    }
    ParagraphsJoinAcrossColumns(page);
    // Must outlive the bands, which are built in this heap.
    ScratchHeap heap;
    ColumnBox* bands = nullptr;
    st = heap.Create(1024, 1024);
    if (st == kOk) st = ColumnOrderBuild(heap.id(), page, &bands);
    if (st != kOk) {
        return st;
    }
    if (ColumnLayoutIsIrregular(page, bands)) {
        for (uint16_t n = 1; st == kOk && n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region == nullptr) {
                continue;
            }
            st = one(region, RegionEdge(region, kLeft), RegionEdge(region, kRight));
            // No return while a paragraph is open, so that its text runs on into the next region.
            if (st == kOk && !para_open_) st = Code(kHardReturn);
            if (st == kOk) st = ExportProgress(job_);
        }
        return st;
    }
    // Gets the address of the list, because a picture may become its new head; the loop below must
    // therefore start from bands after this call.
    st = PictureBoxesInsert(heap.id(), page, &bands);
    for (const ColumnBox* band = bands; st == kOk && band != nullptr; band = band->next) {
        int blocks = 0;
        for (const ColumnBlock* b = band->first; b != nullptr; b = b->next) {
            ++blocks;
        }
        // The column definition has room for no more. The loop below still writes the text of all
        // blocks.
        blocks = std::min(blocks, kColumnsMax);
        st = ColumnsWrite(blocks);
        if (st == kOk && blocks > 1) st = Code(kColumnOn);
        for (const ColumnBlock* block = band->first; st == kOk && block != nullptr;
             block = block->next) {
            for (const RegionBox* box = block->first; st == kOk && box != nullptr; box = box->next) {
                const PageRegion* region = PageRegionGet(page, box->region, kAllRegionList);
                // True when another region follows in the same block. Then the return is written
                // even for an open paragraph; only at the foot of a block can a paragraph run on
                // into the next column.
                bool more = box != block->last && box->next != nullptr;
                if (region != nullptr) {
                    st = one(region, block->left, block->right);
                    if (st == kOk && (!para_open_ || more)) {
                        st = Code(kHardReturn);
                        para_open_ = false;
                    }
                    if (st == kOk) st = ExportProgress(job_);
                }
                // The block ends at its last box even if that box has a link to another.
                if (box == block->last) {
                    break;
                }
            }
        }
        if (st == kOk && blocks > 1) {
            // Columns are switched off before the next band, and with them any open paragraph
            // ends.
            st = Code(kColumnOff);
            if (st == kOk) st = Code(kHardReturn);
            para_open_ = false;
        }
    }
    return st;
}

// Makes n equal columns from the text width, whatever the widths on the page. Three columns
// between 300 and 2250 get (1950 - 300) / 3 = 550 each: 300 to 850, 1000 to 1550 and 1700 to 2250.
// One column needs no definition.
Status WpWriter::ColumnsWrite(int n) {
    if (n <= 1) {
        return kOk;
    }
    std::string s("\xD2\x01", 2);
    Le16(s, 198);
    s.append(97, '\0');
    s += static_cast<char>(n);
    int32_t w = ((1 - n) * kColumnGap - left_margin_ + text_right_) / n;
    int32_t x = left_margin_;
    for (int k = 0; k < n; ++k) {
        Le16(s, static_cast<uint16_t>(x * 4));
        Le16(s, static_cast<uint16_t>((x + w) * 4));
        x += w + kColumnGap;
    }
    // Zeros fill the unused pairs. The count ends at byte 102, and 24 pairs of 4 bytes bring it to
    // exactly 198.
    s.resize(198, '\0');
    Le16(s, 198);
    s.append("\x01\xD2", 2);
    return Bytes(s);
}

Status WpWriter::LineSpacingWrite(uint16_t spacing) {
    std::string s("\xD0\x02", 2);
    Le16(s, 8);
    // The spacing being left comes first, then the new one; 256 is single and 512 double.
    // RegionWrite calls this only on a change, which keeps the first word true.
    Le16(s, spacing == 2 ? 256 : 512);
    Le16(s, spacing == 2 ? 512 : 256);
    Le16(s, 8);
    s.append("\x02\xD0", 2);
    return Bytes(s);
}

Status WpWriter::UnderlineClose() {
    if (!UnderlineOn()) {
        return kOk;
    }
    // The stored state has to change along with the code, or the next style change would believe
    // underline is still on.
    job_->attributes = static_cast<uint16_t>(job_->attributes & ~kAttrUnderline);
    underline_reopen_ = true;
    return Code(kUnderlineOff);
}

// Takes the region paragraph by paragraph: line spacing first, then either table rows or a format
// followed by text, then a blank line where the gap on the page is wide.
Status WpWriter::RegionWrite(const PageRegion* region, int32_t left, int32_t right) {
    (void)right;
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    Status st = kOk;
    while (st == kOk && i <= n) {
        uint16_t start = i;
        bool dbl = ParagraphIsDoubleSpaced(region, i);
        if (dbl && !double_on_) {
            st = LineSpacingWrite(2);
            double_on_ = true;
        } else if (!dbl && double_on_) {
            st = LineSpacingWrite(1);
            double_on_ = false;
        }
        if (st == kOk && LineHas(LineAt(region, i), kLineTableRow)) {
            st = TabRowsWrite(region, &i, left);
            // The table left its own stops in force, so the next ordinary paragraph must write the
            // default ones again.
            tabs_changed_ = true;
        } else if (st == kOk) {
            // A paragraph carried over from the region before keeps its format; new indent codes
            // would land in the middle of it.
            if (!(i == 1 && para_open_)) {
                if (tabs_changed_) {
                    st = DefaultTabsWrite();
                    tabs_changed_ = false;
                }
                if (st == kOk) st = ParagraphFormat(region, i, left);
            }
            if (st == kOk) st = ParagraphTextWrite(region, &i);
        }
        // Guards against a paragraph that moved the index nowhere, which would repeat this loop
        // for ever.
        if (i <= start) {
            i = static_cast<uint16_t>(start + 1);
        }
        if (!v51_) {
            centring_ = false;
        }
        if (st == kOk) st = UnderlineClose();
        if (st == kOk && i <= n) {
            if (ParagraphGapIsWide(region, i, double_on_)) {
                st = Code(kHardReturn);
            }
        }
    }
    return st == kOk ? RegionClose(region) : st;
}

// Attributes never run on from one region into the next.
Status WpWriter::RegionClose(const PageRegion*) {
    // Font and size are taken over from the job, so that the attributes are what differs.
    LineStyle plain{job_->font, 0, job_->point_size, 0};
    return StyleChange(plain);
}

// Writes what stands before a paragraph's text: justification, indent codes and, for some list
// items, the mark itself. The indent comes from the paragraph's leftmost line, measured from the
// left edge the caller gives.
Status WpWriter::ParagraphFormat(const PageRegion* region, uint16_t i, int32_t left) {
    uint16_t last = ParagraphLast(region, i);
    uint16_t n = LinesOf(region);
    int32_t smallest = LineEdge(LineAt(region, i), kLeft);
    int32_t largest = LineEdge(LineAt(region, i), kRight);
    for (uint16_t k = i; k <= last; ++k) {
        smallest = std::min(smallest, LineEdge(LineAt(region, k), kLeft));
        largest = std::max(largest, LineEdge(LineAt(region, k), kRight));
    }
    int32_t l = Sx(smallest - left);
    // Less than 21 of 300ths counts as no indent, which absorbs small shifts of the page.
    if (std::abs(l) < 21) {
        l = 0;
    } else {
        // Rounds to quarter inches: 100 gives 75, and 120 gives 150. A paragraph narrower than one
        // inch then loses half an inch of indent, but not below 0.
        l = (l + 37) / 75 * 75;
        if (Sx(largest - smallest) < 300) {
            l = std::max(0, l - 150);
        }
    }
    const PageLine* line = LineAt(region, i);
    const PageLine* next = i < n ? LineAt(region, static_cast<uint16_t>(i + 1)) : nullptr;
    Status st = kOk;
    if (!v51_ && LineHas(line, kLineCentred)) {
        st = Code(kCentreOn);
        // ParagraphTextWrite sees this flag and writes the end code after the first line.
        centring_ = true;
        return st;
    }
    if (LineHas(line, kLineRight)) {
        return Justify(kJustRight);
    }
    if (LineHas(line, kLineCentred)) {
        return Justify(kJustCentre);
    }
    st = Justify(LineHas(line, kLineJustified) ? kJustFull : kJustLeft);
    auto repeat = [&](uint16_t code, int32_t times) {
        Status s = kOk;
        // The limit of 64 keeps a wild measurement from filling the file with codes; a count of 0
        // or less writes nothing.
        for (int32_t t = 0; s == kOk && t < times && t < 64; ++t) {
            s = Code(code);
        }
        return s;
    };
    if (st != kOk) {
        return st;
    }
    // Makes a hanging indent: the paragraph is indented as far as its text, then the first line is
    // moved back by the depth h. With a mark at 150 and text 150 further right, two indents and
    // one step back go out. Without a usable next line h is half an inch.
    if (LineHas(line, kLineListItem)) {
        int32_t h = 0;
        if (next != nullptr) {
            h = (Sx(LineEdge(next, kLeft) - LineEdge(line, kLeft)) + 30) / 75 * 75;
        }
        if (h <= 0) {
            h = 150;
        }
        st = repeat(kIndent, (l + h + 75) / 150);
        if (st == kOk) st = repeat(kTabMargin, (h + 75) / 150);
        // The mark is a line of its own beside the text. It goes out here with an indent after it,
        // and ParagraphTextWrite then starts at the line that follows.
        if (st == kOk && LineHas(line, kLineRowContinues) && next != nullptr) {
            st = LineTextWrite(line);
            // LineTextWrite leaves off a final hyphen, so a mark that is just a dash would be lost
            // without this.
            if (st == kOk && LineEndsWith(line, '-')) st = Byte(kHardHyphen);
            if (st == kOk) st = Code(kIndent);
        }
        return st;
    }
    if (LineHas(line, kLineFirstIndent)) {
        st = repeat(kIndent, (l + 75) / 150);
        // The style goes out before the spaces, so that they take the font of the text after them.
        if (st == kOk) st = StyleChange(LineFirstStyle(line));
        return st == kOk ? Code(kFourSpaces) : st;
    }
    if (l != 0) {
        // A paragraph that is the region's last line gets four spaces in place of indents.
        if (i == n) {
            st = StyleChange(LineFirstStyle(line));
            return st == kOk ? Code(kFourSpaces) : st;
        }
        return repeat(kIndent, (l + 75) / 150);
    }
    return kOk;
}

// Writes the lines of one paragraph and decides what joins each to the next: nothing after a
// hyphen, a space, a soft return, or a hard return at the paragraph's end.
Status WpWriter::ParagraphTextWrite(const PageRegion* region, uint16_t* index) {
    para_open_ = false;
    uint16_t n = LinesOf(region);
    uint16_t last = ParagraphLast(region, *index);
    uint16_t k = *index;
    const PageLine* first = LineAt(region, k);
    if (LineHas(first, kLineListItem) && LineHas(first, kLineRowContinues) && k < last) {
        ++k;  // the mark went out with the paragraph format
    }
    Status st = kOk;
    for (; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        st = LineTextWrite(line);
        bool hyphen = LineEndsWith(line, '-');
        if (st == kOk && hyphen) {
            // A soft hyphen needs a next line in the same paragraph that completes the word.
            // Otherwise the hyphen is taken as part of the text and stays hard.
            bool soft = k < last && ExportHyphenJoin(line, LineAt(region, static_cast<uint16_t>(k + 1)));
            st = Byte(soft ? kSoftHyphen : kHardHyphen);
        }
        if (st == kOk && centring_) {
            st = Code(kCentreEnd);
            centring_ = false;
        }
        if (st != kOk) {
            break;
        }
        if (LineHas(line, kLineParagraphEnd)) {
            st = Code(kHardReturn);
        } else if (k == n) {
            // The region is used up but the paragraph has no end mark, so RegionWrite must
            // continue it in the next region.
            para_open_ = true;
            if (!hyphen) {
                st = Byte(' ');  // the paragraph goes on in the next region
            }
        } else if (!hyphen) {
            st = LineHas(line, kLineRowContinues) ? Byte(' ') : Code(kSoftReturn);
        }
    }
    *index = static_cast<uint16_t>(last + 1);
    return st;
}

// Takes stops as position and type, the position in 1200ths from the left margin. They are sorted,
// a repeated position keeps its lowest type, and stops after the fortieth are dropped.
Status WpWriter::TabSetWrite(const std::vector<std::pair<int32_t, uint8_t>>& stops) {
    // Counts what follows the length word: 100 bytes of old stops, 100 of new ones, 4 closing
    // bytes and, in 5.1, 4 zeros.
    uint16_t length = v51_ ? 208 : 204;
    std::string s("\xD0\x04", 2);
    Le16(s, length);
    s.append(80, '\xFF');
    s.append(20, '\0');
    // 5.1 takes stops from the margin, 5.0 from the paper's edge: with a margin of 300, a stop at
    // 600 becomes 1800.
    int32_t origin = v51_ ? 0 : left_margin_ * 4;
    std::vector<std::pair<int32_t, uint8_t>> sorted = stops;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 sorted.end());
    if (sorted.size() > static_cast<size_t>(kTabSlots)) {
        sorted.resize(kTabSlots);
    }
    uint8_t types[kTabSlots] = {};
    for (int k = 0; k < kTabSlots; ++k) {
        if (k < static_cast<int>(sorted.size())) {
            // Stops short of 0xFFFF, because that value marks an unused slot.
            Le16(s, static_cast<uint16_t>(std::clamp(origin + sorted[k].first, 0, 0xFFFE)));
            types[k] = sorted[k].second;
        } else {
            Le16(s, 0xFFFF);
        }
    }
    for (int k = 0; k < kTabSlots; k += 2) {
        // Two types share a byte, the earlier slot in the high half: types 2 and 5 give 0x25.
        s += static_cast<char>((types[k] << 4) | (types[k + 1] & 0x0F));
    }
    if (v51_) {
        s.append(4, '\0');
    }
    Le16(s, length);
    s.append("\x04\xD0", 2);
    return Bytes(s);
}

Status WpWriter::DefaultTabsWrite() {
    std::vector<std::pair<int32_t, uint8_t>> stops;
    for (int k = 1; k <= 15; ++k) {
        // A stop every half inch, which is the step ParagraphFormat counts its indents in.
        stops.emplace_back(600 * k, 0);
    }
    return TabSetWrite(stops);
}

// Writes table rows. It first sets tab stops from those the rows use, then puts the needed tabs
// before each cell. A line that marks its row as continuing is followed by another cell; any other
// line ends its row.
Status WpWriter::TabRowsWrite(const PageRegion* region, uint16_t* index, int32_t left) {
    uint16_t i = *index;
    uint16_t last = ParagraphLast(region, i);
    uint16_t n = LinesOf(region);
    uint16_t count = RegionTabCount(region);
    ParagraphStops scan = ParagraphStopsScan(region, i, last);
    std::vector<bool>& used = scan.used;
    const bool without = scan.without;
    const int32_t smallest = scan.left_unstopped;
    Status st = Justify(kJustLeft);
    // Some lines stand on no stop and are clearly indented. They get a stop of their own, and
    // every row then begins with a tab to it.
    bool leading = without && Sx(smallest - left) > 30;
    if (st == kOk && count < 256) {
        std::vector<std::pair<int32_t, uint8_t>> stops;
        if (leading) {
            stops.emplace_back(Sx(smallest - left) * 4, 0);
        }
        // Kinds 1 and 2 of a stop change places in the file's numbering.
        static const uint8_t kTypes[4] = {0, 2, 1, 3};
        for (uint16_t t = 0; t < count; ++t) {
            const TabStop* stop = RegionTab(region, t);
            int32_t d = Sx(stop->position - left);
            // Stops that no line uses, or that lie almost at the left edge, are not written; the
            // cell loop leaves out the tab for an own stop that near, too.
            if (!used[t] || d <= 60) {
                continue;
            }
            uint8_t type = kTypes[stop->kind & 3];
            if (stop->leader == '.') {
                type = static_cast<uint8_t>(type + 4);
            }
            // Rounds to the nearest 15 of 300ths before the change to 1200ths: 152 becomes 150 and
            // is written as 600.
            stops.emplace_back((d + 8) / 15 * 15 * 4, type);
        }
        st = TabSetWrite(stops);
    }
    if (st == kOk && leading) st = Code(kTabLeft);
    int32_t text_end = -32768;
    uint16_t next_stop = 0;
    uint16_t k = i;
    for (; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t t = 0;
        if (LineStop(region, line, &t)) {
            for (uint16_t u = next_stop; st == kOk && u < t; ++u) {
                const TabStop* stop = RegionTab(region, u);
                // A passed stop needs a tab only if the text of the cell before ends to its left;
                // text that already runs beyond it has used it up.
                if (used[u] && stop->position > text_end) {
                    st = Code(static_cast<uint16_t>(kTabLeft + (stop->kind & 3)));
                }
            }
            const TabStop* own = RegionTab(region, t);
            if (st == kOk && Sx(own->position - left) > 60) {
                st = Code(static_cast<uint16_t>(kTabLeft + (own->kind & 3)));
            }
            next_stop = static_cast<uint16_t>(t + 1);
        } else if (!leading && Sx(LineEdge(line, kLeft) - left) > 60) {
            // A line on no stop is moved right with spaces, their number taken from its distance
            // and the point size of its first style. Underline is off meanwhile, so the gap stays
            // blank.
            int32_t spaces = Sx(LineEdge(line, kLeft) - left) /
                             PointsDivisor(LineFirstStyle(line).point_size) / 3;
            bool underline = UnderlineOn();
            if (underline) st = Code(kUnderlineOff);
            if (st == kOk) st = TextSpacesPut(f_, spaces);
            if (st == kOk && underline) st = Code(kUnderlineOn);
        }
        if (st == kOk) st = LineTextWrite(line);
        if (st == kOk && LineEndsWith(line, '-')) st = Byte(kHardHyphen);
        if (st != kOk) {
            break;
        }
        // Leaves before any row break is written, so the single hard return after the loop closes
        // the table. The index is moved past this line first.
        if (LineHas(line, kLineParagraphEnd) || k == n || k == last) {
            ++k;
            break;
        }
        if (LineHas(line, kLineRowContinues)) {
            // The next cell of this row uses this to tell which stops the text has already passed.
            text_end = LineEdge(line, kLeft) + LineTextWidthGet(line, sx_);
        } else {
            // Ends the row: underline must be off before the break, and the stop search starts
            // over at the first stop.
            st = UnderlineClose();
            if (st == kOk) st = Code(kHardReturn);
            if (st == kOk && leading) st = Code(kTabLeft);
            next_stop = 0;
            text_end = -32768;
        }
    }
    *index = k;
    return st == kOk ? Code(kHardReturn) : st;
}

Status WpWriter::LineTextWrite(const PageLine* line) {
    const char* text = LineChars(line);
    uint16_t length = LineWrittenLength(line);
    LineRun runs[kLineRunsMax];
    uint16_t count = LineRunsGet(line, runs, kLineRunsMax);
    Status st = kOk;
    for (uint16_t r = 0; st == kOk && r < count && runs[r].start < length; ++r) {
        // The written length may be shorter than the runs together, so the run that crosses it is
        // cut and later ones are skipped.
        uint16_t n = std::min<uint16_t>(runs[r].length, static_cast<uint16_t>(length - runs[r].start));
        st = StyleChange(runs[r].style);
        // Only the last run holds the line's final hyphen; a hyphen at the end of an earlier run
        // is ordinary text and is kept.
        bool last_run = r + 1 == count || runs[r + 1].start >= length;
        if (st == kOk) st = CharsWrite(text + runs[r].start, n, !last_run);
    }
    return st;
}

// Every character of the run, however long: the run is never cut. A final
// "-" of the line is left to the paragraph writer.
Status WpWriter::CharsWrite(const char* text, uint16_t n, bool keep_last_hyphen) {
    std::string out;
    out.reserve(n + 16u);
    for (uint16_t i = 0; i < n; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == '-') {
            if (i + 1 == n && !keep_last_hyphen) {
                break;
            }
            out += static_cast<char>(kHardHyphen);
        } else if (c < 32 || c == 127) {
            out += ' ';  // control bytes would read as function codes
        } else if (c < 128) {
            out += static_cast<char>(c);
        } else {
            // 233 gives set 1, character 41, written as C0 29 01 C0: the character comes before
            // the set, both between marker bytes.
            WpChar w = kHighChars[c - 128];
            if (w.set == 0) {
                out += static_cast<char>(w.ch == 0 ? '?' : w.ch);
            } else {
                out += '\xC0';
                out += static_cast<char>(w.ch);
                out += static_cast<char>(w.set);
                out += '\xC0';
            }
        }
    }
    return Bytes(out);
}

// Writes just the difference between the style in force and the wanted one. A font function goes
// first if font or size differs, then the attribute codes.
Status WpWriter::StyleChange(const LineStyle& to) {
    Status st = kOk;
    if (to.font != job_->font ||
        ExportPointSizeFloor(to.point_size) != ExportPointSizeFloor(job_->point_size) ||
        job_->point_size == 127) {
        st = FontWrite(to);
    }
    uint16_t suppressed = job_->options.suppressed;
    uint16_t from = static_cast<uint16_t>(job_->attributes & ~suppressed);
    uint16_t want = static_cast<uint16_t>(to.attributes & ~suppressed);
    if (underline_reopen_ && (want & kAttrUnderline) != 0) {
        from = static_cast<uint16_t>(from & ~kAttrUnderline);
    }
    underline_reopen_ = false;
    static const struct {
        uint16_t bit;
        uint8_t code;
    } kAttrs[] = {{kAttrSuper, 5}, {kAttrSub, 6}, {kAttrBold, 12}, {kAttrItalic, 8},
                  {kAttrUnderline, 14}};
    std::string s;
    for (const auto& a : kAttrs) {
        // Only bits that differ pass. From bold to italic this gives C4 0C C4 and then C3 08 C3.
        if (((from ^ want) & a.bit) == 0) {
            continue;
        }
        char c = static_cast<char>((want & a.bit) != 0 ? 0xC3 : 0xC4);
        s += c;
        s += static_cast<char>(a.code);
        s += c;
    }
    if (st == kOk && !s.empty()) st = Bytes(s);
    job_->font = to.font;
    // Stored with the suppressed bits still in; whoever reads the value masks them out.
    job_->attributes = to.attributes;
    job_->point_size = to.point_size;
    return st;
}

// Chooses a face from the preferences by font number, with Courier for an unknown number, and
// describes it by the figures of its type family. The name serves to find the family and is not
// written itself.
Status WpWriter::FontWrite(const LineStyle& style) {
    const ClientPreferences* p = job_->prefs;
    const char* face = "Courier";
    uint8_t byte = kPitchMonoDefault;
    if (style.font == 1) {
        face = p->serif, byte = kPitchSerifDefault;
    } else if (style.font == 2) {
        face = p->sans_serif, byte = kPitchSansDefault;
    } else if (style.font == 3) {
        face = p->monospaced, byte = kPitchMonoDefault;
    }
    char name[kFontNameBytes + 1] = {};
    // The buffer is zeroed and one byte longer than the most that is copied, so the name is
    // terminated even when it is cut.
    std::memcpy(name, face, strnlen(face, kFontNameBytes));
    ExportFontPitchGet(name, &byte);
    const Typeface* t = &kTypefaceOther;
    for (const Typeface& f : kTypefaces) {
        if (f.family == FamilyOf(byte)) {
            t = &f;
        }
    }
    uint32_t size = ExportPointSizeFloor(style.point_size);
    std::string s("\xD1\x01", 2);
    if (v51_) {
        Le16(s, 35);
        s += '\0';
        for (int w = 0; w < 7; ++w) {
            uint32_t v = t->words[w];
            if (w < 2) {
                // Scales from 12 points with rounding: 535 at 10 points gives 5356 / 12 = 446.
                v = (v * size + 6) / 12;
            }
            Le16(s, v);
        }
        s += static_cast<char>(t->bytes[0]);
        s += static_cast<char>(t->bytes[1]);
        s += static_cast<char>(t->bytes[2]);
        s += '\0';
        Le16(s, t->tail);
        s.append("\x43\x01\x13\x00", 4);
        s.append("\xFF\xFF\xFF", 3);
        Le16(s, size * 50);
        s += static_cast<char>(t->klass);
        Le16(s, 35);
    } else {
        Le16(s, 32);
        s += '\0';
        Le16(s, 500);
        Le16(s, size * 10);
        s.append("\x00\x00\x0C\x17\x8C\x0A", 6);
        s.append(5, '\0');
        s += '\x40';
        s.append(11, '\0');
        Le16(s, 32);
    }
    s.append("\x01\xD1", 2);
    return Bytes(s);
}

Status WpWriter::PictureWrite(const PageRegion* region, int32_t left, int32_t right) {
    // Pictures no image file can hold are left out, as in the other writers.
    if (job_->picture_mode == 0 || !ExportPictureSizeOk(region)) {
        return kOk;
    }
    // A picture counts as centred when both side gaps reach a sixteenth of the width, at most 150.
    // Between 300 and 2250 the limit is 121, so a picture from 800 to 1600 is centred.
    int32_t m = std::min((right - left) / 16, 150);
    bool centre = RegionEdge(region, kLeft) - left >= m && right - RegionEdge(region, kRight) >= m;
    Status st = Justify(centre ? kJustCentre : kJustLeft);
    if (st != kOk) {
        return st;
    }
    if (job_->picture_mode == kPictureModeEmbedded) {
        job_->picture_counter = static_cast<uint16_t>(job_->picture_counter + 1);
        return PictureEmbed(region);
    }
    char path[kExportPathBytes];
    st = ExportPictureFileWrite(job_, region, path);
    if (st != kOk) {
        return st;
    }
    st = Byte('[');
    // The path goes through the character conversion like other text. Passing true keeps a hyphen
    // at its very end.
    if (st == kOk) st = CharsWrite(path, static_cast<uint16_t>(StringLength(path)), true);
    if (st == kOk) st = Byte(']');
    return st == kOk ? Code(kHardReturn) : st;
}

// One 1-bit bitmap as a WPG 1.0 file: header, start record, bitmap record
// with its rows as literal runs (black is 0), end record.
Status WpWriter::PictureEmbed(const PageRegion* region) {
    ImageRecord* image = nullptr;
    Status st = ExportPictureLoad(region, &image);
    if (st != kOk) {
        return st;
    }
    // An image without a resolution is taken as 300 dpi, which also avoids a division by zero
    // below.
    uint32_t xdpi = image->x_dpi == 0 ? 300 : image->x_dpi;
    uint32_t ydpi = image->y_dpi == 0 ? 300 : image->y_dpi;
    // An empty or oversized picture is left out and the document goes on.
    if (image->width > kPictureLimitInches * xdpi || image->height > kPictureLimitInches * ydpi ||
        image->width == 0 || image->height == 0) {
        ImageDestroy(image);
        return kOk;
    }
    uint32_t w1200 = 1200u * image->width / xdpi;
    uint32_t h1200 = 1200u * image->height / ydpi;
    std::string box("\xDA\x00", 2);
    Le16(box, 121);
    // The number comes from the pictures stored so far: 33 for the first, 65 for the second. The
    // new one must not be in the list yet.
    Le16(box, 32 * (static_cast<uint32_t>(pictures_.size()) + 1) + 1);
    box += '\x02';
    box += '\x0E';
    Le16(box, w1200 + 32);
    Le16(box, h1200 + 32);
    // The box has to reach full length before fields are set by offset, as Put16At writes into
    // existing bytes.
    box.resize(121, '\0');
    Put16At(box, 38, w1200);
    Put16At(box, 40, h1200);
    Put16At(box, 44, 100);
    Put16At(box, 46, 100);
    box[52] = static_cast<char>(128);
    std::memcpy(&box[53], "VQ2_PICT", 8);
    Le16(box, 121);
    box.append("\x00\xDA", 2);
    st = Bytes(box);
    if (st == kOk) st = Code(kHardReturn);

    std::string rows;
    ImageRect all{0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    if (st == kOk) st = ImageRectLock(image, &all);
    uint32_t bytes = (image->width + 7u) / 8u;
    for (uint16_t row = 0; st == kOk && row < image->height; ++row) {
        uint8_t* data = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        st = ImageRowGet(image, 0, row, &data, &first, &end);
        // A run's count is kept to 127 so that its high bit stays clear, the sign of literal
        // bytes. A row of 200 bytes becomes runs of 127 and 73, 202 bytes in all.
        for (uint32_t b = 0; st == kOk && b < bytes; b += 127) {
            uint32_t run = std::min<uint32_t>(127, bytes - b);
            rows += static_cast<char>(run);
            for (uint32_t k = 0; k < run; ++k) {
                rows += static_cast<char>(~data[b + k]);
            }
        }
    }
    ImageRectUnlock(image, &all);
    std::string wpg("\xFFWPC", 4);
    // The first record starts right after this 16-byte header.
    Le32(wpg, 16);
    wpg += '\x01';
    wpg += '\x16';
    wpg += '\x01';
    wpg += '\x00';
    Le16(wpg, 0);
    Le16(wpg, 0);
    // The length takes 1, 3 or 5 bytes by its size. 70000 is 0x11170 and is written as FF, then
    // the words 0x8001 and 0x1170; the top bit marks the long form.
    auto record = [&](uint8_t type, const std::string& data) {
        wpg += static_cast<char>(type);
        uint32_t n = static_cast<uint32_t>(data.size());
        if (n < 0xFF) {
            wpg += static_cast<char>(n);
        } else if (n < 0x8000) {
            wpg += '\xFF';
            Le16(wpg, n);
        } else {
            wpg += '\xFF';
            Le16(wpg, 0x8000 | (n >> 16));
            Le16(wpg, n & 0xFFFF);
        }
        wpg += data;
    };
    std::string start;
    start += '\x01';
    start += '\x00';
    Le16(start, w1200);
    Le16(start, h1200);
    record(0x0F, start);
    std::string bitmap;
    Le16(bitmap, image->width);
    Le16(bitmap, image->height);
    Le16(bitmap, 1);
    Le16(bitmap, xdpi);
    Le16(bitmap, ydpi);
    bitmap += rows;
    record(0x0B, bitmap);
    record(0x10, std::string());
    ImageDestroy(image);
    // Written in pieces, because the length argument has 16 bits and a picture can be larger.
    for (size_t at = 0; st == kOk && at < wpg.size(); at += 16384) {
        size_t n = std::min<size_t>(16384, wpg.size() - at);
        st = ExportWriteBytes(work_, wpg.data() + at, static_cast<uint16_t>(n));
    }
    if (st == kOk) {
        uint32_t before = pictures_.empty() ? 0 : pictures_.back();
        // Added only after all pieces are written, so the ends agree with the work file and Prefix
        // can trust them.
        pictures_.push_back(before + static_cast<uint32_t>(wpg.size()));
    }
    return st;
}

}  // namespace

// Serves both versions, as the writer takes 5.0 or 5.1 from the job's format. The two numbers
// passed in are not used.
Status ExportWordPerfect(ClientRecord* client, const char* path, uint16_t, uint16_t) {
    return ExportDocumentRun(client, path, [&](ExportJob* job, FileSlot file) {
        return WpWriter(job, file);
    });
}

}  // namespace qel
