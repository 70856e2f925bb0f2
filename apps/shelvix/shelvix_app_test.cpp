#include "shelvix_app.h"

#include "shelvix_fixture.h"

#include "platform/qt/instance_channel.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

// The program itself, started twice in the test's private home: the second
// start finds the first by its window class and ends at once.
TEST(ShelvixProgram, ASecondStartBringsTheFirstForwardAndEnds) {
    const QString program = QStringLiteral(SHELVIX_EXECUTABLE);
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program, {"/nologo"});
    ASSERT_TRUE(first.waitForStarted());
    // Ask only once the socket exists, and wait long enough for a slow start:
    // a client that gives up early makes the instance server trip over the
    // closed connection (reported to the platform layer).
    const QString socket = platform::InstanceSocketPath("QuorvaneShelvixClass");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 15000));
    const std::optional<QString> caption = platform::FindInstance("QuorvaneShelvixClass", 15000);
    EXPECT_EQ(caption.value_or(QString()), QString("Scrivix Manager"));

    QProcess second;
    second.start(program, {"/nologo"});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(2000);
    }
}

TEST(ShelvixProgram, PrintingThroughAPrivateCupsScheduler) {
    GTEST_SKIP() << "the platform layer shares no private-cupsd helper; CUPS printing is "
                    "checked end to end by platform_qt_test (printing_test.cpp)";
}

}  // namespace
}  // namespace shelvix
