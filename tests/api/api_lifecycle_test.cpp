// Starting and stopping the engine through libqel.so: the version, every
// documented failure of QelInit (each followed by a start that works), many
// starts in one process, the private temp folder, and proofer.ini fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "api/qel_test_env.h"
#include "qel.h"

namespace {

using qel_test::EngineFolders;

// Starts and stops the engine in good and bad ways and checks both the answers and what is left on
// disk. Each test calls QelInit itself, because the start is what is being tested, then creates
// and destroys clients and counts the entries of the temp folder. TearDown can stop the engine
// whatever state a test ended in, since QelTerm answers 0 even when nothing runs, and it does so
// before folders_ is destroyed.
class LifecycleTest : public ::testing::Test {
  protected:
    void TearDown() override { QelTerm(); }
    EngineFolders folders_;
};

TEST_F(LifecycleTest, AboutAnswersBeforeAndAfterInit) {
    // Round 0 asks with no engine and starts one at its end, so round 1 asks the same with the
    // engine running.
    for (int round = 0; round < 2; ++round) {
        // Declared inside the loop so that round 1 cannot pass on values left by round 0.
        char* text = nullptr;
        uint16_t major = 0;
        uint16_t minor = 0;
        EXPECT_EQ(QelAbout(&text, &major, &minor), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "Veltrane OpenQel 3.0XA for Windows NT");
        EXPECT_EQ(major, 3);
        EXPECT_EQ(minor, 1);
        if (round == 0) {
            ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
        }
    }
}

TEST_F(LifecycleTest, TermBeforeInitDoesNothing) {
    EXPECT_EQ(QelTerm(), 0);
    EXPECT_EQ(QelTerm(), 0);
}

TEST_F(LifecycleTest, SecondInitIsRefusedAndLeavesTheEngineRunning) {
    ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
    // Same folders as the start that worked, so the running engine is the only reason to refuse.
    EXPECT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), QelErrInit);
    QelClient client = nullptr;
    // A client can still be created, so the refused call did not stop the first engine.
    EXPECT_EQ(QelClientCreate(&client), 0);
    EXPECT_EQ(QelClientDestroy(client), 0);
}

TEST_F(LifecycleTest, StartsAndStopsManyTimes) {
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0) << i;
        QelClient client = nullptr;
        ASSERT_EQ(QelClientCreate(&client), 0) << i;
        ASSERT_EQ(QelClientPageInsert(client, 0), 0);
        // One insert gives a total of 1 in every round; a page carried over from an earlier start
        // would make it larger.
        EXPECT_EQ(QelClientPageTotalGet(client), 1);
        ASSERT_EQ(QelClientDestroy(client), 0);
        ASSERT_EQ(QelTerm(), 0) << i;
        // Has to come after QelTerm, because the private folder exists for as long as the engine
        // runs.
        EXPECT_EQ(folders_.TempEntries(), 0u) << "the private folder goes with the engine";
    }
}

// Every failing start answers its code and leaves the engine able to start.
TEST_F(LifecycleTest, FailedStartsAnswerTheirCodeAndLeaveTheEngineStoppable) {
    // Stays empty, so the start fails at the database. no_dict below gets a copy of vq.db, which
    // takes the start past that point to the missing dictionary.
    scrivix::testing::TempDir no_db;
    scrivix::testing::TempDir no_dict;
    std::filesystem::copy_file(folders_.program.path() / "vq.db", no_dict.path() / "vq.db");
    // A name of 150 characters is still one the file system accepts, and the folder is created, so
    // only the length of the path can be the reason for refusal.
    std::string long_temp = folders_.TempDirPath() + "/" + std::string(150, 'x');
    std::filesystem::create_directories(long_temp);
    std::string missing_temp = folders_.TempDirPath() + "/missing";
    std::string program = folders_.ProgramDir();
    std::string temp = folders_.TempDirPath();
    // The rows hold raw pointers, so the paths built above are kept in named strings that live
    // until the loop ends.
    struct Case {
        const char* name;
        const char* program;
        const char* temp;
        QelStatus expected;
    } cases[] = {
        {"null program folder", nullptr, temp.c_str(), QelErrBadFolder},
        {"empty temp folder", program.c_str(), "", QelErrBadFolder},
        {"missing temp folder", program.c_str(), missing_temp.c_str(), QelErrBadFolder},
        {"temp folder too long", program.c_str(), long_temp.c_str(), QelErrBadFolder},
        {"no vq.db", no_db.path().c_str(), temp.c_str(), QelErrNoRecognitionDb},
        {"no dictionary", no_dict.path().c_str(), temp.c_str(), QelErrNoMainDict},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QelInit(c.program, c.temp), c.expected) << c.name;
        QelClient client = nullptr;
        // QelErrInit is the answer of an engine that is not started, so a half-finished start
        // would show here.
        EXPECT_EQ(QelClientCreate(&client), QelErrInit) << c.name << ": engine left started";
        EXPECT_EQ(QelTerm(), 0) << c.name;
        // A good start after each failure shows that nothing from the failed one blocks the next.
        ASSERT_EQ(QelInit(program.c_str(), folders_.TempDirPath().c_str()), 0) << c.name;
        ASSERT_EQ(QelTerm(), 0);
    }
    EXPECT_EQ(folders_.TempEntries(), 1u) << "only the long folder the test made is left";
}

