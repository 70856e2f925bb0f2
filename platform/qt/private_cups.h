// Test helper: a private CUPS scheduler on a loopback port with its own
// configuration, spool and logs in a temporary folder, never the system's;
// and file-device printers added to it. Shared by the printing tests of the
// platform layer and the programs.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <fstream>
#include <string>

#include "platform/base/path_util.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace platform::testing {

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

// Adds a printer writing every job to cups.out(name + ".prn") through the
// given model ("raw" passes the file's bytes unchanged); answers why it
// could not, or an empty string. CUPS_SERVER must name the scheduler.
inline std::string AddFilePrinter(const PrivateCups& cups, const std::string& name,
                                  const std::string& model) {
    auto r = scrivix::testing::RunProgram(
        {"lpadmin", "-p", name, "-v", "file:" + cups.out(name + ".prn"), "-m", model, "-E"});
    return r.exit_code == 0 ? std::string() : "lpadmin cannot add a printer: " + r.err;
}

// The printer's output file once it holds at least `size` bytes and has
// stopped growing (the job runs in the scheduler), waiting up to ten seconds.
inline QByteArray WaitForPrintout(const PrivateCups& cups, const std::string& name, qsizetype size) {
    QByteArray printed;
    int unchanged = 0;
    for (int i = 0; i < 200 && unchanged < 4; ++i) {
        QFile f(QString::fromStdString(cups.out(name + ".prn")));
        QByteArray now;
        if (f.open(QIODevice::ReadOnly)) {
            now = f.readAll();
        }
        unchanged = now.size() >= size && now == printed ? unchanged + 1 : 0;
        printed = now;
        QThread::msleep(50);
    }
    return printed;
}

}  // namespace platform::testing
