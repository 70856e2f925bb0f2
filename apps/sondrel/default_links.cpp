/*
 * Fills two folders with link files: the launcher store, whose old links are deleted on each run,
 * and the docbase store, which is only added to. MakeDefaultLinks drives both. For the launcher,
 * RebuildLauncherLinks peels extensions off a list and asks the caller's lookup for each program,
 * and the velpa and suite links follow. Every link is written through WriteLink. A link that can't
 * be written doesn't stop the others, and MakeDefaultLinks doesn't report it.
 */
#include "default_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/base/desktop_link.h"
#include "platform/base/path_util.h"
#include "platform/base/suite_folders.h"
#include "sondrel_strings.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Strips spaces only, not tabs. An empty or all-blank string returns early, so the search for the
// last non-blank below has something to find.
std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool WriteLink(const std::string& file, const std::string& target, const std::string& description,
               const std::vector<std::string>& arguments = {}) {
    platform::DesktopLink link = platform::MakeLinkForTarget(target, description);
    // The link type comes from the target; arguments are dropped for anything that isn't an
    // application, such as a folder.
    if (link.type == platform::LinkType::kApplication) {
        link.arguments = arguments;
    }
    return platform::WriteLinkFile(file, link) == platform::LinkStatus::kOk;
}

}  // namespace

int EnsureFolder(const std::string& path, bool create) {
    if (platform::IsFolder(path)) {
        return 0;
    }
    if (!create) {
        return 1;
    }
    return platform::CreateFolderPath(path) == 0 ? 0 : 1;
}

bool IsLinkFileName(const std::string& name) {
    // The comparison is exact, so a mixed spelling such as ".Lnk" is not a link file and survives
    // EmptyLinkFolder.
    for (const char* ext : {".lnk", ".LNK", ".pif", ".PIF"}) {
        if (EndsWith(name, ext)) {
            return true;
        }
    }
    return false;
}

int EmptyLinkFolder(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return 1;
    }
    // When increment fails, the iterator becomes the end iterator and the loop stops; ec must
    // therefore be checked again after the loop to tell an error from a full pass.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A separate error code keeps an entry whose type can't be read from turning the whole
        // result into 1; that entry is just skipped.
        std::error_code type_ec;
        // A symbolic link is removed itself, whatever it points to.
        if (it->symlink_status(type_ec).type() == fs::file_type::directory || type_ec ||
            !IsLinkFileName(name)) {
            continue;
        }
        if (::unlink(it->path().c_str()) != 0) {
            return 1;
        }
    }
    return ec ? 1 : 0;
}

ExtensionTake TakeLastExtension(std::string& list, std::string& extension) {
    list = Trim(list);
    const size_t dot = list.rfind('.');
    if (list.empty() || dot == std::string::npos) {
        return ExtensionTake::kNone;
    }
    // The list is cut before the check, so malformed text is removed too and a loop over the list
    // comes to an end. ".doc.html" gives ".html", five characters and so malformed, and leaves
    // ".doc" for the next call. On kNone, extension keeps its former value.
    extension = list.substr(dot);
    list.resize(dot);
    if (extension.find(' ') != std::string::npos || extension.size() != 4) {
        return ExtensionTake::kMalformed;
    }
    return ExtensionTake::kTaken;
}

