// The scanner tests' main: as qt_test_main, but the process leaves without
// running the libraries' exit code. SANE's test backend ends a scan by
// cancelling its reader thread; a thread cancelled inside the C library's
// locale code leaves the locale lock held, and a library's exit code (p11-kit
// frees its locale) then waits on that lock for ever, long after every test
// has passed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIVIX_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SCRIVIX_LEAK_CHECK 1
#endif
#ifdef SCRIVIX_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Platform Test"));
        rc = RUN_ALL_TESTS();
    }
#ifdef SCRIVIX_LEAK_CHECK
    // The check the sanitizer would run at exit; it ends the process itself
    // when it finds a leak.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    _exit(rc);
}
