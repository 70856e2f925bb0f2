// CSplashWnd: the picture shown while the main window comes up (closed after
// one second or by the first mouse press anywhere, which does nothing else)
// and, framed and without the timer, as the About window.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace markora {

class CSplashWnd : public QWidget {
    Q_OBJECT
  public:
    static void EnableSplashScreen(bool enabled, bool about_mode);
    static void ShowSplashScreen(QWidget* parent);
    static void HideSplashScreen();
    static CSplashWnd* current();
    static bool splash_up();
    // True (and the window closed) for a mouse press while it is up.
    static bool PreTranslateAppMessage(QEvent* event);
    static QPixmap Picture();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    CSplashWnd(QWidget* parent, bool about_mode);
    ~CSplashWnd() override;
    QPixmap picture_;
};

class SplashEventFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace markora
