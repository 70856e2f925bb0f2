// Tests of the file layer: modes and slots, reads at the end, deletes,
// regular-file checks, over-long paths and the full disk (the fault hook and
// the real /dev/full).
#include "foundation/file_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_state.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Drives the file layer against real files in a temporary directory and checks the Status codes,
// the slot numbers and the bytes that end up on disk. The fixture resets the process-wide state
// before and after each test, so numbering starts again at 1 and no stream or disk-full fault
// carries over. Write prepares input with a plain ofstream, which keeps the layer under test out
// of the setup. Tests that leave slots open rely on the reset in TearDown to close them.
class FileLayerTest : public ::testing::Test {
  protected:
    void SetUp() override { FileStateReset(); }
    void TearDown() override { FileStateReset(); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    scrivix::testing::TempDir dir_;
};

TEST_F(FileLayerTest, WriteSeekReadRoundTrip) {
    std::string path = dir_.file("a.bin");
    FileSlot slot = 0;
    ASSERT_EQ(FileCreate(0, path.c_str(), &slot), kOk);
    ASSERT_EQ(FileWrite(slot, "0123456789", 10), kOk);
    char buf[4] = {};
    // Read straight after a write: the layer re-seeks between them.
    ASSERT_EQ(FileSeek(slot, 2, kFileSeekStart), kOk);
    // Replaces 23 and leaves the position at 4, so the read that follows without a seek must give
    // 45.
    ASSERT_EQ(FileWrite(slot, "ab", 2), kOk);
    ASSERT_EQ(FileRead(slot, buf, 2), kOk);
    EXPECT_EQ(std::string(buf, 2), "45");
    // The cast gives 0xFFFFFFFD, which FileSeek turns back into -3: 10 - 3 is 7, so 789 is read.
    ASSERT_EQ(FileSeekRead(slot, static_cast<uint32_t>(-3), kFileSeekEnd, buf, 3), kOk);
    EXPECT_EQ(std::string(buf, 3), "789");
    uint32_t size = 0, position = 0;
    ASSERT_EQ(FileSeek(slot, 5, kFileSeekStart), kOk);
    ASSERT_EQ(FileSizeGet(slot, &size), kOk);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(FileTellGet(slot, &position), kOk);
    EXPECT_EQ(position, 5u);  // the size query keeps the position
    // The position is 5, so a distance of -1 puts the Z at offset 4.
    ASSERT_EQ(FileSeekWrite(slot, static_cast<uint32_t>(-1), kFileSeekCurrent, "Z", 1), kOk);
    EXPECT_EQ(FileClose(slot), kOk);

    ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeRead, &slot), kOk);
    char all[10];
    // Reading exactly up to the end is kOk; kFileEnd needs a shortfall.
    ASSERT_EQ(FileRead(slot, all, 10), kOk);
    EXPECT_EQ(std::string(all, 10), "01abZ56789");
    EXPECT_EQ(FileClose(slot), kOk);
}

TEST_F(FileLayerTest, ShortReadsAnswerEndOfFile) {
    std::string path = Write("six.bin", "123456");
    FileSlot slot = 0;
    ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeRead, &slot), kOk);
    char buf[10];
    ASSERT_EQ(FileRead(slot, buf, 2), kOk);
    EXPECT_EQ(FileRead(slot, buf, 10), kFileEnd);      // 4 left
    EXPECT_EQ(FileRead(slot, buf, 1), kFileEnd);       // at the end
    // Nothing is written and the errno is not about space, so write_failed stays clear and the
    // close below still answers kOk.
    EXPECT_EQ(FileWrite(slot, "x", 1), kFileIoError);  // read-only stream
    EXPECT_EQ(FileClose(slot), kOk);
}

