/*
 * Picks layout blocks out of hOCR by searching the text for class attributes, without parsing the
 * markup. ReadHocr remembers where the current tag opened, keeps the block classes it knows and
 * takes the box from the same tag's title through Quoted, ReadBbox and ReadInt. Other classes are
 * passed over, but one known block without a usable box gives up the whole page.
 */
#include "hocr_reader.h"

#include <charconv>

namespace layouteval {
namespace {

constexpr int32_t kMaxCoordinate = 1000000;

// The quoted value that starts at text[at] ('...' or "..."), or nothing.
std::optional<std::string_view> Quoted(std::string_view text, size_t at) {
    if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) {
        return std::nullopt;
    }
    // Only the quote character that opened the value ends it, so a title in single quotes may hold
    // a file name in double quotes.
    const size_t end = text.find(text[at], at + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return text.substr(at + 1, end - at - 1);
}

bool ReadInt(std::string_view s, size_t* at, int32_t* v) {
    while (*at < s.size() && s[*at] == ' ') {
        ++*at;
    }
    // from_chars skips no blanks itself, hence the loop above. It stops at the first character
    // that is not part of the number, so "40;" reads as 40. It also accepts a minus sign, which
    // the range check then refuses.
    const auto r = std::from_chars(s.data() + *at, s.data() + s.size(), *v);
    if (r.ec != std::errc() || *v < 0 || *v > kMaxCoordinate) {
        return false;
    }
    *at = static_cast<size_t>(r.ptr - s.data());
    return true;
}

// "bbox x0 y0 x1 y1; ..." (right and bottom exclusive, as tesseract writes them).
bool ReadBbox(std::string_view title, Box* box) {
    const size_t at = title.find("bbox ");
    if (at == std::string_view::npos) {
        return false;
    }
    size_t pos = at + 5;
    // The reads must run left to right, as each moves pos past its number. A box of no width or
    // height passes; a reversed one does not.
    return ReadInt(title, &pos, &box->x0) && ReadInt(title, &pos, &box->y0) &&
           ReadInt(title, &pos, &box->x1) && ReadInt(title, &pos, &box->y1) && box->x0 <= box->x1 &&
           box->y0 <= box->y1;
}

}  // namespace

std::optional<std::vector<FoundZone>> ReadHocr(std::string_view hocr, std::string* error) {
    std::vector<FoundZone> zones;
    size_t tag_open = 0;  // the last '<' before the current class attribute
    size_t scanned = 0;   // '<' are looked for from here on, so the reading stays linear
    for (size_t at = hocr.find("class="); at != std::string_view::npos;
         at = hocr.find("class=", at + 1)) {
        for (size_t lt = hocr.find('<', scanned); lt < at; lt = hocr.find('<', scanned)) {
            tag_open = lt;
            scanned = lt + 1;
        }
        const auto klass = Quoted(hocr, at + 6);
        if (!klass) {
            continue;
        }
        FoundZone zone;
        if (*klass == "ocr_carea") {
            zone.picture = false;
        } else if (*klass == "ocr_photo" || *klass == "ocr_image" || *klass == "ocr_graphic") {
            zone.picture = true;
        } else {
            continue;
        }
        const size_t close = hocr.find('>', at);
        // Searching from the start of the tag finds a title written before the class as well as
        // after it.
        const size_t title = hocr.find("title=", tag_open);
        // A title beyond the closing '>' belongs to a later tag. When there is no title at all,
        // npos is never below close, so that case fails here too.
        const auto value = title < close ? Quoted(hocr, title + 6) : std::nullopt;
        if (!value || !ReadBbox(*value, &zone.box)) {
            *error = "an hOCR block without a readable bbox";
            return std::nullopt;
        }
        zones.push_back(zone);
    }
    return zones;
}

}  // namespace layouteval
