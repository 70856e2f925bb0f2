// The worksheet writers, Excel BIFF2 and Lotus 1-2-3 WK1: every visual row of
// text becomes a worksheet row, table rows are spread over columns by their
// tab stops, and cell texts that read as numbers become numeric cells.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/page_region_list.h"
#include "export/export_order.h"
#include "export/export_writer.h"
#include "export/table_grid.h"

namespace qel {
namespace {

// Row numbers here are zero-based, so this is the highest row index a cell may use and one less
// than the row count.
constexpr uint32_t kXlsLastRow = 16383;  // BIFF2 sheets hold 16384 rows
constexpr uint32_t kWk1LastRow = 8191;   // WK1 sheets hold 8192 rows
constexpr size_t kXlsLabelMax = 240;
// Rows joined from paragraph text stay below this in both formats, so at 237 characters or fewer
// they fit under both 240-character label limits; only table cells can reach the cut made there.
constexpr size_t kWk1RowTextLimit = 238;
constexpr size_t kWk1LabelMax = 240;

enum class CellKind { kText, kInteger, kNumber };

// State carried through a whole document. Cells go to the work file at the current row, and the
// row counter runs on across regions and pages, which is why page breaks and the sheet height can
// be read from it.
struct Sheet {
    ExportJob* job;
    FileSlot work;
    uint32_t row = 0;
    uint32_t last_row;
    bool lotus;
    int32_t scale = 256;
    // Column number for each line slot of the region being written. RegionWrite refills it per
    // region, so TableRowsWrite must not run before that.
    std::vector<uint16_t> columns;
};

// ---- Excel numbers

struct XlsNumber {
    CellKind kind = CellKind::kText;
    bool currency = false, thousands = false, decimals = false, percent = false;
    double value = 0;
};

XlsNumber NumberClassify(const std::string& text) {
    XlsNumber r;
    size_t i = 0;
    size_t n = text.size();
    auto spaces = [&]() {
        while (i < n && text[i] == ' ') {
            ++i;
        }
    };
    spaces();
    bool negative = false;
    if (i < n && (text[i] == '$' || text[i] == '-')) {
        (text[i] == '$' ? r.currency : negative) = true;
        ++i;
        spaces();
        if (i == n) {
            return XlsNumber{};
        }
    }
    double value = 0;
    bool digits = false;
    // Commas count only after a first digit and are not checked for groups of three; they set the
    // thousands flag and add nothing to the value.
    while (i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || (digits && text[i] == ','))) {
        if (text[i] == ',') {
            r.thousands = true;
        } else {
            value = value * 10 + (text[i] - '0');
            digits = true;
        }
        ++i;
    }
    bool integer = true;
    if (i < n && text[i] == '.') {
        ++i;
        double scale = 0.1;
        bool fraction = false;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value += (text[i] - '0') * scale;
            scale /= 10;
            fraction = true;
            ++i;
        }
        // A point needs at least one digit after it, so "5." remains text, while ".5" is accepted
        // without a digit before the point.
        if (!fraction) {
            return XlsNumber{};
        }
        r.decimals = true;
        integer = false;
        digits = true;
    }
    if (!digits) {
        return XlsNumber{};
    }
    if (i < n && text[i] == '%') {
        if (r.currency) {
            return XlsNumber{};
        }
        r.percent = true;
        // The cell stores the fraction and the number format shows it as a percentage: "12%" is
        // stored as 0.12. That makes it a kNumber even when no decimals were typed.
        value /= 100;
        integer = false;
        ++i;
    }
    spaces();
    // Anything left over, such as a unit or a second word, makes the whole cell text.
    if (i != n) {
        return XlsNumber{};
    }
    r.value = negative ? -value : value;
    // The integer record holds an unsigned 16-bit word, so negative values, fractions and values
    // from 65535 up go to the floating-point record instead.
    r.kind = integer && !negative && value < 65535 ? CellKind::kInteger : CellKind::kNumber;
    return r;
}

// Returns an index into kXlsFormats, so the two must change together. The order of the tests sets
// priority: currency wins over thousands, so "$70,000.00" gets 7, not 4.
uint8_t XlsFormatOf(const XlsNumber& r) {
    if (r.kind == CellKind::kInteger) {
        return r.thousands ? 3 : 1;
    }
    if (r.currency) {
        return r.decimals ? 7 : 5;
    }
    if (r.percent) {
        return r.decimals ? 10 : 9;
    }
    if (r.thousands) {
        return r.decimals ? 4 : 3;
    }
    return r.decimals ? 2 : 1;
}

