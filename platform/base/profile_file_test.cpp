/*
 * Runs the profile readers and writers against real files, each test in its own temporary folder.
 * Spit plants exact bytes and Slurp reads them back, both in binary mode, so line ends and
 * untouched lines can be compared byte for byte. The tests go from defaults, buffer limits and
 * number parsing to edits, and then to the cases where a write must be refused or must leave the
 * old file whole.
 */
#include "platform/base/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace platform {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ProfileFile, MissingFileAnswersTheDefault) {
    scrivix::testing::TempDir dir;
    ProfileString s = ReadProfileString(dir.file("none.ini"), "s", "k", "dflt", 260);
    EXPECT_EQ(s.value, "dflt");
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.status, FileStatus::kNotFound);
    // The default 7 differs from 0, which is what a present key without digits would give.
    EXPECT_EQ(ReadProfileInt(dir.file("none.ini"), "s", "k", 7), 7);
}

TEST(ProfileFile, BufferSizeLimitsTheValue) {
    scrivix::testing::TempDir dir;
    std::string path = dir.file("velpa.ini");
    // The two values sit on either side of the limit for a 260-byte buffer: 259 bytes fit exactly,
    // 260 lose one.
    Spit(path, "[Scrivix Professional 4.0]\nBase Directory=" + std::string(259, 'a') +
                   "\nLong=" + std::string(260, 'b') + "\n");
    ProfileString fits =
        ReadProfileString(path, "Scrivix Professional 4.0", "Base Directory", "", 260);
    EXPECT_EQ(fits.value.size(), 259u);
    EXPECT_FALSE(fits.truncated);
    ProfileString cut = ReadProfileString(path, "Scrivix Professional 4.0", "Long", "", 260);
    EXPECT_EQ(cut.value, std::string(259, 'b'));
    EXPECT_TRUE(cut.truncated);
    ProfileString none = ReadProfileString(path, "Scrivix Professional 4.0", "Long", "", 0);
    EXPECT_EQ(none.value, "");
    EXPECT_TRUE(none.truncated);
}

TEST(ProfileFile, IntegersReadLikeTheProfileFunctions) {
    scrivix::testing::TempDir dir;
    std::string path = dir.file("p.ini");
    // ReadProfileInt skips no blanks itself, so getting -17 from "b= -17xyz" also relies on the
    // document handing the value over without its leading space.
    Spit(path, "[n]\na=42\nb= -17xyz\nc=abc\nd=99999999999\ne=\n");
    EXPECT_EQ(ReadProfileInt(path, "n", "a", 0), 42);
    EXPECT_EQ(ReadProfileInt(path, "n", "b", 0), -17);
    // The key exists, so the answer is 0 and not the default 5; the same holds for the empty value
    // of "e" below.
    EXPECT_EQ(ReadProfileInt(path, "n", "c", 5), 0);
    EXPECT_EQ(ReadProfileInt(path, "n", "d", 0), 2147483647);
    EXPECT_EQ(ReadProfileInt(path, "n", "e", 5), 0);
    EXPECT_EQ(ReadProfileInt(path, "n", "missing", 5), 5);
}

