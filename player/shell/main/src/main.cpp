// LumoraPlayer2: the player program. It starts the application object, runs
// the event loop until the exit command or SIGINT/SIGTERM, and shuts down.
#include "MainFrame.h"
#include "PlayerUI.h"

#include "addin/AddInCommandTarget.h"
#include "app/CommandStateManager.h"
#include "app/LumoraPlayer2App.h"
#include "app/PlayerFrameworkInterface.h"
#include "dialogs/DialogCommandTarget.h"
#include "display/MainFrameDisplay.h"
#include "doc/LumoraPlayer2Doc.h"
#include "doc/StateManagerInterfaces.h"
#include "flash/SplashFrameTarget.h"
#include "flash/StartupInfo.h"
#include "kivbrowser/WebBrowser.h"
#include "kivflash/FlashWeb.h"
#include "mylist/MyListDlg.h"
#include "pages/PageStateManager.h"
#include "server/VJServer.h"

#include "kivui/display.h"
#include "kivui/fonts.h"
#include "kivui/poolthreads.h"
#include "kivui/translations.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWebEngineView>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Chromium inside this process frees some objects through a base of another
// size, and keeps others until exit; neither is ours to report.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

// The document's session commands reach the page states through this.
class CPageStates : public CPageStateInterface {
  public:
    explicit CPageStates(CLumoraPlayer2App &app) : m_app(app) {}
    void loadPageState(int index) override { exchange(index, false); }
    void savePageState(int index) override { exchange(index, true); }

  private:
    void exchange(int index, bool save) {
        if (CPageStateManager *states = m_app.getPageStateManager())
            states->exchangePageState(index, save);
    }
    CLumoraPlayer2App &m_app;
};

// The document's session commands reach the main frame's command states
// through this.
class CCommandStates : public CCommandStateInterface {
  public:
    explicit CCommandStates(CLumoraPlayer2App &app) : m_app(app) {}
    void loadCommandState(int index) override { transfer(index, false); }
    void saveCommandState(int index) override { transfer(index, true); }

  private:
    void transfer(int index, bool save) {
        CCommandStateManager *states = m_app.getCommandStateManager();
        if (!states)
            return;
        // A record database error must not escape a menu command into the
        // event loop, which would end the player.
        try {
            states->transfer(index, save);
        } catch (const std::exception &e) {
            m_app.writeLog(4, std::string("command states ") + std::to_string(index) + ": " +
                                  e.what());
        }
    }
    CLumoraPlayer2App &m_app;
};

// The start's window framework: the document, the main frame and the Qt
// message boxes.
class CPlayerProgram : public CPlayerFrameworkInterface {
  public:
    explicit CPlayerProgram(CLumoraPlayer2App &app)
        : m_app(app), m_pageStates(app), m_commandStates(app) {}

    void messageBox(const std::string &text) override { m_ui.messageBox(text); }
    bool initSockets() override { return true; }
    // Without a display nobody can answer the dialog: it takes its default.
    bool runStartupInfo(int &resultState) override {
        return runStartupInfoDialog(
            m_app, resultState,
            [this](QWidget *, const QString &text) { m_ui.messageBox(text.toStdString()); },
            QGuiApplication::platformName() == "offscreen");
    }
    bool processShellCommand() override {
        m_frame = std::make_unique<CMainFrame>(m_app);
        // The view's pages may embed Flash movies: the runtime comes with them.
        auto browser =
            std::make_unique<kiv::browser::WebBrowser>(m_frame.get(), kiv::flash::flashProfile());
        kiv::flash::addRuntimeScript(browser->page());
        QWidget *view = browser->view();
        m_frame->setBrowser(std::move(browser), view);
        m_frame->addCommandTarget(std::make_unique<CMainFrameDisplay>(
            m_app, [this] { return m_document.get(); }, CDisplayDlg::webBrowserFactory()));
        if (auto addIns = CAddInCommandTarget::create(m_app.getProcessCommandManager()))
            m_frame->addCommandTarget(std::move(addIns));
        m_frame->addCommandTarget(std::make_unique<CDialogCommandTarget>(
            m_app, [this] { return m_document.get(); },
            [this](const std::string &text) { m_ui.messageBox(text); }));
        m_frame->addCommandTarget(std::make_unique<CSplashFrameTarget>(*m_frame, m_app));
        m_frame->setMyListFactory(
            [this](CMainFrame &frame) { return new CMyListDlg(m_app, &frame); });
        if (m_frame->OnCreate() != 0)
            return false;
        CLumoraPlayer2Doc::Services services = CLumoraPlayer2Doc::servicesOf(m_app);
        services.ui = &m_ui;
        services.pageStates = &m_pageStates;
        services.commandStates = &m_commandStates;
        m_document = std::make_unique<CLumoraPlayer2Doc>(m_app, services);
        m_frame->setDocument(m_document.get());
        if (!m_document->OnNewDocument())
            return false;
        m_frame->InitialUpdateFrame();
        m_frame->show();
        return true;
    }

    CMainFrame *frame() const { return m_frame.get(); }

    // The framework's part of the end: the window, then the document.
    void destroyWindows() {
        if (m_frame) {
            m_frame->OnDestroy();
            m_frame->setDocument(nullptr);
        }
        m_frame.reset();
        m_document.reset();
    }

  private:
    CLumoraPlayer2App &m_app;
    CPlayerUI m_ui;
    CPageStates m_pageStates;
    CCommandStates m_commandStates;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CLumoraPlayer2Doc> m_document;
};

// SIGINT and SIGTERM reach the event loop through a socket pair.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[0], &byte, 1);
}

std::string portText(const CVJServer *server) {
    return server ? std::to_string(server->serverPort()) : std::string("none");
}

} // namespace

int main(int argc, char **argv) {
    kiv::ui::useOffscreenWithoutDisplay();
    kiv::flash::prepareWebEngine();
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication qt(argc, argv);
    kiv::ui::useDialogFont();
    kiv::ui::useJapaneseQtTexts();
    QApplication::setQuitOnLastWindowClosed(false);
    const std::vector<std::string> args(argv + 1, argv + argc);

    int exitCode = 0;
    CLumoraPlayer2App app;
    app.takeServerWarnings(true);
    CPlayerProgram program(app);
    if (app.InitInstance(program, args)) {
        // A signal is the exit command without its question. It is in place
        // before the listening line, so that a signal sent as soon as the
        // player says it serves still gets the full shut-down.
        std::unique_ptr<QSocketNotifier> notifier;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
            notifier = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [&program] {
                char byte;
                [[maybe_unused]] ssize_t n = ::read(signalPipe[1], &byte, 1);
                if (CMainFrame *frame = program.frame())
                    frame->OnAppExit(false);
                else
                    QCoreApplication::quit();
            });
            struct sigaction action = {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGINT, &action, nullptr);
            ::sigaction(SIGTERM, &action, nullptr);
        }
        std::printf("LumoraPlayer2 listening: VJ port %s, repository port %s\n",
                    portText(app.getVJServer()).c_str(),
                    portText(app.getRepositoryServer()).c_str());
        std::fflush(stdout);
        QApplication::exec();
    } else {
        std::fprintf(stderr, "LumoraPlayer2: the start failed at: %s\n",
                     app.getStartFailure().c_str());
        exitCode = 1;
    }
    program.destroyWindows();
    app.ExitInstance();
    app.takeServerWarnings(false);
    return exitCode;
}
