#include "barcode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace markora {
namespace {

// Tracking limits.
constexpr int32_t kMaxRun = 50;          // a longer run makes its row useless
constexpr int32_t kMaxTracks = 300;      // more runs than this is text or noise
constexpr int32_t kMinTracks = 30;       // fewer cannot be a symbol
constexpr int32_t kMinTrackRows = 12;    // a bar or space must span more rows
constexpr int32_t kTrackMaxGap = 10;     // rows a track may go unseen
constexpr int32_t kMaxModules = 8;

// EAN-13 / UPC-A.
constexpr int32_t kEanElements = 59;     // 30 bars and 29 spaces
constexpr int32_t kEanModules = 95;
constexpr int32_t kEanDigitModules = 7;
constexpr int32_t kEanRightDigits = 32;  // first element of the right half

struct DigitCode {
    const char* pattern;
    char digit;
};
constexpr std::array<DigitCode, 10> kEanL = {{{"0001101", '0'}, {"0011001", '1'},
                                               {"0010011", '2'}, {"0111101", '3'},
                                               {"0100011", '4'}, {"0110001", '5'},
                                               {"0101111", '6'}, {"0111011", '7'},
                                               {"0110111", '8'}, {"0001011", '9'}}};
constexpr std::array<DigitCode, 10> kEanG = {{{"0100111", '0'}, {"0110011", '1'},
                                               {"0011011", '2'}, {"0100001", '3'},
                                               {"0011101", '4'}, {"0111001", '5'},
                                               {"0000101", '6'}, {"0010001", '7'},
                                               {"0001001", '8'}, {"0010111", '9'}}};
constexpr std::array<DigitCode, 10> kEanR = {{{"1110010", '0'}, {"1100110", '1'},
                                               {"1101100", '2'}, {"1000010", '3'},
                                               {"1011100", '4'}, {"1001110", '5'},
                                               {"1010000", '6'}, {"1000100", '7'},
                                               {"1001000", '8'}, {"1110100", '9'}}};
// The first digit of an EAN-13 by the parities of the six left digits.
constexpr std::array<DigitCode, 10> kEanFirst = {{{"LLLLLL", '0'}, {"LLGLGG", '1'},
                                                   {"LLGGLG", '2'}, {"LLGGGL", '3'},
                                                   {"LGLLGG", '4'}, {"LGGLLG", '5'},
                                                   {"LGGGLL", '6'}, {"LGLGLG", '7'},
                                                   {"LGLGGL", '8'}, {"LGGLGL", '9'}}};

// Code 39: nine elements a character (bar, space, ... bar), 1 = wide.
constexpr int32_t kCode39Elements = 9;
constexpr int32_t kCode39Wide = 3;
constexpr std::array<DigitCode, 44> kCode39 = {{
    {"000110100", '0'}, {"100100001", '1'}, {"001100001", '2'}, {"101100000", '3'},
    {"000110001", '4'}, {"100110000", '5'}, {"001110000", '6'}, {"000100101", '7'},
    {"100100100", '8'}, {"001100100", '9'}, {"100001001", 'A'}, {"001001001", 'B'},
    {"101001000", 'C'}, {"000011001", 'D'}, {"100011000", 'E'}, {"001011000", 'F'},
    {"000001101", 'G'}, {"100001100", 'H'}, {"001001100", 'I'}, {"000011100", 'J'},
    {"100000011", 'K'}, {"001000011", 'L'}, {"101000010", 'M'}, {"000010011", 'N'},
    {"100010010", 'O'}, {"001010010", 'P'}, {"000000111", 'Q'}, {"100000110", 'R'},
    {"001000110", 'S'}, {"000010110", 'T'}, {"110000001", 'U'}, {"011000001", 'V'},
    {"111000000", 'W'}, {"010010001", 'X'}, {"110010000", 'Y'}, {"011010000", 'Z'},
    {"010000101", '-'}, {"110000100", '.'}, {"011000100", ' '}, {"010010100", '*'},
    {"010101000", '$'}, {"010100010", '/'}, {"010001010", '+'}, {"000101010", '%'},
}};
constexpr char kCode39Start = '*';

template <size_t N>
char Lookup(const std::array<DigitCode, N>& table, const std::string& pattern) {
    for (const DigitCode& c : table) {
        if (pattern == c.pattern) {
            return c.digit;
        }
    }
    return 0;
}

int32_t CountOf(const std::string& s, char c) {
    return static_cast<int32_t>(std::count(s.begin(), s.end(), c));
}

// EAN digits from the module patterns of the 12 digits (left six first): the
// first digit comes from the left digits' parities and is written unless it
// is 0 (a UPC-A) or unknown; unreadable digits give "?".
std::string EanFromPatterns(const std::vector<std::string>& patterns) {
    std::string parities;
    for (int i = 0; i < 6; ++i) {
        const std::string& p = patterns[i];
        if (static_cast<int32_t>(p.size()) != kEanDigitModules) {
            parities.clear();
            break;
        }
        parities += CountOf(p, '1') % 2 == 1 ? 'L' : 'G';
    }
    std::string text;
    const char first = parities.empty() ? 0 : Lookup(kEanFirst, parities);
    if (first != 0 && first != '0') {
        text += first;
    }
    for (int i = 0; i < 12; ++i) {
        char digit = 0;
        if (i < 6) {
            digit = Lookup(kEanL, patterns[i]);
            if (digit == 0) {
                digit = Lookup(kEanG, patterns[i]);
            }
        } else {
            digit = Lookup(kEanR, patterns[i]);
        }
        text += digit != 0 ? digit : '?';
    }
    return text;
}

// Code 39 from the wide/narrow string of each character: the first must be
// the start character, start and stop characters are left out.
std::string Code39FromGroups(const std::vector<std::string>& groups) {
    if (groups.empty() || Lookup(kCode39, groups[0]) != kCode39Start) {
        return {};
    }
    std::string text;
    for (size_t i = 1; i < groups.size(); ++i) {
        const char c = Lookup(kCode39, groups[i]);
        if (c == kCode39Start) {
            continue;
        }
        text += c != 0 ? c : '?';
    }
    return text;
}

// --- the rounded method: one integer module width for the whole symbol ---

int32_t RoundedModuleWidth(const std::vector<CBarcode::Element>& elements) {
    int32_t m = -1;
    for (const CBarcode::Element& e : elements) {
        const int32_t w = e.width_sum / e.rows;
        m = m < 0 ? w : std::min(m, w);
    }
    if (m <= 0) {
        return 0;
    }
    return m > 2 ? m + 1 : 3;
}

std::string RoundedEan(const std::string& modules) {
    std::vector<std::string> patterns;
    for (int i = 0; i < 12; ++i) {
        const size_t at = i < 6 ? 3 + 7 * i : 8 + 7 * i;
        // Digits past the measured modules are unreadable, not read from
        // beyond the string.
        patterns.push_back(at + kEanDigitModules <= modules.size()
                               ? modules.substr(at, kEanDigitModules)
                               : std::string());
    }
    return EanFromPatterns(patterns);
}

std::string RoundedCode39(const std::vector<CBarcode::Element>& elements, int32_t u) {
    std::vector<std::string> groups;
    // Nine elements and the gap after them; the last character has no gap,
    // and a group cut short by the end of the symbol is not read.
    for (size_t at = 0; at + kCode39Elements <= elements.size(); at += kCode39Elements + 1) {
        std::string group;
        for (int k = 0; k < kCode39Elements; ++k) {
            const CBarcode::Element& e = elements[at + k];
            group += (e.width_sum / e.rows) / u >= 2 ? '1' : '0';
        }
        groups.push_back(group);
    }
    return Code39FromGroups(groups);
}

// --- the measured method: widths in fractions of a pixel ---

// The ink spread of the symbol: how much wider a bar prints than a space of
// the same nominal width, halved; taken from the guard elements, which are one
// module each.
double EanInkSpread(const std::vector<CBarcode::Element>& e, size_t at) {
    // Start guard 0-2, middle guard 27-31 (space first), end guard 56-58.
    const int32_t bars[] = {0, 2, 28, 30, 56, 58};
    const int32_t spaces[] = {1, 27, 29, 31, 57};
    double b = 0;
    double s = 0;
    for (int32_t i : bars) {
        b += e[at + i].Width();
    }
    for (int32_t i : spaces) {
        s += e[at + i].Width();
    }
    return (b / 6 - s / 5) / 2;
}

bool EanGuardsFit(const std::vector<CBarcode::Element>& e, size_t at, double u) {
    const int32_t guards[] = {0, 1, 2, 27, 28, 29, 30, 31, 56, 57, 58};
    for (int32_t i : guards) {
        const double w = e[at + i].Width() / u;
        if (w < 0.35 || w > 1.85) {
            return false;
        }
    }
    return true;
}

// The module counts (1 to 4, seven in all) that best fit four element widths,
// and how far off the best fit is (the sum of squared module errors).
std::array<int32_t, 4> DigitModules(const double w[4], double* fit_error) {
    const double total = w[0] + w[1] + w[2] + w[3];
    std::array<int32_t, 4> best{1, 1, 1, 4};
    double best_error = -1;
    for (int32_t a = 1; a <= 4; ++a) {
        for (int32_t b = 1; b <= 4; ++b) {
            for (int32_t c = 1; c <= 4; ++c) {
                const int32_t d = kEanDigitModules - a - b - c;
                if (d < 1 || d > 4) {
                    continue;
                }
                const int32_t m[4] = {a, b, c, d};
                double error = 0;
                for (int k = 0; k < 4; ++k) {
                    const double x = w[k] * kEanDigitModules / total - m[k];
                    error += x * x;
                }
                if (best_error < 0 || error < best_error) {
                    best_error = error;
                    best = {a, b, c, d};
                }
            }
        }
    }
    *fit_error = best_error;
    return best;
}

// A digit whose widths fit no pattern better than this is unreadable.
constexpr double kEanMaxFitError = 0.6;

// The EAN/UPC check: digits weighted 1 and 3 from the left of the 13 (a
// UPC-A's leading 0 included) add up to a multiple of ten.
bool EanCheckDigitHolds(const std::string& text) {
    std::string digits = text.size() == 12 ? "0" + text : text;
    if (digits.size() != 13 || digits.find('?') != std::string::npos) {
        return true;  // nothing to check against
    }
    int32_t sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return sum % 10 == 0;
}

std::string MeasuredEan(const std::vector<CBarcode::Element>& e, size_t at) {
    const double spread = EanInkSpread(e, at);
    std::vector<std::string> patterns;
    for (int i = 0; i < 12; ++i) {
        const size_t first = at + (i < 6 ? 3 + 4 * i : kEanRightDigits + 4 * (i - 6));
        double w[4];
        for (int k = 0; k < 4; ++k) {
            const CBarcode::Element& el = e[first + k];
            w[k] = std::max(0.1, el.Width() + (el.colour == '1' ? -spread : spread));
        }
        double fit_error = 0;
        const std::array<int32_t, 4> m = DigitModules(w, &fit_error);
        std::string pattern;
        for (int k = 0; k < 4 && fit_error <= kEanMaxFitError; ++k) {
            pattern.append(m[k], e[first + k].colour);
        }
        patterns.push_back(pattern);
    }
    std::string text = EanFromPatterns(patterns);
    // A full reading whose check digit fails is some digit misread: it is
    // not given out as a number.
    return EanCheckDigitHolds(text) ? text : std::string();
}

// Code 39 measured against its own start character: the start character's
// four narrow and wide bars and spaces give a threshold for each colour (so
// ink spread and any wide-to-narrow ratio are taken as printed); a character
// must then have exactly three wide elements, and the symbol must end in the
// stop character.
std::string MeasuredCode39(const std::vector<CBarcode::Element>& e, size_t from) {
    if (from + kCode39Elements > e.size()) {
        return {};
    }
    std::array<int32_t, kCode39Elements> order{};
    for (int k = 0; k < kCode39Elements; ++k) {
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return e[from + a].Width() > e[from + b].Width();
    });
    std::string start(kCode39Elements, '0');
    for (int k = 0; k < kCode39Wide; ++k) {
        start[order[k]] = '1';
    }
    if (Lookup(kCode39, start) != kCode39Start) {
        return {};
    }
    // "*" is bar n, space w, bar n, space n, bar w, space n, bar w, space n, bar n.
    const double narrow_bar = (e[from].Width() + e[from + 2].Width() + e[from + 8].Width()) / 3;
    const double wide_bar = (e[from + 4].Width() + e[from + 6].Width()) / 2;
    const double narrow_space = (e[from + 3].Width() + e[from + 5].Width() + e[from + 7].Width()) / 3;
    const double wide_space = e[from + 1].Width();
    if (wide_bar < 1.5 * narrow_bar || wide_space < 1.5 * narrow_space) {
        return {};
    }
    const double bar_cut = (narrow_bar + wide_bar) / 2;
    const double space_cut = (narrow_space + wide_space) / 2;
    std::string text;
    bool stopped = false;
    for (size_t at = from + kCode39Elements + 1; at + kCode39Elements <= e.size();
         at += kCode39Elements + 1) {
        std::string group;
        for (int k = 0; k < kCode39Elements; ++k) {
            const CBarcode::Element& el = e[at + k];
            group += el.Width() > (el.colour == '1' ? bar_cut : space_cut) ? '1' : '0';
        }
        const char c = CountOf(group, '1') == kCode39Wide ? Lookup(kCode39, group) : 0;
        if (c == kCode39Start) {
            stopped = true;
            break;
        }
        text += c != 0 ? c : '?';
    }
    return stopped ? text : std::string();
}

