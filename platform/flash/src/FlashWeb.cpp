/*
 * Serves the Flash player's page, scripts, runtime files and movies to the web engine under the
 * kivflash scheme, without a web server. The host part of a URL picks the source: the runtime
 * folder, the built-in page and resources, or an in-memory store of movies filled by offerMovie.
 * prepareWebEngine has to run before the application object is created, while flashProfile and the
 * handler need that object as their parent. addRuntimeScript serves other pages, injecting the
 * runtime and socket settings into them.
 */
#include "kivflash/FlashWeb.h"
#include "SocketRelay.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <unistd.h>

namespace kiv::flash {
namespace {

const QByteArray Scheme = "kivflash";
// The runtime's entry script: what tells us its files are there.
const char *const EntryScript = "ruffle.js";

// The page of one player. The bridge script holds everything else.
const char *const PlayerPage = R"(<!doctype html>
<html><head><meta charset="utf-8">
<style>html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;background:transparent}
ruffle-player{display:block;width:100%;height:100%}</style>
<script src="kivflash://host/fetch-shim.js"></script>
<script src="kivflash://host/bridge.js"></script>
<script src="kivflash://runtime/ruffle.js"></script>
</head><body></body></html>
)";

// Keyed by the file name in the movie's URL. The bytes stay in memory until forgetMovie is called
// with that URL, so each offerMovie needs its counterpart.
QHash<QString, QByteArray> &movies() {
    static QHash<QString, QByteArray> store;
    return store;
}

// Browsers compile WebAssembly while it streams in only if it arrives as application/wasm, so that
// entry matters for more than form.
QByteArray contentType(const QString &name) {
    if (name.endsWith(".js"))
        return "text/javascript";
    if (name.endsWith(".wasm"))
        return "application/wasm";
    if (name.endsWith(".html"))
        return "text/html";
    if (name.endsWith(".swf"))
        return "application/x-shockwave-flash";
    return "application/octet-stream";
}

QByteArray readResource(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override {
        const QUrl url = job->requestUrl();
        const QString host = url.host();
        // Drops the leading slash: /ruffle.js becomes ruffle.js.
        const QString name = url.path().mid(1);
        // One plain file name: nothing can reach past the folder.
        static const QRegularExpression plainName("^[A-Za-z0-9_][A-Za-z0-9._-]*$");
        if (!plainName.match(name).hasMatch()) {
            job->fail(QWebEngineUrlRequestJob::UrlInvalid);
            return;
        }
        QByteArray body;
        bool found = false;
        if (host == "runtime") {
            const QString path = QDir(runtimeFolder()).filePath(name);
            if (QFileInfo(path).isFile()) {
                body = readResource(path);
                found = true;
            }
        } else if (host == "host") {
            if (name == "player.html") {
                body = PlayerPage;
                found = true;
            } else if (name == "bridge.js" || name == "fetch-shim.js") {
                body = readResource(":/kivflash/" + name);
                // readResource gives empty bytes for a resource it cannot open, so empty counts as
                // not found here. A runtime file, by contrast, is served even when empty.
                found = !body.isEmpty();
            }
        } else if (host == "movie") {
            auto it = movies().constFind(name);
            if (it != movies().constEnd()) {
                body = *it;
                found = true;
            }
        }
        if (!found) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The reply is read after this function returns, so the buffer lives on the heap with the
        // job as its owner and goes when the job does.
        auto *buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(contentType(name), buffer);
    }
};

SchemeHandler *schemeHandler() {
    static SchemeHandler *handler = new SchemeHandler(QCoreApplication::instance());
    return handler;
}

} // namespace

// The environment variable wins over the folder next to the program's own: a program in
// /opt/kiv/bin looks in /opt/kiv/bin/../flash-runtime. Without the variable the application object
// must exist, as its path is asked for.
QString runtimeFolder() {
    const QByteArray env = qgetenv("KIV_FLASH_RUNTIME");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../flash-runtime");
}

QString runtimeMissingReason() {
    const QString folder = QDir::cleanPath(runtimeFolder());
    // The entry script stands for the whole runtime; no other file is looked for.
    if (QFileInfo(QDir(folder).filePath(EntryScript)).isFile())
        return {};
    return QStringLiteral("The Flash runtime is missing: %1 holds no %2. Run scripts/deps to "
                          "install it and build again.")
        .arg(folder, EntryScript);
}

void registerUrlScheme() {
    static bool done = false;
    if (done)
        return;
    // Qt expects a scheme to be registered once, before the application object exists. The flag
    // lets several start-up paths call this.
    done = true;
    QWebEngineUrlScheme scheme(Scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void prepareWebEngine() {
    registerUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start as root while its sandbox is on. A value already in the
    // environment is left as it is.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void installSchemeHandler(QWebEngineProfile *profile) {
    // A profile takes one handler for a scheme, and both flashProfile and addRuntimeScript may
    // come by with the same profile.
    if (!profile->urlSchemeHandler(Scheme))
        profile->installUrlSchemeHandler(Scheme, schemeHandler());
}

QWebEngineProfile *flashProfile() {
    static QWebEngineProfile *profile = [] {
        // Having no storage name, the profile keeps its data off the disk. The application owns
        // it, so it outlasts the pages that use it.
        auto *p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        installSchemeHandler(p);
        return p;
    }();
    return profile;
}

QUrl offerMovie(const QByteArray &bytes) {
    // A fresh name for each offer means that a cached reply for an earlier movie can never be
    // taken for this one, even when the same file is loaded again.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + ".swf";
    movies().insert(name, bytes);
    return QUrl("kivflash://movie/" + name);
}

void forgetMovie(const QUrl &url) {
    // Has to cut the path just as requestStarted does, or the key would not match the one
    // offerMovie stored.
    movies().remove(url.path().mid(1));
}

QUrl playerPageUrl() {
    return QUrl("kivflash://host/player.html");
}

void addRuntimeScript(QWebEnginePage *page, const QStringList &socketTargets) {
    installSchemeHandler(page->profile());
    // Stays empty when no targets are given or the relay cannot start; the page still gets its
    // runtime then.
    QVariantList proxies;
    if (!socketTargets.isEmpty()) {
        // The page's own relay: file pages present the origin "null".
        auto *relay = new SocketRelay(QStringLiteral("null"), page);
        if (!relay->start()) {
            qWarning("kivflash: no loopback port for the socket relay: the page's movies reach "
                     "no TCP server");
        } else {
            if (relay->setTargets(socketTargets).size() != socketTargets.size())
                qWarning("kivflash: not every socket target names a host and port: %s",
                         qPrintable(socketTargets.join(' ')));
            proxies = relay->socketProxies();
        }
    }
    const QVariantMap settings{
        {"localRuntime", QUrl::fromLocalFile(QDir(runtimeFolder()).absolutePath() + '/')
                             .toString(QUrl::FullyEncoded)},
        {"socketProxy", proxies}};
    QWebEngineScript script;
    script.setName("kivflash-runtime");
    // Runs before the page's own scripts and in their world, so that they find the runtime already
    // in place; frames inside the page get it too.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    // The parentheses call what page-runtime.js ends with, passing the settings as an object
    // literal. That file must therefore end in a function expression, with no semicolon after it.
    script.setSourceCode(QString::fromUtf8(
        readResource(":/kivflash/fetch-shim.js") + readResource(":/kivflash/page-runtime.js") +
        '(' + QJsonDocument::fromVariant(settings).toJson(QJsonDocument::Compact) + ");"));
    page->scripts().insert(script);
}

} // namespace kiv::flash
