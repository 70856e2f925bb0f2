/*
 * Exercises the path helpers in two groups: pure text cases, which need no disk, and folder
 * creation, which runs inside a temporary folder. Containment is driven by a table of path,
 * folder, case rule and expected answer; the other text helpers are checked by single examples.
 */
#include "platform/base/path_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "support/temp_dir.h"

namespace platform {
namespace {

// The rows cover equal paths, trailing slashes, shared name prefixes, both case rules, dot
// components, the root, and relative or empty input.
TEST(PathUtil, InsideIsAWholeComponentTest) {
    struct Case {
        const char* path;
        const char* folder;
        PathCase c;
        bool inside;
    } cases[] = {
        {"/docs", "/docs", PathCase::kExact, true},
        {"/docs/", "/docs", PathCase::kExact, true},
        {"/docs/old", "/docs", PathCase::kExact, true},
        {"/docs/old/x", "/docs/", PathCase::kExact, true},
        {"/docsx", "/docs", PathCase::kExact, false},
        {"/doc", "/docs", PathCase::kExact, false},
        {"/a/docs", "/docs", PathCase::kExact, false},  // a substring test would say yes
        {"/Docs/Old", "/docs", PathCase::kExact, false},
        {"/Docs/Old", "/docs", PathCase::kIgnoreAscii, true},
        {"/docs/../etc", "/docs", PathCase::kExact, false},
        {"/docs/./a//b", "/docs/a", PathCase::kExact, true},
        {"/anything", "/", PathCase::kExact, true},
        {"docs/a", "/docs", PathCase::kExact, false},
        {"", "/docs", PathCase::kExact, false},
    };
    for (const Case& c : cases) {
        // Streams both paths into the message, as the row would otherwise be unknown when a check
        // fails in the loop.
        EXPECT_EQ(PathIsSameOrInside(c.path, c.folder, c.c), c.inside)
            << c.path << " in " << c.folder;
    }
}

TEST(PathUtil, NormalizeAndEquals) {
    EXPECT_EQ(NormalizePath("/a/b/../c/"), "/a/c");
    EXPECT_EQ(NormalizePath("//a/./b//"), "/a/b");
    EXPECT_EQ(NormalizePath("/.."), "/");
    // The first ".." cancels "a", the second has nothing to cancel and stays.
    EXPECT_EQ(NormalizePath("a/../.."), "..");
    EXPECT_TRUE(PathEquals("/Work/A/", "/work/a", PathCase::kIgnoreAscii));
    EXPECT_FALSE(PathEquals("/Work/A/", "/work/a"));
}

TEST(PathUtil, ParentAndFileName) {
    EXPECT_EQ(ParentFolder("/docs"), "/");
    EXPECT_EQ(ParentFolder("/docs/old"), "/docs");
    // The trailing slash is stripped first; otherwise the last slash would give "/docs/old" as its
    // own parent.
    EXPECT_EQ(ParentFolder("/docs/old/"), "/docs");
    EXPECT_EQ(ParentFolder("name"), "");
    EXPECT_EQ(FileNamePart("/work/Letters"), "Letters");
    EXPECT_EQ(FileNamePart("/work/Letters/"), "Letters");
    EXPECT_EQ(FileNamePart("plain"), "plain");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a", "/b"), "/a/b");
}

TEST(PathUtil, PlainFileNamesCannotLeaveTheFolder) {
    for (const char* bad : {"", ".", "..", "a/b", "../x", "/abs"}) {
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    }
    // The explicit length 3 keeps the bytes after the NUL. Built from the bare literal, the string
    // would be just "a", a good name.
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
    // Names that merely contain or start with dots are fine; only the exact names "." and ".." are
    // refused.
    for (const char* good : {"a", "a b.txt", "..hidden", "x..y", ".profile"}) {
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    }
}

TEST(PathUtil, CreateFolderPathMakesEveryMissingFolder) {
    scrivix::testing::TempDir dir;
    std::string base = dir.path().string();
    EXPECT_EQ(CreateFolderPath(base + "/A/B/E"), 0);
    EXPECT_TRUE(IsFolder(base + "/A/B/E"));
    // A second run over existing folders, now with a trailing slash, must also succeed.
    EXPECT_EQ(CreateFolderPath(base + "/A/B/E/"), 0);
    std::ofstream(base + "/file") << "x";
    // mkdir reports EEXIST for "file", and the folder check then turns that into ENOTDIR before
    // "sub" is tried.
    EXPECT_EQ(CreateFolderPath(base + "/file/sub"), ENOTDIR);
    EXPECT_EQ(CreateFolderPath("relative/x"), EINVAL);
    EXPECT_TRUE(IsFile(base + "/file"));
    EXPECT_FALSE(IsFile(base + "/A"));
    EXPECT_FALSE(PathExists(base + "/missing"));
}

}  // namespace
}  // namespace platform
