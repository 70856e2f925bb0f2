/*
 * Creates, paints and closes a single picture window that serves as start-up splash or About box.
 * EnableSplashScreen() only stores two flags; ShowSplashScreen() reads them, so without an earlier
 * enabling call nothing appears. g_window points to the window that is up and is null otherwise,
 * which also keeps a second one from opening. HideSplashScreen() is the common way out for the
 * timer and for mouse presses reaching PreTranslateAppMessage().
 */
#include "splash_wnd.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace markora {
namespace {

bool g_enabled = false;
bool g_about = false;
CSplashWnd* g_window = nullptr;

}  // namespace

void CSplashWnd::EnableSplashScreen(bool enabled, bool about_mode) {
    g_enabled = enabled;
    g_about = about_mode;
}

CSplashWnd* CSplashWnd::current() { return g_window; }
bool CSplashWnd::splash_up() { return g_window != nullptr; }

QPixmap CSplashWnd::Picture() {
    QPixmap picture(400, 250);
    picture.fill(QColor(0, 0, 128));
    QPainter p(&picture);
    p.setPen(QColor(255, 255, 0));
    QFont f(QStringLiteral("Serif"));
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 60, 400, 60), Qt::AlignCenter, QStringLiteral("Scrivix Imaging"));
    f.setPixelSize(16);
    f.setBold(false);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 130, 400, 40), Qt::AlignCenter, QStringLiteral("Markora"));
    return picture;
}

CSplashWnd::CSplashWnd(QWidget* parent, bool about_mode)
    : QWidget(parent, about_mode ? Qt::Dialog : (Qt::SplashScreen | Qt::FramelessWindowHint)),
      picture_(Picture()) {
    setObjectName(about_mode ? QStringLiteral("AboutWindow") : QStringLiteral("SplashWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(picture_.size());
    const QRect around = parent ? parent->geometry()
                                : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768));
    // Centre minus half size: on the 1024 x 768 fallback, (511, 383) - (199, 124) puts the corner
    // at (312, 259).
    move(around.center() - rect().center());
    if (!about_mode) {
        QTimer::singleShot(1000, this, [] { HideSplashScreen(); });
    }
}

CSplashWnd::~CSplashWnd() {
    // Covers a window closed without HideSplashScreen(); the comparison keeps a late deletion from
    // clearing the pointer to a newer window.
    if (g_window == this) g_window = nullptr;
}

void CSplashWnd::ShowSplashScreen(QWidget* parent) {
    if (!g_enabled || g_window) return;
    g_window = new CSplashWnd(parent, g_about);
    g_window->show();
}

void CSplashWnd::HideSplashScreen() {
    if (g_window) {
        CSplashWnd* w = g_window;
        // Cleared before close(), so splash_up() is false at once and a nested call finds nothing
        // to close.
        g_window = nullptr;
        w->close();
    }
}

bool CSplashWnd::PreTranslateAppMessage(QEvent* event) {
    if (!g_window) return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress) {
        HideSplashScreen();
        return true;
    }
    return false;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

bool SplashEventFilter::eventFilter(QObject* watched, QEvent* event) {
    // Non-client presses are not forwarded, so dragging the About window by its title bar does not
    // close it through this filter.
    if (event->type() == QEvent::MouseButtonPress && CSplashWnd::PreTranslateAppMessage(event)) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace markora
