/*
 * Keeps an INI text as a vector of classified lines and answers lookups by scanning it. Parse
 * splits the text and stores each line's exact text and ending beside its kind and name, so
 * Serialize only has to join them again. Lookups and edits first find the section's line range and
 * then the key within it. No index is kept: ranges and positions hold only until the next
 * insertion or removal, so each public call finds them afresh.
 */
#include "platform/base/ini_document.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    // A carriage return is dropped at the end only, which covers a stray one left before the line
    // ending.
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasAny(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

// The explicit length keeps the NUL in the set; without it the view would stop after the line
// feed.
const std::string_view kBreaks("\r\n\0", 3);

}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

IniDocument::Line IniDocument::Classify(std::string text) {
    Line line;
    std::string_view body = Trim(text);
    if (body.empty()) {
        line.kind = Kind::kBlank;
    } else if (body.front() == ';' || body.front() == '#') {
        line.kind = Kind::kComment;
    } else if (body.front() == '[') {
        // The name ends at the first ']' and the rest of the line is ignored, so "[a] x" names
        // section a. Without a ']' the line is kOther even if it holds '='.
        size_t close = body.find(']');
        if (close == std::string_view::npos) {
            line.kind = Kind::kOther;
        } else {
            line.kind = Kind::kSection;
            line.name = std::string(Trim(body.substr(1, close - 1)));
        }
    } else if (size_t eq = body.find('='); eq != std::string_view::npos) {
        line.kind = Kind::kKey;
        // The first '=' splits the line, so a value may contain more of them. A line such as "=x"
        // becomes a key with an empty name.
        line.name = std::string(Trim(body.substr(0, eq)));
    } else {
        line.kind = Kind::kOther;
    }
    // body points into text, so the move has to wait until the name has been copied out.
    line.text = std::move(text);
    return line;
}

IniDocument::Line IniDocument::NewLine(std::string text) const {
    Line line = Classify(std::move(text));
    line.eol = eol_;
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    bool eol_seen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view raw = text.substr(pos, end - pos);
        // Only the first line that has an ending decides the style for added lines; a text without
        // a line break keeps the default "\n".
        if (!eol_seen && nl != std::string_view::npos) {
            doc.eol_ = !raw.empty() && raw.back() == '\r' ? "\r\n" : "\n";
            eol_seen = true;
        }
        std::string eol = nl == std::string_view::npos ? "" : "\n";
        // A carriage return belongs to the ending only when a line feed follows; at the very end
        // of the text it stays in the line.
        if (!raw.empty() && raw.back() == '\r' && nl != std::string_view::npos) {
            raw.remove_suffix(1);
            eol = "\r\n";
        }
        // A byte-order mark some editors put in front is not part of the line.
        constexpr std::string_view kBom = "\xEF\xBB\xBF";
        bool bom = doc.lines_.empty() && raw.substr(0, kBom.size()) == kBom;
        Line line = Classify(std::string(bom ? raw.substr(kBom.size()) : raw));
        // Classify saw the line without the mark; the full text is put back so that Serialize
        // returns the mark as well.
        line.text = std::string(raw);
        line.eol = std::move(eol);
        doc.lines_.push_back(std::move(line));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::kSection && EqualsIgnoreAsciiCase(lines_[i].name, section)) {
            // The body runs to the next section header of whatever name, or to the end of the
            // text. A later section with the same name is not merged in.
            size_t end = i + 1;
            while (end < lines_.size() && lines_[end].kind != Kind::kSection) {
                ++end;
            }
            return Range{i, i + 1, end};
        }
    }
    return std::nullopt;
}

