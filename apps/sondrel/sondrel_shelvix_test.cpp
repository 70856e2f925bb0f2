// Sondrel, then Shelvix, on one temporary home: Sondrel's Start rebuilds the
// launcher store from the freedesktop associations, writes the default
// docbases and registers the document folders it finds; Shelvix started
// afterwards shows every docbase in its tree and every program on its bar.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>

#include "docbase_tree_model.h"
#include "first_start.h"
#include "folder_search.h"
#include "launch_bar.h"
#include "main_frame.h"
#include "platform/base/desktop_link.h"
#include "platform/qt/scripted_prompter.h"
#include "platform/qt/temp_home.h"
#include "program_associations.h"
#include "shelvix_app.h"
#include "sondrel_dlg.h"
#include "sondrel_test_support.h"
#include "tree_view.h"

namespace sondrel {
namespace {

using testing::MakeFiles;
using testing::WriteProgram;
using testing::WriteText;

// Lists the entries directly in folder. A directory iterator gives no fixed order, so the names
// are sorted to compare with a literal list.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// EXPECT is used because ASSERT needs a function that returns void; after a failed read the caller
// gets the link as ReadLinkFile left it, and its own checks go on.
platform::DesktopLink Read(const std::string& file) {
    platform::DesktopLink link;
    EXPECT_EQ(platform::ReadLinkFile(file, link), platform::LinkStatus::kOk) << file;
    return link;
}

QString Screenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(SONDREL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    EXPECT_TRUE(widget.grab().save(path));
    return path;
}

// Lays out one temporary home with documents, programs, associations and old links, and offers
// Services() to run the dialog on it. The suite's own programs live in a second temporary folder,
// outside the searched home.
class SondrelThenShelvix : public ::testing::Test {
  protected:
    void SetUp() override {
        // Replaces the machine's own list of data folders, so that its installed applications
        // can't turn up as links. The first entry holds the viewer.desktop written by
        // MakeAssociations().
        home_.env().Set("XDG_DATA_DIRS", home_.file("xdgdirs") + ":" + testing::MimeOnlyDataDir());
        program_ = programs_.path().string();
        WriteProgram(program_ + "/markora");
        WriteProgram(program_ + "/tarvik");
        MakeDocumentTree();
        MakeAssociations();
        MakeOldLinks();
    }

    std::string H(const std::string& rel) const { return home_.file(rel); }

    // The home itself is the search root, so each folder directly below it is judged as one
    // top-level folder. Letters, Mixed and Reports are to be found; the others each break one
    // rule.
    void MakeDocumentTree() {
        MakeFiles(H("Letters/2023"), "letter", 3, ".doc");
        MakeFiles(H("Letters/2024"), "letter", 3, ".doc");  // six of one class
        MakeFiles(H("Mixed/a"), "scan", 4, ".tif");
        MakeFiles(H("Mixed/b"), "note", 3, ".txt");
        MakeFiles(H("Mixed/c"), "sheet", 3, ".xls");  // ten in all
        MakeFiles(H("Few/a"), "scan", 5, ".tif");
        MakeFiles(H("Few/b"), "letter", 4, ".doc");      // nine: not enough
        MakeFiles(H("Odd"), "letter", 12, ".Doc");       // mixed case: no class
        MakeFiles(H(".private"), "letter", 12, ".doc");  // hidden
        // The main OCR program with its inbox, and its sample docbase.
        WriteProgram(H("Scrivix/velpa"));
        // With the samples below, Scrivix holds 15 .tif files and would pass the limit of six;
        // velpa beside INBOX is what keeps it from becoming a found docbase.
        MakeFiles(H("Scrivix/INBOX"), "scan", 12, ".tif");
        MakeFiles(H("Scrivix/sample"), "sample", 3, ".tif");
        // The base directory leads to the folder holding both velpa and the sample docbase; the
        // test expects a launcher link to the one and a docbase link to the other.
        WriteText(H("windows/velpa.ini"),
                  "[Scrivix Professional 4.0]\r\nBase Directory=" + H("Scrivix") + "\r\n");
        MakeFiles(H("Reports"), "report", 6, ".rtf");  // after the program's folder
        // The suite's own folders are full of scans but never registered.
        MakeFiles(H("suite/inbox"), "scan", 12, ".tif");
        platform::CreateFolderPath(H("suite/examples"));
    }

