/*
 * Works out the suite's folders from environment variables, the user's account and the place of
 * the running program. Each variable counts only as an absolute path, and otherwise a default
 * built from the more basic folders applies. The engine's folder is searched in order: the base
 * directory in the profile file, then the installed layout next to the program, then a marker file
 * beside the executable. Nothing is cached, so a changed environment takes effect at the next
 * call.
 */
#include "platform/base/suite_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/base/profile_file.h"

namespace platform {
namespace {

// The engine's data folder relative to the programs' folder, set by the
// build from the install layout.
#ifdef SCRIVIX_INSTALL_DATA_RELATIVE
constexpr const char* kInstalledDataRelative = SCRIVIX_INSTALL_DATA_RELATIVE;
#else
// Taken from the programs' folder, so without links "/opt/bin" leads to "/opt/share/scrivix".
constexpr const char* kInstalledDataRelative = "../share/scrivix";
#endif

// The variable's value when it is a non-empty absolute path.
std::optional<std::string> AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // An empty value fails here as well, since its first character is the NUL.
    if (v == nullptr || v[0] != '/') {
        return std::nullopt;
    }
    return std::string(v);
}

// A folder we made ourselves: a directory (not a link), owned by us, closed
// to everyone else.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a suitable folder is refused. The mask 077 demands
    // that group and others have no rights at all.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string HomeFolder() {
    if (auto home = AbsoluteEnv("HOME")) {
        return *home;
    }
    // Without a usable HOME the account database decides, and "/" is the last resort, so the
    // result is always absolute.
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        return pw->pw_dir;
    }
    return "/";
}

std::string ConfigHome() {
    return AbsoluteEnv("XDG_CONFIG_HOME").value_or(HomeFolder() + "/.config");
}

std::string DataHome() {
    return AbsoluteEnv("XDG_DATA_HOME").value_or(HomeFolder() + "/.local/share");
}

std::string TempFolder() {
    return AbsoluteEnv("TMPDIR").value_or("/tmp");
}

std::string RuntimeFolder() {
    if (auto runtime = AbsoluteEnv("XDG_RUNTIME_DIR")) {
        return *runtime;
    }
    // The user id in the name keeps users who share one temporary folder apart.
    std::string path = TempFolder() + "/scrivix-runtime-" + std::to_string(::getuid());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // The name can be predicted, so after EEXIST the folder may belong to someone else; it is used
    // only if it passes the check, and an empty string means there is none.
    return IsPrivateFolder(path) ? path : std::string();
}

std::string WindowsFolder() {
    return AbsoluteEnv("SCRIVIX_WINDIR").value_or(ConfigHome());
}

std::string ExecutablePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        // An empty path means unknown, and the data folder functions below answer it with an empty
        // result.
        return {};
    }
    return exe.string();
}

std::string ExecutableFolder() {
    return std::filesystem::path(ExecutablePath()).parent_path().string();
}

std::string SuiteHome() {
    return AbsoluteEnv("SCRIVIX_HOME").value_or(DataHome() + "/scrivix");
}

const char* SuiteFolderName(SuiteFolder folder) {
    switch (folder) {
        case SuiteFolder::kDocbase:
            return "docbase";
        case SuiteFolder::kDesktop:
            return "desktop";
        case SuiteFolder::kImgTmp:
            return "ImgTmp";
        case SuiteFolder::kInbox:
            return "inbox";
        case SuiteFolder::kExamples:
            return "examples";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::string SuiteFolderPath(SuiteFolder folder) {
    return SuiteHome() + "/" + SuiteFolderName(folder);
}

std::string VelpaIniPath() {
    return WindowsFolder() + "/" + kVelpaIniName;
}

std::string InstalledDataFolder(const std::string& executable_folder) {
    if (executable_folder.empty()) {
        return {};
    }
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(
        std::filesystem::path(executable_folder) / kInstalledDataRelative, ec);
    // The folder counts only when it holds "vq.db", so a mere directory at the right place is not
    // taken for the data.
    if (ec || !std::filesystem::is_regular_file(folder / "vq.db", ec)) {
        return {};
    }
    return folder.string();
}

std::string BuildTreeDataFolder(const std::string& executable_path) {
    if (executable_path.empty()) {
        return {};
    }
    const std::filesystem::path exe(executable_path);
    std::error_code ec;
    // The marker's name is the full executable path with the suffix added, so each program has its
    // own.
    const std::filesystem::path marker = exe.string() + kBuildDataMarkerSuffix;
    if (!std::filesystem::is_regular_file(marker, ec)) {
        return {};
    }
    std::string line;
    if (!std::getline(std::ifstream(marker), line)) {
        return {};
    }
    // Accepts a marker with CRLF line ends, as getline removes just the "\n".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const std::filesystem::path relative(line);
    // The line must be relative, because it is resolved against the executable's folder and not
    // the current one.
    if (line.empty() || relative.is_absolute()) {
        return {};
    }
    std::filesystem::path folder =
        std::filesystem::weakly_canonical(exe.parent_path() / relative, ec);
    if (ec || !std::filesystem::is_regular_file(folder / "vq.db", ec)) {
        return {};
    }
    return folder.string();
}

std::string ProgramDataFolder(const std::string& executable_path) {
    if (executable_path.empty()) {
        return {};
    }
    std::string installed =
        InstalledDataFolder(std::filesystem::path(executable_path).parent_path().string());
    // Installed data wins; the marker is consulted only when there is none.
    return installed.empty() ? BuildTreeDataFolder(executable_path) : installed;
}

std::optional<std::string> ReadVelpaBaseDirectory() {
    ProfileString s =
        ReadProfileString(VelpaIniPath(), kVelpaSection, kBaseDirectoryKey, "", kPathBufferSize);
    // A truncated path would name a different folder, so it is treated like a missing one.
    if (!s.found || s.truncated || s.value.empty()) {
        return std::nullopt;
    }
    return s.value;
}

std::optional<std::string> EngineProgramFolder() {
    return EngineProgramFolder(ExecutablePath());
}

std::optional<std::string> EngineProgramFolder(const std::string& executable_path) {
    if (std::optional<std::string> base = ReadVelpaBaseDirectory()) {
        return base;
    }
    // With SCRIVIX_WINDIR set, its profile file alone decides: no base directory there means no
    // engine folder, and the program's own data is not searched.
    if (AbsoluteEnv("SCRIVIX_WINDIR")) {
        return std::nullopt;
    }
    std::string own = ProgramDataFolder(executable_path);
    if (own.empty()) {
        return std::nullopt;
    }
    return own;
}

}  // namespace platform
