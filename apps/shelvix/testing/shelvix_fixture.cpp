/*
 * Registers a global test environment that builds a temporary home, points the environment
 * variables into it and then creates the QApplication. The path helpers read that home, so they
 * may be called only between SetUp and TearDown, not from static initialisers.
 */
#include "shelvix_fixture.h"

#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace shelvix::testing {
namespace {

std::unique_ptr<scrivix::testing::TempDir> g_home;
std::unique_ptr<QApplication> g_app;
// QApplication keeps references to the argument count and array, so they must outlive it and are
// globals.
int g_argc = 1;
char g_arg0[] = "shelvix_test";
char* g_argv[] = {g_arg0, nullptr};
int g_fresh = 0;

void SetFolderVar(const char* name, const QString& path) {
    QDir().mkpath(path);
    ::setenv(name, QFile::encodeName(path).constData(), 1);
}

class ShelvixEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        g_home = std::make_unique<scrivix::testing::TempDir>();
        const QString home = QString::fromStdString(g_home->path().string());
        SetFolderVar("HOME", home);
        SetFolderVar("XDG_CONFIG_HOME", home + "/config");
        SetFolderVar("XDG_DATA_HOME", home + "/data");
        SetFolderVar("XDG_CACHE_HOME", home + "/cache");
        SetFolderVar("XDG_RUNTIME_DIR", home + "/runtime");
        // The XDG rules require the runtime folder to be accessible to its owner alone.
        QFile::setPermissions(home + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetFolderVar("SCRIVIX_HOME", home + "/scrivix");
        SetFolderVar("SCRIVIX_WINDIR", home + "/windir");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Comes last because Qt reads the platform variable while the application is constructed.
        g_app = std::make_unique<QApplication>(g_argc, g_argv);
    }
    void TearDown() override {
        // The application goes first, while its folders still exist.
        g_app.reset();
        g_home.reset();
    }
};

// GoogleTest takes ownership of the environment, so it must not be deleted here.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new ShelvixEnvironment);

}  // namespace

QString TestHome() {
    return QString::fromStdString(g_home->path().string());
}

QString TestDataDir() {
    return TestHome() + "/scrivix";
}

QString MakeFreshFolder(const QString& name) {
    // The counter keeps equal names apart: two calls with "shelvix" give work1/shelvix and
    // work2/shelvix.
    const QString path = QStringLiteral("%1/work%2/%3").arg(TestHome()).arg(++g_fresh).arg(name);
    QDir().mkpath(path);
    return path;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace shelvix::testing
