/*
 * Starts real programs and checks what reached them. The program started is a recorder that adds
 * its working folder and arguments to the file named by PLATFORM_ARGV_RECORD, which the fixture
 * sets for each test. The records come from another process, so a test starts the recorder, polls
 * the file through WaitForRecords and only then compares.
 */
#include "platform/qt/process_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QThread>
#include <fstream>

#include "platform/qt/temp_home.h"

namespace platform {
namespace {

struct Recorded {
    std::string cwd;
    std::vector<std::string> argv;
};

// Waits (up to 5 s) for the recorder's next complete record and parses it.
std::vector<Recorded> WaitForRecords(const std::string& path, size_t count) {
    // Each try parses the file again from its start, because the recorder may still be writing; a
    // record counts only once its "end" has been read. After 500 tries of 10 ms it returns
    // whatever is complete, so callers must check the size themselves.
    std::vector<Recorded> out;
    for (int i = 0; i < 500; ++i) {
        out.clear();
        std::ifstream in(path, std::ios::binary);
        std::string kind;
        Recorded r;
        while (in >> kind) {
            if (kind == "end") {
                out.push_back(r);
                r = {};
                continue;
            }
            size_t n = 0;
            in >> n;
            // Skips the single separator after the byte count. The value is then read by length,
            // not by words, so an empty argument or one with spaces and quotes comes through
            // whole.
            in.get();
            std::string value(n, '\0');
            in.read(value.data(), static_cast<std::streamsize>(n));
            (kind == "cwd" ? r.cwd : r.argv.emplace_back()) = value;
        }
        if (out.size() >= count) {
            return out;
        }
        QThread::msleep(10);
    }
    return out;
}

class ProcessStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record_ = home_.file("record.txt");
        home_.env().Set("PLATFORM_ARGV_RECORD", record_);
    }
    testing::TempHome home_;
    std::string record_;
};

TEST_F(ProcessStartTest, ArgumentsArriveExactlyAsGiven) {
    std::string folder = home_.file("work \"dir\" $HOME");
    CreateFolderPath(folder);
    QStringList args{"/s",       "/docs/My Letters", "quote\"inside",  "", "$(touch x); rm -rf ~",
                     "'single'", "back\\slash",      "trailing space "};
    StartResult r = StartProgram({PLATFORM_ARGV_RECORDER, args, QString::fromStdString(folder)});
    ASSERT_TRUE(r.started) << r.error.toStdString();
    auto records = WaitForRecords(record_, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cwd, folder);
    ASSERT_EQ(records[0].argv.size(), static_cast<size_t>(args.size()) + 1);
    EXPECT_EQ(records[0].argv[0], PLATFORM_ARGV_RECORDER);
    for (int i = 0; i < args.size(); ++i) {
        EXPECT_EQ(records[0].argv[static_cast<size_t>(i) + 1], args[i].toStdString());
    }
    // If a shell had run the fifth argument, its touch would have left a file x in the working
    // folder.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/x")));
}

TEST_F(ProcessStartTest, FailedStartsAreReported) {
    EXPECT_FALSE(StartProgram({home_.qpath("no-such-program"), {}, {}}).started);
    EXPECT_FALSE(StartProgram({PLATFORM_ARGV_RECORDER, {}, home_.qpath("missing folder")}).started);
    EXPECT_FALSE(StartProgram({"", {}, {}}).started);
    // A file written this way has no execute permission, so the start has to fail although the
    // file exists.
    std::ofstream(home_.file("not-executable")) << "#!/bin/sh\n";
    EXPECT_FALSE(StartProgram({home_.qpath("not-executable"), {}, {}}).started);
}

TEST_F(ProcessStartTest, DesktopHelpersGetThePathAsOneArgument) {
    // Stand-ins for xdg-open and the terminal, found on PATH / through $TERMINAL.
    std::string bin = home_.file("bin");
    CreateFolderPath(bin);
    ASSERT_EQ(::symlink(PLATFORM_ARGV_RECORDER, (bin + "/xdg-open").c_str()), 0);
    home_.env().Set("PATH", bin + ":" + std::getenv("PATH"));
    home_.env().Set("TERMINAL", PLATFORM_ARGV_RECORDER);
    std::string folder = home_.file("a folder; with 'odd' \"chars\"");
    CreateFolderPath(folder);
    ASSERT_TRUE(OpenFileManager(QString::fromStdString(folder)).started);
    // Waiting after each start fixes the order of the records; otherwise the three processes could
    // write in any order and the indexes below would mean nothing.
    WaitForRecords(record_, 1);
    ASSERT_TRUE(OpenWithDefaultApplication(QString::fromStdString(folder + "/doc.tif")).started);
    WaitForRecords(record_, 2);
    ASSERT_TRUE(OpenTerminal(QString::fromStdString(folder)).started);
    auto records = WaitForRecords(record_, 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].argv, (std::vector<std::string>{bin + "/xdg-open", folder}));
    EXPECT_EQ(records[1].argv, (std::vector<std::string>{bin + "/xdg-open", folder + "/doc.tif"}));
    // The terminal gets no argument beyond its own name; the folder reaches it only as the working
    // folder.
    EXPECT_EQ(records[2].argv.size(), 1u);
    EXPECT_EQ(records[2].cwd, folder);
}

}  // namespace
}  // namespace platform
