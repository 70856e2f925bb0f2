/*
 * Runs the real application against a fresh folder tree, with a scripted prompter and links to a
 * recording program in place of the external tools. The constructor prepares files and environment
 * before it creates the application and shows its window. Tests then drive the frame, read the
 * prompter's records, and use WaitForStarts to see which programs were launched and with what
 * arguments.
 */
#include "shelvix_harness.h"

#include "docbase_store.h"
#include "shelvix_fixture.h"
#include "tree_view.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace shelvix::testing {

// Returns copies, so a result stays valid while the application goes on to raise more prompts.
std::vector<platform::PromptRecord> ShelvixHarness::Messages() const {
    std::vector<platform::PromptRecord> out;
    for (const platform::PromptRecord& r : prompter_.records()) {
        if (r.kind == platform::PromptKind::kMessage) {
            out.push_back(r);
        }
    }
    return out;
}

QStringList ShelvixHarness::MessageTexts() const {
    QStringList texts;
    for (const platform::PromptRecord& r : Messages()) {
        texts << r.text;
    }
    return texts;
}

QStringList ShelvixHarness::DialogTitles() const {
    QStringList titles;
    for (const platform::PromptRecord& r : prompter_.records()) {
        if (r.kind == platform::PromptKind::kDialog) {
            titles << r.caption;
        }
    }
    return titles;
}

namespace {

void LinkStandIn(const QString& dir, const QString& name) {
    // QFile::link does not replace an existing file, so an old link has to go first.
    QFile::remove(dir + "/" + name);
    QFile::link(QStringLiteral(SHELVIX_RECORD_START), dir + "/" + name);
}

}  // namespace

ShelvixHarness::ShelvixHarness(const std::function<void(ShelvixHarness&)>& prepare) {
    root_ = MakeFreshFolder("shelvix");
    for (const char* sub : {"/data/docbase", "/data/desktop", "/windir", "/bin", "/tools"}) {
        QDir().mkpath(root_ + sub);
    }
    for (const char* name : {"markora", "tarvik", "velpa"}) {
        LinkStandIn(programDir(), name);
    }
    for (const char* name : {"xdg-open", "terminal"}) {
        LinkStandIn(root_ + "/tools", name);
    }
    // Section and key must match the texts IDS_VELPA_SECTION and IDS_VELPA_BASE_DIR in the string
    // table.
    WriteFile(root_ + "/windir/velpa.ini",
              ("[Scrivix Professional 4.0]\nBase Directory=" + programDir() + "\n").toUtf8());
    oldPath_ = qgetenv("PATH");
    // Placed in front of the old PATH so that a search for xdg-open finds the link and not the
    // system's program.
    qputenv("PATH", QFile::encodeName(root_ + "/tools") + ":" + oldPath_);
    qputenv("TERMINAL", QFile::encodeName(root_ + "/tools/terminal"));
    qputenv("SHELVIX_RECORD", QFile::encodeName(root_ + "/starts.txt"));
    // Without this, settings saved by an earlier harness would carry over into this one.
    QFile::remove(SettingsFile());
    // The hook runs when folders and variables are ready but the application does not exist yet,
    // so it can set up what start-up will read.
    if (prepare) {
        prepare(*this);
    }
    ShelvixFolders folders{programDir(), root_ + "/data", root_ + "/windir"};
    app_ = std::make_unique<CShelvixApp>(folders, &prompter_);
    app_->InitInstance(false);
    app_->ShowMainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame()));
}

ShelvixHarness::~ShelvixHarness() {
    app_->frame()->close();
    app_.reset();
    // Restored only after the application is gone; otherwise each harness would add another tools
    // folder to PATH.
    qputenv("PATH", oldPath_);
}

QString ShelvixHarness::SettingsFile() {
    return CShelvixApp::SettingsPath();
}

QString ShelvixHarness::AddDocbase(const QString& folderName, const QString& alias) {
    const QString folder = root_ + "/docs/" + folderName;
    QDir().mkpath(folder);
    DocbaseStore(docbaseDir())
        .CreateDocbaseLink(folder, alias, QDateTime(QDate(2024, 12, 13), QTime(20, 45, 12)));
    return folder;
}

void ShelvixHarness::SelectFolder(const QString& path) {
    frame().tree()->SelectFolder(path);
}

void ShelvixHarness::SelectRoot() {
    frame().tree()->SelectItem(frame().tree()->model().root());
}

// Polls until the file holds at least the wanted number of complete records or time runs out. It
// returns what it has in either case, so callers must check the size. With a count of 0 and no
// file it waits out the whole timeout, since a file that cannot be opened counts as not ready.
std::vector<StartRecord> ShelvixHarness::WaitForStarts(size_t count, int timeoutMs) {
    std::vector<StartRecord> records;
    const auto read = [&] {
        // Each poll parses the whole file again, so earlier results are dropped to avoid
        // duplicates.
        records.clear();
        QFile f(root_ + "/starts.txt");
        if (!f.open(QIODevice::ReadOnly)) {
            return false;
        }
        StartRecord r;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith("program ")) {
                r = StartRecord{};
                // The program was started through a link, so its own name tells which tool was
                // meant: "program /x/bin/markora" gives "markora".
                r.program = QFileInfo(line.mid(8)).fileName();
            } else if (line.startsWith("cwd ")) {
                r.cwd = line.mid(4);
            } else if (line.startsWith("arg ")) {
                r.args << line.mid(4);
            } else if (line == "end") {
                // Only the closing line completes a record, so one still being written is left
                // out.
                records.push_back(r);
            }
        }
        return records.size() >= count;
    };
    (void)QTest::qWaitFor(read, timeoutMs);
    read();
    return records;
}

void ShelvixHarness::ClearStarts() {
    QFile::remove(root_ + "/starts.txt");
}

QString SaveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(SHELVIX_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    widget.grab().save(path);
    return path;
}

}  // namespace shelvix::testing
