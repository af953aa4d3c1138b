/*
 * Plays a Flash movie in a widget through a runtime inside a web page, and offers the same control
 * to COM callers through an IDispatch object. Both faces end in the FlashControl methods, which
 * send JavaScript to the page's __kivFlash object; scripts issued before the page has loaded wait
 * in m_pending. loadMovie checks and prepares a local file, then gives the page a URL for its
 * bytes. Calls out of the movie go the other way: a prompt in FlashPage, then onFlashCall, then
 * the Qt signal and the COM event, whose listeners may set the reply.
 */
#include "kivflash/FlashControl.h"
#include "SocketRelay.h"
#include "kivflash/FlashWeb.h"
#include "kivflash/MoviePatch.h"

#include "kivcom/object.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineView>

using kiv::com::DispatchMember;
using kiv::com::DispatchTable;

Q_LOGGING_CATEGORY(lcFlash, "kiv.flash")

namespace kiv::flash {
namespace {

// JSON does the quoting for JavaScript. The string goes in as a one-element list, because a JSON
// document has an array or object at its top, and the brackets are cut off again: a"b becomes
// ["a\"b"] and then "a\"b". Text spliced into a script needs this, or a quote inside it would end
// the literal early.
QString jsString(const QString &s) {
    return QString::fromUtf8(
               QJsonDocument::fromVariant(QVariantList{s}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The origin the browser presents for the runtime's player page.
const QString PageOrigin = QStringLiteral("kivflash://host");

// The mask keeps the low 24 bits and the width of 6 pads with zeros, so 255 becomes #0000ff.
QString cssColor(long color) {
    return QString("#%1").arg(qulonglong(color) & 0xFFFFFF, 6, 16, QChar('0'));
}

// SysStringLen supplies the length, so a NUL inside the text does not cut it short. A null pointer
// or a VARIANT of another type gives an empty string; converting is left to textArg.
QString textOf(const VARIANT *v) {
    if (!v || v->vt != VT_BSTR || !v->bstrVal)
        return {};
    return QString::fromUtf16(v->bstrVal, SysStringLen(v->bstrVal));
}

HRESULT fail(const QString &why) {
    return kiv::com::reportErrorUtf8(why.toStdString(), "ShockwaveFlash");
}

} // namespace

// The page: ExternalInterface calls out of the movie arrive as prompts,
// which the web engine answers synchronously, as the movie needs.
class FlashPage final : public QWebEnginePage {
  public:
    FlashPage(FlashControl *control)
        : QWebEnginePage(flashProfile(), control), m_control(control) {}

  protected:
    bool javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &defaultValue,
                          QString *result) override {
        // The request travels in the prompt's default value and the reply in its result. Other
        // prompts show no dialog: returning false makes them look cancelled to the script.
        if (msg != "kivflash:FlashCall" || origin.scheme() != "kivflash")
            return false;
        *result = m_control->onFlashCall(defaultValue);
        return true;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                  const QString &) override {
        if (level == ErrorMessageLevel)
            qCWarning(lcFlash) << "Flash runtime:" << message;
    }

  private:
    FlashControl *m_control;
};

// The control's COM face.
class FlashDispatch final
    : public kiv::com::ComObject<FlashDispatch, IDispatch, IConnectionPointContainer> {
  public:
    explicit FlashDispatch(FlashControl *control)
        : m_control(control), m_points(identity(), {DIID_ShockwaveFlashEvents}) {}
    static const DispatchTable &dispatchTable();
    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }
    // A COM client may keep its reference longer than the widget lives. Once the pointer is
    // cleared, calls through the table get an error from member() instead of reaching a deleted
    // control.
    void detach() { m_control = nullptr; }
    FlashControl *control() const { return m_control; }
    void fireFlashCall(const QString &request) {
        m_points.point(DIID_ShockwaveFlashEvents)
            ->fire(DispFlashCall, {kiv::com::Variant::fromUtf8(request.toStdString())});
    }

  private:
    FlashControl *m_control;
    kiv::com::ConnectionPointList m_points;
};

namespace {

using Handler = std::function<HRESULT(FlashControl *, DISPPARAMS *, VARIANT *)>;

// Wraps a handler with the lookup that all entries share. The table serves every instance, so the
// control is found from self on each call and is not captured.
DispatchMember member(const char16_t *name, DISPID id, WORD kind, Handler handler) {
    return {name, id, kind, [handler](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
                // The cast goes by way of IDispatch because IConnectionPointContainer derives from
                // IUnknown too, which leaves a direct cast from IUnknown ambiguous.
                FlashControl *control =
                    static_cast<FlashDispatch *>(static_cast<IDispatch *>(self))->control();
                if (!control)
                    return fail("the Flash control is gone");
                return handler(control, params, result);
            }};
}

// A missing argument or one that cannot be converted counts as false, so Loop and Menu never
// report a bad argument, unlike the properties that use longArg or textArg.
bool boolArg(DISPPARAMS *p, UINT i) {
    kiv::com::Variant v;
    const VARIANT *arg = kiv::com::dispArgument(p, i);
    return arg && SUCCEEDED(VariantChangeType(&v, arg, 0, VT_BOOL)) && v.boolVal != VARIANT_FALSE;
}

// On failure *out keeps its old value, and the HRESULT tells a missing argument from one of the
// wrong type. textArg follows the same rule.
HRESULT longArg(DISPPARAMS *p, UINT i, long *out) {
    kiv::com::Variant v;
    const VARIANT *arg = kiv::com::dispArgument(p, i);
    if (!arg)
        return DISP_E_BADPARAMCOUNT;
    const HRESULT hr = VariantChangeType(&v, arg, 0, VT_I4);
    if (SUCCEEDED(hr))
        *out = v.lVal;
    return hr;
}

HRESULT textArg(DISPPARAMS *p, UINT i, QString *out) {
    kiv::com::Variant v;
    const VARIANT *arg = kiv::com::dispArgument(p, i);
    if (!arg)
        return DISP_E_BADPARAMCOUNT;
    const HRESULT hr = VariantChangeType(&v, arg, 0, VT_BSTR);
    if (SUCCEEDED(hr))
        *out = textOf(&v);
    return hr;
}

HRESULT outcome(bool ok, const QString &why) {
    return ok ? S_OK : fail(why);
}

} // namespace

const DispatchTable &FlashDispatch::dispatchTable() {
    // Built on the first call and then shared. The handlers only translate arguments and results;
    // the work and the error texts come from FlashControl.
    static const DispatchTable table{
        member(u"Loop", DispLoop, DISPATCH_PROPERTYPUT,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *) {
                   c->setLoop(boolArg(p, 0));
                   return S_OK;
               }),
        member(u"Play", DispPlay, DISPATCH_METHOD,
               [](FlashControl *c, DISPPARAMS *, VARIANT *) {
                   QString why;
                   return outcome(c->play(&why), why);
               }),
        member(u"Stop", DispStop, DISPATCH_METHOD,
               [](FlashControl *c, DISPPARAMS *, VARIANT *) {
                   QString why;
                   return outcome(c->stop(&why), why);
               }),
        member(u"BackgroundColor", DispBackgroundColor, DISPATCH_PROPERTYPUT,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *) {
                   long color = 0;
                   const HRESULT hr = longArg(p, 0, &color);
                   // A bad argument leaves the present colour alone and its HRESULT goes back to
                   // the caller.
                   if (SUCCEEDED(hr))
                       c->setBackgroundColor(color);
                   return hr;
               }),
        member(u"GotoFrame", DispGotoFrame, DISPATCH_METHOD,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *) {
                   long frame = 0;
                   const HRESULT hr = longArg(p, 0, &frame);
                   if (FAILED(hr))
                       return hr;
                   QString why;
                   return outcome(c->gotoFrame(frame, &why), why);
               }),
        member(u"FlashVersion", DispFlashVersion, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
               [](FlashControl *c, DISPPARAMS *, VARIANT *result) {
                   // A caller that does not want the value may pass no result, which is still a
                   // success.
                   if (result) {
                       result->vt = VT_I4;
                       result->lVal = LONG(c->flashVersion());
                   }
                   return S_OK;
               }),
        member(u"WMode", DispWMode, DISPATCH_PROPERTYPUT,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *) {
                   QString mode;
                   const HRESULT hr = textArg(p, 0, &mode);
                   if (SUCCEEDED(hr))
                       c->setWMode(mode);
                   return hr;
               }),
        member(u"Menu", DispMenu, DISPATCH_PROPERTYPUT,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *) {
                   c->setMenu(boolArg(p, 0));
                   return S_OK;
               }),
        member(u"LoadMovie", DispLoadMovie, DISPATCH_METHOD,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *) {
                   long layer = 0;
                   QString url;
                   HRESULT hr = longArg(p, 0, &layer);
                   if (SUCCEEDED(hr))
                       hr = textArg(p, 1, &url);
                   if (FAILED(hr))
                       return hr;
                   QString why;
                   return outcome(c->loadMovie(layer, url, &why), why);
               }),
        member(u"CallFunction", DispCallFunction, DISPATCH_METHOD,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *result) {
                   QString request, answer, why;
                   HRESULT hr = textArg(p, 0, &request);
                   if (FAILED(hr))
                       return hr;
                   if (!c->callFunction(request, &answer, &why))
                       return fail(why);
                   // The new BSTR belongs to the caller, so it is allocated only when there is a
                   // result to put it in.
                   if (result) {
                       result->vt = VT_BSTR;
                       result->bstrVal = kiv::com::allocBstrUtf8(answer.toStdString());
                   }
                   return S_OK;
               }),
        member(u"SetReturnValue", DispSetReturnValue, DISPATCH_METHOD,
               [](FlashControl *c, DISPPARAMS *p, VARIANT *) {
                   QString value;
                   const HRESULT hr = textArg(p, 0, &value);
                   if (SUCCEEDED(hr))
                       c->setReturnValue(value);
                   return hr;
               }),
    };
    return table;
}

