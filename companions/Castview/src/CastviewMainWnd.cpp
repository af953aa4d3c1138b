/*
 * Runs the program's commands and owns what they open and close. The tray, its menu, the
 * connection and other processes' requests all go through postCommand, which queues onCommand on
 * this object. create needs the capture manager before it posts the opening commands, since the
 * output window is built on it. A null m_output or m_control means that the window is closed, so
 * each toggle either deletes or builds. close runs once and turns commands still in the queue into
 * no-ops.
 */
#include "CastviewMainWnd.h"

#include "CastviewApp.h"
#include "CastviewCommands.h"
#include "OutputDlg.h"
#include "ViewClient.h"

#include "output/CaptureDeviceManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include <utility>

using namespace castview;

namespace {

// Descends into popups with the same callback, so an item at any depth reports its id in the same
// way.
void fillMenu(QMenu &menu, const std::vector<CastviewMenuItem> &items,
              const std::function<void(int)> &run) {
    for (const CastviewMenuItem &entry : items) {
        if (entry.separator) {
            menu.addSeparator();
        } else if (entry.popup) {
            fillMenu(*menu.addMenu(QString::fromStdString(entry.text)), entry.items, run);
        } else {
            QAction *action = menu.addAction(QString::fromStdString(entry.text));
            action->setEnabled(entry.enabled);
            // The menu is built anew each time it opens, so an item needs to be checkable only
            // while it is checked.
            action->setCheckable(entry.checked);
            action->setChecked(entry.checked);
            // The id is copied because the item list is gone by the time the user picks something.
            const int id = entry.id;
            QObject::connect(action, &QAction::triggered, &menu, [run, id] { run(id); });
        }
    }
}

} // namespace

// m_client is made here and kept for the object's whole life, which is why the other methods use
// it without a null check.
CCastviewMainWnd::CCastviewMainWnd(CCastviewApp &app, CastviewWebViewFactory webViews,
                                   CastviewMovieFactory movies)
    : m_app(app), m_webViews(std::move(webViews)), m_movies(std::move(movies)),
      m_client(std::make_unique<CViewClient>(app, [this](int id) { postCommand(id); })) {}

// Covers an object destroyed without an exit command; after an earlier close this does nothing.
CCastviewMainWnd::~CCastviewMainWnd() {
    close();
}

bool CCastviewMainWnd::create() {
    m_captures = std::make_unique<CCaptureDeviceManager>(nullptr);
    // A manager that fails is dropped, so the menu rules see no device list.
    if (!m_captures->initialize()) {
        m_captures.reset();
        return false;
    }
    // A device beyond the list, or none, leaves device 0.
    const int index = m_app.captureIndex();
    if (index > 0 && index < m_captures->getDeviceList()->getCount())
        m_captures->selectDevice(index);

    // Without a notification area (offscreen, or no tray) the program runs
    // on; the other ways in still reach it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setIcon(qApp->style()->standardIcon(
            m_app.displayMode() == CCastviewCommandLineInfo::FullScreen ? QStyle::SP_ComputerIcon
                                                                        : QStyle::SP_DesktopIcon));
        m_tray->setToolTip(QStringLiteral("Lumora - Castview"));
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        postCommand(ID_BLACKOUT);
                    else if (reason == QSystemTrayIcon::Context)
                        showTrayMenu();
                });
        m_tray->show();
    }

    // Window mode opens both windows, FullScreen only the control window and Display only the
    // output window. The commands are queued in this order, so the connection is started after the
    // windows are up.
    if (m_app.displayMode() != CCastviewCommandLineInfo::FullScreen)
        postCommand(ID_DISPLAY_TOGGLE);
    if (m_app.displayMode() != CCastviewCommandLineInfo::Display)
        postCommand(ID_CONTROL_TOGGLE);
    if (m_app.reconnect())
        postCommand(ID_REMOTE_CONNECT);
    return true;
}

void CCastviewMainWnd::postCommand(int id) {
    // Queued even when called from the same thread, so the caller finishes first. With this object
    // as the context, Qt discards calls still waiting when it is destroyed.
    QMetaObject::invokeMethod(
        this, [this, id] { onCommand(id); }, Qt::QueuedConnection);
}

void CCastviewMainWnd::onCommand(int id) {
    // Commands may be queued behind an exit. Running them would reopen windows or use m_captures,
    // which close has released.
    if (m_closed)
        return;
    switch (id) {
    case ID_APP_EXIT:
        close();
        break;
    case ID_DISPLAY_TOGGLE:
        toggleOutput();
        break;
    case ID_CONTROL_TOGGLE:
        toggleControl();
        break;
    case ID_VIEW_CAPTURE:
    case ID_VIEW_WEB:
        // The mode is stored even when no output window is open; toggleOutput applies it to the
        // next one.
        m_app.setViewMode(id == ID_VIEW_CAPTURE ? CCastviewApp::CaptureView
                                                : CCastviewApp::WebContents);
        if (m_output)
            m_output->applyViewMode();
        break;
    case ID_REMOTE_CONNECT:
        m_client->onRemoteConnect();
        break;
    case ID_CONTENTS_UPDATE:
        m_app.setViewMode(CCastviewApp::WebContents);
        if (m_output)
            m_output->reload();
        break;
    case ID_BLACKOUT:
        if (m_output)
            m_output->toggleBlackout();
        break;
    default:
        // The device number is the offset in the id range: 32880 chooses device 2, counted from 0.
        if (id >= ID_DEVICE_FIRST && id <= ID_DEVICE_LAST)
            chooseDevice(id - ID_DEVICE_FIRST);
        break;
    }
}

