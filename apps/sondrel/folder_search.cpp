/*
 * Walks the top-level folders of the roots and writes a docbase link for those that hold enough
 * documents. SearchDocumentFolders forgets earlier results, has ScanDriveFolders handle one root
 * after another, and writes the links when the last walk is done. ScanDriveFolders clears counts_
 * before each entry, and FolderQualifies adds to them over the folder's whole tree. visited_ holds
 * device and inode pairs for the entire search, so a folder reachable by two paths is walked once.
 * A folder that cannot be listed is reported through the message hook and the walk goes on.
 */
#include "folder_search.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/base/desktop_link.h"
#include "platform/base/path_util.h"
#include "platform/base/suite_folders.h"
#include "sondrel_strings.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;

// Names of system folders at the top of a volume, compared without regard to case.
constexpr const char* kSystemFolderNames[] = {"recycled",
                                              "recycler",
                                              "$recycle.bin",
                                              "program files",
                                              "program files (x86)",
                                              "system volume information",
                                              "lost+found"};

bool IsSystemFolderName(const std::string& name) {
    for (const char* system : kSystemFolderNames) {
        if (::strcasecmp(name.c_str(), system) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void FolderSearch::Message(const std::string& text) const {
    if (hooks_.message) {
        hooks_.message(text);
    }
}

bool FolderSearch::ListFolder(const std::string& folder, std::vector<Entry>& out) const {
    out.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return false;
    }
    // A failed increment makes the iterator the end iterator and sets ec, so the loop stops and
    // the check after it sees the error. type_ec is kept apart so that one entry without a
    // readable type does not look like a broken listing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // Symbolic links are never followed: they count neither as files nor as folders.
        const fs::file_type type = it->symlink_status(type_ec).type();
        if (type_ec) {
            continue;
        }
        if (type == fs::file_type::regular || type == fs::file_type::directory) {
            out.push_back({it->path().filename().string(), type == fs::file_type::directory});
        }
    }
    if (ec) {
        // A listing broken off part-way is treated as unreadable.
        out.clear();
        return false;
    }
    // Directory order is arbitrary; sorting makes two walks of the same tree meet the same files
    // first.
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

bool FolderSearch::IsSkippedFolder(const std::string& folder) const {
    const std::string name = platform::FileNamePart(folder);
    // MayEnter asks this for every folder, not only top-level ones, so a hidden folder or one
    // named Recycled is skipped at any depth.
    if (name.empty() || name.front() == '.' || IsSystemFolderName(name)) {
        return true;
    }
    for (const std::string& skipped : setup_.skipped) {
        if (!skipped.empty() && platform::PathIsSameOrInside(folder, skipped)) {
            return true;
        }
    }
    return false;
}

// A yes also marks the folder as visited, so a second call for the same folder answers no. Ask
// only when about to enter it.
bool FolderSearch::MayEnter(const std::string& folder) {
    if (IsSkippedFolder(folder)) {
        return false;
    }
    // Paths are compared before lstat, so a mount point is turned down without a call to its file
    // system.
    for (const std::string& point : setup_.mount_points) {
        if (platform::PathEquals(folder, point)) {
            return false;
        }
    }
    struct stat st {};
    // The type is checked again because the folder may have been replaced since it was listed.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return visited_.insert({st.st_dev, st.st_ino}).second;
}

bool FolderSearch::HasVelpaExe(const std::string& folder) {
    std::vector<Entry> entries;
    if (!ListFolder(folder, entries)) {
        Message(kFindExeError);
        return false;
    }
    const std::string windows_name = Text(IDS_VELPA_EXE);
    const std::string linux_name = ProgramFileName(windows_name);
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
        return !e.folder && (e.name == linux_name || e.name == windows_name);
    });
}

FolderVerdict FolderSearch::FolderQualifies(const std::string& top) {
    // The tree is walked depth first in name order with an explicit stack, so
    // a deep tree cannot exhaust the call stack.
    struct Frame {
        std::string folder;
        std::vector<Entry> entries;
        // Index of the entry to handle next; it lets a folder resume where it stopped once a
        // subfolder is done.
        size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const std::string& folder) {
        if (hooks_.folder_examined) {
            hooks_.folder_examined(folder);
        }
        Frame frame{folder, {}, 0};
        // An unreadable folder is never pushed and adds nothing to the counts. If it is the top
        // folder, the stack stays empty and the verdict is kNotEnough.
        if (!ListFolder(folder, frame.entries)) {
            Message(kFindFirstFileError);
            return;
        }
        stack.push_back(std::move(frame));
    };
    const std::string upper_inbox = Text(IDS_INBOX_UPPER);
    const std::string lower_inbox = Text(IDS_INBOX_LOWER);
    enter(top);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Copied out of the frame: enter() may grow the stack and move its frames, so nothing may
        // be read through frame after that call.
        const Entry entry = frame.entries[frame.next++];
        const std::string folder = frame.folder;
        if (!entry.folder) {
            const std::optional<int> c = ClassifyExtension(entry.name);
            // The walk ends with the file that passes a limit. Files of subfolders share the
            // counters, so three .doc files here and three below are enough.
            if (c && counts_.Add(*c)) {
                return FolderVerdict::kDocuments;
            }
            continue;
        }
        // An inbox beside the program ends the walk at any depth, and ScanDriveFolders then drops
        // the whole top-level folder. Entries come in name order, so documents met earlier can
        // decide first.
        if ((entry.name == upper_inbox || entry.name == lower_inbox) && HasVelpaExe(folder)) {
            return FolderVerdict::kMainProgram;
        }
        const std::string child = platform::JoinPath(folder, entry.name);
        if (MayEnter(child)) {
            enter(child);
        }
    }
    return FolderVerdict::kNotEnough;
}

