/*
 * Drives the dialogs through the main window's commands and checks the disk, the reported messages
 * and the refresh flag afterwards. The harness takes a set-up callback that creates docbases and
 * records their paths for the test body. A scripted answer receives the open dialog, works its
 * widgets and returns the result code, so it has to be registered before the command that opens
 * the dialog is run. The print test builds its dialog directly, and the last test saves pictures
 * of the main window.
 */
#include "import_dir_dialog.h"
#include "import_files_dialog.h"
#include "launcher_store.h"
#include "list_view.h"
#include "new_folder_dialog.h"
#include "print_file_dialog.h"
#include "shell_utils.h"
#include "shelvix_fixture.h"
#include "shelvix_harness.h"
#include "tree_view.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

using platform::MessageAnswer;
using testing::ShelvixHarness;

TEST(Dialogs, NewFolderMakesEveryLevelButNeverLeavesTheParent) {
    QString base;
    ShelvixHarness h([&](ShelvixHarness& hh) { base = hh.AddDocbase("Base", "Base"); });
    h.SelectFolder(base);
    h.frame().UpdateCommandUI();
    EXPECT_EQ(h.frame().action(ID_FILE_NEW)->text(), QString("&New Folder"));
    h.prompter().AnswerDialog([](QDialog& dlg) {
        auto& d = static_cast<CNewFolderDlg&>(dlg);
        // Two levels in one name: neither 2024 nor Q1 exists yet, so both have to be made by a
        // single OnCreate().
        d.nameEdit()->setText("2024/Q1");
        testing::SaveScreenshot(dlg, "dialog_new_folder");
        d.OnCreate();
        return dlg.result();
    });
    ASSERT_TRUE(h.frame().RunCommand(ID_FILE_NEW));
    EXPECT_TRUE(IsFolder(base + "/2024/Q1"));
    // The new folder must show up in the tree as well as on disk, without a separate refresh by
    // the test.
    EXPECT_NE(h.frame().tree()->model().FindFolder(base + "/2024"), nullptr);

    h.prompter().AnswerDialog([](QDialog& dlg) {
        auto& d = static_cast<CNewFolderDlg&>(dlg);
        // The parent step would put the folder beside the docbase. The refusal leaves the dialog
        // open, so the answer has to return Rejected itself to end it.
        d.nameEdit()->setText("../Outside");
        d.OnCreate();
        EXPECT_TRUE(dlg.isVisible());
        return int(QDialog::Rejected);
    });
    h.frame().RunCommand(ID_FILE_NEW);
    // The list is compared whole, so this also proves that the successful creation before it
    // reported nothing.
    EXPECT_EQ(h.MessageTexts(), QStringList{"Error: Failed to create a folder."});
    EXPECT_FALSE(PathExists(GetParentFolder(base) + "/Outside"));
}

TEST(Dialogs, ImportDirectoryCopiesOrMovesAFolder) {
    QString base;
    ShelvixHarness h([&](ShelvixHarness& hh) { base = hh.AddDocbase("Base", "Base"); });
    // The source lies outside the docbase and gets one file, so the test can tell that the
    // contents travel with the folder.
    const QString source = testing::MakeFreshFolder("Incoming");
    testing::WriteFile(source + "/page.tif", "p");
    h.SelectFolder(base);
    // A folder that does not exist keeps the dialog open with 61478.
    h.prompter().AnswerDialog([&](QDialog& dlg) {
        auto& d = static_cast<CImportDirDlg&>(dlg);
        d.folderEdit()->setText(source + "-missing");
        d.OnImport();
        EXPECT_TRUE(dlg.isVisible());
        d.folderEdit()->setText(source);
        // Move instead of the default copy. This is why the source must be gone at the end; with
        // copy it would still exist.
        d.method().move->setChecked(true);
        testing::SaveScreenshot(dlg, "dialog_import_directory");
        d.OnImport();
        return dlg.result();
    });
    ASSERT_TRUE(h.frame().RunCommand(ID_IMPORT_DIRECTORY));
    // OnImport() ran twice but only the first call, with the missing folder, may leave a message.
    EXPECT_EQ(
        h.MessageTexts(),
        QStringList{QString("Error: \"%1\" is not a valid directory.").arg(source + "-missing")});
    // The folder itself arrives under the docbase, not just its contents: Incoming/page.tif rather
    // than page.tif.
    EXPECT_TRUE(IsFile(base + "/Incoming/page.tif"));
    EXPECT_FALSE(PathExists(source));
    EXPECT_TRUE(h.context().refreshFlag());
}