// Writes the eight bytes of the IEEE double with the low half first, as both file formats expect.
// For 1.0 the first dword is 0 and the second is 0x3FF00000.
Status PutDouble(FileSlot file, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(bits));
    Status st = ExportPutDword(file, static_cast<uint32_t>(bits));
    return st == kOk ? ExportPutDword(file, static_cast<uint32_t>(bits >> 32)) : st;
}

// Writes one BIFF2 cell record as integer, number or label. Only table cells are tested for
// numbers, so a paragraph consisting of a year stays a label.
Status XlsCellWrite(Sheet& s, const std::string& text, bool table, uint8_t font, uint16_t column) {
    XlsNumber number = table ? NumberClassify(text) : XlsNumber{};
    // Common start of the three records: type, body length, row, column and three attribute bytes.
    // The length passed in counts the 7 bytes from row to attributes plus the value: 7 + 2 = 9 for
    // an integer, 7 + 8 = 15 for a double.
    auto head = [&](uint16_t type, uint16_t length, uint8_t format) {
        Status st = ExportPutWord(s.work, type);
        if (st == kOk) st = ExportPutWord(s.work, length);
        if (st == kOk) st = ExportPutWord(s.work, static_cast<uint16_t>(s.row));
        if (st == kOk) st = ExportPutWord(s.work, column);
        // The first byte refers to cell format 0 and sets the locked bit. The second packs the
        // font index into its top two bits and the number format into the lower six, so italic (1)
        // with format 0 gives 64.
        uint8_t attr[3] = {0x40, static_cast<uint8_t>(font * 64 + format), 0};
        return st == kOk ? ExportPutBytes(s.work, attr, 3) : st;
    };
    if (number.kind == CellKind::kInteger) {
        Status st = head(2, 9, XlsFormatOf(number));
        return st == kOk ? ExportPutWord(s.work, static_cast<uint16_t>(number.value)) : st;
    }
    if (number.kind == CellKind::kNumber) {
        Status st = head(3, 15, XlsFormatOf(number));
        return st == kOk ? PutDouble(s.work, number.value) : st;
    }
    size_t length = std::min(text.size(), kXlsLabelMax);
    // The 8 is the 7-byte cell head plus the length byte that precedes the characters. The cap of
    // 240 keeps that count within its single byte.
    Status st = head(4, static_cast<uint16_t>(8 + length), 0);
    if (st == kOk) st = ExportPutByte(s.work, static_cast<uint8_t>(length));
    return st == kOk ? ExportPutBytes(s.work, text.data(), static_cast<uint16_t>(length)) : st;
}

// ---- Lotus numbers and labels

CellKind LotusNumberKind(const std::string& text) {
    bool digit = false, sign = false, separator = false;
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') {
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
            ++digits;
        } else if (c == '-' || c == '$') {
            // Only one sign character is accepted and it must come before the first digit, so "5-"
            // and "-$5" are labels.
            if (sign || digit) {
                return CellKind::kText;
            }
            sign = true;
        } else if (c == ',' || c == '.') {
            // A comma or point must be followed directly by a digit, which keeps "12," and "3." as
            // text.
            if (i + 1 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                return CellKind::kText;
            }
            separator = true;
        } else {
            return CellKind::kText;
        }
    }
    if (!digit) {
        return CellKind::kText;
    }
    // The integer record is a signed 16-bit word. Four digits reach at most 9999 and fit; from
    // five digits up, leading zeros included, the double record is used so that 40000 cannot
    // overflow.
    return separator || digits >= 5 ? CellKind::kNumber : CellKind::kInteger;
}