TEST_F(FileLayerTest, OpenErrors) {
    std::string missing = dir_.file("missing");
    std::string existing = Write("here", "x");
    // A nonzero start value shows whether a failed call clears the slot or leaves it alone.
    FileSlot slot = 5;
    EXPECT_EQ(FileOpen(0, missing.c_str(), kFileModeRead, &slot), kFileNotFound);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(FileOpen(0, existing.c_str(), 4, &slot), kFileBadMode);
    // This mode skips the FileExists check, so the missing file shows up as a failed fopen.
    EXPECT_EQ(FileOpen(0, missing.c_str(), kFileModeReadWrite, &slot), kFileIoError);
    EXPECT_EQ(FileOpen(0, dir_.path().c_str(), kFileModeRead, &slot), kFileNotFound);
    EXPECT_EQ(FileOpen(0, "", kFileModeWrite, &slot), kFileIoError);
    slot = 5;
    EXPECT_EQ(FileCreate(0, existing.c_str(), &slot), kFileExistsAlready);
    EXPECT_EQ(slot, 5);  // left as it was
    EXPECT_EQ(FileCreate(0, dir_.path().c_str(), &slot), kFileExistsAlready);
}

TEST_F(FileLayerTest, NineteenSlotsAndFailedOpensTakeNone) {
    std::string path = Write("f", "x");
    std::string missing = dir_.file("missing");
    FileSlot slot = 0;
    // Fails before a slot is chosen, so the first open in the loop still gets 1.
    EXPECT_EQ(FileOpen(0, missing.c_str(), kFileModeRead, &slot), kFileNotFound);
    std::vector<FileSlot> slots;
    for (int i = 1; i < kFileSlots; ++i) {
        ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeRead, &slot), kOk) << i;
        EXPECT_EQ(slot, i);
        slots.push_back(slot);
    }
    EXPECT_EQ(FileOpen(0, path.c_str(), kFileModeRead, &slot), kFileNoSlot);
    EXPECT_EQ(slot, 0);
    // slots[6] holds slot 7. The counter is used up by now, so the scan must find 7, the only free
    // one.
    ASSERT_EQ(FileClose(slots[6]), kOk);
    ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeRead, &slot), kOk);
    EXPECT_EQ(slot, slots[6]);
}

TEST_F(FileLayerTest, BadSlots) {
    char buf[1];
    uint32_t v = 0;
    // 0 means none, 3 is in range but not open, and 20 is the first number past the end.
    for (FileSlot slot : {FileSlot{0}, FileSlot{3}, FileSlot{20}, FileSlot{500}}) {
        EXPECT_EQ(FileClose(slot), kFileIoError) << slot;
        EXPECT_EQ(FileRead(slot, buf, 1), kFileIoError) << slot;
        EXPECT_EQ(FileWrite(slot, buf, 1), kFileIoError) << slot;
        EXPECT_EQ(FileSeek(slot, 0, kFileSeekStart), kFileIoError) << slot;
        EXPECT_EQ(FileSizeGet(slot, &v), kFileIoError) << slot;
        EXPECT_EQ(FileTellGet(slot, &v), kFileIoError) << slot;
    }
}

