/*
 * Keeps at most one current splash, in s_current, and hides it on a press or a timer tick.
 * ShowSplashScreen makes the window; its create step prepares the picture, lets movieStep try a
 * Flash movie, then places the window and installs the timer and filters. EnableSplashScreen has
 * to come before ShowSplashScreen, and HoldSplashScreen after it, because the hold is stored in
 * the current window. Hiding clears s_current at once but deletes the window later, so a new
 * splash may exist while the old one awaits deletion.
 */
#include "flash/SplashWnd.h"

#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>

Q_LOGGING_CATEGORY(lcSplash, "lumora.splash")

namespace {

bool s_enabled = false;
CSplashWnd *s_current = nullptr;

// The splash picture: 508 by 308 pixels.
QPixmap splashBitmap() {
    QPixmap bitmap(508, 308);
    bitmap.fill(QColor(0x10, 0x18, 0x30));
    QPainter painter(&bitmap);
    painter.setPen(QColor(0xE0, 0xE8, 0xF0));
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(bitmap.rect(), Qt::AlignCenter, "Lumora");
    return bitmap;
}

// Key and mouse-button presses anywhere in the application close the splash.
class PressFilter final : public QObject {
  public:
    // True from an application-wide filter stops the event before its receiver sees it.
    bool eventFilter(QObject *, QEvent *event) override {
        return CSplashWnd::PreTranslateAppMessage(event);
    }
};
// Made with the first splash and shared by later ones; the destructor removes it when no splash is
// current.
PressFilter *s_filter = nullptr;

} // namespace

void CSplashWnd::EnableSplashScreen(bool enable) {
    s_enabled = enable;
}

CSplashWnd *CSplashWnd::current() {
    return s_current;
}

void CSplashWnd::ShowSplashScreen(QWidget *parent, const CLumoraPlayer2App &app) {
    if (!s_enabled || s_current)
        return;
    auto *splash = new CSplashWnd(parent, app);
    s_current = splash;
    // On failure the destructor clears s_current, so a later request can try again.
    if (!splash->create()) {
        delete splash;
        return;
    }
    // Paints at once instead of waiting for the event loop, which the start may not reach soon.
    splash->repaint();
}

bool CSplashWnd::PreTranslateAppMessage(QEvent *event) {
    if (!s_current || !event)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    // Presses on a window's title bar or frame count as well.
    case QEvent::NonClientAreaMouseButtonPress:
        HideSplashScreen();
        return true;
    default:
        return false;
    }
}

void CSplashWnd::HideSplashScreen() {
    if (!s_current)
        return;
    CSplashWnd *splash = s_current;
    QWidget *owner = splash->parentWidget();
    splash->hide();
    // Deleted later because this can run inside the splash's own timerEvent or inside the press
    // filter, which the destructor deletes. Clearing s_current now lets the next press through to
    // its receiver.
    splash->deleteLater();
    s_current = nullptr;
    if (owner && owner->isVisible())
        owner->repaint();
}

// Does nothing without a splash, and a later splash starts out not held.
void CSplashWnd::HoldSplashScreen(bool hold) {
    if (s_current)
        s_current->m_held = hold;
}

CSplashWnd::CSplashWnd(QWidget *parent, const CLumoraPlayer2App &app)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::SplashScreen), m_app(app) {
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_DeleteOnClose);
}

CSplashWnd::~CSplashWnd() {
    if (s_current == this)
        s_current = nullptr;
    // A hidden splash may be deleted after a newer one has become current; the filter then has to
    // stay for the newer one.
    if (!s_current && s_filter) {
        qApp->removeEventFilter(s_filter);
        delete s_filter;
        s_filter = nullptr;
    }
}