std::string ProgramLinkName(const std::string& program) {
    std::string name = platform::FileNamePart(program);
    // The first dot counts, not the last: "word.pad.bin" becomes "word.lnk". Programs that share
    // the part before it share one link name.
    const size_t dot = name.find('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    return name + ".lnk";
}

bool MakeProgramLink(const ProgramCommand& command, const std::string& folder,
                     const std::string& description) {
    // The order matters: front() may be called neither on an empty command nor on an empty string.
    // It also guarantees that begin() + 1 below is a valid start for the arguments.
    if (command.empty() || command.front().empty() || command.front().front() != '/') {
        return false;
    }
    const std::string file = platform::JoinPath(folder, ProgramLinkName(command.front()));
    return WriteLink(file, command.front(), description, {command.begin() + 1, command.end()});
}

bool MakeVelpaLink(const std::string& folder, const std::string& base_directory) {
    const std::string target =
        platform::JoinPath(base_directory, ProgramFileName(Text(IDS_VELPA_EXE)));
    return WriteLink(platform::JoinPath(folder, Text(IDS_VELPA_LNK)), target, "");
}

void MakeSuiteLinks(const std::string& folder, const std::string& program_folder) {
    for (unsigned id : {IDS_MARKORA_EXE, IDS_TARVIK_EXE}) {
        MakeProgramLink({platform::JoinPath(program_folder, ProgramFileName(Text(id)))}, folder,
                        "");
    }
}

bool MakeLinkInFolder(const std::string& folder, const std::string& target,
                      const std::string& link_name, const std::string& description) {
    return WriteLink(platform::JoinPath(folder, link_name), target, description);
}

int RebuildLauncherLinks(const std::string& folder, std::string list,
                         const AssociationLookup& lookup) {
    // The folder has to exist before it is emptied, since EmptyLinkFolder answers 1 for one it
    // can't list.
    if (EnsureFolder(folder, true) != 0 || EmptyLinkFolder(folder) != 0) {
        return 1;
    }
    int answer = 0;
    std::string extension;
    // Works from the end of the list, on its own copy. A malformed extension or one without a
    // program sets the answer to 1, but the remaining extensions still get their links.
    for (ExtensionTake take = TakeLastExtension(list, extension); take != ExtensionTake::kNone;
         take = TakeLastExtension(list, extension)) {
        if (take == ExtensionTake::kMalformed) {
            answer = 1;
            continue;
        }
        // Calling an empty std::function would throw, so without a lookup each extension simply
        // has no program.
        std::optional<ProgramCommand> command = lookup ? lookup(extension) : std::nullopt;
        if (!command || !MakeProgramLink(*command, folder, "")) {
            answer = 1;
        }
    }
    return answer;
}

std::optional<std::string> GetOcrBaseDir() {
    std::optional<std::string> base = platform::ReadVelpaBaseDirectory();
    // The text "not found" can come back as the value itself and means the same as no value.
    if (base && *base == "not found") {
        return std::nullopt;
    }
    return base;
}

void MakeLauncherStore(const SondrelFolders& folders, const AssociationLookup& lookup) {
    const std::string desktop = folders.Desktop();
    // This must run first because it deletes the link files in the folder, including velpa's and
    // the suite's from an earlier run. Its result is ignored, so an extension without a program
    // doesn't hold back the links below.
    RebuildLauncherLinks(desktop, kLauncherExtensions, lookup);
    if (const std::optional<std::string> base = GetOcrBaseDir()) {
        MakeVelpaLink(desktop, *base);
    }
    MakeSuiteLinks(desktop, folders.program);
}

bool MakeDefaultDocbases(const SondrelFolders& folders) {
    // Nothing installs the per-user docbase store on Linux, so it is made here.
    const std::string docbase = folders.Docbase();
    if (EnsureFolder(docbase, true) != 0) {
        return false;
    }
    MakeLinkInFolder(docbase, folders.Inbox(), "inbox.lnk", "Inbox");
    MakeLinkInFolder(docbase, folders.Examples(), "examples.lnk", "Examples");
    // The sample pages lie in the engine's program folder: velpa's, or the
    // suite's own installed data folder where no velpa is set up.
    if (const std::optional<std::string> base = platform::EngineProgramFolder()) {
        const std::string sample = platform::JoinPath(*base, "sample");
        // The folder is only looked for, not created, so no Sample link appears where the sample
        // pages are absent.
        if (EnsureFolder(sample, false) == 0) {
            MakeLinkInFolder(docbase, sample, "sample.lnk", "Sample");
        }
    }
    return true;
}

bool MakeDefaultLinks(const SondrelFolders& folders, const AssociationLookup& lookup) {
    // Checked before anything is written, so an empty program folder leaves existing stores as
    // they are.
    if (folders.program.empty()) {
        return false;
    }
    MakeLauncherStore(folders, lookup);
    MakeDefaultDocbases(folders);
    return true;
}

}  // namespace sondrel
