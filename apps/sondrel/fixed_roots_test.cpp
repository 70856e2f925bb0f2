/*
 * Checks mount-table parsing, the fixed-volume rule and the naming on made-up data. The last test
 * reads the real mount table of the machine, so it looks only at the first root.
 */
#include "fixed_roots.h"

#include <gtest/gtest.h>

namespace sondrel {
namespace {

TEST(FixedRoots, MountTableFieldsAreDecoded) {
    const auto entries = ParseMountTable(
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/sdb1 /media/ann/My\\040Disk vfat rw 0 0\n"
        "broken-line\n"
        "server:/x relative nfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0");
    // Five lines give three entries: broken-line has a single field, and the mount point relative
    // does not begin with a slash. The last line counts although no newline ends it.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].device, "/dev/sdb1");
    EXPECT_EQ(entries[1].mount_point, "/media/ann/My Disk");
    EXPECT_EQ(entries[1].fs_type, "vfat");
    EXPECT_EQ(entries[2].mount_point, "/run");
}

TEST(FixedRoots, OnlyLocalDisksWhereVolumesAreMounted) {
    struct Case {
        MountEntry entry;
        bool fixed;
    };
    // A case can fail by place or by type: ext4 on /mnt is not below it, /mediax only shares its
    // first letters with /media, and iso9660, nfs4, cifs and tmpfs are not in the list of disk
    // types.
    const Case cases[] = {
        {{"/dev/sdb1", "/media/ann/DATA", "ext4"}, true},
        {{"/dev/sdc1", "/run/media/ann/Stick", "exfat"}, true},
        {{"/dev/sdd1", "/mnt/backup", "ntfs3"}, true},
        {{"/dev/sda1", "/", "ext4"}, false},
        {{"/dev/sda2", "/mnt", "ext4"}, false},
        {{"/dev/sr0", "/media/ann/CDROM", "iso9660"}, false},
        {{"server:/share", "/mnt/nas", "nfs4"}, false},
        {{"//server/share", "/media/smb", "cifs"}, false},
        {{"/dev/sdb1", "/mediax/a", "ext4"}, false},
        {{"tmpfs", "/mnt/ram", "tmpfs"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.mount_point + " " + c.entry.fs_type);
        EXPECT_EQ(IsFixedVolume(c.entry), c.fixed);
    }
}

TEST(FixedRoots, NamesAreShortStableAndDistinct) {
    std::vector<FixedRoot> roots{
        {"/home/ann", ""}, {"/media/ann/DATA", ""}, {"/mnt/DATA", ""}, {"/mnt/Home", ""}};
    NameFixedRoots(roots, "/home/ann");
    EXPECT_EQ(roots[0].name, "Home");
    EXPECT_EQ(roots[1].name, "DATA");
    EXPECT_EQ(roots[2].name, "DATA2");
    // The home folder took the name Home first, so the volume mounted at /mnt/Home becomes Home2.
    EXPECT_EQ(roots[3].name, "Home2");
}

TEST(FixedRoots, HomeComesFirst) {
    const std::vector<FixedRoot> roots = ListFixedDrives();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots[0].name, "Home");
}

}  // namespace
}  // namespace sondrel
