#include "display/DisplayDlg.h"

#include "display/MainFrameDisplay.h"

#include "app/CommandWindowInterface.h"
#include "app/LumoraPlayer2App.h"
#include "kivbrowser/WebBrowser.h"
#include "kivflash/FlashWeb.h"
#include "kivui/fonts.h"
#include "output/CapturePreview.h"

#include <QCloseEvent>
#include <QStackedLayout>
#include <QWebEngineView>

namespace {

constexpr int ShowOACommand = 32771;

} // namespace

CDisplayDlg::BrowserFactory CDisplayDlg::webBrowserFactory() {
    return [](QWidget *parent) {
        auto browser =
            std::make_unique<kiv::browser::WebBrowser>(parent, kiv::flash::flashProfile());
        kiv::flash::addRuntimeScript(browser->page());
        QWidget *view = browser->view();
        return Browser{std::move(browser), view};
    };
}

CDisplayDlg::CDisplayDlg(CLumoraPlayer2App &app, CMainFrameDisplay &frame,
                         BrowserFactory browserFactory, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_app(app), m_frame(frame),
      m_browserFactory(std::move(browserFactory)), m_stack(new QStackedLayout(this)),
      m_contentsPage(new QWidget(this)), m_previewPage(new QWidget(this)) {
    setObjectName(QString::number(TemplateId));
    // Its size before the main frame places it: the 379 x 328 dialog units of
    // its template in the template's font.
    resize(kiv::ui::DialogUnits(kiv::ui::dialogFont()).size(379, 328));
    m_stack->setContentsMargins(0, 0, 0, 0);
    // Capture view without a picture (no device, or one that failed) is
    // plain black rather than a stale page.
    m_previewPage->setObjectName(QStringLiteral("capture"));
    m_previewPage->setAutoFillBackground(true);
    QPalette black = m_previewPage->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_previewPage->setPalette(black);
    m_stack->addWidget(m_contentsPage);
    m_stack->addWidget(m_previewPage);
}

CDisplayDlg::~CDisplayDlg() {
    // The picture goes with this window: a preview left running here would
    // not show in the next window.
    if (m_displayMode == 1) {
        CCapturePreviewInterface *preview = m_frame.getCaptureDevicePreview(false);
        if (preview && preview->isRunning())
            preview->stop();
    }
}

bool CDisplayDlg::OnInitDialog() {
    const std::string contents = m_app.getContentsPath();
    if (m_browserFactory)
        m_browser = m_browserFactory(this);
    if (m_browser.view) {
        const int index = m_stack->indexOf(m_contentsPage);
        m_stack->removeWidget(m_contentsPage);
        delete m_contentsPage;
        m_contentsPage = m_browser.view;
        m_stack->insertWidget(index, m_contentsPage);
    }
    m_stack->setCurrentWidget(m_contentsPage);
    // Script errors and dialogs of the contents never stop the output.
    if (m_browser.browser)
        m_browser.browser->setSilent(true);
    navigate(contents);
    return true;
}

void CDisplayDlg::navigate(const std::string &url) {
    if (m_browser.browser)
        m_browser.browser->navigate(url);
}

bool CDisplayDlg::reload() {
    navigate(m_app.getContentsPath());
    return true;
}

bool CDisplayDlg::isShowingContents() const {
    return m_stack->currentWidget() == m_contentsPage;
}

void CDisplayDlg::updateDisplayMode() {
    const int mode = m_app.getDisplayMode();
    if (mode == m_displayMode)
        return;
    if (mode == 0) {
        CCapturePreviewInterface *preview = m_frame.getCaptureDevicePreview(false);
        if (preview && preview->isRunning())
            preview->stop();
        m_stack->setCurrentWidget(m_contentsPage);
    } else if (mode == 1) {
        if (CCapturePreviewInterface *preview = m_frame.getCaptureDevicePreview(true)) {
            if (preview->start(m_previewPage) < 0)
                m_app.writeLog(1, "CDisplayDlg::updateDisplayMode the capture picture cannot be "
                                  "shown: " +
                                      preview->getFailureReason());
            preview->resize(width(), height());
        } else {
            m_app.writeLog(1, "CDisplayDlg::updateDisplayMode no capture preview: the capture "
                              "view stays empty");
        }
        m_stack->setCurrentWidget(m_previewPage);
    }
    m_displayMode = mode;
}

void CDisplayDlg::closeEvent(QCloseEvent *event) {
    // A close from the program itself, as when the application ends, goes
    // through: refusing it would keep the application from quitting.
    if (!event->spontaneous()) {
        event->accept();
        return;
    }
    // The window system's close (Alt+F4, the window manager) is left to the
    // main frame, which destroys the window and clears the "ShowOA" state.
    event->ignore();
    if (CCommandWindowInterface *mainWindow = m_app.getMainWindow())
        mainWindow->postCommand(ShowOACommand);
}
