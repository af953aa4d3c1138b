/*
 * Drives a web view through a page that can refuse script dialogs. Navigation remembers the
 * requested URL until a load finishes, and a refresh looks at it to choose between asking for that
 * URL again and reloading the page shown. A move in the history forgets it. The silent state lives
 * in the page, which reads it at each dialog.
 */
#include "kivbrowser/WebBrowser.h"

#include <QPointer>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kiv::browser {

SilentPage::SilentPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent) {
    // Set on this page's own settings, so other pages of the same profile keep theirs.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

void SilentPage::javaScriptAlert(const QUrl &origin, const QString &text) {
    if (!m_silent)
        QWebEnginePage::javaScriptAlert(origin, text);
}

bool SilentPage::javaScriptConfirm(const QUrl &origin, const QString &text) {
    return m_silent ? false : QWebEnginePage::javaScriptConfirm(origin, text);
}

bool SilentPage::javaScriptPrompt(const QUrl &origin, const QString &text,
                                  const QString &defaultValue, QString *result) {
    // False with the result left untouched is a cancelled prompt, which the script sees as null.
    return m_silent ? false : QWebEnginePage::javaScriptPrompt(origin, text, defaultValue, result);
}

QStringList SilentPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                    const QStringList &acceptedMimeTypes) {
    return m_silent ? QStringList()
                    : QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}

// The view must be made before the page, because it becomes the page's QObject parent and so
// deletes it; the order of the members in the class ensures this.
WebBrowser::WebBrowser(QWidget *parent, QWebEngineProfile *profile)
    : m_view(new QWebEngineView(parent)),
      m_page(new SilentPage(profile ? profile : QWebEngineProfile::defaultProfile(), m_view)) {
    m_view->setPage(m_page);
    // The signal also comes for a load that failed, so a refresh after a failure goes through the
    // view's reload.
    QObject::connect(m_page, &QWebEnginePage::loadFinished, m_view, [this] { m_pending.clear(); });
}

WebBrowser::~WebBrowser() {
    // The view belongs to its parent widget when it has one; a view of our
    // own goes with us.
    if (!m_view->parentWidget())
        delete m_view;
}

void WebBrowser::navigate(const std::string &path) {
    m_pending = QUrl(QString::fromStdString(urlFromPath(path)));
    m_view->load(m_pending);
}

void WebBrowser::refresh() {
    if (m_pending.isEmpty())
        m_view->reload();
    else
        m_view->load(m_pending);
}

void WebBrowser::back() {
    // Otherwise a refresh during the move would load the page asked for before it.
    m_pending.clear();
    m_view->back();
}

void WebBrowser::forward() {
    m_pending.clear();
    m_view->forward();
}

std::string WebBrowser::currentUrl() const {
    return m_view->url().toString(QUrl::FullyEncoded).toStdString();
}

void WebBrowser::setSilent(bool silent) {
    m_page->setSilent(silent);
}

bool WebBrowser::isSilent() const {
    return m_page->isSilent();
}

} // namespace kiv::browser