    // Two document types share writer.desktop and two share viewer.desktop, yet the test expects
    // one link for each program. One application lies in the user's data folder, the other in a
    // folder from XDG_DATA_DIRS, so both places are looked up.
    void MakeAssociations() {
        // The space in the folder name checks that the quoted program path in Exec stays one
        // argument.
        const std::string bin = H("bin dir");
        WriteProgram(bin + "/writer");
        WriteProgram(bin + "/viewer.bin");
        WriteText(H("data/applications/writer.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Writer\nExec=\"" + bin +
                      "/writer\" --new %U\n");
        WriteText(
            H("xdgdirs/applications/viewer.desktop"),
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=\"" + bin + "/viewer.bin\" %f\n");
        // absent.desktop is never written, so the last type has a default application that is not
        // installed and must yield no link.
        WriteText(H("config/mimeapps.list"),
                  "[Default Applications]\n"
                  "application/msword=writer.desktop\n"
                  "application/vnd.ms-excel=writer.desktop\n"
                  "text/plain=viewer.desktop\n"
                  "image/bmp=viewer.desktop\n"
                  "application/vnd.lotus-1-2-3=absent.desktop\n");
    }

    // Fills both stores before the run. The .LNK and .pif files in the desktop store must be gone
    // afterwards, while notes.lnk.txt must survive, since only the end of the name makes a link
    // file.
    void MakeOldLinks() {
        const std::string desktop = H("suite/desktop");
        WriteText(desktop + "/_1213204512.LNK", "[Desktop Entry]\nType=Link\nURL=file:///x\n");
        WriteText(desktop + "/old.pif", "old");
        WriteText(desktop + "/notes.lnk.txt", "kept: not a link name");
        // A docbase Shelvix made earlier for the same folder stays beside ours.
        platform::CreateFolderPath(H("suite/docbase"));
        // Same target as the HomeLetters.lnk that the search will write, but another file name and
        // alias, so both links can stand side by side.
        platform::DesktopLink old = platform::MakeLinkForTarget(H("Letters"), "My Letters");
        ASSERT_EQ(platform::WriteLinkFile(H("suite/docbase/Letters_1213204512.LNK"), old),
                  platform::LinkStatus::kOk);
    }

    CSondrelDlg::Services Services() {
        CSondrelDlg::Services s;
        s.folders = {program_, H("suite")};
        // The real lookup is used, so the test covers the way from mimeapps.list to the launcher
        // link.
        s.lookup = ReadOpenCommand;
        s.setup = [this] {
            SearchSetup setup;
            setup.roots = {{home_.path(), "Home"}};
            // suite/inbox holds 12 scans, more than the limit of six, so without this skip the
            // suite folder itself would be registered as a found docbase.
            setup.skipped = {H("suite"), H("windows"), program_};
            return setup;
        };
        s.prompter = &prompter_;
        return s;
    }

    platform::testing::TempHome home_;
    scrivix::testing::TempDir programs_;
    std::string program_;
    platform::ScriptedPrompter prompter_;
};

// Follows one run from the click on Start to Shelvix's window: first the dialog, then the link
// files in both stores, then what Shelvix shows. The two maps of expected links serve twice, for
// the files and for the tree and the bar.
TEST_F(SondrelThenShelvix, DocbasesAndLauncherAreWrittenAndShown) {
    // Sondrel: the dialog before Start, during the search, and its result.
    CSondrelDlg dialog(Services());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QString("Import Directories as DOCBASEs"));
    EXPECT_EQ(dialog.startButton()->text(), QString("&Start"));
    EXPECT_EQ(dialog.control(IDC_INTRO)->text(),
              QString("Shelvix will import document directories as DOCBASEs for you.Click Start "
                      "to begin."));
    Screenshot(dialog, "before_search");
    QStringList examined;
    // The handler runs in the middle of the search, the only time the waiting texts and the
    // disabled button can be seen. These checks are made for the first folder; the later paths are
    // just collected.
    QObject::connect(&dialog, &CSondrelDlg::folderExamined, [&](const QString& path) {
        if (examined.isEmpty()) {
            EXPECT_FALSE(dialog.startButton()->isEnabled());
            EXPECT_EQ(dialog.control(IDC_HEADING)->text(), QString("Searching directories:"));
            EXPECT_EQ(dialog.control(IDC_INTRO)->text(),
                      QString("Shelvix is importing document directories as DOCBASEs for "
                              "you.Please wait for a while......"));
            EXPECT_EQ(dialog.control(IDC_FOLDER)->text(), path);
            Screenshot(dialog, "during_search");
        }
        examined << path;
    });
    // The click returns only when the whole run is over, because OnStart does its work without the
    // event loop; the result can be checked straight away.
    QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(examined.isEmpty());
    EXPECT_TRUE(prompter_.records().empty());

