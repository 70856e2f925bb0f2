// A program's string table: id, symbolic name and text of every user-visible
// string, looked up by id. A missing id answers what the program does when a
// string cannot be loaded: an empty text, or "Error Loading String: " and the
// symbolic name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct StringEntry {
    uint32_t id;
    const char* name;  // symbolic name, e.g. "IDS_MARKORA_3"
    const char* text;  // UTF-8; "\n" inside a text is a line break
};

enum class MissingString {
    kEmpty,         // an empty text
    kErrorLoading,  // "Error Loading String: " + the symbolic name asked for
};

class StringTable {
  public:
    // entries must outlive the table (normally a static array).
    StringTable(std::span<const StringEntry> entries, MissingString missing)
        : entries_(entries), missing_(missing) {}

    const StringEntry* Find(uint32_t id) const;
    const StringEntry* FindByName(std::string_view name) const;

    // The text of id, or the missing-string answer (symbolic_name is what the
    // caller asked for, shown by kErrorLoading).
    std::string Text(uint32_t id, std::string_view symbolic_name = {}) const;

  private:
    std::span<const StringEntry> entries_;
    MissingString missing_;
};

// Replaces every "%1" in text with arg (the message-box argument form).
std::string FormatPercentOne(std::string_view text, std::string_view arg);

// The status-bar prompt and the tool tip of a command prompt "status\ntip".
struct CommandPrompt {
    std::string status;
    std::string tip;
};
CommandPrompt SplitCommandPrompt(std::string_view prompt);

}  // namespace platform
