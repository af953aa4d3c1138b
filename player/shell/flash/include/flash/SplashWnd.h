// The borderless window that shows the splash picture, or the profile's
// splash movie, over the main frame while the player starts. It hides on its
// first timer tick (750 ms) once it is not held, or at the first key or
// mouse-button press in the application, which it takes.
#pragma once

#include "flash/ShockwaveFlash.h"

#include <QPixmap>
#include <QWidget>

class CLumoraPlayer2App;
class QEvent;

class CSplashWnd : public QWidget {
  public:
    static void EnableSplashScreen(bool enable);
    // Nothing when not enabled or when a splash exists; the movie settings
    // are read from `app`.
    static void ShowSplashScreen(QWidget *parent, const CLumoraPlayer2App &app);
    // True (the event is consumed) when a splash shows and the event is a
    // key or mouse-button press; the splash is then hidden.
    static bool PreTranslateAppMessage(QEvent *event);
    static void HideSplashScreen();
    // While held, the splash that shows stays past its timer ticks: the
    // start holds it until the services run.
    static void HoldSplashScreen(bool hold);
    // The one splash that exists, or null.
    static CSplashWnd *current();

    ~CSplashWnd() override;
    bool hasMovie() const { return m_hasMovie; }
    CShockwaveFlash &flash() { return m_flash; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

  private:
    CSplashWnd(QWidget *parent, const CLumoraPlayer2App &app);
    bool create();
    void movieStep();

    const CLumoraPlayer2App &m_app;
    QPixmap m_bitmap;
    CShockwaveFlash m_flash;
    bool m_hasMovie = false;
    bool m_held = false;
    int m_timer = 0;
};
