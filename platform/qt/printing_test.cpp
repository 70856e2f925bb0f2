/*
 * Prints through a real but private CUPS scheduler and looks at the file its printer writes. The
 * order matters: the scheduler starts, CUPS_SERVER points to it, the printers are added, and then
 * the listing and printing functions are called. Where cupsd or lpadmin cannot do its part, the
 * test is skipped rather than failed.
 */
#include "platform/qt/printing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <fstream>

#include "platform/base/path_util.h"
#include "platform/qt/private_cups.h"
#include "platform/qt/temp_home.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing::PrivateCups;

TEST(Printing, AJobReachesTheChosenPrinterOfAPrivateScheduler) {
    testing::TempHome home;
    PrivateCups cups;
    std::string why = cups.Start();
    if (!why.empty()) {
        GTEST_SKIP() << "private cupsd cannot start: " << why;
    }
    // Set before the first lpadmin or CUPS call, since both choose their server from it; otherwise
    // they would reach the system's scheduler.
    home.env().Set("CUPS_SERVER", cups.server());
    // Two text printers writing to files; "other" is the scheduler's default.
    for (const char* name : {"test", "other"}) {
        auto r = scrivix::testing::RunProgram({"lpadmin", "-p", name, "-v",
                                               "file:" + cups.out(std::string(name) + ".prn"), "-m",
                                               "drv:///cupsfilters.drv/textonly.ppd", "-E"});
        if (r.exit_code != 0) {
            GTEST_SKIP() << "lpadmin cannot add a text printer: " << r.err;
        }
    }
    // The default is deliberately not the printer used below, so a job sent to the default by
    // mistake would show up.
    ASSERT_EQ(scrivix::testing::RunProgram({"lpadmin", "-d", "other"}).exit_code, 0);

    std::vector<PrinterInfo> printers = ListPrinters();
    ASSERT_EQ(printers.size(), 2u);
    int def = DefaultPrinterIndex(printers);
    ASSERT_GE(def, 0);
    EXPECT_EQ(printers[static_cast<size_t>(def)].name, "other");

    std::string doc = home.file("page one.txt");
    std::ofstream(doc) << "hello from the suite\n";
    PrintResult job = PrintFile("test", QString::fromStdString(doc), "page one.txt");
    ASSERT_GT(job.job_id, 0) << job.error.toStdString();
    QByteArray printed;
    // PrintFile returns once the job is accepted, while the scheduler prints later. The loop polls
    // up to 200 times with 50 ms pauses, about ten seconds, and ends early when the text appears.
    for (int i = 0; i < 200 && !printed.contains("hello from the suite"); ++i) {
        QFile f(QString::fromStdString(cups.out("test.prn")));
        if (f.open(QIODevice::ReadOnly)) {
            printed = f.readAll();
        }
        QThread::msleep(50);
    }
    EXPECT_TRUE(printed.contains("hello from the suite"));
    // The job went to the chosen printer; the default stayed where it was.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(cups.out("other.prn"))));
    EXPECT_EQ(ListPrinters()[static_cast<size_t>(def)].is_default, true);

    // An unknown printer must give job id 0 together with a message.
    PrintResult bad = PrintFile("no-such-printer", QString::fromStdString(doc), "x");
    EXPECT_EQ(bad.job_id, 0);
    EXPECT_FALSE(bad.error.isEmpty());
}

}  // namespace
}  // namespace platform
