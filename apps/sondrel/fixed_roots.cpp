/*
 * Turns the kernel's mount table into the roots a search starts from. ListFixedDrives puts home
 * first, adds the parsed entries that pass IsFixedVolume and are not removable, and has
 * NameFixedRoots name them once the list is complete. ListMountPoints returns the same table
 * unfiltered, repeated points included. Nothing is kept between calls, so each one reads the table
 * again. When the table cannot be read, home is the only root and the list of mount points is
 * empty.
 */
#include "fixed_roots.h"

#include <climits>
#include <cstdlib>
#include <set>

#include "platform/base/file_io.h"
#include "platform/base/path_util.h"
#include "platform/base/suite_folders.h"

namespace sondrel {
namespace {

constexpr size_t kMaxMountTableBytes = 4u << 20;

// Fields of /proc/self/mounts escape blanks, tabs, newlines and backslashes
// as three octal digits.
std::string DecodeMountField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // More than 3 characters left means that three follow the backslash. One without three
        // octal digits after it is copied as it stands.
        if (field[i] == '\\' && field.size() - i > 3) {
            const std::string_view oct = field.substr(i + 1, 3);
            bool digits = true;
            for (char c : oct) {
                digits = digits && c >= '0' && c <= '7';
            }
            if (digits) {
                // For the digits 040 this is 0, 4 << 3 and 0, together 32, the blank.
                out += static_cast<char>(((oct[0] - '0') << 6) | ((oct[1] - '0') << 3) |
                                         (oct[2] - '0'));
                // Skips the three digits; the loop's own ++i passes the backslash.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The views point into the text behind line and must not outlive it. A run of blanks or tabs
// separates two fields just once.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

bool ReadTextFile(const std::string& path, std::string& out) {
    return platform::ReadWholeFile(path, kMaxMountTableBytes, out) == platform::FileStatus::kOk;
}

// Removable media (USB sticks, card readers) count as floppies: not fixed.
bool IsRemovableDevice(const std::string& device) {
    if (device.rfind("/dev/", 0) != 0) {
        return false;
    }
    char resolved[PATH_MAX];
    const std::string sys = "/sys/class/block/" + platform::FileNamePart(device);
    // The entry in /sys/class/block is a symbolic link into the device tree. A device without such
    // an entry counts as not removable.
    if (::realpath(sys.c_str(), resolved) == nullptr) {
        return false;
    }
    std::string flag;
    // A whole disk has the flag in its own folder. A partition such as sdb1 has none, but its
    // parent folder, the disk sdb, does. The first file that can be read decides.
    for (const std::string& file :
         {std::string(resolved) + "/removable", std::string(resolved) + "/../removable"}) {
        if (ReadTextFile(file, flag)) {
            return !flag.empty() && flag[0] == '1';
        }
    }
    return false;
}

}  // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // The line is split while still escaped; decoding it first would break a mount point with
        // a blank in its name into two fields.
        const std::vector<std::string_view> fields = SplitFields(text.substr(pos, end - pos));
        // Moved on before the checks below, whose continue would otherwise read the same line
        // forever.
        pos = end + 1;
        if (fields.size() < 3) {
            continue;
        }
        MountEntry entry{DecodeMountField(fields[0]), DecodeMountField(fields[1]),
                         std::string(fields[2])};
        if (entry.mount_point.empty() || entry.mount_point.front() != '/') {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool IsFixedVolume(const MountEntry& entry) {
    static const std::set<std::string> kDiskTypes = {
        "ext2", "ext3",  "ext4", "xfs",   "btrfs",   "f2fs",    "jfs", "reiserfs",
        "vfat", "exfat", "ntfs", "ntfs3", "fuseblk", "hfsplus", "zfs"};
    if (kDiskTypes.count(entry.fs_type) == 0) {
        return false;
    }
    for (const char* place : {"/media", "/run/media", "/mnt"}) {
        // The mount point must lie strictly below one of the places: /mnt/backup counts, /mnt
        // itself does not.
        if (platform::PathIsSameOrInside(entry.mount_point, place) &&
            !platform::PathEquals(entry.mount_point, place)) {
            return true;
        }
    }
    return false;
}

void NameFixedRoots(std::vector<FixedRoot>& roots, const std::string& home) {
    std::set<std::string> used;
    for (FixedRoot& root : roots) {
        std::string base = platform::PathEquals(root.path, home)
                               ? std::string("Home")
                               : platform::FileNamePart(root.path);
        if (base.empty() || base == "/") {
            base = "Volume";
        }
        std::string name = base;
        // Each candidate is checked against all names given so far, not just the bases. With DATA
        // and DATA2 taken, another DATA tries DATA2 and then gets DATA3.
        for (int n = 2; used.count(name) != 0; ++n) {
            name = base + std::to_string(n);
        }
        used.insert(name);
        root.name = name;
    }
}

std::vector<FixedRoot> ListFixedDrives() {
    const std::string home = platform::NormalizePath(platform::HomeFolder());
    std::vector<FixedRoot> roots{{home, ""}};
    std::string table;
    if (ReadTextFile("/proc/self/mounts", table)) {
        for (const MountEntry& entry : ParseMountTable(table)) {
            const std::string point = platform::NormalizePath(entry.mount_point);
            bool known = false;
            for (const FixedRoot& root : roots) {
                // Drops a volume inside a root already listed, and a second mount on the same
                // point. The reverse is not tested: when home lies inside a volume, both stay in
                // the list.
                known = known || platform::PathIsSameOrInside(point, root.path);
            }
            if (!known && IsFixedVolume(entry) && !IsRemovableDevice(entry.device)) {
                roots.push_back({point, ""});
            }
        }
    }
    NameFixedRoots(roots, home);
    return roots;
}

std::vector<std::string> ListMountPoints() {
    std::vector<std::string> points;
    std::string table;
    if (ReadTextFile("/proc/self/mounts", table)) {
        for (const MountEntry& entry : ParseMountTable(table)) {
            points.push_back(platform::NormalizePath(entry.mount_point));
        }
    }
    return points;
}

}  // namespace sondrel
