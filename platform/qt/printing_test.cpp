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
#include "platform/qt/temp_home.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// A private CUPS scheduler on a loopback port with its own configuration,
// spool and logs in a temporary folder; never the system's.
class PrivateCups {
  public:
    PrivateCups() : root_(dir_.path().string()) {}
    ~PrivateCups() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(1000);
            }
        }
    }

    // Starts cupsd; answers why it could not, or an empty string.
    std::string Start() {
        std::string cupsd = "/usr/sbin/cupsd";
        if (!IsFile(cupsd)) {
            return "cupsd is not installed";
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            return "no free loopback port";
        }
        port_ = probe.serverPort();
        probe.close();
        for (const char* sub : {"/spool", "/cache", "/state", "/log"}) {
            CreateFolderPath(root_ + sub);
        }
        // The scheduler drops to its own user for jobs when started as root.
        ::chmod(root_.c_str(), 0755);
        CreateFolderPath(root_ + "/out");
        ::chmod((root_ + "/out").c_str(), 0777);
        std::ofstream(root_ + "/cupsd.conf")
            << "Listen 127.0.0.1:" << port_ << "\nLogLevel warn\nWebInterface No\nBrowsing Off\n"
            << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            << "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
            << "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
        std::ofstream(root_ + "/cups-files.conf")
            << "FileDevice Yes\nServerRoot " << root_ << "\nStateDir " << root_ << "/state\n"
            << "CacheDir " << root_ << "/cache\nRequestRoot " << root_ << "/spool\n"
            << "TempDir " << root_ << "/spool\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
            << "ErrorLog " << root_ << "/log/error_log\nAccessLog " << root_ << "/log/access_log\n"
            << "PageLog " << root_ << "/log/page_log\n";
        process_.setProgram(QString::fromStdString(cupsd));
        process_.setArguments({"-f", "-c", QString::fromStdString(root_ + "/cupsd.conf"), "-s",
                               QString::fromStdString(root_ + "/cups-files.conf")});
        process_.start();
        if (!process_.waitForStarted(3000)) {
            return "cupsd did not start";
        }
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(100)) {
                return {};
            }
            if (process_.state() == QProcess::NotRunning) {
                return "cupsd ended at once (not allowed to run here?)";
            }
            QThread::msleep(50);
        }
        return "cupsd does not answer on its port";
    }

    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string out(const std::string& name) const { return root_ + "/out/" + name; }

  private:
    scrivix::testing::TempDir dir_;  // its own folder: the job user must reach it
    std::string root_;
    quint16 port_ = 0;
    QProcess process_;
};

TEST(Printing, AJobReachesTheChosenPrinterOfAPrivateScheduler) {
    testing::TempHome home;
    PrivateCups cups;
    std::string why = cups.Start();
    if (!why.empty()) {
        GTEST_SKIP() << "private cupsd cannot start: " << why;
    }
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

    PrintResult bad = PrintFile("no-such-printer", QString::fromStdString(doc), "x");
    EXPECT_EQ(bad.job_id, 0);
    EXPECT_FALSE(bad.error.isEmpty());
}

}  // namespace
}  // namespace platform
