// The list of font families the renderer may use (data/fonts.txt): which
// families training may see and which are kept for evaluation, their class
// (serif, sans, mono), the Debian package and the file of each style.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pagerender {

enum class Style { kRegular = 0, kBold = 1, kItalic = 2, kBoldItalic = 3 };

const char* StyleName(Style style);
std::optional<Style> ParseStyle(const std::string& name);
inline bool IsBold(Style s) {
    return s == Style::kBold || s == Style::kBoldItalic;
}
inline bool IsItalic(Style s) {
    return s == Style::kItalic || s == Style::kBoldItalic;
}
inline Style MakeStyle(bool bold, bool italic) {
    return bold ? (italic ? Style::kBoldItalic : Style::kBold)
                : (italic ? Style::kItalic : Style::kRegular);
}

struct FontFamily {
    std::string set;    // "training", "evaluation" or "stress"
    std::string klass;  // "serif", "sans" or "mono"
    std::string family;
    std::string package;               // the Debian package that installs the files
    std::array<std::string, 4> files;  // absolute paths, indexed by Style; empty: no such style
};

class FontList {
  public:
    // Reads the list; answers an empty optional and sets *error on a bad line.
    static std::optional<FontList> Load(const std::string& path, std::string* error,
                                        const std::string& font_root = "/usr/share/fonts");

    const std::vector<FontFamily>& families() const { return families_; }
    const FontFamily* Find(const std::string& family) const;
    // Families of one set (and one class when klass is not empty), in list order.
    std::vector<const FontFamily*> Select(const std::string& set, const std::string& klass) const;

  private:
    std::vector<FontFamily> families_;
};

// The default location of data/fonts.txt in the source tree.
std::string DefaultFontListPath();

}  // namespace pagerender
