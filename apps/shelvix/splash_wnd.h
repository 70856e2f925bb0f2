// CSplashWnd: the start-up splash (closes after one second) and the About
// window (the same picture, closed by a click or by Enter, Esc or Space).
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace shelvix {

class CSplashWnd : public QWidget {
    Q_OBJECT
  public:
    static void EnableSplash(bool enabled, bool aboutMode);
    // Shows the window over `parent` unless disabled or already shown.
    static void ShowSplash(QWidget* parent);
    static void HideSplash();
    static CSplashWnd* current();
    // True (and the window hidden) for the events that close it.
    static bool FilterEvent(QEvent* event);

    // The 512 x 320 picture of the splash and About window.
    static QPixmap Picture();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CSplashWnd(QWidget* parent, bool aboutMode);
    ~CSplashWnd() override;

    QPixmap picture_;
};

// Application-wide filter that lets the About window close on a click or key.
class SplashEventFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace shelvix