// Looks for the runtime before building a widget, so that the caller gets a reason instead of a
// dead page. A null why is accepted here; loadMovie, drive and callFunction write to theirs
// unchecked and need a real one.
FlashControl *FlashControl::create(QWidget *parent, QString *why) {
    if (QString missing = runtimeMissingReason(); !missing.isEmpty()) {
        if (why)
            *why = missing;
        return nullptr;
    }
    return new FlashControl(parent);
}

FlashControl::FlashControl(QWidget *parent) : QWidget(parent) {
    m_dispatch = new FlashDispatch(this);
    m_relay = new SocketRelay(PageOrigin, this);
    if (!m_relay->start())
        qCWarning(lcFlash) << "no loopback port for the socket relay: movies reach no TCP server";
    m_view = new QWebEngineView(this);
    m_page = new FlashPage(this);
    // The web engine's default ground is opaque white and would cover whatever lies behind a
    // transparent stage.
    m_page->setBackgroundColor(Qt::transparent);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok) {
            qCWarning(lcFlash) << "the Flash runtime's page did not load";
            return;
        }
        // Set before the queue is replayed, so that run() sends directly from now on. The exchange
        // empties m_pending, so a second loadFinished would not send the same scripts again.
        m_pageReady = true;
        for (const QString &script : std::exchange(m_pending, {}))
            m_page->runJavaScript(script);
    });
    // The page is not there yet, so this becomes the first script in m_pending, ahead of any
    // movie.
    applyBackground();
    m_page->load(playerPageUrl());
}

