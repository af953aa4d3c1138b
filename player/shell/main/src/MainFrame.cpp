#include "MainFrame.h"

#include "app/LumoraPlayer2App.h"
#include "doc/LumoraPlayer2Doc.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>

namespace {

constexpr int NewDocumentCommand = 57600;
constexpr int AppExitCommand = 57665;

bool isLoadStateCommand(int id) {
    return (id >= 32847 && id <= 32861) || (id >= 32905 && id <= 32917);
}

bool isSaveStateCommand(int id) {
    return (id >= 32862 && id <= 32874) || (id >= 32918 && id <= 32930);
}

} // namespace

CMainFrame::CMainFrame(CLumoraPlayer2App &app) : m_app(app) {
    setWindowTitle(QString::fromStdString(app.getProfileString("MAIN_WINDOW_TITLE")));
}

CMainFrame::~CMainFrame() {
    if (m_app.getMainWindow() == this)
        m_app.setMainWindow(nullptr);
}

int CMainFrame::OnCreate() {
    if (!m_app.startServices())
        return -1;
    m_app.setMainWindow(this);
    return 0;
}

void CMainFrame::postCommand(int commandId) {
    QMetaObject::invokeMethod(
        this, [this, commandId] { OnCommand(commandId); }, Qt::QueuedConnection);
}

void CMainFrame::sendCommand(int commandId) {
    OnCommand(commandId);
}

bool CMainFrame::routeToDocument(int commandId) {
    if (!m_document)
        return false;
    if (commandId == NewDocumentCommand) {
        m_document->OnNewDocument();
        return true;
    }
    if (isLoadStateCommand(commandId)) {
        m_document->OnLoadState(commandId);
        return true;
    }
    if (isSaveStateCommand(commandId)) {
        m_document->OnSaveState(commandId);
        return true;
    }
    return false;
}

void CMainFrame::OnCommand(int commandId) {
    if (m_closing || routeToDocument(commandId))
        return;
    if (commandId == AppExitCommand)
        OnAppExit(true);
}

void CMainFrame::OnAppExit(bool ask) {
    if (m_closing)
        return;
    if (ask && m_document && !m_document->CanCloseFrame())
        return;
    m_closing = true;
    close();
    QCoreApplication::quit();
}

void CMainFrame::closeEvent(QCloseEvent *event) {
    // A close from the window manager is the exit command with its question.
    if (!m_closing) {
        event->ignore();
        OnAppExit(true);
        return;
    }
    event->accept();
}
