/*
 * Turns page sizes into 300-dpi paper codes and margins, estimates printed text widths from
 * built-in tables, writes region pictures to files beside the output and decides whether a word
 * broken at a line end can be joined. The width tables are built at compile time and read through
 * CharAdvance, whose results LineTextWidthGet sums over the runs of a line. ExportPictureFileWrite
 * reads its image through ExportPictureLoad and keeps the running number in the job, so the
 * pictures of one job are numbered in the order they are met.
 */
#include "export/export_geometry.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "api/page_list.h"
#include "api/page_region_list.h"
#include "export/export_page.h"
#include "foundation/char_class.h"
#include "foundation/image_file_write.h"
#include "foundation/image_read.h"
#include "foundation/path_name.h"
#include "foundation/string_util.h"
#include "postproc/dict_main.h"

namespace qel {
namespace {

// Advance widths in 1/1000 em of the printable ASCII characters (32..126) of
// a common sans-serif and serif face.
constexpr uint16_t kSans1000[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
constexpr uint16_t kSerif1000[95] = {
    250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,
    500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444,
    921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,
    556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500,
    333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
    500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541};
// The plain letter whose width a Windows-1252 letter of 192..255 takes; '?'
// takes the face's average width.
constexpr char kLatinBase[] = "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUYPsaaaaaa?ceeeeiiiionooooo?ouuuuypy";

using WidthTable = std::array<uint8_t, 224>;

// Scales 1/1000 em to 1/128, adding 500 to round to the nearest: 278 gives (35584 + 500) / 1000 =
// 36. Codes 127 to 191 and the '?' places of kLatinBase keep the average. The widest entry, 1015,
// gives 130, so each result fits a byte.
constexpr WidthTable MakeTable(const uint16_t (&ascii)[95], uint16_t average) {
    WidthTable t{};
    auto scale = [](uint16_t w) { return static_cast<uint8_t>((w * 128 + 500) / 1000); };
    for (int c = 32; c < 256; ++c) {
        uint16_t w = average;
        if (c < 127) {
            w = ascii[c - 32];
        } else if (c >= 192) {
            char base = kLatinBase[c - 192];
            if (base != '?') {
                w = ascii[base - 32];
            }
        }
        t[c - 32] = scale(w);
    }
    return t;
}

constexpr WidthTable kSansWidths = MakeTable(kSans1000, 556);
constexpr WidthTable kSerifWidths = MakeTable(kSerif1000, 500);
// These checks pin the rounding at compile time; a changed table entry or scale that shifts one of
// these letters stops the build.
static_assert(kSansWidths[0] == 36 && kSansWidths['0' - 32] == 71 && kSansWidths['i' - 32] == 28 &&
              kSansWidths['m' - 32] == 107 && kSansWidths['W' - 32] == 121);
static_assert(kSerifWidths[0] == 32 && kSerifWidths['0' - 32] == 64 &&
              kSerifWidths['i' - 32] == 36 && kSerifWidths['m' - 32] == 100 &&
              kSerifWidths['W' - 32] == 121);
// One advance for every character, 77/128 or about 0.6 of the point size.
constexpr int32_t kMonoAdvance = 77;

// The high four bits of byte are the family that FamilyOf extracts; the low bits hold the pitch.
struct FaceFamily {
    const char* face;
    uint8_t byte;
};
constexpr FaceFamily kFaces[] = {
    {"Times", 0x12},           {"Times New Roman", 0x12},  {"Tms Rmn", 0x12},
    {"Serif", 0x12},           {"Georgia", 0x12},          {"Liberation Serif", 0x12},
    {"DejaVu Serif", 0x12},    {"Nimbus Roman", 0x12},     {"Noto Serif", 0x12},
    {"Caladea", 0x12},         {"P052", 0x12},             {"FreeSerif", 0x12},
    {"Cambria", 0x12},         {"Book Antiqua", 0x12},     {"Palatino", 0x12},
    {"Garamond", 0x12},        {"Century Schoolbook", 0x12},
    {"Helvetica", 0x22},       {"Arial", 0x22},            {"Helv", 0x22},
    {"Sans Serif", 0x22},      {"Swiss", 0x22},            {"Liberation Sans", 0x22},
    {"DejaVu Sans", 0x22},     {"Nimbus Sans", 0x22},      {"Noto Sans", 0x22},
    {"Carlito", 0x22},         {"Calibri", 0x22},          {"FreeSans", 0x22},
    {"Verdana", 0x22},         {"Tahoma", 0x22},           {"Univers", 0x22},
    {"Go", 0x22},
    {"Courier", 0x31},         {"Courier New", 0x31},      {"Monospaced", 0x31},
    {"Liberation Mono", 0x31}, {"DejaVu Sans Mono", 0x31}, {"Nimbus Mono PS", 0x31},
    {"Noto Sans Mono", 0x31},  {"FreeMono", 0x31},         {"Go Mono", 0x31},
    {"Lucida Console", 0x31},  {"Consolas", 0x31},
    {"Brush Script MT", 0x42}, {"Script", 0x42},           {"Colonna MT", 0x52},
};

// The scan starts from the widest margin allowed, so pages can only narrow it; 600 and 150 are
// both multiples of 30, so the final rounding keeps them.
constexpr int16_t kMarginStart = 600;
constexpr int16_t kMarginLeast = 150;
constexpr int16_t kMarginStep = 30;

}  // namespace

PaperSize ExportPaperDims(uint16_t code) {
    switch (code) {
        case kPaperA4:
            return {2481, 3507};
        case kPaperLegal:
            return {2550, 4200};
        case kPaperLetterLandscape:
            return {3300, 2550};
        case kPaperA4Landscape:
            return {3507, 2481};
        case kPaperLegalLandscape:
            return {4200, 2550};
        default:
            return {2550, 3300};
    }
}

// Compares without regard to case. A null or unknown face also answers kOk, so the caller must put
// a default in *byte before the call.
Status ExportFontPitchGet(const char* face, uint8_t* byte) {
    if (face == nullptr) {
        return kOk;
    }
    for (const FaceFamily& f : kFaces) {
        if (StringCompareNoCase(face, f.face) == 0) {
            *byte = f.byte;
        }
    }
    return kOk;
}

// Takes the smallest margin found on each side, so one setting leaves room for the content of
// every page scanned. A missing page ends the scan and what was gathered so far stands; with no
// page at all, each margin is 600.
void ExportMarginsGet(const ClientRecord* client, uint16_t first, uint16_t last,
                      int16_t margins[4]) {
    int32_t m[4] = {kMarginStart, kMarginStart, kMarginStart, kMarginStart};
    // The test against 0 rejects a range starting at 0, and the break at n == last comes before
    // the increment, so a last of 65535 cannot wrap round and loop on.
    for (uint16_t n = first; n <= last && n != 0; ++n) {
        const PageRecord* page = ClientPageGet(client, n);
        if (page == nullptr) {
            break;
        }
        int32_t sx = PageScaleX(page);
        int32_t sy = PageScaleY(page);
        const int16_t* b = page->bounds;
        // bounds holds left, top, right and bottom positions, so the right and bottom margins are
        // first turned into distances from the far page edges.
        int32_t page_m[4] = {Scaled(b[0], sx), Scaled(b[1], sy), Scaled(page->width - b[2], sx),
                             Scaled(page->height - b[3], sy)};
        for (int i = 0; i < 4; ++i) {
            if (page_m[i] < m[i]) {
                m[i] = page_m[i];
            }
            if (m[i] < kMarginLeast + 1) {
                m[i] = kMarginLeast;
            }
        }
        if (n == last) {
            break;
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Rounds down to a multiple of 30: 445 becomes 420.
        margins[i] = static_cast<int16_t>(m[i] / kMarginStep * kMarginStep);
    }
}

// The first page that is recognized and not flagged kPageNoRegions decides for the whole range;
// without one the answer is letter. A width up to 2700 is taken as upright, and 3600 on the long
// side separates letter (3300) from legal (4200).
uint16_t ExportPaperSizeGet(const ClientRecord* client, uint16_t first, uint16_t last) {
    for (uint16_t n = first; n <= last && n != 0; ++n) {
        const PageRecord* page = ClientPageGet(client, n);
        if (page == nullptr) {
            break;
        }
        if ((page->flags & kPageRecognized) != 0 && (page->flags & kPageNoRegions) == 0) {
            int32_t w = Scaled(page->width, PageScaleX(page));
            int32_t h = Scaled(page->height, PageScaleY(page));
            if (w < 2701) {
                return h >= 3600 ? kPaperLegal : kPaperLetter;
            }
            return w >= 3600 ? kPaperLegalLandscape : kPaperLetterLandscape;
        }
        if (n == last) {
            break;
        }
    }
    return kPaperLetter;
}

// Font 3 is monospaced, 2 is sans-serif and any other number falls back to the serif table.
int32_t CharAdvance(uint16_t font, uint8_t ch) {
    if (font == 3) {
        return kMonoAdvance;
    }
    uint8_t c = ch < 32 ? ' ' : ch;  // line texts hold no controls; never index below the table
    return font == 2 ? kSansWidths[c - 32] : kSerifWidths[c - 32];
}

// Adds advance times point size for each character, run by run, because font and size can change
// within a line.
uint16_t LineTextWidthGet(const PageLine* line, int32_t scale_x) {
    LineRun runs[kLineRunsMax];
    uint16_t count = LineRunsGet(line, runs, kLineRunsMax);
    const char* text = LineChars(line);
    uint64_t sum = 0;  // 1/128 point
    for (uint16_t r = 0; r < count; ++r) {
        for (uint16_t i = 0; i < runs[r].length; ++i) {
            auto ch = static_cast<uint8_t>(text[runs[r].start + i]);
            sum += static_cast<uint64_t>(CharAdvance(runs[r].style.font, ch)) *
                   runs[r].style.point_size;
        }
    }
    sum >>= 7;  // points
    // One point is 300/72 units at 300 dpi, and 3200/3 is that factor times 256, since scale_x
    // counts 256 as 1. At scale 256, 72 points give 76800 / 256 = 300 pixels. A scale below 1 is
    // raised to 1 to avoid dividing by zero, and the result is capped at 65535.
    uint64_t pixels = sum * 3200 / 3 / static_cast<uint64_t>(scale_x < 1 ? 1 : scale_x);
    return static_cast<uint16_t>(pixels > 0xFFFF ? 0xFFFF : pixels);
}

// *out is set only on success; when reading fails, the image made here is destroyed first, so the
// caller has nothing to release.
Status ExportPictureLoad(const PageRegion* region, ImageRecord** out) {
    *out = nullptr;
    if (region->picture_name == nullptr || region->picture_name[0] == '\0') {
        return kFileNotFound;
    }
    ImageRecord* image = nullptr;
    Status st = ImageCreate(0, 0, 0, 0, &image);
    if (st != kOk) {
        return st;
    }
    st = ImageFileReadPage(0, region->picture_name, image, 0);
    if (st != kOk) {
        ImageDestroy(image);
        return st;
    }
    *out = image;
    return kOk;
}

// Loads the whole picture just to measure it. A picture that cannot be loaded counts as
// unsuitable, and both limits are inclusive.
bool ExportPictureSizeOk(const PageRegion* region) {
    ImageRecord* image = nullptr;
    if (ExportPictureLoad(region, &image) != kOk) {
        return false;
    }
    bool ok = image->width >= kImageMinSide && image->height >= kImageMinSide &&
              image->width <= kImageMaxSide && image->height <= kImageMaxSide;
    ImageDestroy(image);
    return ok;
}

// The counter moves on before the mode is checked, so numbering stays in step with the pictures
// met even when no file is written. In that case path is left untouched, though the answer is kOk.
Status ExportPictureFileWrite(ExportJob* job, const PageRegion* region, char* path) {
    uint16_t counter = job->picture_counter;
    job->picture_counter = static_cast<uint16_t>(counter + 1);
    if (job->picture_mode < 2) {
        return kOk;
    }
    char folder[kFilePathMax + 1];
    char name[kFilePathMax + 1];
    Status st = PathSplit(folder, name, job->output_path);
    if (st != kOk) {
        return st;
    }
    size_t dot = 0;
    for (size_t i = std::strlen(name); i > 0; --i) {
        if (name[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    // Up to four characters before the last dot are kept, followed by four digits: "report.rtf"
    // with counter 12 in mode 8 gives "repo0012.BMP". That is at most 12 characters, well within
    // leaf.
    size_t keep = dot < 4 ? dot : 4;
    const char* ext = job->picture_mode == kPictureModeBmp   ? "BMP"
                      : job->picture_mode == kPictureModeGif ? "GIF"
                                                             : "G00";
    char leaf[32];
    std::snprintf(leaf, sizeof(leaf), "%.*s%u%u%u%u.%s", static_cast<int>(keep), name,
                  counter / 1000 % 10, counter / 100 % 10, counter / 10 % 10, counter % 10, ext);
    if (!StringCopy(path, kExportPathBytes, folder) ||
        !StringAppend(path, kExportPathBytes, leaf)) {
        path[0] = '\0';
        return kFileIoError;  // refused, never cut short
    }
    StringCopy(job->picture_path, path);
    // Clears any file already at this path; a failed delete ends the call before the picture is
    // read.
    st = FileDelete(0, path);
    if (st != kOk) {
        return st;
    }
    ImageRecord* image = nullptr;
    st = ExportPictureLoad(region, &image);
    if (st != kOk) {
        return st;
    }
    // The format number is the mode less 2, so mode 8 passes 6 and mode 13 passes 11. Modes 0 and
    // 1 have returned above, so this cannot go negative.
    st = ImageFileWrite(0, path, image, static_cast<uint16_t>(job->picture_mode - 2));
    ImageDestroy(image);
    return st;
}

bool LineEndsWithHyphen(const PageLine* line) {
    return LineEndsWith(line, '-');
}

namespace {
// The hyphen counts as part of a word, so a broken word keeps its trailing hyphen in the tail and
// compounds stay whole.
bool WordChar(uint8_t c) {
    return c == '-' || CharIsLetterOrDigit(c);
}
// 250 characters and the terminator fit the 252-byte buffers of the callers.
constexpr int kWordMax = 250;
}  // namespace

// Steps back from the end over word characters: "an exam-" gives "exam-". Text ending in a space
// or full stop gives an empty string.
void WordTailCopy(const char* text, char* out) {
    size_t n = std::strlen(text);
    size_t start = n;
    for (int steps = 0; start > 0 && steps < kWordMax &&
                        WordChar(static_cast<uint8_t>(text[start - 1]));
         ++steps) {
        --start;
    }
    std::memcpy(out, text + start, n - start);
    out[n - start] = '\0';
}

void WordHeadCopy(const char* text, char* out) {
    int n = 0;
    while (n < kWordMax && text[n] != '\0' && WordChar(static_cast<uint8_t>(text[n]))) {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
}

// Call it for a line that ends with a hyphen: the last character of the tail is dropped without
// being looked at. "exam-" and "ple of" become "example", which must be found in the dictionary; a
// failed lookup counts as not found. joined needs at most 249 + 250 + 1 bytes.
bool ExportHyphenJoin(const PageLine* line, const PageLine* next) {
    char tail[kWordCopyBytes];
    char head[kWordCopyBytes];
    WordTailCopy(LineChars(line), tail);
    size_t n = std::strlen(tail);
    if (n == 0 || next == nullptr) {
        return false;
    }
    WordHeadCopy(LineChars(next), head);
    char joined[2 * kWordCopyBytes];
    std::memcpy(joined, tail, n - 1);
    std::strcpy(joined + n - 1, head);
    uint32_t found = 0;
    return DictWordLookupText(joined, &found) == kOk && found != 0;
}

}  // namespace qel