// Label bytes 128-255 in code page 437, the character set WK1 readers apply
// to labels; a character that set lacks becomes its plain ASCII form.
constexpr uint8_t kLotusHigh[128] = {
    63, 63, 44, 159, 34, 46, 43, 43, 94, 37, 83, 60, 79, 63, 90, 63,  // 128-143
    63, 39, 39, 34, 34, 42, 45, 45, 126, 63, 115, 62, 111, 63, 122, 89,  // 144-159
    255, 173, 155, 156, 63, 157, 124, 63, 34, 63, 166, 174, 170, 45, 63, 45,  // 160-175
    248, 241, 253, 51, 39, 230, 63, 250, 44, 49, 167, 175, 172, 171, 63, 168,  // 176-191
    65, 65, 65, 65, 142, 143, 146, 128, 69, 144, 69, 69, 73, 73, 73, 73,  // 192-207
    68, 165, 79, 79, 79, 79, 153, 120, 79, 85, 85, 85, 154, 89, 63, 225,  // 208-223
    133, 160, 131, 97, 132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,  // 224-239
    100, 164, 149, 162, 147, 111, 148, 246, 111, 151, 163, 150, 129, 121, 63, 152,  // 240-255
};

void LotusCharsConvert(std::string& text) {
    for (char& ch : text) {
        // Plain char may be signed, so the byte is converted to unsigned before the comparison and
        // the table lookup. Each byte is replaced by exactly one byte, so the text length does not
        // change.
        auto c = static_cast<uint8_t>(ch);
        if (c >= 128) {
            ch = static_cast<char>(kLotusHigh[c - 128]);
        }
    }
}

// Writes one WK1 cell record. The text is taken by value because a label is converted to the Lotus
// character set in place.
Status LotusCellWrite(Sheet& s, std::string text, uint16_t column) {
    CellKind kind = LotusNumberKind(text);
    // WK1 cells put the format byte first, then column before row, the reverse of the BIFF2 order.
    // These 5 bytes are part of the length each caller passes.
    auto head = [&](uint16_t type, uint16_t length, uint8_t format) {
        Status st = ExportPutWord(s.work, type);
        if (st == kOk) st = ExportPutWord(s.work, length);
        if (st == kOk) st = ExportPutByte(s.work, format);
        if (st == kOk) st = ExportPutWord(s.work, column);
        return st == kOk ? ExportPutWord(s.work, static_cast<uint16_t>(s.row)) : st;
    };
    if (kind == CellKind::kText) {
        LotusCharsConvert(text);
        size_t length = std::min(text.size(), kWk1LabelMax);
        // The 7 extra bytes are the 5-byte cell head, the apostrophe that marks a left-aligned
        // label and the closing zero. "Total" therefore has a body length of 12.
        Status st = head(15, static_cast<uint16_t>(length + 7), 0xFF);
        if (st == kOk) st = ExportPutByte(s.work, '\'');
        if (st == kOk) st = ExportPutBytes(s.work, text.data(), static_cast<uint16_t>(length));
        return st == kOk ? ExportPutByte(s.work, 0) : st;
    }
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false, currency = false, thousands = false;
    if (i < text.size() && text[i] == '-') { negative = true; ++i; }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '$') { currency = true; ++i; }
    // The text has already passed LotusNumberKind, so this parse does no checking of its own: it
    // picks out digits and separators and steps over spaces.
    double value = 0, scale = 0.1;
    int places = 0;
    bool fraction = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            fraction = true;
        } else if (c == ',') {
            thousands = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (fraction) {
                value += (c - '0') * scale;
                scale /= 10;
                ++places;
            } else {
                value = value * 10 + (c - '0');
            }
        }
    }
    if (negative) {
        value = -value;
    }
    if (kind == CellKind::kInteger) {
        // 0x80 is the protected bit with a fixed format of no decimals; adding 0x20 selects
        // currency. Thousands need no case here, because a comma has already made the cell a
        // kNumber.
        Status st = head(13, 7, currency ? 0xA0 : 0x80);
        return st == kOk ? ExportPutWord(s.work, static_cast<uint16_t>(static_cast<int16_t>(value))) : st;
    }
    // The low four bits hold the number of decimals, hence the cap at 15, and the bits above
    // choose fixed, currency or comma style. "$12.50" gives 0xA2 and "1,234" gives 0xC0.
    uint8_t format = static_cast<uint8_t>(0x80 | (currency ? 0x20 : thousands ? 0x40 : 0) |
                                          std::min(places, 15));
    Status st = head(14, 13, format);
    return st == kOk ? PutDouble(s.work, value) : st;
}

// ---- The shared walk

