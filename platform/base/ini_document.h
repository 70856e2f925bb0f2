// An INI text held line by line, so that edits keep every other line, comment
// and line ending exactly as they were. Section and key names compare without
// regard to ASCII case; keys may hold spaces; the first of duplicate sections
// or keys wins. Any bytes parse: lines that are neither a section nor a key are
// kept and otherwise ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class IniEditStatus {
    kOk,
    kBadSection,  // empty, or holds ']', a line break or a NUL byte
    kBadKey,      // empty, or holds '=', a line break or a NUL byte, or starts with '[' or ';'
    kBadValue     // holds a line break or a NUL byte
};

class IniDocument {
  public:
    IniDocument() = default;

    // Never fails; see the file comment for how odd lines are treated.
    static IniDocument Parse(std::string_view text);
    // The text with all edits; untouched lines come back byte for byte.
    std::string Serialize() const;

    // The value of key in section: blanks around it removed, and one pair of
    // matching enclosing quotes (" or ') removed. Nothing when absent.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // The value with only the blanks around it removed (quotes kept).
    std::optional<std::string> GetVerbatim(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // Section names in file order, each once (first spelling).
    std::vector<std::string> SectionNames() const;
    // Key names of the first matching section, in file order.
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Replaces the first matching key's line (keeping its spelling of the
    // key), or adds the key at the end of the section's keys, or adds the
    // section at the end of the text.
    IniEditStatus Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes the first matching key; answers whether one was removed.
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes the first matching section with all its lines.
    bool RemoveSection(std::string_view section);

  private:
    enum class Kind { kBlank, kComment, kSection, kKey, kOther };
    struct Line {
        std::string text;  // without its line ending
        std::string eol;   // the line ending it had ("" for a last line without one)
        Kind kind = Kind::kOther;
        std::string name;  // section or key name as written, trimmed
    };
    // [begin, end) line range of the first matching section's body, or nothing.
    struct Range {
        size_t header;
        size_t begin;
        size_t end;
    };
    std::optional<Range> FindSection(std::string_view section) const;
    std::optional<size_t> FindKey(const Range& range, std::string_view key) const;
    static Line Classify(std::string text);

    // Makes a line ending with the document's usual line ending.
    Line NewLine(std::string text) const;

    std::vector<Line> lines_;
    std::string eol_ = "\n";  // the first line's ending, used for added lines
};

// ASCII case-insensitive equality, the comparison used for names.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform
