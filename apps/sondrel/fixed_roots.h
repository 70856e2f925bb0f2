// The "fixed drives" the search walks on Linux: the user's home and the local
// disk volumes mounted under /media, /run/media and /mnt (no network, optical
// or removable media). Each root has a short, stable name that stands in for
// a drive letter in docbase aliases and link names.
// Kept here, not in platform/, because Sondrel is the only program that walks
// the roots; it would move to platform/base if another one needs them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sondrel {

struct FixedRoot {
    std::string path;  // absolute, normalized
    std::string name;  // "Home" for the home folder, else the mount point's last component
};

struct MountEntry {
    std::string device;
    std::string mount_point;  // octal escapes (\040) decoded
    std::string fs_type;
};

// The entries of a mount table in /proc/self/mounts form; bad lines are skipped.
std::vector<MountEntry> ParseMountTable(std::string_view text);
// A local disk file system mounted where users' volumes are mounted.
bool IsFixedVolume(const MountEntry& entry);

// Names roots: "Home" for home, the last component of the mount point for a
// volume ("Volume" when it has none); a name met before gets "2", "3", ...
void NameFixedRoots(std::vector<FixedRoot>& roots, const std::string& home);

// Home, then the fixed volumes in mount-table order (a volume inside home or
// met twice is left out).
std::vector<FixedRoot> ListFixedDrives();

// Every mount point of the system: the walk enters none of them but its roots.
std::vector<std::string> ListMountPoints();

}  // namespace sondrel
