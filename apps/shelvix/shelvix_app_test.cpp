#include "shelvix_app.h"

#include "shelvix_fixture.h"

#include "platform/qt/instance_channel.h"
#include "platform/qt/private_cups.h"
#include "platform/qt/temp_home.h"
#include "print_jobs.h"
#include "support/run_program.h"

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

// Shelvix's print command on a saved page image (a VQF document, as Markora
// and the engine write them) sends it to the chosen printer of a private
// scheduler: a PostScript file printer gets one page holding the page's ink.
TEST(ShelvixProgram, PrintingThroughAPrivateCupsScheduler) {
    SCRIVIX_REQUIRE_PEER(gs, "gs");
    platform::testing::TempHome home;
    platform::testing::PrivateCups cups;
    const std::string why = cups.Start();
    if (!why.empty()) {
        GTEST_SKIP() << "private cupsd cannot start: " << why;
    }
    home.env().Set("CUPS_SERVER", cups.server());
    const std::string added =
        platform::testing::AddFilePrinter(cups, "laser", "drv:///sample.drv/generic.ppd");
    ASSERT_EQ(added, "");
    ASSERT_EQ(ListPrinters().names, QStringList{"laser"});

    // The sample page as a VQF document, written by the engine.
    const std::string sample = std::string(SCRIVIX_SOURCE_DIR) + "/data/sample/sample.tif";
    const std::string doc = home.file("page.vqf");
    auto made = scrivix::testing::RunProgram(
        {SHELVIX_QELRUN, "-t", home.path(), "-o", doc, sample});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_TRUE(PrintFileOn("laser", QString::fromStdString(doc)));
    const QByteArray printed = platform::testing::WaitForPrintout(cups, "laser", 1000);
    ASSERT_TRUE(printed.startsWith("%!PS")) << printed.left(64).toStdString();
    // Rendered back at 150 dpi, the printout holds ink where the page does:
    // its share of black pixels is the sample's within a fifth.
    const std::string ps = home.file("printed.ps");
    {
        QFile f(QString::fromStdString(ps));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(printed);
    }
    auto ink = [&](const std::vector<std::string>& render) {
        auto r = scrivix::testing::RunProgram(render);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        QFile f(QString::fromStdString(home.file("ink.pbm")));
        if (!f.open(QIODevice::ReadOnly)) {
            return -1.0;
        }
        QByteArray pbm = f.readAll();
        // P4 header: magic, width and height on lines of their own.
        qsizetype at = 0;
        for (int fields = 0; fields < 3 && at >= 0; ++fields) {
            at = pbm.indexOf('\n', at) + 1;
        }
        long black = 0;
        for (qsizetype i = at; i < pbm.size(); ++i) {
            black += __builtin_popcount(static_cast<unsigned char>(pbm[i]));
        }
        return static_cast<double>(black) / static_cast<double>((pbm.size() - at) * 8);
    };
    const double printed_ink = ink({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                    "-sDEVICE=pbmraw", "-r150", "-sOutputFile=" + home.file("ink.pbm"),
                                    ps});
    const double page_ink =
        ink({"convert", sample, "-resize", "50%", "-threshold", "50%", "pbm:" + home.file("ink.pbm")});
    ASSERT_GT(page_ink, 0.001);
    EXPECT_NEAR(printed_ink, page_ink, page_ink / 5) << "printed " << printed_ink;
    EXPECT_FALSE(PrintFileOn("no-such-printer", QString::fromStdString(doc)));
}

}  // namespace
}  // namespace shelvix
