// Cueforge, the playlist editor. main builds the main window, runs its
// start-up and the event loop. The desktop's requests to close (SIGTERM,
// SIGINT, SIGHUP) close the main window as its close box does, with the same
// questions; the program ends once the main window has closed.
#include "CommandRegistry.h"
#include "CueCmdShowMOMLClient.h"
#include "CueCmdShowOutput.h"
#include "CueCmdShowStatusBar.h"
#include "CueSubWindow.h"
#include "CueWndMOMLClient.h"
#include "CueWndOutput.h"
#include "MainFrame.h"
#include "PlayList.h"
#include "QtNewDocumentDialogs.h"
#include "QtSeams.h"
#include "mdiFormCueforge.h"

#include "kivcom/com.h"

#include "kivui/display.h"
#include "kivui/fonts.h"
#include "kivui/poolthreads.h"
#include "kivui/translations.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// A signal that arrives before the event loop runs waits in the socket
// pair and is handled once it does.
void catchCloseRequests() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char **argv) {
    catchCloseRequests();
    kiv::ui::useOffscreenWithoutDisplay();
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication app(argc, argv);
    kiv::ui::useDialogFont();
    kiv::ui::useJapaneseQtTexts();
    QApplication::setQuitOnLastWindowClosed(false);
    CoInitialize(nullptr);

    // What is left of the command line after Qt's own options is one
    // document path, blanks included.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    cueforge::PlayList::setCommandLine(arguments.join(QLatin1Char(' ')).toStdString());

    // Without a screen nobody can answer a message box: messages go to
    // standard error and questions are taken as cancelled.
    cueforge::QtUserNotifier notifier;
    cueforge::QtFileDialogs dialogs;
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        cueforge::PlayList::setUserNotifier(&notifier);
    cueforge::PlayList::setFileDialogs(&dialogs);
    cueforge::SubWindows::setFactory("CueWndOutput",
                                     [] { return std::make_unique<cueforge::CueWndOutput>(); });
    cueforge::Commands::setFactory("CueCmdShowOutput",
                                   [] { return std::make_unique<cueforge::CueCmdShowOutput>(); });
    cueforge::SubWindows::setFactory("CueWndMOMLClient",
                                     [] { return std::make_unique<cueforge::CueWndMOMLClient>(); });
    cueforge::Commands::setFactory(
        "CueCmdShowMOMLClient", [] { return std::make_unique<cueforge::CueCmdShowMOMLClient>(); });
    cueforge::Commands::setFactory(
        "CueCmdShowStatusBar", [] { return std::make_unique<cueforge::CueCmdShowStatusBar>(); });
    cueforge::QtClipboard clipboard;
    cueforge::Clipboard::set(&clipboard);
    cueforge::QtNewDocumentDialogs newDocumentDialogs;
    cueforge::NewDocument::setDialogs(&newDocumentDialogs);

    int exitCode = 0;
    try {
        cueforge::PlayList::getMainFrame();
    } catch (const cueforge::StartupError &error) {
        cueforge::PlayList::showMessage(error.what());
        exitCode = 1;
    }
    if (exitCode == 0) {
        auto window = std::make_unique<cueforge::mdiFormCueforge>();
        QObject::connect(window.get(), &cueforge::mdiFormCueforge::unloaded, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        std::unique_ptr<QSocketNotifier> closeRequests;
        if (signalPipe[1] >= 0) {
            closeRequests = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
            QObject::connect(closeRequests.get(), &QSocketNotifier::activated, window.get(),
                             [&window] {
                                 char byte;
                                 [[maybe_unused]] ssize_t n = ::read(signalPipe[1], &byte, 1);
                                 window->close();
                             });
        }
        window->show();
        window->startUp();
        std::printf("Cueforge: ready\n");
        std::fflush(stdout);
        exitCode = QApplication::exec();
        closeRequests.reset();
        window.reset();
    }
    cueforge::NewDocument::setDialogs(nullptr);
    cueforge::Clipboard::set(nullptr);
    cueforge::PlayList::setFileDialogs(nullptr);
    cueforge::PlayList::setUserNotifier(nullptr);
    cueforge::PlayList::release();
    CoUninitialize();
    return exitCode;
}