TEST(ProfileFile, WriteKeepsTheRestAndThePermissions) {
    scrivix::testing::TempDir dir;
    std::string path = dir.file("proofer.ini");
    Spit(path, "; keep me\r\n[Options]\r\nMode=1\r\n[Other]\r\nX=y\r\n");
    ::chmod(path.c_str(), 0600);
    // The section is asked for as "options" but stands as "[Options]" in the file; the edit must
    // find it and keep the spelling there.
    ASSERT_EQ(WriteProfileString(path, "options", "Mode", "2"), ProfileWriteStatus::kOk);
    ASSERT_EQ(WriteProfileString(path, "Options", "Last Folder", "/home/a b"),
              ProfileWriteStatus::kOk);
    ASSERT_EQ(WriteProfileString(path, "Other", "X", std::nullopt), ProfileWriteStatus::kOk);
    // The comment line, the CRLF ends and the now empty [Other] section must all survive, and the
    // new key goes to the end of its own section.
    EXPECT_EQ(Slurp(path),
              "; keep me\r\n[Options]\r\nMode=2\r\nLast Folder=/home/a b\r\n[Other]\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // An atomic replacement puts a new file in place, so the old mode 0600 has to be carried over
    // to it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(RemoveProfileSection(path, "OTHER"), ProfileWriteStatus::kOk);
    EXPECT_EQ(ReadProfileSectionNames(path), std::vector<std::string>{"Options"});
    EXPECT_EQ(ReadProfileKeyNames(path, "options"),
              (std::vector<std::string>{"Mode", "Last Folder"}));
}

TEST(ProfileFile, WriteCreatesAMissingFileButRemovingNothingWritesNothing) {
    scrivix::testing::TempDir dir;
    std::string path = dir.file("new.ini");
    // Removing a key from a missing file succeeds as an unchanged edit, so no file may appear.
    ASSERT_EQ(WriteProfileString(path, "s", "k", std::nullopt), ProfileWriteStatus::kOk);
    EXPECT_FALSE(std::ifstream(path).good());
    ASSERT_EQ(WriteProfileString(path, "s", "k", "v"), ProfileWriteStatus::kOk);
    EXPECT_EQ(Slurp(path), "[s]\nk=v\n");
}

TEST(ProfileFile, FailuresNeverLoseTheUsersFile) {
    scrivix::testing::TempDir dir;
    std::string path = dir.file("big.ini");
    // A file too large to trust is neither read nor rewritten.
    Spit(path, "[s]\nk=v\n" + std::string(kMaxProfileBytes, ';'));
    EXPECT_EQ(WriteProfileString(path, "s", "k", "w"), ProfileWriteStatus::kUnreadable);
    // The planted text is 8 bytes, "[s]\nk=v\n", plus kMaxProfileBytes of filler, so it is over
    // the limit by 8 and must keep that size.
    EXPECT_EQ(Slurp(path).size(), 8 + kMaxProfileBytes);
    // Bad names change nothing.
    std::string small = dir.file("small.ini");
    Spit(small, "[s]\nk=v\n");
    // A line break inside the value would split it over two lines of the file, so it is refused.
    EXPECT_EQ(WriteProfileString(small, "s", "k", "a\nb"), ProfileWriteStatus::kBadName);
    EXPECT_EQ(Slurp(small), "[s]\nk=v\n");
    // A folder that cannot take the temporary file: the old file stays whole.
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0500);
        // Mode 0500 takes away the right to create files in the folder. Root is not bound by that,
        // hence the user check around this block.
        EXPECT_EQ(WriteProfileString(small, "s", "k", "w"), ProfileWriteStatus::kWriteFailed);
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(Slurp(small), "[s]\nk=v\n");
    }
}

TEST(ProfileFile, SpecialFilesAreRefusedWithoutBlocking) {
    scrivix::testing::TempDir dir;
    std::string fifo = dir.file("velpa.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a
    // blocking open would hang the test instead of failing it.
    ProfileString s = ReadProfileString(fifo, "s", "k", "dflt", 260);
    EXPECT_EQ(s.status, FileStatus::kReadError);
    EXPECT_EQ(s.value, "dflt");
    EXPECT_EQ(WriteProfileString(fifo, "s", "k", "v"), ProfileWriteStatus::kUnreadable);
    // A folder given as the profile path must be a read error too, not a missing file.
    EXPECT_EQ(ReadProfileString(dir.path().string(), "s", "k", "d", 260).status,
              FileStatus::kReadError);
}

TEST(ProfileFile, WritesThroughASymbolicLink) {
    scrivix::testing::TempDir dir;
    std::string real = dir.file("real.ini");
    std::string link = dir.file("link.ini");
    Spit(real, "[s]\nk=v\n");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(WriteProfileString(link, "s", "k", "w"), ProfileWriteStatus::kOk);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not show whether the link had
    // been replaced by a plain file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(real), "[s]\nk=w\n");
}

}  // namespace
}  // namespace platform
