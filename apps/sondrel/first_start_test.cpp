/*
 * Runs SuiteFirstStart in a temporary home and checks which stores it makes, what links they hold
 * and what it leaves alone. The fixture writes two program files and removes the suite folder, so
 * a test begins as a new account; a test that needs an older state builds it before the call.
 * Comparing a Snapshot from before the call with one from after it shows that nothing was
 * rewritten.
 */
#include "first_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/desktop_link.h"
#include "platform/qt/temp_home.h"
#include "sondrel_test_support.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;
using testing::WriteProgram;
using testing::WriteText;

// Every file and folder below root with its contents and modification time,
// so that "nothing changed" is checked byte for byte.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // lstat describes a symbolic link itself, not the file it points to.
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::ostringstream v;
        // Mode and modification time to the nanosecond are part of the value, so a file rewritten
        // with the same bytes still shows up as changed.
        v << (st.st_mode & 07777) << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            // The contents go in last: inserting the buffer of an empty file sets failbit on v,
            // and anything written after it would be lost.
            v << ' ' << in.rdbuf();
        }
        // Keys are paths relative to root and the map sorts them, so the order in which the
        // directory is listed does not matter.
        all[fs::relative(e.path(), root).string()] = v.str();
    }
    return all;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // A failed stat is reported with its path, and the function then returns 0 because st starts
    // zeroed.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

class FirstStart : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = home_.file("bin");
        WriteProgram(program_ + "/markora");
        WriteProgram(program_ + "/tarvik");
        fs::remove_all(home_.file("suite"));  // a new account has no suite folder
        folders_ = {program_, home_.file("suite")};
    }
    // No document type has a program here: only the suite's own links.
    static std::optional<ProgramCommand> NoAssociation(const std::string&) { return std::nullopt; }

    // GoogleTest builds a new fixture object for each test, so home_ is made anew and SetUp runs
    // again.
    platform::testing::TempHome home_;
    std::string program_;
    SondrelFolders folders_;
};

TEST_F(FirstStart, ANewAccountGetsPrivateStoresWithTheDefaultLinks) {
    const FirstStartMade made = SuiteFirstStart(folders_, NoAssociation);
    EXPECT_TRUE(made.desktop);
    EXPECT_TRUE(made.docbase);
    for (const std::string& folder : {folders_.data, folders_.Desktop(), folders_.Docbase()}) {
        EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    }
    EXPECT_TRUE(fs::is_directory(folders_.Inbox()));
    EXPECT_TRUE(fs::is_directory(folders_.Examples()));

    struct Want {
        std::string file;
        platform::LinkType type;
        std::string target;
        std::string description;
    };
    // Launcher links point at programs and have an empty description; docbase links point at
    // folders and carry the name of the docbase.
    const Want wants[] = {
        {folders_.Desktop() + "/markora.lnk", platform::LinkType::kApplication,
         program_ + "/markora", ""},
        {folders_.Desktop() + "/tarvik.lnk", platform::LinkType::kApplication, program_ + "/tarvik",
         ""},
        {folders_.Docbase() + "/inbox.lnk", platform::LinkType::kLink, folders_.Inbox(), "Inbox"},
        {folders_.Docbase() + "/examples.lnk", platform::LinkType::kLink, folders_.Examples(),
         "Examples"},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.file);
        platform::DesktopLink link;
        // ASSERT ends the test here, since the fields of a link that was not read would say
        // nothing.
        ASSERT_EQ(platform::ReadLinkFile(w.file, link), platform::LinkStatus::kOk);
        EXPECT_EQ(link.type, w.type);
        EXPECT_EQ(link.target, w.target);
        EXPECT_EQ(link.description, w.description);
    }
    // No velpa.ini: no velpa link and no Sample docbase.
    EXPECT_FALSE(fs::exists(folders_.Desktop() + "/velpa.lnk"));
    EXPECT_FALSE(fs::exists(folders_.Docbase() + "/sample.lnk"));
}

TEST_F(FirstStart, ASecondStartChangesNothing) {
    SuiteFirstStart(folders_, NoAssociation);
    // Taken after the first start has filled both stores, so the second start has everything to
    // lose and nothing to add.
    const auto before = Snapshot(folders_.data);
    const FirstStartMade made = SuiteFirstStart(folders_, NoAssociation);
    EXPECT_FALSE(made.desktop);
    EXPECT_FALSE(made.docbase);
    EXPECT_EQ(Snapshot(folders_.data), before);
}

TEST_F(FirstStart, AHalfMadeAccountKeepsWhatItHas) {
    struct Case {
        const char* name;
        bool keep_desktop;
    };
    for (const Case c : {Case{"desktop kept", true}, Case{"docbase kept", false}}) {
        SCOPED_TRACE(c.name);
        // The round before left both stores behind; without this the second round would find
        // neither of them missing.
        fs::remove_all(folders_.data);
        const std::string kept = c.keep_desktop ? folders_.Desktop() : folders_.Docbase();
        WriteText(kept + "/mine.lnk", "[Desktop Entry]\nType=Link\nURL=file:///somewhere\n");
        WriteText(kept + "/notes.txt", "the user's own file");
        ::chmod(kept.c_str(), 0755);
        const auto before = Snapshot(kept);

        const FirstStartMade made = SuiteFirstStart(folders_, NoAssociation);
        // With the desktop kept, made.desktop must be false and made.docbase true; the second
        // round turns both around.
        EXPECT_EQ(made.desktop, !c.keep_desktop);
        EXPECT_EQ(made.docbase, c.keep_desktop);
        EXPECT_EQ(Snapshot(kept), before);
        // Snapshot lists what lies below kept but not kept itself, so its mode is checked apart.
        // 0755 differs from the 0700 of a newly made store, which would give away a folder made
        // again.
        EXPECT_EQ(ModeOf(kept), 0755u);
        const std::string made_store = c.keep_desktop ? folders_.Docbase() : folders_.Desktop();
        EXPECT_TRUE(fs::exists(made_store + (c.keep_desktop ? "/inbox.lnk" : "/markora.lnk")));
    }
}

// The inbox exists before the start, so the attempt to create it fails and SuiteFirstStart goes on
// regardless; the file in it must keep its text.
TEST_F(FirstStart, AnExistingInboxIsLinkedAsItIs) {
    WriteText(folders_.Inbox() + "/scan.tif", "not touched");
    SuiteFirstStart(folders_, NoAssociation);
    std::ifstream in(folders_.Inbox() + "/scan.tif");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "not touched");
}

}  // namespace
}  // namespace sondrel
