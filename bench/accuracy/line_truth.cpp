/*
 * Turns a page's truth JSON into lines with text, font, raised or lowered marks and word sizes,
 * and relates recognized boxes and characters to them. ReadTruthLines builds the lines,
 * BestTruthLine and BestBox choose a partner by shared area, and AlignCharacters pairs single
 * characters by edit distance. CorrectCharacters reduces that pairing to right or wrong.
 * ReadFontIds and FaceName both produce face names of the form "family style", so the two can be
 * compared. The functions keep no state between calls.
 */
#include "line_truth.h"

#include <algorithm>

#include <cstdlib>

#include "cp1252.h"
#include "json_reader.h"

namespace accuracy {
namespace {

// A carriage return is stripped as well, so lists with CRLF line ends read the same as those with
// plain ones.
std::string Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) {
        return "";
    }
    return std::string(s.substr(b, s.find_last_not_of(" \t\r") - b + 1));
}

// Fractions are cut toward zero. Equal edges pass, reversed ones do not. The order is checked
// after *box is written, so on false the box may hold unusable values and callers must go by the
// result.
bool ReadBox(const pagerender::JsonValue& v, Box* box) {
    if (v.type != pagerender::JsonValue::Type::kArray || v.array.size() != 4) {
        return false;
    }
    for (const auto& n : v.array) {
        if (n.type != pagerender::JsonValue::Type::kNumber) {
            return false;
        }
    }
    *box = {static_cast<int64_t>(v.array[0].number), static_cast<int64_t>(v.array[1].number),
            static_cast<int64_t>(v.array[2].number), static_cast<int64_t>(v.array[3].number)};
    return box->x1 >= box->x0 && box->y1 >= box->y0;
}

// Each side is held at zero on its own; otherwise a box reversed both ways would multiply two
// negatives into a positive area.
int64_t Area(const Box& b) {
    return std::max<int64_t>(0, b.x1 - b.x0) * std::max<int64_t>(0, b.y1 - b.y0);
}

// Letters and digits that reach the high size without a descender.
bool HighCharacter(char32_t c) {
    return (c >= U'A' && c <= U'Z' && c != U'J' && c != U'Q') || (c >= U'0' && c <= U'9') ||
           c == U'b' || c == U'd' || c == U'h' || c == U'k' || c == U'l';
}

// Scans all items for the largest shared area. The comparison is strict and starts from zero, so a
// tie keeps the earlier item and boxes that merely touch never win.
template <typename BoxOf, typename T>
int BestOverlap(const Box& box, const std::vector<T>& items, BoxOf box_of) {
    int best = -1;
    int64_t most = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Box& t = box_of(items[i]);
        const Box overlap{std::max(box.x0, t.x0), std::max(box.y0, t.y0), std::min(box.x1, t.x1),
                          std::min(box.y1, t.y1)};
        const int64_t area = overlap.x1 > overlap.x0 && overlap.y1 > overlap.y0 ? Area(overlap) : 0;
        if (area > most) {
            most = area, best = static_cast<int>(i);
        }
    }
    // Only the winner is held to the one-half rule. Doubling the shared area avoids rounding: two
    // boxes of 2000 sharing 500 give 1000 < 2000, hence -1.
    if (best < 0 ||
        2 * most < std::min(Area(box), Area(box_of(items[static_cast<size_t>(best)])))) {
        return -1;
    }
    return best;
}

}  // namespace