Status RowAdvance(Sheet& s) {
    if (s.row >= s.last_row) {
        return kExportTooManyRows;  // the sheet ends here; never wrap onto row 0
    }
    ++s.row;
    return kOk;
}

Status CellWrite(Sheet& s, const std::string& text, bool table, const PageLine* line,
                 uint16_t column) {
    if (s.lotus) {
        return LotusCellWrite(s, text, column);
    }
    // A cell has one font, taken from the first style of the line passed in; attributes the job
    // suppresses are masked out first. Italic adds 1 and bold adds 2, matching the font order in
    // XlsHeadWrite.
    uint16_t attributes = LineFirstStyle(line).attributes & ~s.job->options.suppressed;
    uint8_t font = static_cast<uint8_t>(((attributes & kAttrItalic) != 0 ? 1 : 0) +
                                        ((attributes & kAttrBold) != 0 ? 2 : 0));
    return XlsCellWrite(s, text, table, font, column);
}

// Writes one table paragraph in which each line is a cell. A line flagged kLineRowContinues keeps
// the next line on the same row. On return the index is just past the paragraph, even after an
// error.
Status TableRowsWrite(Sheet& s, const PageRegion* region, uint16_t* index) {
    uint16_t last = ParagraphLast(region, *index);
    Status st = kOk;
    bool pending = false;
    for (uint16_t k = *index; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t column = s.columns[LineSlot(region, line)];
        st = CellWrite(s, ExportWorkText(s.job, line), true, line, column);
        pending = true;
        // The last line is excluded here and left pending, so the advance after the loop closes
        // the final row exactly once, whether or not its last cell claims to continue.
        if (st == kOk && !LineHas(line, kLineRowContinues) && k != last) {
            st = RowAdvance(s);
            pending = false;
        }
    }
    *index = static_cast<uint16_t>(last + 1);
    return st == kOk && pending ? RowAdvance(s) : st;
}

// Writes a plain paragraph with one label in column 0 per visual row. Lines chained by
// kLineRowContinues are joined with a space, and the row takes its font from the first of them.
Status TextRowsWrite(Sheet& s, const PageRegion* region, uint16_t* index) {
    uint16_t last = ParagraphLast(region, *index);
    const PageLine* first = LineAt(region, *index);
    // The first row may start with four spaces for an indent; later rows of a list item start with
    // two, set at the end of the loop.
    std::string text = LineHas(first, kLineFirstIndent) ? "    " : "";
    Status st = kOk;
    uint16_t k = *index;
    while (st == kOk && k <= last) {
        const PageLine* line = LineAt(region, k);
        const PageLine* row_first = line;
        std::string piece = ExportWorkText(s.job, line);
        // A piece that would bring the row to 238 characters is left out whole rather than cut,
        // and a later, shorter piece can still be added.
        if (piece.size() + text.size() < kWk1RowTextLimit) {
            text += piece;
        }
        // k moves along inside this loop, so afterwards it stands on the last line of the visual
        // row and the outer increment reaches the next row.
        while (k < last && LineHas(LineAt(region, k), kLineRowContinues)) {
            ++k;
            piece = ExportWorkText(s.job, LineAt(region, k));
            if (piece.size() + text.size() + 1 < kWk1RowTextLimit) {
                text += ' ';
                text += piece;
            }
        }
        st = CellWrite(s, text, false, row_first, 0);
        if (st == kOk) {
            st = RowAdvance(s);
        }
        ++k;
        text = LineHas(first, kLineListItem) ? "  " : "";
    }
    *index = static_cast<uint16_t>(last + 1);
    return st;
}

// Walks the region paragraph by paragraph, with lines numbered from 1. The row writers move the
// index themselves.
Status RegionWrite(Sheet& s, const PageRegion* region) {
    TableColumnsNumber(region, s.columns);
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    Status st = kOk;
    while (st == kOk && i <= n) {
        uint16_t start = i;
        // Spacing has to be read before the paragraph is written, because the writer moves i to
        // the next one. It is then used to judge whether the gap between them earns an empty row.
        bool dbl = ParagraphIsDoubleSpaced(region, i);
        st = LineHas(LineAt(region, i), kLineTableRow) ? TableRowsWrite(s, region, &i)
                                                       : TextRowsWrite(s, region, &i);
        // Guarantees progress: if a writer leaves the index where it was or moves it back, the
        // loop still steps one line on instead of repeating forever.
        if (i <= start) {
            i = static_cast<uint16_t>(start + 1);
        }
        if (st == kOk && i <= n) {
            if (ParagraphGapIsWide(region, i, dbl)) {
                st = RowAdvance(s);
            }
        }
    }
    return st;
}

