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
// no vq.db, as in a build tree.
std::string InstalledDataFolder(const std::string& executable_folder);

// WindowsFolder() + "/velpa.ini".
std::string VelpaIniPath();
// The "Base Directory" of velpa.ini's "Scrivix Professional 4.0" section,
// read into the programs' 260-byte buffer. Nothing when the file or value is
// missing or empty, or when the value does not fit the buffer (an over-long
// path is refused, never cut short).
std::optional<std::string> ReadVelpaBaseDirectory();

// The folder the engine starts from: velpa.ini's "Base Directory"; without
// one, and only while SCRIVIX_WINDIR does not name the Windows folder, the
// installed data folder of the running program. Nothing when neither is there.
std::optional<std::string> EngineProgramFolder();

}  // namespace platform