void CCastviewMainWnd::toggleOutput() {
    // A running preview is stopped while the window still exists. Deleting the window then clears
    // the QPointer, so the next toggle opens a new one.
    if (m_output) {
        if (CCapturePreviewInterface *preview = m_captures->getPreview(false);
            preview && preview->isRunning())
            preview->stop();
        delete m_output;
        return;
    }
    const MonitorRect rect =
        m_app.monitorList() ? m_app.monitorList()->getOutputRect() : MonitorRect{};
    m_output = new COutputDlg(m_app, *m_captures, m_webViews);
    m_output->setGeometry(rect.left, rect.top, rect.width(), rect.height());
    m_output->show();
    m_output->applyViewMode();
}

void CCastviewMainWnd::toggleControl() {
    if (m_control) {
        delete m_control;
        return;
    }
    // Only full screen mode covers the primary monitor and has a control bar that can end the
    // program. m_control is a plain QWidget pointer so that it can hold either kind of window.
    if (m_app.displayMode() == CCastviewCommandLineInfo::FullScreen) {
        auto *control = new CControlWnd(m_webViews, m_app.controlPagePath(), m_movies,
                                        m_app.controlBarMoviePath());
        // Posted rather than called directly: close deletes this control window, which must not
        // happen while its bar is still emitting the signal.
        connect(control->controlBar(), &CControlBarDlg::closeRequested, this,
                [this] { postCommand(ID_APP_EXIT); });
        const MonitorRect rect =
            m_app.monitorList() ? m_app.monitorList()->getPrimaryRect() : MonitorRect{};
        control->setGeometry(rect.left, rect.top, rect.width(), rect.height());
        control->show();
        control->activateWindow();
        m_control = control;
    } else {
        auto *control = new CControlFrameWnd(m_webViews, m_app.controlPagePath());
        control->show();
        m_control = control;
    }
}

void CCastviewMainWnd::chooseDevice(int n) {
    CCaptureDeviceListInterface *devices = m_captures->getDeviceList();
    // Choosing the current device again returns here, so a running preview is not interrupted.
    if (n == m_captures->getSelectedDevice() || !devices || n >= devices->getCount())
        return;
    CCapturePreviewInterface *preview = m_captures->getPreview(false);
    const bool ran = preview && preview->isRunning();
    // The view commands are called directly, because posted ones would run only after the device
    // had changed. Going from device 0 to 2 while running means web view, select 2, new preview,
    // capture view.
    if (ran)
        onCommand(ID_VIEW_WEB);
    m_captures->selectDevice(n);
    // The pointer is only tested here, as a sign that a preview existed before the change; one
    // that was not running is made again too, but not shown.
    if (preview)
        m_captures->createPreview();
    if (ran)
        onCommand(ID_VIEW_CAPTURE);
}

CastviewCommandContext CCastviewMainWnd::commandContext() const {
    CastviewCommandContext context;
    context.monitorsUsable = m_app.monitorList() && m_app.monitorList()->isUsable();
    context.hasControlPage = !m_app.controlPagePath().empty();
    // m_captures is null before create, after a failed create and after close, and the context
    // must still be readable then.
    context.devices = m_captures ? m_captures->getDeviceList() : nullptr;
    context.selectedDevice = m_captures ? m_captures->getSelectedDevice() : 0;
    context.viewMode = m_app.viewMode();
    context.outputExists = bool(m_output);
    context.controlExists = bool(m_control);
    context.blackedOut = m_output && m_output->isBlackedOut();
    context.canConnect =
        !m_app.host().empty() && !m_app.serviceName().empty() && !m_app.entryName().empty();
    context.connected = m_client->isConnected();
    return context;
}

void CCastviewMainWnd::showTrayMenu() {
    std::vector<CastviewMenuItem> items = castviewTrayMenu(m_app.displayMode());
    prepareCastviewMenu(items, commandContext());
    // Held in a member because popup returns at once; a local menu would be destroyed before the
    // user could choose. Assigning a new one deletes the previous menu.
    m_trayMenu = std::make_unique<QMenu>();
    fillMenu(*m_trayMenu, items, [this](int id) { postCommand(id); });
    m_trayMenu->popup(QCursor::pos());
}

void CCastviewMainWnd::onRegisteredMessage(const QString &name) {
    if (name == u"kiv.Lumora.TerminateCastview")
        postCommand(ID_APP_EXIT);
}

void CCastviewMainWnd::close() {
    // Set before anything is torn down, so a call made during the teardown, or the destructor's
    // later one, returns at once.
    if (std::exchange(m_closed, true))
        return;
    // The order matters: the connection ends first, then the preview and the output window, and
    // only then the capture manager that the window was given by reference. The signal comes last,
    // when the windows are gone.
    m_client->shutdown();
    if (m_output) {
        if (CCapturePreviewInterface *preview =
                m_captures ? m_captures->getPreview(false) : nullptr;
            preview && preview->isRunning())
            preview->stop();
        delete m_output;
    }
    m_captures.reset();
    delete m_control;
    m_trayMenu.reset();
    if (m_tray)
        m_tray->hide();
    emit closed();
}