// Specks of print noise split bars and spaces into many short runs. Bars are
// vertical, so each pixel takes the majority of the five pixels above and
// below it: specks go, bar edges stay.
std::vector<uint8_t> VerticalMajority(const uint8_t* bits, int32_t width, int32_t height) {
    const int32_t stride = (width + 7) / 8;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t black = 0;
            int32_t seen = 0;
            for (int32_t dy = -2; dy <= 2; ++dy) {
                const int32_t yy = y + dy;
                if (yy < 0 || yy >= height) {
                    continue;
                }
                ++seen;
                black += (bits[static_cast<size_t>(yy) * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
            }
            if (2 * black > seen) {
                out[static_cast<size_t>(y) * stride + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    return out;
}

std::string UnpackRow(const uint8_t* row, int32_t width) {
    std::string pixels(static_cast<size_t>((width + 7) / 8) * 8, '0');
    for (int32_t x = 0; x < width; ++x) {
        if ((row[x >> 3] >> (7 - (x & 7))) & 1) {
            pixels[x] = '1';
        }
    }
    return pixels;
}

}  // namespace

int32_t BarcodeModulesOf(int32_t w, int32_t u) {
    const int32_t q = w / u;
    const int32_t r = w % u;
    if (q > kMaxModules) {
        return 0;
    }
    if (q == 0) {
        return 1;
    }
    return r == 0 || r < u / 2 ? q : q + 1;
}

std::string CBarcode::DecodeRounded(const std::vector<Element>& elements) {
    const int32_t u = RoundedModuleWidth(elements);
    if (u == 0) {
        return {};
    }
    std::string modules;
    for (const Element& e : elements) {
        const int32_t n = BarcodeModulesOf(e.width_sum / e.rows, u);
        if (n == 0) {
            return {};
        }
        modules.append(n, e.colour);
    }
    if (modules.compare(0, 3, "101") == 0) {
        return RoundedEan(modules);
    }
    return RoundedCode39(elements, u);
}

std::string CBarcode::DecodeMeasured(const std::vector<Element>& elements) {
    // The symbol may start after a few stray marks (a human-readable digit
    // beside the bars): it starts at the first bar where its structure fits.
    std::string best;
    for (size_t at = 0; at < elements.size(); ++at) {
        if (elements[at].colour != '1') {
            continue;
        }
        std::string text;
        if (at + kEanElements <= elements.size()) {
            double total = 0;
            for (int32_t i = 0; i < kEanElements; ++i) {
                total += elements[at + i].Width();
            }
            if (EanGuardsFit(elements, at, total / kEanModules)) {
                text = MeasuredEan(elements, at);
            }
        }
        if (text.empty()) {
            text = MeasuredCode39(elements, at);
        }
        if (!text.empty() && (best.empty() || CountOf(text, '?') < CountOf(best, '?'))) {
            best = text;
        }
        if (!best.empty() && CountOf(best, '?') == 0) {
            break;
        }
    }
    return best;
}

int32_t CBarcode::NewTrack(int32_t after, int32_t start, int32_t length, char colour, int32_t y) {
    Track t{y, start, start + length - 1, length, 1, colour, tracks_[after].next};
    tracks_.push_back(t);
    const int32_t id = static_cast<int32_t>(tracks_.size()) - 1;
    tracks_[after].next = id;
    return id;
}

int32_t CBarcode::ScanRow(const std::string& row, int32_t y) {
    struct Run {
        int32_t start;
        int32_t length;
        char colour;
    };
    std::vector<Run> runs;
    const int32_t n = static_cast<int32_t>(row.size());
    int32_t x = 0;
    while (x < n && row[x] == '0') {
        ++x;
    }
    while (x < n) {
        int32_t end = x;
        while (end < n && row[end] == row[x]) {
            ++end;
        }
        runs.push_back({x, end - x, row[x]});
        x = end;
    }
    if (!runs.empty() && runs.back().colour == '0') {
        runs.pop_back();
    }
    for (const Run& r : runs) {
        if (r.length > kMaxRun) {
            return 0;
        }
    }
    int32_t created = 0;
    int32_t cursor = 0;
    for (const Run& r : runs) {
        const int32_t run_end = r.start + r.length;
        int32_t before = cursor;  // the track before t, so insertions keep the list whole
        int32_t t = tracks_[cursor].next;
        bool placed = false;
        while (t >= 0 && !placed) {
            const Track& k = tracks_[t];
            if (k.colour == r.colour) {
                const bool overlap = r.start <= k.end && k.start <= run_end;
                if (overlap && y - k.last_row < kTrackMaxGap) {
                    Track& grow = tracks_[t];
                    grow.last_row = y;
                    grow.start = r.start;
                    grow.end = run_end - 1;
                    grow.width_sum += r.length;
                    grow.rows += 1;
                    cursor = t;
                    placed = true;
                } else if (!overlap && k.start > run_end) {
                    cursor = NewTrack(before, r.start, r.length, r.colour, y);
                    ++created;
                    placed = true;
                }
            } else if (r.colour == '0' && (cursor == 0 ? 0 : tracks_[cursor].end) < r.start) {
                cursor = NewTrack(cursor, r.start, r.length, r.colour, y);
                ++created;
                placed = true;
            }
            if (!placed) {
                before = t;
                t = tracks_[t].next;
            }
        }
        if (!placed) {
            cursor = NewTrack(cursor, r.start, r.length, r.colour, y);
            ++created;
        }
    }
    return created;
}

std::vector<CBarcode::Element> CBarcode::Elements(const uint8_t* bits, int32_t width,
                                                  int32_t height) {
    return ElementsInRows(bits, width, height, height / 3, height / 5 * 4);
}

std::vector<CBarcode::Element> CBarcode::ElementsInRows(const uint8_t* bits, int32_t width,
                                                        int32_t height, int32_t first,
                                                        int32_t end) {
    tracks_.assign(1, Track{0, 0, 0, 0, 0, 0, -1});
    std::vector<Element> elements;
    if (bits == nullptr || width <= 0 || height <= 0) {
        return elements;
    }
    const int32_t stride = (width + 7) / 8;
    int32_t created = 0;
    for (int32_t y = std::max(first, 0); y < std::min(end, height); ++y) {
        created += ScanRow(UnpackRow(bits + static_cast<size_t>(y) * stride, width), y);
        if (created > kMaxTracks) {
            return elements;
        }
    }
    if (created < kMinTracks) {
        return elements;
    }
    for (int32_t t = tracks_[0].next; t >= 0; t = tracks_[t].next) {
        if (tracks_[t].rows > kMinTrackRows) {
            elements.push_back({tracks_[t].width_sum, tracks_[t].rows, tracks_[t].colour});
        }
    }
    tracks_.clear();
    return elements;
}

std::string CBarcode::Decode(const uint8_t* bits, int32_t width, int32_t height,
                             BarcodeMethod method) {
    if (bits == nullptr || width <= 0 || height <= 0) {
        return {};
    }
    const std::vector<Element> elements = Elements(bits, width, height);
    const std::string rounded = elements.empty() ? std::string() : DecodeRounded(elements);
    if (method == BarcodeMethod::kRounded) {
        return rounded;
    }
    std::string measured = elements.empty() ? std::string() : DecodeMeasured(elements);
    // Human-readable text inside the lower rows (or noise) can spoil the
    // scanned band; the middle fifth of the rectangle holds bars only.
    if (measured.empty() || CountOf(measured, '?') > 0) {
        const std::vector<Element> middle =
            ElementsInRows(bits, width, height, height * 2 / 5, height * 3 / 5);
        const std::string again = middle.empty() ? std::string() : DecodeMeasured(middle);
        if (!again.empty() && (measured.empty() || CountOf(again, '?') < CountOf(measured, '?'))) {
            measured = again;
        }
    }
    // Noise: the same again over the image with its specks removed.
    if (measured.empty() || CountOf(measured, '?') > 0) {
        const std::vector<uint8_t> clean = VerticalMajority(bits, width, height);
        for (const auto& rows : {std::pair{height / 3, height / 5 * 4},
                                 std::pair{height * 2 / 5, height * 3 / 5}}) {
            const std::vector<Element> found =
                ElementsInRows(clean.data(), width, height, rows.first, rows.second);
            const std::string again = found.empty() ? std::string() : DecodeMeasured(found);
            if (!again.empty() &&
                (measured.empty() || CountOf(again, '?') < CountOf(measured, '?'))) {
                measured = again;
            }
        }
    }
    // Whatever the rounded reading gets, the measured one keeps.
    if (measured.empty() || (!rounded.empty() && CountOf(rounded, '?') < CountOf(measured, '?'))) {
        return rounded;
    }
    return measured;
}

std::string CBarcode::Read(QelPage page, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t scale, BarcodeMethod method) {
    if (page == nullptr || scale <= 0) {
        return {};
    }
    // The rectangle in image pixels, in 64 bits so no coordinate wraps, with
    // left rounded down to a whole byte.
    const int64_t x0 = static_cast<int64_t>(left) * scale / 8 * 8;
    const int64_t x1 = static_cast<int64_t>(right) * scale / 8 * 8;
    const int64_t y0 = static_cast<int64_t>(top) * scale;
    const int64_t y1 = static_cast<int64_t>(bottom) * scale;
    if (x1 - x0 > kMaxWidth || y1 - y0 > kMaxHeight) {
        return {};
    }
    QelImage image = QelPageImageGet(page);
    uint16_t image_width = 0;
    uint16_t image_height = 0;
    uint16_t dpi_x = 0;
    uint16_t dpi_y = 0;
    QelImageSizeGet(image, &image_width, &image_height, &dpi_x, &dpi_y);
    // Only what lies inside the image is read.
    const int64_t full_width = image_width / 8 * 8;
    const auto clip = [](int64_t v, int64_t high) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, high));
    };
    const int32_t cx0 = clip(x0, full_width);
    const int32_t cy0 = clip(y0, image_height);
    const int32_t cx1 = clip(x1, full_width);
    const int32_t cy1 = clip(y1, image_height);
    if (cx1 <= cx0 || cy1 <= cy0) {
        return {};
    }
    const int32_t width = cx1 - cx0;
    const int32_t height = cy1 - cy0;
    const int32_t stride = (width + 7) / 8;
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * height);
    if (QelImageLock(image) != 0) {
        return {};
    }
    const int32_t row_bytes = image_width / 8;
    const uint16_t bands = QelImageBandTotalGet(image);
    int32_t copied = 0;
    for (uint16_t b = 0; b < bands && copied < height; ++b) {
        QelImageBand band = QelImageBandNGet(image, b);
        const int32_t band_top = QelImageBandTopGet(band);
        const int32_t band_bottom = QelImageBandBottomGet(band);
        const uint8_t* first = QelImageBandFirstByteGet(band);
        if (first == nullptr) {
            continue;
        }
        for (int32_t y = std::max(cy0 + copied, band_top); y <= band_bottom && copied < height;
             ++y, ++copied) {
            std::memcpy(buffer.data() + static_cast<size_t>(copied) * stride,
                        first + static_cast<size_t>(y - band_top) * row_bytes + cx0 / 8, stride);
        }
    }
    QelImageUnlock(image);
    if (copied < height) {
        return {};
    }
    return Decode(buffer.data(), width, height, method);
}

}  // namespace markora
