// A private X server (Xvfb) for end-to-end tests and a user's keyboard and
// mouse on it (xdotool), with screen grabs (ImageMagick's import). Waits are
// generous polls, so the tests pass on a small CI machine.
#pragma once

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>

#include <string>

namespace scrivix::testing {

class Xvfb {
  public:
    // Starts Xvfb (the program's path) on a free display with a screen of
    // the size, 24 bits deep.
    explicit Xvfb(const std::string& program, QSize screen = QSize(1280, 1024));
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // ":n", or empty when no server could be started.
    const QString& display() const { return display_; }

  private:
    QProcess server_;
    QString display_;
};

class XdoTool {
  public:
    XdoTool(std::string program, QString display);
    // The first window whose title matches the pattern, waiting up to
    // timeout_ms; empty when none came.
    std::string Wait(const std::string& title, int timeout_ms = 60000);
    int Count(const std::string& title);
    bool Gone(const std::string& title, int timeout_ms);
    void Focus(const std::string& window);
    void Key(const std::string& keys);
    void Type(const std::string& text);
    void Move(int x, int y);
    void Click(int x, int y, int button = 1, int repeat = 1);
    // Button down at a point, moves in steps to another, button up.
    void Drag(int x1, int y1, int x2, int y2, int steps = 8);
    // The window's position and size on the screen.
    bool Geometry(const std::string& window, int* x, int* y, int* w, int* h);
    // The whole screen as an image (empty when import is missing); also
    // saved to save_path when that is not empty.
    QImage Grab(const std::string& save_path = {});
    static void Settle(int ms = 300);

  private:
    std::string program_;
    QString display_;
};

}  // namespace scrivix::testing