TEST_F(FileLayerTest, DeleteAndExists) {
    std::string path = Write("gone", "x");
    EXPECT_EQ(FileExists(0, path.c_str()), 1);
    EXPECT_EQ(FileExists(0, dir_.path().c_str()), 0);  // a folder is no file
    EXPECT_EQ(FileExists(0, "/dev/null"), 0);          // nor is a device
    EXPECT_EQ(FileDelete(0, path.c_str()), kOk);
    EXPECT_EQ(FileExists(0, path.c_str()), 0);
    EXPECT_EQ(FileDelete(0, path.c_str()), kOk);  // missing
    EXPECT_EQ(FileDelete(0, nullptr), kOk);
    EXPECT_EQ(FileDelete(0, ""), kOk);
    std::filesystem::create_directory(dir_.file("sub"));
    Write("sub/kept", "x");
    EXPECT_EQ(FileDelete(0, dir_.file("sub").c_str()), kFileDeleteFailed);
    // Nothing but files: an empty folder, a pipe and a device stay.
    std::filesystem::create_directory(dir_.file("empty"));
    // std::remove can delete an empty folder, so it is the type check in FileDelete that keeps
    // this one.
    EXPECT_EQ(FileDelete(0, dir_.file("empty").c_str()), kFileDeleteFailed);
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("empty")));
    ASSERT_EQ(mkfifo(dir_.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(FileDelete(0, dir_.file("pipe").c_str()), kFileDeleteFailed);
    EXPECT_TRUE(std::filesystem::is_fifo(dir_.file("pipe")));
    EXPECT_EQ(FileDelete(0, "/dev/null"), kFileDeleteFailed);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // A link goes, never what it points at.
    std::string target = Write("target", "x");
    std::filesystem::create_symlink(target, dir_.file("link"));
    EXPECT_EQ(FileDelete(0, dir_.file("link").c_str()), kOk);
    EXPECT_EQ(FileExists(0, target.c_str()), 1);
}

// A path longer than 255 characters is refused, never cut to a different
// file; 255 characters still work.
TEST_F(FileLayerTest, OverLongPathIsAnError) {
    std::string prefix = dir_.path().string() + "/";
    // Pads the name so that the whole path is 255 characters: after a prefix of 20 the name gets
    // 235.
    std::string fits = prefix + std::string(255 - prefix.size(), 'n');
    std::string too_long = fits + "x";
    FileSlot slot = 0;
    ASSERT_EQ(FileCreate(0, fits.c_str(), &slot), kOk);
    ASSERT_EQ(FileClose(slot), kOk);
    EXPECT_EQ(FileExists(0, fits.c_str()), 1);
    // If the path were cut to 255 characters, this would open and empty the file made above.
    EXPECT_EQ(FileOpen(0, too_long.c_str(), kFileModeWrite, &slot), kFileIoError);
    EXPECT_EQ(FileCreate(0, too_long.c_str(), &slot), kFileIoError);
    EXPECT_EQ(FileExists(0, too_long.c_str()), 0);
    EXPECT_EQ(FileDelete(0, too_long.c_str()), kFileIoError);
    EXPECT_FALSE(std::filesystem::exists(too_long));
}

TEST_F(FileLayerTest, FaultHookFillsTheDisk) {
    std::string path = dir_.file("full.bin");
    FileSlot slot = 0;
    ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeWrite, &slot), kOk);
    // The first write takes the budget from 6 to 2, the second uses up those 2 and falls short,
    // and the third finds 0.
    FileFaultDiskFullSet(6);
    EXPECT_EQ(FileWrite(slot, "abcd", 4), kOk);
    EXPECT_EQ(FileWrite(slot, "efgh", 4), kFileDiskFull);  // two bytes fit
    EXPECT_EQ(FileWrite(slot, "ijkl", 4), kFileDiskFull);
    // The answer comes from write_failed, set by the short write, even if fclose itself succeeds.
    EXPECT_EQ(FileClose(slot), kFileDiskFull);
    FileFaultClear();
    EXPECT_EQ(std::filesystem::file_size(path), 6u);
    ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeWrite, &slot), kOk);
    EXPECT_EQ(FileWrite(slot, "abcd", 4), kOk);
    EXPECT_EQ(FileClose(slot), kOk);
}

// /dev/full fails every write with "no space": a small write is buffered and
// fails at the close, a large one fails at once.
TEST_F(FileLayerTest, RealFullDeviceIsReportedAsDiskFull) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    FileSlot slot = 0;
    ASSERT_EQ(FileOpen(0, "/dev/full", kFileModeWrite, &slot), kOk);
    EXPECT_EQ(FileWrite(slot, "abc", 3), kOk);
    EXPECT_EQ(FileClose(slot), kFileDiskFull);

    ASSERT_EQ(FileOpen(0, "/dev/full", kFileModeWrite, &slot), kOk);
    // 60000 still fits the uint16_t count and is more than a usual stream buffer holds, so fwrite
    // has to reach the device within the call.
    std::vector<char> big(60000, 'x');
    EXPECT_EQ(FileWrite(slot, big.data(), static_cast<uint16_t>(big.size())), kFileDiskFull);
    EXPECT_EQ(FileClose(slot), kFileDiskFull);
}

TEST_F(FileLayerTest, ResetClosesEverything) {
    std::string path = Write("r", "x");
    FileSlot slot = 0;
    ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeRead, &slot), kOk);
    FileStateReset();
    // The number is still in range, but the reset left its stream null.
    EXPECT_EQ(FileClose(slot), kFileIoError);
    ASSERT_EQ(FileOpen(0, path.c_str(), kFileModeRead, &slot), kOk);
    // The reset also put high_water back to 0; otherwise this open would get 2.
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(FileLayerInit(nullptr), kOk);
}

}  // namespace
}  // namespace qel
