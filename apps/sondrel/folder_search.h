// The search for document folders: every top-level folder of every fixed root
// is walked, with counts kept over its whole tree, until it holds at least 6
// documents of one class or 10 in all; each such folder becomes a docbase
// link in Shelvix's store. The walk follows no symbolic link, enters no folder
// twice, leaves no root, and skips what cannot be read.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extension_class.h"
#include "fixed_roots.h"

namespace sondrel {

// Plain message boxes of the search (no caption text).
inline constexpr const char* kFindFirstFileError = "FindFirstFile error!";
inline constexpr const char* kFindExeError = "Find First exe File error!";
inline constexpr const char* kAllocError = "Can not alloc memory! ";
inline constexpr const char* kAddDirectoryError = "Can not add directory !";

struct SearchSetup {
    std::vector<FixedRoot> roots;
    // Folders the walk never enters and never registers: the suite's own
    // folders and the trash.
    std::vector<std::string> skipped;
    // Mount points the walk never enters (other file systems than the root's).
    std::vector<std::string> mount_points;
};

struct SearchHooks {
    std::function<void(const std::string&)> folder_examined;  // the folder being looked at
    std::function<void(const std::string&)> message;          // a plain message box
};

struct FoundFolder {
    FixedRoot root;
    std::string path;
};

// What the walk of one top-level folder found.
enum class FolderVerdict {
    kNotEnough,    // too few documents
    kDocuments,    // enough documents
    kMainProgram,  // the main OCR program's folder (velpa beside an inbox)
};

class FolderSearch {
  public:
    FolderSearch(SearchSetup setup, SearchHooks hooks)
        : setup_(std::move(setup)), hooks_(std::move(hooks)) {}

    // The whole search: walks every root, then writes a link into
    // docbase_folder for each folder found.
    void SearchDocumentFolders(const std::string& docbase_folder);

    // Appends the qualifying top-level folders of root to the found list.
    void ScanDriveFolders(const FixedRoot& root);
    // Walks folder's tree with the current counters.
    FolderVerdict FolderQualifies(const std::string& folder);
    // True when folder holds a file named velpa (or velpa.exe).
    bool HasVelpaExe(const std::string& folder);
    // The suite's own folders, system folders, hidden folders and the trash.
    bool IsSkippedFolder(const std::string& folder) const;
    void RegisterFoundFolders(const std::string& docbase_folder) const;

    // "<root name>_<path below the root>": Home_Letters.
    static std::string MakeFoundAlias(const FixedRoot& root, const std::string& folder);
    // "<root name><last component>.lnk": HomeLetters.lnk.
    static std::string MakeFoundLinkName(const FixedRoot& root, const std::string& folder);
    static bool MakeFoundDocbaseLink(const FixedRoot& root, const std::string& folder,
                                     const std::string& docbase_folder, const std::string& alias);

    const std::vector<FoundFolder>& found() const { return found_; }
    const DocumentCounts& counts() const { return counts_; }

  private:
    struct Entry {
        std::string name;
        bool folder = false;
    };
    // The entries of folder sorted by name (files and real folders only);
    // false when it cannot be listed.
    bool ListFolder(const std::string& folder, std::vector<Entry>& out) const;
    // Whether the walk may go into folder (not visited, not skipped, no mount).
    bool MayEnter(const std::string& folder);
    void Message(const std::string& text) const;

    SearchSetup setup_;
    SearchHooks hooks_;
    DocumentCounts counts_;
    std::vector<FoundFolder> found_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

// The setup for this machine: ListFixedDrives(), the suite's folders, the
// trash and the mount table.
SearchSetup DefaultSearchSetup(const std::vector<std::string>& suite_folders);

}  // namespace sondrel