    // The launcher store: only the new links, plus what is no link file.
    const std::string desktop = H("suite/desktop");
    // The old .LNK and .pif are gone. viewer.bin gives viewer.lnk: the lookup hands over only the
    // command, so the name comes from the program file, without its extension.
    EXPECT_EQ(Names(desktop),
              (std::vector<std::string>{"markora.lnk", "notes.lnk.txt", "tarvik.lnk", "velpa.lnk",
                                        "viewer.lnk", "writer.lnk"}));
    // Each file name maps to its target and arguments. The codes %U and %f from the Exec lines
    // must not appear: writer keeps just "--new" and viewer has no arguments.
    const std::map<std::string, std::pair<std::string, std::vector<std::string>>> programs = {
        {"markora.lnk", {program_ + "/markora", {}}},
        {"tarvik.lnk", {program_ + "/tarvik", {}}},
        {"velpa.lnk", {H("Scrivix/velpa"), {}}},
        {"viewer.lnk", {H("bin dir/viewer.bin"), {}}},
        {"writer.lnk", {H("bin dir/writer"), {"--new"}}},
    };
    for (const auto& [file, want] : programs) {
        SCOPED_TRACE(file);
        const platform::DesktopLink link = Read(desktop + "/" + file);
        EXPECT_EQ(link.type, platform::LinkType::kApplication);
        EXPECT_EQ(link.target, want.first);
        EXPECT_EQ(link.arguments, want.second);
        EXPECT_EQ(link.description, "");
    }

    // The docbase store: defaults, found folders, and Shelvix's older link.
    const std::string docbase = H("suite/docbase");
    // Upper-case letters sort before lower-case ones, which puts examples.lnk after
    // Letters_1213204512.LNK. Few, Odd, .private, Scrivix and suite have no Home link.
    EXPECT_EQ(Names(docbase),
              (std::vector<std::string>{"HomeLetters.lnk", "HomeMixed.lnk", "HomeReports.lnk",
                                        "Letters_1213204512.LNK", "examples.lnk", "inbox.lnk",
                                        "sample.lnk"}));
    // Each file name maps to its target and alias. Letters appears as a target twice, under two
    // aliases.
    const std::map<std::string, std::pair<std::string, std::string>> docbases = {
        {"HomeLetters.lnk", {H("Letters"), "Home_Letters"}},
        {"HomeMixed.lnk", {H("Mixed"), "Home_Mixed"}},
        {"HomeReports.lnk", {H("Reports"), "Home_Reports"}},
        {"Letters_1213204512.LNK", {H("Letters"), "My Letters"}},
        {"examples.lnk", {H("suite/examples"), "Examples"}},
        {"inbox.lnk", {H("suite/inbox"), "Inbox"}},
        {"sample.lnk", {H("Scrivix/sample"), "Sample"}},
    };
    for (const auto& [file, want] : docbases) {
        SCOPED_TRACE(file);
        const platform::DesktopLink link = Read(docbase + "/" + file);
        EXPECT_EQ(link.type, platform::LinkType::kLink);
        EXPECT_EQ(link.target, want.first);
        EXPECT_EQ(link.description, want.second);
    }

    // Shelvix on the same home.
    platform::ScriptedPrompter shelvix_prompter;
    // Shelvix gets the same program, suite and windows folders. Its own prompter keeps its
    // messages apart from Sondrel's.
    shelvix::ShelvixFolders folders{QString::fromStdString(program_), home_.qpath("suite"),
                                    home_.qpath("windows")};
    shelvix::CShelvixApp shelvix(folders, &shelvix_prompter);
    // ASSERT stops the test here, as the steps below need the main window.
    ASSERT_TRUE(shelvix.InitInstance(false));
    shelvix.ShowMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shelvix.frame()));
    EXPECT_TRUE(shelvix_prompter.records().empty());

