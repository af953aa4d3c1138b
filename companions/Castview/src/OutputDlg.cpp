/*
 * Switches one black window between a web view and a capture preview, as the application's view
 * mode asks. The web widget is shown or hidden over the black background, and the preview is
 * started on the window itself. m_viewMode remembers the mode last applied, so applyViewMode acts
 * only on a change.
 */
#include "OutputDlg.h"

#include "CastviewApp.h"

#include "output/CaptureDeviceManager.h"

#include <QPalette>
#include <QResizeEvent>

COutputDlg::COutputDlg(CCastviewApp &app, CCaptureDeviceManager &captures,
                       const CastviewWebViewFactory &webViews, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool), m_app(app),
      m_captures(captures) {
    // Shown on a display of its own: it must not take the focus from the
    // operator's windows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    m_web = makeCastviewWebView(webViews, this, m_app.contentPath());
}

void COutputDlg::applyViewMode() {
    const int mode = m_app.viewMode();
    // Asking for the mode already applied leaves a blackout in place; a real change to web
    // contents ends it, since the widget is shown.
    if (mode == m_viewMode)
        return;
    if (mode == CCastviewApp::WebContents) {
        if (CCapturePreviewInterface *preview = m_captures.getPreview(false);
            preview && preview->isRunning())
            preview->stop();
        if (m_web.widget)
            m_web.widget->show();
    } else {
        if (CCapturePreviewInterface *preview = m_captures.getPreview(true)) {
            preview->start(this);
            preview->resize(width(), height());
        }
        if (m_web.widget)
            m_web.widget->hide();
    }
    m_viewMode = mode;
}

void COutputDlg::reload() {
    // Navigates instead of refreshing, so that a content path changed in the meantime is picked
    // up.
    if (m_web.browser)
        m_web.browser->navigate(m_app.contentPath());
}

void COutputDlg::toggleBlackout() {
    // isHidden tells whether the widget itself was hidden, whereas isVisible would also be false
    // while the whole window is not shown.
    if (m_web.widget)
        m_web.widget->setHidden(!m_web.widget->isHidden());
}

bool COutputDlg::isBlackedOut() const {
    return m_web.widget && m_web.widget->isHidden();
}

void COutputDlg::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_web.widget)
        m_web.widget->setGeometry(rect());
}
