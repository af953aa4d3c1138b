// The Flash Player control of this platform: a widget showing one movie
// through the WebAssembly Flash runtime, driven through IDispatch by the
// dispatch ids the Flash Player control had, and raising its FlashCall event
// to the sinks connected through IConnectionPointContainer.
#pragma once

#include "kivcom/com.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QWebEngineView;

namespace kiv::flash {

// The Flash Player control's class id and event interface.
inline constexpr CLSID CLSID_ShockwaveFlash =
    kiv::com::guid("{D27CDB6E-AE6D-11CF-96B8-444553540000}");
inline constexpr IID DIID_ShockwaveFlashEvents =
    kiv::com::guid("{D27CDB6D-AE6D-11CF-96B8-444553540000}");

enum FlashDispId : DISPID {
    DispLoop = 106,
    DispPlay = 112,
    DispStop = 113,
    DispBackgroundColor = 123,
    DispGotoFrame = 127,
    DispFlashVersion = 132,
    DispWMode = 133,
    DispMenu = 135,
    DispLoadMovie = 142,
    DispFlashCall = 197, // event: one text, the ExternalInterface invoke XML
    DispCallFunction = 198,
    DispSetReturnValue = 199,
};

// The Flash Player version the runtime emulates (FlashVersion answers it in
// the high 16 bits).
inline constexpr int EmulatedMajorVersion = 32;

class FlashPage;
class FlashDispatch;
class SocketRelay;

class FlashControl : public QWidget {
    Q_OBJECT
  public:
    // Null, with the reason in *why, when the runtime's files are missing.
    static FlashControl *create(QWidget *parent, QString *why);
    ~FlashControl() override;

    // The control's dispatch interface; it also answers
    // IConnectionPointContainer. Owned by the control (AddRef to keep it).
    IDispatch *dispatch() const;

    // Local movies are read only from inside these folders.
    void setMovieFolders(const QStringList &folders);
    // TCP servers ("host:port") a movie's XMLSocket may reach, through the
    // control's relay on loopback; takes effect at the next LoadMovie.
    void setSocketTargets(const QStringList &targets);

    // What the control's members do, for the dispatch table and for callers
    // in this process. False with a reason when the call cannot be done.
    void setLoop(bool loop);
    void setBackgroundColor(long color); // 0x00RRGGBB; -1 is the movie's own
    void setWMode(const QString &mode);
    void setMenu(bool show);
    // An empty name unloads the movie of layer 0.
    bool loadMovie(long layer, const QString &urlOrPath, QString *why);
    bool gotoFrame(long frame, QString *why);
    bool play(QString *why);
    bool stop(QString *why);
    long flashVersion() const { return long(EmulatedMajorVersion) << 16; }
    bool callFunction(const QString &request, QString *result, QString *why);
    void setReturnValue(const QString &value) { m_returnValue = value; }

    // Waits (running the event loop) until the loaded movie has been drawn;
    // then the picture as shown, the background under the movie.
    bool waitUntilDrawn(int timeoutMs);
    QImage grabFrame(int timeoutMs = 5000);

  signals:
    // A movie called out through ExternalInterface; sinks answer with
    // SetReturnValue while it is delivered.
    void flashCall(const QString &request);

  private:
    explicit FlashControl(QWidget *parent);
    friend class FlashPage;
    QString onFlashCall(const QString &request);
    void run(const QString &script);
    QVariant runAndWait(const QString &script, int timeoutMs, bool *answered);
    QString options() const;
    void applyBackground();
    bool drive(const char *callback, const QString &args, QString *why);

    QWebEngineView *m_view = nullptr;
    FlashPage *m_page = nullptr;
    FlashDispatch *m_dispatch = nullptr;
    QStringList m_folders;
    QStringList m_pending; // scripts waiting for the page
    bool m_pageReady = false;
    bool m_loop = true;
    bool m_menu = true;
    long m_background = -1;
    QString m_wmode = "window";
    QString m_movieUrl;
    bool m_actionScript3 = false;
    QString m_returnValue;
    SocketRelay *m_relay = nullptr;
};

} // namespace kiv::flash
