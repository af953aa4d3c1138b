/*
 * Turns the frame's menu commands into actions on one display window and one capture-device
 * manager, and answers the menu's state queries for the same ids. The display mode itself lives in
 * the application object; toggling it here updates the open window first and then tells the
 * document's view-in clients. Device commands do nothing until onCreate has made the manager, and
 * onDestroyed takes window and manager down again in that order. The window is held by a QPointer,
 * which turns null when the window is deleted, so a non-null pointer may still mean a hidden
 * window.
 */
#include "display/MainFrameDisplay.h"

#include "MainFrame.h"
#include "app/LumoraPlayer2App.h"
#include "frame/CommandUI.h"
#include "output/CaptureDeviceManager.h"
#include "output/MonitorList.h"
#include "pages/UIManager.h"
#include "server/PlayerDocumentInterface.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr const char *ViewInEntry = "_default";

} // namespace

CMainFrameDisplay::CMainFrameDisplay(CLumoraPlayer2App &app, DocumentSource document,
                                     CDisplayDlg::BrowserFactory browserFactory)
    : m_app(app), m_document(std::move(document)), m_browserFactory(std::move(browserFactory)) {}

// The window goes first and by hand, because its destructor calls back into
// getCaptureDevicePreview and needs the members here intact. After onDestroyed the pointer is
// already null and the delete does nothing.
CMainFrameDisplay::~CMainFrameDisplay() {
    delete m_displayDlg.data();
    if (m_app.getDisplayOutput() == this)
        m_app.setDisplayOutput(nullptr);
}

bool CMainFrameDisplay::onCommand(int id) {
    if (id == ShowOACommand)
        OnShowOA();
    else if (id == ShowCaptureCommand)
        OnShowCapture();
    else if (id >= FirstCaptureDeviceCommand && id <= LastCaptureDeviceCommand)
        OnUsingCaptureDevice(id);
    else
        return false;
    // True means the id was one of ours, not that the action had an effect; a device command
    // without a manager also ends here.
    return true;
}

bool CMainFrameDisplay::onUpdateCmdUI(CCommandUI &ui) {
    const int id = ui.getID();
    if (id == ShowOACommand)
        OnUpdateShowOA(ui);
    else if (id == ShowCaptureCommand)
        OnUpdateShowCapture(ui);
    else if (id >= FirstCaptureDeviceCommand && id <= LastCaptureDeviceCommand)
        OnUpdateUsingCaptureDevice(ui);
    else
        return false;
    return true;
}

bool CMainFrameDisplay::onCreate(CMainFrame &frame) {
    m_frame = &frame;
    m_captureDeviceManager = std::make_unique<CCaptureDeviceManager>(
        m_app.getOptionStore(), [this](const std::string &line) { m_app.writeLog(1, line); });
    // On failure the object is not registered as the display output, but the manager stays in
    // place until onDestroyed or the destructor.
    if (!m_captureDeviceManager->initialize())
        return false;
    m_app.setDisplayOutput(this);
    return true;
}

void CMainFrameDisplay::onDestroyed(CMainFrame &) {
    // Must come before the manager is reset: a window in capture view stops the running preview
    // through that manager as it is destroyed.
    delete m_displayDlg.data();
    if (m_captureDeviceManager) {
        m_captureDeviceManager->onDestroy();
        m_captureDeviceManager.reset();
    }
    // Another object may have registered itself since, and its registration must survive.
    if (m_app.getDisplayOutput() == this)
        m_app.setDisplayOutput(nullptr);
    m_frame = nullptr;
}

void CMainFrameDisplay::reloadDisplayWindow() {
    if (m_displayDlg)
        m_displayDlg->reload();
}

void CMainFrameDisplay::saveCaptureChoice() {
    if (m_captureDeviceManager)
        m_captureDeviceManager->saveChoice();
}

bool CMainFrameDisplay::isDisplayAlive() const {
    return m_displayDlg && m_displayDlg->isVisible();
}

bool CMainFrameDisplay::isOutputUsable() const {
    const CMonitorListInterface *monitors = m_app.getMonitorList();
    return monitors && monitors->isUsable();
}

void CMainFrameDisplay::setWorking(const char *name, bool working) {
    if (m_frame)
        m_frame->setWorking(name, working);
}

void CMainFrameDisplay::placeDisplayWindow(CDisplayDlg &window) const {
    MonitorRect rect;
    if (const CMonitorListInterface *monitors = m_app.getMonitorList())
        rect = monitors->getOutputRect();
    // An empty rectangle is only logged; the window is still shown below.
    if (rect.width() <= 0 || rect.height() <= 0)
        m_app.writeLog(1, "CMainFrame::OnShowOA no output monitor: the display window has no size");
    // Where windows cannot place themselves, the output screen is filled.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // The screen is looked up by the centre of the rectangle: for 1920 to 3200 across and 0 to
        // 1024 down that is the point 2560, 512.
        if (QScreen *screen = QGuiApplication::screenAt(
                QPoint(rect.left + rect.width() / 2, rect.top + rect.height() / 2)))
            window.setScreen(screen);
        m_app.writeLog(1, "CMainFrame::OnShowOA this platform does not place windows: the "
                          "display window fills its screen");
        window.showFullScreen();
        return;
    }
    window.setGeometry(rect.left, rect.top, rect.width(), rect.height());
    window.show();
}

