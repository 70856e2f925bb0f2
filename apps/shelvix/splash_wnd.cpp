/*
 * Draws and manages a single window that serves as start-up splash or About box. EnableSplash only
 * records the mode, so it must run before ShowSplash, which creates the window if none is up. The
 * window goes away through HideSplash, called by the timer in splash mode or by FilterEvent on a
 * closing click or key. That last path works only while a SplashEventFilter is installed on the
 * objects that receive the events.
 */
#include "splash_wnd.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace shelvix {
namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 320;
constexpr int kSplashMs = 1000;

bool g_enabled = false;
bool g_aboutMode = false;
// A QPointer resets itself when the window is destroyed elsewhere, for instance together with its
// parent, so the checks below never see a dangling pointer.
QPointer<CSplashWnd> g_current;

}  // namespace

QPixmap CSplashWnd::Picture() {
    QPixmap pixmap(kWidth, kHeight);
    QPainter p(&pixmap);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
    sky.setColorAt(1, QColor(0x4a, 0x7a, 0xb8));
    // A new pixmap has undefined contents, so the gradient must cover all of it before the text is
    // drawn.
    p.fillRect(pixmap.rect(), sky);
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 90, kWidth, 60), Qt::AlignCenter, QStringLiteral("Scrivix Manager"));
    QFont sub = title;
    sub.setPixelSize(18);
    sub.setBold(false);
    p.setFont(sub);
    p.drawText(QRect(0, 150, kWidth, 30), Qt::AlignCenter, QStringLiteral("Shelvix"));
    p.drawText(QRect(0, 270, kWidth, 30), Qt::AlignCenter, QStringLiteral("Veltrane"));
    return pixmap;
}

CSplashWnd::CSplashWnd(QWidget* parent, bool aboutMode)
    : QWidget(parent, aboutMode ? Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint
                                : Qt::SplashScreen | Qt::FramelessWindowHint),
      picture_(Picture()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("splash"));
    setFixedSize(picture_.size());
    QRect area = parent ? parent->geometry() : QRect();
    if (!area.isValid() && screen() != nullptr) {
        area = screen()->geometry();
    }
    // On a 1920 x 1080 screen at the origin the centres are (959, 539) and (255, 159), which puts
    // the window at (704, 380).
    move(area.center() - rect().center());
    if (!aboutMode) {
        // Passing this as context cancels the timer if the window is destroyed first.
        QTimer::singleShot(kSplashMs, this, [] { HideSplash(); });
    }
}

CSplashWnd::~CSplashWnd() = default;

void CSplashWnd::EnableSplash(bool enabled, bool aboutMode) {
    g_enabled = enabled;
    g_aboutMode = aboutMode;
}

void CSplashWnd::ShowSplash(QWidget* parent) {
    if (!g_enabled || g_current) {
        return;
    }
    g_current = new CSplashWnd(parent, g_aboutMode);
    g_current->show();
    // Paints at once, so the picture appears even if start-up work keeps the event loop from
    // running.
    g_current->repaint();
}

void CSplashWnd::HideSplash() {
    if (g_current) {
        g_current->close();
        // Closing only schedules the deletion, so the pointer is cleared by hand to let ShowSplash
        // open a new window straight away.
        g_current = nullptr;
    }
}

CSplashWnd* CSplashWnd::current() {
    return g_current;
}

bool CSplashWnd::FilterEvent(QEvent* event) {
    if (!g_current) {
        return false;
    }
    bool closes = false;
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            closes = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
                     key == Qt::Key_Space;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
            closes = true;
            break;
        default:
            break;
    }
    if (closes) {
        HideSplash();
    }
    // True makes the event filter swallow the event, so the click or key that closes the window
    // does not also act on the widget that would have received it.
    return closes;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

bool SplashEventFilter::eventFilter(QObject*, QEvent* event) {
    return CSplashWnd::FilterEvent(event);
}

}  // namespace shelvix
