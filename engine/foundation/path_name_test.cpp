// Tests of PathSplit and FileNameNumberNext.
#include "foundation/path_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qel {
namespace {

// Runs tables of paths through PathSplit and FileNameNumberNext and compares the exact strings.
// Each case gets its own full-size buffers, because the functions write up to kFilePathMax
// characters and a terminator. The refusal checks also look at what is left in the buffers, since
// callers may rely on that as well as on the status.
TEST(PathNameTest, Split) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/home/u/page.tif", "/home/u/", "page.tif"},
        {"page.tif", "", "page.tif"},
        {"/page.tif", "/", "page.tif"},
        {"dir/", "dir/", ""},
        {"a\\b.tif", "", "a\\b.tif"},  // a backslash is part of a Linux name
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char folder[kFilePathMax + 1];
        char name[kFilePathMax + 1];
        ASSERT_EQ(PathSplit(folder, name, c.path), kOk) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    // Starts as "x" so that the empty result proves the failing call cleared it. The null name
    // shows that either output may be left out.
    char folder[kFilePathMax + 1] = "x";
    EXPECT_EQ(PathSplit(folder, nullptr, std::string(256, 'a').c_str()), kFileIoError);
    EXPECT_STREQ(folder, "");
}

// The flag matters only for a name that already has a number: report.rtf gives report1.rtf with
// both values, while report1.rtf moves on only with 0.
TEST(PathNameTest, NumberNext) {
    struct Case {
        const char* in;
        uint16_t flag;
        const char* out;
    } cases[] = {
        {"report.rtf", 0, "report1.rtf"},
        {"report.rtf", 1, "report1.rtf"},
        {"report1.rtf", 0, "report2.rtf"},
        {"report1.rtf", 1, "report1.rtf"},
        {"longname.rtf", 0, "longnam1.rtf"},
        {"longnam9.rtf", 0, "longna10.rtf"},
        {"page007.txt", 0, "page008.txt"},
        {"page000.txt", 0, "page0001.txt"},
        {"/out/dir.v2/report", 0, "/out/dir.v2/report1"},
        {"a.b.c", 0, "a1.b.c"},
        {"12345678", 0, "12345679"},
        {"99999999.x", 0, "00000000.x"},  // nine digits lose the first
        {"verylongname.txt", 0, "verylon1.txt"},
    };
    for (const Case& c : cases) {
        char path[kFilePathMax + 1];
        // The name is edited in place, so the literal is first copied into a writable buffer.
        std::snprintf(path, sizeof path, "%s", c.in);
        ASSERT_EQ(FileNameNumberNext(path, c.flag), kOk) << c.in;
        EXPECT_STREQ(path, c.out) << c.in;
    }
}

TEST(PathNameTest, NumberNextRefusesAnOverLongResult) {
    std::string folder = "/" + std::string(245, 'd') + "/";
    std::string in = folder + "abcdefgh.txt";  // 259 > 255: refused at once
    // Larger than the limit so that snprintf keeps all 259 characters; a cut at 255 would turn the
    // input into an acceptable path.
    char path[512];
    std::snprintf(path, sizeof path, "%s", in.c_str());
    EXPECT_EQ(FileNameNumberNext(path, 0), kFileIoError);
    EXPECT_EQ(std::string(path), in);
    EXPECT_EQ(FileNameNumberNext(nullptr, 0), kFileIoError);
}

}  // namespace
}  // namespace qel