FlashControl::~FlashControl() {
    // The store of offered movies outlives the widget and would keep these bytes for the rest of
    // the process.
    if (!m_movieUrl.isEmpty())
        forgetMovie(QUrl(m_movieUrl));
    // Detaching comes first: Release may destroy the object, or leave it to clients that still
    // hold it.
    m_dispatch->detach();
    m_dispatch->Release();
}

IDispatch *FlashControl::dispatch() const {
    return m_dispatch;
}

void FlashControl::setMovieFolders(const QStringList &folders) {
    m_folders = folders;
}

void FlashControl::setSocketTargets(const QStringList &targets) {
    m_relay->setTargets(targets);
}

// Sends without waiting for a result. The queue keeps the order of the calls, so a load followed
// by a gotoFrame reaches the page in that order even when both came too early.
void FlashControl::run(const QString &script) {
    if (m_pageReady)
        m_page->runJavaScript(script);
    else
        m_pending << script;
}

// Turns the page's asynchronous answer into a return value by running a nested event loop. Other
// events are handled meanwhile, so this object's methods can be entered again before the call
// returns. *answered tells an empty answer from none at all.
QVariant FlashControl::runAndWait(const QString &script, int timeoutMs, bool *answered) {
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    // m_pageReady is set by the loadFinished handler, which runs only while events are processed;
    // hence short turns of the loop, with a look at the flag every 10 ms.
    while (!m_pageReady && clock.elapsed() < timeoutMs) {
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    *answered = false;
    if (!m_pageReady)
        return {};
    QVariant value;
    bool done = false;
    QPointer<QEventLoop> wait(&loop);
    m_page->runJavaScript(script, [&, wait](const QVariant &v) {
        value = v;
        done = true;
        if (wait)
            wait->quit();
    });
    const int left = int(qMax<qint64>(1, timeoutMs - clock.elapsed()));
    QTimer::singleShot(left, &loop, &QEventLoop::quit);
    while (!done && clock.elapsed() < timeoutMs)
        loop.exec();
    *answered = done;
    return value;
}

// The settings handed over with each load. With wmode "Opaque" and no host colour the mode sent is
// "opaque"; with a host colour set, or wmode "transparent" in any case of letters, it is
// "transparent".
QString FlashControl::options() const {
    QVariantMap o;
    // A colour of the host's is laid under a transparent stage, so that it
    // can change while the movie plays, as the control's could.
    const bool ownStage = m_background < 0 && m_wmode.compare("transparent", Qt::CaseInsensitive);
    o["wmode"] = ownStage ? m_wmode.toLower() : QString("transparent");
    o["menu"] = m_menu;
    o["contextMenu"] = m_menu ? "on" : "off";
    o["socketProxy"] = m_relay->socketProxies();
    return QString::fromUtf8(QJsonDocument::fromVariant(o).toJson(QJsonDocument::Compact));
}

// Transparent mode wins over a host colour: the colour stays in m_background and shows again once
// the mode changes. compare() gives 0 for equal strings, hence the negation.
void FlashControl::applyBackground() {
    const bool transparent = !m_wmode.compare("transparent", Qt::CaseInsensitive);
    const QString css = transparent || m_background < 0 ? QString() : cssColor(m_background);
    run(QString("__kivFlash.setBackground(%1)").arg(jsString(css)));
}

// Only stored: loadMovie passes it to the patching of the movie, so a change takes effect with the
// next load.
void FlashControl::setLoop(bool loop) {
    m_loop = loop;
}

void FlashControl::setBackgroundColor(long color) {
    // -1 stands for no colour, so every negative value is folded into it. Otherwise the bits above
    // the low 24 are dropped: 0x12345678 is kept as 0x345678.
    m_background = color < 0 ? -1 : (color & 0xFFFFFF);
    applyBackground();
}

void FlashControl::setWMode(const QString &mode) {
    // The background follows at once, but the mode itself reaches the runtime through options(),
    // that is with the next load.
    m_wmode = mode;
    applyBackground();
}

void FlashControl::setMenu(bool show) {
    // Read by options() alone, so a movie already loaded keeps the menu setting it started with.
    m_menu = show;
}

bool FlashControl::loadMovie(long layer, const QString &urlOrPath, QString *why) {
    if (layer != 0) {
        *why = "the Flash runtime loads movies into layer 0 only";
        return false;
    }
    // No movie empties the layer: the control shows its background alone.
    if (urlOrPath.isEmpty()) {
        if (!m_movieUrl.isEmpty())
            forgetMovie(QUrl(m_movieUrl));
        m_movieUrl.clear();
        m_actionScript3 = false;
        run("__kivFlash.unload()");
        return true;
    }
    QString path = urlOrPath;
    // Accepts file URLs and plain paths. A scheme of one letter is taken for a drive letter and
    // left as a path; a longer one, such as http, empties the path and is refused below.
    if (QUrl url(urlOrPath); url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme().size() > 1)
        path.clear();
    if (path.isEmpty()) {
        *why = QString("%1: the Flash control plays local movies only").arg(urlOrPath);
        qCWarning(lcFlash) << *why;
        return false;
    }
    // The canonical form resolves symbolic links and "..", so the folder test looks at where the
    // file really is. It is empty when the file does not exist.
    const QString real = QFileInfo(path).canonicalFilePath();
    bool inside = false;
    for (const QString &folder : m_folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash makes the match end at a folder boundary: with /data/movies allowed,
        // /data/movies2/a.swf does not pass. With no folders set, nothing passes.
        if (!root.isEmpty() && !real.isEmpty() && real.startsWith(root + "/"))
            inside = true;
    }
    if (!inside) {
        *why =
            QString("%1: the movie is missing or outside the folders it may come from").arg(path);
        qCWarning(lcFlash) << *why;
        return false;
    }
    QFile file(real);
    std::string patched, error;
    MovieShape shape;
    std::string bytes =
        file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    // The control showed a JPEG picture given as the movie (the thumbnails
    // are such pictures); the runtime plays movies only.
    if (isJpeg(bytes)) {
        std::string movie;
        if (!pictureMovie(bytes, &movie, &error)) {
            *why = QString("%1: %2").arg(path, QString::fromStdString(error));
            qCWarning(lcFlash) << *why;
            return false;
        }
        bytes = std::move(movie);
    }
    // Also run on a movie just built from a picture, so both kinds take the same path from here
    // on.
    if (!inspectMovie(bytes, &shape, &error)) {
        *why = QString("%1: %2").arg(path, QString::fromStdString(error));
        qCWarning(lcFlash) << *why;
        return false;
    }
    m_actionScript3 = shape.actionScript3;
    // An ActionScript 3 movie goes to the page unchanged, without the callbacks that drive() calls
    // and without the loop setting.
    if (m_actionScript3)
        patched = bytes;
    else if (!patchControlCallbacks(bytes, m_loop, &patched, &error)) {
        *why = QString("%1: %2").arg(path, QString::fromStdString(error));
        qCWarning(lcFlash) << *why;
        return false;
    }
    // The previous movie is withdrawn only after the new one has passed every check; a refused
    // file leaves m_movieUrl on the old one.
    if (!m_movieUrl.isEmpty())
        forgetMovie(QUrl(m_movieUrl));
    m_movieUrl = offerMovie(QByteArray::fromStdString(patched)).toString();
    run(QString("__kivFlash.load(%1, %2)").arg(jsString(m_movieUrl), options()));
    return true;
}

// args is pasted into the script as it stands, between the brackets of an array, so it must
// already be valid JavaScript; empty text gives a call without arguments. True means that the
// script was sent or queued, not that the movie obeyed.
bool FlashControl::drive(const char *callback, const QString &args, QString *why) {
    if (m_movieUrl.isEmpty()) {
        *why = "no movie is loaded";
        return false;
    }
    if (m_actionScript3) {
        *why = "the Flash runtime cannot drive the timeline of an ActionScript 3 movie";
        return false;
    }
    run(QString("__kivFlash.drive(%1, [%2])").arg(jsString(callback), args));
    return true;
}

bool FlashControl::gotoFrame(long frame, QString *why) {
    // Only negative numbers are caught here. A frame past the movie's end goes unnoticed, since
    // drive() does not wait for an answer.
    if (frame < 0) {
        *why = "no such frame";
        return false;
    }
    return drive(GotoFrameCallback, QString::number(frame), why);
}

bool FlashControl::play(QString *why) {
    return drive(PlayCallback, {}, why);
}

bool FlashControl::stop(QString *why) {
    return drive(StopCallback, {}, why);
}

bool FlashControl::callFunction(const QString &request, QString *result, QString *why) {
    if (m_movieUrl.isEmpty()) {
        *why = "no movie is loaded";
        return false;
    }
    bool answered = false;
    // The page answers with a map: "ok", then "value" on success or "error" on failure. Getting no
    // answer within 10 seconds is reported apart from a call the movie refused.
    const QVariantMap answer =
        runAndWait(QString("__kivFlash.callFunction(%1)").arg(jsString(request)), 10000, &answered)
            .toMap();
    if (!answered) {
        *why = "the movie did not answer";
        return false;
    }
    if (!answer.value("ok").toBool()) {
        *why = answer.value("error").toString();
        return false;
    }
    *result = answer.value("value").toString();
    return true;
}

QString FlashControl::onFlashCall(const QString &request) {
    // A listener answers by calling setReturnValue while the signal or the event is being
    // delivered. Clearing first and taking the value out afterwards keeps one call's reply from
    // leaking into the next.
    m_returnValue.clear();
    emit flashCall(request);
    m_dispatch->fireFlashCall(request);
    return std::exchange(m_returnValue, {});
}

bool FlashControl::waitUntilDrawn(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        bool answered = false;
        // "drawn" and a state beginning with "failed" settle the matter. Any other state, or no
        // answer, is asked for again after 20 ms until the time is up.
        const QString state = runAndWait("__kivFlash.state()", timeoutMs, &answered).toString();
        if (state == "drawn")
            return true;
        if (state.startsWith("failed"))
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

QImage FlashControl::grabFrame(int timeoutMs) {
    bool answered = false;
    const QVariantMap map = runAndWait("__kivFlash.grab()", timeoutMs, &answered).toMap();
    const QByteArray rgba = QByteArray::fromBase64(map.value("rgba").toByteArray());
    const int w = map.value("width").toInt(), h = map.value("height").toInt();
    // The pixel data must match the stated size exactly, as QImage reads the buffer without
    // checking: 100x50 needs 20000 bytes. The product is taken in qsizetype so that large sizes do
    // not overflow int.
    if (!answered || w <= 0 || h <= 0 || rgba.size() != qsizetype(w) * h * 4)
        return {};
    // This QImage only borrows the bytes of the local rgba, so the copy is what may leave the
    // function.
    return QImage(reinterpret_cast<const uchar *>(rgba.constData()), w, h, w * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

} // namespace kiv::flash