// Chooses the order of regions on a page. Column order is used when it can be built and is
// regular; pages located by kLocateMethod2 and irregular layouts fall back to the order of the
// region list. Pictures produce no cells in either case.
Status PageWrite(Sheet& s, PageRecord* page) {
    s.scale = PageScaleX(page);
    uint16_t count = PageRegionCount(page, kAllRegionList);
    const PageRegion* previous = nullptr;
    auto list_order = [&]() {
        Status st = kOk;
        for (uint16_t n = 1; st == kOk && n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region == nullptr) {
                continue;
            }
            // In list order Lotus gets an empty row only where the vertical gap to the previous
            // region exceeds 30 units, while Excel gets one after every text region. Pictures
            // count as the previous region too, so the gap is measured from their lower edge.
            if (s.lotus && previous != nullptr &&
                RegionEdge(region, kTop) > RegionEdge(previous, kBottom) + 30) {
                st = RowAdvance(s);
            }
            previous = region;
            if (st == kOk && !RegionIsPicture(region)) {
                st = RegionWrite(s, region);
                if (st == kOk && !s.lotus) {
                    st = RowAdvance(s);
                }
            }
            if (st == kOk && (s.lotus || !RegionIsPicture(region))) {
                st = ExportProgress(s.job);
            }
        }
        return st;
    };
    if (PageLocateStateGet(page) == kLocateMethod2) {
        return list_order();
    }
    // The column boxes are built with this heap's id, so the heap has to stay in scope until the
    // walk below has finished.
    ScratchHeap heap;
    Status st = heap.Create(s.lotus ? 4096 : 1024, 1024);
    ColumnBox* bands = nullptr;
    if (st == kOk) {
        st = ColumnOrderBuild(heap.id(), page, &bands);
    }
    if (st != kOk) {
        return st;
    }
    if (ColumnOrderIsIrregular(page, bands)) {
        return list_order();
    }
    return ColumnOrderWalk(bands, [&](const ColumnBox*, const ColumnBlock*,
                                      const RegionBox* box) -> Status {
        const PageRegion* region = PageRegionGet(page, box->region, kAllRegionList);
        if (region == nullptr || RegionIsPicture(region)) {
            return kOk;
        }
        Status r = RegionWrite(s, region);
        if (r == kOk) r = RowAdvance(s);
        return r == kOk ? ExportProgress(s.job) : r;
    });
}

// Both formats frame a record the same way: type word, length word, body. End records pass a null
// body with length 0.
Status RecordPut(FileSlot f, uint16_t type, const void* data, uint16_t length) {
    Status st = ExportPutWord(f, type);
    if (st == kOk) st = ExportPutWord(f, length);
    return st == kOk ? ExportPutBytes(f, data, length) : st;
}

// ---- Excel

const char* const kXlsFormats[21] = {
    "General", "0", "0.00", "#,##0", "#,##0.00", "$#,##0;($#,##0)", "$#,##0;[Red]($#,##0)",
    "$#,##0.00;($#,##0.00)", "$#,##0.00;[Red]($#,##0.00)", "0%", "0.00%", "0.00E+00",
    "m/d/yy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss",
    "m/d/yy h:mm"};

