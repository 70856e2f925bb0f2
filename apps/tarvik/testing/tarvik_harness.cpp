/*
 * Sets up a private home and environment, builds the application on a scripted prompter, and lets
 * a test run it from start to exit. The prompter hands the wizard dialog to the test's script and
 * records the messages, which can be read back afterwards. Other helpers make input pages with
 * external programs and read finished documents, through the engine or as plain text.
 */
#include "tarvik_harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "platform/qt/program_settings.h"
#include "support/run_program.h"
#include "tarvik_settings.h"

namespace tarvik::testing {

TarvikHarness::TarvikHarness(bool with_velpa) {
    const std::string home = home_.path().string();
    for (const char* sub : {"/config", "/windir", "/tmp", "/pages", "/runtime"}) {
        QDir().mkpath(QString::fromStdString(home + sub));
    }
    // The XDG base directory rules want the runtime folder open to its owner alone.
    QFile::setPermissions(QString::fromStdString(home + "/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env_.Set("XDG_RUNTIME_DIR", home + "/runtime");
    env_.Set("XDG_CONFIG_HOME", home + "/config");
    env_.Set("SCRIVIX_WINDIR", home + "/windir");
    env_.Set("TMPDIR", home + "/tmp");
    if (with_velpa) {
        QFile ini(QString::fromStdString(home + "/windir/velpa.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[Scrivix Professional 4.0]\nBase Directory=") + SCRIVIX_DATA_DIR +
                  "\n");
    }
    // Built last, so that whatever it looks up already sees the private folders and velpa.ini.
    app_ = std::make_unique<CTarvikApp>(prompter_);
}

// Members are destroyed in reverse order: the application goes before the prompter it was given,
// and the temporary home goes last.
TarvikHarness::~TarvikHarness() = default;

QString TarvikHarness::SettingsFile() const {
    return platform::ProgramSettings::FilePathFor(QString::fromUtf8(kRegistryName));
}

void TarvikHarness::Run(const std::function<int(CTarvik&)>& script) {
    // The answer must be in place before InitInstance, which shows the wizard. The cast relies on
    // that dialog being a CTarvik.
    prompter_.AnswerDialog([script](QDialog& dialog) {
        auto& sheet = static_cast<CTarvik&>(dialog);
        int code = script(sheet);
        return code;
    });
    app_->InitInstance();
    app_->ExitInstance();
}

QString TarvikHarness::Render(const QString& name, const QStringList& options) {
    const QString base = Path("pages/" + name);
    std::vector<std::string> argv = {TARVIK_PAGERENDER, "-o", base.toStdString()};
    for (const QString& o : options) {
        argv.push_back(o.toStdString());
    }
    auto r = scrivix::testing::RunProgram(argv);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; the path is
    // returned even after a failure.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return base + ".tif";
}

// For "three" and 3 pages this renders three-0.tif to three-2.tif with seeds 40 to 42, then joins
// them in that order into three.tif. tiffcp takes its output as the last argument.
QString TarvikHarness::RenderMultiPage(const QString& name, int pages, const QStringList& options) {
    std::vector<std::string> argv = {"tiffcp"};
    for (int p = 0; p < pages; ++p) {
        argv.push_back(Render(QStringLiteral("%1-%2").arg(name).arg(p),
                              QStringList{"--seed", QString::number(40 + p)} + options)
                           .toStdString());
    }
    const QString out = Path("pages/" + name + ".tif");
    argv.push_back(out.toStdString());
    auto r = scrivix::testing::RunProgram(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
}

std::vector<platform::PromptRecord> TarvikHarness::Messages() const {
    std::vector<platform::PromptRecord> out;
    for (const platform::PromptRecord& r : prompter_.records()) {
        if (r.kind == platform::PromptKind::kMessage) {
            out.push_back(r);
        }
    }
    return out;
}

QStringList TarvikHarness::MessageTexts() const {
    QStringList texts;
    for (const platform::PromptRecord& r : Messages()) {
        texts << r.text;
    }
    return texts;
}

int TarvikHarness::DocumentPages(const QString& path) {
    // Declared before the engine starts, so the folder outlives QelTerm.
    scrivix::testing::TempDir temp;
    if (QelInit(SCRIVIX_DATA_DIR, temp.path().c_str()) != 0) {
        return -1;
    }
    int pages = -1;
    QelClient client = nullptr;
    if (QelClientCreate(&client) == 0) {
        if (QelClientFileOpen(client, QFile::encodeName(path).constData()) == 0) {
            pages = QelClientPageTotalGet(client);
        }
        // The client is destroyed whether or not the file opened, and before the engine is shut
        // down.
        QelClientDestroy(client);
    }
    QelTerm();
    return pages;
}

QStringList TarvikHarness::TextPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Windows-1252 is Latin-1 but for 0x80-0x9F, which no check here reads.
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\f'));
}

bool Click(QPushButton* button) {
    // Refuses what a user could not press, so a test can assert on the result instead of sending a
    // click that does nothing.
    if (button == nullptr || !button->isEnabled() || !button->isVisible()) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(TARVIK_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // The .png ending selects the format; a picture of the same name is overwritten.
    widget.grab().save(dir + "/" + name + ".png");
}

}  // namespace tarvik::testing
