// Sondrel's string table: the texts of the dialog and the file and program
// names it works with, by number and symbolic name, exactly as shown. The
// messages of the search are plain literals (see search_messages.h).
#pragma once

#include <string>

#include "platform/base/string_table.h"

namespace sondrel {

enum StringId : unsigned {
    IDS_SEARCHING = 1,
    IDS_PLEASE_WAIT = 2,
    IDS_VELPA_INI = 3,
    IDS_VELPA_EXE = 4,
    IDS_VELPA_SECTION = 5,
    IDS_VELPA_BASE_DIR = 6,
    IDS_VELPA_LNK = 7,
    IDS_MARKORA_EXE = 8,
    IDS_TARVIK_EXE = 9,
    IDS_INBOX_UPPER = 10,
    IDS_INBOX_LOWER = 11,
};

// Dialog template 102 and its controls.
inline constexpr const char* kDialogCaption = "Import Directories as DOCBASEs";
inline constexpr const char* kStartButtonText = "&Start";
inline constexpr const char* kIntroText =
    "Shelvix will import document directories as DOCBASEs for you.Click Start to begin.";

const platform::StringTable& Strings();
// The text of id, or nothing when the table has no such string.
bool LoadString(unsigned id, std::string& out);
// The text of a string that is always present (file and program names).
std::string Text(unsigned id);

// The file name of a program on Linux: its Windows name ("markora.exe") with
// the ".exe" left off, as the programs are installed side by side.
std::string ProgramFileName(const std::string& windows_name);

}  // namespace sondrel