void FolderSearch::ScanDriveFolders(const FixedRoot& root) {
    std::vector<Entry> entries;
    if (!ListFolder(root.path, entries)) {
        Message(kFindFirstFileError);
        return;
    }
    for (const Entry& entry : entries) {
        // Counts never carry over: nine documents in one top-level folder and one in the next do
        // not make ten.
        counts_.Clear();
        // Files lying directly in the root belong to no top-level folder and are not counted.
        if (!entry.folder) {
            continue;
        }
        const std::string folder = platform::JoinPath(root.path, entry.name);
        if (!MayEnter(folder)) {
            continue;
        }
        if (FolderQualifies(folder) != FolderVerdict::kDocuments) {
            continue;
        }
        try {
            // When push_back throws it leaves found_ as it was, so the folders found before are
            // kept and the search continues without this one.
            found_.push_back({root, folder});
        } catch (const std::bad_alloc&) {
            Message(kAllocError);
            Message(kAddDirectoryError);
        }
    }
    counts_.Clear();
}

std::string FolderSearch::MakeFoundAlias(const FixedRoot& root, const std::string& folder) {
    const std::string normalized = platform::NormalizePath(folder);
    // For the root /home/ann and the folder /home/ann/Letters this leaves /Letters; the loop
    // strips the slash and the alias is Home_Letters. min keeps substr from throwing when the path
    // is shorter than the root's.
    std::string below = normalized.substr(std::min(normalized.size(), root.path.size()));
    while (!below.empty() && below.front() == '/') {
        below.erase(0, 1);
    }
    return root.name + "_" + below;
}

std::string FolderSearch::MakeFoundLinkName(const FixedRoot& root, const std::string& folder) {
    // Top-level folders with the same last component are told apart by the root name:
    // HomeLetters.lnk and DATALetters.lnk.
    return root.name + platform::FileNamePart(folder) + ".lnk";
}

bool FolderSearch::MakeFoundDocbaseLink(const FixedRoot& root, const std::string& folder,
                                        const std::string& docbase_folder,
                                        const std::string& alias) {
    const platform::DesktopLink link = platform::MakeLinkForTarget(folder, alias);
    const std::string file = platform::JoinPath(docbase_folder, MakeFoundLinkName(root, folder));
    return platform::WriteLinkFile(file, link) == platform::LinkStatus::kOk;
}

void FolderSearch::RegisterFoundFolders(const std::string& docbase_folder) const {
    for (const FoundFolder& f : found_) {
        MakeFoundDocbaseLink(f.root, f.path, docbase_folder, MakeFoundAlias(f.root, f.path));
    }
}

void FolderSearch::SearchDocumentFolders(const std::string& docbase_folder) {
    found_.clear();
    // Without this a second search with the same object would find its folders already visited and
    // skip them.
    visited_.clear();
    for (const FixedRoot& root : setup_.roots) {
        // A root reached again (a bind mount, home on a volume) is walked once.
        struct stat st {};
        // stat follows a symbolic link here, unlike the lstat in MayEnter, so a home that is a
        // link is known by its real folder. If stat fails, the root is still passed on, and a
        // failed listing there is reported.
        if (::stat(root.path.c_str(), &st) == 0 &&
            !visited_.insert({st.st_dev, st.st_ino}).second) {
            continue;
        }
        ScanDriveFolders(root);
    }
    RegisterFoundFolders(docbase_folder);
}

SearchSetup DefaultSearchSetup(const std::vector<std::string>& suite_folders) {
    SearchSetup setup;
    setup.roots = ListFixedDrives();
    setup.skipped = suite_folders;
    setup.skipped.push_back(platform::WindowsFolder());
    setup.skipped.push_back(platform::JoinPath(platform::DataHome(), "Trash"));
    // A fixed volume is itself a mount point, so the roots are taken out of the list; what stays
    // are the places where the walk must stop.
    for (const std::string& point : ListMountPoints()) {
        bool is_root = false;
        for (const FixedRoot& root : setup.roots) {
            is_root = is_root || platform::PathEquals(point, root.path);
        }
        if (!is_root) {
            setup.mount_points.push_back(point);
        }
    }
    return setup;
}

}  // namespace sondrel