std::optional<std::vector<TruthLine>> ReadTruthLines(std::string_view json, std::string* error) {
    // Text, marks and words of a line are filled in one pass; the font and the missing high sizes
    // need the whole line and are settled after it.
    const auto doc = pagerender::ParseJson(json, error);
    if (!doc) {
        return std::nullopt;
    }
    const auto& fonts = (*doc)["fonts"].array;
    std::vector<TruthLine> lines;
    for (const auto& zone : (*doc)["zones"].array) {
        const std::string& kind = zone["kind"].string;
        if (kind != "title" && kind != "heading" && kind != "text" && kind != "table" &&
            kind != "fixed") {
            continue;
        }
        for (const auto& line : zone["lines"].array) {
            TruthLine t;
            if (!ReadBox(line["box"], &t.box)) {
                continue;  // wiped out by the scan
            }
            std::map<size_t, size_t> chars_per_font;
            bool spelled = true;
            int64_t line_high = 0;
            for (const auto& word : line["words"].array) {
                const std::u32string text = pagerender::DecodeUtf8(word["text"].string);
                if (!t.text.empty()) {
                    t.text += U' ';
                    // The joining blank needs its own mark, or every later mark would sit one
                    // place off its character.
                    t.script.push_back(Script::kNone);
                }
                TruthWord w;
                w.has_box = ReadBox(word["box"], &w.box);
                w.baseline = static_cast<int64_t>(word["baseline"].number);
                // Taken after the joining blank and before the word itself: in "Hi there" the
                // words start at 0 and 3.
                w.start = t.text.size();
                w.length = text.size();
                t.text += text;
                std::u32string glyphs;
                for (const auto& g : word["glyphs"].array) {
                    const std::u32string part = pagerender::DecodeUtf8(g["text"].string);
                    const std::string& mark = g["script"].string;
                    // Any other mark counts as neither raised nor lowered.
                    const Script kind = mark == "super" ? Script::kSuper
                                        : mark == "sub" ? Script::kSub
                                                        : Script::kNone;
                    glyphs += part;
                    // One mark per character, not per glyph: an "fi" glyph adds two.
                    t.script.insert(t.script.end(), part.size(), kind);
                    Box box;
                    // A glyph standing for several characters gives no height, since it cannot be
                    // told which of them reaches the top.
                    if (kind == Script::kNone && part.size() == 1 && HighCharacter(part[0]) &&
                        ReadBox(g["box"], &box)) {
                        w.high = std::max(w.high, box.y1 - box.y0);
                    }
                }
                line_high = std::max(line_high, w.high);
                t.words.push_back(w);
                // One word whose glyphs differ from its text is enough to drop the marks of the
                // whole line.
                spelled = spelled && glyphs == text;
                // The range is tested while the value is still a double, because casting a
                // negative or huge double to size_t is undefined.
                const double f = word["font"].number;
                if (word["font"].type == pagerender::JsonValue::Type::kNumber && f >= 0 &&
                    f < static_cast<double>(fonts.size())) {
                    chars_per_font[static_cast<size_t>(f)] += text.size();
                }
            }
            // The map runs in rising font index and the comparison is strict, so on a tie the
            // lowest index wins.
            size_t best = 0, most = 0;
            for (const auto& [font, n] : chars_per_font) {
                if (n > most) {
                    best = font, most = n;
                }
            }
            // A second pass, because the line's tallest height is known only once its last word is
            // read.
            for (TruthWord& w : t.words) {
                w.high = w.high > 0 ? w.high : line_high;
            }
            if (!spelled || t.script.size() != t.text.size()) {
                t.script.clear();
            }
            // Without a usable font index on any word, family and style stay empty.
            if (most > 0) {
                t.family = fonts[best]["family"].string;
                t.style = fonts[best]["style"].string;
            }
            lines.push_back(std::move(t));
        }
    }
    return lines;
}

std::map<int, std::vector<std::string>> ReadFontIds(std::string_view list) {
    std::map<int, std::vector<std::string>> ids;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        const std::string line = Trim(list.substr(at, end - at));
        // Advances before any of the skips below, so a skipped line cannot hold the loop in place.
        at = end + 1;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t a = line.find('|');
        // A missing first bar carries npos into b, so the one test below covers both bars.
        const size_t b = a == std::string::npos ? a : line.find('|', a + 1);
        if (b == std::string::npos) {
            continue;
        }
        // atoi stops at the first character that is not a digit, so the padding before the bar
        // does no harm: "13  " gives 13.
        const int id = std::atoi(line.substr(0, a).c_str());
        std::string faces = line.substr(b + 1);
        size_t s = 0;
        while (s <= faces.size()) {
            const size_t plus = faces.find('+', s);
            const std::string face =
                Trim(std::string_view(faces).substr(s, plus == std::string::npos ? plus : plus - s));
            if (!face.empty()) {
                // An id listed on several lines collects the faces of all of them.
                ids[id].push_back(face);
            }
            if (plus == std::string::npos) {
                break;
            }
            s = plus + 1;
        }
    }
    return ids;
}

