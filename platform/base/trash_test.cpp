/*
 * Runs one trip through the trash in a temporary home: items are moved, then the files and info
 * folders are read back. XDG_DATA_HOME points into that home, which keeps the user's real trash
 * out of the test. The steps build on each other, since the second move needs the name that the
 * first one took.
 */
#include "platform/base/trash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/base/path_util.h"
#include "platform/base/scoped_env.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

std::string Slurp(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a missing item shows up as a
    // failed comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Trash, MovesItemsAndWritesInfoFiles) {
    scrivix::testing::TempDir home;
    platform::testing::ScopedEnv env;
    env.Set("XDG_DATA_HOME", home.file("data"));
    std::string work = home.file("work dir");
    CreateFolderPath(work + "/sub");
    std::ofstream(work + "/a file.txt") << "one";
    std::ofstream(work + "/sub/inner") << "two";

    std::string name;
    ASSERT_EQ(MoveToTrash(work + "/a file.txt", &name), TrashStatus::kOk);
    EXPECT_EQ(name, "a file.txt");
    std::string trash = home.file("data") + "/Trash";
    EXPECT_EQ(Slurp(trash + "/files/a file.txt"), "one");
    std::string info = Slurp(trash + "/info/a file.txt.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
    // The spaces are encoded in the Path value only; the name under files keeps them.
    EXPECT_NE(info.find("work%20dir/a%20file.txt\n"), std::string::npos);
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos);
    EXPECT_FALSE(PathExists(work + "/a file.txt"));

    // A second item of the same name gets a free name; folders go whole.
    std::ofstream(work + "/a file.txt") << "again";
    ASSERT_EQ(MoveToTrash(work + "/a file.txt", &name), TrashStatus::kOk);
    // The numbering starts at 2 and comes after the extension.
    EXPECT_EQ(name, "a file.txt.2");
    EXPECT_EQ(Slurp(trash + "/files/a file.txt.2"), "again");
    ASSERT_EQ(MoveToTrash(work + "/sub", &name), TrashStatus::kOk);
    EXPECT_EQ(Slurp(trash + "/files/sub/inner"), "two");

    EXPECT_EQ(MoveToTrash(work + "/missing"), TrashStatus::kNotFound);
}

}  // namespace
}  // namespace platform
