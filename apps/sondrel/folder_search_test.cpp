/*
 * Runs the folder search over small trees built in a temporary home and checks which top-level
 * folders it registers. Together the trees pin the limits: six files of one document class, or ten
 * of several, summed over a top-level folder and its sub-folders. The fixture's Search() runs one
 * search, keeps the examined folders and messages in members for later checks, and returns the
 * found folders relative to the root.
 */
#include "folder_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/base/desktop_link.h"
#include "platform/qt/temp_home.h"
#include "sondrel_test_support.h"

namespace sondrel {
namespace {

using testing::MakeFiles;
using testing::WriteProgram;

class FolderSearchTest : public ::testing::Test {
  protected:
    // Runs a search over the root "drive" and answers the found paths below it.
    std::vector<std::string> Search(std::vector<std::string> skipped = {}) {
        SearchSetup setup;
        setup.roots = {{root_, "Home"}};
        setup.skipped = std::move(skipped);
        SearchHooks hooks;
        hooks.folder_examined = [this](const std::string& p) { examined_.push_back(p); };
        hooks.message = [this](const std::string& m) { messages_.push_back(m); };
        FolderSearch search(setup, hooks);
        search.SearchDocumentFolders(home_.file("docbase"));
        std::vector<std::string> found;
        for (const FoundFolder& f : search.found()) {
            // Cuts off the root and the slash after it, so "/x/drive/Letters" becomes "Letters".
            // The order of found() is kept, so the expected lists check that too.
            found.push_back(f.path.substr(root_.size() + 1));
        }
        return found;
    }
    std::string Dir(const std::string& rel) const { return root_ + "/" + rel; }

