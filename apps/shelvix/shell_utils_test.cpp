/*
 * Pins down the edge cases of the path and size helpers. Path rules are checked with small tables
 * or lists, where SCOPED_TRACE names the failing entry. The folder creation test works on disk, in
 * a folder made by the fixture.
 */
#include "shell_utils.h"

#include "shelvix_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

// Covers both ends of the parent rule: "/Docs" has the root as parent, while a bare "Letters" has
// an empty one.
TEST(ShellUtils, ParentAndNameParts) {
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
    } cases[] = {
        {"/Docs", "/", "Docs"},
        {"/Docs/Old", "/Docs", "Old"},
        {"Letters", "", "Letters"},
        {"/a/b/c.tif", "/a/b", "c.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetParentFolder(c.path), QString(c.parent));
        EXPECT_EQ(GetFileNamePart(c.path), QString(c.name));
    }
}

// A trailing slash must not matter, and ".." is resolved before comparing: "/home/u/Docs/../Other"
// is "/home/u/Other" and so lies outside. The root must hold every absolute path although it
// already ends in a slash.
TEST(ShellUtils, PathLiesInComparesWholeComponents) {
    struct Case {
        const char* outer;
        const char* inner;
        bool lies;
    } cases[] = {
        {"/home/u/Docs", "/home/u/Docs/Old", true},
        {"/home/u/Docs", "/home/u/Docs", true},
        {"/home/u/Docs/", "/home/u/Docs", true},
        {"/home/u/Doc", "/home/u/Docs", false},
        {"/home/u/Docs", "/home/u/Doc", false},
        {"/home/u/Docs", "/x/home/u/Docs/Old", false},  // a substring, not a prefix
        {"/home/u/Docs", "/home/u/Docs/../Other", false},
        {"/", "/anything", true},
        {"", "/a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outer) + " / " + c.inner);
        EXPECT_EQ(PathLiesIn(c.outer, c.inner), c.lies);
    }
}

TEST(ShellUtils, CreateFolderPathMakesEveryMissingLevel) {
    const QString base = testing::MakeFreshFolder("A");
    EXPECT_EQ(CreateFolderPath(base + "/B/E"), 0);
    EXPECT_TRUE(IsFolder(base + "/B"));
    EXPECT_TRUE(IsFolder(base + "/B/E"));
    EXPECT_EQ(CreateFolderPath(base + "/B/E"), 0);  // existing folders are no error
    // Stops the test on failure, since the next check needs a plain file where a folder would have
    // to be.
    ASSERT_TRUE(testing::WriteFile(base + "/file", "x"));
    EXPECT_NE(CreateFolderPath(base + "/file/sub"), 0);
    EXPECT_NE(CreateFolderPath("relative/path"), 0);
}

TEST(ShellUtils, PlainFileNamesStayInTheirFolder) {
    EXPECT_TRUE(IsPlainFileName("report 2024.tif"));
    // Each entry is empty, a dot name or holds a slash, so it could lead out of the folder or name
    // no item in it.
    for (const char* bad : {"", "a/b", "../x", "..", ".", "/etc"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsPlainFileName(bad));
    }
}

TEST(ShellUtils, KilobytesRoundUp) {
    EXPECT_EQ(SizeInKilobytes(0), 0);
    EXPECT_EQ(SizeInKilobytes(1), 1);
    EXPECT_EQ(SizeInKilobytes(1024), 1);
    EXPECT_EQ(SizeInKilobytes(1025), 2);
    // A size cut to 32 bits would leave 1 GB of these 5 GB and give 1 << 20.
    EXPECT_EQ(SizeInKilobytes(5LL << 30), 5LL << 20);  // beyond 4 GB: the whole size
}

}  // namespace
}  // namespace shelvix
