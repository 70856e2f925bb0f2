// The Sondrel tests need one QApplication for the whole run (offscreen). The
// shared MIME database of the system is made visible through a folder of its
// own, so that the temporary XDG data folders of each test hold nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>

#include "sondrel_test_support.h"
#include "support/temp_dir.h"

namespace sondrel::testing {
namespace {
scrivix::testing::TempDir* g_mime_dir = nullptr;
}  // namespace

std::string MimeOnlyDataDir() {
    return g_mime_dir->path().string();
}

}  // namespace sondrel::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    scrivix::testing::TempDir mime_dir;
    sondrel::testing::g_mime_dir = &mime_dir;
    const std::string link = mime_dir.file("mime");
    if (::symlink("/usr/share/mime", link.c_str()) != 0) {
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sondrel Test"));
    return RUN_ALL_TESTS();
}
