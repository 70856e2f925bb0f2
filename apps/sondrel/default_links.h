// The links Sondrel prepares before its search: the launcher store rebuilt
// from the programs associated with common document types plus the suite's
// own programs, and the default docbases Inbox, Examples and Sample. Links
// are the platform's Desktop Entry link files, named as Shelvix expects.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sondrel_folders.h"

namespace sondrel {

// The document types whose programs get launcher links.
inline constexpr const char* kLauncherExtensions = ".doc.xls.txt.bmp.wk1.wpf";

// A program's command as an argument list: the program's absolute path, then
// its fixed arguments.
using ProgramCommand = std::vector<std::string>;
// The command of the program associated with an extension (".doc"), or nothing.
using AssociationLookup = std::function<std::optional<ProgramCommand>(const std::string&)>;

// 0 when the folder exists (made first when create is set), else 1.
int EnsureFolder(const std::string& path, bool create);
// True for the names of link files: ending in ".lnk", ".LNK", ".pif" or ".PIF".
bool IsLinkFileName(const std::string& name);
// Deletes the link files of folder (never a folder, never another file).
// 0 on success; 1 when the folder cannot be listed or a deletion fails.
int EmptyLinkFolder(const std::string& folder);

enum class ExtensionTake { kNone, kTaken, kMalformed };
// Takes the last extension off list (blanks trimmed first): the text from the
// last dot; malformed when it holds a blank or is not four characters long.
ExtensionTake TakeLastExtension(std::string& list, std::string& extension);

// The launcher link file of a program: the program's file name up to its
// first dot, plus ".lnk".
std::string ProgramLinkName(const std::string& program);
// Writes folder/<ProgramLinkName> for the command; false when the command is
// empty or not absolute, or the link cannot be written.
bool MakeProgramLink(const ProgramCommand& command, const std::string& folder,
                     const std::string& description);
bool MakeVelpaLink(const std::string& folder, const std::string& base_directory);
void MakeSuiteLinks(const std::string& folder, const std::string& program_folder);
bool MakeLinkInFolder(const std::string& folder, const std::string& target,
                      const std::string& link_name, const std::string& description);

// Empties the launcher folder (made when missing) and links the associated
// program of every well-formed extension of list. 0 when every extension had
// a program, 1 otherwise (the caller does not use it).
int RebuildLauncherLinks(const std::string& folder, std::string list,
                         const AssociationLookup& lookup);

// velpa.ini's "Base Directory", or nothing.
std::optional<std::string> GetOcrBaseDir();

// The launcher store rebuilt: the associated programs, velpa and the suite's
// own programs.
void MakeLauncherStore(const SondrelFolders& folders, const AssociationLookup& lookup);
// The docbase store (made when missing) with the default docbases Inbox,
// Examples and, when velpa's folder has one, Sample. False when the store
// cannot be made.
bool MakeDefaultDocbases(const SondrelFolders& folders);
// The launcher store, the velpa and suite links, and the default docbases.
bool MakeDefaultLinks(const SondrelFolders& folders, const AssociationLookup& lookup);

}  // namespace sondrel
