// Where the suite's files live on Linux, each folder overridable by its
// environment variable so that tests (and users) can point it elsewhere:
// SCRIVIX_HOME, SCRIVIX_WINDIR, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR,
// TMPDIR. A variable that is empty or not an absolute path counts as unset.
#pragma once

#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kVelpaIniName = "velpa.ini";
inline constexpr const char* kVelpaSection = "Scrivix Professional 4.0";
inline constexpr const char* kBaseDirectoryKey = "Base Directory";
// The buffer the programs read profile paths into, NUL included.
inline constexpr size_t kPathBufferSize = 260;

// The writable folders of the suite, named as the programs name them.
enum class SuiteFolder { kDocbase, kDesktop, kImgTmp, kInbox, kExamples };

// $HOME, else the password database's home, else "/".
std::string HomeFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::string DataHome();
// $TMPDIR, else /tmp.
std::string TempFolder();
// $XDG_RUNTIME_DIR; without it a private folder (0700, ours) in the temp
// folder, made when missing. Empty when no safe folder can be had.
std::string RuntimeFolder();

// The folder that stands for the Windows directory (where velpa.ini lives):
// $SCRIVIX_WINDIR, else the config folder.
std::string WindowsFolder();
// The path of the running executable; empty when /proc/self/exe cannot be
// read.
std::string ExecutablePath();
// The folder of the running executable (programs are installed side by
// side); empty when /proc/self/exe cannot be read.
std::string ExecutableFolder();
// The root of the writable suite folders: $SCRIVIX_HOME, else
// $XDG_DATA_HOME/scrivix.
std::string SuiteHome();
// The folder's name ("docbase", "desktop", "ImgTmp", "inbox", "examples").
const char* SuiteFolderName(SuiteFolder folder);
// SuiteHome() + "/" + the folder's name. Nothing is created.
std::string SuiteFolderPath(SuiteFolder folder);

// Where an installed suite keeps the engine's data (vq.db, dict/general.us):
// the data folder that the build placed relative to the programs' folder
// (<prefix>/share/scrivix beside <prefix>/bin). Empty when that folder holds
// no vq.db, as in a build tree (see BuildTreeDataFolder).
std::string InstalledDataFolder(const std::string& executable_folder);

// The build tree's data folder, for a program run where the build put it:
// the build writes beside each program a marker "<program>.build-data" whose
// first line is the build's data folder relative to the program's folder
// (installing copies only the program, never the marker). Empty when there
// is no marker, when its line is empty or absolute, or when the folder it
// names holds no vq.db.
inline constexpr const char* kBuildDataMarkerSuffix = ".build-data";
std::string BuildTreeDataFolder(const std::string& executable_path);

// The engine's data folder that comes with the program itself: the installed
// data folder beside its folder, else the build tree's data folder. An
// installed program whose data folder exists never reaches the build tree.
std::string ProgramDataFolder(const std::string& executable_path);

// WindowsFolder() + "/velpa.ini".
std::string VelpaIniPath();
// The "Base Directory" of velpa.ini's "Scrivix Professional 4.0" section,
// read into the programs' 260-byte buffer. Nothing when the file or value is
// missing or empty, or when the value does not fit the buffer (an over-long
// path is refused, never cut short).
std::optional<std::string> ReadVelpaBaseDirectory();

// The folder the engine starts from: velpa.ini's "Base Directory"; without
// one, and only while SCRIVIX_WINDIR does not name the Windows folder, the
// program's own data folder (ProgramDataFolder of the running executable:
// installed, else the build tree's). Nothing when none is there.
std::optional<std::string> EngineProgramFolder();
// The same for the executable at the given path.
std::optional<std::string> EngineProgramFolder(const std::string& executable_path);

}  // namespace platform