// Writes everything that precedes the cells. It needs the final row count, the column widths and
// the page breaks, so for a real document it can run only after all pages have been written to the
// work file.
Status XlsHeadWrite(FileSlot f, uint16_t rows, uint16_t columns, const uint16_t* widths,
                    const std::vector<uint16_t>& breaks) {
    uint8_t bof[4] = {2, 0, 0x10, 0};
    Status st = RecordPut(f, 9, bof, 4);
    // The extents are given as first index and one past the last, so a row counter of 50 describes
    // rows 0 to 49.
    uint8_t dim[8] = {0, 0, static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8), 0, 0,
                      static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8)};
    if (st == kOk) st = RecordPut(f, 0, dim, 8);
    for (uint16_t c = 0; st == kOk && widths != nullptr && c < columns && c < 256; ++c) {
        // Widths are stored in 1/256 of a character and limited to 4 to 32 characters, which keeps
        // the product at 8192 or less. A width of 10 becomes 2560. Column indexes are single bytes
        // here, hence the stop at 256.
        uint16_t w = static_cast<uint16_t>(std::clamp<int>(widths[c], 4, 32) * 256);
        uint8_t cw[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c), static_cast<uint8_t>(w),
                         static_cast<uint8_t>(w >> 8)};
        st = RecordPut(f, 36, cw, 4);
    }
    // The order fixes the font indexes that cells refer to: 0 plain, 1 italic (attribute 2), 2
    // bold (attribute 1). The height of 200 is in twentieths of a point, so 10 points.
    for (uint8_t attr : {0, 2, 1}) {
        uint8_t font[9] = {200, 0, attr, 0, 4, 'H', 'e', 'l', 'v'};
        if (st == kOk) st = RecordPut(f, 49, font, 9);
    }
    // This count must equal the size of kXlsFormats, whose positions are the format numbers
    // returned by XlsFormatOf.
    uint8_t count[2] = {21, 0};
    if (st == kOk) st = RecordPut(f, 31, count, 2);
    for (const char* format : kXlsFormats) {
        // One length byte plus up to 39 characters. The longest format in the table has 26, and a
        // longer addition must still fit because the copy is not bounded.
        uint8_t rec[40];
        size_t n = std::strlen(format);
        rec[0] = static_cast<uint8_t>(n);
        std::memcpy(rec + 1, format, n);
        if (st == kOk) st = RecordPut(f, 30, rec, static_cast<uint16_t>(n + 1));
    }
    // One cell format record: cells name it in their first attribute byte,
    // and readers that resolve it find a plain one (their own attributes
    // still give font and number format).
    uint8_t xf[4] = {0, 0, 0, 0};
    if (st == kOk) st = RecordPut(f, 0x43, xf, 4);
    if (st == kOk && !breaks.empty()) {
        std::vector<uint8_t> rec;
        rec.push_back(static_cast<uint8_t>(breaks.size()));
        rec.push_back(static_cast<uint8_t>(breaks.size() >> 8));
        for (uint16_t b : breaks) {
            rec.push_back(static_cast<uint8_t>(b));
            rec.push_back(static_cast<uint8_t>(b >> 8));
        }
        st = RecordPut(f, 27, rec.data(), static_cast<uint16_t>(rec.size()));
    }
    return st;
}

// Gives a document without a text page a valid sheet: the head, one blank cell at row 0, column 0,
// and the end record.
Status XlsEmpty(FileSlot f) {
    Status st = XlsHeadWrite(f, 20, 20, nullptr, {});
    uint8_t blank[7] = {0, 0, 0, 0, 0, 0, 0};
    if (st == kOk) st = RecordPut(f, 1, blank, 7);
    return st == kOk ? RecordPut(f, 10, nullptr, 0) : st;
}