    platform::testing::TempHome home_;
    // home_ must stay declared above root_, whose initializer uses it.
    std::string root_ = home_.file("drive");
    std::vector<std::string> examined_;
    std::vector<std::string> messages_;
};

TEST_F(FolderSearchTest, CountsAddUpOverTheTreeOfOneTopLevelFolder) {
    MakeFiles(Dir("OneClass/a/b"), "p", 6, ".tif");
    MakeFiles(Dir("NineFiles/x"), "p", 5, ".tif");
    // 5 .tif and 4 .doc make nine in two classes, one short of ten; TenFiles adds a single .txt
    // and passes.
    MakeFiles(Dir("NineFiles/y"), "d", 4, ".doc");
    MakeFiles(Dir("TenFiles/x"), "p", 5, ".tif");
    MakeFiles(Dir("TenFiles/y"), "d", 4, ".doc");
    MakeFiles(Dir("TenFiles/z"), "t", 1, ".txt");
    // Twelve files would pass either limit, but the mixed-case extension belongs to no class.
    MakeFiles(Dir("MixedCase"), "d", 12, ".Doc");
    MakeFiles(Dir("Pictures"), "p", 20, ".jpg");
    // 3 + 3 + 2 + 2 = 10, so each of the four kinds has to count, the upper-case .WP included.
    MakeFiles(Dir("SpreadOut/a"), "a", 3, ".xls");
    MakeFiles(Dir("SpreadOut/b"), "b", 3, ".rtf");
    MakeFiles(Dir("SpreadOut/c"), "c", 2, ".wk1");
    MakeFiles(Dir("SpreadOut/d"), "d", 2, ".WP");
    MakeFiles(root_, "loose", 20, ".doc");  // files at the top count for nothing
    EXPECT_EQ(Search(), (std::vector<std::string>{"OneClass", "SpreadOut", "TenFiles"}));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(FolderSearchTest, LinksAreWrittenWithTheRootNameAndAlias) {
    MakeFiles(Dir("Letters/2024"), "l", 6, ".doc");
    platform::CreateFolderPath(home_.file("docbase"));
    EXPECT_EQ(Search(), std::vector<std::string>{"Letters"});
    platform::DesktopLink link;
    // File name and alias are both built from the root's name and the folder's; the alias puts an
    // underscore between them, the file name does not.
    ASSERT_EQ(platform::ReadLinkFile(home_.file("docbase/HomeLetters.lnk"), link),
              platform::LinkStatus::kOk);
    EXPECT_EQ(link.target, Dir("Letters"));
    EXPECT_EQ(link.description, "Home_Letters");
    EXPECT_EQ(link.type, platform::LinkType::kLink);
    // Sub-folders are never registered on their own.
    EXPECT_FALSE(platform::PathExists(home_.file("docbase/Home2024.lnk")));
}

TEST_F(FolderSearchTest, SkippedFoldersAreNeverRegistered) {
    // Twelve .doc files each, enough for both limits, so a folder is missing from the result just
    // because it was skipped. "Suite" is skipped by the list passed to Search(), the other names
    // by the search itself.
    for (const char* name : {".hidden", "Program Files", "RECYCLED", "lost+found", "Suite",
                             "$RECYCLE.BIN", "System Volume Information"}) {
        MakeFiles(Dir(name), "d", 12, ".doc");
    }
    MakeFiles(Dir("Work/.cache"), "d", 12, ".doc");  // hidden below: not counted
    MakeFiles(Dir("Work/Suite"), "d", 12, ".doc");
    EXPECT_EQ(Search({Dir("Suite"), Dir("Work/Suite")}), std::vector<std::string>{});
    // Hidden sub-folders must not even be entered, not merely left uncounted.
    for (const std::string& path : examined_) {
        EXPECT_EQ(path.find(".cache"), std::string::npos) << path;
    }
}

TEST_F(FolderSearchTest, TheMainProgramFolderIsLeftOutAndOnlyIt) {
    // A program velpa beside a folder named exactly INBOX marks the main program's folder; Apps
    // has both and drops out despite its 12 scans. The two later cases each lack one of the signs.
    WriteProgram(Dir("Apps/velpa"));
    MakeFiles(Dir("Apps/INBOX"), "scan", 12, ".tif");
    MakeFiles(Dir("Later"), "d", 6, ".vqf");
    WriteProgram(Dir("NoInbox/velpa"));
    MakeFiles(Dir("NoInbox/Inbox"), "scan", 6, ".tif");  // "Inbox" is not the name
    MakeFiles(Dir("Other/inbox"), "scan", 6, ".tif");    // no program beside it
    EXPECT_EQ(Search(), (std::vector<std::string>{"Later", "NoInbox", "Other"}));
}

TEST_F(FolderSearchTest, SymbolicLinksAreNotFollowed) {
    MakeFiles(home_.file("elsewhere"), "d", 12, ".doc");
    platform::CreateFolderPath(Dir("Loop/sub"));
    // Five real files are one short of six, so counting even one linked .doc would register Loop.
    MakeFiles(Dir("Loop/sub"), "d", 5, ".doc");
    // This link points back at its own ancestor; following it would walk the tree in a circle.
    ASSERT_EQ(::symlink(Dir("Loop").c_str(), Dir("Loop/sub/back").c_str()), 0);
    ASSERT_EQ(::symlink(home_.file("elsewhere").c_str(), Dir("Loop/out").c_str()), 0);
    ASSERT_EQ(::symlink(home_.file("elsewhere").c_str(), Dir("TopLink").c_str()), 0);
    for (int i = 0; i < 10; ++i) {
        const std::string file = home_.file("elsewhere/d" + std::to_string(i) + ".doc");
        ASSERT_EQ(::symlink(file.c_str(), Dir("Loop/f" + std::to_string(i) + ".doc").c_str()), 0);
    }
    EXPECT_EQ(Search(), std::vector<std::string>{});
    for (const std::string& path : examined_) {
        EXPECT_TRUE(platform::PathIsSameOrInside(path, root_)) << path;
    }
    EXPECT_EQ(std::count(examined_.begin(), examined_.end(), Dir("Loop/sub")), 1);
}

// Root reads any folder, so there the search runs in a child process that
// has dropped to an unprivileged user; found folders and messages come back
// through a pipe, one per line, the messages after an empty line.
std::string SearchWithoutPrivileges(const std::function<std::vector<std::string>()>& search,
                                    const std::vector<std::string>& messages) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first: after setuid the process no longer has the right to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        std::string out;
        for (const std::string& f : search()) {
            out += f + "\n";
        }
        out += "\n";
        // messages refers to the vector that search() fills, so it has to be read after the call.
        // The fork gave the child its own copy; the parent's vector stays empty.
        for (const std::string& m : messages) {
            out += m + "\n";
        }
        const ssize_t written = ::write(fds[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string got;
    char buffer[4096];
    // Reads until end of file, which needs the write end closed in both processes. Waiting for the
    // child before reading could hang if its output filled the pipe.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : "child failed";
}

TEST_F(FolderSearchTest, AnUnreadableFolderIsSkipped) {
    MakeFiles(Dir("Docs/open"), "d", 5, ".doc");
    // With this folder Docs would hold ten .doc files and be found; with the open five it is not.
    // Next shows that the search goes on.
    MakeFiles(Dir("Docs/locked"), "d", 5, ".doc");
    MakeFiles(Dir("Next"), "d", 6, ".txt");
    ::chmod(Dir("Docs/locked").c_str(), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(Search(), std::vector<std::string>{"Next"});
        EXPECT_EQ(messages_, std::vector<std::string>{kFindFirstFileError});
    } else {
        ::chmod(home_.path().c_str(), 0755);
        const std::string got = SearchWithoutPrivileges([this] { return Search(); }, messages_);
        EXPECT_EQ(got, std::string("Next\n\n") + kFindFirstFileError + "\n");
    }
    ::chmod(Dir("Docs/locked").c_str(), 0755);
}

TEST_F(FolderSearchTest, AMissingRootIsReportedAndTheSearchGoesOn) {
    MakeFiles(Dir("Next"), "d", 6, ".txt");
    SearchSetup setup;
    setup.roots = {{home_.file("no-such-volume"), "Gone"}, {root_, "Home"}};
    std::vector<std::string> messages;
    FolderSearch search(setup, {nullptr, [&](const std::string& m) { messages.push_back(m); }});
    search.SearchDocumentFolders(home_.file("docbase"));
    EXPECT_EQ(messages, std::vector<std::string>{kFindFirstFileError});
    ASSERT_EQ(search.found().size(), 1u);
    EXPECT_EQ(search.found()[0].path, Dir("Next"));
}

TEST(FoundNames, AliasAndLinkNameFollowTheRoot) {
    const FixedRoot root{"/media/ann/DATA", "DATA"};
    // Both names are worked out from the strings alone, so the paths need not exist.
    EXPECT_EQ(FolderSearch::MakeFoundAlias(root, "/media/ann/DATA/Letters"), "DATA_Letters");
    EXPECT_EQ(FolderSearch::MakeFoundLinkName(root, "/media/ann/DATA/Letters"), "DATALetters.lnk");
    const FixedRoot home{"/home/ann", "Home"};
    EXPECT_EQ(FolderSearch::MakeFoundAlias(home, "/home/ann/My Files"), "Home_My Files");
}

}  // namespace
}  // namespace sondrel