void CMainFrameDisplay::OnShowOA() {
    if (m_displayDlg) {
        // Read before the delete, since afterwards the pointer is null. A visible window is
        // switched off and that ends the command; a hidden one is deleted and replaced in the same
        // call.
        const bool alive = isDisplayAlive();
        delete m_displayDlg.data();
        if (alive) {
            setWorking("ShowOA", false);
            return;
        }
    }
    auto *window = new CDisplayDlg(m_app, *this, m_browserFactory, m_frame);
    // Stored before OnInitDialog and OnShowCapture, which reaches the window through this member.
    m_displayDlg = window;
    window->OnInitDialog();
    placeDisplayWindow(*window);
    setWorking("ShowOA", true);
    // A new window shows the contents: the player leaves capture view.
    if (m_app.getDisplayMode() == 1)
        OnShowCapture();
}

void CMainFrameDisplay::OnUpdateShowOA(CCommandUI &ui) const {
    ui.Enable(canShowOA());
    ui.SetCheck(isDisplayAlive() ? 1 : 0);
}

// Runs whether or not a display window is open, so the clients follow the mode and device even
// without one.
void CMainFrameDisplay::sendViewMode() {
    const std::string moml = m_app.buildViewModeMOML();
    if (moml.empty())
        return;
    if (CPlayerDocumentInterface *document = m_document ? m_document() : nullptr)
        document->sendToViewIn(moml, ViewInEntry);
}

void CMainFrameDisplay::OnShowCapture() {
    // Any mode other than 0 goes back to 0.
    const int mode = m_app.getDisplayMode() == 0 ? 1 : 0;
    m_app.setDisplayMode(mode);
    setWorking("ShowCapture", mode == 1);
    if (m_displayDlg)
        m_displayDlg->updateDisplayMode();
    sendViewMode();
}

void CMainFrameDisplay::OnUpdateShowCapture(CCommandUI &ui) const {
    if (!canShowCapture()) {
        ui.Enable(false);
        return;
    }
    ui.Enable(true);
    ui.SetCheck(m_app.getDisplayMode() != 0 ? 1 : 0);
}

void CMainFrameDisplay::OnUsingCaptureDevice(int id) {
    if (!m_captureDeviceManager)
        return;
    CCapturePreviewInterface *preview = m_captureDeviceManager->getPreview(false);
    const bool wasRunning = preview && preview->isRunning();
    // Leaves capture view before the device changes, so the old picture is stopped by the window.
    // The clients therefore get a web contents message between the two capture messages.
    if (wasRunning)
        OnShowCapture();
    m_captureDeviceManager->selectDevice(id - FirstCaptureDeviceCommand);
    // After selectDevice the old pointer only serves as a flag: a preview is rebuilt for the new
    // device if there was one, otherwise it is left to the next start.
    if (preview)
        m_captureDeviceManager->createPreview();
    if (wasRunning)
        OnShowCapture();
    else
        sendViewMode();
}

void CMainFrameDisplay::OnUpdateUsingCaptureDevice(CCommandUI &ui) const {
    const CCaptureDeviceListInterface *devices =
        m_captureDeviceManager ? m_captureDeviceManager->getDeviceList() : nullptr;
    if (!devices) {
        ui.Enable(false);
        return;
    }
    // Id 32880 gives index 2, so a device named "Cam C" reads "Cam C (&3)". An index without a
    // device gets an empty name and keeps its number.
    const int index = ui.getID() - FirstCaptureDeviceCommand;
    ui.SetCheck(index == m_captureDeviceManager->getSelectedDevice() ? 1 : 0);
    ui.SetText(devices->getName(index).value_or(std::string()) + " (&" + std::to_string(index + 1) +
               ")");
}

bool CMainFrameDisplay::canShowOA() const {
    const CUIManager *ui = m_app.getUIManager();
    return ui && ui->isAllowed(CUIManager::DisplayWindow) && isOutputUsable();
}

bool CMainFrameDisplay::canShowCapture() const {
    // Permission plays no part here, unlike in canShowOA; a device list, a usable output and at
    // least one device decide.
    const CCaptureDeviceListInterface *devices =
        m_captureDeviceManager ? m_captureDeviceManager->getDeviceList() : nullptr;
    return devices && isOutputUsable() && devices->getCount() > 0;
}

CCapturePreviewInterface *CMainFrameDisplay::getCaptureDevicePreview(bool create) {
    return m_captureDeviceManager ? m_captureDeviceManager->getPreview(create) : nullptr;
}

// Without a manager the answer is 0, the same as for the first device.
int CMainFrameDisplay::getSelectedCaptureDevice() const {
    return m_captureDeviceManager ? m_captureDeviceManager->getSelectedDevice() : 0;
}