std::string FaceName(const std::string& family, const std::string& style) {
    if (style == "bold") {
        return family + " Bold";
    }
    if (style == "italic") {
        return family + " Italic";
    }
    if (style == "bold-italic") {
        return family + " Bold Italic";
    }
    // Any style other than the three above is named Regular too.
    return family + " Regular";
}

int BestTruthLine(const Box& box, const std::vector<TruthLine>& lines) {
    return BestOverlap(box, lines, [](const TruthLine& l) -> const Box& { return l.box; });
}

int BestBox(const Box& box, const std::vector<Box>& boxes) {
    return BestOverlap(box, boxes, [](const Box& b) -> const Box& { return b; });
}

// The result can be longer than the truth (an em dash gives two characters, an ellipsis three), so
// positions in one do not carry over to the other.
std::u32string TableForms(std::u32string_view truth) {
    std::u32string out;
    for (char32_t c : truth) {
        switch (c) {
            case U'\u2018':
            case U'\u2019':
                out += U'\'';
                break;
            case U'\u201C':
            case U'\u201D':
                out += U'"';
                break;
            case U'\u2013':
                out += U'-';
                break;
            case U'\u2014':
                out += U"--";
                break;
            case U'\u2026':
                out += U"...";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::vector<int64_t> AlignCharacters(std::u32string_view ocr, std::u32string_view truth,
                                     const std::function<bool(size_t, size_t)>& prefer) {
    // Fills the full table of edit counts, then walks back from its last cell. Time and memory
    // grow with the product of the two lengths, which suits lines rather than whole pages.
    const size_t n = ocr.size(), m = truth.size();
    // d[i][j]: edits from ocr[0, i) to truth[0, j).
    std::vector<uint32_t> d((n + 1) * (m + 1));
    auto at = [&](size_t i, size_t j) -> uint32_t& { return d[i * (m + 1) + j]; };
    // Against an empty truth every read character is an insertion, and against an empty reading
    // every truth character is missing, so the borders count up from 0.
    for (size_t i = 0; i <= n; ++i) {
        at(i, 0) = static_cast<uint32_t>(i);
    }
    for (size_t j = 0; j <= m; ++j) {
        at(0, j) = static_cast<uint32_t>(j);
    }
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const uint32_t sub = at(i - 1, j - 1) + (ocr[i - 1] == truth[j - 1] ? 0 : 1);
            at(i, j) = std::min({sub, at(i - 1, j) + 1, at(i, j - 1) + 1});
        }
    }
    std::vector<int64_t> pair(n, -1);
    size_t i = n, j = m;
    // Each step back goes to a neighbour that explains the current count, so the path keeps the
    // minimum number of edits. Read characters left over when the truth runs out keep their -1.
    while (i > 0 && j > 0) {
        const bool same = ocr[i - 1] == truth[j - 1] && at(i, j) == at(i - 1, j - 1);
        const bool sub = at(i, j) == at(i - 1, j - 1) + 1;
        const bool drop_ocr = at(i, j) == at(i - 1, j) + 1;
        const bool drop_truth = at(i, j) == at(i, j - 1) + 1;
        // A substitution is refused only where dropping a character costs no more, so the
        // preference never adds an edit. For "Oe" against "O2." with the second characters raised,
        // pairing e with the full stop is refused, the full stop is dropped, and e pairs with the
        // 2.
        const bool unwanted = prefer && !prefer(i - 1, j - 1) && (drop_ocr || drop_truth);
        if (same || (sub && !unwanted)) {
            pair[i - 1] = static_cast<int64_t>(j - 1);
            --i, --j;
        } else if (prefer && drop_truth) {
            --j;
        } else if (drop_ocr) {
            --i;
        } else {
            --j;
        }
    }
    return pair;
}

std::vector<bool> CorrectCharacters(std::u32string_view ocr, std::u32string_view truth) {
    const std::vector<int64_t> pair = AlignCharacters(ocr, truth);
    std::vector<bool> right(ocr.size(), false);
    for (size_t i = 0; i < ocr.size(); ++i) {
        // A substitute has an index as well, so the characters themselves must still be compared.
        right[i] = pair[i] >= 0 && ocr[i] == truth[static_cast<size_t>(pair[i])];
    }
    return right;
}

}  // namespace accuracy