TEST_F(LifecycleTest, TempFilesLiveInAPrivateFolderOfTheGivenFolder) {
    ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
    QelClient client = nullptr;
    ASSERT_EQ(QelClientCreate(&client), 0);
    // Fatal on purpose: the next line dereferences the first directory entry, and with exactly one
    // entry that must be the private folder.
    ASSERT_EQ(folders_.TempEntries(), 1u);
    auto entry = *std::filesystem::directory_iterator(folders_.temp.path());
    EXPECT_TRUE(entry.is_directory());
    auto perms = std::filesystem::status(entry.path()).permissions();
    // The mask keeps the nine read, write and execute bits and drops set-id and sticky bits. What
    // remains must be owner_all, so group and others have no access.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(folders_.temp.path() / "vq_image.tmp"));
    ASSERT_EQ(QelClientDestroy(client), 0);
    ASSERT_EQ(QelTerm(), 0);
    EXPECT_EQ(folders_.TempEntries(), 0u);
}

TEST_F(LifecycleTest, NullTempFolderUsesAPrivateFolderOfTheProgramFolder) {
    // The program folder already has files in it, so the test compares counts before, during and
    // after the run instead of expecting zero.
    size_t before = std::distance(std::filesystem::directory_iterator(folders_.program.path()),
                                  std::filesystem::directory_iterator());
    ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), nullptr), 0);
    size_t during = std::distance(std::filesystem::directory_iterator(folders_.program.path()),
                                  std::filesystem::directory_iterator());
    EXPECT_EQ(during, before + 1);
    ASSERT_EQ(QelTerm(), 0);
    size_t after = std::distance(std::filesystem::directory_iterator(folders_.program.path()),
                                 std::filesystem::directory_iterator());
    EXPECT_EQ(after, before);
}

// A caller that stops the engine without destroying its client finds the
// old handle refused after the next start.
TEST_F(LifecycleTest, TermWithALiveClientLeavesNothingBehind) {
    ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
    QelClient old = nullptr;
    ASSERT_EQ(QelClientCreate(&old), 0);
    // Gives the client a page, so that QelTerm has something to clear away besides the client
    // itself.
    ASSERT_EQ(QelClientPageInsert(old, 0), 0);
    ASSERT_EQ(QelTerm(), 0);
    EXPECT_EQ(folders_.TempEntries(), 0u);
    ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
    // Tried before a new client exists, since a new one could be given the same address and make
    // the old handle match.
    EXPECT_EQ(QelClientPageTotalGet(old), QelErrBadClient);
    EXPECT_EQ(QelClientDestroy(old), QelErrBadClient);
    QelClient fresh = nullptr;
    EXPECT_EQ(QelClientCreate(&fresh), 0);
    // The page inserted into the old client must not turn up in the new one.
    EXPECT_EQ(QelClientPageTotalGet(fresh), 0);
    EXPECT_EQ(QelClientDestroy(fresh), 0);
}

TEST_F(LifecycleTest, ProgramFolderTooLongForTheDictionaryPathIsRefused) {
    // The 120 extra characters are the point of the test: the folder, its dict subfolder and vq.db
    // all exist. There is no dictionary file in it, yet the answer is QelErrBadFolder and not
    // QelErrNoMainDict.
    std::string deep = folders_.ProgramDir() + "/" + std::string(120, 'd');
    std::filesystem::create_directories(deep + "/dict");
    std::filesystem::copy_file(folders_.program.path() / "vq.db", deep + "/vq.db");
    EXPECT_EQ(QelInit(deep.c_str(), folders_.TempDirPath().c_str()), QelErrBadFolder);
    // The refused start must not leave a private folder behind.
    EXPECT_EQ(folders_.TempEntries(), 0u);
}

}  // namespace
