/*
 * Runs an X server as a child process and acts on its windows by starting one command-line program
 * per action. The server's constructor returns once the display can be reached or with the display
 * name left empty, so callers test display() before going on. Window searches poll until they
 * succeed or time out, while input methods ignore the program's result and then wait a fixed time
 * for the application to react. The waits go through QTest, which keeps this process's own Qt
 * events running.
 */
#include "x_session.h"

#include "support/run_program.h"

#include <QFile>
#include <QTest>

#include <cstdlib>

namespace scrivix::testing {

Xvfb::Xvfb(const std::string& program, QSize screen) {
    // The server picks a free display itself and tells its number on
    // standard output: two tests starting at once cannot both take one
    // display (the loser's server would exit and the winner's end would
    // break the other test's connection).
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    // Only the server's error output is passed on; its standard output stays captured, because the
    // display number is read from there.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QString::fromStdString(program),
                  {"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"});
    if (!server_.waitForStarted(5000)) return;
    QByteArray said;
    (void)QTest::qWaitFor(
        [&] {
            server_.waitForReadyRead(100);
            said += server_.readAllStandardOutput();
            // The number may arrive in pieces, so output is gathered until a newline ends it; a
            // server that has exited ends the wait early.
            return said.contains('\n') || server_.state() == QProcess::NotRunning;
        },
        30000);
    bool ok = false;
    const int n = said.trimmed().toInt(&ok);
    // The number alone is not enough, as clients connect through the socket: 99 needs
    // /tmp/.X11-unix/X99 before ":99" is handed out.
    if (ok && n >= 0 && server_.state() == QProcess::Running &&
        QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }, 15000)) {
        display_ = QStringLiteral(":%1").arg(n);
        return;
    }
    server_.kill();
    server_.waitForFinished(3000);
}

Xvfb::~Xvfb() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(3000);
        }
    }
}

XdoTool::XdoTool(std::string program, QString display) : program_(std::move(program)), display_(std::move(display)) {}

void XdoTool::Settle(int ms) { QTest::qWait(ms); }

std::string XdoTool::Wait(const std::string& title, int timeout_ms) {
    std::string id;
    (void)QTest::qWaitFor(
        [&] {
            auto r = RunProgram({program_, "search", "--onlyvisible", "--name", title});
            // The search prints one window id per line and the first is taken; a failed search
            // empties the id, so the poll goes on.
            id = r.exit_code == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
            return !id.empty();
        },
        timeout_ms);
    return id;
}

int XdoTool::Count(const std::string& title) {
    auto r = RunProgram({program_, "search", "--onlyvisible", "--name", title});
    int n = 0;
    // Each match is one line, so newlines count windows.
    for (char c : r.out) n += c == '\n';
    return n;
}

bool XdoTool::Gone(const std::string& title, int timeout_ms) {
    return QTest::qWaitFor([&] { return Count(title) == 0; }, timeout_ms);
}

void XdoTool::Focus(const std::string& window) {
    // windowactivate asks a window manager, while windowfocus sets the X input focus directly and
    // works without one.
    RunProgram({program_, "windowactivate", "--sync", window});
    RunProgram({program_, "windowfocus", "--sync", window});
    Settle();
}

void XdoTool::Key(const std::string& keys) {
    RunProgram({program_, "key", "--clearmodifiers", keys});
    Settle();
}

void XdoTool::Type(const std::string& text) {
    RunProgram({program_, "type", "--delay", "40", text});
    Settle();
}

void XdoTool::Move(int x, int y) {
    RunProgram({program_, "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    Settle(100);
}

void XdoTool::Click(int x, int y, int button, int repeat) {
    // The click command carries no position, so the pointer has to be there first.
    Move(x, y);
    RunProgram({program_, "click", "--repeat", std::to_string(repeat), "--delay", "60", std::to_string(button)});
    Settle();
}

void XdoTool::Drag(int x1, int y1, int x2, int y2, int steps) {
    Move(x1, y1);
    RunProgram({program_, "mousedown", "1"});
    Settle(100);
    for (int i = 1; i <= steps; ++i) {
        // Each point is computed from the start, so rounding does not add up and the last step
        // lands exactly on the target: 0 to 100 in 8 steps gives 12, 25, 37 and at last 100.
        RunProgram({program_, "mousemove", "--sync", std::to_string(x1 + (x2 - x1) * i / steps),
                    std::to_string(y1 + (y2 - y1) * i / steps)});
        QTest::qWait(40);
    }
    RunProgram({program_, "mouseup", "1"});
    Settle();
}

bool XdoTool::Geometry(const std::string& window, int* x, int* y, int* w, int* h) {
    auto g = RunProgram({program_, "getwindowgeometry", "--shell", window});
    if (g.exit_code != 0) return false;
    // The added newline lets the first line match too, so a key is found only at the start of a
    // line.
    const std::string text = "\n" + g.out;
    const auto value = [&text](const std::string& key) {
        const size_t at = text.find("\n" + key + "=");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 2);
    };
    *x = value("X");
    *y = value("Y");
    *w = value("WIDTH");
    *h = value("HEIGHT");
    return *w > 0 && *h > 0;
}

QImage XdoTool::Grab(const std::string& save_path) {
    const auto import = FindProgram("import");
    if (!import) return {};
    const std::string path = save_path.empty() ? std::string("/tmp/x_session_grab.png") : save_path;
    RunProgram({*import, "-display", display_.toStdString(), "-window", "root", path});
    QImage image(QString::fromStdString(path));
    if (save_path.empty()) std::remove(path.c_str());
    return image;
}

}  // namespace scrivix::testing
