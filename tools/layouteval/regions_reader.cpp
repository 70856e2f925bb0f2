/*
 * Parses the listing in one pass, line by line: a line is split into fields, its first field picks
 * the kind, and a region joins the page opened last. The first bad line ends the parse, and the
 * pages gathered so far are dropped.
 */
#include "regions_reader.h"

#include <charconv>

namespace layouteval {
namespace {

// Upper bound for page numbers and coordinates alike, far inside int32_t.
constexpr int32_t kMaxValue = 1000000;

// The views point into the caller's text, so they are valid just as long as it is. Treating \r as
// a blank lets CRLF input through; a line of blanks gives no fields.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        out.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

// The whole field must be a number: for "3x" parsing stops at the x, short of the end, and the
// field is refused. *v may be written even when the result is false.
bool ToInt(std::string_view s, int32_t* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && *v >= 0 && *v <= kMaxValue;
}

}  // namespace

std::optional<std::vector<PageRegions>> ReadRegions(std::string_view text, std::string* error) {
    std::vector<PageRegions> pages;
    size_t start = 0;
    for (int line_no = 1; start < text.size(); ++line_no) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const auto f = Fields(text.substr(start, end - start));
        // Without a final newline, end is text.size(), so start moves past it and the loop stops.
        start = end + 1;
        if (f.empty()) {
            continue;
        }
        auto fail = [&](const char* why) {
            *error = "line " + std::to_string(line_no) + ": " + why;
            return std::nullopt;
        };
        if (f[0] == "page") {
            PageRegions p;
            // ToInt lets 0 through, hence the extra check; page numbers need not be consecutive.
            if (f.size() != 2 || !ToInt(f[1], &p.page) || p.page < 1) {
                return fail("expected \"page N\"");
            }
            pages.push_back(std::move(p));
            continue;
        }
        if (f[0] != "text" && f[0] != "picture") {
            return fail("expected \"page\", \"text\" or \"picture\"");
        }
        if (pages.empty()) {
            return fail("a region before the first \"page\" line");
        }
        FoundZone z;
        z.picture = f[0] == "picture";
        if (f.size() != 5 || !ToInt(f[1], &z.box.x0) || !ToInt(f[2], &z.box.y0) ||
            !ToInt(f[3], &z.box.x1) || !ToInt(f[4], &z.box.y1) || z.box.x1 < z.box.x0 ||
            z.box.y1 < z.box.y0) {
            return fail("expected four pixel coordinates, left top right bottom");
        }
        pages.back().zones.push_back(z);
    }
    return pages;
}

}  // namespace layouteval
