/*
 * Reads the font list, one family per line with fields split at '|', and answers lookups by name,
 * set and class. Load trims and splits each line, checks it, and uses Find to refuse a repeated
 * family before adding it. Find and Select hand out pointers into the list's own vector, so they
 * are good only while that list lives.
 */
#include "font_list.h"

#include <fstream>
#include <sstream>

namespace pagerender {
namespace {

constexpr size_t kFieldCount = 8;

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    // A blank string has no first character to keep, and substr would throw on npos.
    if (b == std::string::npos) {
        return {};
    }
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '|')) {
        fields.push_back(Trim(field));
    }
    // getline yields nothing after a final separator: "a|b|" gives only a and b, so the empty
    // third field is added here.
    if (!line.empty() && line.back() == '|') {
        fields.push_back({});  // an empty last field
    }
    return fields;
}

}  // namespace

const char* StyleName(Style style) {
    switch (style) {
        case Style::kRegular:
            return "regular";
        case Style::kBold:
            return "bold";
        case Style::kItalic:
            return "italic";
        case Style::kBoldItalic:
            return "bold-italic";
    }
    return "regular";
}

std::optional<Style> ParseStyle(const std::string& name) {
    // Searching through StyleName keeps the two directions in step; the match is exact, so "Bold"
    // is not found.
    for (Style s : {Style::kRegular, Style::kBold, Style::kItalic, Style::kBoldItalic}) {
        if (name == StyleName(s)) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<FontList> FontList::Load(const std::string& path, std::string* error,
                                       const std::string& font_root) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the font list " + path;
        return std::nullopt;
    }
    FontList list;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error matches the file.
        ++number;
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        const auto f = SplitFields(text);
        const bool known_set =
            f.size() == kFieldCount &&
            (f[0] == "training" || f[0] == "evaluation" || f[0] == "stress");
        const bool known_class =
            f.size() == kFieldCount && (f[1] == "serif" || f[1] == "sans" || f[1] == "mono");
        // A wrong field count makes known_set false, which ends this test before f[2] or f[4] is
        // read.
        if (!known_set || !known_class || f[2].empty() || f[4].empty()) {
            *error =
                path + ":" + std::to_string(number) + ": expected set|class|family|package|4 files";
            return std::nullopt;
        }
        if (list.Find(f[2]) != nullptr) {
            *error = path + ":" + std::to_string(number) + ": family listed twice: " + f[2];
            return std::nullopt;
        }
        FontFamily fam{f[0], f[1], f[2], f[3], {}};
        // The index i is also the Style value. An empty name stays empty, since with the root in
        // front a missing style would look like a file.
        for (size_t i = 0; i < 4; ++i) {
            fam.files[i] =
                f[4 + i].empty() || f[4 + i][0] == '/' ? f[4 + i] : font_root + "/" + f[4 + i];
        }
        list.families_.push_back(std::move(fam));
    }
    return list;
}

const FontFamily* FontList::Find(const std::string& family) const {
    for (const auto& f : families_) {
        if (f.family == family) {
            return &f;
        }
    }
    return nullptr;
}

std::vector<const FontFamily*> FontList::Select(const std::string& set,
                                                const std::string& klass) const {
    std::vector<const FontFamily*> out;
    for (const auto& f : families_) {
        if (f.set == set && (klass.empty() || f.klass == klass)) {
            out.push_back(&f);
        }
    }
    return out;
}

std::string DefaultFontListPath() {
    return PAGERENDER_SOURCE_DIR "/data/fonts.txt";
}

}  // namespace pagerender