// Builds the file in two parts. Cells go to a work file first, because widths, row count and
// breaks are known only once the pages are done; then the head is written to the output and the
// cells are copied behind it.
Status SheetDocument(ClientRecord* client, ExportJob* job, FileSlot out, uint16_t first,
                     uint16_t page_breaks, bool lotus) {
    ExportWorkFile work(job);
    Status st = work.Create();
    if (st != kOk) {
        return st;
    }
    // Passed to TableColumnWidthsGet for each written page. Everything starts at zero, and the
    // first zero later marks the end of the used columns.
    std::vector<uint16_t> widths(kColumnWidthCount, 0);
    Sheet s{job, work.slot(), 0, lotus ? kWk1LastRow : kXlsLastRow, lotus, 256, {}};
    uint16_t last = ClientPageCount(client);
    std::vector<uint16_t> breaks;
    for (uint16_t n = first; st == kOk && n <= last; ++n) {
        PageRecord* page = ClientPageGet(client, n);
        bool writable = lotus ? PageIsWritable(page) : PageHasText(page);
        if (writable) {
            PageLockGuard lock(page);
            st = lock.Lock();
            if (st == kOk) st = TableColumnWidthsGet(page, widths.data());
            if (st == kOk) st = PageWrite(s, page);
            if (st == kOk && page_breaks != 0 && n < last) {
                if (lotus) {
                    // A label record in column 0 at the current row whose text is |::, the page
                    // break mark of 1-2-3. It occupies a row of its own, so the row counter must
                    // move on before the next page.
                    uint8_t cell[9] = {0xFF, 0, 0, static_cast<uint8_t>(s.row),
                                       static_cast<uint8_t>(s.row >> 8), '|', ':', ':', 0};
                    st = RecordPut(s.work, 15, cell, 9);
                    if (st == kOk) st = RowAdvance(s);
                } else {
                    // Excel breaks are only collected here, since their record belongs in the
                    // head. The value is the row where the next page begins, and no row is used
                    // up.
                    breaks.push_back(static_cast<uint16_t>(s.row));
                }
            }
        } else if (page_breaks != 0) {
            if (lotus) {
                uint8_t cell[9] = {0xFF, 0, 0, static_cast<uint8_t>(s.row),
                                   static_cast<uint8_t>(s.row >> 8), '|', ':', ':', 0};
                st = RecordPut(s.work, 15, cell, 9);
            } else {
                breaks.push_back(static_cast<uint16_t>(s.row));
            }
            if (st == kOk) st = RowAdvance(s);
        }
    }
    if (st == kOk) st = lotus ? RecordPut(s.work, 1, nullptr, 0) : RecordPut(s.work, 10, nullptr, 0);
    // The cells are read back from the work file below, so buffered bytes have to reach it first.
    if (st == kOk) st = ExportBufferFlush(s.work);
    if (st != kOk) {
        return st;
    }
    if (lotus) {
        uint8_t bof[2] = {0x06, 0x04};
        st = RecordPut(out, 0, bof, 2);
        // Width records are written only if a second column is in use; a sheet with text in one
        // column keeps the reader's default width.
        if (st == kOk && widths[1] != 0) {
            for (uint16_t c = 0; st == kOk && c < kColumnWidthCount && widths[c] != 0; ++c) {
                // Two characters of spacing are added below, so accepted widths give at most 239,
                // which fits the byte. Narrow columns are raised to 8: a width of 3 becomes 8 and
                // 20 becomes 22.
                if (widths[c] >= 238) {
                    return kExportLotusColumnWide;
                }
                uint8_t w = static_cast<uint8_t>(std::max(8, widths[c] + 2));
                uint8_t rec[3] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), w};
                st = RecordPut(out, 8, rec, 3);
            }
        }
    } else {
        uint16_t columns = 0;
        while (columns < kColumnWidthCount && widths[columns] != 0) {
            ++columns;
        }
        st = XlsHeadWrite(out, static_cast<uint16_t>(s.row), columns, widths.data(), breaks);
    }
    // The head must be in the output before the copy appends the cells, and the work file has to
    // be rewound because writing left it at its end.
    if (st == kOk) st = ExportBufferFlush(out);
    if (st == kOk) st = FileSeek(s.work, 0, kFileSeekStart);
    return st == kOk ? ExportFileCopy(s.work, out) : st;
}

}  // namespace

Status ExportExcel(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t) {
    return ExportWriterRun(client, path, [&](ExportJob* job, FileSlot out) {
        // Zero means that no page has text. Otherwise the sheet starts at this page, and earlier
        // pages leave neither rows nor breaks.
        uint16_t first = ExportFirstTextPage(client);
        return first == 0 ? XlsEmpty(out) : SheetDocument(client, job, out, first, page_breaks, false);
    });
}

Status ExportLotus(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t) {
    return ExportWriterRun(client, path, [&](ExportJob* job, FileSlot out) {
        uint16_t first = ExportFirstTextPage(client);
        if (first == 0) {
            // The smallest WK1 file, written word by word: a start record of length 2 holding
            // version 0x0406, then an end record of length 0.
            Status st = ExportWriteWord(out, 0);
            if (st == kOk) st = ExportWriteWord(out, 2);
            if (st == kOk) st = ExportWriteWord(out, 0x0406);
            if (st == kOk) st = ExportWriteWord(out, 1);
            return st == kOk ? ExportWriteWord(out, 0) : st;
        }
        return SheetDocument(client, job, out, first, page_breaks, true);
    });
}

}  // namespace qel