    // Keyed by alias, so the order of the tree does not matter. The seven aliases all differ, so
    // no expected docbase hides another, not even the two for Letters.
    std::map<QString, QString> shown;  // alias -> folder
    for (QStandardItem* item : shelvix.frame()->tree()->model().Docbases()) {
        EXPECT_EQ(shelvix::DocbaseTreeModel::KindOf(item), shelvix::TreeKind::Docbase);
        shown[shelvix::DocbaseTreeModel::AliasOf(item)] = shelvix::DocbaseTreeModel::PathOf(item);
    }
    std::map<QString, QString> wanted;
    for (const auto& [file, want] : docbases) {
        wanted[QString::fromStdString(want.second)] = QString::fromStdString(want.first);
    }
    EXPECT_EQ(shown, wanted);

    shelvix::CMyLaunchBar& bar = *shelvix.frame()->launchBar();
    // Only the set of targets is compared, so both lists are sorted. A program with two buttons
    // would still fail, because a list keeps duplicates.
    QStringList targets;
    for (int i = 0; i < bar.buttonCount(); ++i) {
        targets << bar.entry(i).target;
    }
    targets.sort();
    QStringList want_targets;
    for (const auto& [file, want] : programs) {
        want_targets << QString::fromStdString(want.first);
    }
    want_targets.sort();
    EXPECT_EQ(targets, want_targets);
    EXPECT_TRUE(bar.hasDropButton());
    Screenshot(*shelvix.frame(), "shelvix_after_sondrel");
    shelvix.frame()->close();
}

// A new account: the first start makes the stores, and Shelvix opens on them
// with the default docbases and the suite's buttons and no message at all
// ("Failed to load application bar" was what a missing store gave).
TEST(FirstStartThenShelvix, ANewAccountOpensQuietly) {
    platform::testing::TempHome home;
    scrivix::testing::TempDir programs;
    const std::string program = programs.path().string();
    WriteProgram(program + "/markora");
    WriteProgram(program + "/tarvik");
    // A new account has no suite folder; SuiteFirstStart has to create what Shelvix needs.
    std::filesystem::remove_all(home.file("suite"));
    const SondrelFolders folders{program, home.file("suite")};
    // This lookup finds no program for any extension, so the launcher can hold only the suite's
    // own programs, whatever is installed on the machine.
    SuiteFirstStart(folders, [](const std::string&) { return std::optional<ProgramCommand>(); });

    platform::ScriptedPrompter prompter;
    shelvix::ShelvixFolders shelvix_folders{QString::fromStdString(program), home.qpath("suite"),
                                            home.qpath("windows")};
    shelvix::CShelvixApp shelvix(shelvix_folders, &prompter);
    ASSERT_TRUE(shelvix.InitInstance(false));
    shelvix.ShowMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shelvix.frame()));
    EXPECT_TRUE(prompter.records().empty());

    QStringList aliases;
    for (QStandardItem* item : shelvix.frame()->tree()->model().Docbases()) {
        aliases << shelvix::DocbaseTreeModel::AliasOf(item);
    }
    aliases.sort();
    // No velpa.ini is written here, so there is no "Sample" docbase as in the test above, only the
    // two defaults.
    EXPECT_EQ(aliases, (QStringList{"Examples", "Inbox"}));
    shelvix::CMyLaunchBar& bar = *shelvix.frame()->launchBar();
    QStringList targets;
    for (int i = 0; i < bar.buttonCount(); ++i) {
        targets << bar.entry(i).target;
    }
    targets.sort();
    // The two programs written at the start are the only buttons expected, one for each.
    EXPECT_EQ(targets, (QStringList{QString::fromStdString(program + "/markora"),
                                    QString::fromStdString(program + "/tarvik")}));
    Screenshot(*shelvix.frame(), "shelvix_first_start");
    shelvix.frame()->close();
}

}  // namespace
}  // namespace sondrel