TEST(Dialogs, ImportFilesReportsAFailedCopyAsFailed) {
    QString base;
    ShelvixHarness h([&](ShelvixHarness& hh) { base = hh.AddDocbase("Base", "Base"); });
    const QString outside = testing::MakeFreshFolder("out");
    testing::WriteFile(outside + "/one.tif", "1");
    testing::WriteFile(outside + "/two.tif", "2");
    h.SelectFolder(base);
    h.prompter().AnswerDialog([&](QDialog& dlg) {
        auto& d = static_cast<CImportFilesDlg&>(dlg);
        EXPECT_FALSE(d.okButton()->isEnabled());
        // Takes its files from the AnswerFiles() list registered below, which is in place by the
        // time the command opens this dialog.
        d.OnAdd();
        EXPECT_EQ(d.list()->count(), 2);
        // Row 1 is two.tif. Selecting it is what enables the remove button, and after OnRemove()
        // only one.tif is left to import.
        d.list()->item(1)->setSelected(true);
        EXPECT_TRUE(d.removeButton()->isEnabled());
        d.OnRemove();
        EXPECT_EQ(d.Paths(), QStringList{outside + "/one.tif"});
        d.OnOk();
        return dlg.result();
    });
    h.prompter().AnswerFiles(QStringList{outside + "/one.tif", outside + "/two.tif"});
    ASSERT_TRUE(h.frame().RunCommand(ID_IMPORT_FILES));
    EXPECT_TRUE(IsFile(base + "/one.tif"));
    // Taking a file off the list must keep it out of the docbase.
    EXPECT_FALSE(PathExists(base + "/two.tif"));
    EXPECT_TRUE(h.context().refreshFlag());

    // A file that vanished before OK: the dialog answers failure.
    h.context().SetRefreshFlag(false);
    h.prompter().AnswerDialog([&](QDialog& dlg) {
        auto& d = static_cast<CImportFilesDlg&>(dlg);
        // Added straight to the list widget, bypassing OnAdd(), because gone.tif was never created
        // and the copy has to fail.
        d.list()->addItem(outside + "/gone.tif");
        d.OnOk();
        return dlg.result();
    });
    h.frame().RunCommand(ID_IMPORT_FILES);
    EXPECT_FALSE(h.context().refreshFlag());
}

TEST(Dialogs, PrintingGoesToTheChosenPrinterOnly) {
    // Printing is checked end to end against a private CUPS scheduler by the
    // platform layer's own tests; here the dialog's side: no printers (no
    // scheduler in this test), so nothing is printed and nothing reported.
    QString base;
    ShelvixHarness h([&](ShelvixHarness& hh) { base = hh.AddDocbase("Base", "Base"); });
    testing::WriteFile(base + "/doc.txt", "text");
    CPrintFileDlg dlg(h.context(), base + "/doc.txt");
    // With a printer present OnPrint() could start a real job, so the test is skipped before
    // reaching it.
    if (dlg.printerBox()->count() > 0) {
        GTEST_SKIP() << "a CUPS scheduler answers here; this test wants none";
    }
    dlg.OnPrint();
    EXPECT_FALSE(dlg.printed());
    EXPECT_TRUE(h.Messages().empty());
}

TEST(Screenshots, MainWindowInDetailsAndLargeIconModes) {
    QString letters;
    // Folders, files and launcher entries are made inside the set-up callback, so they exist
    // before the test body selects the folder and takes pictures.
    ShelvixHarness h([&](ShelvixHarness& hh) {
        letters = hh.AddDocbase("Letters", "Letters");
        hh.AddDocbase("Reports", "Annual reports");
        QDir().mkpath(letters + "/2023");
        QDir().mkpath(letters + "/2024");
        for (const char* name : {"invoice 0412.tif", "contract.tif", "notes.txt", "scan.pdf"}) {
            testing::WriteFile(letters + "/" + name, QByteArray(3000, 'x'));
        }
        LauncherStore store(hh.desktopDir());
        store.AddProgram(hh.programDir() + "/markora");
        store.AddProgram(hh.programDir() + "/tarvik");
    });
    h.frame().resize(900, 600);
    h.SelectFolder(letters);
    h.frame().tree()->expand(h.frame().tree()->SelectedItem()->index());
    h.frame().SetActivePane(h.frame().list());
    h.frame().list()->SelectRows({h.frame().list()->model().RowOfPath(letters + "/contract.tif")});
    // Runs the event loop for 50 ms so that pending layout and painting are done before the window
    // is captured.
    QTest::qWait(50);
    const QString details = testing::SaveScreenshot(h.frame(), "main_details");
    h.frame().RunCommand(ID_VIEW_LARGEICON);
    QTest::qWait(50);
    const QString icons = testing::SaveScreenshot(h.frame(), "main_large_icons");
    // Only the existence of the pictures is checked; their contents are not compared with
    // anything.
    EXPECT_TRUE(QFile::exists(details));
    EXPECT_TRUE(QFile::exists(icons));
}

}  // namespace
}  // namespace shelvix