bool CSplashWnd::create() {
    m_bitmap = splashBitmap();
    if (m_bitmap.isNull())
        return false;
    setGeometry(0, 0, m_bitmap.width(), m_bitmap.height());
    // Runs before the window is centred, because a movie may change its size.
    movieStep();
    // Centred on the owner, or on the screen while the owner is not shown.
    QWidget *owner = parentWidget();
    const QRect around = owner && owner->isVisible()
                             ? owner->frameGeometry()
                             : (screen() ? screen()->geometry() : QRect(0, 0, width(), height()));
    // An owner frame of 700 by 500 at (100, 100) has its centre at (449, 349) and the 508 by 308
    // picture at (253, 153), so the window goes to (196, 196).
    move(around.center() - rect().center());
    m_timer = startTimer(750);
    // The owner's window may be made again after this one (a web view in it
    // turns it into a GL window): the splash keeps above it.
    if (owner)
        owner->installEventFilter(this);
    if (!s_filter) {
        s_filter = new PressFilter;
        qApp->installEventFilter(s_filter);
    }
    show();
    return true;
}

// An early return leaves m_hasMovie false, and paintEvent then draws the picture.
void CSplashWnd::movieStep() {
    const std::string setting = m_app.getProfileString("SPLASH_MOVIECLIP_PATH");
    if (setting.empty())
        return;
    const QString path =
        QString::fromStdString(m_app.resolvePath(setting, CLumoraPlayer2App::BaseApplication));
    if (!QFileInfo::exists(path))
        return;
    const bool loop = m_app.getProfileBool("SPLASH_MOVIECLIP_LOOP");
    const long background = long(m_app.getProfileColor("SPLASH_MOVIECLIP_BG"));
    QString why;
    if (!m_flash.Create(this, rect(), 1037, &why)) {
        qCWarning(lcSplash) << "the splash shows its picture:" << why;
        return;
    }
    // Set before LoadMovie, so that the folders are known when the movie is requested.
    m_flash.SetMovieFolders(
        {QString::fromStdString(m_app.getBaseFolder(CLumoraPlayer2App::BaseApplication)),
         QString::fromStdString(m_app.getBaseFolder(CLumoraPlayer2App::BaseData))});
    try {
        m_flash.SetWMode("transparent");
        m_flash.SetBackgroundColor(background);
        m_flash.SetMenu(true);
        m_flash.SetLoop(loop);
        m_flash.LoadMovie(0, path);
        m_flash.GotoFrame(0);
        m_flash.Play();
    } catch (const kiv::com::ComError &error) {
        qCWarning(lcSplash) << "the splash movie:" << error.description().c_str();
    }
    int w = m_app.getProfileInt("SPLASH_WINDOW_WIDTH");
    int h = m_app.getProfileInt("SPLASH_WINDOW_HEIGHT");
    // Settings of 0 and -1 turn the 508 by 308 window into 16 by 308.
    w = w == -1 ? width() : std::max(w, 16);
    h = h == -1 ? height() : std::max(h, 16);
    resize(w, h);
    // No layout ties the control to the window, so it is resized separately.
    m_flash.GetWindow()->resize(w, h);
    m_hasMovie = true;
}

bool CSplashWnd::eventFilter(QObject *watched, QEvent *event) {
    // Raised once the owner's window is up again (posted: the new window
    // maps after this event).
    if (watched == parentWidget() &&
        (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    // The filter only watches: the owner still gets its event.
    return false;
}

void CSplashWnd::paintEvent(QPaintEvent *) {
    // The movie's control fills the window, so the picture is not drawn behind it.
    if (m_hasMovie)
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_bitmap);
}

void CSplashWnd::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_timer)
        return;
    // While the start-up is still building the library (held) or the window
    // is not shown yet, the splash stays: it goes at the next tick after.
    const QWidget *owner = parentWidget();
    // The timer repeats: a hold released after 2000 ms has seen ticks at 750 and 1500, and the
    // splash goes at about 2250. Without an owner only the hold counts.
    if (m_held || (owner && !owner->isVisible())) {
        raise();
        return;
    }
    HideSplashScreen();
}