std::optional<size_t> IniDocument::FindKey(const Range& range, std::string_view key) const {
    for (size_t i = range.begin; i < range.end; ++i) {
        if (lines_[i].kind == Kind::kKey && EqualsIgnoreAsciiCase(lines_[i].name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::GetVerbatim(std::string_view section,
                                                    std::string_view key) const {
    auto range = FindSection(Trim(section));
    if (!range) {
        return std::nullopt;
    }
    auto at = FindKey(*range, Trim(key));
    if (!at) {
        return std::nullopt;
    }
    const std::string& text = lines_[*at].text;
    // Every kKey line holds an '=', so find succeeds, and it hits the same one that ended the name
    // in Classify.
    return std::string(Trim(std::string_view(text).substr(text.find('=') + 1)));
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    std::optional<std::string> raw = GetVerbatim(section, key);
    if (!raw) {
        return std::nullopt;
    }
    std::string_view value = *raw;
    // The size check keeps a lone quote from matching itself as both ends. Blanks inside the
    // quotes survive, because trimming came before.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

bool IniDocument::HasSection(std::string_view section) const {
    return FindSection(Trim(section)).has_value();
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.kind != Kind::kSection) {
            continue;
        }
        // Sections that differ only in case count as one, as they do in FindSection.
        bool seen = false;
        for (const std::string& n : names) {
            seen = seen || EqualsIgnoreAsciiCase(n, line.name);
        }
        if (!seen) {
            names.push_back(line.name);
        }
    }
    return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    auto range = FindSection(Trim(section));
    if (!range) {
        return names;
    }
    // Repeated keys are listed each time they occur, although lookups reach only the first.
    for (size_t i = range->begin; i < range->end; ++i) {
        if (lines_[i].kind == Kind::kKey) {
            names.push_back(lines_[i].name);
        }
    }
    return names;
}

IniEditStatus IniDocument::Set(std::string_view section, std::string_view key,
                               std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // All three checks come before any change, so a refused call leaves the document as it was. A
    // ']' would cut the name short when the text is parsed again.
    if (section.empty() || HasAny(section, kBreaks) ||
        section.find(']') != std::string_view::npos) {
        return IniEditStatus::kBadSection;
    }
    // An '=' would move the split point, and a leading '[', ';' or '#' would turn the line into a
    // section or comment.
    if (key.empty() || HasAny(key, kBreaks) || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';' || key.front() == '#') {
        return IniEditStatus::kBadKey;
    }
    if (HasAny(value, kBreaks)) {
        return IniEditStatus::kBadValue;
    }
    auto range = FindSection(section);
    if (!range) {
        // Without an ending on the last line, the new header would be glued onto it.
        if (!lines_.empty() && lines_.back().eol.empty()) {
            lines_.back().eol = eol_;
        }
        // One blank line separates the new section, unless the text is empty or already ends with
        // a blank line.
        if (!lines_.empty() && lines_.back().kind != Kind::kBlank) {
            lines_.push_back(NewLine(""));
        }
        lines_.push_back(NewLine("[" + std::string(section) + "]"));
        lines_.push_back(NewLine(std::string(key) + "=" + std::string(value)));
        return IniEditStatus::kOk;
    }
    if (auto at = FindKey(*range, key)) {
        // Classify returns a line with no ending, so the old one is saved first and put back.
        // Blanks around the '=' are not kept: "B = 2" set to 3 becomes "B=3".
        std::string eol = lines_[*at].eol;
        lines_[*at] = Classify(lines_[*at].name + "=" + std::string(value));
        lines_[*at].eol = std::move(eol);
        return IniEditStatus::kOk;
    }
    // New keys go right after the section's last key (or its header), ahead
    // of the blank lines and comments that lead into the next section.
    size_t insert = range->header + 1;
    for (size_t i = range->begin; i < range->end; ++i) {
        // Unrecognised lines count as content too, so a new key never lands in front of them.
        if (lines_[i].kind == Kind::kKey || lines_[i].kind == Kind::kOther) {
            insert = i + 1;
        }
    }
    // The line before the insertion point may be the last of the text and lack an ending. It
    // always exists, since insert is at least header + 1.
    if (lines_[insert - 1].eol.empty()) {
        lines_[insert - 1].eol = eol_;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert),
                  NewLine(std::string(key) + "=" + std::string(value)));
    return IniEditStatus::kOk;
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    auto range = FindSection(Trim(section));
    if (!range) {
        return false;
    }
    auto at = FindKey(*range, Trim(key));
    if (!at) {
        return false;
    }
    // The line goes together with its ending. If the section holds the key twice, the second one
    // now answers lookups.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
    auto range = FindSection(Trim(section));
    if (!range) {
        return false;
    }
    // The range reaches up to the next header, so comments and blank lines leading into the next
    // section go as well.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
    return true;
}

}  // namespace platform
