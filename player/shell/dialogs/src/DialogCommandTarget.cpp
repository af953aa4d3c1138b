/*
 * Runs the options and status information dialogs for their two commands and acts on the outcome.
 * An accepted options dialog is compared with the values loaded before it opened, and the
 * differences are stored. When a port differs, the pages are rebuilt, the servers are stopped and
 * started, and the document is handed the new ones. The status command takes its text from the
 * document's "_default" engine. Both dialogs go through one replaceable runner, so a caller can
 * drive them without a modal loop.
 */
#include "dialogs/DialogCommandTarget.h"

#include "dialogs/OptionDlg.h"
#include "dialogs/StatusInfoDlg.h"
#include "dialogs/StatusText.h"

#include "app/CommandMethodManager.h"
#include "app/CommandWindowInterface.h"
#include "app/LumoraPlayer2App.h"
#include "doc/LumoraPlayer2Doc.h"
#include "frame/CommandUI.h"
#include "server/RepositoryManager.h"
#include "server/VJServer.h"
#include "templates/PageTemplateManager.h"

#include <QHostAddress>
#include <QTcpServer>

namespace {

constexpr int OptionCommand = 32903;
constexpr int StatusInfoCommand = 32934;
constexpr int NewDocumentCommand = 57600;

// Why nothing can listen on the port now, as the system says it.
std::string listenFailure(int port) {
    QTcpServer probe;
    // The range is checked before the cast: as a quint16, 65536 would become 0, which lets Qt pick
    // a free port, and the probe would wrongly succeed.
    if (port < 1 || port > 65535)
        return "no port";
    // The probe got the port, so the cause is gone or lies elsewhere and there is no system text
    // to give.
    if (probe.listen(QHostAddress::Any, quint16(port)))
        return "unknown";
    return probe.errorString().toStdString();
}

} // namespace

CDialogCommandTarget::CDialogCommandTarget(CLumoraPlayer2App &app, DocumentSource document,
                                           Messenger messenger, DialogRunner runner)
    : m_app(app), m_document(std::move(document)), m_messenger(std::move(messenger)),
      m_runner(std::move(runner)) {
    // Without a runner the dialogs run modally; the later calls to m_runner rely on it being set
    // here.
    if (!m_runner)
        m_runner = [](QDialog &dialog) { return dialog.exec(); };
}

bool CDialogCommandTarget::onCommand(int id) {
    if (id == OptionCommand) {
        OnOption();
        return true;
    }
    if (id == StatusInfoCommand) {
        OnStatusInfo();
        return true;
    }
    return false;
}

// Answers for the same two ids that onCommand handles; a command added there belongs here too.
bool CDialogCommandTarget::onUpdateCmdUI(CCommandUI &ui) {
    return ui.getID() == OptionCommand || ui.getID() == StatusInfoCommand;
}

void CDialogCommandTarget::OnOption() {
    const COptionValues before = COptionValues::load(m_app);
    COptionDlg dialog(before, m_messenger);
    if (m_runner(dialog) != QDialog::Accepted)
        return;
    // A change of the start-up flag alone is stored but yields false, so the servers keep running.
    if (COptionValues::store(m_app, before, dialog.values()))
        restartServers();
}

void CDialogCommandTarget::restartServers() {
    if (CPageTemplateManager *templates = m_app.getPageTemplateManager()) {
        // A failure while building the pages is logged and the restart goes on, since the new
        // ports are already stored.
        try {
            templates->buildEnvironment();
            templates->generatePages();
        } catch (const std::exception &e) {
            m_app.writeLog(4,
                           std::string("CDialogCommandTarget::OnOption: the pages: ") + e.what());
        }
    }
    CCommandWindowInterface *window = m_app.getMainWindow();
    // The view leaves the pages of the old ports before the servers stop.
    CCommandMethodManager(m_app, window).execute("BlankPage", false);
    CLumoraPlayer2Doc *document = m_document ? m_document() : nullptr;
    // The document's services are cleared before the stop and set after the start, when the
    // getters return the new servers.
    if (document)
        document->clearServices();
    m_app.stopServers();
    m_app.startServers();
    if (document)
        document->setServers(m_app.getVJServer(), m_app.getRepositoryServer());

    // Loaded again so that the messages name the ports now stored; a null server after the start
    // means that it does not listen.
    const COptionValues now = COptionValues::load(m_app);
    reportListener("Lumoraサーバ", m_app.getVJServer() != nullptr, now.serverPort);
    reportListener("レポジトリサーバ", m_app.getRepositoryServer() != nullptr, now.repositoryPort);
    if (window)
        window->sendCommand(NewDocumentCommand);
}

void CDialogCommandTarget::reportListener(const char *service, bool listening, int port) {
    if (listening)
        return;
    // The port stays as chosen, so the user can pick another one.
    const std::string text = std::string(service) + "はポート " + std::to_string(port) +
                             " で待ち受けできません: " + listenFailure(port);
    m_app.writeLog(4, "CDialogCommandTarget::OnOption: " + text);
    if (m_messenger)
        m_messenger(text);
}

void CDialogCommandTarget::OnStatusInfo() {
    CLumoraPlayer2Doc *document = m_document ? m_document() : nullptr;
    // Stays empty without a document or an engine, or after an exception; the dialog opens all the
    // same.
    std::string text;
    if (document) {
        try {
            if (CMOP *engine = document->getMOP("_default", true))
                text = formatStatusText(collectStatusTargets(*engine));
        } catch (const std::exception &e) {
            m_app.writeLog(4, std::string("CDialogCommandTarget::OnStatusInfo: ") + e.what());
        }
    }
    CStatusInfoDlg dialog(text);
    m_runner(dialog);
}
