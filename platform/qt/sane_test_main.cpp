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

namespace {
bool teardown_unsafe = false;
}

// The backend cancels its reader thread at any instruction (asynchronous
// cancellation), so after a scan ended by a read error the thread may have
// died holding the allocator's lock: the Qt teardown's next allocation then
// waits for ever. A test that ends such a scan calls this, and the process
// leaves as soon as its tests have run.
void SaneTeardownSkip() {
    teardown_unsafe = true;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    auto* app = new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Platform Test"));
    const int rc = RUN_ALL_TESTS();
    if (teardown_unsafe) {
        std::fflush(nullptr);
        _exit(rc);
    }
    delete app;
#ifdef SCRIVIX_LEAK_CHECK
    // The check the sanitizer would run at exit; it ends the process itself
    // when it finds a leak.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    _exit(rc);
}
