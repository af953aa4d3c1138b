/*
 * Shows the operator's page either in an ordinary captioned window or in a frameless one with a
 * strip above it for the control bar movie. Both windows refuse close events, and the page, strip
 * and movie are laid out by hand on resize. A call from the movie reaches onFlashCall, which tests
 * it with isControlBarCloseCall and, on a match, emits closeRequested; the strip itself closes
 * nothing.
 */
#include "ControlWindows.h"

#include "kivui/icons.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QXmlStreamReader>

#include <utility>

namespace {

const char *const kCaption = "制御ウィンドウ - Lumora";

} // namespace

// Reads on to the end of the request instead of stopping at the root, so a root named onClose
// whose end tag is missing still fails through hasError.
bool isControlBarCloseCall(const QString &request) {
    QXmlStreamReader reader(request);
    QString name;
    bool root = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return false;
        // The exchange lets through the first start element alone, so a name attribute on a nested
        // element cannot stand in for the root's.
        if (token == QXmlStreamReader::StartElement && !std::exchange(root, true))
            name = reader.attributes().value(QStringLiteral("name")).toString();
    }
    return !reader.hasError() && name == u"onClose";
}

CControlBarDlg::CControlBarDlg(const CastviewMovieFactory &movies, const std::string &moviePath,
                               QWidget *parent)
    : QWidget(parent) {
    // Without a factory, or when it returns null, m_movie stays null and the strip is just empty.
    if (movies)
        m_movie = movies(this, moviePath, [this](const QString &request) { onFlashCall(request); });
}

void CControlBarDlg::onFlashCall(const QString &request) {
    if (isControlBarCloseCall(request))
        emit closeRequested();
}

void CControlBarDlg::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_movie)
        m_movie->setGeometry(rect());
}

CControlFrameWnd::CControlFrameWnd(const CastviewWebViewFactory &webViews,
                                   const std::string &pagePath)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(kiv::ui::programIcon(kiv::ui::ProgramIcon::Castview));
    m_web = makeCastviewWebView(webViews, this, pagePath);
}

void CControlFrameWnd::closeEvent(QCloseEvent *event) {
    // An ignored event also makes close() fail when code calls it; hiding or destroying the window
    // still works.
    event->ignore();
}

void CControlFrameWnd::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_web.widget)
        m_web.widget->setGeometry(rect());
}

CControlWnd::CControlWnd(const CastviewWebViewFactory &webViews, const std::string &pagePath,
                         const CastviewMovieFactory &movies, const std::string &moviePath)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(kiv::ui::programIcon(kiv::ui::ProgramIcon::Castview));
    m_web = makeCastviewWebView(webViews, this, pagePath);
    m_bar = new CControlBarDlg(movies, moviePath, this);
}

void CControlWnd::closeEvent(QCloseEvent *event) {
    event->ignore();
}

void CControlWnd::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The page gets what the bar leaves: in a window 1080 high it starts at 48 and is 1032 high.
    if (m_web.widget)
        m_web.widget->setGeometry(0, BarHeight, width(), height() - BarHeight);
    m_bar->setGeometry(0, 0, width(), BarHeight);
}
