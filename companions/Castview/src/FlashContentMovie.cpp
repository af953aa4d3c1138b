#include "FlashContentMovie.h"

#include "kivbrowser/WebBrowser.h"
#include "kivflash/FlashControl.h"
#include "kivflash/FlashWeb.h"

#include <QFileInfo>
#include <QWebEngineView>

std::unique_ptr<CFlashContentMovie> CFlashContentMovie::create(QWidget *parent,
                                                               const QStringList &socketTargets) {
    QString why;
    kiv::flash::FlashControl *control = kiv::flash::FlashControl::create(parent, &why);
    if (!control) {
        qWarning("%s", qPrintable(why));
        return nullptr;
    }
    control->setSocketTargets(socketTargets);
    return std::unique_ptr<CFlashContentMovie>(new CFlashContentMovie(control));
}

CFlashContentMovie::CFlashContentMovie(kiv::flash::FlashControl *control) : m_control(control) {}

CFlashContentMovie::~CFlashContentMovie() {
    delete m_control.data();
}

QWidget *CFlashContentMovie::widget() const {
    return m_control;
}

bool CFlashContentMovie::load(const std::string &path) {
    if (!m_control)
        return false;
    // The movie was named by the player or on the command line, as a page
    // would be: its own folder is where it may be read from.
    const QString file = QString::fromStdString(path);
    m_control->setMovieFolders({QFileInfo(file).absolutePath()});
    // The control logs why a movie cannot be played.
    QString why;
    return m_control->loadMovie(0, file, &why);
}

namespace {

// The player a program was started for, as the Flash runtime's relay names it.
QStringList playerTargets(const std::string &host, int port) {
    if (host.empty())
        return {};
    return {QString::fromStdString(host) + ':' + QString::number(port & 0xFFFF)};
}

} // namespace

ContentMovieFactory flashContentMovies(const std::string &host, int port) {
    return
        [targets = playerTargets(host, port)](QWidget *parent) -> std::unique_ptr<CContentMovie> {
            return CFlashContentMovie::create(parent, targets);
        };
}

CastviewWebViewFactory flashPageViews(const std::string &host, int port) {
    return [targets = playerTargets(host, port)](QWidget *parent) {
        auto browser =
            std::make_unique<kiv::browser::WebBrowser>(parent, kiv::flash::flashProfile());
        kiv::flash::addRuntimeScript(browser->page(), targets);
        QWidget *view = browser->view();
        return CastviewWebView{std::move(browser), view};
    };
}
