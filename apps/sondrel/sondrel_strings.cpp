/*
 * Holds Sondrel's fixed texts in one constant array and looks them up by number. Strings() wraps
 * the array in a table on first use, and both LoadString() and Text() go through it.
 * ProgramFileName() stands apart and only trims a name it is given.
 */
#include "sondrel_strings.h"

#include <array>

namespace sondrel {
namespace {

constexpr std::array<platform::StringEntry, 11> kEntries{{
    {IDS_SEARCHING, "IDS_SEARCHING", "Searching directories:"},
    {IDS_PLEASE_WAIT, "IDS_PLEASE_WAIT",
     "Shelvix is importing document directories as DOCBASEs for you.Please wait for a "
     "while......"},
    {IDS_VELPA_INI, "IDS_VELPA_INI", "velpa.ini"},
    {IDS_VELPA_EXE, "IDS_VELPA_EXE", "velpa.exe"},
    {IDS_VELPA_SECTION, "IDS_VELPA_SECTION", "Scrivix Professional 4.0"},
    {IDS_VELPA_BASE_DIR, "IDS_VELPA_BASE_DIR", "Base Directory"},
    {IDS_VELPA_LNK, "IDS_VELPA_LNK", "velpa.lnk"},
    {IDS_MARKORA_EXE, "IDS_MARKORA_EXE", "markora.exe"},
    {IDS_TARVIK_EXE, "IDS_TARVIK_EXE", "tarvik.exe"},
    {IDS_INBOX_UPPER, "IDS_INBOX_UPPER", "INBOX"},
    {IDS_INBOX_LOWER, "IDS_INBOX_LOWER", "inbox"},
}};

}  // namespace

const platform::StringTable& Strings() {
    // A function-local static: built once, at the first call, and shared by later callers.
    static const platform::StringTable table(kEntries, platform::MissingString::kEmpty);
    return table;
}

bool LoadString(unsigned id, std::string& out) {
    const platform::StringEntry* entry = Strings().Find(id);
    if (entry == nullptr) {
        // out keeps its old value when the id is unknown.
        return false;
    }
    out = entry->text;
    return true;
}

std::string Text(unsigned id) {
    return Strings().Text(id);
}

std::string ProgramFileName(const std::string& windows_name) {
    const std::string suffix = ".exe";
    // The size check comes first so that the subtraction cannot wrap. "markora.exe" gives
    // "markora", a bare ".exe" stays whole, and so does "VELPA.EXE", as case counts.
    if (windows_name.size() > suffix.size() &&
        windows_name.compare(windows_name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return windows_name.substr(0, windows_name.size() - suffix.size());
    }
    return windows_name;
}

}  // namespace sondrel
